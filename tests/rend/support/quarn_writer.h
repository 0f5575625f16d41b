// Writes geometry-unit record streams (a frame's quarn_stream) for renderer tests.
#pragma once

#include "tests/rend/support/ta_writer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace rendtest {

// Column-major 4 x 4, eye space.
using Mat4 = std::array<float, 16>;
Mat4 identity4();
Mat4 translation(float x, float y, float z);

// One vertex record of a model command. The control word's bytes 0-2 are the
// packed normal (signed, /127); strip_end sets bit 31, fan bits 30-29 to 2.
struct QVert {
    float x = 0, y = 0, z = 0;
    int8_t nx = 0, ny = 0, nz = 127;
    bool strip_end = false;
    bool fan = false;
    float u = 0, v = 0;
    uint32_t colour = 0xFFFFFFFF;   // ARGB
    uint32_t control() const;
};

// The words a model command's head carries besides format and count.
struct ModelHead {
    uint32_t w0 = 0x08000000u | (7u << 8);   // command bit, type 7
    uint32_t isp = 7u << 29;                  // depth always
    uint32_t tsp = 1u << 29;
    uint32_t tcw = 0;
    uint32_t tsp1 = 0;
    uint32_t tcw1 = 0;
};

// A light slot record (a light command other than the global one).
struct SlotLight {
    int slot = 0;
    bool direction_only = false;        // word 0 bit 20
    int dx = 0, dy = 0, dz = 0;         // signed 12-bit direction, /2047
    uint8_t r = 255, g = 255, b = 255;
    int dmode = 0;
    int routing = 0;                    // bits 0-3
    int smode = 0;
    bool linear = false;
    float pos[3] = {0, 0, 0};
    uint16_t a0 = 0, a1 = 0, s0 = 0, s1 = 0;   // upper halves of floats
};

// The global light record: enable masks, ambient colours (0xRRGGBB) and switches.
struct GlobalLight {
    uint16_t diffuse0 = 0, specular0 = 0, diffuse1 = 0, specular1 = 0;
    uint32_t base0 = 0, offs0 = 0, base1 = 0, offs1 = 0;
    bool base_mat = false, offs_mat = false, base_mat1 = false, offs_mat1 = false, overflow = false;
};

// The upper half of a float's bits (for attenuation and spot pairs).
uint16_t upper_half(float f);

class QuarnWriter {
public:
    std::vector<uint8_t> bytes;

    // A record as it stands: kind (with 0x80 for outside), length, bytes.
    void record(uint8_t kind, const std::vector<uint8_t>& payload);
    void record_words(uint8_t kind, const std::vector<uint32_t>& words);
    void pass_through(const std::vector<Param>& params, bool outside = false);
    void command(const std::vector<uint32_t>& words, bool outside = false);
    void projection(float fx, float cx, float fy, float cy);
    // The matrix command for an eye-space model matrix and a column-major
    // normal matrix (identity when null).
    void matrix(const Mat4& m, const float* normal = nullptr, float near = 0.001f, float far = 100000.0f,
                float env_u = 0, float env_v = 0, bool outside = false, uint32_t length = 160);
    void light(const SlotLight& l, bool outside = false);
    void global(const GlobalLight& g, bool outside = false);
    // Material: word 1 specular powers, word 2 flags, words 3 and 4 colours (ARGB).
    void material(uint32_t powers, uint32_t flags, uint32_t col0 = 0, uint32_t col1 = 0, bool outside = false,
                  uint32_t length = 64);
    void reset(uint32_t w1 = 0, uint32_t w3 = 0x80);
    void link(uint32_t w0, uint32_t w1, uint32_t w2);
    void link_end();
    // A model command; extra_bytes trims (negative) or pads the payload.
    void model(const ModelHead& head, uint32_t format, const std::vector<QVert>& verts, int extra_bytes = 0,
               uint32_t count_override = 0);

    // The model command's payload alone (head and records), for calling
    // add_volume_model directly.
    static std::vector<uint32_t> model_words(const ModelHead& head, uint32_t format, const std::vector<QVert>& verts);
    static uint32_t stride(uint32_t format);
};

} // namespace rendtest
