// The geometry unit's record stream: record kinds and their limits, the size
// rule of every vertex format, the unit's state commands, links, the depth
// test and the groups that models become.
#include "rend/scene_builder.h"

#include "tests/rend/support/quarn_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using orvex2::rend::Scene;
using rendtest::bits_of;
using rendtest::ModelHead;
using rendtest::QuarnBuild;
using rendtest::QuarnWriter;
using rendtest::QVert;
using rendtest::row;

struct FormatCase {
    uint32_t format;
    uint32_t stride;
    bool uv;
    bool colour;
};

TEST(QuarnStream, EveryVertexFormatTakesExactlyItsRecordSize)
{
    const FormatCase cases[] = {{2, 16, false, false}, {10, 24, true, false}, {66, 24, false, true},
                                {74, 32, true, true}, {266, 40, true, false}};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<QVert> v = row(3);
        for (QVert& x : v) {
            x.u = 0.25f;
            x.v = 0.75f;
            x.colour = 0x80402010u;
        }
        ModelHead head;
        head.w0 |= 0x8;   // textured, for the formats that carry coordinates
        ASSERT_EQ(QuarnWriter::stride(c.format), c.stride);

        for (int extra : {0, 8, -1}) {
            SCOPED_TRACE(extra);
            QuarnWriter q;
            q.model(head, c.format, v, extra);
            QuarnBuild b;
            b.walk(q, false);
            if (extra < 0) {
                // One byte short of 32 + N x S: not a model, and not culled either.
                EXPECT_TRUE(b.scene.groups.empty());
                EXPECT_EQ(b.builder.models, 0u);
                EXPECT_EQ(b.builder.culled, 0u);
                continue;
            }
            ASSERT_EQ(b.scene.groups.size(), 1u);
            ASSERT_EQ(b.scene.verts.size(), 3u);
            ASSERT_EQ(b.scene.tris[0].size(), 1u);
            EXPECT_EQ(b.builder.models, 1u);
            const Scene::Group& g = b.scene.groups[0];
            EXPECT_EQ(g.quarn, 1);
            EXPECT_EQ(g.tex, c.uv ? 1 : 0);
            EXPECT_EQ(g.off, c.format == 266 ? 1 : 0);
            const Scene::Vertex& x = b.scene.verts[0];
            EXPECT_FLOAT_EQ(x.u, c.uv ? 0.25f : 0.0f);
            EXPECT_FLOAT_EQ(x.v, c.uv ? 0.75f : 0.0f);
            EXPECT_FLOAT_EQ(x.col[0], c.colour ? 0x40 / 255.0f : 1.0f);
            EXPECT_FLOAT_EQ(x.col[2], c.colour ? 0x10 / 255.0f : 1.0f);
            EXPECT_FLOAT_EQ(x.col[3], c.colour ? 0x80 / 255.0f : 1.0f);
        }
    }
}

TEST(QuarnStream, ModelCommandsTheWalkRefuses)
{
    struct Case {
        const char* what;
        uint32_t format;
        uint32_t count;   // 0: the vertices' own number
        int vertices;
    } cases[] = {
        {"format 14", 14, 0, 3},
        {"no vertices", 2, 0, 0},
        // 2^28 vertices of 16 bytes: 32 + N x S wraps to 32 in 32 bits.
        {"a count whose size wraps", 2, 0x10000000u, 3},
        {"a count past the payload", 74, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuarnWriter q;
        q.model(ModelHead{}, c.format, row(c.vertices), 0, c.count);
        q.model(ModelHead{}, 2, row(3));   // the walk goes on after it
        QuarnBuild b;
        b.walk(q);
        EXPECT_EQ(b.builder.models, 1u);
        EXPECT_EQ(b.scene.verts.size(), 3u);
    }
}

TEST(QuarnStream, RecordKindsAndTheirLimits)
{
    rendtest::TaWriter ta;
    ta.header(rendtest::Pcw{}, rendtest::isp_word(7), rendtest::Tsp{}.word());
    rendtest::Vert v;
    ta.strip({v, v, v});

    QuarnWriter q;
    q.pass_through(ta.params, true);   // from outside the unit's memory it is still drawn
    q.record(0, std::vector<uint8_t>(31, 0xFF));   // shorter than a parameter
    q.record(1, std::vector<uint8_t>(31, 0xFF));   // shorter than a command head
    q.record(9, std::vector<uint8_t>(64, 0xFF));   // no such kind
    q.command({0x08000000u | (9u << 8), 0, 0, 0, 0, 0, 0, 0});   // no such command
    q.model(ModelHead{}, 2, row(3));
    QuarnWriter tail;
    tail.model(ModelHead{}, 2, row(3));
    // A record whose payload runs past the end ends the walk.
    q.bytes.insert(q.bytes.end(), tail.bytes.begin(), tail.bytes.end() - 1);

    QuarnBuild b;
    b.walk(q);
    EXPECT_EQ(b.builder.ta_groups, 1u);
    EXPECT_EQ(b.builder.models, 1u);
    ASSERT_EQ(b.scene.groups.size(), 2u);
    EXPECT_EQ(b.scene.groups[0].quarn, 0);
    EXPECT_EQ(b.scene.groups[1].quarn, 1);
    EXPECT_EQ(b.scene.verts.size(), 6u);

    // A header of five bytes with nothing behind it, and half a header.
    for (size_t n : {size_t(5), size_t(3)}) {
        QuarnBuild e;
        std::vector<uint8_t> bytes = {1, 32, 0, 0, 0};
        bytes.resize(n);
        e.builder.walk_lists(bytes.data(), bytes.size());
        EXPECT_TRUE(e.scene.groups.empty());
    }
}

TEST(QuarnStream, ProjectionCommandsReachLaterModelsAndTheCaller)
{
    QuarnWriter q;
    q.model(ModelHead{}, 2, row(3));
    q.projection(-200.0f, 100.0f, -200.0f, 50.0f);
    q.model(ModelHead{}, 2, row(3));
    QuarnBuild b;
    b.walk(q, false);
    ASSERT_EQ(b.scene.verts.size(), 6u);
    // Vertex 1 of each model lies at (1, 1, -1).
    EXPECT_FLOAT_EQ(b.scene.verts[1].x, 420.0f);
    EXPECT_FLOAT_EQ(b.scene.verts[1].y, 140.0f);
    EXPECT_FLOAT_EQ(b.scene.verts[4].x, 300.0f);
    EXPECT_FLOAT_EQ(b.scene.verts[4].y, -150.0f);
    EXPECT_FLOAT_EQ(b.scene.verts[4].z, 1.0f);
    EXPECT_EQ(b.projection[0], -200.0f);
    EXPECT_EQ(b.projection[1], 100.0f);
    EXPECT_EQ(b.projection[2], -200.0f);
    EXPECT_EQ(b.projection[3], 50.0f);
}

TEST(QuarnStream, TheMatrixAndWhatLeavesItInvalid)
{
    // One vertex row at the model's origin: its depth shows which matrix moved it.
    std::vector<QVert> at_origin = row(3, 0.0f);
    for (QVert& v : at_origin)
        v.x = v.y = 0.0f;
    at_origin[1].x = 0.5f;
    at_origin[2].y = 0.5f;
    rendtest::Mat4 view = rendtest::translation(0, 0, -5);

    enum Matrix { kNone, kWhole, kOutside, kShort, kWholeThenReset, kResetIgnored };
    struct Case {
        const char* what;
        Matrix matrix;
        bool with_view;
        float depth;   // w of the first vertex; 0: culled
    } cases[] = {
        {"none, no view: left where it is, at the eye", kNone, false, 0},
        {"none: the view", kNone, true, 0.2f},
        {"the matrix", kWhole, false, 0.1f},
        {"the matrix after the view", kWhole, true, 1.0f / 15},
        {"from outside the unit's memory", kOutside, true, 0.2f},
        {"shorter than 160 bytes", kShort, true, 0.2f},
        {"reset after it", kWholeThenReset, true, 0.2f},
        {"a reset that is not one", kResetIgnored, true, 1.0f / 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuarnWriter q;
        rendtest::Mat4 m = rendtest::translation(0, 0, -10);
        if (c.matrix == kWhole || c.matrix == kWholeThenReset || c.matrix == kResetIgnored)
            q.matrix(m);
        if (c.matrix == kOutside)
            q.matrix(m, nullptr, 0.001f, 100000.0f, 0, 0, true);
        if (c.matrix == kShort) {
            q.matrix(m);
            q.matrix(m, nullptr, 0.001f, 100000.0f, 0, 0, false, 156);
        }
        if (c.matrix == kWholeThenReset)
            q.reset(0, 0x200000);
        if (c.matrix == kResetIgnored) {
            q.reset(0xFFFFFFFFu, 0x80);
            q.reset(0, 0x81);
        }
        q.model(ModelHead{}, 2, at_origin);
        QuarnBuild b;
        if (c.with_view)
            b.builder.view = view.data();
        b.walk(q, false);
        if (c.depth == 0) {
            EXPECT_EQ(b.builder.culled, 1u);
            EXPECT_TRUE(b.scene.verts.empty());
            continue;
        }
        ASSERT_EQ(b.scene.verts.size(), 3u);
        EXPECT_FLOAT_EQ(b.scene.verts[0].z, c.depth);
    }
}

TEST(QuarnStream, TheMatrixCarriesNearFarAndTheNormalMatrix)
{
    // x stays, the eye looks along -z: the model's x is right, y up.
    rendtest::Mat4 m = rendtest::translation(1, 2, -4);
    const float turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};   // 90 degrees about z, column-major
    QuarnWriter q;
    q.matrix(m, turn, 2.5f, 7.0f, 0.125f, 0.375f);
    std::vector<QVert> v = row(3, 0.0f);
    for (QVert& x : v) {
        x.nx = 127;
        x.nz = 0;
    }
    q.model(ModelHead{}, 2, v);
    QuarnBuild b;
    b.walk(q, false);
    EXPECT_FLOAT_EQ(b.builder.near, 2.5f);
    EXPECT_FLOAT_EQ(b.builder.far, 7.0f);
    EXPECT_FLOAT_EQ(b.builder.env_base[0], 0.125f);
    EXPECT_FLOAT_EQ(b.builder.env_base[1], 0.375f);
    EXPECT_TRUE(b.builder.model_valid);
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(b.builder.model_matrix[i], m[i]) << i;
    for (int i = 0; i < 9; i++)
        EXPECT_FLOAT_EQ(b.builder.normal_matrix[i], turn[i]) << i;
    // The normal (1, 0, 0) turned to (0, 1, 0). The first triangle's corners
    // are emitted last to first: request 2 is input vertex 0's.
    ASSERT_EQ(b.builder.requests.size(), 3u);
    const auto& r = b.builder.requests[2];
    EXPECT_FLOAT_EQ(r.pos[0], 1.0f);
    EXPECT_FLOAT_EQ(r.pos[1], 2.0f);
    EXPECT_FLOAT_EQ(r.pos[2], -4.0f);
    EXPECT_NEAR(r.normal[0], 0.0f, 1e-6);
    EXPECT_NEAR(r.normal[1], 1.0f, 1e-6);
}

TEST(QuarnStream, TheDepthTest)
{
    struct Case {
        const char* what;
        float z_near, z_far;
        bool with_view;
        bool culled;
        bool crosses;
    } cases[] = {
        {"all nearer than near", -0.0005f, -0.0009f, false, true, false},
        {"straddling near", -0.0005f, -2.0f, false, false, true},
        {"all in front", -1.0f, -2.0f, false, false, false},
        {"beyond far without a view", -200000.0f, -300000.0f, false, true, false},
        {"beyond far with a view", -200000.0f, -300000.0f, true, false, false},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), false,
         true, false},
    };
    rendtest::Mat4 identity = rendtest::identity4();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QVert> v = row(3);
        v[0].z = v[1].z = c.z_far;
        v[2].z = c.z_near;
        QuarnWriter q;
        q.model(ModelHead{}, 2, v);
        QuarnBuild b;
        if (c.with_view)
            b.builder.view = identity.data();
        b.walk(q, false);
        EXPECT_EQ(b.builder.culled, c.culled ? 1u : 0u);
        EXPECT_EQ(b.builder.models, c.culled ? 0u : 1u);
        if (c.culled)
            continue;
        // A model that reaches past near is clipped: two corners in front
        // and one behind make four new corners.
        EXPECT_EQ(b.scene.verts.size(), c.crosses ? 4u : 3u);
        EXPECT_EQ(b.scene.tris[0].size(), c.crosses ? 2u : 1u);
    }
}

TEST(QuarnStream, CullingBitFollowsMirroringAndLinks)
{
    constexpr uint32_t kCull = 1u << 27;
    struct Case {
        const char* what;
        float fx, fy;
        bool link;
        uint32_t link_w1;
        bool inverted;
    } cases[] = {
        {"plain", -100, -100, false, 0, false},
        {"mirrored", 100, -100, false, 0, true},
        {"mirrored inside a flipping link", 100, -100, true, 0, false},
        {"mirrored inside a link that keeps the side", 100, -100, true, kCull, true},
        {"a flipping link alone", -100, -100, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuarnWriter q;
        q.projection(c.fx, 320, c.fy, 240);
        if (c.link)
            q.link(0, c.link_w1, 0);
        ModelHead head;
        head.isp = (7u << 29) | kCull;
        q.model(head, 2, row(3));
        QuarnBuild b;
        b.walk(q, false);
        ASSERT_EQ(b.scene.groups.size(), 1u);
        EXPECT_EQ(b.scene.groups[0].isp & kCull, c.inverted ? 0u : kCull);
    }
}

TEST(QuarnStream, LinksSetTheirStateAndTheirEndsClearIt)
{
    QuarnWriter q;
    // Shadow, clip mode 2; the TSP words are XORed, bit 28 of word 1 is the
    // volume-model switch.
    q.link(0x80 | (2u << 16), (1u << 27) | (1u << 28), 0x0000000F);
    ModelHead head;
    q.model(head, 2, row(3));
    q.link(1u << 16, 1u << 27, 0x000000F0);   // a link inside the linked block replaces the state
    q.model(head, 2, row(3));
    q.link_end();
    q.model(head, 2, row(3));   // the outer link's state is not restored
    QuarnBuild b;
    b.walk(q, false);
    ASSERT_EQ(b.scene.groups.size(), 3u);
    const auto& g = b.scene.groups;
    EXPECT_EQ(g[0].tsp, head.tsp ^ 0xFu);
    EXPECT_EQ(g[0].shadow, 1);
    EXPECT_EQ(g[0].clip >> 28, 2u);
    EXPECT_EQ(g[1].tsp, head.tsp ^ 0xF0u);
    EXPECT_EQ(g[1].shadow, 0);
    EXPECT_EQ(g[1].clip >> 28, 1u);
    EXPECT_EQ(g[2].tsp, head.tsp);
    EXPECT_EQ(g[2].shadow, 0);
    EXPECT_EQ(g[2].clip >> 28, 1u);   // an end leaves the clip as the last link set it
    EXPECT_FALSE(b.builder.link_mv);
    EXPECT_FALSE(b.builder.link_flip);
}

TEST(QuarnStream, GroupsTakeTheHeadWordsAndTheMaterial)
{
    ModelHead head;
    head.w0 |= 0x80 | 0x40 | 0x8 | 0x4 | 0x2;   // shadow, two volumes, texture, offset, Gouraud
    head.isp = 0x11111111u & ~(1u << 27);
    head.tsp = 0x22222222u;
    head.tcw = 4u << 27;   // bump-map pixel format
    head.tsp1 = 0x44444444u;
    head.tcw1 = 0x55555555u;

    QuarnWriter q;
    q.model(head, 74, row(3));
    ModelHead one = head;
    one.w0 &= ~0x80u;   // two volumes need the shadow bit
    q.model(one, 74, row(3));
    // Environment mapping on both volumes: textured, no offset colour, TSP
    // bits 19-20 become 1 and 0.
    q.material(0, (1u << 11) | (1u << 12));
    ModelHead plain;
    plain.w0 |= 0x80 | 0x40 | 0x4;
    plain.tsp = 0x00080000u;
    plain.tsp1 = 0x00180000u;
    q.model(plain, 66, row(3));
    QuarnBuild b;
    b.walk(q, false);
    ASSERT_EQ(b.scene.groups.size(), 3u);

    const Scene::Group& g = b.scene.groups[0];
    EXPECT_EQ(g.isp, head.isp);
    EXPECT_EQ(g.tsp, head.tsp);
    EXPECT_EQ(g.tcw, head.tcw);
    EXPECT_EQ(g.tsp1, head.tsp1);
    EXPECT_EQ(g.tcw1, head.tcw1);
    EXPECT_EQ(g.two, 1);
    EXPECT_EQ(g.shadow, 1);
    EXPECT_EQ(g.tex, 1);
    EXPECT_EQ(g.off, 1);
    EXPECT_EQ(g.gouraud, 1);
    EXPECT_EQ(g.list, 0);
    EXPECT_EQ(g.clip, 0x001C09C0u);

    const Scene::Group& h = b.scene.groups[1];
    EXPECT_EQ(h.two, 0);
    EXPECT_EQ(h.tsp1, 0xFFFFFFFFu);
    EXPECT_EQ(h.tcw1, 0xFFFFFFFFu);

    const Scene::Group& e = b.scene.groups[2];
    EXPECT_EQ(e.tex, 1);
    EXPECT_EQ(e.off, 0);
    EXPECT_EQ(e.tsp, 0x00100000u);
    EXPECT_EQ(e.tsp1, 0x00100000u);

    // Bump-mapped groups ask for no lighting: only the last one did.
    EXPECT_EQ(b.builder.requests.size(), 3u);
}

TEST(QuarnStream, MaterialsThatAreNotTaken)
{
    struct Case {
        const char* what;
        bool outside;
        uint32_t length;
        bool taken;
    } cases[] = {{"whole", false, 64, true}, {"short", false, 60, false}, {"from outside", true, 64, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuarnWriter q;
        q.material(0, 1, 0xFF00FF00u, 0, false, 64);
        q.material(0, 1, 0xFFFF0000u, 0, c.outside, c.length);   // replaces the first, or leaves none
        q.model(ModelHead{}, 2, row(3));
        QuarnBuild b;
        b.walk(q, false);
        ASSERT_EQ(b.scene.verts.size(), 3u);
        // Material word 2 bit 0: the base colour is material colour 0.
        EXPECT_FLOAT_EQ(b.scene.verts[0].col[0], 1.0f);
        EXPECT_FLOAT_EQ(b.scene.verts[0].col[1], c.taken ? 0.0f : 1.0f);
    }
}

TEST(QuarnStream, SmallModelsNearTheFirstPointAreHidden)
{
    // The model, a triangle of side 1, lies around (x, -10) on the ground.
    struct Case {
        const char* what;
        bool on;
        bool matrix;
        float x;
        float radius;
        bool hidden;
    } cases[] = {
        {"near and small", true, true, 1.0f, 2.0f, true},
        {"off", false, true, 1.0f, 2.0f, false},
        {"too far", true, true, 3.0f, 2.0f, false},
        {"larger than the radius", true, true, 0.0f, 0.9f, false},
        {"without a matrix", true, false, 1.0f, 2.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuarnWriter q;
        std::vector<QVert> v = row(3, 0.0f);
        v[1].x = 0.5f;
        v[2].x = 0.25f;
        if (c.matrix)
            q.matrix(rendtest::translation(c.x, 0, -10));
        else
            for (QVert& x : v) {
                x.x += c.x;
                x.z = -10;
            }
        q.model(ModelHead{}, 2, v);
        QuarnBuild b;
        b.builder.clear_volumes = c.on;
        b.builder.clear_radius = c.radius;
        b.builder.clear_p1[1] = -10;
        b.walk(q, false);
        EXPECT_EQ(b.builder.models, c.hidden ? 0u : 1u);
        EXPECT_EQ(b.builder.culled, 0u);
    }
}

TEST(QuarnStream, ModelsAfterTileAcceleratorParametersKeepTheirList)
{
    // A translucent list from the frame's parameters is still open.
    rendtest::TaWriter ta;
    rendtest::Pcw pcw;
    pcw.list = 2;
    ta.header(pcw, rendtest::isp_word(7), rendtest::Tsp{}.word());
    QuarnBuild b;
    for (const auto& p : ta.params)
        b.builder.add_param(p.data());
    QuarnWriter q;
    q.model(ModelHead{}, 2, row(3));
    b.walk(q, false);
    ASSERT_EQ(b.scene.groups.size(), 2u);
    EXPECT_EQ(b.scene.groups[1].list, 2);
    EXPECT_EQ(b.scene.tris[2].size(), 1u);
    EXPECT_TRUE(b.scene.tris[0].empty());
}

} // namespace
