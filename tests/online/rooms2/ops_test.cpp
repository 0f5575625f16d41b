// Operations in a room: what replaces what, the resend schedule, and the
// end of a room for this player.
#include "tests/online/rooms2/host.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// The host keeps a pointer to the slot. The slot is declared first, so it is built before the host
// and destroyed after it.
struct Room2Ops : ::testing::Test {
    online::Room2Slot slot = room2test::make_slot();
    room2test::Host host;
    Room2Ops() { host.slot = &slot; }
    // Valid only while the slot has a room. Ask again after the slot is replaced or released, as
    // an older reference then points to a record that is gone.
    online::Room2& room() { return *slot.room; }
    // An operation with keep set stays in pending_ops until a state shows it taken or the tries
    // run out; n is its match number, -1 for none.
    void send(const char* op, const std::string& fields = "", bool keep = true, int32_t n = -1)
    {
        online::room2_send_op(slot, host, op, fields, keep, n);
    }
    std::vector<std::string> pending() const
    {
        std::vector<std::string> names;
        for (const auto& op : slot.room->pending_ops)
            names.push_back(op.op);
        return names;
    }
    // Marks the fetches as answered, since an unanswered post holds its operation's resend back.
    void answer_posts()
    {
        for (auto& f : host.fetches)
            f->done = 1;
    }
};

// READY and AWAY form one group, joining and leaving the line another, and a new result replaces
// the older result. Connecting is sent with keep off and never waits. Seven sends thus leave three
// pending operations.
TEST_F(Room2Ops, NewerOperationsReplaceTheirGroup)
{
    send("ready");
    send("away");
    send("leave_line");
    send("join_line");
    send("result", ",\"winner\":\"a\",\"n\":3", true, 3);
    send("result", ",\"winner\":\"b\",\"n\":4", true, 4);
    send("connecting", ",\"n\":4", false, 4);
    EXPECT_EQ(pending(), (std::vector<std::string>{"away", "join_line", "result"}));
    // The waiting result is the one for match 4, not the one for match 3 it replaced.
    EXPECT_EQ(room().pending_ops.back().n, 4);

    ASSERT_EQ(host.posted.size(), 7u);  // no socket: every one by HTTPS
    EXPECT_EQ(host.posted[0].first, "/v2/room/ready");
    EXPECT_EQ(host.posted[0].second, "{\"code\":\"KXQ4M7\",\"mid\":\"a1\",\"mkey\":\"" + std::string(32, 'b') + "\"}");
    EXPECT_EQ(host.posted[5].second,
        "{\"code\":\"KXQ4M7\",\"mid\":\"a1\",\"mkey\":\"" + std::string(32, 'b') + "\",\"winner\":\"b\",\"n\":4}");
    // Replacing a pending operation doesn't withdraw its post: the seven requests are all still
    // tracked.
    EXPECT_EQ(slot.posts.size(), 7u);

    // The READY shown follows the pending AWAY at once once a state is there.
    online::room2_take_state(slot, host, room2test::doc(R"({"you":{"ready":true,"watcher":true}})"), 1);
    EXPECT_FALSE(room().ready);

    // Without a membership nothing goes out.
    room().mid.clear();
    send("ready");
    EXPECT_EQ(host.posted.size(), 7u);
}

TEST_F(Room2Ops, UnseenOperationsAreSentAgainThenGivenUp)
{
    // This state keeps saying not READY, so the operation is never seen taken. A state has to be
    // there first: without one, the operation would be dropped at the next frame.
    online::room2_take_state(slot, host, room2test::doc(R"({"you":{"ready":false}})"), 1);
    host.clock = 0;
    send("ready");
    std::vector<double> sends{0};
    // Frames come every 500 ms up to 100 s, well past the last try, and the loop ends early once
    // the operation is given up.
    for (int t = 0; t <= 100000 && slot.room && !room().pending_ops.empty(); t += 500) {
        host.clock = t;
        size_t before = host.posted.size();
        // Answered before each resend, so that only the schedule decides when the next one goes.
        answer_posts();
        online::room2_resend(slot, host);
        if (host.posted.size() != before)
            sends.push_back(t);
    }
    // The wait doubles after each try: 3000, 6000, 12000 and 24000 ms, which adds up to sends at
    // 3000, 9000, 21000 and 45000. With the first send that makes five tries.
    EXPECT_EQ(sends, (std::vector<double>{0, 3000, 9000, 21000, 45000}));
    EXPECT_TRUE(room().pending_ops.empty());
    EXPECT_EQ(host.count("Rooms 2: ready not seen taken after 5 tries: given up (the lobby's word stands)"), 1);
    EXPECT_EQ(host.count("Rooms 2: ready sent again (5)"), 1);
}

TEST_F(Room2Ops, AnUnansweredPostHoldsTheResendBack)
{
    online::room2_take_state(slot, host, room2test::doc(R"({"you":{"ready":false}})"), 1);
    host.clock = 0;
    send("ready");
    // 5000 ms is past the first wait of 3000, so nothing but the open post can be holding the
    // resend.
    host.clock = 5000;
    online::room2_resend(slot, host);
    EXPECT_EQ(host.posted.size(), 1u);
    // The clock stays put: the answer alone frees the resend.
    host.fetches[0]->done = 1;
    online::room2_resend(slot, host);
    EXPECT_EQ(host.posted.size(), 2u);
}

TEST_F(Room2Ops, TakenOperationsAreDropped)
{
    // A result counts as taken once the table's match number has passed its own. A started counts
    // only if the room was CONNECTING when it was sent and the table has since left that phase. An
    // away or ready is taken when the lobby's READY agrees with it, a join or leave when the
    // watcher flag does.
    struct Case {
        const char* state;
        const char* op;
        int32_t n;
        bool connecting;  // the phase when it was sent
        bool kept;
    } cases[] = {
        {R"({"you":{"ready":true}})", "ready", -1, false, false},
        {R"({"you":{"ready":false}})", "ready", -1, false, true},
        {R"({"you":{"ready":false}})", "away", -1, false, false},
        {R"({"you":{"watcher":true}})", "join_line", -1, false, true},
        {R"({"you":{"watcher":true}})", "leave_line", -1, false, false},
        {R"({"table":{"n":3,"phase":"PLAYING"}})", "result", 3, false, true},
        {R"({"table":{"n":4,"phase":"PLAYING"}})", "result", 3, false, false},
        {R"({"table":{"n":3,"phase":"PLAYING"}})", "started", 3, false, true},
        {R"({"table":{"n":3,"phase":"PLAYING"}})", "started", 3, true, false},
        {R"({"table":{"n":3,"phase":"CONNECTING"}})", "started", 3, true, true},
    };
    for (const Case& c : cases) {
        // Replaces the contents of the slot, not the slot itself, so the host's pointer still
        // holds. The host's posts pile up over the rows, which is why only pending_ops is checked.
        slot = room2test::make_slot();
        room().session_set = true;
        room().phase = c.connecting ? "CONNECTING" : "READY";
        // The clock never moves within a row, so no resend falls due and the tries can't run out:
        // an empty list means the state took the operation.
        host.clock = 0;
        send(c.op, "", true, c.n);
        online::room2_take_state(slot, host, room2test::doc(c.state), 1);
        online::room2_resend(slot, host);
        EXPECT_EQ(room().pending_ops.size(), c.kept ? 1u : 0u) << c.state << " " << c.op;
    }

    // Before any state a kept operation goes at the next frame.
    slot = room2test::make_slot();
    send("ready");
    // With no state to compare against, the operation isn't held even though its post has had no
    // answer.
    online::room2_resend(slot, host);
    EXPECT_TRUE(room().pending_ops.empty());
}

TEST(Room2End, ReasonsNoticeAndTheMembershipForgotten)
{
    // The last two rows pin the fallback: an empty reason and one without a text of its own both
    // read as leaving.
    struct Case {
        const char* why;
        const char* text;
    } cases[] = {
        {"ready", "You missed your turn three times: you're out of the room."},
        {"closed", "The room was closed."},
        {"gone", "You were away too long: you're out of the room."},
        {"", "You left the room."},
        {"owner", "You left the room."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tr::render_english(online::room2_end_reason(c.why)), c.text) << c.why;

    zktest::TempDir dir;
    std::string file = dir.file("room2.txt");
    online::Room2Slot slot = room2test::make_slot();
    room2test::Host host;
    // Puts a real line on disk, so that the refused read further down proves the release removed
    // it.
    online::room2_save_membership(*slot.room, file, 1000);
    // Work left over from the room: the release must clear both lists along with the record, or it
    // would run on into the next room.
    slot.posts.push_back({"ready", nullptr, 0, "", 0, 0});
    slot.owner_retry.push_back({"rules", "{}", 1, 1, 0});
    online::room2_release(slot, host, "ready", file);
    EXPECT_FALSE(slot.room);
    EXPECT_TRUE(slot.posts.empty() && slot.owner_retry.empty());
    online::Membership m;
    EXPECT_FALSE(online::room2_read_membership(file, "KXQ4M7", 1000, m));
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].first, 6);
}

} // namespace

namespace {

TEST_F(Room2Ops, StartAnswersTheCallOnce)
{
    // The call carries its own deadline, counted from the host's clock at the time the state is
    // read.
    online::room2_take_state(slot, host, room2test::doc(R"({"you":{"ready":true},"ready":{"you":true,"deadline_ms":2300}})"), 1);
    // 2300 ms left shows as 3, yet the last 5 ms show as 0, so this is not a plain rounding up.
    EXPECT_EQ(online::room2_seconds_left(slot, host.clock), 3);
    EXPECT_EQ(online::room2_seconds_left(slot, host.clock + 2295), 0);
    EXPECT_EQ(online::room2_seconds_left(slot, host.clock + 9000), 0);  // passed: 0 until the state stops calling
    // The first press sends the ready and uses the call up. The second finds no call to answer,
    // sends nothing, and the seconds left become -1.
    ASSERT_TRUE(online::room2_start_pressed(slot, host));
    EXPECT_FALSE(online::room2_start_pressed(slot, host));
    EXPECT_EQ(online::room2_seconds_left(slot, host.clock), -1);
    EXPECT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.count("Rooms 2: ready (Start pressed, 3 s left)"), 1);

    // Taken once the call is over, though READY was on all along.
    ASSERT_EQ(room().pending_ops.size(), 1u);
    // The state last read still has the call open, so its READY says nothing about this press.
    online::room2_resend(slot, host);
    EXPECT_EQ(room().pending_ops.size(), 1u);
    online::room2_take_state(slot, host, room2test::doc(R"({"you":{"ready":true}})"), 2);
    online::room2_resend(slot, host);
    EXPECT_TRUE(room().pending_ops.empty());
}

TEST_F(Room2Ops, AwayDuringACallPassesTheTurn)
{
    online::room2_take_state(slot, host, room2test::doc(R"({"ready":{"you":true,"deadline_ms":5000}})"), 1);
    // Going AWAY answers the call too: Start then has nothing to press and the countdown reads -1,
    // though the state still holds the call.
    online::room2_set_ready(slot, host, false, "");
    EXPECT_FALSE(room().ready);
    EXPECT_EQ(pending(), std::vector<std::string>{"away"});
    EXPECT_FALSE(online::room2_start_pressed(slot, host));
    EXPECT_EQ(online::room2_seconds_left(slot, host.clock), -1);

    online::room2_join_line(slot, host, true);
    // Leaving replaces the join just sent, while the AWAY belongs to another group and keeps its
    // place.
    online::room2_join_line(slot, host, false);
    EXPECT_EQ(pending(), (std::vector<std::string>{"away", "leave_line"}));
    EXPECT_EQ(host.count("Rooms 2: READY: off (AWAY)"), 1);

    // Without a mid neither call may post anything.
    room().mid.clear();
    size_t before = host.posted.size();
    online::room2_set_ready(slot, host, true, "");
    online::room2_join_line(slot, host, true);
    EXPECT_EQ(host.posted.size(), before);
}

} // namespace
