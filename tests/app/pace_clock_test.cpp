// The pacing clock on a clock of the test's own: the audio-depth correction,
// the fields a turn grants, and the clock giving up on catching up.
#include "app/pace_clock.h"

#include "app/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kF = 44100.0 / 738.0;
constexpr double kFieldBytes = 44100.0 / kF * 4;  // one field of 16-bit stereo

PaceInputs with_queue(double fields)
{
    PaceInputs in;
    in.field_rate = kF;
    in.have_stream = true;
    in.queued_bytes = static_cast<int>(std::lround(fields * kFieldBytes));
    return in;
}

TEST(PaceClock, TheAudioQueueSetsTheClockFactor)
{
    struct Case {
        double fields, factor;
    };
    const Case cases[] = {{3, 1.0}, {6, 1 - 0.009}, {7, 1 - 0.016}, {20, 1 - 0.03}, {0, 1 + 0.009}};
    for (const Case& c : cases) {
        PaceClock clock;
        clock.start(1000);
        audio_correction(clock, with_queue(c.fields), 1000);
        EXPECT_NEAR(clock.clock_factor, c.factor, 1e-9) << c.fields;
    }
    // A device that takes 2,048 frames at a time (2.8 fields) has the queue
    // kept 0.7 fields deeper: its lowest point, just after a take, stays
    // where a 1,024-frame device's is.
    const double takes[] = {0, 1024 / (44100.0 / kF), 2048 / (44100.0 / kF)};
    for (double take : takes) {
        PaceClock clock;
        clock.start(1000);
        PaceInputs in = with_queue(3 + std::max(0.0, take - takes[1]) / 2);
        in.device_fields = take;
        audio_correction(clock, in, 1000);
        EXPECT_NEAR(clock.clock_factor, 1.0, 1e-3) << take;
    }
    // No stream, or the boot unseen: no correction.
    PaceClock clock;
    PaceInputs quiet = with_queue(20);
    quiet.boot_unseen = true;
    audio_correction(clock, quiet, 5);
    EXPECT_EQ(clock.clock_factor, 1.0);
    EXPECT_EQ(clock.audio_depth, -1);
}

struct FakeTime {
    std::uint64_t now = 1000000000;
    Sleeper sleeper()
    {
        return [this](std::uint64_t deadline) {
            if (deadline > now)
                now = deadline;
            return now;
        };
    }
};

TurnPlan one_turn(PaceClock& clock, const PaceInputs& in, FakeTime& t)
{
    std::uint64_t now = t.now;
    audio_correction(clock, in, now);
    TurnPlan plan = timing_step(clock, in, now, t.sleeper());
    fields_of_turn(clock, plan, in, now, t.sleeper());
    t.now = now;
    return plan;
}

// Runs `turns` turns, `place` setting each turn's time from its number and
// a pseudo-random word; counts the turns it marks as counting that were not
// due exactly one picture.
template <typename Place>
int turns_off_one_picture(PaceClock& clock, const PaceInputs& in, FakeTime& t, int turns, std::uint32_t seed,
                          Place place)
{
    int off = 0;
    for (int turn = 1; turn <= turns; ++turn) {
        seed = seed * 1664525u + 1013904223u;
        const bool counts = place(turn, seed >> 8);
        if (one_turn(clock, in, t).pictures_due != 1 && counts)
            ++off;
    }
    return off;
}

TEST(PaceClock, ADryQueueGrantsAtLeastTwoAndAFullOneNone)
{
    FakeTime t;
    PaceClock clock;
    clock.start(t.now);
    PaceInputs dry = with_queue(0.5);
    dry.smooth_motion = false;
    EXPECT_GE(one_turn(clock, dry, t).fields_due, 2);
    PaceInputs full = with_queue(19);  // above 0.3 s
    full.smooth_motion = false;
    for (int i = 0; i < 5; ++i) {
        t.now += 20000000;
        EXPECT_EQ(one_turn(clock, full, t).fields_due, 0);
    }
}

TEST(PaceClock, ALateTurnGrantsOneFieldAndRestartsTheClock)
{
    for (bool smooth : {false, true}) {
        FakeTime t;
        PaceClock clock;
        clock.start(t.now);
        PaceInputs in = with_queue(3);
        in.smooth_motion = smooth;
        in.display_refresh = 60;
        one_turn(clock, in, t);
        const std::uint64_t period = static_cast<std::uint64_t>(1e9 / kF);
        t.now += 10 * period;
        EXPECT_EQ(one_turn(clock, in, t).fields_due, 1) << smooth;
        // The next turn, a period on, is back to one field.
        t.now += period;
        EXPECT_LE(one_turn(clock, in, t).fields_due, 1) << smooth;
    }
}

TEST(PaceClock, ABlockedGameSleepsAndGrantsNothing)
{
    FakeTime t;
    PaceClock clock;
    clock.start(t.now);
    PaceInputs in = with_queue(3);
    in.paused = true;
    const std::uint64_t before = t.now;
    const TurnPlan plan = one_turn(clock, in, t);
    EXPECT_EQ(plan.fields_due, 0);
    EXPECT_EQ(plan.pictures_due, 0);
    EXPECT_GE(t.now - before, 16000000u);
    EXPECT_EQ(clock.field_deadline, t.now);
}

TEST(PaceClock, FramesAtTheGamesRateOverManyTurns)
{
    // Without vsync and smooth motion, a second of turns grants a second of fields.
    FakeTime t;
    PaceClock clock;
    clock.start(t.now);
    PaceInputs in = with_queue(3);
    in.smooth_motion = false;
    const std::uint64_t start = t.now;
    int fields = 0;
    while (t.now - start < 10000000000ull)
        fields += one_turn(clock, in, t).fields_due;
    EXPECT_NEAR(fields, 10 * kF, 2);
}

// A picture that came late leaves one more in the queue than the turns
// take: without a screen to wait for, it goes out in a turn of its own,
// halfway to the next field, which grants no field; the field clock goes
// on as before. (It waited a field behind the game instead, until the
// backlog rule dropped a picture 20 turns on.)
TEST(PaceClock, APictureLeftWaitingGoesOutInATurnOfItsOwn)
{
    const std::uint64_t period = static_cast<std::uint64_t>(1e9 / kF);
    FakeTime t;
    PaceClock clock;
    clock.start(t.now);
    PaceInputs in = with_queue(3);
    in.smooth_motion = false;
    one_turn(clock, in, t);
    t.now += 2000000;  // the turn's work
    const std::uint64_t deadline = clock.field_deadline;
    in.picture_waiting = true;
    TurnPlan plan = one_turn(clock, in, t);
    EXPECT_EQ(plan.pictures_due, 1);
    EXPECT_EQ(plan.fields_due, 0);
    EXPECT_NEAR(static_cast<double>(t.now), static_cast<double>(deadline - period / 2), 2);
    EXPECT_EQ(clock.field_deadline, deadline);
    in.picture_waiting = false;
    plan = one_turn(clock, in, t);
    EXPECT_EQ(plan.fields_due, 1);
    EXPECT_EQ(plan.pictures_due, 1);
    EXPECT_EQ(t.now, deadline);
    // A turn a little after its field's time (the one before took long)
    // still shows the picture first, at once.
    t.now = clock.field_deadline + period / 4;
    const std::uint64_t late = t.now;
    in.picture_waiting = true;
    plan = one_turn(clock, in, t);
    EXPECT_EQ(plan.fields_due, 0);
    EXPECT_EQ(plan.pictures_due, 1);
    EXPECT_EQ(t.now, late);

    // Not where the screen paces the turns, in lock-step, fast forward or an
    // online match, nor for a turn half a field late or more.
    struct Case {
        const char* what;
        bool vsync, lockstep, fast, online, late;
    };
    const Case others[] = {{"vsync", true, false, false, false, false},
                           {"lock-step", false, true, false, false, false},
                           {"fast forward", false, false, true, false, false},
                           {"online", false, false, false, true, false},
                           {"late", false, false, false, false, true}};
    for (const Case& c : others) {
        FakeTime ct;
        PaceClock cc;
        cc.start(ct.now);
        cc.vsync_waits = c.vsync;
        PaceInputs ci = with_queue(3);
        ci.smooth_motion = false;
        ci.lockstep = c.lockstep;
        ci.fast_forward = c.fast;
        ci.online_match = c.online;
        one_turn(cc, ci, ct);
        ct.now = c.late ? cc.field_deadline + period * 6 / 10 : c.vsync ? cc.field_deadline : ct.now + 2000000;
        ci.picture_waiting = true;
        EXPECT_EQ(one_turn(cc, ci, ct).fields_due, 1) << c.what;
    }

    // A picture left waiting every seventh turn takes no field from the game.
    FakeTime lt;
    PaceClock lc;
    lc.start(lt.now);
    PaceInputs li = with_queue(3);
    li.smooth_motion = false;
    const std::uint64_t start = lt.now;
    int fields = 0, pictures = 0, turns = 0;
    while (lt.now - start < 10000000000ull) {
        li.picture_waiting = ++turns % 7 == 0;
        const TurnPlan p = one_turn(lc, li, lt);
        fields += p.fields_due;
        pictures += p.pictures_due;
    }
    EXPECT_NEAR(fields, 10 * kF, 2);
    EXPECT_GT(pictures, fields);
}

// The main loop's turn on a display that gives no refresh rate, with the
// frame limit left to it: the clock's timing, `work` of the turn's own, then
// the frame limit before the present, at the limit that display is given.
TurnPlan loop_turn(PaceClock& clock, const PaceInputs& in, FakeTime& t, std::uint64_t work)
{
    const TurnPlan plan = one_turn(clock, in, t);
    t.now += work;
    frame_limit(clock, in.rate_limit, in.display_refresh, t.now, t.sleeper());
    return plan;
}

// There the turns keep to their fields' times, whatever came before: a
// slow turn is followed by a turn or two at once and then by turns at
// their fields' times, and a picture's turn of its own leaves the next
// field's turn on its time, granted one field. (The display was given a
// made-up 60 Hz limit, which held the loop to a 60 Hz grid beside the
// game's 59.8 fields: after a slow turn every turn came as late as it had,
// for seconds, and past half a field late a waiting picture got no turn of
// its own until the backlog rule dropped it; a picture's own turn pushed
// the next field's to half a field late or more, which then ran two fields
// at once.)
TEST(PaceClock, WithoutARefreshRateTheTurnsKeepToTheFieldClock)
{
    const std::uint64_t period = static_cast<std::uint64_t>(1e9 / kF);
    const std::uint64_t work = 3000000;
    for (double stall : {1.2, 1.6, 1.9}) {
        SCOPED_TRACE(testing::Message() << "a turn " << stall << " fields long");
        FakeTime t;
        PaceClock clock;
        clock.start(t.now);
        PaceInputs in = with_queue(3);
        in.smooth_motion = false;
        in.rate_limit = frame_rate_limit(-1, 0, 0, false);
        for (int i = 0; i < 30; ++i)
            loop_turn(clock, in, t, work);
        loop_turn(clock, in, t, static_cast<std::uint64_t>(stall * static_cast<double>(period)));
        for (int i = 0; i < 2; ++i)
            loop_turn(clock, in, t, work);
        for (int i = 0; i < 5; ++i) {
            const std::uint64_t due = clock.field_deadline;
            EXPECT_EQ(loop_turn(clock, in, t, work).fields_due, 1) << i;
            EXPECT_EQ(t.now - work, due) << i;
        }
        for (int i = 0; i < 5; ++i) {
            const std::uint64_t due = clock.field_deadline;
            in.picture_waiting = true;
            const TurnPlan own = loop_turn(clock, in, t, work);
            EXPECT_EQ(own.fields_due, 0) << i;
            EXPECT_EQ(own.pictures_due, 1) << i;
            in.picture_waiting = false;
            EXPECT_EQ(loop_turn(clock, in, t, work).fields_due, 1) << i;
            EXPECT_EQ(t.now - work, due) << i;
        }
    }
}

// Turns paced by the frame limit at 60 pictures a second, each up to 2 ms
// late, with one turn a fifth of a second late among them: every other turn
// is due one picture. (The loop's long interval began at the first turn's
// interval and took each stall in whole, so a first turn a little long or
// one stall made it look slower than the pictures: the rate fell to 54 for
// seconds, a turn in ten was due none, a picture waited a turn longer, and
// the presentation's backlog rule took that for a backlog and dropped one.)
TEST(PaceClock, TurnsAtThePictureRateAreEachDueOnePictureThroughAStall)
{
    FakeTime t;
    PaceClock clock;
    clock.start(t.now);
    PaceInputs in = with_queue(3);
    in.rate_limit = 60;
    in.display_refresh = 60;
    const std::uint64_t period = 1000000000ull / 60;
    std::uint64_t grid = t.now;
    EXPECT_EQ(turns_off_one_picture(clock, in, t, 900, 12345,
                                    [&](int turn, std::uint32_t r) {
                                        grid += turn == 400 ? 12 * period : period;
                                        t.now = grid + r % 2000000;  // 0 to 2 ms late
                                        return turn != 400;
                                    }),
              0);
}

// The same from a first turn exactly one picture on, each later one up to
// a millisecond early or late. (A count that cut the fraction instead of
// rounding it sat on its edge from there: a turn a little early was due no
// picture, and its picture waited as a backlog until a late one was due two.)
TEST(PaceClock, TurnsOnThePictureGridAreNotOnTheCountsEdge)
{
    FakeTime t;
    PaceClock clock;
    clock.start(t.now);
    PaceInputs in = with_queue(3);
    in.rate_limit = 60;
    in.display_refresh = 60;
    const std::uint64_t period = 1000000000ull / 60;
    const std::uint64_t start = t.now;
    EXPECT_EQ(turns_off_one_picture(clock, in, t, 600, 777,
                                    [&](int turn, std::uint32_t r) {
                                        const std::int64_t jitter =
                                            turn == 1 ? 0 : static_cast<std::int64_t>(r % 2000001) - 1000000;
                                        t.now = static_cast<std::uint64_t>(
                                            static_cast<std::int64_t>(start + turn * period) + jitter);
                                        return true;
                                    }),
              0);
}

// Without a picture limit the smooth timing sleeps to each picture's time
// itself: every turn, woken a little late, is due one picture.
TEST(PaceClock, TurnsThatSleepToTheirPictureAreEachDueOne)
{
    FakeTime t;
    PaceClock clock;
    clock.start(t.now);
    PaceInputs in = with_queue(3);
    in.rate_limit = 1e9;
    EXPECT_EQ(turns_off_one_picture(clock, in, t, 600, 99,
                                    [&](int turn, std::uint32_t r) {
                                        t.now += r % 1000000;  // the turn's own work, under a millisecond
                                        return turn > 1;
                                    }),
              0);
    EXPECT_NEAR(clock.smooth_picture_rate.load(), 4 * kF, 1e-9);
}

} // namespace
