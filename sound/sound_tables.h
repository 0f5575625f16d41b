// The sound chip's level, rate and pitch tables, shared read-only by every board.
#pragma once

#include <array>
#include <cstdint>

namespace orvex2 {

struct SoundTables {
    // Gain of a 4-bit level field, 3 dB a step, 32768 = 1.0; index 0 is off.
    std::array<int32_t, 16> level_table;
    // Gain of an attenuation index, 1/16 of 6.02 dB a step.
    std::array<int32_t, 256> att_table;
    // Per rate index: the divisor of the attack's exponential step, and the
    // linear decay step in 10.16 attenuation units per sample.
    std::array<uint32_t, 64> attack_table;
    std::array<uint32_t, 64> decay_table;
    // Per pitch LFO depth and LFO value: the pitch multiplier, 1024 = 1.0.
    std::array<std::array<int32_t, 256>, 8> pitch_lfo_table;
};

// Built once per process on first use; never written afterwards, so boards on
// other threads (the look preview's) may read them at any time.
const SoundTables& sound_tables();

// Attenuation added for a 4-bit level field; index 0 silences.
inline constexpr std::array<int32_t, 16> level_steps = {255, 112, 104, 96, 88, 80, 72, 64,
                                                        56,  48,  40,  32, 24, 16, 8,  0};

// Filter resonance coefficients by the 5-bit resonance field; 4 is flat.
inline constexpr std::array<int32_t, 32> q_table = {
    2048,  1536,  1024,  512,   0,     -256,  -512,  -768,  -1024, -1280, -1536,
    -1792, -2048, -2176, -2304, -2432, -2560, -2688, -2816, -2944, -3072, -3136,
    -3200, -3264, -3328, -3392, -3456, -3520, -3584, -3648, -3712, -3776};

} // namespace orvex2
