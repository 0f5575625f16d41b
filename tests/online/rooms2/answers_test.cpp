// Answers to requests posted in a room, and the creator's operations
// posted again or given up.
#include "tests/online/rooms2/host.h"

#include <gtest/gtest.h>

namespace {

// Feeds made-up lobby replies to the room's answer handling, with no network in between. A test
// queues finished requests in the slot's posts, calls room2_take_answers, then looks at what is
// left in the slot and at what the host recorded: logs, notices, endings and reposts. The host
// points at the fixture's slot, so a test that wants a fresh room assigns into that slot rather
// than making another. Time is the host's clock, which moves only when a test sets it.
struct Room2Answers : ::testing::Test {
    online::Room2Slot slot = room2test::make_slot();
    room2test::Host host;
    Room2Answers() { host.slot = &slot; }

    // Queues a request that is already answered. Status 0 stands for no reply at all, and is the
    // one case given an error text. `attempt` and `seq` matter to the creator's operations, which
    // are counted and numbered.
    void answer(const std::string& op, int status, const std::string& body, double sent_at = 0, int32_t attempt = 1,
        int32_t seq = 0)
    {
        auto fetch = std::make_shared<Online::Fetch>();
        fetch->reply = {status, body, status == 0 ? "timed out" : ""};
        fetch->done = 1;
        slot.posts.push_back({op, fetch, sent_at, "{body}", attempt, seq});
    }
};

TEST_F(Room2Answers, AnswerStatesStandForTheTimeTheirRequestWasSent)
{
    // Its `done` is left unset, so it has to stay queued while the answer behind it is taken.
    auto waiting = std::make_shared<Online::Fetch>();
    slot.posts.push_back({"poll", waiting, 0, "", 1, 0});
    // This state counts as of 500. The answer below was sent at 400, so its 2 watchers must not
    // replace the 1 here, though it is handled later.
    online::room2_take_state(slot, host, room2test::doc(R"({"watchers":1})"), 500);
    answer("poll", 200, R"({"state":{"watchers":2}})", 400);
    online::room2_take_answers(slot, host);
    EXPECT_EQ(slot.room->watchers, 1);  // the pushed state is newer
    ASSERT_EQ(slot.posts.size(), 1u);  // the unanswered one waits
    EXPECT_EQ(slot.posts[0].fetch, waiting);
}

TEST_F(Room2Answers, RefusedOperationsAreSettled)
{
    host.clock = 10000;
    auto& ops = slot.room->pending_ops;
    ops = {{"ready", "", 9000, 1}, {"away", "", 0, 1}, {"result", "", 0, 1}};
    answer("ready", 200, R"({"ok":false,"error":"busy"})");
    online::room2_take_answers(slot, host);
    ASSERT_EQ(ops.size(), 3u);
    // "busy" keeps the operation and puts it off 3 s from now: 10000 + 3000, not 3 s after its old
    // due time of 9000.
    EXPECT_EQ(ops[0].due, 13000);
    EXPECT_EQ(host.count("Rooms 2: the lobby said busy to ready"), 1);

    // Any refusal but "busy" is final, so "ready" goes just as the accepted "result" does; "away"
    // had no answer and stays.
    answer("ready", 200, R"({"ok":false,"error":"nope"})");
    answer("result", 200, R"({"ok":true})");
    online::room2_take_answers(slot, host);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].op, "away");
}

TEST_F(Room2Answers, LostRoomsAndOtherStatuses)
{
    // A 404 or 410 ends the room only when its body says why in a form the client knows. A bare
    // status or an HTML page must not cost the player the room.
    struct Case {
        int status;
        const char* body;
        const char* ended;  // nullptr: the room stays
        const char* log;
    } cases[] = {
        {404, R"({"error":"not_member"})", "gone", nullptr},
        {404, R"({"error":"no_room"})", "closed", nullptr},
        {404, R"({"error":"what"})", nullptr, "Rooms 2: ready: the lobby said 404"},
        {404, "<html>", nullptr, "Rooms 2: ready: the lobby said 404"},
        {410, R"({"why":"owner"})", "owner", nullptr},
        {410, "", nullptr, "Rooms 2: ready: the lobby said 410"},
        {200, R"({"closed":true})", "closed", nullptr},
        {429, "", nullptr, "Rooms 2: ready: the lobby's busy: later"},
        {0, "", nullptr, "Rooms 2: ready: timed out"},
        {503, "", nullptr, "Rooms 2: ready: the lobby said 503"},
    };
    for (const Case& c : cases) {
        slot = room2test::make_slot();
        host.ended.clear();
        host.logs.clear();
        answer("ready", c.status, c.body);
        // Queued behind the answer under test, to show that a failure there doesn't stop the rest
        // from being taken.
        answer("away", 200, R"({"state":{"watchers":3}})");
        online::room2_take_answers(slot, host);
        if (c.ended) {
            EXPECT_EQ(host.ended, std::vector<std::string>{c.ended}) << c.status << c.body;
            EXPECT_FALSE(slot.room);
        } else {
            ASSERT_TRUE(slot.room) << c.status << c.body;
            EXPECT_EQ(slot.room->watchers, 3);  // the next answer is still taken
            EXPECT_EQ(host.count(c.log), 1) << c.status << c.body;
        }
    }
}

TEST_F(Room2Answers, RulesPostedAgainThenGivenUp)
{
    // The same number as the answers below carry, so the failed change is still the newest and
    // worth sending again.
    slot.owner_latest = {{"rules", 2}};
    online::Room2& r = *slot.room;
    // The lobby's own rules, with a maximum of 4: what the room goes back to once the change is
    // given up.
    online::room2_take_state(slot, host, room2test::doc(R"({"room":{"rules":{"max":4}}})"), 1);
    r.rule_max = 8;  // the change the creator asked for
    for (int attempt = 1; attempt <= 5; ++attempt) {
        answer("rules", 500, "", 0, attempt, 2);
        online::room2_take_answers(slot, host);
        if (attempt <= 4) {
            ASSERT_EQ(slot.owner_retry.size(), 1u);
            // The wait doubles with each attempt: 3, 6, 12 and 24 s after the first four failures.
            // The fifth failure queues nothing.
            EXPECT_EQ(slot.owner_retry[0].due, host.clock + 3000.0 * (1 << (attempt - 1)));
            online::room2_post_again(slot, host);
            EXPECT_EQ(host.reposts.size(), size_t(attempt - 1));  // not due yet
            // Exactly the due time is already enough for the repost, which carries the next
            // attempt number and the same body.
            host.clock = slot.owner_retry[0].due;
            online::room2_post_again(slot, host);
            ASSERT_EQ(host.reposts.size(), size_t(attempt));
            EXPECT_EQ(host.reposts.back(), "rules/" + std::to_string(attempt + 1) + "/{body}");
        }
    }
    EXPECT_EQ(host.count("not taken (the lobby said 500): sent again in 24 s"), 1);
    EXPECT_EQ(host.count("Rooms 2: the room's rules not taken (the lobby said 500): given up"), 1);
    EXPECT_EQ(r.rule_max, 4);
    EXPECT_TRUE(host.notices.empty());

    r.rule_max = 8;
    // A 403 is final on the first attempt: no retry, the old maximum back at once and, unlike the
    // failures above, a notice for the player.
    answer("rules", 403, "", 0, 1, 2);
    online::room2_take_answers(slot, host);
    EXPECT_TRUE(slot.owner_retry.empty());
    EXPECT_EQ(r.rule_max, 4);
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].first, 6);
    EXPECT_EQ(tr::render_english(host.notices[0].second), "Only the room's creator can change its rules.");
}

TEST_F(Room2Answers, AnOlderSettingsChangeIsNotPostedAgain)
{
    slot.owner_latest = {{"settings", 5}};
    // Change 4 is refused when 5 is already the newest, so a repost would put old settings over
    // newer ones. Status 200 doesn't make it taken: "ok" is false.
    answer("settings", 200, R"({"ok":false})", 0, 1, 4);
    online::room2_take_answers(slot, host);
    EXPECT_TRUE(slot.owner_retry.empty());
    EXPECT_EQ(host.count("Rooms 2: the room's settings not taken (the lobby said 200): a newer one went after it"), 1);
}

} // namespace
