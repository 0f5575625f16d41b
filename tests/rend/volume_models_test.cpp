// Modifier-volume models: triangles and volume records, their keys across
// frames, and the clearing of volumes near two points.
#include "rend/scene_builder.h"

#include "tests/rend/support/quarn_build.h"

#include <gtest/gtest.h>

namespace {

using orvex2::rend::FrameKeys;
using orvex2::rend::Scene;
using orvex2::rend::Tween;
using rendtest::ModelHead;
using rendtest::QuarnBuild;
using rendtest::QuarnWriter;
using rendtest::QVert;
using rendtest::row;

// A volume model of the translucent volume list (list bits 3), or the opaque one.
ModelHead volume_head(int list = 3, bool ends_run = true)
{
    ModelHead h;
    h.w0 |= uint32_t(list) << 24;
    if (ends_run)
        h.w0 |= 0x40;
    h.isp = 0xF8000000u;   // bit 31 and the culling bits 27-28 set
    return h;
}

TEST(VolumeModels, StripsBecomeVolumeTriangles)
{
    std::vector<QVert> v = row(4);
    v[3].z = 0.0f;   // at the eye: projected at w = 999.99994, not infinitely far
    QuarnWriter q;
    q.model(volume_head(3), 2, v);
    q.link(0, 1u << 28, 0);   // inside a volume-model link the culling bits stay
    q.model(volume_head(3, false), 10, row(3));
    QuarnBuild b;
    b.walk(q, false);

    EXPECT_TRUE(b.scene.groups.empty());
    EXPECT_TRUE(b.scene.tris[0].empty());
    EXPECT_EQ(b.builder.list, 3);
    ASSERT_EQ(b.scene.mod_tris.size(), 3u);
    // Vertex k at screen x 320 + 100 k; the second triangle is (2, 1, 3).
    const Scene::ModTri& t0 = b.scene.mod_tris[0];
    EXPECT_FLOAT_EQ(t0.x[0], 320);
    EXPECT_FLOAT_EQ(t0.x[1], 420);
    EXPECT_FLOAT_EQ(t0.x[2], 520);
    EXPECT_FLOAT_EQ(t0.y[1], 140);
    EXPECT_FLOAT_EQ(t0.z[0], 1);
    const Scene::ModTri& t1 = b.scene.mod_tris[1];
    EXPECT_FLOAT_EQ(t1.x[0], 520);
    EXPECT_FLOAT_EQ(t1.x[1], 420);
    EXPECT_FLOAT_EQ(t1.z[2], 999.99994f);
    EXPECT_NEAR(t1.x[2], 320 + 300 * 999.99994f, 0.1);

    ASSERT_EQ(b.scene.mods[1].size(), 2u);
    EXPECT_TRUE(b.scene.mods[0].empty());
    const Scene::ModVolume& a = b.scene.mods[1][0];
    EXPECT_EQ(a.isp, 0x60000000u);
    EXPECT_EQ(a.volume, 1u);
    EXPECT_EQ(a.first, 0u);
    EXPECT_EQ(a.count, 2u);
    const Scene::ModVolume& c = b.scene.mods[1][1];
    EXPECT_EQ(c.isp, 0x78000000u);
    EXPECT_EQ(c.volume, 0u);
    EXPECT_EQ(c.first, 2u);
    EXPECT_EQ(c.count, 1u);
}

TEST(VolumeModels, OnlyModifierVolumeListsTakeThem)
{
    std::vector<uint32_t> words = QuarnWriter::model_words(volume_head(), 2, row(3));
    for (int list : {0, 2, 4}) {
        QuarnBuild b;
        b.builder.list = list;
        b.builder.add_volume_model(words.data(), 16, 3);
        EXPECT_TRUE(b.scene.mod_tris.empty()) << list;
        EXPECT_TRUE(b.scene.mods[0].empty() && b.scene.mods[1].empty()) << list;
    }
    // A model whose list bits name no list at all.
    QuarnBuild b;
    std::vector<uint32_t> odd = QuarnWriter::model_words(volume_head(5), 2, row(3));
    b.builder.add_volume_model(odd.data(), 16, 3);
    EXPECT_EQ(b.builder.list, -1);
    EXPECT_TRUE(b.scene.mod_tris.empty());
    // List 1 fills the opaque volume records.
    QuarnBuild o;
    o.builder.list = 1;
    o.builder.add_volume_model(words.data(), 16, 3);
    EXPECT_EQ(o.scene.mods[0].size(), 1u);
}

// Two frames of volume models, the second matched against the first.
struct TwoFrames {
    FrameKeys first, second;
    Tween tween;
    QuarnBuild a, b;

    void run(const QuarnWriter& qa, const QuarnWriter& qb)
    {
        a.builder.cur_keys = &first;
        a.walk(qa);
        b.builder.cur_keys = &second;
        b.builder.prev_keys = &first;
        b.builder.tween = &tween;
        b.walk(qb);
    }
};

std::vector<QVert> shifted(std::vector<QVert> v, float dx)
{
    for (QVert& x : v)
        x.x += dx;
    return v;
}

TEST(VolumeModels, TheSameModelDrawnTwiceMatchesEachOfItsDrawings)
{
    QuarnWriter qa, qb;
    qa.model(volume_head(), 2, row(3));
    qa.model(volume_head(), 2, shifted(row(3), 5));
    qb.model(volume_head(), 2, shifted(row(3), 0.25f));
    qb.model(volume_head(), 2, shifted(row(3), 5.25f));
    TwoFrames f;
    f.run(qa, qb);

    ASSERT_EQ(f.first.models.size(), 2u);
    EXPECT_NE(f.first.models[0].key, f.first.models[1].key);
    EXPECT_EQ(f.first.models[0].key, f.second.models[0].key);
    EXPECT_EQ(f.first.points.size(), 2u * 3 * 6);
    EXPECT_EQ(f.first.points[6 * 3], 5.0f);   // the second drawing's first vertex x
    EXPECT_EQ(f.first.points[6 * 3 + 3], 0.0f);   // no normal

    ASSERT_EQ(f.tween.mod_tri_moves.size(), 2u);
    const Tween::ModTriMove& m0 = f.tween.mod_tri_moves[0];
    const Tween::ModTriMove& m1 = f.tween.mod_tri_moves[1];
    EXPECT_EQ(m0.mod_tri, 0);
    EXPECT_EQ(m1.mod_tri, 1);
    EXPECT_EQ(m0.matched, 1);
    EXPECT_EQ(m1.matched, 1);
    EXPECT_FLOAT_EQ(m0.cur[0], 0.25f);
    EXPECT_FLOAT_EQ(m0.prev[0], 0.0f);
    EXPECT_FLOAT_EQ(m1.cur[0], 5.25f);
    EXPECT_FLOAT_EQ(m1.prev[0], 5.0f);
    ASSERT_EQ(f.tween.projections.size(), 1u);
    EXPECT_EQ(f.tween.projections[0].fx, -100.0f);
}

TEST(VolumeModels, ChangedOrJumpingModelsStayWhereTheyAre)
{
    struct Case {
        const char* what;
        std::vector<QVert> second;
    } cases[] = {
        {"another vertex count", row(4)},
        {"a jump of more than its size", shifted(row(3), 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuarnWriter qa, qb;
        qa.model(volume_head(), 2, row(3));
        qb.model(volume_head(), 2, c.second);
        TwoFrames f;
        f.run(qa, qb);
        ASSERT_FALSE(f.tween.mod_tri_moves.empty());
        for (const Tween::ModTriMove& m : f.tween.mod_tri_moves) {
            EXPECT_EQ(m.matched, 0);
            for (int i = 0; i < 9; i++)
                EXPECT_EQ(m.prev[i], m.cur[i]);
        }
    }
}

// A small volume model around (x, z) on the ground.
std::vector<QVert> around(float x, float z)
{
    std::vector<QVert> v(3);
    v[0].x = x - 0.1f;
    v[1].x = x + 0.1f;
    v[2].x = x;
    for (QVert& p : v)
        p.z = z;
    v[1].y = 0.1f;
    v.back().strip_end = true;
    return v;
}

std::vector<uint32_t> counts(const QuarnBuild& b)
{
    std::vector<uint32_t> out;
    for (const auto& m : b.scene.mods[1])
        out.push_back(m.count);
    return out;
}

TEST(VolumeModels, VolumesNearThePointsAreCleared)
{
    struct Case {
        const char* what;
        bool on;
        float radius;
        std::vector<std::pair<float, float>> centres;
        std::vector<bool> continues;   // the model's run goes on into the next
        std::vector<uint32_t> want;
    } cases[] = {
        {"off: nothing is recorded or cleared", false, 1, {{0.5f, 0}}, {false}, {1}},
        {"within the radius of P1", true, 1, {{0.5f, 0}, {8, 8}}, {false, false}, {0, 1}},
        {"exactly at P1 with radius 0", true, 0, {{0, 0}}, {false}, {1}},
        // The second model alone would be too far from P1; its run is near.
        {"a run is cleared as a whole", true, 1, {{0.2f, 0}, {1.5f, 0}, {8, 8}}, {true, false, false}, {0, 0, 1}},
        // Shadows cast along +z from both points: P1's is cleared along the
        // corridor, P2's is not.
        {"along the corridor from P1", true, 1, {{0, 3}, {10, 3}}, {false, false}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuarnWriter q;
        for (size_t i = 0; i < c.centres.size(); i++)
            q.model(volume_head(3, !c.continues[i]), 2, around(c.centres[i].first, c.centres[i].second));
        QuarnBuild b;
        b.builder.clear_volumes = c.on;
        b.builder.clear_radius = c.radius;
        b.builder.clear_p2[0] = 10;
        b.walk(q, false);
        EXPECT_EQ(b.builder.volume_runs.empty(), !c.on);
        b.builder.finish();
        EXPECT_EQ(counts(b), c.want);
        EXPECT_TRUE(b.builder.volume_runs.empty());
        EXPECT_EQ(b.scene.mod_tris.size(), c.centres.size());   // the triangles stay
    }
}

} // namespace
