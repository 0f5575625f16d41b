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

} // namespace
