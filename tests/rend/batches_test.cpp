// What one model batch becomes: strips and fans into triangles, near-plane
// clipping, decoded vertices and light requests; and how run_batches merges
// the batches into the Scene in the frame's order, serially or on the pool.
#include "rend/scene_builder.h"
#include "rend/worker_pool.h"

#include "tests/rend/support/quarn_build.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace {

using orvex2::rend::Scene;
using rendtest::ModelHead;
using rendtest::QuarnBuild;
using rendtest::QuarnWriter;
using rendtest::QVert;
using rendtest::row;

using Triple = std::array<int, 3>;

std::vector<Triple> sources(const QuarnBuild& b, int list = 0)
{
    std::vector<Triple> out;
    for (const Scene::Tri& t : b.scene.tris[list])
        out.push_back({b.source(t.v[0]), b.source(t.v[1]), b.source(t.v[2])});
    return out;
}

TEST(Batches, StripsAndFansBecomeTriangles)
{
    struct Case {
        const char* what;
        int n;
        std::vector<int> strip_ends;
        std::vector<int> fans;
        std::vector<Triple> want;
    } cases[] = {
        {"one strip a b c d", 4, {}, {}, {{0, 1, 2}, {2, 1, 3}}},
        {"two strips a b c | d e f", 6, {2}, {}, {{0, 1, 2}, {3, 4, 5}}},
        {"a fan step", 4, {}, {3}, {{0, 1, 2}, {0, 2, 3}}},
        {"a fan step in a later strip", 6, {1}, {5}, {{2, 3, 4}, {2, 4, 5}}},
        {"two vertices", 2, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QVert> v = row(c.n);
        for (int k : c.strip_ends)
            v[size_t(k)].strip_end = true;
        for (int k : c.fans)
            v[size_t(k)].fan = true;
        QuarnWriter q;
        q.model(ModelHead{}, 2, v);
        QuarnBuild b;
        b.walk(q, false);
        EXPECT_EQ(sources(b), c.want);
        // Each vertex that a triangle uses is emitted once.
        for (const Scene::Tri& t : b.scene.tris[0])
            EXPECT_EQ(b.scene.groups[t.group].quarn, 1);
    }
}

TEST(Batches, TrianglesThroughTheNearPlaneAreClipped)
{
    struct Case {
        const char* what;
        std::vector<std::array<float, 3>> corners;   // a strip
        size_t verts, tris;
    } cases[] = {
        {"one corner behind: a quadrilateral", {{0, 0, -2}, {1, 0, -2}, {0, 1, -0.25f}}, 4, 2},
        {"two corners behind: a smaller triangle", {{0, 0, -2}, {1, 0, -0.25f}, {0, 1, -0.25f}}, 3, 1},
        {"a window wholly behind yields nothing", {{0, 0, -0.25f}, {1, 0, -0.25f}, {0, 1, -0.25f}, {1, 1, -2}}, 3,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QVert> v(c.corners.size());
        for (size_t k = 0; k < v.size(); k++) {
            v[k].x = c.corners[k][0];
            v[k].y = c.corners[k][1];
            v[k].z = c.corners[k][2];
        }
        v.back().strip_end = true;
        QuarnWriter q;
        q.matrix(rendtest::identity4(), nullptr, 0.5f);
        q.model(ModelHead{}, 2, v);
        QuarnBuild b;
        b.walk(q, false);
        EXPECT_EQ(b.scene.verts.size(), c.verts);
        EXPECT_EQ(b.scene.tris[0].size(), c.tris);
        EXPECT_EQ(b.builder.requests.size(), c.verts);
        // Nothing is nearer than the near plane: w = 1 / 0.5 at most.
        for (const Scene::Vertex& x : b.scene.verts)
            EXPECT_LE(x.z, 2.0f + 1e-5f);
    }

    // The quadrilateral's corners: A, B, then the crossings on B-C and C-A.
    QuarnWriter q;
    q.matrix(rendtest::identity4(), nullptr, 0.5f);
    std::vector<QVert> v(3);
    v[1].x = 1;
    v[2].y = 1;
    v[0].z = v[1].z = -2;
    v[2].z = -0.25f;
    v[2].strip_end = true;
    q.model(ModelHead{}, 2, v);
    QuarnBuild b;
    b.walk(q, false);
    ASSERT_EQ(b.scene.verts.size(), 4u);
    const auto& x = b.scene.verts;
    const float want[4][3] = {{320, 240, 0.5f}, {370, 240, 0.5f}, {320 + 200.0f / 7, 240 - 1200.0f / 7, 2},
                              {320, 240 - 1200.0f / 7, 2}};
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(x[size_t(k)].x, want[k][0], 1e-3) << k;
        EXPECT_NEAR(x[size_t(k)].y, want[k][1], 1e-3) << k;
        EXPECT_NEAR(x[size_t(k)].z, want[k][2], 1e-5) << k;
    }
    ASSERT_EQ(b.scene.tris[0].size(), 2u);
    EXPECT_EQ(b.scene.tris[0][0].v[0], 0u);
    EXPECT_EQ(b.scene.tris[0][0].v[2], 2u);
    EXPECT_EQ(b.scene.tris[0][1].v[1], 2u);
    EXPECT_EQ(b.scene.tris[0][1].v[2], 3u);
    EXPECT_FLOAT_EQ(b.scene.tris[0][0].depth, 0.5f);
}

TEST(Batches, VerticesAndTheirLightRequests)
{
    QuarnWriter q;
    q.matrix(rendtest::identity4(), nullptr, 0.001f, 100000.0f, 0.1f, 0.2f);
    // Volume 0's power (1 + 3/32) x 2^(2 - 1); the offset colour from the
    // material; unlit.
    q.material(3 | (2 << 5), 2 | (1 << 9), 0, 0x80FF0000u);
    ModelHead textured;
    textured.w0 |= 0x8;
    std::vector<QVert> v = row(3);
    for (QVert& x : v) {
        x.u = 0.25f;
        x.v = 0.75f;
        x.colour = 0xFF336699u;
    }
    q.model(textured, 74, v);
    // Environment mapping: the coordinates follow the normal from the base.
    q.material(0, 1 << 11);
    q.model(textured, 74, v);
    // Volume 1's mapping alone starts every vertex at the base.
    q.material(0, 1 << 12);
    q.model(textured, 74, v);

    QuarnBuild b;
    b.walk(q, false);
    ASSERT_EQ(b.scene.verts.size(), 9u);
    const Scene::Vertex& a = b.scene.verts[0];
    EXPECT_FLOAT_EQ(a.u, 0.25f);
    EXPECT_FLOAT_EQ(a.v, 0.75f);
    EXPECT_FLOAT_EQ(a.col[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(a.col[2], 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(a.col[3], 1.0f);
    EXPECT_FLOAT_EQ(a.spc[0], 1.0f);
    EXPECT_FLOAT_EQ(a.spc[1], 0.0f);
    EXPECT_FLOAT_EQ(a.spc[3], 0x80 / 255.0f);
    // Normal (0, 0, 1): u = 0.5 x 0 + 0.1 + 0.5, v = 0.2 + 0.5.
    EXPECT_FLOAT_EQ(b.scene.verts[3].u, 0.6f);
    EXPECT_FLOAT_EQ(b.scene.verts[3].v, 0.7f);
    EXPECT_FLOAT_EQ(b.scene.verts[6].u, 0.1f);
    EXPECT_FLOAT_EQ(b.scene.verts[6].v, 0.2f);

    ASSERT_EQ(b.builder.requests.size(), 9u);
    const auto& r = b.builder.requests[0];
    EXPECT_EQ(r.vertex, 0u);
    EXPECT_EQ(r.light_set, 0u);
    EXPECT_EQ(r.unlit, 1);
    EXPECT_EQ(r.keep_spc, 1);   // textured: the offset colour stays apart
    EXPECT_FLOAT_EQ(r.power, 2.1875f);
    EXPECT_FLOAT_EQ(r.normal[2], 1.0f);
    EXPECT_EQ(b.builder.requests[3].unlit, 0);
    EXPECT_EQ(b.builder.requests[8].vertex, 8u);
}

TEST(Batches, ModelTrianglesTakeTheirPlaceInTheFramesOrder)
{
    // Ten triangles from the frame's parameters, then in the stream a
    // model, five more direct triangles and another model.
    auto ta_strip = [](int n) {
        rendtest::TaWriter ta;
        ta.header(rendtest::Pcw{}, rendtest::isp_word(7), rendtest::Tsp{}.word());
        std::vector<rendtest::Vert> v(static_cast<size_t>(n));
        for (int k = 0; k < n; k++)
            v[size_t(k)].x = float(k);
        ta.strip(v);
        return ta.params;
    };
    QuarnBuild b;
    for (const auto& p : ta_strip(12))
        b.builder.add_param(p.data());
    ASSERT_EQ(b.scene.tris[0].size(), 10u);
    QuarnWriter q;
    q.model(ModelHead{}, 2, row(3));
    q.pass_through(ta_strip(7));
    q.model(ModelHead{}, 2, row(4));
    b.walk(q);

    const auto& t = b.scene.tris[0];
    ASSERT_EQ(t.size(), 10u + 1 + 5 + 2);
    std::vector<uint32_t> groups;
    for (const Scene::Tri& x : t)
        groups.push_back(x.group);
    std::vector<uint32_t> want(10, 0);
    want.push_back(1);
    want.insert(want.end(), 5, 2);
    want.insert(want.end(), 2, 3);
    EXPECT_EQ(groups, want);
    // The models' vertices follow every vertex of the parameters.
    for (uint32_t k : t[10].v)
        EXPECT_TRUE(k >= 19 && k < 22) << k;
    for (size_t i = 11; i < 16; i++)
        for (uint32_t k : t[i].v)
            EXPECT_TRUE(k >= 12 && k < 19) << k;
    for (uint32_t k : t[17].v)
        EXPECT_TRUE(k >= 22 && k < 26) << k;
}

TEST(Batches, ManyModelsAreBuiltOnThePoolWithTheSameResult)
{
    // More than fifteen batches go to the pool, 300 in 64 chunks, so that
    // its threads take part in the bodies and the merge. On a thread of its
    // own, so that its pool starts empty.
    std::thread([] {
        const int models = 300;
        QuarnWriter q;
        for (int m = 0; m < models; m++) {
            std::vector<QVert> v = row(3);
            for (QVert& x : v)
                x.x += float(10 * m);
            q.model(ModelHead{}, 2, v);
        }
        QuarnBuild b;
        b.walk(q, false);
        EXPECT_EQ(orvex2::rend::thread_pool().worker_count(), 3u);
        ASSERT_EQ(b.scene.tris[0].size(), size_t(models));
        ASSERT_EQ(b.builder.requests.size(), size_t(3 * models));
        for (int m = 0; m < models; m++) {
            const Scene::Tri& t = b.scene.tris[0][size_t(m)];
            EXPECT_EQ(t.group, uint32_t(m));
            for (uint32_t k : t.v)
                EXPECT_EQ(b.source(k) / 10, m);
        }
        // Requests name their own vertices after the merge.
        for (const auto& r : b.builder.requests)
            EXPECT_NEAR(b.scene.verts[r.vertex].x, 320 + 100 * r.pos[0], 1e-3);
    }).join();
}

} // namespace
