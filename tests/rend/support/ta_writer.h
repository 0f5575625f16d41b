// Writes tile-accelerator parameters (32-byte words) for renderer tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace rendtest {

using Param = std::array<uint32_t, 8>;

uint32_t bits_of(float f);

// Parameter control word fields of a polygon or sprite header.
struct Pcw {
    int list = 0;          // 0 opaque, 1 opaque volume, 2 translucent, 3 translucent volume, 4 punch-through
    bool textured = false;
    int colour = 0;        // 0 packed, 1 floating, 2 intensity with a new face colour, 3 previous face colour
    bool offset = false;
    bool gouraud = true;
    bool uv16 = false;
    bool two = false;
    bool shadow = false;
    int clip_mode = 0;     // 0-3, bits 16-17
    uint32_t word(uint32_t type) const;
};

// A floating colour as the chip takes it: alpha, red, green, blue.
struct Argb {
    float a = 1, r = 1, g = 1, b = 1;
};

struct Vert {
    float x = 0, y = 0, z = 1;
    float u = 0, v = 0;
    uint32_t uv16 = 0;            // u in bits 16-31, v in 0-15 (upper float halves)
    uint32_t packed = 0xFFFFFFFF; // ARGB
    uint32_t packed_offset = 0;
    Argb col, offs;               // floating colours
    float intensity = 1, offset_intensity = 0;
};

// ISP/TSP instruction word and TSP word helpers.
uint32_t isp_word(int depth_mode, int cull_mode = 0, bool no_depth_write = false);
struct Tsp {
    int src = 1, dst = 0;
    int fog = 2;                  // 0 table, 1 vertex, 2 none, 3 table mode 2
    bool colour_clamp = false;
    bool use_alpha = false;
    bool ignore_tex_alpha = false;
    bool flip_u = false, flip_v = false, clamp_u = false, clamp_v = false;
    int filter = 0;               // 0 point, 1 bilinear
    int lod_bias = 0;             // the 4-bit field
    int shading = 1;              // 0 decal, 1 modulate, 2 decal alpha, 3 modulate alpha
    int u_size = 0, v_size = 0;   // 8 << n texels
    uint32_t word() const;
};
// Texture control word: address is a byte offset in video RAM (multiple of 8).
uint32_t tcw_word(uint32_t address, int format, bool twiddled = true, bool mip = false, bool vq = false,
                  bool stride = false);
uint32_t tcw_palette(uint32_t address, int format, uint32_t bank, bool mip = false);

class TaWriter {
public:
    std::vector<Param> params;

    // A polygon header; 64-byte forms get their face colours from face / face_offset.
    void header(const Pcw& pcw, uint32_t isp, uint32_t tsp, uint32_t tcw = 0, Argb face = {}, Argb face_offset = {},
                uint32_t tsp1 = 0, uint32_t tcw1 = 0);
    // One vertex in the form the last header's vertex type asks for.
    void vertex(const Vert& v, bool end_of_strip = false);
    void strip(const std::vector<Vert>& vs);
    void sprite_header(const Pcw& pcw, uint32_t isp, uint32_t tsp, uint32_t tcw, uint32_t base, uint32_t offset);
    // Corners A, B, C with z and packed texture pairs, D with x and y only.
    void sprite(const Vert& a, const Vert& b, const Vert& c, float dx, float dy);
    void volume_header(int list, uint32_t isp, bool volume1 = false);
    void volume_triangle(const Vert& a, const Vert& b, const Vert& c);
    // User tile clip in tiles, inclusive.
    void user_clip(int x0, int y0, int x1, int y1);
    void end_list();
    void raw(const Param& p) { params.push_back(p); }

    int vertex_type = 0;

private:
    void push(const uint32_t* words, int count);
};

// The writer's own copy of the vertex type table.
int vertex_type_for(uint32_t pcw);

} // namespace rendtest
