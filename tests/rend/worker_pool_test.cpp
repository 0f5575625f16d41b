// The worker pool's split into chunks, its threads and its floating-point mode.
#include "rend/worker_pool.h"

#include "rend/fp_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

namespace {

using orvex2::rend::Pool;

struct Recorded {
    std::mutex m;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    std::set<std::thread::id> threads;
};

Pool::Job recorder(Recorded& r)
{
    return [&r](unsigned long long b, unsigned long long e) {
        std::lock_guard lock(r.m);
        r.ranges.emplace_back(b, e);
        r.threads.insert(std::this_thread::get_id());
    };
}

TEST(WorkerPool, SplitsIntoContiguousChunksCoveringEveryItem)
{
    struct Case {
        int threads;
        uint64_t items;
        int chunks;          // asked for; 0 the default split
        size_t expect_chunks;
    } cases[] = {
        {1, 1000, 0, 1}, {1, 1536, 0, 3}, {1, 5000, 0, 4}, {1, 0, 0, 1},  {4, 0, 0, 4},
        {4, 1000, 0, 4}, {2, 100000, 0, 8}, {3, 100, 64, 64}, {4, 7, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.items << " items, " << c.chunks);
        Pool pool;
        Recorded r;
        pool.run(c.threads, c.items, recorder(r), c.chunks);
        ASSERT_EQ(r.ranges.size(), c.expect_chunks);
        std::sort(r.ranges.begin(), r.ranges.end());
        uint64_t at = 0;
        for (auto [b, e] : r.ranges) {
            EXPECT_EQ(b, at);
            EXPECT_LE(b, e);
            at = e;
        }
        EXPECT_EQ(at, c.items);
        EXPECT_EQ(pool.worker_count(), size_t(c.threads - 1));
        if (c.threads == 1) {
            EXPECT_EQ(r.threads.size(), 1u);
            EXPECT_EQ(*r.threads.begin(), std::this_thread::get_id());
        }
    }
}

TEST(WorkerPool, KeepsItsWorkersAndGivesEveryRunTheCallersFloatingPointMode)
{
    Pool pool;
    const uint64_t n = 1 << 16;
    std::vector<uint8_t> hits(n);   // chunks are disjoint, so no two threads touch one entry
    auto job = [&hits](unsigned long long b, unsigned long long e) {
        for (auto i = b; i < e; i++)
            hits[i]++;
    };
    pool.run(4, n, job, 64);
    EXPECT_EQ(pool.worker_count(), 3u);
    pool.run(2, n, job, 64);
    EXPECT_EQ(pool.worker_count(), 3u);  // they only grow
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 2), ptrdiff_t(n));

#ifdef ORVEX2_REND_MXCSR
    // A worker made under one mode still computes in the mode of the caller of
    // each run: here flush-to-zero and denormals-are-zero on.
    uint32_t ftz = orvex2::rend::current_fp_mode() | 0x8040;
    uint32_t before = orvex2::rend::current_fp_mode();
    orvex2::rend::adopt_fp_mode(ftz);
    std::mutex m;
    std::set<uint32_t> modes;
    pool.run(4, 4096, [&](unsigned long long, unsigned long long) {
        std::lock_guard lock(m);
        modes.insert(orvex2::rend::current_fp_mode());
    }, 64);
    orvex2::rend::adopt_fp_mode(before);
    EXPECT_EQ(modes, std::set<uint32_t>{ftz});
#endif
}

TEST(WorkerPool, EachThreadHasItsOwnPoolAndEndsItWithTheThread)
{
    Pool* main_pool = &orvex2::rend::thread_pool();
    Pool* other = nullptr;
    std::thread t([&other] {
        other = &orvex2::rend::thread_pool();
        other->run(3, 10000, [](unsigned long long, unsigned long long) {});
    });
    t.join();   // returns only once the other thread's pool has joined its workers
    EXPECT_NE(main_pool, other);
    EXPECT_EQ(main_pool, &orvex2::rend::thread_pool());
}

} // namespace
