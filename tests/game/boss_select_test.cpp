// The boss select on the fighter select screen.
#include "game/boss_select.h"

#include "tests/game/game_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace gametest;
using orvex2::EditionKind;

constexpr uint32_t kName = 0x500000;

// A select table: slot 0 hidden with `slot0` in it, slots 1-17 holding
// fighters 0-16 (skipping 13 = the boss) and a name text at slot 0's word.
struct Select {
    orvex2::Board& board;
    uint32_t table, cursors;

    Select(orvex2::Board& b, const char (&name)[6], uint8_t slot0_shown, uint8_t slot0) : board(b)
    {
        EXPECT_TRUE(orvex2::select_addresses(b, table, cursors));
        put8(b, table, slot0_shown);
        put8(b, table + 1, slot0);
        put32(b, table + 4, ptr(kName));
        put_bytes(b, kName, name, 6);
        for (int s = 1; s < 18; ++s) {
            put8(b, table + 12 * s, 1);
            put8(b, table + 12 * s + 1, static_cast<uint8_t>(s - 1 < 13 ? s - 1 : s));
        }
    }
    uint8_t fighter(int slot) const { return get8(board, table + 12 * slot + 1); }
    uint8_t byte(int slot, int k) const { return get8(board, table + 12 * slot + k); }
    void cursor(int side, uint8_t slot) { put8(board, cursors + side, slot); }
    void hold(int side, bool on) { board.lurrow.input[side] = on ? orvex2::jvs_input::kPush1 : 0; }
};

TEST(BossSelect, SwapsTheBossOutOfItsHiddenSlot)
{
    auto board = make_board(EditionKind::zk4zam);
    RecordingRecompiler rec;
    board->cpu.rec = &rec;
    Select sel(*board, orvex2::placeholder::kBossName, 0, 13);
    sel.cursor(0, 3);
    sel.hold(0, true);
    orvex2::ferrith_select(*board, 1);
    EXPECT_EQ(sel.fighter(3), 13);
    EXPECT_EQ(sel.fighter(0), 2);
    EXPECT_EQ(rec.told, (std::vector<Told>{{sel.table, 4}, {sel.table + 36, 4}}));
    orvex2::ferrith_select(*board, 1);  // nothing more while held
    EXPECT_EQ(rec.told.size(), 2u);

    // The cursor moves on: the boss goes with it.
    sel.cursor(0, 5);
    orvex2::ferrith_select(*board, 1);
    EXPECT_EQ(sel.fighter(3), 2);
    EXPECT_EQ(sel.fighter(5), 13);
    EXPECT_EQ(sel.fighter(0), 4);

    // Released (or the side not enabled): the boss goes back to slot 0.
    orvex2::ferrith_select(*board, 0);
    EXPECT_EQ(sel.fighter(5), 4);
    EXPECT_EQ(sel.fighter(0), 13);
}

TEST(BossSelect, SideOneWinsAndCursorsOutsideTheGridDoNothing)
{
    auto board = make_board(EditionKind::zk4);
    Select sel(*board, orvex2::placeholder::kBossName, 0, 13);
    sel.cursor(0, 2);
    sel.cursor(1, 7);
    sel.hold(0, true);
    sel.hold(1, true);
    orvex2::ferrith_select(*board, 3);
    EXPECT_EQ(sel.fighter(2), 13);
    EXPECT_EQ(sel.fighter(7), 6);
    orvex2::ferrith_select(*board, 2);  // only side 2 enabled
    EXPECT_EQ(sel.fighter(2), 1);
    EXPECT_EQ(sel.fighter(7), 13);

    for (uint8_t c : {0, 18}) {
        auto other = make_board(EditionKind::zk4cart);
        Select s(*other, orvex2::placeholder::kBossName, 0, 13);
        s.cursor(0, c);
        s.hold(0, true);
        orvex2::ferrith_select(*other, 1);
        EXPECT_EQ(s.fighter(0), 13) << int(c);
    }

    // Another name at slot 0, or slot 0 shown: not the table meant.
    auto other = make_board(EditionKind::zk4);
    Select wrong(*other, orvex2::placeholder::kFirstFighterName, 0, 13);
    wrong.cursor(0, 2);
    wrong.hold(0, true);
    orvex2::ferrith_select(*other, 1);
    EXPECT_EQ(wrong.fighter(2), 1);
    put_bytes(*other, kName, orvex2::placeholder::kBossName, 6);
    put8(*other, wrong.table, 1);
    orvex2::ferrith_select(*other, 1);
    EXPECT_EQ(wrong.fighter(2), 1);
}

class HalvaneBoss : public testing::Test {
protected:
    BoardPtr board = make_board(EditionKind::zk4halvn);
    Select sel{*board, orvex2::placeholder::kFirstFighterName, 1, 0};
    const uint32_t chosen = 0x2926E0;

    HalvaneBoss()
    {
        put8(*board, 0x243148, 3);
        put8(*board, 0x29928C, 1);
    }
};

TEST_F(HalvaneBoss, StandsInFromHoldingUntilTheCursorLeaves)
{
    sel.cursor(0, 4);
    sel.cursor(1, 9);
    put32(*board, chosen, 3);  // the game's choice under the cursor
    sel.hold(0, true);
    orvex2::ferrith_select(*board, 1);
    EXPECT_EQ(sel.fighter(4), 13);
    EXPECT_EQ(sel.byte(4, 2), 4);
    EXPECT_EQ(sel.byte(4, 3), 1);
    EXPECT_EQ(get32(*board, chosen), 13u);

    sel.hold(0, false);
    orvex2::ferrith_select(*board, 1);  // still there without the buttons
    EXPECT_EQ(sel.fighter(4), 13);

    sel.cursor(0, 5);
    put32(*board, chosen, 13);
    orvex2::ferrith_select(*board, 1);
    EXPECT_EQ(sel.fighter(4), 3);
    EXPECT_EQ(sel.byte(4, 2), 0);
    EXPECT_EQ(sel.byte(4, 3), 0);
}

TEST_F(HalvaneBoss, OtherSideOnTheSlotGetsTheSlotsOwnFighter)
{
    sel.cursor(0, 4);
    sel.cursor(1, 4);
    put32(*board, chosen, 3);
    sel.hold(0, true);
    orvex2::ferrith_select(*board, 1);
    put32(*board, chosen + 4, 13);  // the game took the boss for side 2 too
    orvex2::ferrith_select(*board, 1);
    EXPECT_EQ(get32(*board, chosen + 4), 3u);
    EXPECT_EQ(get32(*board, chosen), 13u);
    EXPECT_EQ(sel.byte(4, 3), 1);

    // Side 2 holds the buttons there as well: both keep it.
    sel.hold(1, true);
    orvex2::ferrith_select(*board, 3);
    EXPECT_EQ(sel.byte(4, 3), 3);
    EXPECT_EQ(get32(*board, chosen + 4), 13u);
}

TEST_F(HalvaneBoss, OutsideTheSelectEverySlotIsPutBack)
{
    sel.cursor(0, 4);
    put32(*board, chosen, 3);
    sel.hold(0, true);
    orvex2::ferrith_select(*board, 1);
    ASSERT_EQ(sel.fighter(4), 13);
    put8(*board, 0x243148, 5);
    orvex2::ferrith_select(*board, 3);
    EXPECT_EQ(sel.fighter(4), 3);
    EXPECT_EQ(sel.byte(4, 2), 0);

    // In mode 4 nothing new comes in.
    put8(*board, 0x243148, 4);
    orvex2::ferrith_select(*board, 1);
    EXPECT_EQ(sel.fighter(4), 3);
}

} // namespace
