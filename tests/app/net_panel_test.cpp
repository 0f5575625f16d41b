// The net panel's grade of a connection, its stall measure and the rule by
// which the behind warning shows and goes.
#include "app/net_panel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(NetPanel, GradesByTheWorseOfDelayAndRollbackByStallsAndByInterruption)
{
    struct Case {
        int delay, rollback;
        bool interrupted;
        double stall_rate;
        int quality;
    } cases[] = {
        {2, 1, false, 0.0, 0},
        {7, 7, false, 0.0, 0},
        {8, 0, false, 0.0, 1},   // a delay of 8 is fair
        {0, 8, false, 0.0, 1},   // so is a rollback of 8
        {10, 10, false, 0.0, 1},
        {11, 0, false, 0.0, 2},  // above 10 is poor
        {0, 11, false, 0.0, 2},
        {2, 1, false, 3.0, 0},   // 3 stalled frames a second are still good
        {2, 1, false, 3.1, 1},
        {2, 1, false, 10.0, 1},
        {2, 1, false, 10.1, 2},
        {0, 0, true, 0.0, 2},    // interrupted is poor whatever the figures
    };
    for (const Case& c : cases)
        EXPECT_EQ(connection_quality(c.delay, c.rollback, c.interrupted, c.stall_rate), c.quality)
            << c.delay << " " << c.rollback << " " << c.interrupted << " " << c.stall_rate;
}

TEST(NetPanel, MeasuresStalledFramesPerSecondOverWindowsOfASecondOrMore)
{
    NetGrading g;
    measure_stalls(g, 100, 0);  // the first window starts
    EXPECT_EQ(g.stall_rate, 0);
    measure_stalls(g, 150, 500);  // under a second: nothing measured yet
    EXPECT_EQ(g.stall_rate, 0);
    EXPECT_EQ(g.stall_base_at, 0);
    // 173.9 ms stalled in one second: 10 frames of 17.39 ms.
    measure_stalls(g, 100 + 173.91304347826086, 1000);
    EXPECT_NEAR(g.stall_rate, 10.0, 1e-9);
    EXPECT_EQ(g.stall_base_at, 1000);
    // A lower total (a new session) and a gap over 3 s both start afresh.
    measure_stalls(g, 50, 2000);
    EXPECT_EQ(g.stall_rate, 0);
    EXPECT_EQ(g.stall_base, 50);
    measure_stalls(g, 400, 5001);
    EXPECT_EQ(g.stall_rate, 0);
    EXPECT_EQ(g.stall_base_at, 5001);
}

// Each step: the time, the frame advantage and the stall rate of the
// moment, and the warning expected on show after it.
struct Step {
    double at, advantage, stall_rate;
    int shown;
};

void run(const std::vector<Step>& steps)
{
    NetGrading g;
    for (const Step& s : steps) {
        g.stall_rate = s.stall_rate;
        EXPECT_EQ(behind_warning(g, s.advantage, s.at), s.shown) << "at " << s.at;
    }
}

TEST(NetPanel, BehindWarningShowsAfterFiveSecondsOfOneSignal)
{
    // Ahead without stalls: this side only runs ahead, nobody is behind.
    run({{0, 4.0, 2.9, 0}, {6000, 4.0, 2.9, 0}});
    // Ahead and stalling: the opponent's computer can't keep up.
    run({{0, 4.0, 3.5, 0}, {4999, 4.0, 3.5, 0}, {5000, 4.0, 3.5, 1}});
    // Behind: this computer.
    run({{0, -4.0, 0, 0}, {2500, -5.0, 0, 0}, {5000, -4.0, 0, 2}});
    // A signal that breaks off starts its five seconds again.
    run({{0, -4.0, 0, 0}, {3000, 0, 0, 0}, {4000, -4.0, 0, 0}, {8000, -4.0, 0, 0}, {9000, -4.0, 0, 2}});
}

TEST(NetPanel, BehindWarningGoesFiveSecondsAfterTheSignalLeftIt)
{
    run({{0, -4.0, 0, 0},
         {5000, -4.0, 0, 2},
         {6000, 0, 0, 2},    // the clearing clock starts
         {7000, -4.0, 0, 2}, // back for a moment: the warning stays, the clock runs on
         {8000, 0, 0, 2},
         {10999, 0, 0, 2},
         {11000, 0, 0, 0}});
    // Turning into the other warning: the new one shows once it has lasted 5 s.
    run({{0, -4.0, 0, 0}, {5000, -4.0, 0, 2}, {6000, 4.0, 5.0, 2}, {11000, 4.0, 5.0, 1}});
}

} // namespace
