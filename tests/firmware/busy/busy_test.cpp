// The busy set boots from its zip and works through every field: a frame
// rendered each field, rounds of work all the while, no exception; and the
// SH-4's plain run loop plays it exactly as the checked loop does.
#include "board/board.h"
#include "board/media/bios_files.h"
#include "tests/firmware/busy/busy_layout.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

uint32_t word(const orvex2::Board& b, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, b.system_ram.data() + offset, 4);
    return v;
}

std::unique_ptr<orvex2::Board> busy_board()
{
    orvex2::BiosFiles files;
    EXPECT_TRUE(files.load(ZK_BUSY_SET)) << files.error;
    auto board = std::make_unique<orvex2::Board>(files.bios, files.secure, files.main_eeprom);
    EXPECT_TRUE(board->rom_board.load(ZK_BUSY_SET)) << board->rom_board.error;
    return board;
}

TEST(BusySet, RendersEveryFieldAndNeverWaits)
{
    auto board = busy_board();
    std::vector<int16_t> samples;
    board->brell.out = &samples;
    uint64_t handed_over = 0;
    board->ta.capture = true;
    board->ta.callback = [&](const orvex2::Ta::Frame& f) {
        ++handed_over;
        EXPECT_GT(f.params.size(), 32u * 32 * 5);  // 32 shapes of a header and four vertices
    };
    bool done = false;
    board->field_hook = [&done] { done = true; };
    board->reset();
    std::vector<uint32_t> rounds;
    for (int field = 0; field < 20; ++field) {
        done = false;
        while (!done)
            board->cpu.run();
        rounds.push_back(word(*board, BUSY_ROUNDS));
    }
    EXPECT_EQ(word(*board, BUSY_EXCEPTION), 0u);
    EXPECT_GE(word(*board, BUSY_FRAMES), 18u);
    EXPECT_EQ(handed_over, word(*board, BUSY_FRAMES));
    // Every field does about as much work as the one before.
    for (size_t i = 2; i < rounds.size(); ++i) {
        const uint32_t last = rounds[i - 1] - rounds[i - 2], now = rounds[i] - rounds[i - 1];
        EXPECT_GT(now, 40u) << i;
        EXPECT_NEAR(static_cast<double>(now), static_cast<double>(last), 3.0) << i;
    }
}

// A trace hook sends the CPU through the checked loop; without one the
// board runs the plain loop, which keeps the cost state in registers.
TEST(BusySet, ThePlainLoopEndsEveryFieldAsTheCheckedLoopDoes)
{
    struct Run {
        std::unique_ptr<orvex2::Board> board = busy_board();
        std::vector<int16_t> samples;
        bool done = false;
    } plain, checked;
    for (Run* r : {&plain, &checked}) {
        r->board->brell.out = &r->samples;
        r->board->field_hook = [r] { r->done = true; };
        r->board->reset();
    }
    checked.board->cpu.trace_ctx = nullptr;
    checked.board->cpu.trace_hook = [](void*, uint32_t, uint32_t) {};
    auto state = [](const sh4::Cpu& c) {
        std::vector<uint64_t> s(c.r, c.r + 16);
        s.insert(s.end(), c.fr, c.fr + 16);
        s.insert(s.end(), {c.pc, c.get_sr(), c.fpscr, static_cast<uint64_t>(c.budget), c.last_group,
                           static_cast<uint32_t>(c.mem_ops), c.instructions});
        return s;
    };
    for (int field = 0; field < 8; ++field) {
        for (Run* r : {&plain, &checked}) {
            r->done = false;
            while (!r->done)
                r->board->cpu.run();
        }
        ASSERT_EQ(state(plain.board->cpu), state(checked.board->cpu)) << "field " << field;
        ASSERT_EQ(plain.board->system_ram, checked.board->system_ram) << "field " << field;
        ASSERT_EQ(plain.samples, checked.samples) << "field " << field;
    }
}

} // namespace
