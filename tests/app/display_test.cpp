// The custom picture ratio: one valid value for the game's aspect patch and
// the picture's width alike; the frame limit's rate.
#include "app/display.h"
#include "rend/wide_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(CustomPictureRatio, IsFiniteAtLeastFourByThreeAndFitsTheGpusImage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float ratio;
        int scale;
        float expected;
    } cases[] = {
        {16.0f / 9.0f, 2, 16.0f / 9.0f}, {nan, 1, 4.0f / 3.0f},   {inf, 1, 4.0f / 3.0f}, {100.0f, 1, 34.1333333f}, {-2.0f, 1, 4.0f / 3.0f},
        {1.0f, 3, 4.0f / 3.0f},          {3.6f, 6, 3.6f},         {3.6f, 16, 2.1333333f}, {3.6f, 0, 3.6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " at " << c.scale << "x");
        const float r = custom_picture_ratio(c.ratio, c.scale);
        EXPECT_NEAR(r, c.expected, 1e-5f);
        // The renderer's width for that ratio, times the scale, is an image the GPU can make.
        const orvex2::rend::PictureWidth w = orvex2::rend::picture_width(4, r);
        EXPECT_GE(w.width, 640u);
        EXPECT_LE(int64_t(w.width) * std::max(c.scale, 1), kLargestPictureWidth);
        EXPECT_NEAR(float(w.width), r * 480.0f, 2.0f);
    }
}

// The frame limit's pictures a second: the setting's own number, the
// display's refresh (144 at most) when it is left to the display, and none
// where the display gives no refresh, for the field clock to pace alone; an
// online match at most its field rate, the clock's own pacing at most the
// refresh.
TEST(FrameRateLimit, FollowsTheSettingTheDisplayAndTheMatch)
{
    constexpr double kNone = 1e9;
    const struct {
        int frame_limit;
        double refresh, online, expected;
        bool own_pacing;
    } cases[] = {
        {-1, 60, 0, 60, false},  {-1, 240, 0, 144, false},   {-1, 0, 0, kNone, false},
        {0, 60, 0, kNone, false}, {30, 0, 0, 30, false},       {120, 60, 0, 120, false},
        {-1, 0, 59.5, 59.5, false}, {0, 75, 59.5, 59.5, false}, {0, 75, 0, 75, true},
        {144, 60, 0, 60, true},  {-1, 0, 0, kNone, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.frame_limit << ", refresh " << c.refresh << ", online "
                                        << c.online << ", own pacing " << c.own_pacing);
        EXPECT_EQ(frame_rate_limit(c.frame_limit, c.refresh, c.online, c.own_pacing), c.expected);
    }
}

} // namespace
