// Rank levels and the texts that name them.
#include "customise/ranks.h"

#include <gtest/gtest.h>

namespace {

// Checks how points become a rank level from 0 to 30 and how a level is put into words. The point
// table is tested both ways, from points to level and from a level back to its first points. The
// wording tests pass in a small table of texts by key, while the language number that goes with it
// changes how the ordinals are written.
ranks::Texts english(int language = 0)
{
    return {language, [](int key) -> std::string {
                switch (key) {
                case 1012: return "{n} kyu";
                case 1013: return "{n} dan";
                case 1014: return "1st dan";
                case 1038: return "KYU";
                case 1039: return "DAN";
                case 1040: return "1";
                // Eleven titles: level 20 reads "title 1" and level 25 "title 6". Other unknown
                // keys give an empty text.
                default: return key >= 1015 && key <= 1025 ? "title " + std::to_string(key - 1014) : "";
                }
            }};
}

TEST(RankLevel, FollowsThePointTable)
{
    const std::pair<int, int> cases[] = {{0, 0},   {1, 0},    {2, 1},   {19, 9},     {20, 10}, {23, 10},
                                         {24, 11}, {479, 29}, {480, 30}, {100000, 30}, {-3, 0}};
    for (auto [points, level] : cases)
        EXPECT_EQ(rank_level(points), level) << points;
    // One point below a level's start must still be the level before, so a gap or overlap in the
    // table fails here.
    for (int level = 0; level <= 30; ++level) {
        EXPECT_EQ(rank_level(rank_start(level)), level);
        if (level > 0) {
            EXPECT_EQ(rank_level(rank_start(level) - 1), level - 1);
        }
    }
    EXPECT_EQ(rank_start(29), 438);
}

TEST(RankName, ReadsInTheLanguage)
{
    // Kyu count down and dan count up: level 8 is 10 - 8 = 2nd kyu, level 12 is 12 - 9 = 3rd dan.
    // Levels outside the range read as the nearest end.
    const std::pair<int, const char*> cases[] = {{0, "10th kyu"}, {-5, "10th kyu"}, {8, "2nd kyu"}, {9, "1st kyu"},
                                                 {10, "1st dan"}, {12, "3rd dan"},  {19, "10th dan"},
                                                 {20, "title 1"}, {40, "title 11"}};
    for (auto [level, name] : cases)
        EXPECT_EQ(rank_name(level, english()), name) << level;
    EXPECT_EQ(rank_name(9, english(7)), "1er kyu");
    EXPECT_EQ(rank_name(11, english(7)), "2e dan");
    EXPECT_EQ(rank_name(11, english(2)), "2 dan");
    EXPECT_EQ(ordinal_text(3, english(8)), "3-\u0439");
}

TEST(RankParts, NumberAndUnitOfTheCard)
{
    std::string number, unit;
    // Starts true so that the check for false proves the call wrote it.
    bool title = true;
    rank_parts(10, number, unit, title, english());
    EXPECT_EQ(number, "1");
    EXPECT_EQ(unit, "DAN");
    EXPECT_FALSE(title);
    rank_parts(25, number, unit, title, english());
    EXPECT_EQ(number, "title 6");
    // The DAN left by the call before must be cleared.
    EXPECT_EQ(unit, "");
    EXPECT_TRUE(title);
    rank_parts(-1, number, unit, title, english());
    EXPECT_EQ(number, "10");
    EXPECT_EQ(unit, "KYU");
    rank_parts(13, number, unit, title, english());
    EXPECT_EQ(number, "4");
    EXPECT_EQ(unit, "DAN");
}

} // namespace
