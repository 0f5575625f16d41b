// The room in the online client: what a room state does to this player's
// activity (seats taken, lost and won, the line, the rules), and the
// creator's actions, and where a typed code that names no room goes.
#include "online/rooms2/client.h"

#include "tests/online/online_fixtures.h"
#include "tests/support/lobby/lobby.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using online::Room2Client;
using zktest::Lobby;

std::string player(const std::string& name, bool ready = true)
{
    return "{\"name\":\"" + name + "\",\"country\":\"DE\",\"ready\":" + (ready ? "true" : "false") + "}";
}

// A room state as this player (ME) sees it.
struct State {
    int n = 1;
    int seq = -1;  // absent when negative
    std::string phase = "CONNECTING";
    std::string a = "ME", b = "BOB";  // empty: the seat is free
    int pos = 0;
    std::string token = "00000000000000a1";  // empty: no seat
    std::string role = "host", side = "a", as;
    std::vector<std::pair<std::string, bool>> line;
    std::string last;  // the table's "last" object, or empty
    std::string rules = R"({"side":true,"change":false,"ferrith":true,"stage":false,"max":4,"ranking":1})";

    std::string json() const
    {
        std::string t = "{\"phase\":\"" + phase + "\",\"n\":" + std::to_string(n) + ",\"holder\":\"a\"";
        if (!a.empty())
            t += ",\"a\":" + player(a);
        if (!b.empty())
            t += ",\"b\":" + player(b);
        if (!last.empty())
            t += ",\"last\":" + last;
        t += "}";
        std::string you = "{\"pos\":" + std::to_string(pos) + ",\"side\":\"" + side + "\"";
        if (!token.empty())
            you += ",\"seat\":{\"token\":\"" + token + "\",\"role\":\"" + role + "\",\"side\":\"" + side +
                "\",\"as\":\"" + as + "\",\"n\":" + std::to_string(n) + ",\"peer\":{\"name\":\"" +
                (side == "a" ? b : a) + "\",\"country\":\"FR\",\"cands\":[\"127.0.0.1:9\"],\"relay\":\"\"}}";
        you += "}";
        std::string l;
        for (const auto& [name, ready] : line)
            l += (l.empty() ? "" : ",") + player(name, ready);
        return std::string(seq >= 0 ? "{\"seq\":" + std::to_string(seq) + "," : "{") + "\"room\":{\"name\":\"BACK ROOM\",\"rules\":" + rules + "},\"table\":" + t + ",\"you\":" + you +
            ",\"line\":[" + l + "]}";
    }
};

// A room link open on loopback.
std::unique_ptr<zknet::RoomLink> open_link()
{
    auto link = std::make_unique<zknet::RoomLink>();
    std::string why;
    link->impl->loopback_ok = 1;
    EXPECT_TRUE(link->open(why)) << why;
    return link;
}

// A client with a room entered: its code, membership and open link.
struct InClient {
    InClient()
    {
        auto rc = std::make_unique<Room2Client>(o);
        rooms = rc.get();
        o.rooms2 = std::move(rc);
        o.lobby_url = "http://127.0.0.1:1";
        o.now = 1000;
        auto r = std::make_unique<online::Room2>();
        r->code = "KXQ4M7";
        r->mid = "a1";
        r->mkey = std::string(32, 'b');
        r->entry_step = 2;
        r->link = open_link();
        rooms->slot.room = std::move(r);
    }

    void take(const State& s)
    {
        zknet::json::Value v;
        ASSERT_TRUE(zknet::json::parse(s.json(), v)) << s.json();
        online::room2_take_state(rooms->slot, *rooms, v, o.now);
        o.now += 100;
    }

    onlinetest::Client me{true, "ME"};
    Online& o = me.online;
    Room2Client* rooms = nullptr;
    online::Room2& room() { return *rooms->room(); }
};

class RoomInClient : public ::testing::Test, public InClient {};


TEST_F(RoomInClient, SeatChangesStartAndEndTheMatch)
{
    struct Case {
        const char* what;
        // The second state, after this player was seated by the first.
        std::function<void(State&)> then;
        bool seated;         // session_set afterwards
        uint32_t phase;      // the client's phase afterwards
        bool link_in_room;   // the link back in the record
        const char* logged;  // a line that says what happened; empty: no new seating
    };
    const Case cases[] = {
        {"the same state again", [](State&) {}, true, 1, false, ""},
        {"lost: back in the line", [](State& s) {
             s.n = 2, s.pos = 1, s.token = "", s.a = "ANN", s.line = {{"ME", true}};
             s.last = R"({"n":1,"result":"b","winner":"b"})";
         },
            false, 0, true, "back in the line (1 of 1): next is ANN"},
        {"won: a new challenger", [](State& s) {
             s.n = 2, s.token = "00000000000000b2", s.b = "CY";
             s.last = R"({"n":1,"result":"a","winner":"a"})";
         },
            true, 1, false, "at the table with CY (match 2, side a, the session's host, staying on: a new challenger)"},
        {"the other player left", [](State& s) { s.token = "", s.b = ""; }, false, 0, true,
            "the other player's no longer at the table"},
        {"a state from before the seat, newer by its seq", [](State& s) { s.n = 0, s.seq = 5; }, true, 1, false,
            "a state from before this seat (match 0 < 1): the seat kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InClient fresh;
        State s;
        s.seq = 1;
        fresh.take(s);
        ASSERT_TRUE(fresh.room().session_set);
        EXPECT_EQ(fresh.o.phase, 1u);
        EXPECT_TRUE(fresh.o.hosts);
        EXPECT_EQ(fresh.o.session_id, 0xa1u);
        EXPECT_EQ(fresh.o.lobby_peer_name, "BOB");
        EXPECT_FALSE(fresh.room().link);
        ASSERT_TRUE(fresh.o.room_link);

        testing::internal::CaptureStderr();
        c.then(s);
        if (s.seq >= 0 && s.seq < 2)
            s.seq = 2;
        fresh.take(s);
        std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(fresh.rooms->room());
        EXPECT_EQ(fresh.room().session_set, c.seated);
        EXPECT_EQ(fresh.o.phase, c.phase);
        EXPECT_EQ(fresh.room().link != nullptr, c.link_in_room);
        if (*c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("at the table with"), std::string::npos) << log;
    }
}

TEST_F(RoomInClient, TheLineAndTheRulesAsTheStateHasThem)
{
    State s;
    s.pos = 3;
    s.token = "";
    s.b = "ANN";
    s.a = "BOB";
    s.line = {{"CY", false}, {"DEE", true}, {"ME", true}};
    take(s);
    EXPECT_FALSE(room().session_set);
    EXPECT_EQ(o.phase, 0u);
    ASSERT_EQ(room().line.size(), 3u);
    EXPECT_EQ(room().line[0].name, "CY");
    EXPECT_FALSE(room().line[0].ready);
    EXPECT_EQ(room().next_in_line(), "DEE");
    EXPECT_EQ(room().place_in_line(), 2);
    EXPECT_TRUE(room().has_rules);
    EXPECT_TRUE(room().rule_side);
    EXPECT_TRUE(room().rule_ferrith);
    EXPECT_FALSE(room().rule_stage);
    EXPECT_EQ(room().rule_max, 4);
    EXPECT_EQ(room().rule_ranking, 1);
}

TEST_F(RoomInClient, AnOpponentOfAnotherVersionGivesTheSeatUp)
{
    State s;
    s.as = "zk4-online-1";
    take(s);
    EXPECT_EQ(room().failed_seat_token, s.token);
    EXPECT_FALSE(room().session_set);
    EXPECT_EQ(o.phase, 0u);
    EXPECT_TRUE(room().link);
    // The same seat is not taken again.
    take(s);
    EXPECT_EQ(o.phase, 0u);
}

TEST_F(RoomInClient, TheCreatorsActions)
{
    room().owner_key = std::string(32, 'f');
    tr::line error;
    testing::internal::CaptureStderr();
    rooms->owner_settings("MY ROOM", true, 3000, error);
    rooms->owner_settings("MY ROOM", false, 90000, error);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(rooms->slot.posts.size(), 2u);
    EXPECT_NE(rooms->slot.posts[0].body.find(R"("listed":true,"ready_ms":5000})"), std::string::npos);
    EXPECT_NE(rooms->slot.posts[1].body.find(R"("listed":false,"ready_ms":60000})"), std::string::npos);
    EXPECT_NE(log.find("listed, the ready check 3 s"), std::string::npos) << log;
    EXPECT_NE(log.find("not listed, the ready check 90 s"), std::string::npos) << log;

    // Rules posted twice: numbered on, one newest for the kind, a waiting
    // rules retry gone and the settings retry kept.
    rooms->slot.owner_retry = {{"rules", "old", 1, 1, 0}, {"settings", "s", 2, 1, 0}};
    OnlineSettings rules;
    rules.room_rules.max_players = 0;
    rules.room_rules.change = true;
    testing::internal::CaptureStderr();
    rooms->owner_rules(rules);
    rooms->owner_rules(rules);
    log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(rooms->slot.posts.size(), 4u);
    EXPECT_EQ(rooms->slot.posts[2].seq, 3);
    EXPECT_EQ(rooms->slot.posts[3].seq, 4);
    EXPECT_EQ(rooms->slot.posts[3].body,
        "{\"code\":\"KXQ4M7\",\"owner_key\":\"" + room().owner_key +
            "\",\"rules\":{\"side\":false,\"ferrith\":false,\"custom\":false,\"max\":0,\"stage\":true,\"change\":true,"
            "\"ranking\":2}}");
    ASSERT_EQ(rooms->slot.owner_latest.size(), 2u);
    EXPECT_EQ(rooms->slot.owner_latest[1].kind, "rules");
    EXPECT_EQ(rooms->slot.owner_latest[1].seq, 4);
    ASSERT_EQ(rooms->slot.owner_retry.size(), 1u);
    EXPECT_EQ(rooms->slot.owner_retry[0].kind, "settings");
    EXPECT_TRUE(room().rule_change);
    EXPECT_NE(log.find("players at most no limit"), std::string::npos) << log;

    // Closing ends the room here at once.
    rooms->owner_close();
    EXPECT_FALSE(rooms->room());
}

TEST_F(RoomInClient, OnlyTheCreatorChangesTheRoom)
{
    tr::line error;
    rooms->owner_settings("X", true, 15000, error);
    EXPECT_FALSE(error.empty());
    OnlineSettings rules;
    rules.room_rules.side = true;
    rooms->owner_rules(rules);
    EXPECT_TRUE(rooms->slot.posts.empty());
    EXPECT_FALSE(room().rule_side);
    ASSERT_FALSE(o.notices.empty());
    EXPECT_EQ(o.notices.back().kind, 6);
    rooms->owner_close();
    EXPECT_TRUE(rooms->room());
}

} // namespace

namespace {

// A seated player whose match runs: the step's rules act on its input.
struct AtTheTable : InClient {
    AtTheTable()
    {
        State s;
        s.phase = "PLAYING";
        take(s);
        EXPECT_TRUE(room().session_set);
        o.phase = 3;
        o.match_rounds = 3;
    }
    // The live tally: side a's and side b's round wins, the sides in play.
    void score(int a, int b, uint8_t sides)
    {
        o.tally.round_wins[0] = a;
        o.tally.round_wins[1] = b;
        o.tally.sides = o.tally.settled = sides;
    }
    uint16_t step(uint16_t input, bool edge = false) { return rooms->step_rules(input, edge); }
};

TEST(Room2StepRules, AStartAfterALossWaitsForTheLine)
{
    struct Case {
        const char* what;
        std::string phase;
        std::vector<std::pair<std::string, bool>> line;
        int rounds;      // to win; 0 unknown
        int a, b;        // round wins; this player is side a
        uint8_t sides;   // in play
        bool start_kept;
    };
    const Case cases[] = {
        {"lost, the table READY and the line READY", "READY", {{"CY", true}}, 3, 1, 3, 3, false},
        {"lost, but nobody waits", "PLAYING", {}, 3, 1, 3, 3, true},
        {"lost by a round with the rounds unknown", "READY", {{"CY", true}}, 0, 0, 1, 3, false},
        {"ahead: a Start is its own", "READY", {{"CY", true}}, 3, 3, 1, 3, true},
        {"out of the game while the match holds the table", "PLAYING", {{"CY", true}}, 3, 0, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AtTheTable t;
        State s;
        s.phase = c.phase;
        s.line = c.line;
        s.seq = 2;
        t.take(s);
        t.room().reported_n = t.room().match_n;  // this match's result is in
        t.o.match_rounds = c.rounds;
        t.o.versus_seen = true;
        t.room().state_time = t.o.now;  // fresh
        t.score(c.a, c.b, c.sides);
        testing::internal::CaptureStderr();
        uint16_t first = t.step(0x100, true);
        t.step(0, false);
        t.step(0x100, true);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ((first & 0x100) != 0, c.start_kept);
        // Logged once for the match however often Start is pressed.
        size_t at = log.find("Start for a rematch held back: CY is next in the room's line");
        if (c.start_kept) {
            EXPECT_EQ(at, std::string::npos) << log;
        } else if (!c.line.empty()) {
            ASSERT_NE(at, std::string::npos) << log;
            EXPECT_EQ(log.find("Start for a rematch", at + 1), std::string::npos) << log;
        }
    }
}

TEST(Room2StepRules, AStaleStateHoldsTheStartUntilAFreshOne)
{
    AtTheTable t;
    t.o.versus_seen = true;
    t.score(1, 3, 3);
    t.room().state_time = t.o.now - 2500;
    t.room().poll_at = t.o.now + 9000;
    EXPECT_EQ(t.step(0x100, true) & 0x100, 0);
    EXPECT_EQ(t.room().poll_at, t.o.now);  // polled at once
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(t.step(0) & 0x100, 0);
    // A state comes: the waited press goes in for three frames, and with
    // nobody in the line it stands.
    t.room().state_time = t.o.now;
    EXPECT_EQ(t.step(0) & 0x100, 0x100);
    EXPECT_EQ(t.step(0) & 0x100, 0x100);
    EXPECT_EQ(t.step(0) & 0x100, 0x100);
    EXPECT_EQ(t.step(0) & 0x100, 0);

    // Stale for 300 frames: the press is dropped.
    t.room().state_time = t.o.now - 2500;
    t.step(0x100, true);
    for (int i = 0; i < 300; ++i)
        t.step(0);
    t.room().state_time = t.o.now;
    EXPECT_EQ(t.step(0) & 0x100, 0);
}

TEST(Room2StepRules, BothArePressedInAtASeatsStart)
{
    // This player (the host, side a) challenges; side b stays on.
    AtTheTable t;
    t.room().stays_side = "b";
    t.o.versus_seen = false;
    t.me.side.playing_now[0] = t.me.side.playing_now[1] = false;
    t.o.session->local_inputs.assign(100, 0);
    // Its own Start is taken away until the stayer is in.
    EXPECT_EQ(t.step(0x100) & 0x100, 0);
    t.me.side.choosing_now = true;
    EXPECT_EQ(t.step(0x100) & 0x100, 0x100);  // the select screen is the player's
    t.me.side.choosing_now = false;

    // Nobody in after 240 frames: the host presses 3 frames in 40.
    t.o.session->local_inputs.assign(241, 0);
    std::vector<int> pressed;
    for (int f = 0; f < 80; ++f)
        if (t.step(0) & 0x100)
            pressed.push_back(f);
    EXPECT_EQ(pressed, (std::vector<int>{0, 1, 2, 40, 41, 42}));
    // Once its side shows as joined it stops.
    t.me.side.playing_now[0] = true;
    EXPECT_EQ(t.step(0) & 0x100, 0);
}

TEST(Room2StepRules, TheRoomsRulesReachTheHostsGame)
{
    struct Case {
        const char* what;
        std::string rules;  // the room's "rules", empty for none
        int32_t no_boss, setting, clear;
    };
    const Case cases[] = {
        {"no boss, the challenger's stage, ranking 1",
            R"({"side":false,"change":false,"ferrith":false,"stage":true,"max":0,"ranking":1})", 1, 1, 1},
        {"the boss allowed, no stage select, ranking 0",
            R"({"side":false,"change":false,"ferrith":true,"stage":false,"max":0,"ranking":0})", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InClient t;
        State s;
        s.rules = c.rules;
        t.take(s);
        ASSERT_TRUE(t.room().session_set);
        EXPECT_EQ(t.me.side.no_boss_rule, c.no_boss);
        EXPECT_EQ(t.me.side.setting_override, c.setting);
        EXPECT_EQ(t.me.side.clear_rule, c.clear);
    }
}

// The test lobby's room, made by another member.
std::string lobby_room(Lobby& lobby)
{
    auto f = Online::fetch("POST", lobby.url() + "/v2/room/create", R"({"name":"ANN","cands":[]})", 5000, 65536);
    for (int i = 0; i < 500 && !f->done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    zknet::json::Value v;
    EXPECT_TRUE(zknet::json::parse(f->reply.body, v)) << f->reply.body;
    return v.get("code").text;
}

TEST(Room2Regather, AnOldLinkIsGatheredAgainAndTakesTheNewMembership)
{
    Lobby lobby;
    InClient t;
    t.o.lobby_url = lobby.url();
    online::Room2& r = t.room();
    r.code = lobby_room(lobby);
    ASSERT_FALSE(r.code.empty());
    // In the line, not first, READY steady, the table full: a quiet moment.
    r.have_state = true;
    r.pos = 2;
    r.has_a = r.has_b = true;
    r.line = {{"CY", "", true}, {"ME", "", true}};
    r.pending_ops.push_back({"result", "", 1});
    t.rooms->regather_ms = 5000;
    r.gathered_at = t.o.now - 4000;
    const zknet::RoomLink* old_link = r.link.get();

    testing::internal::CaptureStderr();
    t.rooms->regather();
    EXPECT_FALSE(t.rooms->new_link);  // 4 s old: not yet
    r.gathered_at = t.o.now - 61 * 60000.0;
    for (int i = 0; i < 1000 && t.rooms->room() && t.room().link.get() == old_link; ++i) {
        t.rooms->regather();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(t.rooms->room());
    EXPECT_NE(log.find("the room's link gathered again (61 min since the last)"), std::string::npos) << log;
    // The lobby did not know the membership: it gave a new one, and what
    // was pending under the old one is void.
    EXPECT_NE(log.find("this membership was gone at the lobby: the new one (member " + t.room().mid), std::string::npos)
        << log;
    EXPECT_NE(t.room().mid, "a1");
    EXPECT_TRUE(t.room().pending_ops.empty());
    EXPECT_NE(log.find("; the lobby told"), std::string::npos) << log;
    EXPECT_NE(log.find("the room's link gathered again: in use"), std::string::npos) << log;
    EXPECT_FALSE(t.rooms->new_link);
    EXPECT_EQ(t.room().gathered_at, t.o.now);
}

TEST(Room2Regather, AnUnreachedLobbyKeepsTheOldLinkForTenMinutes)
{
    InClient t;  // its lobby answers nothing
    online::Room2& r = t.room();
    r.have_state = true;
    r.pos = 2;
    r.has_a = r.has_b = true;
    r.gathered_at = t.o.now - t.rooms->regather_ms;
    const zknet::RoomLink* old_link = r.link.get();
    testing::internal::CaptureStderr();
    t.rooms->regather();
    ASSERT_TRUE(t.rooms->new_link);
    for (int i = 0; i < 1000 && t.rooms->new_link; ++i) {
        t.rooms->regather();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("not gathered again (the lobby wasn't reached): the one before kept, tried again in 10 min"),
        std::string::npos) << log;
    EXPECT_EQ(r.link.get(), old_link);
    EXPECT_EQ(r.regather_not_before, t.o.now + 600000);
}

} // namespace

namespace {

TEST(Room2Picks, TheListOfPicksFromItsText)
{
    auto picks = online::room2_pick_list("1,2,4;0,0;x;5");
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[0].row, 1);
    EXPECT_EQ(picks[0].column, 2);
    EXPECT_EQ(picks[0].button, 4);
    EXPECT_EQ(picks[1].row, 0);
    EXPECT_EQ(picks[1].column, 0);
    EXPECT_EQ(picks[1].button, 0);
    EXPECT_EQ(picks[1].fighter, -1);
    EXPECT_TRUE(online::room2_pick_list("").empty());
}

// The select screen as the game would move its cursor: one cell per press.
struct AtTheSelect : AtTheTable {
    uint16_t prev = 0;
    uint16_t frame(uint16_t own)
    {
        o.session->local_inputs.push_back(0);
        uint16_t in = step(own);
        auto edge = [&](uint16_t bit) { return (in & bit) && !(prev & bit); };
        int& row = me.side.cursor[0];
        int& col = me.side.cursor[1];
        const int c = me.side.select_columns;
        if (edge(0x08))
            col = (col + 1) % c;
        if (edge(0x10))
            col = (col + c - 1) % c;
        if (edge(0x20))
            row = std::min(row + 1, 2);
        if (edge(0x40))
            row = std::max(row - 1, 0);
        prev = in;
        return in;
    }
};

TEST(Room2Picks, TheWinnerKeepsItsFighter)
{
    AtTheSelect t;
    t.me.side.playing_now[0] = true;  // in the game: no Start pressed for it
    testing::internal::CaptureStderr();
    // The first select of the seating: this player's own pick is recorded.
    t.me.side.choosing_now = true;
    t.me.side.cursor[0] = 1, t.me.side.cursor[1] = 3;
    t.frame(0);
    t.frame(0x002);  // picked with button 2
    t.frame(0);
    t.me.side.choosing_now = false;
    t.me.side.fighter = 6;
    t.frame(0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("this player's pick at the select: row 1, column 3, with 2, fighter 6"), std::string::npos)
        << log;

    // It won and holds the table: at the next select its cursor goes back
    // to that cell and the pick is pressed for it, its own buttons taken.
    t.rooms->picks.won = true;
    t.rooms->picks.win = t.rooms->picks.last;
    t.room().holder = "a";
    t.o.versus_seen = true;
    t.o.session->config.input_delay = 5;  // a period of 18 frames
    t.me.side.choosing_now = true;
    t.me.side.cursor[0] = 0, t.me.side.cursor[1] = 7;
    testing::internal::CaptureStderr();
    std::vector<std::pair<int, uint16_t>> presses;
    for (int f = 0; f < 400 && !t.rooms->picks.pressed; ++f) {
        uint16_t in = t.frame(0x001);
        if (in & 7)
            presses.emplace_back(f, in);
    }
    t.me.side.choosing_now = false;
    t.frame(0);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("the winner keeps their fighter: the cursor to row 1, column 3, picked with 2, fighter 6"),
        std::string::npos) << log;
    EXPECT_EQ(t.me.side.cursor[0], 1);
    EXPECT_EQ(t.me.side.cursor[1], 3);
    // Pressed on the fourth and fifth frame of a period.
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].second, 2);
    EXPECT_EQ(presses[1].first, presses[0].first + 1);
    EXPECT_EQ(presses[0].first % 18, 3);
    EXPECT_NE(log.find("the winner's fighter kept: 6"), std::string::npos) << log;
}

TEST(Room2Picks, TheShortWayRoundTheRow)
{
    struct Case {
        int columns, from_row, from_col, to_row, to_col;
        uint16_t first;
    };
    const Case cases[] = {
        {8, 0, 7, 0, 1, 0x08},  // past the last column
        {8, 0, 1, 0, 7, 0x10},
        {5, 0, 2, 2, 0, 0x20},  // column 0 elsewhere: vertically first
        {5, 2, 2, 0, 4, 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from_col) + " to " + std::to_string(c.to_col));
        AtTheSelect t;
        t.rooms->pick_list = {{c.to_row, c.to_col, 1, -1}};
        t.me.side.select_columns = c.columns;
        t.me.side.choosing_now = true;
        t.me.side.cursor[0] = c.from_row, t.me.side.cursor[1] = c.from_col;
        EXPECT_EQ(t.frame(0), c.first);
    }
}

} // namespace

namespace {

// A code the lobby keeps no Rooms 2 room for, entered against the test
// lobby: typed, the lobby is asked what it names before anything is joined
// (and names nothing, so it is joined as a room of the first kind); from a
// watched match it is joined at once; a room the lobby can't make is hosted
// as one of the first kind.
TEST(Room2Entry, ACodeThatIsNoRoomIsLookedUpUnlessItCameFromWatching)
{
    struct Case {
        const char* what;
        bool creating, from_watch;
        int status;
        const char* error;
        const char* logged;  // the fall-back's line
        bool looked_up;
        uint32_t activity;  // what runs in the end
        const char* then;   // the starter's line
    };
    const Case cases[] = {
        {"typed, the lobby keeps no Rooms 2 rooms", false, false, 404, "off",
            "online: Rooms 2: KXQ-4M7 not a Rooms 2 room here: as Enter code", true, 2, "online: joining room KXQ-4M7"},
        {"typed, a room as before", false, false, 412, "room_version",
            "online: Rooms 2: KXQ-4M7 is a room as before: joining it that way", true, 2, "online: joining room KXQ-4M7"},
        {"from watching, a room as before", false, true, 412, "room_version",
            "online: Rooms 2: KXQ-4M7 is a room as before: joining it that way", false, 2, "online: joining room KXQ-4M7"},
        {"created, the lobby doesn't know the request", true, false, 400, "bad",
            "online: Rooms 2: not at this lobby (400 bad): a room as before", false, 1, "online: hosting with a room code: getting ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lobby lobby;
        lobby.answer("POST", c.creating ? "/v2/room/create" : "/v2/room/enter",
            Lobby::Answer{c.status, std::string("{\"error\":\"") + c.error + "\"}"});
        onlinetest::Client me{false, "ME"};
        Online& o = me.online;
        auto rc = std::make_unique<Room2Client>(o);
        Room2Client* rooms = rc.get();
        o.rooms2 = std::move(rc);
        me.settings.lobby = lobby.url();
        tr::line error;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(c.creating ? rooms->create(me.settings, error)
                               : rooms->enter(me.settings, "kxq-4m7", error, c.from_watch))
            << tr::render_english(error);
        if (c.looked_up) {
            // While the lobby is asked, this is a join by code that connects.
            ASSERT_TRUE(onlinetest::drive({&o}, [&] { return o.peek_fetch != nullptr; }));
            EXPECT_FALSE(rooms->in_room());
            EXPECT_EQ(o.activity, 2u);
            EXPECT_EQ(o.phase, 2u);
            EXPECT_EQ(o.waiting, 4u);
            EXPECT_TRUE(o.lobby);
            EXPECT_EQ(o.room_code, "KXQ4M7");
        }
        bool started = onlinetest::drive({&o}, [&] { return !o.peek_fetch && !rooms->in_room() && o.job; });
        std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started) << log;
        EXPECT_EQ(o.activity, c.activity);
        EXPECT_TRUE(o.notices.empty());
        size_t fell = log.find(c.logged);
        EXPECT_NE(fell, std::string::npos) << log;
        size_t asked = log.find("online: the code KXQ-4M7: asking the lobby what it is", fell);
        EXPECT_EQ(asked != std::string::npos, c.looked_up) << log;
        EXPECT_NE(log.find(c.then, fell), std::string::npos) << log;
        std::vector<Lobby::Received> peeks = lobby.received("/v1/peek");
        ASSERT_EQ(peeks.size(), c.looked_up ? 1u : 0u);
        if (c.looked_up) {
            EXPECT_EQ(peeks[0].body, "{\"code\":\"KXQ4M7\"}");
        }
        o.stop_all();
    }
}

} // namespace

namespace {

// The poll's lobby wait runs beside a room record until this player's seat
// has its session set up; from then the seat drives the room link. Seen
// through a wait at its gathering step whose TURN request got no answer:
// the wait gives up when it runs.
TEST(Room2InThePoll, TheLobbyWaitRunsUnlessTheSeatsSessionIsSetUp)
{
    struct Case {
        const char* what;
        bool record;
        bool seated;
        bool wait_ran;
    };
    const Case cases[] = {
        {"no room record", false, false, true},
        {"a room record, this player not seated", true, false, true},
        {"a seat with its session set up", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InClient t;
        if (c.seated) {
            t.take(State());
            ASSERT_TRUE(t.room().session_set);
        } else {
            t.o.room_link = open_link();
            t.o.lobby = true;
        }
        if (!c.record)
            t.rooms->slot.room.reset();
        else
            t.room().entry_step = 1;  // the room's own driver waits for its entry
        t.o.waiting = 1;
        t.o.job = std::make_shared<Online::Job>();
        t.o.job->error = "refused";
        t.o.job->done = 1;
        testing::internal::CaptureStderr();
        t.o.poll(t.o.now);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(t.o.lobby, !c.wait_ran);
        EXPECT_EQ(t.o.job == nullptr, c.wait_ran);
        EXPECT_EQ(!t.o.notices.empty() && t.o.notices.back().kind == 2, c.wait_ran);
    }
}

// A seat's session gets longer for its handshake than a match through a
// room of the first kind: the other player's game may still be ending.
TEST(Room2InThePoll, ASeatsHandshakeTimeGoesBySideAndRole)
{
    struct Case {
        bool record;
        const char* side;
        bool host;
        double handshake_ms;
    };
    const Case cases[] = {
        {true, "a", true, 25000},
        {true, "b", false, 25000},
        {true, "a", false, 50000},
        {true, "b", true, 50000},
        {true, "", true, 50000},
        {false, "a", true, 15000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.side) + (c.host ? " hosting" : " joining") + (c.record ? "" : ", no room"));
        InClient t;
        t.room().seat_side = c.side;
        if (!c.record)
            t.rooms->slot.room.reset();
        t.o.room_link = open_link();
        ASSERT_TRUE(t.o.start_session(c.host));
        EXPECT_EQ(t.o.session->config.handshake_ms, c.handshake_ms);
    }
}

// Each match that begins over a seat's session starts the step's pressing
// of both players into the game afresh.
TEST_F(RoomInClient, AMatchBeginningStartsTheJoiningAfresh)
{
    take(State());
    ASSERT_TRUE(room().session_set);
    room().entry_step = 1;
    rooms->rules.join_count = 7;
    rooms->rules.joined_seen = 3;
    o.session->events.push_back({0, "BOB"});
    testing::internal::CaptureStderr();
    o.poll(o.now);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.phase, 3u);
    EXPECT_EQ(rooms->rules.join_count, 0);
    EXPECT_EQ(rooms->rules.joined_seen, 0);
}

// What the game's decision of a seat's match makes of the report: it goes
// once the match was seen in play and then decided, with the step's
// decision when the rounds to win are known (1 to 5) and the game's own
// result otherwise.
TEST(Room2Decide, TheResultIsReportedOnceAMatchInPlayIsDecided)
{
    struct Frame {
        int32_t decided;  // the step's decision (rounds known)
        uint8_t result;   // the game's own result on confirmed frames
        bool seen;        // that result has shown the match in play
    };
    struct Case {
        const char* what;
        int32_t rounds;
        std::vector<Frame> frames;
        const char* winner;  // the result told; empty: none
    };
    const Case cases[] = {
        {"rounds known: in play, then side a", 3, {{-1, 3, true}, {1, 1, true}}, "a"},
        {"rounds known: decided with no match seen in play", 3, {{2, 2, true}}, ""},
        {"rounds known: a draw", 2, {{-1, 3, true}, {0, 0, true}}, "draw"},
        {"rounds unknown: the game's result once in play", 0, {{-1, 3, true}, {-1, 2, true}}, "b"},
        {"rounds unknown: a result before the match was seen in play", 0, {{-1, 1, false}}, ""},
        {"rounds out of range count as unknown", 7, {{-1, 1, false}, {-1, 1, true}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AtTheTable t;
        t.o.session->state = 1;
        t.o.match_rounds = c.rounds;
        testing::internal::CaptureStderr();
        for (const Frame& f : c.frames) {
            t.o.decided_code = f.decided;
            t.o.confirmed_tally.settled = f.result;
            t.o.game_result_seen = f.seen;
            t.rooms->decide();
        }
        testing::internal::GetCapturedStderr();
        std::string told;
        for (const online::Room2::PendingOp& op : t.room().pending_ops)
            if (op.op == "result")
                told = op.fields;
        if (*c.winner) {
            EXPECT_EQ(told, std::string(",\"winner\":\"") + c.winner + "\",\"n\":1");
            EXPECT_EQ(t.room().reported_n, 1);
        } else {
            EXPECT_EQ(told, "");
            EXPECT_NE(t.room().reported_n, 1);
        }
    }
}

// The other player leaves because the line moved on. A game that keeps no
// score has no decision of its own, and the other player may have had the
// room's word before this one: the end then says only that the other left,
// and who won once the word comes here too.
TEST(Room2SessionEnd, TheLineMovingOnTellsWhoWonOnceTheRoomSaysIt)
{
    struct Case {
        const char* what;
        bool said_first;  // the room's word on match 1 came before the session ended
        const char* winner;
        const char* at_end;  // the end's text when the session ended
        const char* later;   // and once the word came; empty: unchanged
    };
    const Case cases[] = {
        {"won, the word after the end", false, "a", "BOB left the match.", "You won: you stay on"},
        {"lost, the word after the end", false, "b", "BOB left the match.", "YOU LOST: NEXT IS CY"},
        {"won, the word before the end", true, "a", "You won: you stay on", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AtTheTable t;
        t.o.session->state = 1;
        State word;
        word.phase = "PLAYING";
        word.last = std::string(R"({"n":1,"result":")") + c.winner + R"(","winner":")" + c.winner + "\"}";
        word.line = {{"CY", true}};
        if (std::string(c.winner) == "a") {
            word.n = 2, word.b = "CY", word.token = "00000000000000b2", word.line = {{"BOB", true}};
        } else {
            word.n = 2, word.a = "CY", word.pos = 1, word.token = "", word.line = {{"ME", true}};
        }
        testing::internal::CaptureStderr();
        if (c.said_first) {
            State same;
            same.phase = "PLAYING";
            same.last = word.last;
            same.line = {{"CY", true}};
            t.take(same);
        }
        t.o.session->peer_leave_reason = 2;
        t.o.session->end(2, "Your opponent left the match.");
        EXPECT_TRUE(t.rooms->session_ended({3, "Your opponent left the match."}));
        EXPECT_TRUE(t.o.last_end.ended);
        EXPECT_EQ(tr::render_english(t.o.last_end.why), c.at_end);
        t.take(word);
        const std::string log = testing::internal::GetCapturedStderr();
        if (*c.later) {
            EXPECT_EQ(tr::render_english(t.o.last_end.why), c.later);
            EXPECT_NE(log.find(std::string("match 1 as the room tells it: ") + c.later), std::string::npos) << log;
        } else {
            EXPECT_EQ(tr::render_english(t.o.last_end.why), c.at_end);
            EXPECT_EQ(log.find("as the room tells it"), std::string::npos) << log;
        }
    }
}

} // namespace

namespace {

// The lobby hears "started" once per table match: the seat's first match
// as soon as its session runs; a later one of the same two once both are in
// the game again, or once the player who went out pressed Start after going
// out (a press from before does not count).
TEST(Room2Started, ALaterMatchOfTheSeatStartsWithTheOutPlayersStart)
{
    struct Case {
        const char* what;
        bool first;               // the seat's first match
        uint8_t in_game;          // the sides in the game (bit 0 a, bit 1 b)
        std::vector<int> presses;  // side b's Start presses; it left at frame 50
        bool told;
    };
    const Case cases[] = {
        {"the seat's first match", true, 1, {}, true},
        {"both in the game again", false, 3, {}, true},
        {"the out player pressed only before going out", false, 1, {30}, false},
        {"the out player pressed after going out", false, 1, {30, 70}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AtTheTable t;
        t.o.session->state = 1;
        if (!c.first) {
            t.room().started_told = true;
            t.room().started_n = 1;
            t.room().match_n = 2;
        }
        t.o.versus_seen = true;
        t.o.tally.settled = t.o.tally.sides = c.in_game;
        t.o.sides_left_in = 1;
        t.o.left_frame[1] = 50;
        std::vector<uint16_t>& b = t.o.session->remote_inputs;
        b.assign(100, 0);
        for (int f : c.presses)
            b[f] = b[f + 1] = 0x100;
        testing::internal::CaptureStderr();
        t.rooms->started_report();
        t.rooms->started_report();
        testing::internal::GetCapturedStderr();
        int told = 0;
        for (const online::Room2::PendingOp& op : t.room().pending_ops)
            told += op.op == "started";
        EXPECT_EQ(told, c.told ? 1 : 0);
        EXPECT_EQ(t.room().started_n, c.told ? t.room().match_n : (c.first ? -1 : 1));
    }
}

// A seat's match set-up presses Start for its players, so nobody at the
// table is asked to; a room member whose seat has no session yet is asked
// as in any match.
TEST(Room2StartAsks, TheTablesOwnSetUpAsksNobody)
{
    for (bool set_up : {true, false}) {
        SCOPED_TRACE(set_up ? "the seat's session set up" : "no session set up for a seat");
        AtTheTable t;
        t.o.session->state = 1;
        t.room().session_set = set_up;
        EXPECT_EQ(t.o.track_start(), set_up ? 0 : 1);
        t.o.session->local_inputs.assign(10, 0x100);
        EXPECT_EQ(t.o.track_start(), set_up ? 0 : 2);
    }
}

} // namespace
