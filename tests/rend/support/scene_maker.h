// Makes Scene records directly, for tests of the rasterisers that should not
// depend on the parameter decoder.
#pragma once

#include "rend/scene.h"

#include <cstdint>

namespace rendtest {

// The clip word of a group without a user clip (tiles 0-39 by 0-14, mode 0).
constexpr uint32_t kNoClip = 0x001C09C0;

struct Colour {
    float r = 1, g = 1, b = 1, a = 1;
};

struct GroupSpec {
    uint32_t isp = 7u << 29;   // depth always, no culling, depth written
    uint32_t tsp = 1u << 29;   // source one, destination zero
    uint32_t tcw = 0;
    int list = 0;
    bool tex = false, off = false, gouraud = true, shadow = false;
    uint32_t clip = kNoClip;
};

struct SceneMaker {
    orvex2::rend::Scene scene;

    uint32_t group(const GroupSpec& g);
    uint32_t vertex(float x, float y, float z, Colour col = {}, float u = 0, float v = 0, Colour spc = {0, 0, 0, 0});
    void tri(uint32_t a, uint32_t b, uint32_t c, uint32_t group);
    // An axis-aligned rectangle as two triangles, texture coordinates from
    // (u0, v0) at the top left to (u1, v1) at the bottom right.
    void rect(uint32_t group, float x0, float y0, float x1, float y1, float z, Colour col = {}, float u0 = 0,
              float v0 = 0, float u1 = 1, float v1 = 1, Colour spc = {0, 0, 0, 0});
    // A modifier volume record over the rectangle: a near face at z_front and
    // a far face at z_back, each two triangles.
    void volume_box(uint32_t isp, uint32_t volume, float x0, float y0, float x1, float y1, float z_front,
                    float z_back);
    void volume_face(float x0, float y0, float x1, float y1, float z);
    void volume_record(uint32_t isp, uint32_t volume, uint32_t first);
};

} // namespace rendtest
