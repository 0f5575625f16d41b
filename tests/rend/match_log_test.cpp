// The matching log: ZK4_MATCHDBG with a texture address logs the models
// whose texture lies in the 256 KiB from it. A binary of its own, since the
// variable is read once per process.
#include "rend/scene_builder.h"

#include "tests/rend/support/quarn_build.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using rendtest::ModelHead;
using rendtest::QuarnBuild;
using rendtest::QuarnWriter;
using rendtest::QVert;

std::vector<QVert> triangle(int n = 3)
{
    std::vector<QVert> v(static_cast<size_t>(n));
    v[1].x = 1;
    v[2].y = 1;
    v.back().strip_end = true;
    return v;
}

void at(QuarnWriter& q, float x, ModelHead head, int n = 3)
{
    q.matrix(rendtest::translation(x, 0, -10));
    q.model(head, 2, triangle(n));
}

TEST(MatchLog, SaysHowEachModelOfTheTexturesWasMatched)
{
    ASSERT_EQ(setenv("ZK4_MATCHDBG", "0x100000", 1), 0);
    ModelHead logged, alike, elsewhere;
    logged.tcw = 0x20000;      // texture at 0x100000
    alike.tcw = 0x20000;
    alike.tsp = 0x12345678;    // another model of the same texture
    elsewhere.tcw = 0x28000;   // 0x140000: past the 256 KiB

    QuarnWriter qa, qb;
    at(qa, 0, logged);
    at(qa, 0, logged);
    at(qa, 0, alike);
    at(qa, 5, alike);
    at(qa, 0, elsewhere);

    at(qb, 0.1f, logged);
    at(qb, 0, logged, 4);
    at(qb, 30, logged);
    at(qb, 0.1f, logged);
    at(qb, 5, alike);
    at(qb, 0.1f, elsewhere);

    orvex2::rend::FrameKeys first, second;
    orvex2::rend::Tween tween;
    QuarnBuild a, b;
    a.builder.cur_keys = &first;
    a.walk(qa);
    b.builder.cur_keys = &second;
    b.builder.prev_keys = &first;
    b.builder.tween = &tween;
    testing::internal::CaptureStderr();
    b.walk(qb);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "match tex 100000 count 3: own key\n"
                    "  moved 0.10, size 1.00, depth 10.00\n"
                    "match tex 100000 count 4: none\n"
                    "match tex 100000 count 3: own key\n"
                    "  moved 30.00, size 1.00, depth 10.00 (not blended)\n"
                    "match tex 100000 count 3: in the place of a list before it\n"
                    "match tex 100000 count 3: nearest alike or second key\n"
                    "  moved 0.00, size 1.00, depth 10.00\n");
}

} // namespace
