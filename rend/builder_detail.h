// What the scene builder's source files share and nobody else uses.
#pragma once

#include "rend/scene_builder.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvex2::rend::detail {

// Stream payloads follow 5-byte record heads, so nothing in them is aligned.
inline uint32_t word_at(const uint8_t* p, size_t i)
{
    uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    return w;
}

inline float float_at(const uint8_t* p, size_t i)
{
    return std::bit_cast<float>(word_at(p, i));
}

// Packed ARGB: alpha 24-31, red 16-23, green 8-15, blue 0-7.
inline void unpack_argb(uint32_t argb, float out[4])
{
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// x' = m0 x + m4 y + m8 z + m12, and so on (column-major).
inline void transform_point(const float m[16], const float in[3], float out[3])
{
    float x = in[0], y = in[1], z = in[2];
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

// The upper 3 x 3 of a column-major 4 x 4 times a vector.
inline void rotate(const float m[16], const float in[3], float out[3])
{
    float x = in[0], y = in[1], z = in[2];
    out[0] = m[0] * x + m[4] * y + m[8] * z;
    out[1] = m[1] * x + m[5] * y + m[9] * z;
    out[2] = m[2] * x + m[6] * y + m[10] * z;
}

// A column-major 3 x 3 times a vector.
inline void times3(const float m[9], const float in[3], float out[3])
{
    float x = in[0], y = in[1], z = in[2];
    out[0] = m[0] * x + m[3] * y + m[6] * z;
    out[1] = m[1] * x + m[4] * y + m[7] * z;
    out[2] = m[2] * x + m[5] * y + m[8] * z;
}

inline float length3(const float v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

inline void normalise(float v[3])
{
    float l = length3(v);
    if (l > 0.0f) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}

// The 64-bit FNV-1a step the model keys are made of.
inline constexpr uint64_t kFnvPrime = 0x100000001B3ull;
inline uint64_t mix(uint64_t h, uint64_t w)
{
    return (h ^ w) * kFnvPrime;
}

// Record sizes of the model command's vertex formats; 0 for any other.
inline uint32_t vertex_stride(uint32_t format)
{
    switch (format) {
    case 2: return 16;
    case 10: return 24;
    case 66: return 24;
    case 74: return 32;
    case 266: return 40;
    default: return 0;
    }
}

// This thread's gathered batches (see batches.cpp).
std::vector<SceneBuilder::Batch>& thread_batches();
// Hands every batch's outputs to the spare stock and empties the list.
void recycle_batches();
// Appends a batch that takes the most recently stocked outputs.
SceneBuilder::Batch& new_batch();

// Keys of one geometry-unit model command (model_keys.cpp).
struct ModelKeys {
    uint64_t base = 0;
    uint64_t own = 0;
    uint64_t second = 0;
};
ModelKeys model_keys(SceneBuilder& b, const uint8_t* head, uint32_t count, uint32_t format);
// Registers the model in cur_keys and matches it against prev_keys; gives
// its points index (-1 without cur_keys) and the previous points (or none).
void register_and_match(SceneBuilder& b, const ModelKeys& keys, const uint8_t* head, const uint8_t* records,
                        uint32_t stride, uint32_t count, const float* matrix, int64_t& points,
                        const float*& prev_points);

} // namespace orvex2::rend::detail
