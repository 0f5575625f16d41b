// In-between pictures: moved, re-projected and re-lit vertices and volume
// corners of a built Scene; keys carried through large sliced models; and the
// renderer drawing in-betweens from a frame built once.
#include "rend/renderer.h"
#include "rend/renderer_state.h"
#include "rend/scene_builder.h"

#include "tests/rend/support/frame_maker.h"
#include "tests/rend/support/quarn_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using orvex2::rend::FrameKeys;
using orvex2::rend::LightSet;
using orvex2::rend::Scene;
using orvex2::rend::SceneBuilder;
using orvex2::rend::Tween;
using rendtest::ModelHead;
using rendtest::QuarnBuild;
using rendtest::QuarnWriter;
using rendtest::QVert;
using rendtest::rgba;

template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool same_scene(const Scene& a, const Scene& b)
{
    bool tris = true;
    for (int l = 0; l < 5; l++)
        tris = tris && same_bytes(a.tris[l], b.tris[l]);
    return tris && same_bytes(a.verts, b.verts) && same_bytes(a.groups, b.groups) &&
           same_bytes(a.mod_tris, b.mod_tris) && same_bytes(a.mods[0], b.mods[0]) &&
           same_bytes(a.mods[1], b.mods[1]) && same_bytes(a.vert_lights, b.vert_lights) &&
           same_bytes(a.gpu_lights, b.gpu_lights) && a.light_sets.size() == b.light_sets.size() &&
           a.defer_lighting == b.defer_lighting;
}

Tween::VertexMove move(uint32_t vertex, std::array<float, 3> prev, std::array<float, 3> cur, bool matched = true)
{
    Tween::VertexMove m{};
    m.vertex = vertex;
    m.matched = matched;
    for (int a = 0; a < 3; a++) {
        m.prev_pos[a] = prev[size_t(a)];
        m.cur_pos[a] = cur[size_t(a)];
    }
    m.prev_normal[2] = m.cur_normal[2] = 1;
    return m;
}

// A built frame of four vertices in two triangles and one volume triangle,
// with moves for vertices 0 to 2 (2 unmatched) and light requests for them.
struct Built {
    Scene scene;
    Tween tween;

    explicit Built(bool defer = false)
    {
        scene.defer_lighting = defer;
        for (int i = 0; i < 4; i++) {
            Scene::Vertex v{};
            v.x = 100.0f * float(i);
            v.z = 0.5f;
            v.col[0] = 0.9f;
            scene.verts.push_back(v);
        }
        scene.groups.push_back({});
        scene.tris[0].push_back({{0, 1, 2}, 0, 0.5f});
        scene.tris[0].push_back({{1, 2, 3}, 0, 0.5f});
        scene.mod_tris.push_back({});
        scene.mods[0].push_back({0, 0, 0, 1});

        tween.projections.push_back({-200, 320, -200, 240});
        tween.vertex_moves.push_back(move(0, {0, 0, -1}, {1, 0, -2}));
        Tween::VertexMove m = move(1, {0, 1, -0.00005f}, {0, 1, -2});
        m.env = 1;
        m.env_base[0] = 0.1f;
        m.env_base[1] = 0.2f;
        m.prev_normal[2] = m.cur_normal[2] = 0;
        m.prev_normal[1] = 1;
        m.cur_normal[0] = 1;
        tween.vertex_moves.push_back(m);
        tween.vertex_moves.push_back(move(2, {5, 5, -5}, {5, 5, -5}, false));

        Tween::ModTriMove t{};
        t.mod_tri = 0;
        t.matched = 1;
        const float prev[9] = {0, 0, -1, 1, 0, -1, 0, 1, 0};
        const float cur[9] = {0, 0, -2, 1, 0, -2, 0, 1, -2};
        std::memcpy(t.prev, prev, sizeof prev);
        std::memcpy(t.cur, cur, sizeof cur);
        tween.mod_tri_moves.push_back(t);

        LightSet s;
        s.count = 1;
        s.lights[0].direction[2] = 1;
        s.lights[0].colour[0] = s.lights[0].colour[1] = s.lights[0].colour[2] = 0.5f;
        s.lights[0].diffuse = 1;
        tween.light_sets.push_back(s);
        for (uint32_t v = 0; v < 3; v++) {
            tween.requests.push_back({v, 0, {0, 0, -2}, {0, 0, 1}, 1, 0, uint8_t(v == 1)});
            tween.unlit.push_back({{0.5f, 0.5f, 0.5f, 1}, {0.25f, 0, 0, 0}});
        }
        if (defer) {
            scene.light_sets.push_back(s);
            scene.vert_lights.resize(4, Scene::VertLight{{0, 0, 0}, {0, 0, 0}, -1, 0});
            scene.vert_lights[0] = {{1, 0, -2}, {0, 0, 1}, 0, 1};
            scene.vert_lights[2] = {{5, 5, -5}, {0, 0, 1}, 0, 1};
        }
    }
};

TEST(SmoothMotion, AtTheNewFrameTheSceneIsCopiedUnchanged)
{
    Built b;
    for (float f : {1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(f);
        Scene out;
        out.verts.resize(9);   // whatever it held goes
        SceneBuilder::between(b.scene, b.tween, f, out);
        EXPECT_TRUE(same_scene(out, b.scene));
    }
}

TEST(SmoothMotion, MatchedVerticesMoveBackAndAreProjectedAgain)
{
    Built b;
    Scene out;
    SceneBuilder::between(b.scene, b.tween, 0.0f, out);
    // Vertex 0 where it was: (0, 0, -1) under the new frame's projection.
    EXPECT_FLOAT_EQ(out.verts[0].x, 320);
    EXPECT_FLOAT_EQ(out.verts[0].y, 240);
    EXPECT_FLOAT_EQ(out.verts[0].z, 1);
    // Vertex 1 nearer than 0.0001: w = 10000. Its coordinates follow the
    // previous normal (0, 1, 0) from the base (0.1, 0.2).
    EXPECT_FLOAT_EQ(out.verts[1].z, 10000);
    EXPECT_FLOAT_EQ(out.verts[1].y, 240 - 200 * 10000.0f);
    EXPECT_FLOAT_EQ(out.verts[1].u, 0.6f);
    EXPECT_FLOAT_EQ(out.verts[1].v, 1.0f);
    // Unmatched and unmoved vertices stay as built.
    EXPECT_EQ(std::memcmp(&out.verts[2], &b.scene.verts[2], sizeof(Scene::Vertex)), 0);
    EXPECT_EQ(std::memcmp(&out.verts[3], &b.scene.verts[3], sizeof(Scene::Vertex)), 0);
    // Depth keys follow the moved vertices.
    EXPECT_FLOAT_EQ(out.tris[0][0].depth, 0.5f);
    EXPECT_FLOAT_EQ(out.tris[0][1].depth, 0.5f);
    b.scene.verts[2].z = 3;
    b.scene.verts[3].z = 4;
    SceneBuilder::between(b.scene, b.tween, 0.0f, out);
    EXPECT_FLOAT_EQ(out.tris[0][0].depth, 1);
    EXPECT_FLOAT_EQ(out.tris[0][1].depth, 3);
    // The volume corner at z = 0 is taken at -0.001.
    const Scene::ModTri& t = out.mod_tris[0];
    EXPECT_FLOAT_EQ(t.z[0], 1);
    EXPECT_FLOAT_EQ(t.x[1], 520);
    EXPECT_FLOAT_EQ(t.z[2], 1000);
    EXPECT_FLOAT_EQ(t.y[2], 240 - 200 * 1000.0f);

    SceneBuilder::between(b.scene, b.tween, 0.5f, out);
    // Half way: (0.5, 0, -1.5); the normals blended and normalised.
    EXPECT_FLOAT_EQ(out.verts[0].x, 320 + 200 * 0.5f / 1.5f);
    EXPECT_FLOAT_EQ(out.verts[0].z, 1 / 1.5f);
    EXPECT_NEAR(out.verts[1].u, 0.5f * std::sqrt(0.5f) + 0.6f, 1e-6);
    EXPECT_FLOAT_EQ(out.mod_tris[0].z[0], 1 / 1.5f);
}

TEST(SmoothMotion, MovedVerticesAreLitAgainFromTheirUnlitColours)
{
    Built b;
    Scene out;
    SceneBuilder::between(b.scene, b.tween, 0.5f, out);
    Scene again = out;
    SceneBuilder::between(b.scene, b.tween, 0.5f, again);   // into a Scene that holds a picture already
    EXPECT_TRUE(same_scene(out, again));

    // Vertex 0: lit at (0.5, 0, -1.5) with its normal, the offset added.
    float col[4] = {0.5f, 0.5f, 0.5f, 1}, spc[4] = {0.25f, 0, 0, 0};
    const float pos[3] = {0.5f, 0, -1.5f}, normal[3] = {0, 0, 1};
    orvex2::rend::light(b.tween.light_sets[0], col, spc, pos, normal, 1);
    for (int c = 0; c < 4; c++)
        EXPECT_FLOAT_EQ(out.verts[0].col[c], col[c] + spc[c]) << c;
    // Vertex 1 keeps its offset apart; vertex 2 did not move and keeps the
    // colours of the new frame.
    EXPECT_FLOAT_EQ(out.verts[1].spc[0], 0);
    EXPECT_FLOAT_EQ(out.verts[2].col[0], 0.9f);

    // In place gives the same picture.
    Scene in_place = b.scene;
    SceneBuilder::between(in_place, b.tween, 0.5f, in_place);
    EXPECT_TRUE(same_scene(out, in_place));
}

TEST(SmoothMotion, DeferredLightingOnlyGetsNewPositionsAndNormals)
{
    Built b(true);
    Scene out;
    SceneBuilder::between(b.scene, b.tween, 0.5f, out);
    EXPECT_TRUE(out.defer_lighting);
    const Scene::VertLight& l = out.vert_lights[0];
    EXPECT_FLOAT_EQ(l.pos[0], 0.5f);
    EXPECT_FLOAT_EQ(l.pos[2], -1.5f);
    EXPECT_FLOAT_EQ(l.normal[2], 1);
    EXPECT_EQ(l.light_set, 0);
    // Vertex 1 is unlit, vertex 2 unmatched: their entries stay.
    EXPECT_EQ(std::memcmp(&out.vert_lights[1], &b.scene.vert_lights[1], sizeof l), 0);
    EXPECT_EQ(std::memcmp(&out.vert_lights[2], &b.scene.vert_lights[2], sizeof l), 0);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(std::memcmp(out.verts[size_t(i)].col, b.scene.verts[size_t(i)].col, 32), 0) << i;
}

TEST(SmoothMotion, LargeModelsAreSlicedWithoutLosingTheirPreviousPoints)
{
    // 5,000 vertices in strips of 100: slices of 2,100, 2,100 and 800.
    auto model = [](float dx) {
        std::vector<QVert> v(5000);
        for (int k = 0; k < 5000; k++) {
            int s = k / 100, j = k % 100;
            v[size_t(k)].x = float(j / 2) * 0.1f;
            v[size_t(k)].y = float(j % 2) * 0.1f + float(s) * 0.25f;
            v[size_t(k)].strip_end = j == 99;
        }
        QuarnWriter q;
        q.matrix(rendtest::translation(dx, 0, -10));
        q.model(ModelHead{}, 2, v);
        return q;
    };
    FrameKeys first, second;
    Tween tween;
    QuarnBuild a, b;
    a.builder.cur_keys = &first;
    a.walk(model(0));
    b.builder.cur_keys = &second;
    b.builder.prev_keys = &first;
    b.builder.tween = &tween;
    b.walk(model(0.01f));
    EXPECT_EQ(b.scene.tris[0].size(), 50u * 98);
    ASSERT_EQ(tween.vertex_moves.size(), 5000u);
    for (const Tween::VertexMove& m : tween.vertex_moves) {
        ASSERT_EQ(m.matched, 1);
        ASSERT_NEAR(m.prev_pos[0], m.cur_pos[0] - 0.01f, 1e-5);
        ASSERT_EQ(m.prev_pos[1], m.cur_pos[1]);
    }
    // The batch bodies filled every vertex's points.
    EXPECT_FLOAT_EQ(second.points[6 * 4999 + 1], 0.1f + 49 * 0.25f);
    EXPECT_FLOAT_EQ(second.points[6 * 4999 + 5], 1.0f);
}

// A frame whose only geometry is one geometry-unit triangle, white and
// unlit, with its left corner at screen x = 320 + 100 tx on row 290.
class InBetweens : public ::testing::Test {
protected:
    static constexpr uint32_t kPlane = 0xFF2040C0u;
    rendtest::Regs regs;
    rendtest::Vram vram;

    void SetUp() override { rendtest::flat_background(regs, vram, kPlane); }

    static std::vector<uint8_t> stream(float tx)
    {
        QuarnWriter q;
        q.projection(-100, 320, -100, 240);
        q.material(0, 1u << 9);
        q.matrix(rendtest::translation(tx, -0.5f, -1));
        std::vector<QVert> v(3);
        v[1].x = 2;
        v[2].y = 2;
        v[2].strip_end = true;
        q.model(ModelHead{}, 2, v);
        return q.bytes;
    }
    std::unique_ptr<orvex2::Ta::Frame> frame(float tx)
    {
        auto f = rendtest::make_frame(regs);
        f->quarn_stream = stream(tx);
        return f;
    }
    void draw(orvex2::rend::Renderer& r, const orvex2::Ta::Frame& f, float fraction)
    {
        r.fraction = fraction;
        r.draw_frame(f, vram.data());
    }
    // The triangle's left edge on row 280 lies between these columns.
    static void expect_edge(const orvex2::rend::Renderer& r, uint32_t x)
    {
        EXPECT_EQ(r.pixels[280 * 640 + x - 3], rgba(0x20, 0x40, 0xC0)) << x;
        EXPECT_EQ(r.pixels[280 * 640 + x + 3], rgba(255, 255, 255)) << x;
    }
};

TEST_F(InBetweens, AreDrawnFromOneBuildOfTheFrame)
{
    orvex2::rend::Renderer r;
    auto a = frame(-1), b = frame(0);
    draw(r, *a, 1);
    expect_edge(r, 220);
    EXPECT_EQ(r.stat_models, 1u);
    draw(r, *b, 0.5f);
    expect_edge(r, 270);
    // Not built again: the frame's new contents do not show.
    b->quarn_stream = stream(2);
    draw(r, *b, 0.25f);
    expect_edge(r, 245);
    draw(r, *b, 1);
    expect_edge(r, 320);
    EXPECT_EQ(r.stat_models, 1u);
    // And the next frame pairs with this one.
    auto c = frame(0.5f);
    draw(r, *c, 0.5f);
    expect_edge(r, 345);
}

TEST_F(InBetweens, ACutOrAFirstFrameIsDrawnAsItIs)
{
    {
        SCOPED_TRACE("nothing before it");
        orvex2::rend::Renderer r;
        auto b = frame(0);
        draw(r, *b, 0.5f);
        expect_edge(r, 320);
    }
    {
        // A step of 4.5, more than 0.75 of the model's size: its one matched
        // model moved, which makes a cut.
        SCOPED_TRACE("a cut");
        orvex2::rend::Renderer r;
        auto a = frame(-2), c = frame(2.5f);
        draw(r, *a, 1);
        draw(r, *c, 0.5f);
        EXPECT_EQ(r.state->tween.moved, 1u);
        expect_edge(r, 570);
    }
}

} // namespace
