// The snapshot upload: parts, pacing, resending and letting go.
#include "online/watch/snapper.h"

#include <gtest/gtest.h>

namespace {

using namespace zknet::watch;

// A snapshot of `bytes` bytes taken for sending at time 0.
void sending(Snapper& s, size_t bytes)
{
    // Puts the snapshot straight into the sending state, past the taking and packing, so a test
    // needs no game behind it.
    s.state = 2;
    s.packed.assign(bytes, 7);
    s.frame = 900;
    s.match = 5;
    s.begun_at = 0;
    s.next_send_at = 0;
    s.send_started_at = 0;
    // Negative means no answer has been timed yet; while that holds, take_part won't hand out a
    // second part beside the first.
    s.queue_ms = -1;
}

TEST(SnapshotUpload, PartsOneInFlightUntilMeasuredThenTwo)
{
    Snapper s;
    // 70,000 bytes make two full parts of 32,768 and a last one of 4,464, hence the three parts
    // and the short body checked below.
    sending(s, 70000);
    Snapper::Part a, b, c;
    ASSERT_TRUE(s.take_part(0, a));
    EXPECT_EQ(a.part, 0u);
    EXPECT_EQ(a.parts, 3u);
    EXPECT_EQ(a.body.size(), 32768u);
    EXPECT_FALSE(s.take_part(1000, b));  // no round trip measured yet
    std::string log;
    // Sent at 0 and answered at 40: this first answer gives queue_ms its value, and from then on
    // two parts may be under way together.
    s.part_answer(a, 200, 0, 40, log);
    EXPECT_EQ(log, "");
    EXPECT_GE(s.queue_ms, 0);
    ASSERT_TRUE(s.take_part(1000, b));
    ASSERT_TRUE(s.take_part(2000, c));
    EXPECT_EQ(b.part, 1u);
    EXPECT_EQ(c.part, 2u);
    EXPECT_EQ(c.body.size(), 4464u);
    Snapper::Part none;
    EXPECT_FALSE(s.take_part(3000, none));
    s.part_answer(b, 200, 1000, 1040, log);
    s.part_answer(c, 200, 2000, 2040, log);
    // The last outstanding answer finishes the snapshot: it is counted as sent, its bytes are
    // released and the state returns to idle.
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.sent_count, 1u);
    EXPECT_TRUE(s.packed.empty());
}

TEST(SnapshotUpload, AFailedPartGoesFirstAndTheFourthFailureLetsGo)
{
    Snapper s;
    sending(s, 70000);
    Snapper::Part p;
    std::string log;
    ASSERT_TRUE(s.take_part(0, p));
    for (int failure = 1; failure <= 4; ++failure) {
        // The same text is expected after each failure, so part_answer must replace what log holds
        // and not append to it.
        s.part_answer(p, 503, 0, 10, log);
        EXPECT_EQ(log, "watching: a part of the snapshot wasn't taken (503)");
        if (failure == 4)
            break;
        Snapper::Part again;
        // The wait counts from the answer's time, 10: after the second failure the part is refused
        // at 2009 and handed out again at 2010.
        EXPECT_FALSE(s.take_part(10 + failure * 1000 - 1, again));  // waits failures × 1 s
        ASSERT_TRUE(s.take_part(10 + failure * 1000, again));
        EXPECT_EQ(again.part, 0u);
        p = again;
    }
    EXPECT_EQ(s.state, 0);
    // Logged remembers what was already reported, so asking again with the same object gives no
    // line twice.
    Snapper::Logged logged;
    std::vector<std::string> lines = s.log_lines(logged);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "watching: the snapshot let go (a watcher come late catches up from the match's start)");
    EXPECT_TRUE(s.log_lines(logged).empty());

    // A late answer for the snapshot let go changes nothing.
    s.part_answer(p, 200, 0, 20, log);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.sent_count, 0u);
}

TEST(SnapshotUpload, ASnapshotThatWouldArriveTooLateIsLetGo)
{
    Snapper s;
    sending(s, 40 * 32768);
    s.bytes_per_s = 1000;  // 32.8 s a part: 39 more parts can't make 120 s
    Snapper::Part p;
    std::string log;
    ASSERT_TRUE(s.take_part(0, p));
    // The first part still goes out; its answer is where the pace is judged. At 1,000 bytes a
    // second the other 39 parts would need about 1,278 s.
    s.part_answer(p, 200, 0, 50, log);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.too_slow_count, 1u);
    Snapper::Logged logged;
    EXPECT_EQ(s.log_lines(logged)[0], "watching: the snapshot let go: at its pace it wouldn't be sent in time (a watcher "
                                      "come late catches up from the match's start)");
}

} // namespace
