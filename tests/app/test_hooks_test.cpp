// The test hooks' lists and the board clock's value; the relaunch's command line.
#include "app/relaunch.h"
#include "app/test_hooks.h"

#include <gtest/gtest.h>

namespace {

TEST(TestHooks, TimedPressesKeepNamesAndRanges)
{
    const std::vector<TimedPress> p = parse_timed_presses("Return@60,Ctrl+Shift+S@100-105,,noat,Size:800x600@10,@7");
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].name, "Return");
    EXPECT_EQ(p[0].from, 60u);
    EXPECT_EQ(p[0].to, 0u);  // the default release
    EXPECT_EQ(p[1].name, "Ctrl+Shift+S");
    EXPECT_EQ(p[1].from, 100u);
    EXPECT_EQ(p[1].to, 105u);
    EXPECT_EQ(p[2].name, "Size:800x600");
    EXPECT_EQ(p[3].name, "");
    EXPECT_EQ(p[3].from, 7u);
    EXPECT_TRUE(parse_timed_presses(nullptr).empty());
}

TEST(TestHooks, BitsHoldTheirTurns)
{
    const std::vector<TestBits> bits = parse_test_bits("start@100,p@5-5,x@10,k@");
    ASSERT_EQ(bits.size(), 2u);
    EXPECT_EQ(test_bits_at(bits, 99), 0u);
    EXPECT_EQ(test_bits_at(bits, 100), 0x8000u);
    EXPECT_EQ(test_bits_at(bits, 103), 0x8000u);
    EXPECT_EQ(test_bits_at(bits, 104), 0u);
    EXPECT_EQ(test_bits_at(bits, 5), 0x200u);
    EXPECT_EQ(test_bits_at(bits, 6), 0u);
}

TEST(TestHooks, ShotsNeedAColon)
{
    const std::vector<Shot> shots = parse_shots("120:a.bmp,nothing,300:dir/b:c.bmp");
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].at, 120);
    EXPECT_EQ(shots[0].file, "a.bmp");
    EXPECT_EQ(shots[1].at, 300);
    EXPECT_EQ(shots[1].file, "dir/b:c.bmp");
}

TEST(BoardClock, CountsFrom1950AndKnowsNoon)
{
    EXPECT_EQ(board_clock_seconds(12345, true, false), 631152000u);  // fixed
    EXPECT_EQ(board_clock_seconds(-5, false, false), 631152000u);
    EXPECT_EQ(board_clock_seconds(86400 + 3600, false, false), 631152000u + 86400 + 3600);
    EXPECT_EQ(board_clock_seconds(86400 + 3600, false, true), 631152000u + 86400 + 43200);
}

TEST(Relaunch, TheGameChoiceIsLeftOut)
{
    EXPECT_EQ(relaunch_arguments({"zk4play", "--game", "x.zip", "--arcade", "--game=y.zip", "a b\\\"c\\", "--scale",
                                  "2"}),
              (std::vector<std::string>{"zk4play", "--arcade", "a b\\\"c\\", "--scale", "2"}));
    // The program's own name stays, whatever it is.
    EXPECT_EQ(relaunch_arguments({"--game", "--game"}), (std::vector<std::string>{"--game"}));
}

} // namespace
