// Random scenes over every option of the CPU rasteriser.
#include "tests/rend/support/random_scene.h"

#include "tests/rend/support/scene_maker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace rendtest {

namespace {

using orvex2::rend::Scene;

// splitmix64: the same numbers from every standard library. Each draw is a
// statement of its own: the order of a call's arguments, or of the operands
// of |, is the compiler's choice, and gcc and clang choose differently.
struct Random {
    // The only state, so a seed fixes every later draw. Adding, removing or reordering one draw
    // changes everything a seed makes after it.
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t bits() { return uint32_t(next() >> 32); }
    // Scales 32 random bits to 0..n-1 by multiplying and keeping the upper half: 0x80000000 with n
    // = 12 gives 6. The product fits in 64 bits, and n = 0 gives 0.
    uint32_t below(uint32_t n) { return uint32_t((next() >> 32) * n >> 32); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    // 24 bits fit a float exactly, so the result stays below 1.
    float unit() { return float(next() >> 40) / float(1 << 24); }
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
};

// A value now and then that no sane vertex has.
float odd_value(Random& r)
{
    // The last two are ordinary as a screen x but odd as a depth, since the other depths drawn for
    // triangle corners start at 0.05.
    switch (r.below(6)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return 3e25f;
    case 3: return -1e12f;
    case 4: return 0.0f;
    default: return -0.25f;
    }
}

void fill_regs(Regs& regs, Random& r)
{
    for (int i = 0; i < 128; i++) {
        uint8_t second = uint8_t(r.bits());
        uint8_t first = uint8_t(r.bits());
        regs.fog_entry(i, first, second);
    }
    // Gives -3 to 8. The cast to int comes before the subtraction, which would wrap in unsigned
    // arithmetic.
    int8_t exponent = int8_t(int(r.below(12)) - 3);
    uint8_t mantissa = uint8_t(r.bits());
    regs.fog_density(mantissa, exponent);
    uint32_t vertex_fog = r.bits() & 0xFFFFFF;
    uint32_t table_fog = r.bits() & 0xFFFFFF;
    regs.fog_colours(table_fog, vertex_fog);
    if (r.chance(50)) {
        // Each byte of max is at least 0xC0 and each byte of min at most 0x3F, so no channel gets
        // an empty range.
        uint32_t max = r.bits() | 0xC0C0C0C0;
        uint32_t min = r.bits() & 0x3F3F3F3F;
        regs.colour_clamp(min, max);
    }
    regs.alpha_ref(uint8_t(r.bits()));
    bool two_volume = r.chance(30);
    uint8_t intensity = uint8_t(r.bits());
    regs.shadow(intensity, two_volume);
    switch (r.below(4)) {
    // Zero and NaN each come up one time in four, the ordinary range in the other two.
    case 0: regs.cull_threshold(0.0f); break;
    case 1: regs.cull_threshold(std::numeric_limits<float>::quiet_NaN()); break;
    default: regs.cull_threshold(r.range(-40.0f, 40.0f)); break;
    }
    regs.palette_format(int(r.below(4)));
    for (int i = 0; i < 1024; i++)
        regs.palette(i, r.bits());
    regs.texture_stride(r.below(32));
}

void fill_vram(Vram& vram, Random& r)
{
    unsigned char* p = vram.data();
    for (uint32_t i = 0; i < Vram::kSize; i += 8) {
        // One draw fills eight bytes, low byte first, so a seed gives the same memory on hosts of
        // either byte order. The size must be a multiple of 8.
        uint64_t v = r.next();
        for (int k = 0; k < 8; k++)
            p[i + k] = uint8_t(v >> (8 * k));
    }
}

uint32_t random_group(SceneMaker& m, Random& r, int width, int height, int scale)
{
    // Repeats weight the draw: 6 stands three times in twelve, 3 and 7 twice, the others once. The
    // bound passed to below must match the table's length.
    static const uint32_t kDepthModes[] = {0, 1, 2, 3, 4, 5, 6, 6, 6, 7, 7, 3};
    GroupSpec g;
    uint32_t depth_mode = kDepthModes[r.below(12)];
    g.isp = depth_mode << 29 | (r.bits() & 0x1C000000u);
    // Clears the low six bits, which the two size codes fill below.
    g.tsp = r.bits() & ~0x3Fu;
    // Mostly small textures, so that decoding stays cheap; now and then a big one.
    uint32_t big = r.chance(5) ? 3 : 0;
    // A code is 0-3, or 3-6 with big, so it fits in three bits and cannot spill into the next
    // field.
    uint32_t u_size = r.below(4) + big;
    g.tsp |= u_size << 3 | (r.below(4) + big);
    if (r.chance(30))
        g.tsp = (g.tsp & ~0xFC000000u) | 0x20000000u;   // one, zero: the replace path
    g.tcw = r.bits();
    static const int kLists[] = {0, 0, 0, 2, 2, 4};
    g.list = kLists[r.below(6)];
    g.tex = r.chance(60);
    g.off = r.chance(40);
    g.gouraud = r.chance(70);
    g.shadow = r.chance(40);
    if (r.chance(35)) {
        // Clip bounds count blocks of 32 unscaled pixels: width 640 at scale 1 gives 20 columns.
        // At least one is kept, so that below gets a usable bound.
        int cols = std::max(1, width / scale / 32), rows = std::max(1, height / scale / 32);
        // The end runs from c0 to cols inclusive: with 20 columns and c0 = 19, c1 is 19 or 20.
        uint32_t c0 = r.below(uint32_t(cols)), c1 = c0 + r.below(uint32_t(cols) - c0 + 1);
        uint32_t r0 = r.below(uint32_t(rows)), r1 = r0 + r.below(uint32_t(rows) - r0 + 1);
        g.clip = (r.below(4) << 28) | (r1 & 0x1F) << 17 | (r0 & 0x1F) << 12 | (c1 & 0x3F) << 6 | (c0 & 0x3F);
    }
    return m.group(g);
}

Colour random_colour(Random& r)
{
    // One colour in ten may leave 0-1. Braces evaluate their items left to right, so the four
    // draws keep a fixed order.
    if (r.chance(10))
        return {r.range(-0.5f, 1.5f), r.range(-0.5f, 1.5f), r.range(-0.5f, 1.5f), r.range(-0.5f, 1.5f)};
    return {r.unit(), r.unit(), r.unit(), r.unit()};
}

uint32_t random_vertex(SceneMaker& m, Random& r, float x, float y, float z)
{
    float u = r.range(-1.5f, 2.5f), v = r.range(-1.5f, 2.5f);
    // Both values lie outside the range of a signed 32-bit integer.
    if (r.chance(2))
        u = r.chance(50) ? 3e9f : -7e11f;
    Colour offset = random_colour(r);
    Colour base = random_colour(r);
    return m.vertex(x, y, z, base, u, v, offset);
}

void random_triangle(SceneMaker& m, Random& r, uint32_t group, int width, int height)
{
    float w = float(width), h = float(height);
    // The centre may lie up to a tenth of the picture outside it, so some triangles cross the
    // border.
    float cx = r.range(-0.1f * w, 1.1f * w), cy = r.range(-0.1f * h, 1.1f * h);
    float size;
    switch (r.below(8)) {
    case 0: size = r.range(0.2f, 3.0f); break;
    case 1: size = r.range(0.5f, 1.2f) * w; break;
    default: size = r.range(2.0f, 0.3f * w); break;
    }
    float z = r.range(0.05f, 1.0f);
    // Corners on a grid of halves or eighths put edges through pixel centres
    // and their crossings on whole and half columns.
    float grid = r.chance(25) ? (r.chance(50) ? 2.0f : 8.0f) : 0.0f;
    uint32_t v[3];
    for (uint32_t& i : v) {
        float x = cx + r.range(-size, size), y = cy + r.range(-size, size);
        if (grid != 0) {
            // With grid 8, x = 10.3 becomes 82 / 8 = 10.25.
            x = std::round(x * grid) / grid;
            y = std::round(y * grid) / grid;
        }
        // Half the corners keep the shared depth, so about one triangle in eight has the same z at
        // all three.
        float zz = r.chance(50) ? z : r.range(0.05f, 1.0f);
        // Comes after the snapping, so the odd value reaches the vertex unrounded. The right side
        // of an assignment is evaluated first since C++17: the value is drawn before the choice
        // between x and zz.
        if (r.chance(1))
            (r.chance(50) ? x : zz) = odd_value(r);
        i = random_vertex(m, r, x, y, zz);
    }
    m.tri(v[0], v[1], v[2], group);
}

// A grid of quads over shared corners, so that neighbours meet on exact edges.
void random_mesh(SceneMaker& m, Random& r, uint32_t group, int width, int height)
{
    // 2 to 6 quads a side, so at most 7 x 7 corners.
    int n = 2 + int(r.below(5));
    float x0 = r.range(-10.0f, float(width)), y0 = r.range(-10.0f, float(height));
    float step = r.range(1.5f, 0.2f * float(width));
    std::vector<uint32_t> corner;
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) {
            float z = r.range(0.05f, 1.0f);
            // Moving each corner by at most 0.3 of a step leaves neighbours at least 0.4 of a step
            // apart, so rows and columns keep their order.
            float y = y0 + step * (float(j) + r.range(-0.3f, 0.3f));
            float x = x0 + step * (float(i) + r.range(-0.3f, 0.3f));
            corner.push_back(random_vertex(m, r, x, y, z));
        }
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            // Only a is looked up; the others count on from it, so the corners must have been
            // added one after another. With n = 2 the last quad uses corners 4, 5, 7 and 8. Its
            // two triangles share the edge from b to c.
            uint32_t a = corner[size_t(j * (n + 1) + i)], b = a + 1, c = a + uint32_t(n) + 1, d = c + 1;
            m.tri(a, b, c, group);
            m.tri(c, b, d, group);
        }
}

void random_volumes(SceneMaker& m, Random& r, int width, int height)
{
    int volumes = int(r.below(6));
    for (int i = 0; i < volumes; i++) {
        float x0 = r.range(-10.0f, float(width)), y0 = r.range(-10.0f, float(height));
        float x1 = x0 + r.range(1.0f, 0.6f * float(width)), y1 = y0 + r.range(1.0f, 0.6f * float(height));
        // Taken before any face is added, so the record starts at this volume's own triangles.
        uint32_t first = uint32_t(m.scene.mod_tris.size());
        int faces = 1 + int(r.below(3));
        for (int f = 0; f < faces; f++) {
            float zf = r.range(0.0f, 1.1f);
            if (r.chance(50)) {
                m.volume_face(x0, y0, x1, y1, zf);
            } else {
                // Corners stay within the volume's box. The first and third share a depth and only
                // the second draws its own, so the face can slope.
                m.scene.mod_tris.push_back({{r.range(x0, x1), r.range(x0, x1), r.range(x0, x1)},
                                            {r.range(y0, y1), r.range(y0, y1), r.range(y0, y1)},
                                            {zf, r.range(0.0f, 1.1f), zf}});
            }
        }
        // Open records (mode 0) run on into the next one until a mode 1 or 2 closes it.
        uint32_t mode = r.below(3);
        // The mode goes into bits 29-30, and bits 27-28 are random.
        uint32_t isp = mode << 29 | (r.bits() & 0x18000000u);
        m.volume_record(isp, r.below(2), first);
    }
}

} // namespace

// Draws everything from one generator in a fixed order: registers, video RAM, 4 to 15 groups of 1
// to 30 shapes, then the volumes. Repeating a frame takes the same width, height and scale as well
// as the seed, since they bound the draws.
void make_random_frame(RandomFrame& f, uint32_t seed, int width, int height, int scale)
{
    // The seed fills the upper half of the state, so different seeds start from different states.
    Random r{0x5EED0000ull ^ (uint64_t(seed) << 32)};
    fill_regs(f.regs, r);
    fill_vram(f.vram, r);
    SceneMaker m;
    int groups = 4 + int(r.below(12));
    for (int i = 0; i < groups; i++) {
        // The group comes first because its shapes refer to it by the returned number.
        uint32_t g = random_group(m, r, width, height, scale);
        int shapes = 1 + int(r.below(30));
        for (int s = 0; s < shapes; s++) {
            if (r.chance(15))
                random_mesh(m, r, g, width, height);
            else
                random_triangle(m, r, g, width, height);
        }
    }
    random_volumes(m, r, width, height);
    // Must stay last: the move hands over the scene's contents, and anything added to m later
    // would not reach the frame.
    f.scene = std::move(m.scene);
}

} // namespace rendtest
