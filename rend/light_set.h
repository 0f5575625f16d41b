// One condensed set of the geometry unit's lights, as the lighting evaluation reads it.
#pragma once

#include <cstdint>

namespace orvex2::rend {

// Plain values without pointers, of which light() and pack_gpu_lights read the first count lights,
// at most 16, skipping those with neither diffuse nor specular set.
struct LightSet {
    struct Light {
        uint8_t directional = 1;
        float colour[3] = {};
        float spot_dir[3] = {};
        float position[3] = {};
        float direction[3] = {};
        // Bit 8 makes the light subtract and bit 4 sends it to alpha; otherwise bit 2 puts
        // diffuse, and bit 1 specular, into the offset colour.
        uint32_t routing = 0;
        uint32_t dmode = 0;
        uint32_t smode = 0;
        uint8_t diffuse = 0;
        uint8_t diffuse1 = 0;
        uint8_t specular = 0;
        uint8_t specular1 = 0;
        float atten[2] = {1, 0};
        float spot[2] = {1, 0};
        uint32_t atten_linear = 0;
    };

    Light lights[16];
    int32_t count = 0;
    float ambient_base[3] = {};
    float ambient_base1[3] = {};
    float ambient_offs[3] = {};
    float ambient_offs1[3] = {};
    uint8_t ambient_base_mat = 0;
    uint8_t ambient_base_mat1 = 0;
    uint8_t ambient_offs_mat = 0;
    uint8_t ambient_offs_mat1 = 0;
    uint8_t overflow = 0;
};

} // namespace orvex2::rend
