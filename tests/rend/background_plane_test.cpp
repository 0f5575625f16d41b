// The background plane: its depth, its fixed or widened corners, texture
// coordinates, colours, vertex layouts in parameter memory, and its place in the lists.
#include "rend/renderer.h"

#include "tests/rend/support/frame_builders.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using orvex2::rend::Renderer;
using orvex2::rend::Scene;

// Checks the four vertices, two triangles and one group that add_background_plane puts into a
// Scene. Each test sets the background registers, usually writes a polygon into parameter memory
// at the address they name, calls add() and reads the scene. Registers, memory and scene belong to
// the fixture, so a test that loops over cases must clear the scene between them.
constexpr uint32_t kTagWords = 0x100;   // the polygon at parameter address 0x400
// Bits of the polygon's first word. Texturing puts u and v before the colour, kUv16 packs both
// into one word, and kOffset adds a second colour after the first.
constexpr uint32_t kTextured = 1u << 25;
constexpr uint32_t kOffset = 1u << 24;
constexpr uint32_t kGouraud = 1u << 23;
constexpr uint32_t kUv16 = 1u << 22;

uint32_t f(float v)
{
    return std::bit_cast<uint32_t>(v);
}

class BackgroundPlane : public ::testing::Test {
protected:
    rendtest::Regs regs;
    rendtest::Vram vram;
    Renderer renderer;
    Scene scene;

    // Writes the three header words, then the vertices. The vertex words must match the layout set
    // by the ISP bits and by the skip given to regs.background, which counts the words after x, y
    // and z.
    void polygon(uint32_t at, uint32_t isp, const std::vector<uint32_t>& vertex_words)
    {
        std::vector<uint32_t> words = {isp, 0x20000000u, 0x12345678u};
        words.insert(words.end(), vertex_words.begin(), vertex_words.end());
        vram.put_params(at, words);
    }
    void add() { renderer.add_background_plane(scene, regs.data(), vram.data()); }
    // Counts from the end, so k = 0 to 3 are the corners of the plane added last: top left, top
    // right, bottom left, bottom right. The scene must hold at least four vertices.
    const Scene::Vertex& vert(int k) const { return scene.verts[scene.verts.size() - 4 + k]; }
};

TEST_F(BackgroundPlane, UntexturedSpansTheWidenedScreenWithTheStoredColours)
{
    regs.background(kTagWords, 0, 1, false, 0.5f);   // x, y, z and one colour word
    // Culling bits set and a depth mode other than always: both are overridden.
    uint32_t isp = (3u << 27) | (4u << 29) | kGouraud;
    polygon(0x400, isp,
            {f(10), f(20), f(1), 0xFFFF0000u, f(30), f(40), f(1), 0xFF00FF00u, f(50), f(60), f(1), 0x800000FFu});
    add();

    ASSERT_EQ(scene.groups.size(), 1u);
    const Scene::Group& g = scene.groups[0];
    // Only the Gouraud bit survives from the polygon; culling is cleared and the depth mode
    // becomes 7.
    EXPECT_EQ(g.isp, kGouraud | (7u << 29));
    EXPECT_EQ(g.tsp, 0x20000000u);
    EXPECT_EQ(g.tcw, 0x12345678u);
    EXPECT_EQ(g.list, 0);
    EXPECT_EQ(g.tex, 0);
    EXPECT_EQ(g.gouraud, 1);
    EXPECT_EQ(g.clip, 0u);
    EXPECT_EQ(g.tsp1, 0u);

    // The stored positions (10, 20) to (50, 60) are ignored. The 640 wide screen gains 256 on
    // either side, and the fourth corner repeats the third vertex's colour.
    const float xs[4] = {-256, 896, -256, 896}, ys[4] = {0, 0, 480, 480};
    const float reds[4] = {1, 0, 0, 0}, greens[4] = {0, 1, 0, 0}, blues[4] = {0, 0, 1, 1};
    const float alphas[4] = {1, 1, 128 / 255.0f, 128 / 255.0f};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(vert(k).x, xs[k]);
        EXPECT_EQ(vert(k).y, ys[k]);
        // Depth comes from the register's 0.5, less a small step, and not from the vertices' z of
        // 1.
        EXPECT_EQ(vert(k).z, 0.5f - 1e-6f);
        EXPECT_EQ(vert(k).u, 0.0f);
        EXPECT_EQ(vert(k).col[0], reds[k]);
        EXPECT_EQ(vert(k).col[1], greens[k]);
        EXPECT_EQ(vert(k).col[2], blues[k]);
        EXPECT_EQ(vert(k).col[3], alphas[k]);
        EXPECT_EQ(vert(k).spc[3], 0.0f);
    }
}

TEST_F(BackgroundPlane, DepthNeverReachesZeroOrBelow)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The floor is 1e-11. A register of 1e-6 would land on exactly 0 after the step, and NaN fails
    // every ordered comparison, so a clamp has to catch it explicitly.
    struct Case {
        float depth, z;
    } cases[] = {{0.0f, 1e-11f}, {-3.0f, 1e-11f}, {nan, 1e-11f}, {1e-6f, 1e-11f}, {2.0f, 2.0f - 1e-6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        scene.clear();
        regs.background(kTagWords, 0, 0, false, c.depth);
        add();
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(vert(k).z, c.z);
        EXPECT_EQ(scene.tris[0][0].depth, c.z);
        EXPECT_EQ(scene.tris[0][1].depth, c.z);
    }
}

TEST_F(BackgroundPlane, TexturedIsWidenedFromItsLeftEdge)
{
    struct Case {
        const char* name;
        float v2x;   // V2 bottom left (0) or under V1 (640)
        float v2u;
    } cases[] = {{"V2 at the bottom left", 0, 0}, {"V2 under V1", 640, 1}};
    regs.background(kTagWords, 0, 3, false, 1.0f);   // x, y, z, u, v, colour
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.clear();
        polygon(0x400, kTextured,
                {f(0), f(0), f(1), f(0), f(0), 0xFFFFFFFFu, f(640), f(0), f(1), f(1), f(0), 0xFFFFFFFFu, f(c.v2x),
                 f(480), f(1), f(c.v2u), f(1), 0xFF808080u});
        add();
        ASSERT_EQ(scene.verts.size(), 4u);
        const float xs[4] = {-256, 896, -256, 896}, ys[4] = {0, 0, 480, 480};
        // The 256 added on each side are 0.4 of 640, so u running from 0 to 1 becomes -0.4 to 1.4.
        // Both places of V2 must give the same bottom edge: under V1 its u of 1 belongs to the
        // right corner.
        const float us[4] = {-0.4f, 1.4f, -0.4f, 1.4f}, vs[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; k++) {
            SCOPED_TRACE(k);
            EXPECT_EQ(vert(k).x, xs[k]);
            EXPECT_EQ(vert(k).y, ys[k]);
            EXPECT_FLOAT_EQ(vert(k).u, us[k]);
            EXPECT_EQ(vert(k).v, vs[k]);
        }
        // V3 is V2 moved right: it takes V2's colours.
        EXPECT_EQ(vert(3).col[0], vert(2).col[0]);
        EXPECT_EQ(vert(3).col[0], 128 / 255.0f);
        EXPECT_EQ(scene.groups[0].tex, 1);
    }
}

TEST_F(BackgroundPlane, SixteenBitCoordinatesAndOffsetColour)
{
    regs.background(kTagWords, 0, 3, false, 1.0f);   // x, y, z, uv, colour, offset colour
    // Each half of a packed word is the upper half of a float, u above v: 0x3F80 stands for
    // 0x3F800000, which is 1.
    polygon(0x400, kTextured | kUv16 | kOffset,
            {f(0), f(0), f(1), 0x3F800000u, 0xFF000000u, 0x00FF0000u,    // u 1, v 0
             f(640), f(0), f(1), 0x00003F80u, 0xFF000000u, 0x0000FF00u,  // u 0, v 1
             f(0), f(480), f(1), 0x3F803F80u, 0xFF000000u, 0x000000FFu});
    add();
    // Widening moves u by 0.4 x (V1.u - V0.u) = -0.4 outwards.
    EXPECT_FLOAT_EQ(vert(0).u, 1.4f);
    // Only u is widened: v keeps its stored 0 and 1 although it differs along the top edge.
    EXPECT_EQ(vert(0).v, 0.0f);
    EXPECT_FLOAT_EQ(vert(1).u, -0.4f);
    EXPECT_EQ(vert(1).v, 1.0f);
    EXPECT_EQ(vert(2).v, 1.0f);
    EXPECT_EQ(vert(0).spc[0], 1.0f);
    EXPECT_EQ(vert(1).spc[1], 1.0f);
    EXPECT_EQ(vert(2).spc[2], 1.0f);
    EXPECT_EQ(vert(2).spc[3], 0.0f);
    EXPECT_EQ(scene.groups[0].off, 1);
}

TEST_F(BackgroundPlane, VertexLayoutInParameterMemory)
{
    struct Case {
        const char* name;
        uint32_t base;     // parameter base register
        int first, skip;
        bool shadow, two_volume;
        uint32_t words;    // expected vertex size
    } cases[] = {
        {"plain", 0, 0, 0, false, false, 3},
        {"first vertex 2", 0, 2, 0, false, false, 3},
        {"skip 2", 0, 1, 2, false, false, 5},
        {"skip 2, shadow bit without the two-volume mode", 0, 1, 2, true, false, 5},
        {"skip 2 with the two-volume mode", 0, 1, 2, true, true, 7},
        {"second megabyte", 0x00100000, 0, 1, false, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh memory for each case, so no colour left by an earlier layout can satisfy the
        // check.
        rendtest::Vram fresh;
        vram = std::move(fresh);
        scene.clear();
        regs.param_base(c.base | 0x000FFFFF);   // the low bits are not part of the page
        regs.background(kTagWords, c.first, c.skip, c.shadow, 1.0f);
        regs.shadow(0x80, c.two_volume);
        // Only the megabyte part of the base counts: 0x001FFFFF with tag 0x100 gives 0x00100400.
        uint32_t t = (c.base & 0xF00000) + kTagWords * 4;
        vram.put_params(t, {0, 0x20000000u, 0});
        // Every word slot of the first eight vertices gets a colour naming it.
        for (uint32_t w = 0; w < 8 * 8; w++)
            vram.put32_param(t + 12 + 4 * w, 0xFF000000u | w);
        add();
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE(k);
            // A vertex takes 3 + skip words, or 3 + 2 x skip when both the shadow bit and the
            // two-volume mode are set. With first 1 and skip 2 in both volumes, k = 2 reads slot
            // (1 + 2) x 7 + 3 = 24. With skip 0 the colour slot is the next vertex's first word.
            uint32_t colour_slot = (uint32_t(c.first) + uint32_t(k)) * c.words + 3;
            EXPECT_EQ(vert(k).col[2], float(colour_slot) / 255.0f);
        }
        // The group's flag follows the shadow bit alone, even where the two-volume mode is off and
        // the size does not grow.
        EXPECT_EQ(scene.groups[0].shadow, c.shadow ? 1 : 0);
    }
}

TEST_F(BackgroundPlane, ItsTrianglesLeadTheOpaqueList)
{
    // Content already in the scene: the plane's vertices and group are appended, so they start at
    // 3 and 1, while its triangles go to the front of list 0.
    scene.verts.resize(3);
    scene.groups.push_back({});
    scene.tris[0].push_back({{0, 1, 2}, 0, 0.7f});
    scene.tris[2].push_back({{0, 1, 2}, 0, 0.7f});
    regs.background(kTagWords, 0, 0, false, 1.0f);
    add();
    ASSERT_EQ(scene.tris[0].size(), 3u);
    const Scene::Tri& a = scene.tris[0][0];
    const Scene::Tri& b = scene.tris[0][1];
    EXPECT_EQ(a.v[0], 3u);
    EXPECT_EQ(a.v[1], 4u);
    EXPECT_EQ(a.v[2], 5u);
    // The second triangle shares the edge 4-5 and runs the same way round as the first.
    EXPECT_EQ(b.v[0], 5u);
    EXPECT_EQ(b.v[1], 4u);
    EXPECT_EQ(b.v[2], 6u);
    EXPECT_EQ(a.group, 1u);
    EXPECT_EQ(b.group, 1u);
    // The earlier triangle moves back by two places, and its indices stay valid because nothing
    // was inserted before its vertices or group.
    EXPECT_EQ(scene.tris[0][2].depth, 0.7f);
    EXPECT_EQ(scene.tris[2].size(), 1u);
}

} // namespace
