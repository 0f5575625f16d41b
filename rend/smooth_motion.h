// What smooth motion keeps between frames: every model's key and eye-space
// points per frame, and for one new frame the moves and lighting inputs its
// in-between pictures are placed from.
#pragma once

#include "rend/light_set.h"
#include "rend/lighting.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orvex2::rend {

// One frame's models, so that the next frame can find them.
struct FrameKeys {
    struct Model {
        uint64_t key;
        uint32_t first;   // first vertex in points, in units of six floats
        uint32_t count;
    };

    std::vector<Model> models;
    std::vector<float> points;   // per vertex: eye-space x, y, z, unit normal x, y, z
    std::unordered_map<uint64_t, uint32_t> index;        // own and second keys to models
    std::unordered_multimap<uint64_t, uint32_t> by_base;  // base keys to models

    // Empties all four, keeping their capacity.
    void clear();
    void swap(FrameKeys& other) noexcept;
};

// For one new frame: where its matched vertices were and are, and how to
// light them again at another place.
struct Tween {
    struct Projection {
        float fx, cx, fy, cy;   // screen x = cx - fx x w, y = cy + fy y w
    };

    struct VertexMove {
        uint32_t vertex;       // into the Scene's verts
        uint16_t projection;   // into projections
        uint8_t matched;       // the previous frame's place is known
        uint8_t env;           // texture coordinates follow the normal
        float cur_pos[3];
        float cur_normal[3];
        float prev_pos[3];
        float prev_normal[3];
        float env_base[2];
    };

    struct ModTriMove {
        int32_t mod_tri;
        uint16_t projection;
        uint8_t matched;
        float cur[9];    // the corners' eye-space x, y, z, corner by corner
        float prev[9];
    };

    struct Colours {
        float col[4];
        float spc[4];
    };

    std::vector<VertexMove> vertex_moves;
    std::vector<ModTriMove> mod_tri_moves;
    std::vector<Projection> projections;
    std::vector<LightRequest> requests;
    std::vector<Colours> unlit;   // per request: its vertex's colours before lighting
    std::vector<LightSet> light_sets;
    uint64_t steady = 0;
    uint64_t moved = 0;

    // Empties the six vectors (capacity kept) and zeroes the counters.
    void clear();
};

} // namespace orvex2::rend
