// The background polygon that the tile accelerator draws behind every picture, from its
// tag and depth registers, as ordinary scene geometry widened past the 4:3 screen.
#include "rend/renderer.h"

#include "rend/register_words.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace orvex2::rend {

namespace {

// A word of parameter memory: the chip's 32-bit area interleaves its two
// 4 MB halves word by word in the 64-bit layout that video RAM is kept in.
uint32_t param_word(const unsigned char* vram, uint32_t address)
{
    size_t at = size_t(address & 0x3FFFFC) * 2 + ((address >> 22) & 1) * 4;
    uint32_t w;
    std::memcpy(&w, vram + at, 4);
    return w;
}

void unpack(uint32_t argb, float out[4])
{
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// The plane reaches this far past each side of the 640 columns, so that a
// wide picture finds its side bands already covered.
constexpr float kWiden = 256.0f;

} // namespace

void Renderer::add_background_plane(Scene& scene, const unsigned* regs, const unsigned char* vram)
{
    float depth = std::bit_cast<float>(reg(regs, 0x88)) - 1e-6f;
    float z = std::isnan(depth) ? 1e-11f : std::max(1e-11f, depth);

    uint32_t tag = reg(regs, 0x8C);
    uint32_t base = reg(regs, 0x20) & 0xF00000;
    uint32_t t = (base + ((tag >> 3) & 0x1FFFFF) * 4) & 0xFFFFFF;
    uint32_t isp = param_word(vram, t);
    uint32_t tsp = param_word(vram, t + 4);
    uint32_t tcw = param_word(vram, t + 8);
    bool textured = isp & (1u << 25);
    bool offset = isp & (1u << 24);
    bool uv16 = isp & (1u << 22);
    uint32_t skip = (tag >> 24) & 7;
    bool two = (tag & (1u << 27)) && (reg(regs, 0x74) & (1u << 8));
    uint32_t size = 3 + skip + (two ? skip : 0);
    uint32_t first = tag & 7;

    Scene::Vertex v[4] = {};
    for (uint32_t k = 0; k < 3; k++) {
        uint32_t a = t + 12 + (first + k) * size * 4;
        Scene::Vertex& o = v[k];
        o.x = std::bit_cast<float>(param_word(vram, a));
        o.y = std::bit_cast<float>(param_word(vram, a + 4));
        a += 12;   // z is replaced by the register's depth
        if (textured) {
            if (uv16) {
                uint32_t uv = param_word(vram, a);
                o.u = std::bit_cast<float>(uv & 0xFFFF0000u);
                o.v = std::bit_cast<float>(uv << 16);
                a += 4;
            } else {
                o.u = std::bit_cast<float>(param_word(vram, a));
                o.v = std::bit_cast<float>(param_word(vram, a + 4));
                a += 8;
            }
        }
        unpack(param_word(vram, a), o.col);
        if (offset)
            unpack(param_word(vram, a + 4), o.spc);
    }

    if (textured) {
        // When V2 stands under V1 the quad's left edge is V0's.
        bool v2_left = !(v[2].x == v[1].x);
        float left = v2_left ? v[2].x : v[0].x;
        float left_u = v2_left ? v[2].u : v[0].u;
        float h = 0.4f * (v[1].u - v[0].u);   // 256 of 640 columns
        v[0].x -= kWiden;
        v[0].u -= h;
        v[1].x += kWiden;
        v[1].u += h;
        v[2].x = left - kWiden;
        v[2].u = left_u - h;
        v[3] = v[2];
        v[3].x = v[1].x;
        v[3].u = v[1].u;
    } else {
        const float xs[4] = {-kWiden, 640 + kWiden, -kWiden, 640 + kWiden};
        const float ys[4] = {0, 0, 480, 480};
        v[3] = v[2];
        for (int k = 0; k < 4; k++) {
            v[k].x = xs[k];
            v[k].y = ys[k];
            v[k].u = v[k].v = 0;
        }
    }
    for (auto& corner : v)
        corner.z = z;

    Scene::Group g{};
    g.isp = (isp & 0x07FFFFFFu) | (7u << 29);   // no culling, depth test always passes
    g.tsp = tsp;
    g.tcw = tcw;
    g.list = 0;
    g.tex = textured;
    g.off = offset;
    g.gouraud = (isp >> 23) & 1;
    g.shadow = (tag >> 27) & 1;
    scene.groups.push_back(g);
    uint32_t group = uint32_t(scene.groups.size() - 1);

    uint32_t b = uint32_t(scene.verts.size());
    scene.verts.insert(scene.verts.end(), v, v + 4);
    Scene::Tri front[2] = {{{b, b + 1, b + 2}, group, z}, {{b + 2, b + 1, b + 3}, group, z}};
    auto& opaque = scene.tris[0];
    opaque.insert(opaque.begin(), front, front + 2);
}

} // namespace orvex2::rend
