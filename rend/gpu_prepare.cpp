// The GPU rasteriser's per-picture preparation on the CPU: shader constants
// from the register block, the groups' Poly records, and the triangles
// sorted into runs of the index array.
#include "rend/gpu_prepare.h"

#include "rend/register_words.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace orvex2::rend::gpu {

namespace {

// The GPU gets only what the CPU rasteriser would draw as well: finite
// corners, none at or behind the eye, x and y small enough for the edge
// arithmetic, and something on the picture.
bool drawable(const Scene& scene, const Scene::Tri& t, int width, int height, double& area)
{
    // Doubles keep the area product in range: two differences near 1e25 multiply to about 1e50,
    // far beyond a float.
    double x[3], y[3];
    for (int k = 0; k < 3; k++) {
        const Scene::Vertex& v = scene.verts[t.v[k]];
        // Written as a negated comparison so that a NaN depth is rejected as well.
        if (!(v.z > 0.0f) || !std::isfinite(v.z) || !std::isfinite(v.x) || !std::isfinite(v.y) ||
            std::fabs(v.x) >= 1e25f || std::fabs(v.y) >= 1e25f)
            return false;
        x[k] = v.x;
        y[k] = v.y;
    }
    double min_y = std::min({y[0], y[1], y[2]}), max_y = std::max({y[0], y[1], y[2]});
    double min_x = std::min({x[0], x[1], x[2]}), max_x = std::max({x[0], x[1], x[2]});
    if (!(max_y >= 0 && min_y < height && max_x >= 0 && min_x < width))
        return false;
    // Twice the signed area; the sign tells the winding, which add_runs needs for culling.
    area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    return area != 0 && !std::isnan(area);
}

} // namespace

FUni fragment_uniforms(const unsigned* regs)
{
    FUni f{};
    // Each word gives two entries, high byte first, so 128 words fill all 256: 0xFF80 becomes 1.0
    // and about 0.502.
    for (int i = 0; i < 128; i++) {
        uint32_t w = reg(regs, 0x200 + 4 * i);
        f.tab[2 * i] = float((w >> 8) & 0xFF) / 255.0f;
        f.tab[2 * i + 1] = float(w & 0xFF) / 255.0f;
    }
    rgb_of(reg(regs, 0xB0), f.ram);
    rgb_of(reg(regs, 0xB4), f.vert);
    argb_of(reg(regs, 0xC0), f.clamp_min);
    argb_of(reg(regs, 0xBC), f.clamp_max);
    uint32_t density = reg(regs, 0xB8);
    // The high byte is a mantissa in 128ths and the low byte a signed power of two: 0x80FF gives
    // 1.0 * 2^-1 = 0.5.
    f.density = float((density >> 8) & 0xFF) / 128.0f * std::ldexp(1.0f, int(int8_t(density & 0xFF)));
    f.pt_ref = float(reg(regs, 0x11C) & 0xFF) / 255.0f;
    // A range from all zeros to all ones would change nothing, so clamping is switched off for it.
    f.clamp_on = !(reg(regs, 0xC0) == 0 && reg(regs, 0xBC) == 0xFFFFFFFFu);
    return f;
}

// Areas grow with the square of the scale, so the limit does too: 1.0 at scale 2 becomes 4.0. NaN
// gives 0, which culls nothing by size.
double cull_threshold(const unsigned* regs, int scale)
{
    float t = std::bit_cast<float>(reg(regs, 0x78));
    return std::isnan(t) ? 0.0 : double(std::fabs(t)) * scale * scale;
}

int supersample_factor(int supersample, int width, int height)
{
    if (supersample < 2)
        return 1;
    int k = std::min(supersample, 3);
    // Lowers the factor until both sides fit in 16384: a width of 8192 at 3 would be 24576, so it
    // gets 2. The result never falls below 1.
    while (k > 1 && (int64_t(width) * k > 16384 || int64_t(height) * k > 16384))
        k--;
    return k;
}

Poly make_poly(const Scene::Group& g, TexCache& textures, const unsigned char* vram, const unsigned* regs,
               int target_w, int target_h, int s, int x_offset)
{
    Poly p{};
    uint32_t tsp = g.tsp, isp = g.isp;
    // A lookup that yields null makes the polygon untextured: flag bit 0 stays clear and the size
    // falls back to 1 x 1.
    p.texture = g.tex ? textures.lookup(g.tcw, g.tsp, vram, regs) : nullptr;
    bool filtered = (tsp >> 13) & 3;
    p.flags = (p.texture ? 1u : 0) | (g.off ? 2u : 0) | (g.gouraud ? 4u : 0) | ((tsp >> 20) & 1) << 3 |
              ((tsp >> 19) & 1) << 4 | (filtered ? 1u << 5 : 0) | ((tsp >> 16) & 1) << 6 | ((tsp >> 15) & 1) << 7 |
              ((tsp >> 18) & 1) << 8 | ((tsp >> 17) & 1) << 9 | ((tsp >> 21) & 1) << 10;
    p.shad_instr = int32_t((tsp >> 6) & 3);
    p.fog_ctrl = int32_t((tsp >> 22) & 3);
    p.src_instr = int32_t(tsp >> 29);
    p.dst_instr = int32_t((tsp >> 26) & 7);
    p.lod_bias = lod_bias_of((tsp >> 8) & 0xF);
    if (p.texture) {
        p.tw = float(p.texture->width);
        p.th = float(p.texture->height);
        p.levels = filtered ? int32_t(p.texture->levels) : 1;
    } else {
        p.tw = p.th = 1.0f;
        p.levels = 1;
    }
    p.depth_mode = int(isp >> 29);
    p.cull_mode = int((isp >> 27) & 3);
    p.depth_write = !(isp & (1u << 26));
    p.shadow = g.shadow;
    // Source factor one with destination factor zero just stores the source, so the pipeline can
    // leave blending off.
    p.plain_write = (tsp >> 26) == 0x08;

    int c0 = int(g.clip & 0x3F), c1 = int((g.clip >> 6) & 0x3F);
    int r0 = int((g.clip >> 12) & 0x1F), r1 = int((g.clip >> 17) & 0x1F);
    // Tiles are 32 pixels and the last one is inclusive, hence the + 1. Columns 1 to 2 at s = 2
    // without offset span 64 to 192.
    p.x0 = (32 * c0 + x_offset) * s;
    p.y0 = 32 * r0 * s;
    p.x1 = (32 * (c1 + 1) + x_offset) * s;
    p.y1 = 32 * (r1 + 1) * s;
    uint32_t mode = (g.clip >> 28) & 3;
    // Modes 0 and 1 mean no clipping. Mode 2 becomes a scissor in draw_list; mode 3 travels in the
    // Poly as flag bit 11 and its own rectangle.
    p.clip_mode = mode >= 2 ? int(mode) : 0;
    // A rectangle over the whole game area clips nothing.
    if (s > 0 && c0 == 0 && r0 == 0 && 32 * (c1 + 1) >= target_w / s - 2 * x_offset && 32 * (r1 + 1) >= target_h / s)
        p.clip_mode = 0;
    if (p.clip_mode == 3) {
        p.flags |= 1u << 11;
        p.cx0 = p.x0;
        p.cy0 = p.y0;
        p.cx1 = p.x1;
        p.cy1 = p.y1;
    }
    return p;
}

void add_runs(const Scene& scene, const std::vector<Scene::Tri>& tris, const std::vector<Poly>& polys, int width,
              int height, int target_w, int target_h, double threshold, std::vector<uint32_t>& indices,
              std::vector<Run>& runs)
{
    for (const Scene::Tri& t : tris) {
        // Indices are checked before anything is read through them; a bad triangle is dropped
        // alone.
        if (t.group >= polys.size() || t.v[0] >= scene.verts.size() || t.v[1] >= scene.verts.size() ||
            t.v[2] >= scene.verts.size())
            continue;
        double area;
        if (!drawable(scene, t, width, height, area))
            continue;
        const Poly& p = polys[t.group];
        // Mode 0 keeps even tiny triangles. The other modes drop those below the threshold, and 2
        // and 3 also drop negative and positive areas respectively.
        if (p.cull_mode != 0) {
            if (std::fabs(area) < threshold)
                continue;
            if ((p.cull_mode == 2 && area < 0) || (p.cull_mode == 3 && area > 0))
                continue;
        }
        if (p.clip_mode == 2 && (std::min(p.x1, target_w) <= p.x0 || std::min(p.y1, target_h) <= p.y0))
            continue;
        uint32_t end = uint32_t(indices.size());
        // Rotating the corners keeps the winding and puts v[2] first, which matters where flat
        // values come from the first vertex.
        indices.push_back(t.v[2]);
        indices.push_back(t.v[0]);
        indices.push_back(t.v[1]);
        // A run grows only when group and index position both continue it, so drawing order is
        // kept: first 30 with count 6 accepts a triangle at 36.
        if (!runs.empty() && runs.back().poly == t.group && runs.back().first + runs.back().count == end)
            runs.back().count += 3;
        else
            runs.push_back({end, 3, t.group});
    }
}

// Tells whether a volume triangle is drawn. Cull modes 0 and 1 keep both windings; degenerate or
// non-finite triangles are refused in every mode.
bool volume_triangle_kept(const Scene::ModTri& t, uint32_t cull_mode)
{
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(t.x[k]) || !std::isfinite(t.y[k]))
            return false;
    double area = (double(t.x[1]) - t.x[0]) * (double(t.y[2]) - t.y[0]) -
                  (double(t.x[2]) - t.x[0]) * (double(t.y[1]) - t.y[0]);
    if (area == 0 || std::isnan(area))
        return false;
    if (cull_mode == 2 && area < 0)
        return false;
    if (cull_mode == 3 && area > 0)
        return false;
    return true;
}

} // namespace orvex2::rend::gpu
