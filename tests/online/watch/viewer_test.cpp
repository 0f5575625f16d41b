// The replayer: taking frames records, the hash checks and the pacing.
#include "online/watch/viewer.h"

#include "net/state_hash.h"
#include "tools/net-selftest/stand_in_game.h"

#include <gtest/gtest.h>

namespace {

using namespace zknet::watch;

// Builds a lobby record of frames first to first + count - 1. Each frame adds two inputs, player
// 1's and then player 2's, so frame i sits at 2 × (i - first). lobby_frames is free to be larger
// than what the record carries.
Frames record(uint64_t match, uint32_t first, uint32_t count, uint32_t lobby_frames)
{
    Frames f;
    f.match = match;
    f.lobby_state = 1;
    f.lobby_frames = lobby_frames;
    f.watchers = 2;
    f.first = first;
    for (uint32_t i = first; i < first + count; ++i) {
        f.inputs.push_back(selftest::scripted_input(1, i));
        f.inputs.push_back(selftest::scripted_input(2, i));
    }
    return f;
}

struct Watcher {
    selftest::StandInGame game{false};
    Viewer viewer{&game};
    std::vector<bool> quiet_calls;
    Watcher()
    {
        viewer.quiet = [this](bool q) { quiet_calls.push_back(q); };
        Start s;
        s.match = 4;
        s.header.game = "g";
        s.settings = {1, 2, 3};
        EXPECT_TRUE(viewer.begin(s));
    }
};

TEST(Viewer, TakesOnlyWhatItLacksAndStillTakesTheCounts)
{
    Watcher w;
    w.viewer.take(record(4, 0, 150, 150), 10);
    EXPECT_EQ(w.viewer.state, 2);
    EXPECT_EQ(w.viewer.received(), 150u);
    EXPECT_EQ(w.viewer.arrivals.size(), 1u);

    // Frames 100 to 199 with 150 already in hand: the first 50 are skipped and 50 added. Input 2 ×
    // 150 must then be player 1's for frame 150, which would be wrong if the overlap were added
    // twice.
    Frames overlap = record(4, 100, 100, 200);
    w.viewer.take(overlap, 20);
    ASSERT_EQ(w.viewer.received(), 200u);
    EXPECT_EQ(w.viewer.inputs[2 * 150], selftest::scripted_input(1, 150));
    EXPECT_EQ(w.viewer.arrivals.size(), 2u);

    // Brings no new frame, so neither the inputs nor the arrivals grow, yet the lobby's frame
    // count, the status and the hashes up to the record's end at 200 are still taken. The watcher
    // count is capped at a million.
    Frames again = record(4, 100, 100, 900);
    again.watchers = 5000000;
    again.status[0] = 3;
    again.hashes = {{150, 1}, {250, 2}};
    w.viewer.take(again, 30);
    EXPECT_EQ(w.viewer.received(), 200u);
    EXPECT_EQ(w.viewer.arrivals.size(), 2u);
    EXPECT_EQ(w.viewer.lobby_frames, 900u);
    EXPECT_EQ(w.viewer.lobby_watchers, 1000000u);
    EXPECT_EQ(w.viewer.status[0], 3);
    EXPECT_EQ(w.viewer.hashes.count(150), 1u);
    EXPECT_EQ(w.viewer.hashes.count(250), 0u);  // beyond the record's end

    // A gap adds no input.
    w.viewer.take(record(4, 300, 10, 900), 40);
    EXPECT_EQ(w.viewer.received(), 200u);
}

TEST(Viewer, OtherMatchesEndItOrAreIgnored)
{
    Watcher w;
    // A record for match 0 leaves the viewer waiting, while one for another real match ends it
    // with the reason "next".
    w.viewer.take(record(0, 0, 10, 10), 0);
    EXPECT_EQ(w.viewer.state, 1);
    w.viewer.take(record(5, 0, 10, 10), 0);
    EXPECT_EQ(w.viewer.state, 5);
    EXPECT_EQ(w.viewer.reason, "next");

    // Before begin there is no match to compare with, so the record is dropped. A game that
    // refuses the start leaves the viewer failed, with a reason to show.
    selftest::StandInGame game(false);
    Viewer fresh(&game);
    fresh.take(record(4, 0, 10, 10), 0);
    EXPECT_EQ(fresh.received(), 0u);
    game.refuse_begin = true;
    Start s;
    s.match = 4;
    EXPECT_FALSE(fresh.begin(s));
    EXPECT_EQ(fresh.state, 7);
    EXPECT_EQ(fresh.reason, "The match's start couldn't be loaded.");
}

// The players' hashes, computed the way the host's session does.
uint64_t true_hash_before(uint32_t frame)
{
    // Starts from the same settings as Watcher and runs frames 0 to frame - 1, so the hash is of
    // the state before `frame` runs. The inputs must come from the same script as record()'s, or
    // no hash would agree.
    selftest::StandInGame game(true);
    game.begin({1, 2, 3});
    for (uint32_t f = 0; f < frame; ++f) {
        uint16_t in[2] = {selftest::scripted_input(1, f), selftest::scripted_input(2, f)};
        game.advance(in, false);
    }
    std::vector<unsigned char> state;
    game.save(state);
    return zknet::frame_hash(state.data(), state.size(), game.hash_from());
}

TEST(Viewer, HashCheckSpreadsOverFourFramesAndStopsOnADifference)
{
    for (bool right : {true, false}) {
        Watcher w;
        Frames rec = record(4, 0, 600, 600);
        rec.lobby_state = 2;  // ended: every frame plays at normal pace
        rec.hashes = {{500, right ? true_hash_before(500) : 12345}};
        w.viewer.take(rec, 0);
        w.viewer.done = 0;
        // Goes on while done is 504 so that the comparison due there is reached; a difference
        // stops the loop through state 6 instead.
        while (w.viewer.done <= 504 && w.viewer.state != 6)
            w.viewer.check_frame(true);
        if (right) {
            EXPECT_EQ(w.viewer.hashes_matched, 1u);
            EXPECT_EQ(w.viewer.state, 2);
        } else {
            EXPECT_EQ(w.viewer.state, 6);
            EXPECT_EQ(w.viewer.done, 504u);  // compared before frame 504 runs
            EXPECT_EQ(w.viewer.reason,
                      "The match went out of step here at frame 500 (the players' game and this one differ).");
        }
    }
}

TEST(Viewer, HashesBelowDoneAreDroppedButTheCheckedOneStays)
{
    Watcher w;
    Frames rec = record(4, 0, 100, 100);
    rec.hashes = {{10, 1}};
    w.viewer.take(rec, 0);
    // Twelve frames take the viewer past frame 10, where the check's state was taken, but short of
    // 14, where the four-frame check would finish.
    for (int i = 0; i < 12; ++i)
        w.viewer.check_frame(true);
    ASSERT_TRUE(w.viewer.checking);
    Frames more = record(4, 100, 10, 110);
    // done is 12 by now: the hash for frame 5 can't be used any more and is dropped. The one for
    // 10 is just as old, but the running check still has to be compared with it. 105 lies ahead
    // and inside the new record.
    more.hashes = {{5, 9}, {105, 7}};
    w.viewer.take(more, 0);
    EXPECT_EQ(w.viewer.hashes.count(5), 0u);
    EXPECT_EQ(w.viewer.hashes.count(10), 1u);
    EXPECT_EQ(w.viewer.hashes.count(105), 1u);
}

TEST(Viewer, CatchesUpUnseenInBoundedPassesAndKeepsTheNewestBack)
{
    Watcher w;
    for (uint32_t at = 0; at < 10000; at += 2000)
        w.viewer.take(record(4, at, 2000, 10000), -1);
    int passes = 0;
    uint32_t last = 0;
    // State 2 lasts as long as the race to catch up; the limit on passes keeps a viewer that never
    // gets there from hanging the test.
    while (w.viewer.state == 2 && passes < 1000) {
        w.viewer.play(false);
        // One call runs at most 600 frames, so that a long race is split over many calls. 10,000
        // frames thus need at least 16 of them.
        EXPECT_LE(w.viewer.done - last, 600u);
        last = w.viewer.done;
        ++passes;
    }
    EXPECT_GE(passes, 10000 / 600);
    // Every frame of the race ran unseen; at most the last one was shown.
    EXPECT_GE(w.viewer.frames_unseen + 1, w.viewer.frames_run);
    EXPECT_GE(w.viewer.allowance_ms, 1500.0);
    // ahead = 87 frames stay in hand before normal pace; never the newest.
    EXPECT_LT(w.viewer.done, 10000u);
    EXPECT_GE(10000 - w.viewer.done, 1u);
    // Sound and picture are silenced through quiet when the race starts, and the next call lifts
    // it again.
    ASSERT_GE(w.quiet_calls.size(), 2u);
    EXPECT_TRUE(w.quiet_calls[0]);
    EXPECT_FALSE(w.quiet_calls[1]);
}

TEST(Viewer, LivePaceSlowsWhenLowAndSpeedsUpWhenFull)
{
    struct Case {
        uint32_t in_hand;
        int calls;
        uint32_t frames_run_at_least, frames_run_at_most;
    };
    // ahead is 87: 20 in hand is under 29 (every third call runs nothing);
    // 200 is over 108 (every fourth call runs one more, unseen).
    const Case cases[] = {{20, 12, 8, 8}, {200, 12, 15, 15}};
    // Over 12 calls the low hand skips 4 and runs 8 frames; the full hand runs 12 and 3 more, 15.
    for (const Case& c : cases) {
        Watcher w;
        w.viewer.take(record(4, 0, 1000, 1000), -1);
        // Moves the count without running the game. That is harmless to the pacing, and the
        // records here carry no hashes that the unplayed state could fail.
        w.viewer.done = 1000 - c.in_hand;
        w.viewer.state = 3;
        w.viewer.frames_shown = 1;  // already live
        w.viewer.allowance_ms = 1500;
        uint64_t before = w.viewer.frames_run;
        // Keep the hand as it was, so each call sees the same situation.
        for (int i = 0; i < c.calls; ++i) {
            // Tops the inputs up by as many frames as the last call ran. The first time that is
            // none, since done + in_hand is still 1,000, and after a call that ran nothing it is
            // none again.
            w.viewer.take(record(4, w.viewer.received(), w.viewer.done + c.in_hand - w.viewer.received(),
                                 w.viewer.done + c.in_hand),
                          -1);
            w.viewer.play(true);
        }
        uint64_t ran = w.viewer.frames_run - before;
        EXPECT_GE(ran, c.frames_run_at_least) << c.in_hand;
        EXPECT_LE(ran, c.frames_run_at_most) << c.in_hand;
        EXPECT_EQ(w.viewer.state, 3);
    }
}

TEST(Viewer, RunningDryStallsAndAnEndedMatchIsOver)
{
    Watcher w;
    w.viewer.take(record(4, 0, 10, 10), -1);
    w.viewer.state = 3;
    w.viewer.frames_shown = 1;
    // As many frames done as received: nothing is in hand, so the live viewer stalls, and it
    // raises its allowance to keep more in hand from then on.
    w.viewer.done = 10;
    w.viewer.play(true);
    EXPECT_EQ(w.viewer.state, 4);
    EXPECT_EQ(w.viewer.stalls, 1u);
    EXPECT_GT(w.viewer.allowance_ms, 1500.0);

    // A record without frames that only says the match ended. With every received frame already
    // done, the next call finds the match over instead of stalling again.
    Frames end = record(4, 10, 0, 10);
    end.lobby_state = 2;
    w.viewer.take(end, -1);
    w.viewer.play(true);
    EXPECT_EQ(w.viewer.state, 5);
    EXPECT_EQ(w.viewer.reason, "over");
}

} // namespace
