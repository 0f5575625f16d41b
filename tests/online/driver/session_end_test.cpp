// The end of a session: the result and notice of a match that was played,
// the texts of one that never began, the random search's retries and the
// persisting room that closes after a desync.
#include "tests/online/driver/driver_fixtures.h"
#include "tests/support/lobby/lobby.h"

#include <gtest/gtest.h>

namespace {

using onlinetest::Scripted;
using zktest::Lobby;

// Each row runs a match from its connected event at 1000 ms to a session end seen by the poll at
// 3000 ms. The leave reason 2 changes the text only for the guest; the host's row with the same
// reason reads as a plain leave.
TEST(SessionEnd, AMatchThatWasPlayedEndsWithItsReason)
{
    struct Case {
        bool host;
        bool lobby;
        int kind;
        unsigned char leave_reason;
        const char* why;  // empty: no notice
    } cases[] = {
        {true, false, 2, 0, "BOB left the match."},
        {true, false, 3, 0, "BOB's game stopped answering."},
        {false, false, 4, 0, "The match went out of step."},
        {false, false, 5, 0, "The game couldn't start."},
        {false, true, 2, 2, "Others are waiting in ANN's room: you made way for the next in line."},
        {true, true, 2, 2, "BOB left the match."},  // the host's guest made way: a plain leave
        {true, false, 1, 0, ""},
    };
    for (const Case& k : cases) {
        Scripted s(k.host);
        Online& o = s.o;
        o.lobby = k.lobby;
        s.session().events.push_back({0, k.host ? "BOB" : "ANN"});
        o.poll(1000);
        ASSERT_EQ(o.phase, 3u);
        // Drops the notice of the match's start, so that the count below covers only what the end
        // adds.
        o.notices.clear();
        // The same session text goes in for every kind, but only the row of kind 5 expects it
        // back. The other rows show that the driver words the reason from the kind, the leave
        // reason and the other side's name.
        s.end(k.kind, "The game couldn't start.", k.leave_reason);
        o.poll(3000);
        EXPECT_EQ(o.phase, 0u);
        EXPECT_FALSE(o.session);
        if (*k.why == 0) {
            EXPECT_TRUE(o.notices.empty());
            continue;
        }
        EXPECT_TRUE(o.last_end.ended);
        // From the start at 1000 ms to the poll at 3000 ms: 2000 ms, or 2 s.
        EXPECT_EQ(o.last_end.seconds, 2);
        EXPECT_EQ(o.last_end.stopped_answering, k.kind == 3);
        EXPECT_EQ(tr::render_english(o.last_end.why), k.why) << k.kind;
        ASSERT_EQ(o.notices.size(), 1u);
        EXPECT_EQ(o.notices[0].kind, 1);
        EXPECT_EQ(tr::render_english(o.notices[0].text), k.why);
    }
}

TEST(SessionEnd, AJoinerByAddressToALocalAddressIsToldSo)
{
    const std::string reason = "Couldn't reach the host: check the address, and that the host's game is waiting.";
    for (const char* address : {"192.168.1.20", "10.0.0.2:5000", "172.32.0.1", "203.0.113.9"}) {
        Scripted s(false);
        Online& o = s.o;
        // The fixture starts with a running session; state 0 and phase 2 turn it back into one
        // that is still connecting, so the end counts as a failed join and not as a finished
        // match.
        s.session().state = 0;
        o.phase = 2;
        o.join_target = address;
        s.end(6, reason);
        o.poll(1000);
        std::string shown = tr::render_english(o.error);
        // A prefix test that is enough for the four addresses above, not a general rule for local
        // addresses.
        bool local = std::string(address).rfind("192.", 0) == 0 || std::string(address).rfind("10.", 0) == 0;
        if (local) {
            EXPECT_EQ(shown, reason + " " + address + " is a local address: it works only on the same network "
                "(Wi-Fi, a hotspot). Over the internet, use the host's public address or a VPN like Tailscale.");
        } else {
            EXPECT_EQ(shown, reason) << address;
        }
        EXPECT_EQ(o.error_waiting, 6);
        ASSERT_EQ(o.notices.size(), 1u);
        EXPECT_EQ(o.notices[0].kind, 2);
        EXPECT_EQ(o.phase, 0u);
        EXPECT_FALSE(o.last_end.ended);
    }
}

// The first two failures keep the search going, with phase 2, the room link held and no notice.
// The third gives up: the phase returns to 0, the link is dropped and the error names the
// opponent.
TEST(SessionEnd, ARandomMatchThatDoesntConnectTriesTwiceMore)
{
    Scripted s(false);
    Online& o = s.o;
    o.lobby = true;
    o.public_match = true;
    o.activity = 5;
    o.room_link = std::make_unique<zknet::RoomLink>();
    o.lobby_peer_name = "GHOST";
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(o.session) << attempt;
        // Needed on each pass: the match must fail before it has begun, and the first session
        // comes from the fixture already running.
        o.session->state = 0;
        o.phase = 2;
        s.end(6, "Your opponent couldn't finish connecting.");
        o.poll(1000 + attempt);
        if (attempt < 2) {
            EXPECT_EQ(o.phase, 2u);
            EXPECT_TRUE(o.notices.empty());
            ASSERT_TRUE(o.room_link);
            // The next stranger's session, as the lobby's answer would start it.
            o.lobby_peer_name = "GHOST";
            // The failed session is replaced by hand because no lobby answers in this test.
            // Without a new one the next pass would stop at its first assertion.
            o.session = std::make_unique<zknet::Session>(&s.link, &s.c.side.game(), zknet::Session::Identity(),
                zknet::Session::Config(), false, std::vector<unsigned char>());
        }
    }
    EXPECT_EQ(o.phase, 0u);
    EXPECT_FALSE(o.room_link);
    ASSERT_EQ(o.notices.size(), 1u);
    EXPECT_EQ(o.notices[0].kind, 2);
    EXPECT_EQ(tr::render_english(o.error).rfind("Couldn't connect to GHOST, directly or through the relay.", 0), 0u);
}

TEST(SessionEnd, ARandomOpponentsPingLimitSendsThisSideSearchingAgain)
{
    Scripted s(false);
    Online& o = s.o;
    o.lobby = true;
    o.public_match = true;
    o.room_code = "KXQ4M7";
    o.room_link = std::make_unique<zknet::RoomLink>();
    s.session().events.push_back({0, "ANN"});
    o.poll(1000);
    // The leave reason 1 is what tells this end from a plain leave: the search goes on and the
    // room just left is put on the list to avoid, stamped with the time of the poll that saw the
    // end.
    s.end(2, "Your opponent left the match.", 1);
    o.poll(2000);
    EXPECT_EQ(o.phase, 2u);
    EXPECT_FALSE(o.session);
    // Only the session goes; the room link stays for the next search.
    EXPECT_TRUE(o.room_link);
    ASSERT_EQ(o.avoid_codes.size(), 1u);
    EXPECT_EQ(o.avoid_codes[0].second, 2000);
    EXPECT_EQ(tr::render_english(o.wait_note), "ANN was too far away for their ping limit: looking for someone else...");
}

TEST(SessionEnd, APersistingRoomClosesAfterADesyncInsteadOfOpeningAgain)
{
    Lobby lobby;
    Scripted s(true, lobby.url());
    Online& o = s.o;
    o.lobby = true;
    o.room_persists = true;
    o.room_code = "KXQ4M7";
    o.room_key = "00ff00ff";
    o.activity = 1;
    s.session().events.push_back({0, "BOB"});
    o.poll(1000);
    // The frame number is in the session's own text only; the reason checked at the end of the
    // test is the driver's shorter wording.
    s.end(4, "The match went out of step (a desync) at frame 240.");
    o.poll(2000);
    EXPECT_EQ(o.phase, 0u);
    EXPECT_FALSE(o.lobby);
    // The request reaches the lobby apart from the poll that caused it, so the test waits up to 5
    // s before it reads the body.
    ASSERT_TRUE(lobby.wait_for("/v1/close", 1, 5000));
    EXPECT_EQ(lobby.received("/v1/close")[0].body, "{\"code\":\"KXQ4M7\",\"key\":\"00ff00ff\"}");
    EXPECT_EQ(tr::render_english(o.last_end.why), "The match went out of step.");
}

} // namespace
