// The emulation gate's grant: what the emulation thread may run after a turn.
#include "app/emu_gate.h"

#include <gtest/gtest.h>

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

} // namespace
