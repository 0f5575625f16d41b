// The sound tables: their values at the points the chip's documentation
// gives, and one copy per process however many boards start at once.
#include "sound/brell.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

using orvex2::sound_tables;

TEST(SoundTables, ValuesAtKnownPoints)
{
    const orvex2::SoundTables& t = sound_tables();
    // From entry 1 each step multiplies by the square root of two and drops the fraction (5792.6
    // gives 5792); entry 0 is full silence, not 181.
    EXPECT_EQ(t.level_table, (std::array<int32_t, 16>{0, 256, 362, 512, 724, 1024, 1448, 2048, 2896, 4096, 5792,
                                                       8192, 11585, 16384, 23170, 32768}));
    // The value halves every 16 entries: entry 128 is 32768 / 256, and entry 255 would be about
    // 0.5, which truncates to 0.
    EXPECT_EQ(t.att_table[0], 32768);
    EXPECT_EQ(t.att_table[16], 16384);
    EXPECT_EQ(t.att_table[128], 128);
    EXPECT_EQ(t.att_table[255], 0);

    struct Rate {
        int index;
        // Decay is subtracted per tick from a range of 0x3FF0000: 353894 takes about 189 ticks,
        // 4.3 ms at 44.1 kHz.
        uint32_t attack, decay;
    } rates[] = {
        {0, 0, 0}, {1, 0, 0},                     // never
        {2, 3623066098u, 13},                     // 8.1 s and 118.2 s
        {14, 447320834u, 103},                    // 1 s and 14.8 s
        {61, 191598, 353894},                     // 0.35 ms and 4.3 ms
        {62, 0x10000, 422706}, {63, 0x10000, 490885},  // attack at once
    };
    for (const Rate& r : rates) {
        EXPECT_EQ(t.attack_table[r.index], r.attack) << r.index;
        EXPECT_EQ(t.decay_table[r.index], r.decay) << r.index;
    }

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t.pitch_lfo_table[0][i], 1024) << i;
    // 1024 means unchanged pitch, so 896 is a factor of 0.875.
    EXPECT_EQ(t.pitch_lfo_table[7][0], 896);
    EXPECT_EQ(t.pitch_lfo_table[7][128], 1024);
    EXPECT_EQ(t.pitch_lfo_table[7][192], 1094);
    EXPECT_EQ(t.pitch_lfo_table[7][255], 1168);
}

TEST(SoundTables, ChipsBuiltOnManyThreadsShareOneSet)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element without a lock or a
    // reallocation.
    std::vector<const orvex2::SoundTables*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            auto chip = std::make_unique<orvex2::Brell>();
            seen[i] = &sound_tables();
        });
    // Joining first makes the reads of seen below race-free.
    for (std::thread& t : threads)
        t.join();
    for (const orvex2::SoundTables* t : seen)
        EXPECT_EQ(t, &sound_tables());
    EXPECT_EQ(sound_tables().level_table[15], 32768);
}

} // namespace
