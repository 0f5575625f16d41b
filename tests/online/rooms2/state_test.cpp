// Reading room states: which are newer, what each member is taken as, and
// the lines and notices a state raises.
#include "tests/online/rooms2/host.h"

#include <gtest/gtest.h>

namespace {

using room2test::doc;

// The host points at this fixture's slot; a test that lends it another slot must set the pointer
// back before calling take().
struct Room2State : ::testing::Test {
    online::Room2Slot slot = room2test::make_slot();
    room2test::Host host;
    Room2State() { host.slot = &slot; }
    online::Room2& room() { return *slot.room; }
    // The stamp is in milliseconds and is what orders states that have neither a sequence nor a
    // match number.
    void take(const std::string& json, double stamp) { online::room2_take_state(slot, host, doc(json), stamp); }
};

TEST_F(Room2State, OrderBySequenceMatchNumberAndStamp)
{
    // The field read tells whether the state should be applied.
    struct Step {
        const char* json;
        double stamp;
        bool read;
    };
    // Each row runs on the room as the rows before left it.
    const Step steps[] = {
        {R"({"seq":5,"table":{"n":3}})", 100, true},
        {R"({"seq":4,"table":{"n":3}})", 200, false},     // older seq, same match
        {R"({"seq":5,"table":{"n":3}})", 50, true},       // the same seq again
        {R"({"seq":2,"table":{"n":4}})", 10, true},       // older seq but a newer match
        {R"({"table":{"n":6}})", 1, true},                // newer match, older stamp
        {R"({"table":{"n":5}})", 500, false},             // an older match
        {R"({"watchers":1})", 0, false},                  // older stamp, no match number
        {R"({"watchers":1})", 2, true},
    };
    int applied = 0;
    for (const Step& s : steps) {
        take(s.json, s.stamp);
        // Adds 1 or 0, so a refused state must leave the host's count where it was.
        applied += s.read;
        EXPECT_EQ(host.applied, applied) << s.json << " at " << s.stamp;
    }
    // The highest match seen stays 6, though the last state read had no number.
    EXPECT_EQ(room().top_n, 6);
    EXPECT_EQ(host.count("a state older than the last (seq 4): not applied"), 1);
    EXPECT_EQ(host.count("a state older than the last (match 5, "), 1);
    // A state without a match number is logged as -1; its stamp of 0 lies 1 ms behind the last one
    // read.
    EXPECT_EQ(host.count("a state older than the last (match -1, 1 ms): not applied"), 1);
}

TEST_F(Room2State, MembersAreLimitedAndFiltered)
{
    take(R"({"room":{"name":" big room ","ready_ms":500},
             "table":{"a":{"name":"abcdefghijklmno","country":"DEU"},"b":{"name":"bo","country":"FR","ready":false}},
             "you":{"pos":-5,"seat":{"token":"t1","wkey":"0123456789abcdef0123456789abcde","peer":{"cands":["1.2.3.4:5",7,"x"]}}},
             "line":[{"name":"cy"},3],"watch":"KX-4M7"})", 1);
    online::Room2& r = room();
    // Names are trimmed and put in upper case, and the fifteen letters of seat a are cut to ten.
    EXPECT_EQ(r.name, "BIG ROOM");
    // 500 is raised to the lower limit; the second state's 200000 comes down to the upper one,
    // 120000.
    EXPECT_EQ(r.ready_ms, 1000);
    EXPECT_EQ(r.seat_a.name, "ABCDEFGHIJ");
    // A country that isn't two letters is dropped whole, not cut to DE.
    EXPECT_EQ(r.seat_a.country, "");
    // A seat that says nothing of READY counts as READY.
    EXPECT_TRUE(r.seat_a.ready);
    EXPECT_EQ(r.seat_b.country, "FR");
    EXPECT_FALSE(r.seat_b.ready);
    // Anything below -1 becomes -1, and the 150 further on becomes 99.
    EXPECT_EQ(r.pos, -1);
    EXPECT_TRUE(r.seated);
    EXPECT_EQ(r.seat_wkey, "");  // 31 digits
    // The number among the strings is left out and the order kept.
    EXPECT_EQ(r.peer_cands, (std::vector<std::string>{"1.2.3.4:5", "x"}));
    // The stray number still takes a place, nameless and READY, so the places of those behind it
    // don't shift.
    ASSERT_EQ(r.line.size(), 2u);
    EXPECT_EQ(r.line[0].name, "CY");
    EXPECT_EQ(r.line[1].name, "");
    EXPECT_TRUE(r.line[1].ready);
    EXPECT_EQ(r.watch_code, "");

    // Set by hand so that the next state, whose watch is no string, has something to keep. A
    // string that isn't a clean code, like the one above with a dash, empties it instead.
    r.watch_code = "KXQ4M7";
    take(R"({"room":{"ready_ms":200000},"you":{"pos":150,"seat":{"token":"t1","wkey":"0123456789abcdef0123456789abcdeg"}},"watch":5})", 2);
    EXPECT_EQ(r.ready_ms, 120000);
    EXPECT_EQ(r.pos, 99);
    EXPECT_EQ(r.seat_wkey, "");  // not hex
    EXPECT_EQ(r.watch_code, "KXQ4M7");  // not a string: kept

    take(R"({"watch":"KXQ4M9","you":{"seat":{}}})", 3);
    // This state has no room member, so the time goes back to 15000 rather than staying at 120000.
    EXPECT_EQ(r.ready_ms, 15000);
    EXPECT_EQ(r.watch_code, "KXQ4M9");
    EXPECT_FALSE(r.seated);
    EXPECT_EQ(r.seat_token, "t1");  // without a token the seat members stay
}

TEST_F(Room2State, RulesAndPendingOperationsAndTheCall)
{
    // The call's deadline is reckoned from this clock.
    host.clock = 5000;
    // Goes in before the state is read, to disagree with its READY.
    room().pending_ops.push_back({"away", "", 0, 0});
    take(R"({"room":{"rules":{"side":true,"max":250,"ranking":1}},"you":{"ready":true},
             "ready":{"you":true,"pos":2,"deadline_ms":9000000}})", 1);
    online::Room2& r = room();
    EXPECT_TRUE(r.has_rules);
    EXPECT_TRUE(r.lobby_rules.known);
    EXPECT_TRUE(r.lobby_rules.side);
    // Not named in the state, and on by default, while the character rule is off when missing.
    EXPECT_TRUE(r.lobby_rules.stage);
    EXPECT_EQ(r.lobby_rules.max, 99);
    EXPECT_EQ(r.lobby_rules.ranking, 1);
    EXPECT_EQ(host.count("the room's rules, as the lobby has them: the winner may change side yes, character no, "
                         "Ferrith no, players at most 99, the challenger's stage select yes, ranking matches 1"), 1);
    // What the lobby says and what is shown are kept apart: you_ready follows the state, ready
    // follows the pending operation.
    EXPECT_TRUE(r.you_ready);
    EXPECT_FALSE(r.ready);  // the pending AWAY shows
    EXPECT_TRUE(r.called && r.called_you);
    EXPECT_EQ(r.called_pos, 2);
    // The 9000000 ms asked for are held to ten minutes, 600000, giving 605000 on this clock.
    EXPECT_EQ(r.called_until, 5000 + 600000);

    take(R"({"you":{"ready":true}})", 2);
    EXPECT_FALSE(r.has_rules);
    EXPECT_TRUE(r.rule_side);  // kept while the state says nothing of rules
    EXPECT_FALSE(r.called);
    // The old deadline stays behind after the call is over, so it means something only while
    // called is on.
    EXPECT_EQ(r.called_until, 5000 + 600000);
    EXPECT_EQ(host.count("the room's rules"), 1);
}

TEST_F(Room2State, SummaryAndMatchEndLoggedOncePerChange)
{
    const char* state = R"({"table":{"phase":"PLAYING","a":{"name":"ann"},"streak":2,"holder":"a","n":7,
                             "last":{"n":6,"result":"win","winner":"a"}},
                            "you":{"pos":1},"line":[{"name":"me"},{"name":"bob","ready":false}]})";
    // The stamps rise, so the three states are all read; the lines must still be logged just once.
    for (int i = 0; i < 3; ++i)
        take(state, 1 + i);
    // The missing seat b shows as a dash, an AWAY player gets a star, and the code is shown in two
    // halves.
    std::string summary =
        "Rooms 2: room KXQ-4M7: PLAYING ANN vs -, streak 2 (a), match 7; line [ME,BOB*]; this player in line, 1 of 2";
    // Checked before the AWAY below, because that summary contains this one and would be counted
    // as well.
    EXPECT_EQ(host.count(summary), 1);
    EXPECT_EQ(host.count("Rooms 2: match 6 ended: win, side a"), 1);

    room().pending_ops.push_back({"away", "", 0, 0});
    // The same state again: the pending AWAY alone changes the summary, so a new line is logged.
    take(state, 10);
    EXPECT_EQ(host.count(summary + " (AWAY)"), 1);
}

TEST_F(Room2State, HolderSeatAndPairings)
{
    // The table's own holder comes first, as in the first row, where the match names the other
    // player. Without it, the holder's name in match n - 1 is looked up among the seats: 4 against
    // 5 finds ann in seat a. The third row has two equal names and a match two back, and gives no
    // seat.
    struct Case {
        const char* table;
        const char* seat;
    } cases[] = {
        {R"({"phase":"PLAYING","n":4,"holder":"b","a":{"name":"ann"},"b":{"name":"bob"},"match":{"n":4,"holder":"ann"}})", "b"},
        {R"({"phase":"READY","n":5,"a":{"name":"ann"},"b":{"name":"bob"},"match":{"n":4,"holder":"ann"}})", "a"},
        {R"({"phase":"READY","n":5,"a":{"name":"ann"},"b":{"name":"ann"},"match":{"n":3,"holder":"ann"}})", ""},
        {R"({"phase":"READY","n":5,"a":{"name":"ann"},"b":{"name":"bob"}})", ""},
    };
    for (const Case& c : cases) {
        online::Room2Slot s = room2test::make_slot();
        // Each row has a room of its own, and the host must point at the one being read.
        host.slot = &s;
        online::room2_take_state(s, host, doc(std::string(R"({"table":)") + c.table + "}"), 1);
        EXPECT_EQ(s.room->holder_seat, c.seat) << c.table;
    }

    // The last row's slot is gone by now, so the host must point at the fixture's again.
    host.slot = &slot;
    take(R"({"table":{"phase":"CONNECTING","n":1,"a":{"name":"ann"},"b":{"name":"bob"}}})", 1);
    take(R"({"table":{"phase":"PLAYING","n":1,"a":{"name":"ann"},"b":{"name":"bob"}}})", 2);
    take(R"({"table":{"phase":"CONNECTING","n":2,"a":{"name":"ann"},"b":{"name":"bob"}}})", 3);
    take(R"({"table":{"phase":"PLAYING","n":2,"a":{"name":"ann"},"b":{"name":"cy"}}})", 4);
    // Match 1 counts once although its phase changes, match 2 with the same two counts again, and
    // cy taking bob's place within match 2 makes three.
    EXPECT_EQ(room().pairings, 3);
}

TEST_F(Room2State, AConnectFailureSetsThisPlayerAway)
{
    host.peer = "bob";
    // Puts this player at the table in match 3, so the next state can be seen as a move from there
    // to the line.
    take(R"({"table":{"n":3},"you":{"pos":0}})", 1);
    // The ended match is the one this player was in, and READY has gone off: together they mean
    // that the failed connection set this player AWAY.
    take(R"({"table":{"n":4,"last":{"n":3,"result":"void","why":"connect","twice":true}},"you":{"pos":2,"ready":false}})", 2);
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].first, 3);
    EXPECT_EQ(tr::render_english(host.notices[0].second),
        "You and BOB couldn't connect twice in a row: you're AWAY. With READY on you'll play someone else first, or BOB "
        "again in a few minutes.");
    EXPECT_EQ(host.count("the lobby set this player AWAY (its session didn't start in time); the second time in a row "
                         "with BOB: the two kept apart a while"), 1);
    EXPECT_TRUE(room().want_watch);  // left the table for the line
}

TEST_F(Room2State, ClosedEndsTheRoomAndOthersAreIgnored)
{
    // Valid JSON but no object, so it is passed over and the room goes on.
    take("[1,2]", 1);
    EXPECT_EQ(host.applied, 0);
    // The closing is handled before the rest: the room ends and the table's match 9 is never
    // applied.
    take(R"({"closed":true,"table":{"n":9}})", 1);
    EXPECT_EQ(host.ended, std::vector<std::string>{"closed"});
    EXPECT_FALSE(slot.room);
    take(R"({"table":{"n":10}})", 2);  // no record: nothing
    EXPECT_EQ(host.applied, 0);
}

TEST_F(Room2State, TheHostsOwnSeatIsMadeWatchable)
{
    const std::string key(32, 'e');
    room().session_set = true;
    // The session now running belongs to seat t9, and only a state with that token may hand it a
    // key.
    room().session_token = "t9";
    take(R"({"watch":"KXQ4M9","table":{"n":2},"you":{"pos":0,"seat":{"token":"t8","wkey":")" + key + R"("}}})", 1);
    EXPECT_TRUE(host.watchable.empty());  // another seat's key
    // The same state but for the token, so the match of tokens alone makes the session watchable,
    // with the seat's key and the room's watch code.
    take(R"({"watch":"KXQ4M9","table":{"n":2},"you":{"pos":0,"seat":{"token":"t9","wkey":")" + key + R"("}}})", 2);
    ASSERT_EQ(host.watchable.size(), 1u);
    EXPECT_EQ(host.watchable[0].first, key);
    EXPECT_EQ(host.watchable[0].second, "KXQ4M9");
    // The session takes its match number from the table of the state that matched.
    EXPECT_EQ(room().session_n, 2);
}

} // namespace
