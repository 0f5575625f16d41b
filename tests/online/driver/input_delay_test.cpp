// The automatic input delay from the measured ping, jitter and held-back
// frames, and the statistics lines every 10 s.
#include "tests/online/driver/driver_fixtures.h"

#include <gtest/gtest.h>

namespace {

using onlinetest::Scripted;

// A running match with the automatic delay, polled at a frame rate of
// virtual time: one frame per call.
struct AutoDelay {
    Scripted s{true};
    Online& o = s.o;
    double t = 1000;
    explicit AutoDelay(double ping, double jitter = 0, int capacity = 0)
    {
        o.auto_delay = true;
        s.session().events.push_back({0, "BOB"});
        o.poll(t);
        set(ping, jitter, capacity);
        s.session().frames_run = 121;
    }
    void set(double ping, double jitter = 0, int capacity = 0)
    {
        s.session().ping_ms = ping;
        s.session().jitter_ms = jitter;
        s.session().peer_rerun_capacity = capacity;
    }
    int delay() { return s.session().config.input_delay; }
    // Polls each frame for `ms` of virtual time.
    void run(double ms, const std::function<void()>& each = nullptr)
    {
        for (double end = t + ms; t < end; t += 17.384) {
            ++s.session().frames_run;
            if (each)
                each();
            o.poll(t);
        }
    }
};

TEST(AutoInputDelay, TheFirstChoiceFollowsThePingAndTheOtherSidesReruns)
{
    struct Case {
        double ping, jitter;
        int capacity;
        int delay;
    } cases[] = {
        {80, 10, 3, 1},   // ceil(50 / 17.384) - 3 = 0, but a ping of a frame or more wants 1
        {80, 10, -1, 1},  // capacity unknown counts as 2
        {80, 10, 0, 3},
        {10, 0, 3, 0},    // under a frame: no delay at all
        {400, 100, 0, 15},
    };
    for (const Case& k : cases) {
        AutoDelay a(k.ping, k.jitter, k.capacity);
        testing::internal::CaptureStderr();
        a.run(17);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(a.delay(), k.delay) << k.ping << " " << k.capacity;
        EXPECT_NE(log.find("online: Auto input delay " + std::to_string(k.delay) + " (ping "), std::string::npos) << log;
    }
}

TEST(AutoInputDelay, NothingIsChosenBeforeFrame121)
{
    AutoDelay a(200);
    a.s.session().frames_run = 100;
    a.o.poll(a.t);
    EXPECT_EQ(a.delay(), 2);
    EXPECT_FALSE(a.o.delay_started);
}

TEST(AutoInputDelay, ARaiseWaitsTwoSecondsThenStepsAFrameAtATime)
{
    AutoDelay a(60);  // wants 2, which the handshake chose
    a.run(17);
    ASSERT_EQ(a.delay(), 2);
    a.set(120);  // wants 4
    std::vector<std::pair<uint32_t, int>> changes;
    testing::internal::CaptureStderr();
    a.run(3000, [&] {
        if (changes.empty() || changes.back().second != a.delay())
            changes.push_back({a.s.session().frames_run, a.delay()});
    });
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[1].second, 3);
    EXPECT_EQ(changes[2].second, 4);
    EXPECT_GE(changes[1].first - changes[0].first, 2000 / 17.384);
    EXPECT_GE(changes[2].first - changes[1].first, 6u);
    EXPECT_NE(log.find("online: input delay 2 to 3 (ping 120 ms, jitter 0 ms, for 2 s)"), std::string::npos) << log;
    EXPECT_NE(log.find("online: input delay 3 to 4 (ping 120 ms, jitter 0 ms, for 2 s)"), std::string::npos) << log;
}

TEST(AutoInputDelay, FramesHeldBackTwoWindowsInARowRaiseItByOne)
{
    AutoDelay a(60);
    a.run(16000);  // the held-back rule is off for the first 15 s
    ASSERT_EQ(a.delay(), 2);
    testing::internal::CaptureStderr();
    // About 12 frames held back in every 3 s until the delay has risen; the
    // first window may be cut short, so two whole ones come after it.
    int frames = 0;
    a.run(9100, [&] {
        if (a.delay() < 3 && ++frames % 14 == 0)
            ++a.s.session().stalls;
    });
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.delay(), 3);
    EXPECT_NE(log.find("frames held back in 3 s)"), std::string::npos) << log;
    // The raise is a floor for 15 s although the ping wants less.
    a.set(10);
    a.run(5000);
    EXPECT_EQ(a.delay(), 3);
}

TEST(AutoInputDelay, LoweringWaitsThreeSecondsAndGoesStraightDownBetweenRounds)
{
    for (bool between_rounds : {false, true}) {
        AutoDelay a(160);  // wants 5
        a.run(17);
        ASSERT_EQ(a.delay(), 5);
        a.set(40);  // wants 2 (3 less headroom)
        a.run(2900);
        EXPECT_EQ(a.delay(), 5);
        if (between_rounds)
            a.o.tally.rounds = 1;
        a.run(200);
        EXPECT_EQ(a.delay(), between_rounds ? 2 : 4);
        if (!between_rounds) {
            a.run(700);
            EXPECT_EQ(a.delay(), 4);  // at most a frame a second
            a.run(400);
            EXPECT_EQ(a.delay(), 3);
        }
    }
}

TEST(MatchStatistics, TwoLinesEveryTenSecondsFromTheMatchsStart)
{
    Scripted s(true);
    s.session().events.push_back({0, "BOB"});
    s.o.poll(1000);
    zknet::Session& z = s.session();
    z.frames_run = 574;
    z.rollbacks = 10;
    z.frames_rerun = 25;
    z.steps = 574;
    z.save_ms_total = 574;
    z.run_ms_total = 1148;
    z.ping_ms = 42;
    testing::internal::CaptureStderr();
    s.o.poll(10999);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("online: frame"), std::string::npos);
    testing::internal::CaptureStderr();
    s.o.poll(11000);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("online: frame 574, ping 42 ms, delay 2, 10 rollbacks (2.5 frames on average, 0 the most in "
                       "the last second), 0 stalls for the other side, 0 waits to keep in time, 0.0 frames ahead\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("online: a frame's step 3.00 ms on average, 0.0 the worst: its save 1.00, its frame 2.00,"),
        std::string::npos)
        << log;
    // The next lines count from this one.
    z.rollbacks = 12;
    z.frames_rerun = 26;
    testing::internal::CaptureStderr();
    s.o.poll(21000);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("2 rollbacks (0.5 frames on average"), std::string::npos) << log;
    EXPECT_EQ(log.find("a frame's step"), std::string::npos);  // no steps since
}

} // namespace
