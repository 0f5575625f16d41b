// The room in the online client: what a room state does to this player's
// activity (seats taken, lost and won, the line, the rules), and the
// creator's actions, and where a typed code that names no room goes.
#include "online/rooms2/client.h"

#include "tests/online/online_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using online::Room2Client;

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
        r->link = std::make_unique<zknet::RoomLink>();
        std::string why;
        r->link->impl->loopback_ok = 1;
        EXPECT_TRUE(r->link->open(why)) << why;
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

// A code the lobby keeps no Rooms 2 room for: typed, the lobby is asked what
// it names before anything is joined; from a watched match it is joined at once.
TEST_F(RoomInClient, ACodeThatIsNoRoomIsLookedUpUnlessItCameFromWatching)
{
    rooms->entry_fall_back(false, "KXQ4M7", false, "not_found");
    EXPECT_TRUE(o.peek_fetch);
    EXPECT_EQ(o.peek_code, "KXQ4M7");
    EXPECT_EQ(o.phase, 0u);

    o.peek_fetch.reset();
    o.identity.game_id = "TST";
    o.settings.lobby = o.lobby_url;
    rooms->entry_fall_back(false, "KXQ4M7", true, "not_found");
    EXPECT_FALSE(o.peek_fetch);
    EXPECT_EQ(o.activity, 2u);
}

} // namespace
