// The rollback path in steady play: saving into a vector that holds a state
// of the same size, and loading recent states, allocate nothing.
#include "tests/board/save/save_fixtures.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

} // namespace

// Every allocation of this test binary passes here; only those made while
// `counting` is set are counted. (GCC takes the malloc inside a replaced
// operator new for a mismatch with the free in operator delete.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace savetest;

template <typename F> long allocations_in(F&& f)
{
    allocations = 0;
    counting = true;
    f();
    counting = false;
    return allocations.load();
}

TEST(SaveStateSteadyPlay, SavesAndLoadsOfRecentStatesAllocateNothing)
{
    auto board = make_board();
    exercise(*board, 400);  // the serial transfer has completed
    // Two states in flight, as rollback keeps them.
    std::vector<uint8_t> older = full_state(*board);
    play(*board, 50, 2);
    std::vector<uint8_t> newer = full_state(*board);
    ASSERT_EQ(older.size(), newer.size());

    for (int round = 0; round < 3; ++round) {
        play(*board, 50, 3 + round);
        EXPECT_EQ(allocations_in([&] { board->save_state(older); }), 0) << "round " << round;
        EXPECT_EQ(allocations_in([&] { EXPECT_TRUE(board->load_state(newer.data(), newer.size())); }), 0)
            << "round " << round;
        std::swap(older, newer);
    }
    // The counter sees what a first save allocates.
    EXPECT_GT(allocations_in([&] {
                  std::vector<uint8_t> fresh;
                  board->save_state(fresh);
              }),
              0);
}

} // namespace
