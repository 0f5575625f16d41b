// The GPU rasteriser's preparation on the CPU: which triangles reach the GPU
// and how they are batched into runs, the groups' clip rectangles, the
// supersampling factor, and the shader constants from the register block.
#include "rend/gpu_prepare.h"

#include "tests/rend/support/frame_builders.h"
#include "tests/rend/support/scene_maker.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using orvex2::rend::Scene;
using orvex2::rend::TexCache;
using orvex2::rend::gpu::Poly;
using orvex2::rend::gpu::Run;

// Checks the CPU-side steps that turn a scene into what the GPU is asked to draw. Scenes are built
// corner by corner, then prepare() makes one Poly per group and hands them with the first triangle
// list to add_runs, which fills an index list and the runs that slice it. The remaining tests call
// make_poly, supersample_factor, fragment_uniforms and cull_threshold directly, with inputs beside
// the expected values. No test here opens a GPU device.
constexpr int kW = 64, kH = 48;

// A run's poly is an index into polys, and its first and count mark a slice of indices.
struct Prepared {
    std::vector<Poly> polys;
    std::vector<uint32_t> indices;
    std::vector<Run> runs;
};

Prepared prepare(const Scene& scene, double threshold = 0)
{
    // Static, so both are built on the first call and reused by later ones. A test that needs its
    // own register values cannot go through this helper.
    static rendtest::Regs regs;
    static rendtest::Vram vram;
    TexCache cache;
    Prepared p;
    // One Poly per group, in group order, so the group number a triangle carries also picks its
    // Poly.
    for (const auto& g : scene.groups)
        p.polys.push_back(orvex2::rend::gpu::make_poly(g, cache, vram.data(), regs.data(), kW, kH, 1, 0));
    orvex2::rend::gpu::add_runs(scene, scene.tris[0], p.polys, kW, kH, kW, kH, threshold, p.indices, p.runs);
    return p;
}

TEST(GpuPrepare, TrianglesThatCannotOrNeedNotBeDrawnStayOnTheCpu)
{
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        float x[3], y[3], z[3];
        // Mode 2 keeps (10,10), (20,10), (10,20), whose edges have the cross product 10 * 10 =
        // 100, and drops the same corners in the other order at -100. Mode 3 drops the positive
        // one.
        uint32_t cull;   // isp bits 28-27
        // Compared with the cross product of two edges, which is twice the geometric area. Corners
        // (10,10), (11,10), (10,11) give 1, so threshold 5 drops the triangle and threshold 1
        // keeps it: equal is not below. Mode 0 ignores the threshold.
        double threshold;
        bool drawn;
    } cases[] = {
        {"an ordinary triangle", {10, 20, 10}, {10, 10, 20}, {1, 1, 1}, 0, 0, true},
        {"area 0", {10, 20, 30}, {10, 10, 10}, {1, 1, 1}, 0, 0, false},
        {"a corner at z 0", {10, 20, 10}, {10, 10, 20}, {1, 0, 1}, 0, 0, false},
        {"a corner behind the eye", {10, 20, 10}, {10, 10, 20}, {1, 1, -1}, 0, 0, false},
        {"entirely left of the picture", {-30, -1, -30}, {10, 10, 20}, {1, 1, 1}, 0, 0, false},
        {"touching column 0", {-30, 0, -30}, {10, 10, 20}, {1, 1, 1}, 0, 0, true},
        {"entirely below the picture", {10, 20, 10}, {48, 48, 60}, {1, 1, 1}, 0, 0, false},
        {"x beyond 1e25", {10, 2e25f, 10}, {10, 10, 20}, {1, 1, 1}, 0, 0, false},
        {"y not a number", {10, 20, 10}, {10, nan, 20}, {1, 1, 1}, 0, 0, false},
        {"below the threshold without culling", {10, 11, 10}, {10, 10, 11}, {1, 1, 1}, 0, 5, true},
        {"below the threshold, culling mode 1", {10, 11, 10}, {10, 10, 11}, {1, 1, 1}, 1, 5, false},
        {"at the threshold, culling mode 1", {10, 11, 10}, {10, 10, 11}, {1, 1, 1}, 1, 1, true},
        {"positive area, culling mode 2", {10, 20, 10}, {10, 10, 20}, {1, 1, 1}, 2, 0, true},
        {"negative area, culling mode 2", {10, 10, 20}, {10, 20, 10}, {1, 1, 1}, 2, 0, false},
        {"positive area, culling mode 3", {10, 20, 10}, {10, 10, 20}, {1, 1, 1}, 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rendtest::SceneMaker m;
        uint32_t g = m.group({.isp = (7u << 29) | (c.cull << 27)});
        uint32_t v[3];
        for (int k = 0; k < 3; k++)
            v[k] = m.vertex(c.x[k], c.y[k], c.z[k]);
        m.tri(v[0], v[1], v[2], g);
        Prepared p = prepare(m.scene, c.threshold);
        // A dropped triangle must leave no run at all, not a run with count 0.
        ASSERT_EQ(p.runs.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            // The third corner leads, so flat shading takes its colours.
            EXPECT_EQ(p.indices, (std::vector<uint32_t>{v[2], v[0], v[1]}));
        }
    }
}

// Runs follow the drawing order and break where the group changes, so the two rectangles of group
// a stay apart with b between them. The slices expected are indices 0-5, 6-11, 12-17 and 18-23.
TEST(GpuPrepare, RunsJoinNeighbouringTrianglesOfOneGroup)
{
    rendtest::SceneMaker m;
    uint32_t a = m.group({}), b = m.group({});
    m.rect(a, 0, 0, 10, 10, 1);    // two triangles
    m.rect(b, 10, 0, 20, 10, 1);
    m.rect(a, 20, 0, 30, 10, 1);
    // A dropped triangle between two of group b adds no indices, so the two
    // still make one run.
    uint32_t x = m.vertex(40, 0, 1), y = m.vertex(50, 0, 1), z = m.vertex(40, 10, 1), dead = m.vertex(60, 0, 0);
    m.tri(x, y, z, b);
    m.tri(x, y, dead, b);
    m.tri(z, y, x, b);
    Prepared p = prepare(m.scene);
    ASSERT_EQ(p.runs.size(), 4u);
    EXPECT_EQ(p.runs[0].poly, a);
    EXPECT_EQ(p.runs[0].count, 6u);
    EXPECT_EQ(p.runs[1].poly, b);
    EXPECT_EQ(p.runs[1].first, 6u);
    EXPECT_EQ(p.runs[2].poly, a);
    EXPECT_EQ(p.runs[3].poly, b);
    EXPECT_EQ(p.runs[3].count, 6u);   // the dead triangle left no gap
    EXPECT_EQ(p.indices.size(), 24u);
}

TEST(GpuPrepare, ClipRectanglesInTargetPixels)
{
    struct Case {
        const char* name;
        // Tile columns and rows with both ends included, 32 pixels to a tile. Column 1 alone at
        // scale 2 and offset 30 runs from (32 + 30) * 2 = 124 to (64 + 30) * 2 = 188; rows are
        // scaled but not shifted.
        int c0, r0, c1, r1, mode;
        int target_w, target_h, s, x_offset;
        // 0 means no clipping: either the mode is below 2, or the tiles cover columns 0-19 and
        // rows 0-14, which is the full 640 x 480. The rectangle is filled in even then.
        int clip_mode;
        int x0, y0, x1, y1;
    } cases[] = {
        {"inside, at scale 1", 1, 1, 2, 2, 2, 640, 480, 1, 0, 2, 32, 32, 96, 96},
        {"outside, scaled and shifted", 1, 0, 1, 0, 3, 2 * 700, 2 * 480, 2, 30, 3, 124, 0, 188, 64},
        {"below 2 is none", 1, 1, 2, 2, 1, 640, 480, 1, 0, 0, 32, 32, 96, 96},
        {"inside over the whole game area is none", 0, 0, 19, 14, 2, 640, 480, 1, 0, 0, 0, 0, 640, 480},
        {"outside over the whole game area is none", 0, 0, 19, 14, 3, 640, 480, 1, 0, 0, 0, 0, 640, 480},
        {"the whole game area of a wide picture", 0, 0, 19, 14, 2, 3 * 700, 3 * 480, 3, 30, 0, 90, 0, 2010, 1440},
        {"starting at column 1 is a clip", 1, 0, 19, 14, 2, 640, 480, 1, 0, 2, 32, 0, 640, 480},
    };
    rendtest::Regs regs;
    rendtest::Vram vram;
    TexCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The values go in by position, so a member added to Group ahead of others would shift
        // them. The clip word is set just below.
        Scene::Group g{7u << 29, 1u << 29, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
        // The first case packs to 1 | 2 << 6 | 1 << 12 | 2 << 17 | 2 << 28 = 0x20041081.
        g.clip = uint32_t(c.c0) | uint32_t(c.c1) << 6 | uint32_t(c.r0) << 12 | uint32_t(c.r1) << 17 |
                 uint32_t(c.mode) << 28;
        Poly p = orvex2::rend::gpu::make_poly(g, cache, vram.data(), regs.data(), c.target_w, c.target_h, c.s,
                                              c.x_offset);
        EXPECT_EQ(p.clip_mode, c.clip_mode);
        EXPECT_EQ(p.x0, c.x0);
        EXPECT_EQ(p.y0, c.y0);
        EXPECT_EQ(p.x1, c.x1);
        EXPECT_EQ(p.y1, c.y1);
        // Only outside clipping reaches the shader; inside clipping is a scissor.
        bool outside = c.clip_mode == 3;
        EXPECT_EQ((p.flags >> 11) & 1, outside ? 1u : 0u);
        EXPECT_EQ(p.cx1, outside ? c.x1 : 0);
    }
}

TEST(GpuPrepare, AnInsideClipOffTheTargetDrawsNothing)
{
    rendtest::SceneMaker m;
    // Tile column 3 starts at x 96, past the 64-pixel target.
    uint32_t g = m.group({.clip = 3u | 3u << 6 | 2u << 28});
    // The rectangle covers the whole target, so only the clip can be what removes it.
    m.rect(g, 0, 0, 64, 48, 1);
    EXPECT_TRUE(prepare(m.scene).runs.empty());
}

TEST(GpuPrepare, SupersamplingStaysWithinTheTargetLimit)
{
    struct Case {
        // The factor is held between 1 and 3, then lowered until both sides fit. 6000 * 3 = 18000
        // is too wide but 12000 fits, and 5462 * 3 = 16386 is just over 16384, so that height gets
        // 2.
        int asked, width, height, k;
    } cases[] = {
        {0, 640, 480, 1}, {1, 640, 480, 1}, {2, 640, 480, 2}, {5, 640, 480, 3},
        {3, 6000, 100, 2}, {3, 9000, 100, 1}, {3, 100, 5462, 2}, {2, 8193, 100, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orvex2::rend::gpu::supersample_factor(c.asked, c.width, c.height), c.k)
            << c.asked << " at " << c.width << "x" << c.height;
}

TEST(GpuPrepare, FragmentConstantsFromTheRegisterBlock)
{
    rendtest::Regs regs;
    // Each fog entry fills two neighbouring floats, entry n at 2n and 2n + 1, so the second value
    // of entry 127 lands in tab[255].
    regs.fog_entry(0, 0xFF, 0x80);
    regs.fog_entry(127, 0x01, 0x02);
    regs.fog_colours(0x204060, 0x80A0C0);
    // The first argument is a fraction of 128 and the second a power of two: 192 / 128 = 1.5,
    // times 2^-2, is 0.375.
    regs.fog_density(0xC0, -2);   // 1.5 / 4
    regs.alpha_ref(0x33);
    regs.at(0x78) = std::bit_cast<uint32_t>(-2.5f);
    auto f = orvex2::rend::gpu::fragment_uniforms(regs.data());
    EXPECT_EQ(f.tab[0], 1.0f);
    EXPECT_EQ(f.tab[1], 128.0f / 255);
    EXPECT_EQ(f.tab[255], 2.0f / 255);
    EXPECT_EQ(f.ram[0], 0x20 / 255.0f);
    EXPECT_EQ(f.vert[2], 0xC0 / 255.0f);
    EXPECT_EQ(f.density, 0.375f);
    EXPECT_EQ(f.pt_ref, 0x33 / 255.0f);
    // The sign is dropped and the scale counts twice, as areas grow with its square: 2.5 * 2 * 2 =
    // 10.
    EXPECT_EQ(orvex2::rend::gpu::cull_threshold(regs.data(), 2), 10.0);
    regs.at(0x78) = 0x7FC00000u;   // NaN
    // A threshold that is not a number becomes 0, so comparisons with it stay meaningful.
    EXPECT_EQ(orvex2::rend::gpu::cull_threshold(regs.data(), 2), 0.0);

    // Colour clamping is on unless the clamp is the full range.
    struct Case {
        // The last two rows each move one end off the full range, the second by a single bit, and
        // that is enough to turn clamping on.
        uint32_t min, max, on;
    } cases[] = {{0, 0xFFFFFFFFu, 0}, {0x01000000u, 0xFFFFFFFFu, 1}, {0, 0xFFFFFFFEu, 1}};
    for (const Case& c : cases) {
        regs.colour_clamp(c.min, c.max);
        EXPECT_EQ(orvex2::rend::gpu::fragment_uniforms(regs.data()).clamp_on, c.on) << std::hex << c.min << " " << c.max;
    }
}

} // namespace
