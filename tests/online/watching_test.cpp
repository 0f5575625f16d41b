// Watching through the online client: the entry's refusals, a match of two
// clients on the stand-in game fed to the tests' lobby and followed by a
// third client that comes late, and the limits of watching a Rooms 2
// room's table.
#include "online/watching.h"
#include "tests/online/online_fixtures.h"
#include "tests/support/lobby/lobby.h"
#include "tests/support/lobby/stun_responder.h"
#include "tests/support/lobby/watch_routes.h"

#include <gtest/gtest.h>

namespace {

using onlinetest::Client;

TEST(Watching, TheEntryRefusesABadCodeAnUnreadySideAndAPlainHttpLobby)
{
    struct Case {
        const char* code;
        bool ready;
        const char* lobby;
        int key;
        uint32_t activity;  // 0: the running activity was left alone
    };
    // Each row has one thing wrong: a code of five characters, a client without its game's id, a
    // lobby without HTTPS. The other rows' codes, with a dash or in small letters, are good ones,
    // so the refusal must come from the later check.
    const Case cases[] = {
        {"QX7KM", true, "https://lobby.example", tr::WATCH_CODE_BAD, 0},
        {"QX7-KMP", false, "https://lobby.example", tr::ONLINE_NOT_READY, 0},
        {"qx7kmp", true, "http://lobby.example", tr::LOBBY_NOT_HTTPS, 6},
    };
    for (const Case& c : cases) {
        Client client(false, "CAT");
        if (!c.ready)
            client.online.identity.game_id.clear();
        client.settings.lobby = c.lobby;
        tr::line why;
        EXPECT_FALSE(client.online.watch_by_code(client.settings, c.code, why)) << c.code;
        // The last row differs in its activity: that refusal comes after watching has been made
        // the activity, but still before phase 4 is reached.
        EXPECT_EQ(why.key, c.key) << c.code;
        EXPECT_EQ(client.online.activity, c.activity) << c.code;
        EXPECT_NE(client.online.phase, 4u) << c.code;
    }
}

TEST(Watching, ALateWatcherFollowsTheFedMatchToItsEnd)
{
    zktest::Lobby lobby;
    zktest::StunResponder stun;
    lobby.hold_polls_ms(300);
    Client host(true, "ANN");
    Client guest(false, "BOB");
    Client watcher(false, "CAT");
    for (Client* c : {&host, &guest, &watcher}) {
        c->settings.lobby = lobby.url();
        c->online.stun_name = stun.address();
    }
    tr::line why;
    ASSERT_TRUE(host.online.host_with_code(host.settings, why, "QX7KMP")) << tr::render_english(why);
    // The guest joins once the host has reached this waiting stage, so the join can't come before
    // there is a room to find.
    ASSERT_TRUE(onlinetest::drive({&host.online}, [&] { return host.online.waiting == 3; }, 5000));
    ASSERT_TRUE(guest.online.join_with_code(guest.settings, "QX7KMP", why, false)) << tr::render_english(why);
    // This makes the watcher late: at least 300 frames are with the lobby before it begins, and it
    // has to run them from the match's start.
    ASSERT_TRUE(onlinetest::drive({&host.online, &guest.online}, [&] { return lobby.watch().frames("QX7KMP") >= 300; }))
        << "the host's feed";

    // The room's code names its match too, as a typed code does. The shell
    // polls every turn, so the client knows the time when watching begins.
    watcher.online.poll(onlinetest::now_ms());
    ASSERT_TRUE(watcher.online.watch_by_code(watcher.settings, "QX7-KMP", why)) << tr::render_english(why);
    EXPECT_EQ(watcher.online.phase, 4u);
    EXPECT_EQ(watcher.online.activity, 6u);
    std::vector<Online*> all = {&host.online, &guest.online, &watcher.online};
    // The target lies above the 300 frames waited for earlier. The players are driven along with
    // the watcher, so the feed keeps growing while it catches up.
    ASSERT_TRUE(onlinetest::drive(all, [&] { return watcher.online.watched_frames() >= 500; }))
        << watcher.online.watch_status();
    EXPECT_EQ(watcher.online.phase, 4u);
    EXPECT_FALSE(watcher.online.watch_match_over());
    // The watcher's game must have been started from the same settings as the host's, otherwise
    // equal inputs would not give an equal match.
    EXPECT_EQ(watcher.side.stand_in.blob_taken, host.side.stand_in.blob_taken);

    // The players' match ends: the host's last record says so, and the
    // watcher runs every frame the lobby has, then calls it over.
    guest.online.stop_all();
    // The host has to be polled on after the guest leaves, or its last record would never go out.
    // After that the watcher is driven alone, as all it needs is with the lobby.
    ASSERT_TRUE(onlinetest::drive(all, [&] { return lobby.watch().ended("QX7KMP"); }, 5000));
    ASSERT_TRUE(onlinetest::drive({&watcher.online}, [&] { return watcher.online.watch_match_over(); }, 20000))
        << watcher.online.watch_status();
    // Over must not be called early: the watcher's count has to equal the lobby's, with no frames
    // left unplayed.
    EXPECT_EQ(watcher.online.watched_frames(), lobby.watch().frames("QX7KMP"));
    EXPECT_GE(lobby.received("/v1/watch/seen").size(), 1u);
}

// A Rooms 2 room as watching sees it: the table's phase, and what it is
// told when watching inside it ends.
class Table : public online::Rooms2Side {
public:
    // Being in a room is what makes the client treat watching as the room's; most of the other
    // answers are neutral, so that the table's phase alone steers these tests.
    bool in_room() const override { return true; }
    bool seat_session_set() const override { return false; }
    std::string seat_letter() const override { return ""; }
    void poll() override {}
    bool session_ended(const zknet::Session::Event&) override { return false; }
    void activity_stopping() override {}
    void session_made() override {}
    void match_began() override {}
    void leave() override {}
    // Inputs pass through unchanged, as the table adds no rules of its own here.
    uint16_t step_rules(uint16_t input, bool) override { return input; }
    void frame_ran() override {}
    void watching_start() override {}
    std::string table_phase() const override { return phase; }
    void watch_started() override {}
    void watch_ended(double hold_ms, bool give_up) override
    {
        // Keeps the last call's values and counts the calls, so a test can tell one ending from
        // two.
        ended_hold = hold_ms;
        gave_up = give_up;
        ++ended;
    }

    std::string phase = "PLAYING";
    int ended = 0;
    // No real hold is negative, so -1 shows that watch_ended was never called.
    double ended_hold = -1;
    bool gave_up = false;
};

// A client in a room that watches its table (code TBL-123) at `now`.
struct Watching {
    Watching(const char* phase, double now)
    {
        // The phase is set and the plain pointer taken before the table moves into the client. The
        // client owns it from then on, so room is good only as long as client keeps its table.
        auto table = std::make_unique<Table>();
        table->phase = phase;
        room = table.get();
        client.online.rooms2 = std::move(table);
        // The clock is set before watching begins, so that times noted at the start are counted
        // from `now` and not from zero.
        client.online.now = now;
        client.online.watch_begin("TBL123");
    }
    onlinetest::Client client{false, "CAT"};
    Table* room = nullptr;
};

TEST(Watching, ARoomsWatcherLetsAStillMatchGoAndGivesUpOneItNeverCatchesUp)
{
    constexpr double NOW = 100000;
    constexpr uint64_t MATCH = 9;
    struct Case {
        const char* what;
        const char* table;
        bool viewer;
        int32_t state;
        bool caught_up;
        double still_ms;  // since the viewer's done count last moved
        int64_t check_ms; // age of the room's no-progress check; -1 none
        bool check_same;  // the check holds the viewer's done count
        // What follows.
        bool viewer_kept;
        uint64_t watch_match;  // 0: the same match is taken again from its start
        bool gave_up;
        const char* logged;
    };
    // The rows sit on either side of two limits: 6 s without a frame for a viewer that has caught
    // up, 30 s without progress for one that has not. The third row's check is 40 s old and still
    // the viewer stays, because it has caught up and moved 100 ms ago. The first two rows differ
    // in the table's phase alone: at a playing table the match may be taken again, after it the
    // number is kept so that it is not.
    const Case cases[] = {
        {"caught up, still for 7 s at a playing table", "PLAYING", true, 3, true, 7000, 0, true, false, 0, false,
            ": no frame for 6 s: let go"},
        {"caught up, still for 7 s after the match", "DECIDED", true, 3, true, 7000, 0, true, false, MATCH, false,
            ": no frame for 6 s: let go"},
        {"caught up and moving", "PLAYING", true, 3, true, 100, 40000, true, true, MATCH, false, ""},
        {"over while the next pair connects", "CONNECTING", true, 5, false, 0, 0, true, false, MATCH, false,
            ": the next pair connecting: the last match let go"},
        {"not caught up, stuck for 31 s", "PLAYING", true, 2, false, 0, 31000, true, false, MATCH, true,
            ": no frame caught up in 30 s (at frame 120 of the lobby's 900): let go"},
        {"not caught up, stuck for 10 s", "PLAYING", true, 2, false, 0, 10000, true, true, MATCH, false, ""},
        {"not caught up, moved since the check", "PLAYING", true, 2, false, 0, 31000, false, true, MATCH, false, ""},
        {"no match for 31 s at a playing table", "PLAYING", false, 0, false, 0, 31000, true, false, MATCH, true,
            ": no frame caught up in 30 s (no match had): let go"},
        {"no match for 31 s between matches", "READY", false, 0, false, 0, 31000, true, false, MATCH, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watching at(c.table, NOW);
        Online& o = at.client.online;
        Table& room = *at.room;
        onlinetest::Client& client = at.client;
        Online::Watcher& w = *o.watcher;
        // No request leaves: the seen report is not due, the stream not allowed.
        w.next_seen_at = 1e18;
        w.watch_live = false;
        // Both name the same match, so the poll sees no change of match and what follows comes
        // from the row's own values.
        w.lobby_match = w.watch_match = MATCH;
        w.watch_caught_up = c.caught_up;
        if (c.viewer) {
            w.viewer = std::make_unique<zknet::watch::Viewer>(&client.side.game());
            zknet::watch::Viewer& v = *w.viewer;
            v.has_start = true;
            v.asking = true;
            v.state = c.state;
            v.done = 120;
            // 200 frames received and 120 run leave 80 in hand, so a viewer that doesn't move
            // isn't merely short of input; the lobby's 900 are what the log line quotes.
            v.inputs.assign(2 * 200, 0);
            v.lobby_frames = 900;
            // The count of received frames is marked as seen just now, so the feed looks fresh and
            // the stillness comes from progress_at alone.
            w.frames_seen = v.received();
            w.frames_seen_at = NOW;
            // Equal to done, so the poll finds no movement since progress_at and measures the
            // stillness from there.
            w.progress_frame = v.done;
            w.progress_at = NOW - c.still_ms;
        }
        // 60 against the viewer's 120 means it has moved since the check, and 31 s must not count
        // against it. Without a viewer the frame is 0, the count of a client that has run nothing.
        w.room_check_frame = c.check_same ? 120 : 60;
        if (!c.viewer)
            w.room_check_frame = 0;
        w.room_check_at = c.check_ms < 0 ? 0 : NOW - double(c.check_ms);

        // Captured around this one poll, so the text holds no lines from setting the client up.
        testing::internal::CaptureStderr();
        o.poll(NOW);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(w.viewer != nullptr, c.viewer_kept);
        EXPECT_EQ(room.gave_up, c.gave_up);
        EXPECT_EQ(o.phase, c.gave_up ? 0u : 4u);
        // Giving up ends the watching and leaves a notice for the player. Otherwise the client
        // stays in phase 4, and watch_match tells whether the same match may be taken again.
        if (c.gave_up) {
            ASSERT_FALSE(o.notices.empty());
            EXPECT_EQ(o.notices.back().kind, 7);
            EXPECT_EQ(o.notices.back().text.key, tr::ROOM2_WATCH_FAILED);
        } else {
            EXPECT_EQ(w.watch_match, c.watch_match);
        }
        // A row without a log text must let nothing go, so those words may not turn up at all; the
        // others must also name the table's code with its dash.
        if (*c.logged)
            EXPECT_NE(log.find("watching TBL-123" + std::string(c.logged)), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("let go"), std::string::npos) << log;
    }
}

TEST(Watching, InsideARoomAFailureOrAnOverMatchOnlyHoldsTheRoomsWatchingBack)
{
    struct Case {
        const char* what;
        bool over;  // the match has been over for 46 s; else a failure
        double hold_ms;
    };
    // The room is told how long to wait before it watches again: 5 s after a failure, 1 s after a
    // match that simply ended.
    const Case cases[] = {{"a failure", false, 5000}, {"a match over", true, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watching at("PLAYING", 100000);
        Online& o = at.client.online;
        Table& room = *at.room;
        onlinetest::Client& client = at.client;
        if (c.over) {
            Online::Watcher& w = *o.watcher;
            w.next_seen_at = 1e18;
            // The same match on both sides, so no next match takes the place of the one that is
            // over.
            w.lobby_match = w.watch_match = 9;
            w.viewer = std::make_unique<zknet::watch::Viewer>(&client.side.game());
            w.viewer->has_start = true;
            w.viewer->state = 5;
            w.watch_caught_up = true;
            // Progress is dated now so that the rule for a still match can't act first; the 46 s
            // since over_since are what ends the watching here.
            w.progress_at = o.now;
            w.over_since = o.now - 46000;
            o.poll(o.now);
        } else {
            // Fails directly, without a poll, so the result doesn't hang on how the failure came
            // about.
            o.watch_fail(tr::line(tr::WATCH_OFF));
        }
        EXPECT_EQ(o.phase, 0u);
        // Told exactly once and without giving up. Unlike a viewer that never catches up, neither
        // case leaves a notice, and the room goes on and may watch again after the hold.
        EXPECT_EQ(room.ended, 1);
        EXPECT_FALSE(room.gave_up);
        EXPECT_EQ(room.ended_hold, c.hold_ms);
        EXPECT_NE(o.activity, 6u) << "the room's activity stays";
        EXPECT_TRUE(o.notices.empty());
    }
}

} // namespace
