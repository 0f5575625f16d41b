// The poll: a code lookup that holds everything back and its answers, the
// connected event with the ping check, the start of a match and its reset
// records, the hold of a persisting room and the route notes.
#include "tests/online/driver/driver_fixtures.h"
#include "tests/support/lobby/lobby.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using onlinetest::Client;
using onlinetest::Scripted;
using zktest::Lobby;

TEST(OnlinePoll, ACodeLookupInFlightHoldsTheRestBack)
{
    Scripted s(true);
    s.o.peek_fetch = std::make_shared<Online::Fetch>();
    s.o.peek_code = "KXQ4M7";
    s.session().events.push_back({0, "BOB"});
    int sent = s.link.sent;
    s.o.poll(1000);
    EXPECT_EQ(s.session().events.size(), 1u);  // nothing taken
    EXPECT_EQ(s.link.sent, sent);              // the session wasn't polled
    EXPECT_EQ(s.o.phase, 0u);
    EXPECT_TRUE(s.o.peek_fetch);
}

TEST(OnlinePoll, TheLookupsAnswerJoinsTheRoomOrFails)
{
    struct Case {
        int status;
        const char* body;
        bool joins;
        const char* error;  // the start of the line shown, when it fails
    } cases[] = {
        {404, "", true, ""},
        {200, "{\"state\":\"waiting\"}", true, ""},
        {200, "{\"state\":\"playing\",\"watch\":false}", true, ""},
        {200, "not json", true, ""},
        {500, "", false, ""},
    };
    for (const Case& k : cases) {
        Client c(false, "BOB");
        c.settings.lobby = "http://127.0.0.1:1";
        Online& o = c.online;
        o.settings = c.settings;
        o.peek_fetch = std::make_shared<Online::Fetch>();
        o.peek_fetch->reply.status = k.status;
        o.peek_fetch->reply.body = k.body;
        o.peek_fetch->done = 1;
        o.peek_code = "KXQ4M7";
        o.poll(1000);
        EXPECT_FALSE(o.peek_fetch);
        if (k.joins || k.status == 500) {
            EXPECT_EQ(o.activity, 2u) << k.status << " " << k.body;
        }
        if (k.joins) {
            EXPECT_EQ(o.phase, 2u) << k.body;
            EXPECT_EQ(o.room_code, "KXQ4M7");
            EXPECT_TRUE(o.notices.empty());
            continue;
        }
        EXPECT_EQ(o.phase, 0u);
        ASSERT_EQ(o.notices.size(), 1u) << k.status;
        EXPECT_EQ(o.notices[0].kind, 2);
        EXPECT_FALSE(o.error.empty());
        EXPECT_EQ(tr::render_english(o.error).rfind(k.error, 0), 0u) << tr::render_english(o.error);
        if (k.status == 500) {
            EXPECT_EQ(o.error_waiting, 4);
        }
    }
}

TEST(OnlinePoll, ALookupThatNamesAWatchableMatchWatchesIt)
{
    Client c(false, "BOB");
    c.settings.lobby = "http://127.0.0.1:1";
    Online& o = c.online;
    o.settings = c.settings;
    o.peek_fetch = std::make_shared<Online::Fetch>();
    o.peek_fetch->reply.status = 200;
    o.peek_fetch->reply.body = "{\"state\":\"playing\",\"watch\":true}";
    o.peek_fetch->done = 1;
    o.peek_code = "KXQ4M7";
    o.poll(1000);
    EXPECT_EQ(o.phase, 4u);
    EXPECT_EQ(o.activity, 6u);
    EXPECT_EQ(o.watch_code_text(), "KXQ-4M7");
    EXPECT_TRUE(o.notices.empty());
}

TEST(OnlinePoll, TheLinkComingUpBeginsTheMatchOrFirstChecksThePing)
{
    struct Case {
        bool random;
        int limit;
        double ping;
        uint64_t samples;
        double checked_at;  // ms after the link came up
        bool begins;
        bool searches;
    } cases[] = {
        {false, 100, 500, 0, 0, true, false},   // not a random match: no check
        {true, 0, 500, 0, 0, true, false},      // no limit
        {true, 100, 100, 30, 1, true, false},   // exactly the limit passes
        {true, 100, 101, 30, 1, false, true},   // over it: someone else
        {true, 100, 50, 5, 9999, false, false}, // too few samples: still measuring
        {true, 100, 50, 5, 10000, true, false}, // ... until 10 s have passed
    };
    for (const Case& k : cases) {
        Scripted s(false);
        Online& o = s.o;
        o.lobby = k.random;
        o.public_match = k.random;
        o.settings.max_ping = k.limit;
        o.room_code = "KXQ4M7";
        s.session().events.push_back({0, "ANN"});
        o.poll(1000);
        EXPECT_EQ(o.checking_ping, k.random && k.limit > 0) << k.ping;
        s.session().ping_ms = k.ping;
        s.session().ping_samples = k.samples;
        o.poll(1000 + k.checked_at);
        EXPECT_EQ(o.phase == 3, k.begins) << k.ping << " " << k.checked_at;
        if (k.begins) {
            ASSERT_FALSE(o.notices.empty());
            EXPECT_EQ(tr::render_english(o.notices.back().text), "Playing ANN: press Start");
        }
        if (k.searches) {
            EXPECT_FALSE(o.session);
            EXPECT_EQ(o.phase, 2u);
            ASSERT_EQ(o.avoid_codes.size(), 1u);
            EXPECT_EQ(o.avoid_codes[0].first, "KXQ4M7");
            EXPECT_EQ(tr::render_english(o.wait_note),
                "ANN's ping was 101 ms, over your limit (100 ms): looking for someone else...");
        } else {
            EXPECT_TRUE(o.avoid_codes.empty());
        }
    }
}

TEST(OnlinePoll, EachMatchStartsItsRecordsAfresh)
{
    Scripted s(true);
    Online& o = s.o;
    s.session().events.push_back({0, "BOB"});
    o.poll(1000);
    ASSERT_EQ(o.phase, 3u);
    EXPECT_FALSE(o.began_on_relay);
    EXPECT_DOUBLE_EQ(o.stats_at, 1000);
    // What a first match leaves behind.
    o.versus_seen = true;
    o.decided_code = 2;
    o.decide_armed = true;
    o.confirmed_next = 500;
    o.score_ring[7].frame = 7;
    o.left_frame[1] = 300;
    o.pending_delay = 5;
    o.held_bursts = 2;
    o.tally.settled = 1;
    o.hold_since = 4;
    o.line_count = 3;
    s.session().events.push_back({0, "BOB"});
    o.poll(5000);
    EXPECT_FALSE(o.versus_seen);
    EXPECT_EQ(o.decided_code, -1);
    EXPECT_FALSE(o.decide_armed);
    EXPECT_EQ(o.confirmed_next, 0u);
    EXPECT_EQ(o.score_ring[7].frame, ~0u);
    EXPECT_EQ(o.left_frame[1], -1);
    EXPECT_EQ(o.pending_delay, -1);
    EXPECT_EQ(o.held_bursts, 0);
    EXPECT_EQ(o.tally.settled, 0);
    EXPECT_EQ(o.hold_since, 0);
    EXPECT_DOUBLE_EQ(o.stats_at, 5000);
    EXPECT_DOUBLE_EQ(o.match_start, 5000);
}

TEST(OnlinePoll, AHostsRoomClosesAsItsMatchBeginsUnlessItStaysOpen)
{
    for (bool persists : {false, true}) {
        Lobby lobby;
        Scripted s(true, lobby.url());
        Online& o = s.o;
        o.lobby = true;
        o.room_persists = persists;
        o.room_code = "KXQ4M7";
        o.room_key = "00ff00ff";
        s.session().events.push_back({0, "BOB"});
        o.poll(1000);
        ASSERT_EQ(o.phase, 3u);
        if (persists) {
            EXPECT_DOUBLE_EQ(o.persist_match_at, 1000);
            EXPECT_EQ(o.room_key, "00ff00ff");
        } else {
            ASSERT_TRUE(lobby.wait_for("/v1/close", 1, 5000));
            EXPECT_EQ(lobby.received("/v1/close")[0].body, "{\"code\":\"KXQ4M7\",\"key\":\"00ff00ff\"}");
        }
    }
}

// A persisting room's host whose match the game shows decided asks the lobby
// about the room's line; with players waiting it ends the match so that the
// guest makes way, and the room opens again.
TEST(OnlinePoll, APersistingRoomsHostMakesWayForItsLine)
{
    Lobby lobby;
    Lobby::Answer line_of_two;
    line_of_two.body = "{\"queue\":2}";
    lobby.answer("POST", "/v1/hold", line_of_two);
    Scripted s(true, lobby.url());
    Online& o = s.o;
    o.lobby = true;
    o.room_persists = true;
    o.room_code = "KXQ4M7";
    o.room_key = "00ff00ff";
    s.session().events.push_back({0, "BOB"});
    o.poll(1000);
    ASSERT_EQ(o.phase, 3u);
    o.versus_seen = true;
    o.tally.settled = 1;  // only side a is still in the game
    testing::internal::CaptureStderr();
    o.poll(2000);
    ASSERT_TRUE(o.hold_fetch);
    double t = 2000;
    for (int i = 0; i < 5000 && o.make_way_at == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        t += 1;
        o.poll(t);
    }
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_GT(o.make_way_at, 0);
    EXPECT_DOUBLE_EQ(o.make_way_at, std::max(2000.0 + 3000, t + 2000));
    EXPECT_EQ(o.line_count, 2);
    EXPECT_NE(log.find("online: the match decided: 2 in the room's line: the guest makes way"), std::string::npos);
    EXPECT_EQ(lobby.received("/v1/hold")[0].body, "{\"code\":\"KXQ4M7\",\"key\":\"00ff00ff\"}");

    // It waits while the connection is interrupted.
    s.session().interrupted = true;
    o.poll(o.make_way_at);
    EXPECT_EQ(s.session().state, 1);
    s.session().interrupted = false;
    o.poll(o.make_way_at);
    EXPECT_EQ(tr::render_english(o.last_end.why), "BOB made way for the next player in your room's line.");
    // The session's end comes in the next poll: no notice (this side left),
    // and the room opens again for the next in line.
    o.poll(t + 10000);
    EXPECT_EQ(o.activity, 1u);
    EXPECT_EQ(o.phase, 1u);
    EXPECT_EQ(o.last_key, "00ff00ff");
    EXPECT_TRUE(o.last_end.ended);
    EXPECT_EQ(o.notices.size(), 1u);  // only the match's start
    EXPECT_TRUE(lobby.received("/v1/close").empty());
}

} // namespace
