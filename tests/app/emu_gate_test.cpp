// The emulation gate's grant: what the emulation thread may run after a turn.
#include "app/emu_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(EmuGate, AHeldGameStopsAtOnceAndDropsTheFieldsItsClockOwed)
{
    EmuGate gate;
    // A slow machine: the clock granted 3,600 fields, the game ran 600.
    gate.grant(3600, false);
    gate.published_field.store(600);
    gate.grant(2, true);
    EXPECT_EQ(gate.fields_granted, 600);
    // Played again, it goes on from where it stopped, not from the old debt.
    gate.grant(2, false);
    EXPECT_EQ(gate.fields_granted, 602);
}

TEST(EmuGate, AGameBehindItsClockIsOwedAFewFieldsNotTheWholeDebt)
{
    EmuGate gate;
    // A slow start: the clock grants 2 fields a turn for 40 turns while the
    // game finishes none.
    for (int turn = 0; turn < 40; ++turn) {
        gate.grant(2, false);
        gate.limit_lead(8);
    }
    EXPECT_EQ(gate.fields_granted, 8);
    // Up to speed, it runs on from there, not 72 fields in a burst.
    gate.published_field.store(8);
    gate.grant(2, false);
    gate.limit_lead(8);
    EXPECT_EQ(gate.fields_granted, 10);
    // A game that keeps up is granted what its clock says.
    gate.published_field.store(10);
    gate.grant(6, false);
    gate.limit_lead(8);
    EXPECT_EQ(gate.fields_granted, 16);
}

// The frames the emulation thread would hand over for drawing while it
// runs every field granted so far.
std::vector<bool> frames_drawn(EmuGate& gate)
{
    std::vector<bool> drawn;
    while (gate.fields_run < gate.fields_granted) {
        gate.field_starts(kFieldsAhead);
        drawn.push_back(!gate.frame_unseen());
        ++gate.fields_run;
        gate.published_field.store(gate.fields_run);
        gate.field_ended();
    }
    return drawn;
}

TEST(EmuGate, AGameCatchingUpDrawsOnlyTheLastFieldOfItsGrant)
{
    EmuGate gate;
    // The slow first fields while the sound is held: 40 owed, half a
    // second of them made up, and only the last one's picture drawn.
    gate.grant(40, false);
    gate.limit_lead(kFieldsAheadHeld);
    std::vector<bool> expected(kFieldsAheadHeld, false);
    expected.back() = true;
    EXPECT_EQ(frames_drawn(gate), expected);
    // Owed more again while it runs: still catching up until all are run.
    gate.grant(3, false);
    gate.field_starts(kFieldsAhead);
    ++gate.fields_run;
    gate.field_ended();
    gate.grant(1, false);
    EXPECT_EQ(frames_drawn(gate), (std::vector<bool>{false, false, true}));
    // A turn a field late (two fields owed) is no catch-up: both are drawn,
    // one for this turn and one for the next.
    gate.grant(2, false);
    EXPECT_EQ(frames_drawn(gate), (std::vector<bool>{true, true}));
}

TEST(EmuGate, AMatchBegunDuringACatchUpShowsItsFrames)
{
    EmuGate gate;
    // The slow start: the game is catching up, 30 fields behind.
    gate.grant(40, false);
    gate.limit_lead(kFieldsAheadHeld);
    gate.field_starts(kFieldsAhead);
    ASSERT_TRUE(gate.frame_unseen());
    // A match begins: its fields run on the main thread, one a turn, and
    // the emulation thread, standing aside, never ends its catch-up.
    for (int turn = 0; turn < 3; ++turn) {
        ++gate.fields_run;
        gate.grant_ran(1);
        EXPECT_FALSE(gate.frame_unseen()) << turn;
    }
}

} // namespace
