// Reading the renderer's register block: words by byte offset, colour words
// as floats, and the texture LOD bias field, the same for both rasterisers.
#pragma once

#include <cstdint>

namespace orvex2::rend {

inline uint32_t reg(const unsigned* regs, uint32_t offset)
{
    return regs[offset / 4];
}

// 0x00RRGGBB as three floats in 0..1.
inline void rgb_of(uint32_t rgb, float out[3])
{
    out[0] = float((rgb >> 16) & 0xFF) / 255.0f;
    out[1] = float((rgb >> 8) & 0xFF) / 255.0f;
    out[2] = float(rgb & 0xFF) / 255.0f;
}

// 0xAARRGGBB as four floats in 0..1, alpha last.
inline void argb_of(uint32_t argb, float out[4])
{
    rgb_of(argb, out);
    out[3] = float(argb >> 24) / 255.0f;
}

// The TSP word's 4-bit LOD bias field as a bias in levels.
inline float lod_bias_of(uint32_t field)
{
    switch (field) {
    case 1: return -4.0f;
    case 2: return -2.0f;
    case 3: return -1.0f;
    default: return 0.0f;
    }
}

} // namespace orvex2::rend
