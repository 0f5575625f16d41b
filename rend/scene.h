// One finished frame as flat records: vertices, polygon groups, triangles per list and modifier volumes.
#pragma once

#include "rend/light_set.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvex2::rend {

// Everything inside refers to other entries by index, so a Scene can be moved,
// copied or merged from per-batch pieces without fixing pointers up.
struct Scene {
    struct Vertex {
        float x, y;      // pixels, origin top left, y down
        float z;         // 1/w as the tile accelerator takes it: larger is nearer
        float u, v;
        float col[4];    // base colour r, g, b, a in 0..1
        float spc[4];    // offset (specular) colour
    };

    // The tile accelerator's own instruction words, as the header carried them.
    struct Group {
        uint32_t isp;
        uint32_t tsp;
        uint32_t tcw;
        uint32_t tsp1;
        uint32_t tcw1;
        uint32_t clip;   // bits 0-5/6-11 first/last tile column, 12-16/17-21 rows, 28-29 mode
        uint8_t list;
        uint8_t tex;
        uint8_t off;
        uint8_t gouraud;
        uint8_t shadow;
        uint8_t two;
        uint8_t quarn;
    };

    struct Tri {
        uint32_t v[3];
        uint32_t group;
        float depth;     // smallest z of the three, -1e30 when one is NaN
    };

    // Stored by coordinate: all x, then all y, then all z.
    struct ModTri {
        float x[3];
        float y[3];
        float z[3];
    };

    struct ModVolume {
        uint32_t isp;
        uint32_t volume;
        uint32_t first;
        uint32_t count;
    };

    // Inputs of lighting that is evaluated after the build (parallel to verts).
    struct VertLight {
        float pos[3];
        float normal[3];
        int32_t light_set;   // bits 0-30 index, -1 unlit, bit 31: keep spc apart from col
        float power;
    };

    std::vector<Vertex> verts;
    std::vector<Group> groups;
    // Per list type: 0 opaque, 1 opaque modifier volume, 2 translucent,
    // 3 translucent modifier volume, 4 punch-through; [1] and [3] stay empty.
    std::array<std::vector<Tri>, 5> tris;
    std::vector<ModTri> mod_tris;
    std::array<std::vector<ModVolume>, 2> mods;
    bool defer_lighting = false;
    std::vector<VertLight> vert_lights;
    std::vector<float> gpu_lights;         // 336 floats per light set
    std::vector<LightSet> light_sets;

    Scene() = default;
    Scene(const Scene&) = default;
    Scene& operator=(const Scene&) = default;
    Scene(Scene&& other) noexcept;
    Scene& operator=(Scene&& other) noexcept;

    // Empties every vector but keeps its capacity; defer_lighting is kept too.
    void clear();
    // Evaluates lighting that was deferred into the vertex colours, for a
    // picture drawn without the GPU's lighting, and ends the deferral.
    void apply_lighting();
};

static_assert(sizeof(Scene::Vertex) == 52);
static_assert(sizeof(Scene::Tri) == 20);
static_assert(sizeof(Scene::ModTri) == 36);
static_assert(sizeof(Scene::ModVolume) == 16);
static_assert(sizeof(Scene::VertLight) == 32);

// The sort key of a triangle: the smallest z of its corners (its farthest point),
// or -1e30 when any z is NaN so that such triangles sort first.
float tri_depth(float z0, float z1, float z2);

} // namespace orvex2::rend
