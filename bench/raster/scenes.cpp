// The raster benchmarks' synthetic scenes.
#include "bench/raster/scenes.h"

#include <random>

namespace benchscenes {

namespace {

using orvex2::rend::Scene;

// Builds the synthetic scenes by writing registers, texture memory and geometry straight into a
// Frame. Each scene function makes a group first, then passes its index to tri, which stores the
// vertices and files the triangle under that group's list. scenes() hands out the functions by
// name, and scaled() derives the larger picture from the finished geometry.
constexpr uint32_t kNoFog = 2u << 22;

// Interleaves the coordinate bits, y in the even places and x in the odd ones: x = 3, y = 1 in a 4
// x 4 level gives 11. A 1 x 1 level runs no step and gives 0.
uint32_t twiddle(uint32_t x, uint32_t y, uint32_t size)
{
    uint32_t out = 0;
    for (uint32_t i = 0; (1u << i) < size; i++)
        out |= ((y >> i) & 1) << (2 * i) | ((x >> i) & 1) << (2 * i + 1);
    return out;
}

// Stores the low byte first; the address counts bytes, not texels.
void put16(Frame& f, uint32_t address, uint16_t v)
{
    f.vram[address] = uint8_t(v);
    f.vram[address + 1] = uint8_t(v >> 8);
}

// A mipmapped 565 checker of the given size at address: levels smallest
// first, the 1 x 1 level 3 texels in.
void mip_checker(Frame& f, uint32_t address, uint32_t size)
{
    // Counted in texels and doubled to bytes when writing. Levels of 1, 2, 4 and 8 start at 3, 4,
    // 8 and 24. Squares are four texels wide at every level, so levels up to 4 x 4 are a single
    // colour.
    uint32_t offset = 3;
    for (uint32_t s = 1; s <= size; s *= 2) {
        for (uint32_t y = 0; y < s; y++)
            for (uint32_t x = 0; x < s; x++)
                put16(f, address + (offset + twiddle(x, y, s)) * 2, ((x / 4 + y / 4) & 1) ? 0xF81F : 0x07E0);
        offset += s * s;
    }
}

// Returns an index, which stays good when a later push_back moves the vector's storage.
uint32_t group(Scene& s, uint32_t isp, uint32_t tsp, uint32_t tcw, int list, bool tex, bool gouraud, bool shadow)
{
    s.groups.push_back({isp, tsp, tcw, 0, 0, 0x001C09C0u, uint8_t(list), uint8_t(tex), 0, uint8_t(gouraud),
                        uint8_t(shadow), 0, 0});
    return uint32_t(s.groups.size() - 1);
}

// The group must exist already, since its list selects where the triangle goes. Corners are
// appended anew each time, so triangles never share vertices.
void tri(Scene& s, uint32_t g, const Scene::Vertex& a, const Scene::Vertex& b, const Scene::Vertex& c)
{
    uint32_t i = uint32_t(s.verts.size());
    s.verts.push_back(a);
    s.verts.push_back(b);
    s.verts.push_back(c);
    float d = orvex2::rend::tri_depth(a.z, b.z, c.z);
    s.tris[s.groups[g].list].push_back({{i, i + 1, i + 2}, g, d});
}

Scene::Vertex vert(float x, float y, float z, float u, float v, float r, float g, float b, float a)
{
    return {x, y, z, u, v, {r, g, b, a}, {0, 0, 0, 0}};
}

// 3,000 Gouraud triangles of random sizes under a depth test: each shows
// where it is at least as near as what was drawn before it (depth mode 6;
// with "less", against a depth buffer that starts at the far end, none would).
void flat_scene(Frame& f)
{
    // A fixed seed repeats the same scene on every run of a build, which keeps figures comparable.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> x(-20, 660), y(-20, 500), z(0.1f, 1.0f), c(0, 1), size(5, 80);
    uint32_t g = group(f.scene, 6u << 29, kNoFog | 1u << 29, 0, 0, false, true, false);
    for (int i = 0; i < 3000; i++) {
        float cx = x(rng), cy = y(rng), s = size(rng), zz = z(rng);
        tri(f.scene, g, vert(cx, cy - s, zz, 0, 0, c(rng), c(rng), c(rng), 1),
            vert(cx + s, cy + s, zz, 0, 0, c(rng), c(rng), c(rng), 1),
            vert(cx - s, cy + s * 0.7f, zz, 0, 0, c(rng), c(rng), c(rng), 1));
    }
}

// A perspective floor and 600 textured quads, bilinear and mipmapped, in table fog.
void textured_scene(Frame& f)
{
    // The address must agree with the one in tcw below, which holds it divided by 8.
    mip_checker(f, 0x10000, 256);
    // Each entry packs two neighbouring steps of a falling ramp: 255 and 254 in the first, 1 and 0
    // in the last. Registers are indexed by byte offset over 4.
    for (int i = 0; i < 128; i++)
        f.regs[(0x200 + 4 * i) / 4] = uint32_t(255 - 2 * i) << 8 | uint32_t(254 - 2 * i);
    f.regs[0xB8 / 4] = (128u << 8) | 6;
    f.regs[0xB0 / 4] = 0x8090C0;
    uint32_t tcw = (1u << 31) | (1u << 27) | (0x10000 / 8);
    uint32_t tsp = (1u << 29) | (0u << 22) | (1u << 13) | (1u << 6) | (5u << 3) | 5u;
    uint32_t g = group(f.scene, 7u << 29, tsp, tcw, 0, true, true, false);
    float far = 1.0f / 14;
    Scene::Vertex tl = vert(280, 160, far, 0, 0, 1, 1, 1, 1), tr = vert(360, 160, far, 16, 0, 1, 1, 1, 1);
    Scene::Vertex bl = vert(-800, 480, 1, 0, 16, 1, 1, 1, 1), br = vert(1440, 480, 1, 16, 16, 1, 1, 1, 1);
    tri(f.scene, g, tl, tr, bl);
    tri(f.scene, g, bl, tr, br);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> x(0, 620), y(0, 300), z(0.2f, 1.0f), size(10, 60);
    // The quads need their own group because the depth bits belong to the group: 1 here, 7 for the
    // floor.
    uint32_t gq = group(f.scene, (1u << 29), tsp, tcw, 0, true, true, false);
    for (int i = 0; i < 600; i++) {
        float x0 = x(rng), y0 = y(rng), s = size(rng), zz = z(rng);
        Scene::Vertex a = vert(x0, y0, zz, 0, 0, 1, 0.8f, 0.6f, 1), b = vert(x0 + s, y0, zz, 1, 0, 1, 1, 1, 1);
        Scene::Vertex c = vert(x0, y0 + s, zz, 0, 1, 0.6f, 0.8f, 1, 1), d = vert(x0 + s, y0 + s, zz, 1, 1, 1, 1, 1, 1);
        tri(f.scene, gq, a, b, c);
        tri(f.scene, gq, c, b, d);
    }
}

// A shadowed floor under 40 modifier volumes, and 500 alpha-blended quads over it.
void translucent_scene(Frame& f)
{
    f.regs[0x74 / 4] = 0x80;
    uint32_t floor = group(f.scene, 7u << 29, kNoFog | 1u << 29, 0, 0, false, true, true);
    tri(f.scene, floor, vert(0, 0, 0.2f, 0, 0, 0.8f, 0.7f, 0.6f, 1), vert(640, 0, 0.2f, 0, 0, 0.6f, 0.7f, 0.8f, 1),
        vert(0, 480, 0.2f, 0, 0, 0.7f, 0.8f, 0.6f, 1));
    tri(f.scene, floor, vert(0, 480, 0.2f, 0, 0, 0.7f, 0.8f, 0.6f, 1), vert(640, 0, 0.2f, 0, 0, 0.6f, 0.7f, 0.8f, 1),
        vert(640, 480, 0.2f, 0, 0, 0.5f, 0.5f, 0.5f, 1));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> x(0, 600), y(0, 440), size(20, 120), c(0, 1), a(0.2f, 0.8f), z(0.3f, 1);
    for (int i = 0; i < 40; i++) {
        float x0 = x(rng), y0 = y(rng), s = size(rng);
        // Index of this volume's first triangle. Each volume adds four, so the third one starts at
        // 8.
        uint32_t first = uint32_t(f.scene.mod_tris.size());
        // Two parallel squares without side walls, at depths 0.9 and 0.1, with the floor's 0.2
        // between them.
        for (float zz : {0.9f, 0.1f}) {
            f.scene.mod_tris.push_back({{x0, x0 + s, x0}, {y0, y0, y0 + s}, {zz, zz, zz}});
            f.scene.mod_tris.push_back({{x0, x0 + s, x0 + s}, {y0 + s, y0, y0 + s}, {zz, zz, zz}});
        }
        // The count of 4 must match the triangles pushed by the loop above.
        f.scene.mods[0].push_back({1u << 29, 0, first, 4});
    }
    uint32_t tsp = kNoFog | (4u << 29) | (5u << 26) | (1u << 20);
    // List 2 keeps these apart from the floor's list 0. Their depths start at 0.3, in front of the
    // floor's 0.2.
    uint32_t g = group(f.scene, 7u << 29, tsp, 0, 2, false, true, false);
    for (int i = 0; i < 500; i++) {
        float x0 = x(rng), y0 = y(rng), s = size(rng), zz = z(rng), al = a(rng);
        Scene::Vertex p = vert(x0, y0, zz, 0, 0, c(rng), c(rng), c(rng), al);
        Scene::Vertex q = vert(x0 + s, y0, zz, 0, 0, c(rng), c(rng), c(rng), al);
        Scene::Vertex r = vert(x0, y0 + s, zz, 0, 0, c(rng), c(rng), c(rng), al);
        Scene::Vertex t = vert(x0 + s, y0 + s, zz, 0, 0, c(rng), c(rng), c(rng), al);
        tri(f.scene, g, p, q, r);
        tri(f.scene, g, r, q, t);
    }
}

} // namespace

// Works on a copy, so each scale starts from the same unscaled scene. Depths stay as they are, and
// with them the depth tri stored for each triangle.
Scene scaled(const Scene& s, int scale)
{
    Scene out = s;
    for (auto& v : out.verts) {
        v.x *= float(scale);
        v.y *= float(scale);
    }
    // Volume triangles carry their own coordinates instead of indexing verts, so they need scaling
    // separately.
    for (auto& t : out.mod_tris)
        for (int k = 0; k < 3; k++) {
            t.x[k] *= float(scale);
            t.y[k] *= float(scale);
        }
    return out;
}

const std::vector<Named>& scenes()
{
    // Built on the first call and kept until exit, so the returned reference stays valid. The
    // mains compare these names with --scene and reserve "frame" for the captured frame.
    static const std::vector<Named> all = {
        {"flat", flat_scene}, {"textured", textured_scene}, {"translucent", translucent_scene}};
    return all;
}

} // namespace benchscenes
