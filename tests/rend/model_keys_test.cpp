// Model keys and the pairing of a frame's models with the previous frame's:
// occurrences, the second key, alike models, refusals and the per-build memo.
#include "rend/scene_builder.h"

#include "tests/rend/support/quarn_build.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using orvex2::rend::FrameKeys;
using orvex2::rend::Tween;
using rendtest::ModelHead;
using rendtest::QuarnBuild;
using rendtest::QuarnWriter;
using rendtest::QVert;

// A right triangle of side 1 in the model's plane.
std::vector<QVert> triangle()
{
    std::vector<QVert> v(3);
    v[1].x = 1;
    v[2].y = 1;
    v[2].strip_end = true;
    return v;
}

// One model drawn where the matrix puts it, ten in front of the eye.
void at(QuarnWriter& q, float x, const std::vector<QVert>& v = triangle(), ModelHead head = {})
{
    q.matrix(rendtest::translation(x, 0, -10));
    q.model(head, 2, v);
}

struct Pairing {
    FrameKeys first, second;
    Tween tween;
    QuarnBuild a, b;

    void run(const QuarnWriter& qa, const QuarnWriter& qb, bool with_tween = true)
    {
        a.builder.cur_keys = &first;
        a.walk(qa);
        b.builder.cur_keys = &second;
        b.builder.prev_keys = &first;
        b.builder.tween = with_tween ? &tween : nullptr;
        b.walk(qb);
    }

    // How far back in x each vertex of model m goes (previous x minus
    // current x; three moves a model), NaN for an unmatched one.
    std::vector<float> prev_x(int m) const
    {
        std::vector<float> out;
        for (int k = 0; k < 3; k++) {
            const Tween::VertexMove& mv = tween.vertex_moves[size_t(3 * m + k)];
            out.push_back(mv.matched ? mv.prev_pos[0] - mv.cur_pos[0] : NAN);
        }
        return out;
    }
};

void expect_moved_by(const std::vector<float>& got, float dx)
{
    for (float g : got)
        EXPECT_NEAR(g, -dx, 1e-5);
}

void expect_unmatched(const std::vector<float>& got)
{
    for (float g : got)
        EXPECT_TRUE(std::isnan(g));
}

TEST(ModelKeys, TwoDrawingsOfOneModelPairWithTheirOwnCounterparts)
{
    QuarnWriter qa, qb;
    at(qa, 0);
    at(qa, 5);
    at(qb, 0.25f);
    at(qb, 5.5f);
    Pairing p;
    p.run(qa, qb);
    ASSERT_EQ(p.first.models.size(), 2u);
    EXPECT_NE(p.first.models[0].key, p.first.models[1].key);
    ASSERT_EQ(p.tween.vertex_moves.size(), 6u);
    expect_moved_by(p.prev_x(0), 0.25f);
    expect_moved_by(p.prev_x(1), 0.5f);
    EXPECT_EQ(p.b.builder.steady, 2u);
    EXPECT_EQ(p.b.builder.moved, 0u);
    EXPECT_EQ(p.tween.steady, 2u);   // finish hands the counters over
}

TEST(ModelKeys, HowACandidateIsFoundOrRefused)
{
    ModelHead texture_a, texture_b;
    texture_a.tcw = 0x00001000u;
    texture_b.tcw = 0x00002000u;
    std::vector<QVert> four = triangle();
    four.push_back(four.back());
    four[2].strip_end = false;
    std::vector<QVert> swapped = triangle();   // two corners trade places
    std::swap(swapped[0].x, swapped[1].x);

    struct Case {
        const char* what;
        float x_a, x_b;
        ModelHead head_a, head_b;
        std::vector<QVert> verts_b;
        bool matched;
        uint64_t steady, moved;
    } cases[] = {
        {"a small step", 0, 0.5f, {}, {}, triangle(), true, 1, 0},
        {"a new texture address: the second key", 0, 0.5f, texture_a, texture_b, triangle(), true, 1, 0},
        {"another vertex count: no candidate", 0, 0, {}, {}, four, false, 0, 0},
        // More than three times the larger of its size (1) and a tenth of
        // its depth (1): refused, and counted as moved.
        {"a jump far beyond its size", 0, 3.5f, {}, {}, triangle(), false, 0, 1},
        {"a jump within three sizes: moved but blended", 0, 2.5f, {}, {}, triangle(), true, 0, 1},
        {"motion that is no common shift", 0, 0, {}, {}, swapped, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuarnWriter qa, qb;
        at(qa, c.x_a, triangle(), c.head_a);
        at(qb, c.x_b, c.verts_b, c.head_b);
        Pairing p;
        p.run(qa, qb);
        ASSERT_GE(p.tween.vertex_moves.size(), 3u);
        if (c.matched)
            expect_moved_by(p.prev_x(0), c.x_b - c.x_a);
        else
            expect_unmatched(p.prev_x(0));
        EXPECT_EQ(p.b.builder.steady, c.steady);
        EXPECT_EQ(p.b.builder.moved, c.moved);
    }
}

TEST(ModelKeys, AnAlikeModelNearerThanTheOwnKeysIsTaken)
{
    // The game draws the same two models in the other order.
    QuarnWriter qa, qb;
    at(qa, 0);
    at(qa, 5);
    at(qb, 5);
    at(qb, 0);
    Pairing p;
    p.run(qa, qb);
    expect_moved_by(p.prev_x(0), 0);
    expect_moved_by(p.prev_x(1), 0);
}

TEST(ModelKeys, TheSameGeometryTwiceInAFrameTakesTheFirstOutcome)
{
    QuarnWriter qa, qb;
    at(qa, 0);
    at(qa, 0);
    at(qb, 0.25f);
    at(qb, 0.25f);
    Pairing p;
    p.run(qa, qb);
    expect_moved_by(p.prev_x(0), 0.25f);
    expect_moved_by(p.prev_x(1), 0.25f);
    // Only the first drawing was compared and counted.
    EXPECT_EQ(p.b.builder.steady, 1u);
}

TEST(ModelKeys, WithoutATweenKeysAreStillRegistered)
{
    QuarnWriter qa, qb;
    at(qa, 0);
    at(qb, 0.25f);
    at(qb, 3);
    Pairing p;
    p.run(qa, qb, false);
    EXPECT_EQ(p.b.builder.steady, 0u);
    EXPECT_EQ(p.b.builder.moved, 0u);
    ASSERT_EQ(p.second.models.size(), 2u);
    EXPECT_EQ(p.second.points.size(), 2u * 3 * 6);
    // Own and second keys, and one base for both drawings.
    EXPECT_EQ(p.second.index.size(), 4u);
    EXPECT_EQ(p.second.index.at(p.second.models[1].key), 1u);
    ASSERT_EQ(p.second.by_base.size(), 2u);
    EXPECT_EQ(p.second.by_base.begin()->first, std::next(p.second.by_base.begin())->first);
    // The batch body filled the points: eye-space position and normal.
    EXPECT_FLOAT_EQ(p.second.points[6 * 3 + 0], 3.0f);
    EXPECT_FLOAT_EQ(p.second.points[6 * 3 + 2], -10.0f);
    EXPECT_FLOAT_EQ(p.second.points[6 * 3 + 5], 1.0f);
    EXPECT_EQ(p.second.models[0].key, p.first.models[0].key);
}

} // namespace
