// unlocks.ini, the versus watcher and the update after a versus game.
#include "customise/progress.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char kHeader[] =
    "# Items earned by playing: fighter = profile, fighter, rank points, wins, losses, the items earned\n"
    "# (64 hex digits, a bit an item by its number, item 255's first); titles = profile, fighter, versus games,\n"
    "# shown (1 the highest), the ninth, the 8 kinds' levels and their 24 point counts (Halvane's titles)\n";

// One entry for each of the 4 profiles and 16 fighters, all at their defaults when a test begins.
struct UnlocksFile : ::testing::Test {
    zktest::TempDir dir;
    std::string path = dir.file("unlocks.ini");
    FighterProgress progress[4][16];
};

TEST_F(UnlocksFile, DefaultsWriteOnlyTheHeader)
{
    write_unlocks(progress, path);
    EXPECT_EQ(zktest::read_text(path), kHeader);
}

TEST_F(UnlocksFile, EarnedItemsAreWrittenHighestFirst)
{
    FighterProgress& p = progress[1][7];
    p.rank_points = 5;
    p.wins = 2;
    p.losses = 1;
    p.set_item(1);
    p.set_item(255);
    progress[3][0].ninth_title = 1;  // title data alone still gets a fighter line
    write_unlocks(progress, path);
    // The first hex digit covers items 255 to 252 and the last one items 3 to 0. Item 255 is
    // therefore a leading 8 and item 1 a closing 2, with 62 zeros between them. Fighter 7 has no
    // titles line because its title data is untouched, and the 1 for the shown title in the other
    // entry is the default.
    std::string expected = std::string(kHeader) + "fighter = 1 7 5 2 1 8" + std::string(62, '0') + "2\n" +
                           "fighter = 3 0 0 0 0 " + std::string(64, '0') + "\n" +
                           "titles = 3 0 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    EXPECT_EQ(zktest::read_text(path), expected);
}

TEST_F(UnlocksFile, ReaderFollowsItsRules)
{
    std::string t36 = "titles = 0 1";
    // Two numbers plus 34 make 36, one short of the 37 a titles line needs: profile, fighter, 3
    // single values, 8 levels and 24 points.
    for (int i = 0; i < 34; ++i)
        t36 += " 3";
    zktest::write_text(path, "fighter = 0 0 -4 3 2 f\n"
                             " fighter=1 2 10 0 0 00000000000000000000000000000000000000000000000000000000000000A1\n"
                             "fighter = 4 0 1 1 1 F\n"
                             "fighter = 0 16 1 1 1 F\n"
                             "fighter = 0 3 1 1\n" +
                                 t36 + "\n"
                                 "titles = 2 5 300 0 7 9 1 2 3 4 5 6 7 70000 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 "
                                 "17 18 19 20 21 22 23 99 99\n");
    // Unlike the looks reader, this one does not lay the file over old values: a fighter without a
    // line must come back as new.
    progress[0][5].wins = 9;  // everything goes back to its defaults first
    read_unlocks(progress, path.c_str());

    const FighterProgress& a = progress[0][0];
    EXPECT_EQ(a.rank_points, 0);
    EXPECT_EQ(a.wins, 3);
    // A short item string is read from the left, so the lone "f" fills the first digit, items 252
    // to 255, and the missing digits count as 0. Lower case is accepted.
    for (unsigned item = 0; item < 256; ++item)
        EXPECT_EQ(a.has_item(item), item >= 252) << item;
    const FighterProgress& b = progress[1][2];
    EXPECT_EQ(b.rank_points, 10);
    // The last two digits, A1, are 1010 0001 in binary: bits 7, 5 and 0.
    for (unsigned item = 0; item < 256; ++item)
        EXPECT_EQ(b.has_item(item), item == 0 || item == 5 || item == 7) << item;
    EXPECT_EQ(progress[0][5].wins, 0);
    EXPECT_EQ(progress[0][3], FighterProgress{});
    EXPECT_EQ(progress[0][1], FighterProgress{});  // 36 numbers are too few

    const FighterProgress& t = progress[2][5];
    // Each number is limited to its own range: 300 games to 255, the ninth title's 7 to 1, level 9
    // to 7 and 70000 points to 65535. The two 99s after the last point count are ignored.
    EXPECT_EQ(t.versus_games, 255);
    EXPECT_EQ(t.title_shown, 0);
    EXPECT_EQ(t.ninth_title, 1);
    EXPECT_EQ(t.title_levels[0], 7);
    EXPECT_EQ(t.title_levels[7], 7);
    EXPECT_EQ(t.title_points[0], 65535);
    EXPECT_EQ(t.title_points[23], 23);
}

TEST_F(UnlocksFile, WrittenArrayReadsBackTheSame)
{
    for (int p = 0; p < 4; ++p)
        for (int f = 0; f < 16; f += 5) {
            FighterProgress& e = progress[p][f];
            // Points differ for every profile and fighter written, and so do the first items set
            // below, so an entry read back into the wrong place cannot compare equal. Only
            // fighters 0, 5, 10 and 15 are filled; the final loop also checks that the others stay
            // at their defaults.
            e.rank_points = p * 100 + f;
            e.wins = f;
            e.losses = p;
            for (unsigned item = static_cast<unsigned>(p + f); item < 256; item += 37)
                e.set_item(item);
            e.versus_games = static_cast<uint8_t>(f * 10);
            e.title_shown = static_cast<uint8_t>(f & 1);
            e.title_levels[p] = 5;
            e.title_points[f] = 60000;
        }
    write_unlocks(progress, path);
    FighterProgress back[4][16];
    read_unlocks(back, path.c_str());
    for (int p = 0; p < 4; ++p)
        for (int f = 0; f < 16; ++f)
            EXPECT_EQ(back[p][f], progress[p][f]) << p << " " << f;
}

// Makes one snapshot of the game for the tracker. In these tests mode 9 is the running fight and
// mode 15 its end, and the wins are each side's count so far.
orvex2::GameState state(int mode, bool p1, bool p2, int f1, int f2, int w1, int w2)
{
    orvex2::GameState s;
    s.mode = mode;
    s.joined[0] = p1;
    s.joined[1] = p2;
    s.fighter[0] = f1;
    s.fighter[1] = f2;
    s.wins[0] = w1;
    s.wins[1] = w2;
    return s;
}

TEST(VersusTracking, ReportsEachPersonOnceAtTheEnd)
{
    VersusTracker t;
    std::vector<VersusResult> out;
    // The tracker has to see the fight at 0 to 0 to take it as begun. Later calls with the same
    // tracker build on this one.
    EXPECT_FALSE(track_versus_results(t, state(9, true, false, 4, 13, 0, 0), out));
    EXPECT_FALSE(track_versus_results(t, state(9, true, false, 4, 13, 1, 0), out));
    ASSERT_TRUE(track_versus_results(t, state(15, true, false, 4, 13, 2, 1), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].side, 0);
    EXPECT_EQ(out[0].fighter, 4);
    EXPECT_EQ(out[0].won, 1);
    EXPECT_EQ(out[0].against_person, 0);
    EXPECT_EQ(out[0].ranked, 1);
    // The game stays in mode 15 for more than one call, and the result must not be counted twice.
    // The list is emptied even when there is nothing to report.
    EXPECT_FALSE(track_versus_results(t, state(15, true, false, 4, 13, 2, 1), out));
    EXPECT_TRUE(out.empty());

    // Two people: both sides, the fighters as they were when it began.
    track_versus_results(t, state(3, true, true, 0, 0, 0, 0), out);
    track_versus_results(t, state(9, true, true, 2, 7, 0, 0), out);
    // The joined flags and fighters are already cleared here, so the results can only hold 2 and 7
    // if these were stored at the start. The wins are taken from this last state: 1 to 3 makes
    // side 1 the winner.
    ASSERT_TRUE(track_versus_results(t, state(15, false, false, 0, 0, 1, 3), out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].fighter, 2);
    EXPECT_EQ(out[0].won, 0);
    EXPECT_EQ(out[1].fighter, 7);
    EXPECT_EQ(out[1].won, 1);
    EXPECT_EQ(out[1].against_person, 1);
}

TEST(VersusTracking, DrawsAndGamesSeenFromTheMiddleCountForNobody)
{
    VersusTracker t;
    std::vector<VersusResult> out;
    track_versus_results(t, state(9, true, true, 1, 2, 0, 0), out);
    EXPECT_FALSE(track_versus_results(t, state(15, true, true, 1, 2, 2, 2), out));

    VersusTracker late;
    // The first state seen already stands at 1 to 0, so the start was missed and the clear 2 to 0
    // end gives no result.
    track_versus_results(late, state(9, true, true, 1, 2, 1, 0), out);
    EXPECT_FALSE(track_versus_results(late, state(15, true, true, 1, 2, 2, 0), out));
}

// One case: the points before, how the game went, and the points, level and number of new items
// expected afterwards.
struct RankedGame {
    int points;
    bool won, person, ranked;
    int points_after, level_after;
    size_t draws;
};

TEST(VersusUpdate, PointsFloorsAndDraws)
{
    // A ranked win gives 2 points against a person and 1 otherwise, and a ranked loss takes 1.
    // From 18 points a win against a person reaches 20, level 10, which earns the second draw. An
    // unranked win leaves the points alone but still draws one item.
    const RankedGame cases[] = {
        {20, false, true, true, 20, 10, 0},    // a loss never drops below the level's start
        {21, false, true, true, 20, 10, 0},
        {21, false, true, false, 21, 10, 0},   // unranked: only the loss counts
        {5, false, true, true, 5, 2, 0},       // kyu ranks lose nothing
        {19, true, false, true, 20, 10, 2},    // one for the win, one for the level
        {18, true, true, true, 20, 10, 2},
        {0, true, true, true, 2, 1, 2},
        {30, true, true, false, 30, 12, 1},
    };
    std::vector<uint8_t> lists[4] = {{10, 11}, {11, 12}, {13}, {14, 15, 16}};
    for (const RankedGame& c : cases) {
        FighterProgress p;
        p.rank_points = c.points;
        ProgressChange ch = record_versus_result(p, 3, c.won, c.person, lists, c.ranked);
        EXPECT_EQ(p.rank_points, c.points_after) << c.points;
        EXPECT_EQ(ch.level_after, c.level_after) << c.points;
        // The game is counted as won or lost even when it is unranked and the points stay put.
        EXPECT_EQ(p.wins + p.losses, 1);
        ASSERT_EQ(ch.new_items.size(), c.draws) << c.points;
        for (uint8_t item : ch.new_items) {
            EXPECT_TRUE(p.has_item(item));
            // The draw is not fixed, so the test accepts whatever the four lists hold, 10 to 16.
            EXPECT_TRUE(item >= 10 && item <= 16);
        }
        if (c.draws == 2) {
            // Item 11 is in two lists, so the second draw must leave out what the first has just
            // given.
            EXPECT_NE(ch.new_items[0], ch.new_items[1]);
        }
    }
}

TEST(VersusUpdate, DrawsOnlyWhatIsNotYetEarned)
{
    std::vector<uint8_t> lists[4] = {{1, 2}, {2}, {}, {}};
    FighterProgress p;
    p.set_item(1);
    ProgressChange first = record_versus_result(p, 0, true, true, lists, true);
    ASSERT_EQ(first.new_items.size(), 1u);  // 0 -> 2 points is level 1: two draws, one candidate
    EXPECT_EQ(first.new_items[0], 2);
    // Points go from 2 to 4, level 2, which again allows two draws, but items 1 and 2 are both
    // earned and the other lists are empty. Running out of items must not hold back the level.
    ProgressChange second = record_versus_result(p, 0, true, true, lists, true);
    EXPECT_TRUE(second.new_items.empty());
    EXPECT_EQ(second.level_after, 2);
}

TEST(UnlockedLook, DropsWhatTheProfileHasNotEarned)
{
    FighterProgress p;
    p.rank_points = 18;  // level 9: moves yes, the ZK1 model no
    p.set_item(3);
    orvex2::Zk4Look look;
    look.items[0] = 7;
    look.items[1] = 3;
    look.b_items[2] = 7;
    look.zk1 = 1;
    look.moves = 2;
    look.rgb[0] = 0x1FF0000;
    look.own_b = 1;
    // The result is a copy and the look passed in stays whole, which the later calls rely on.
    // Items not earned become 0 in both costumes, while own colours and the costume B switch need
    // no unlocking.
    orvex2::Zk4Look out = unlocked_look(p, look);
    EXPECT_EQ(out.items[0], 0);
    EXPECT_EQ(out.items[1], 3);
    EXPECT_EQ(out.b_items[2], 0);
    EXPECT_EQ(out.zk1, 0);
    EXPECT_EQ(out.moves, 2);
    EXPECT_EQ(out.rgb[0], 0x1FF0000u);
    EXPECT_EQ(out.own_b, 1);
    // 16 points are level 8, one level too low for the changed moves.
    p.rank_points = 16;
    EXPECT_EQ(unlocked_look(p, look).moves, 0);
    p.rank_points = 20;
    EXPECT_EQ(unlocked_look(p, look).zk1, 1);
    // Without a progress record nothing is locked, and the look comes back unchanged.
    EXPECT_TRUE(unlocked_look(nullptr, look) == look);
}

} // namespace
