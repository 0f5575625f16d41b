// The shared row helpers and the render-scale and antialiasing rules.
#include "pages/rows.h"
#include "tests/pages/pages_fixture.h"

#include <gtest/gtest.h>

namespace {

using pages::join_list;

TEST(PageRows, JoinListSkipsEmptyTexts)
{
    struct Case {
        std::vector<std::string> texts;
        std::string joined;
    } cases[] = {
        {{}, ""},
        {{"", ""}, ""},
        {{"", "B"}, "B"},
        {{"A", "", "C"}, "A, C"},
        {{"A", "B", "C"}, "A, B, C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(join_list(c.texts.data(), c.texts.size()), c.joined);
}

TEST(PageRows, RingsWrapAndStepsClamp)
{
    EXPECT_EQ(pages::ring_step(0, -1, 5), 4);
    EXPECT_EQ(pages::ring_step(4, +1, 5), 0);
    EXPECT_EQ(pages::ring_step(7, +1, 3), 2);  // a stored value beyond the ring wraps into it
    EXPECT_EQ(pages::clamp_step(150, 5, 50, 150), 150);
    EXPECT_EQ(pages::clamp_step(50, -5, 50, 200), 50);
}

TEST(PageRows, ScaleAndAntialiasingInForce)
{
    struct Case {
        int scale, aa, busy;
        int scale_now, aa_now;
    } cases[] = {
        {2, 3, 0, 2, 3},
        {4, 3, 0, 4, 2},
        {6, 2, 0, 6, 1},
        {2, 3, 2, 2, 1},  // level 2 turns antialiasing off, scale kept
        {3, 2, 3, 2, 1},  // with AA above 1x, level 3 is the first scale step
        {3, 1, 3, 1, 1},  // with AA at 1x, level 2 already lowers the scale
        {1, 1, 9, 1, 1},  // never below 1x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.aa << " " << c.busy);
        EXPECT_EQ(pages::scale_in_force(c.scale, c.aa, c.busy), c.scale_now);
        EXPECT_EQ(pages::aa_in_force(c.scale, c.aa, c.busy), c.aa_now);
    }
}

using pagestest::Pages;

TEST_F(Pages, BackRowReturnsToTheRowSelectedBelow)
{
    open_on(pages::pause_page(rig->pause), 2);
    enter();  // Sound
    ASSERT_EQ(menu->pages.size(), 2u);
    menu->select(int(top().items.size()) - 1);
    enter();
    ASSERT_EQ(menu->pages.size(), 1u);
    EXPECT_EQ(menu->selected, 2);
}

} // namespace
