// The sound tick's channels and mix: envelopes, loops, ADPCM, noise, LFO,
// filter, pitch, levels and pan, the music/effects split and the output.
#include "tests/sound/brell/chip.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using brelltest::Chip;
using namespace orvex2;

// Ticks until channel n's envelope leaves `phase` (or it stops), at most `limit`.
int ticks_in_phase(Chip& c, int n, uint8_t phase, int limit)
{
    int t = 0;
    while (t < limit && c.b.channels[n].active && c.b.channels[n].env_phase == phase) {
        c.ticks(1);
        ++t;
    }
    return t;
}

// A DC sample of `value` at `at`, long enough for the tests.
void dc(Chip& c, uint32_t at, int16_t value, int samples = 64)
{
    for (int i = 0; i < samples; ++i)
        c.poke16(at + 2 * i, value);
}

TEST(BrellEnvelope, AttackDecaysAndReleaseTakeTheirTimes)
{
    struct Case {
        const char* name;
        uint32_t attack, decay1, decay_level;
        uint8_t phase;    // the phase measured
        double expected;  // its length in ticks
    } cases[] = {
        // 12 ms at attack index 40; the attack ends at attenuation 0.
        {"attack", 20, 0, 0, kAttack, 12 * 44.1},
        // Decay 1 at index 40 covers half the range (level 16 of 32) in
        // half of its 170 ms.
        {"decay 1", 31, 20, 16, kDecay1, 512.0 * 65536 / 0x3FF0000 * 170 * 44.1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Chip c;
        c.voice(0, kPcm16, 0x1000, 0, 0xFFFF, false, false);
        c.ch(0, 0x10, k.decay1 << 6 | k.attack);
        c.ch(0, 0x14, 0x3C00 | k.decay_level << 5);
        c.ch(0, 0x00, 0xC000);
        ticks_in_phase(c, 0, kAttack, k.phase == kAttack ? 0 : 100000);
        int t = ticks_in_phase(c, 0, k.phase, 100000);
        EXPECT_NEAR(t, k.expected, k.expected * 0.03 + 1);
    }
}

TEST(BrellEnvelope, RateIndexZeroNeverLeavesTheAttack)
{
    Chip c;
    c.voice(0, kPcm16, 0x1000, 0, 0xFFFF, false, false);
    c.ch(0, 0x10, 0);             // attack rate 0
    c.ch(0, 0x14, 0x3C00);        // key scaling off: index 0
    c.ch(0, 0x00, 0xC000);
    c.ticks(3000);
    EXPECT_EQ(c.b.channels[0].env_phase, kAttack);
    EXPECT_EQ(c.b.channels[0].env, 0x2800000);
    // Key scaling lifts the same rate: octave 2 with scale 3 gives index 10.
    c.ch(0, 0x18, 2 << 11);
    c.ch(0, 0x14, 3 << 10);
    EXPECT_EQ(c.b.rate_index(0, 0), 10);
    EXPECT_NE(c.b.channels[0].attack_step, 0u);
}

TEST(BrellEnvelope, DecayTwoReachesSilenceAndTheReleaseStopsTheChannel)
{
    Chip c;
    c.voice(0, kPcm16, 0x1000, 0, 0xFFFF, false, false);
    c.ch(0, 0x10, 31 << 11 | 31);  // fastest attack and decay 2
    c.ch(0, 0x00, 0xC000);
    ticks_in_phase(c, 0, kAttack, 10);
    int t = ticks_in_phase(c, 0, kDecay1, 10) + ticks_in_phase(c, 0, kDecay2, 1000);
    EXPECT_NEAR(t, 3.6 * 44.1, 3);  // rate 31 is index 62: 3.6 ms
    EXPECT_EQ(c.b.channels[0].env_phase, kRelease);
    EXPECT_TRUE(c.b.channels[0].active);  // decay 2 ends in the release phase
    EXPECT_EQ(c.b.channel_reg(0, 0) & 0x4000, 0u);
    c.ticks(1);  // already silent: the release ends at once
    EXPECT_FALSE(c.b.channels[0].active);
    EXPECT_EQ(c.b.channels[0].env, kEnvSilent);
}

TEST(BrellEnvelope, VolumeOffSoundsAtTheDirectLevelButTheEnvelopeStillStopsIt)
{
    Chip c;
    dc(c, 0x1000, 1000);
    c.voice(0, kPcm16, 0x1000, 0, 64, true, false);
    c.ch(0, 0x10, 0);                  // attack stays at 0x280 for ever
    c.ch(0, 0x28, 0xFF00 | 0x40 | 0x20);  // total level 255 too, but volume off
    c.ch(0, 0x00, 0xC200);
    c.ticks(10);
    EXPECT_EQ(c.out[c.out.size() - 2], 1000);
    EXPECT_EQ(c.out.back(), 1000);
    c.ch(0, 0x28, 0x20);  // volume on: the attack's attenuation applies
    c.ticks(1);
    EXPECT_LT(std::abs(c.out.back()), 20);
    c.ch(0, 0x00, 0x8200);  // key off
    c.ticks(200);
    EXPECT_FALSE(c.b.channels[0].active);
}

TEST(BrellLoops, PositionsAtTheLoopEnd)
{
    struct Case {
        const char* name;
        uint32_t format, lsa, lea;
        bool loop;
        std::vector<uint32_t> positions;  // after each tick
        bool active;
        bool loop_flag;
    } cases[] = {
        {"loop", kPcm16, 2, 5, true, {1, 2, 3, 4, 2, 3, 4, 2}, true, true},
        {"no loop", kPcm16, 2, 5, false, {1, 2, 3, 4, 0, 0, 0, 0}, false, true},
        {"8-bit loop", kPcm8, 0, 3, true, {1, 2, 0, 1, 2, 0, 1, 2}, true, true},
        // A loop end below the loop start plays on to the loop start.
        {"end below start", kPcm16, 6, 3, true, {1, 2, 3, 4, 5, 0, 0, 0}, false, true},
        {"inside", kPcm16, 0, 100, false, {1, 2, 3, 4, 5, 6, 7, 8}, true, false},
        // The long ADPCM stream ends at the loop end rounded up to 4.
        {"stream end", kAdpcmStream, 1, 5, true, {1, 2, 3, 4, 5, 6, 7, 1}, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Chip c;
        c.voice(0, k.format, 0x1000, k.lsa, k.lea, k.loop);
        std::vector<uint32_t> seen;
        for (size_t i = 0; i < k.positions.size(); ++i) {
            c.ticks(1);
            seen.push_back(c.b.channels[0].pos);
        }
        EXPECT_EQ(seen, k.positions);
        EXPECT_EQ(c.b.channels[0].active, k.active);
        EXPECT_EQ(c.b.channels[0].loop_flag, k.loop_flag);
        if (!k.active) {
            EXPECT_EQ(c.b.channel_reg(0, 0) & 0x4000, 0u);
        }
    }
}

TEST(BrellSamples, Pcm16And8BitPlayTheirSamplesAtFullLevel)
{
    Chip c;
    const int16_t wave[6] = {100, -200, 300, -32768, 32767, 7};
    for (int i = 0; i < 6; ++i)
        c.poke16(0x1000 + 2 * i, wave[i]);
    const int8_t bytes[4] = {1, -1, 127, -128};
    std::memcpy(&c.ram[0x3001], bytes, 4);
    c.voice(0, kPcm16, 0x1001, 0, 6, true);  // bit 0 of a 16-bit start is ignored
    c.voice(1, kPcm8, 0x3001, 0, 4, true);
    c.ch(1, 0x24, 0x0F1F);  // channel 1 hard left
    c.ch(0, 0x24, 0x0F0F);  // channel 0 hard right
    c.ticks(1);             // the first tick is still at the attack's start level
    std::vector<int16_t> left, right;
    for (int i = 0; i < 6; ++i) {
        c.out.clear();
        c.ticks(1);
        left.push_back(c.out[0]);
        right.push_back(c.out[1]);
    }
    EXPECT_EQ(right, (std::vector<int16_t>{-200, 300, -32768, 32767, 7, 100}));
    EXPECT_EQ(left, (std::vector<int16_t>{-256, 32512, -32768, 256, -256, 32512}));
}

TEST(BrellSamples, AdpcmDecodesAndALoopRestartsFromTheSavedState)
{
    // Codes 7, F, 0 from step 127: +238 (step 304), -570 (step 729), -91.
    Chip c;
    c.ram[0x2000] = 0xF7;
    c.ram[0x2001] = 0x00;
    c.voice(0, kAdpcm, 0x2000, 0, 4, false, false);
    c.ch(0, 0x00, 0xC000 | kAdpcm << 7);
    EXPECT_EQ(c.b.channels[0].s0, 238);
    EXPECT_EQ(c.b.channels[0].s1, -332);
    c.ticks(1);
    EXPECT_EQ(c.b.channels[0].s0, -332);
    c.ticks(1);
    EXPECT_EQ(c.b.channels[0].s0, -241);
    EXPECT_EQ(c.b.channels[0].adpcm_step, 654);

    // Random codes with a loop: format 2 gives the same values every pass,
    // format 3 decodes on from where it is.
    for (uint32_t format : {kAdpcm, kAdpcmStream}) {
        SCOPED_TRACE(format);
        Chip d;
        uint32_t seed = 1;
        for (int i = 0; i < 64; ++i) {
            seed = seed * 1103515245 + 12345;
            d.ram[0x4000 + i] = static_cast<uint8_t>(seed >> 16);
        }
        d.voice(0, format, 0x4000, 16, 48, true);
        std::vector<int32_t> passes[3];
        d.ticks(15);
        for (auto& pass : passes)
            for (int i = 0; i < 32; ++i) {
                d.ticks(1);
                pass.push_back(d.b.channels[0].s0);
            }
        if (format == kAdpcm) {
            EXPECT_EQ(passes[1], passes[0]);
            EXPECT_EQ(passes[2], passes[0]);
        } else {
            EXPECT_NE(passes[1], passes[0]);
        }
    }
}

TEST(BrellSamples, NoiseFollowsItsGenerator)
{
    Chip c;
    c.voice(0, kNoise, 0, 0, 0xFFFF, false);
    uint32_t noise = 0;
    auto next = [&] {
        noise = noise * 1103515245u + 12345u;
        return static_cast<int32_t>(noise) >> 16;
    };
    EXPECT_EQ(c.b.channels[0].s0, next());
    EXPECT_EQ(c.b.channels[0].s1, next());
    for (int i = 0; i < 5; ++i) {
        c.ticks(1);
        EXPECT_EQ(c.b.channels[0].s0, next());
        EXPECT_EQ(c.b.channels[0].s1, next());
    }
}

TEST(BrellPitch, OctaveAndFrequencyNumberGiveTheStep)
{
    struct Case {
        uint32_t octave, fnum, step;
    } cases[] = {
        {0, 0, 0x400}, {1, 0, 0x800}, {0, 0x200, 0x600}, {7, 0x3FF, 0x7FF << 7},
        {15, 0, 0x200}, {8, 0x3FF, 7},
    };
    Chip c;
    for (const Case& k : cases) {
        c.ch(3, 0x18, k.octave << 11 | k.fnum);
        EXPECT_EQ(c.b.channels[3].step, k.step) << k.octave << " " << k.fnum;
    }
    // 1.5 samples a tick: the fraction carries.
    c.voice(0, kPcm16, 0x1000, 0, 0xFFFF, false);
    c.ch(0, 0x18, 0x200);
    c.ticks(4);
    EXPECT_EQ(c.b.channels[0].pos, 6u);
    EXPECT_EQ(c.b.channels[0].frac, 0u);
}

TEST(BrellLfo, PeriodsWavesAndDepth)
{
    Chip c;
    c.ch(0, 0x1C, 0);
    EXPECT_EQ(c.b.channels[0].lfo_period, 1020);
    c.ch(0, 0x1C, 31 << 10);
    EXPECT_EQ(c.b.channels[0].lfo_period, 1);
    c.ch(0, 0x1C, 0x3 << 8 | 0x3 << 3);  // both noise
    EXPECT_EQ(c.b.channels[0].lfo_period, 1);

    struct Case {
        uint32_t wave;
        int phase;
        uint8_t amp;  // at depth 7: the value >> 1
    } cases[] = {
        {0, 200, 100}, {1, 100, 0}, {1, 200, 127}, {2, 100, 100}, {2, 200, 55}, {3, 1, 83},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.wave * 1000 + k.phase);
        Chip d;
        d.voice(0, kPcm16, 0x1000, 0, 0xFFFF, true);
        d.ch(0, 0x1C, 0x8000 | 31 << 10 | k.wave << 3 | 7);  // reset, one step a tick
        d.ticks(k.phase);
        EXPECT_EQ(d.b.channels[0].lfo_phase, k.phase);
        EXPECT_EQ(d.b.channels[0].amp_lfo, k.amp);
    }

    // Depth 0 leaves the pitch alone at every phase; depth 7 moves it.
    Chip e;
    e.voice(0, kPcm16, 0x1000, 0, 0xFFFF, true);
    e.ch(0, 0x1C, 31 << 10 | 2 << 8);
    for (int i = 0; i < 256; ++i) {
        e.ticks(1);
        ASSERT_EQ(e.b.channels[0].pitch_factor, 1024) << i;
    }
    e.ch(0, 0x1C, 31 << 10 | 2 << 8 | 7 << 5);
    int low = 1024, high = 1024;
    for (int i = 0; i < 256; ++i) {
        e.ticks(1);
        low = std::min(low, e.b.channels[0].pitch_factor);
        high = std::max(high, e.b.channels[0].pitch_factor);
    }
    EXPECT_EQ(low, sound_tables().pitch_lfo_table[7][0]);
    EXPECT_EQ(high, sound_tables().pitch_lfo_table[7][254]);
}

TEST(BrellFilter, OpenPassesTheInputInvertedAndClosedPassesNothing)
{
    struct Case {
        uint32_t cutoff;
        int expected;
    } cases[] = {{0x1FFF, -4000}, {0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cutoff);
        Chip c;
        dc(c, 0x1000, 4000);
        c.voice(0, kPcm16, 0x1000, 0, 64, true, false);
        c.ch(0, 0x28, 4);  // filter on, flat resonance
        c.ch(0, 0x2C, k.cutoff);
        for (uint32_t r = 0x30; r <= 0x3C; r += 4)
            c.ch(0, r, k.cutoff & 0x1FF0);  // below 0x1FF8: the filter stays on
        c.ch(0, 0x00, 0xC200);
        ASSERT_TRUE(c.b.channels[0].filter_on);
        c.ticks(50);
        EXPECT_NEAR(c.out.back(), k.expected, 40);
    }
    // Open and flat everywhere: no filter at all.
    Chip d;
    d.ch(0, 0x28, 4);
    for (uint32_t r = 0x2C; r <= 0x3C; r += 4)
        d.ch(0, r, 0x1FF8);
    EXPECT_FALSE(d.b.channels[0].filter_on);
}

TEST(BrellFilter, TheCutoffFollowsItsEnvelope)
{
    Chip c;
    c.voice(0, kPcm16, 0x1000, 0, 0xFFFF, false, false);
    c.ch(0, 0x28, 0);
    c.ch(0, 0x2C, 0x100);
    c.ch(0, 0x30, 0x1000);
    c.ch(0, 0x34, 0x800);
    c.ch(0, 0x38, 0x400);
    c.ch(0, 0x3C, 0x40);
    c.ch(0, 0x40, 31 << 8 | 31);  // fastest attack and decay 1
    c.ch(0, 0x44, 31 << 8 | 31);
    c.ch(0, 0x00, 0xC000);
    EXPECT_EQ(c.b.channels[0].cutoff, 0x100u << 16);
    c.ticks(2000);
    EXPECT_EQ(c.b.channels[0].filter_phase, kDecay2);  // decay 2 stays
    EXPECT_EQ(c.b.channels[0].cutoff, 0x400u << 16);
    c.ch(0, 0x00, 0x8000);  // key off: towards the release level
    EXPECT_EQ(c.b.channels[0].filter_phase, kRelease);
    c.ticks(100);
    EXPECT_LT(c.b.channels[0].cutoff, 0x400u << 16);
}

TEST(BrellMix, PanLevelsAndMono)
{
    struct Case {
        uint32_t direct;  // direct_level << 8 | direct_pan
        int16_t left, right;
    } cases[] = {
        {0x0F00, 8000, 8000}, {0x0F1F, 8000, 0}, {0x0F0F, 0, 8000},
        {0x0F14, 8000, 2000},  // 12 dB off the right
        {0x0D00, 4000, 4000},  // level 13: 6 dB down
        {0x0000, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.direct);
        Chip c;
        dc(c, 0x1000, 8000);
        c.voice(0, kPcm16, 0x1000, 0, 64, true);
        c.ch(0, 0x24, k.direct);
        c.ticks(3);
        EXPECT_EQ(c.out[c.out.size() - 2], k.left);
        EXPECT_EQ(c.out.back(), k.right);
        c.b.write_reg16(0x2800, 0x8000 | 15);  // mono
        c.ticks(1);
        EXPECT_EQ(c.out[c.out.size() - 2], c.out.back());
        EXPECT_EQ(c.out.back(), (k.left + k.right) / 2);
    }
}

TEST(BrellMix, MasterVolumeQuarterOutputEffectsAndClamping)
{
    Chip c;
    dc(c, 0x1000, 30000);
    dc(c, 0x2000, -30000);
    for (int n = 0; n < 3; ++n)
        c.voice(n, kPcm16, 0x1000, 0, 64, true);
    c.ticks(3);
    EXPECT_EQ(c.out.back(), 32767);
    for (int n = 3; n < 9; ++n)
        c.voice(n, kPcm16, 0x2000, 0, 64, true);
    c.ticks(3);
    EXPECT_EQ(c.out.back(), -32768);
    c.b.write_reg16(0x2800, 0x100 | 13);  // 6 dB down, then a quarter
    c.ticks(1);
    EXPECT_EQ(c.out.back(), -90000 / 2 / 4);
    c.b.write_reg16(0x2800, 0);
    c.ticks(1);
    EXPECT_EQ(c.out.back(), 0);

    // A DSP output in the mix, panned by its own registers.
    Chip d;
    d.b.write_reg16(0x4580 + 4 * 3, 1000);
    d.b.write_reg16(0x2000 + 4 * 3, 0x0F1F);  // level 15, hard left
    d.ticks(1);
    EXPECT_EQ(d.out[0], 1000);
    EXPECT_EQ(d.out[1], 0);
}

TEST(BrellMix, TheSplitWeightsMusicApartFromEffects)
{
    struct Case {
        uint32_t split;
        int32_t upper, lower;
        int16_t out;
    } cases[] = {
        {0x560000, 256, 256, 4000}, {0x560000, 0, 256, 1000}, {0x560000, 256, 0, 3000},
        {0x560000, 128, 128, 2000}, {0, 0, 0, 4000},  // no split: the weights do nothing
        {0x700000, 0, 256, 4000},   // both below the split: all effects
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.split + k.upper * 1000 + k.lower);
        Chip c;
        dc(c, 0x100000, 1000);
        dc(c, 0x600000, 3000);
        c.voice(0, kPcm16, 0x100000, 0, 64, true);
        c.voice(1, kPcm16, 0x600000, 0, 64, true);
        c.b.split_address = k.split;
        c.b.upper_weight = k.upper;
        c.b.lower_weight = k.lower;
        c.ticks(3);
        EXPECT_EQ(c.out.back(), k.out);
        EXPECT_EQ(c.b.last_right, 4000);  // the chip's own output is unweighted
    }
}

TEST(BrellTick, TwoChipsRunTheSameWayAndHoldTheSameBytes)
{
    Chip a, b;
    for (Chip* c : {&a, &b}) {
        dc(*c, 0x1000, 1234);
        c->voice(0, kAdpcm, 0x1000, 3, 40, true);
        c->voice(7, kNoise, 0, 0, 0xFFFF, false);
        c->ch(7, 0x1C, 0x3F00 | 0x1F);
        c->ch(7, 0x28, 0x10);  // a filter
        c->ticks(300);
    }
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(std::memcmp(a.b.channels.data(), b.b.channels.data(), sizeof a.b.channels), 0);
    EXPECT_EQ(std::memcmp(&a.b.dsp, &b.b.dsp, sizeof a.b.dsp), 0);
    EXPECT_EQ(a.b.sample_count, 300u);
    EXPECT_EQ(a.out.size(), 600u);
}

} // namespace
