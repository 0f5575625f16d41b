// The sound chip's tables, computed from the chip's attack and decay times.
#include "sound/sound_tables.h"

#include <cmath>
#include <mutex>

namespace orvex2 {

namespace {

// Milliseconds from silence to full level, by rate index; negative: never.
constexpr float kAttackMs[64] = {
    -1,   -1,   8100, 6900, 6000, 4800, 4000, 3400, 3000, 2400, 2000, 1700, 1500,
    1200, 1000, 860,  760,  600,  500,  430,  380,  300,  250,  220,  190,  150,
    130,  110,  95,   76,   63,   55,   47,   38,   31,   27,   24,   19,   15,
    13,   12,   9.4f, 7.9f, 6.8f, 6.0f, 4.7f, 3.8f, 3.4f, 3.0f, 2.4f, 2.0f, 1.8f,
    1.6f, 1.3f, 1.1f, 0.93f, 0.85f, 0.65f, 0.53f, 0.44f, 0.4f, 0.35f, 0, 0};

// Milliseconds from full level to silence, by rate index.
constexpr float kDecayMs[64] = {
    -1,    -1,    118200, 101300, 88600, 70900, 59100, 50700, 44300, 35500, 29600,
    25300, 22200, 17700,  14800,  12700, 11100, 8900,  7400,  6300,  5500,  4400,
    3700,  3200,  2800,   2200,   1800,  1600,  1400,  1100,  920,   790,   690,
    550,   460,   390,    340,    270,   230,   200,   170,   140,   110,   98,
    85,    68,    57,     49,     43,    34,    28,    25,    22,    18,    14,
    12,    11,    8.5f,   7.1f,   6.1f,  5.4f,  4.3f,  3.6f,  3.1f};

// Pitch LFO depths in cents.
constexpr float kPitchDepthCents[8] = {0, 3.61f, 7.22f, 14.44f, 28.88f, 57.75f, 115.5f, 231.0f};

// 44.1 samples to the millisecond.
constexpr double kSamplesPerMs = 44.1;

void build(SoundTables& t)
{
    t.level_table[0] = 0;
    for (int k = 1; k < 16; ++k)
        t.level_table[k] = static_cast<int32_t>(32768.0 / std::pow(2.0, (15 - k) * 0.5));
    for (int i = 0; i < 256; ++i)
        t.att_table[i] = static_cast<int32_t>(32768.0 / std::pow(2.0, i * 0.0625));
    for (int r = 0; r < 64; ++r) {
        // The attack multiplies the attenuation down by 640 over its time.
        double a = kAttackMs[r];
        if (a < 0)
            t.attack_table[r] = 0;
        else if (a == 0)
            t.attack_table[r] = 0x10000;
        else
            t.attack_table[r] = static_cast<uint32_t>(
                std::llround(65536.0 / (1.0 - 1.0 / std::pow(640.0, 1.0 / (a * kSamplesPerMs)))));
        double d = kDecayMs[r];
        if (d < 0)
            t.decay_table[r] = 0;
        else if (d == 0)
            t.decay_table[r] = 0x3FFFFFF;
        else
            t.decay_table[r] = static_cast<uint32_t>(std::llround(67108863.0 / (d * kSamplesPerMs)));
    }
    for (int d = 0; d < 8; ++d) {
        for (int i = 0; i < 256; ++i) {
            float cents = static_cast<float>(i - 128) * kPitchDepthCents[d] / 128.0f / 1200.0f;
            t.pitch_lfo_table[d][i] = static_cast<int32_t>(std::exp2(cents) * 1024.0f);
        }
    }
}

} // namespace

const SoundTables& sound_tables()
{
    static SoundTables tables;
    static std::once_flag once;
    std::call_once(once, [] { build(tables); });
    return tables;
}

} // namespace orvex2
