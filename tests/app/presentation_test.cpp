// The presentation's backlog rule: a picture left waiting turn after turn.
#include "app/presentation.h"

#include <gtest/gtest.h>

namespace {

// Turns in which one picture is drawn and one taken, with one more waiting
// from the start: the turn in which the clock is asked to hold the game a
// field (-1: none), and the pictures dropped by then.
struct Standing {
    int hold_turn = -1;
    std::uint64_t dropped = 0;
};

Standing standing_backlog(bool may_hold, int turns)
{
    EmuGate gate;
    DrawShared shared;
    ShellStats stats;
    Screenshots shots("unused");
    Standing out;
    {
        Presentation p(gate, shared, stats, shots);
        shared.shown.push_back(new Picture());
        for (int turn = 0; turn < turns && out.hold_turn < 0; ++turn) {
            shared.shown.push_back(new Picture());
            p.take_pictures(1, 0, false, false, may_hold);
            if (p.hold_field)
                out.hold_turn = turn;
        }
    }
    out.dropped = stats.dropped;
    return out;
}

TEST(Presentation, AStandingBacklogHoldsTheGameAFieldInsteadOfDroppingAPicture)
{
    // The clock can wait a field: it is asked to after 20 turns, and
    // nothing is dropped.
    const Standing held = standing_backlog(true, 400);
    EXPECT_EQ(held.hold_turn, 19);
    EXPECT_EQ(held.dropped, 0u);
    // It can't (the sound queue too shallow): the oldest picture goes, but
    // only after five seconds of turns.
    EXPECT_EQ(standing_backlog(false, 300).dropped, 0u);
    const Standing dropped = standing_backlog(false, 302);
    EXPECT_EQ(dropped.hold_turn, -1);
    EXPECT_EQ(dropped.dropped, 1u);
}

} // namespace
