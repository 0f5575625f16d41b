// The geometry unit's per-vertex lighting: one vertex against one light set.
// The GPU rasteriser's vertex shader repeats light() and reads the light sets
// as pack_gpu_lights lays them out, so both give the same colours.
#pragma once

#include "rend/light_set.h"

#include <atomic>
#include <cstdint>

namespace orvex2::rend {

// The Highlights option: false "Arcade", true "Soft". The shell stores it;
// light() reads it once per call.
extern std::atomic<bool> soft_highlights;

// Lights one vertex. On entry col and spc hold its material colours (base and
// offset, r g b a); on return the lit colours. pos and normal are in eye
// space (eye at the origin looking along -z), normal of unit length.
void light(const LightSet& set, float col[4], float spc[4], const float pos[3], const float normal[3], float power);

// One light set in the GPU's constant layout: 16 floats of set-wide values,
// then 20 per light that contributes, up to 16 lights.
inline constexpr int kGpuLightFloats = 336;
void pack_gpu_lights(const LightSet& set, float out[kGpuLightFloats]);

// Milliseconds this thread spent lighting (builds and in-betweens); it only
// grows, its reader resets it.
extern thread_local double light_ms;

// One lit vertex of a build, evaluated by the builder's finish or stored in
// the Scene for later (SceneBuilder::LightRequest).
struct LightRequest {
    uint32_t vertex;      // index into the Scene's verts
    uint32_t light_set;   // index into the build's light sets
    float pos[3];         // eye space
    float normal[3];
    float power;          // specular exponent
    uint8_t unlit;        // 1: not evaluated, the vertex keeps its colours
    uint8_t keep_spc;     // 1: the offset colour stays apart after lighting
};

} // namespace orvex2::rend
