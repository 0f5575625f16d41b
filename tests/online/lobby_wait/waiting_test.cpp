// Waiting in the lobby: a joiner in a room's line, a random search through
// a busy lobby, and a host whose waits fail.
#include "tests/online/online_fixtures.h"
#include "tests/support/lobby/lobby.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using onlinetest::Client;
using zktest::Lobby;

// A complete answer to the host request. The last test of this file shows that a five-character
// code or a missing key is not accepted.
const char* ROOM = "{\"code\":\"KXQ4M7\",\"key\":\"00ff00ff\"}";

// The empty server list means these tests run without a relay.
void serve_turn(Lobby& lobby)
{
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"country\":\"DE\",\"servers\":[]}"});
}

// The waits pause seconds between requests; the tests let the next one go
// at once, so only the order of events matters.
bool drive_hurried(Client& c, const std::function<bool()>& done, int turns = 8000)
{
    // drive calls this condition before it polls, so a shortened pause already counts in the poll
    // of the same turn.
    return onlinetest::drive({&c.online}, [&] {
        // Only a pause that is set, with no request running, is cut short. The value 1 is a time
        // already past but still above zero, so it remains a set time and the next request is due.
        if (!c.online.job && c.online.retry_at > 0)
            c.online.retry_at = 1;
        return done();
    }, turns);
}

std::string param(const tr::line& l, const std::string& name)
{
    for (const auto& p : l.params) {
        if (p.first == name)
            return p.second.text;
    }
    return "<none>";
}

// The replies give a place in line, then a place beyond what is shown, then a room that is gone.
// Each drive stops at the state one reply should produce, so the order of the list matters.
TEST(LobbyWaiting, AJoinerWaitsInTheRoomsLineThenGivesUp)
{
    Lobby lobby;
    serve_turn(lobby);
    lobby.answers("POST", "/v1/join", {
        {409, "{\"queued\":0}"},
        {409, "{\"queued\":150,\"of\":120}"},
        {409, "{\"queued\":150,\"of\":120}"},
        {404, "{\"error\":\"no_room\"}"},
    });
    Client c(false, "BOB");
    c.settings.lobby = lobby.url();
    tr::line why;
    ASSERT_TRUE(c.online.join_with_code(c.settings, "KXQ4M7", why, false));

    // Nobody queued ahead makes the joiner first, and with no "of" in the answer the length is 1
    // as well. The next replies say 150 of 120, and both numbers are capped at 99.
    ASSERT_TRUE(drive_hurried(c, [&] { return c.online.line_place == 1; }));
    EXPECT_EQ(c.online.line_length, 1);
    ASSERT_TRUE(drive_hurried(c, [&] { return c.online.line_place == 99; }));
    EXPECT_EQ(c.online.line_length, 99);
    EXPECT_EQ(c.online.status_text(), "In line for room KXQ-4M7: 99 of 99. You play the host when it's your turn.");

    // A 404 within 20 s of the last 409 is asked again; after that it ends.
    ASSERT_TRUE(drive_hurried(c, [&] { return lobby.received("/v1/join").size() >= 5; }));
    EXPECT_EQ(c.online.phase, 2u);
    ASSERT_TRUE(drive_hurried(c, [&] {
        // Zeroing the deadline puts the grace time in the past, so the next 404 is final and the
        // test need not wait 20 seconds.
        c.online.rejoin_until = 0;
        return c.online.phase == 0;
    }));
    EXPECT_EQ(c.online.error.key, tr::LOBBY_NO_ROOM);
    EXPECT_EQ(param(c.online.error, "code"), "KXQ-4M7");

    zknet::json::Value v;
    ASSERT_TRUE(zknet::json::parse(lobby.received("/v1/join")[0].body, v));
    // The first request already asks for a place in line, before the joiner knows whether the room
    // is taken.
    EXPECT_TRUE(v.get("queue").boolean);
}

// The status matters as well as the error word: "busy" with 429 is tried again, while "busy" with
// 403 ends the search. The 404 to the wait costs only the ticket, which is why a fourth search
// request follows.
TEST(LobbyWaiting, ARandomSearchRidesOutABusyLobbyAndAnExpiredTicket)
{
    Lobby lobby;
    serve_turn(lobby);
    lobby.answers("POST", "/v1/random", {
        {503, "down"},
        {429, "{\"error\":\"busy\"}"},
        {200, "{\"ticket\":\"t9\",\"players\":3}"},
        {403, "{\"error\":\"busy\"}"},
    });
    lobby.answer("POST", "/v1/random/wait", Lobby::Answer{404, "{}"});
    Client c(false, "ANN");
    c.settings.lobby = lobby.url();
    // The negative time lies 700 seconds before the clock's zero, so this code is stale however
    // recently the clock started. The loop then adds AVOID2 to AVOID10, nine fresh codes for eight
    // places, and AVOID2 is the one left out.
    c.online.avoid_codes = {{"OLDOLD", -700000}};
    for (int i = 0; i < 9; ++i)
        c.online.avoid_codes.push_back({"AVOID" + std::to_string(i + 2), onlinetest::now_ms()});
    tr::line why;
    ASSERT_TRUE(c.online.find_random(c.settings, why));

    ASSERT_TRUE(drive_hurried(c, [&] { return !c.online.ticket.empty(); }));
    EXPECT_EQ(c.online.ticket, "t9");
    EXPECT_EQ(c.online.waiting, 5u);
    // The lobby's count of 3 includes this player, so the text speaks of 2 more.
    EXPECT_EQ(c.online.status_text(), "Looking for an opponent near you (2 more searching)...");
    // The ticket expires: queued afresh, then refused.
    ASSERT_TRUE(drive_hurried(c, [&] { return c.online.phase == 0; }));
    EXPECT_EQ(c.online.error.key, tr::LOBBY_BUSY);
    EXPECT_EQ(lobby.received("/v1/random").size(), 4u);
    EXPECT_EQ(lobby.received("/v1/random/wait").size(), 1u);

    // The eight newest codes to avoid, oldest first; the stale one never.
    zknet::json::Value v;
    ASSERT_TRUE(zknet::json::parse(lobby.received("/v1/random")[0].body, v));
    std::vector<std::string> avoid = zknet::json::strings(v.get("avoid"));
    ASSERT_EQ(avoid.size(), 8u);
    EXPECT_EQ(avoid.front(), "AVOID3");
    EXPECT_EQ(avoid.back(), "AVOID10");
}

// The lobby is held by pointer so that it can be destroyed in the middle of the search, after
// which requests find no server.
TEST(LobbyWaiting, ThreeUnansweredSearchesInARowEndTheSearch)
{
    auto lobby = std::make_unique<Lobby>();
    serve_turn(*lobby);
    lobby->answer("POST", "/v1/random", Lobby::Answer{503, "", "", 200});
    Client c(false, "ANN");
    c.settings.lobby = lobby->url();
    tr::line why;
    ASSERT_TRUE(c.online.find_random(c.settings, why));
    // The 200 ms delay leaves time to see the request arrive before its answer, so the lobby goes
    // away while the failure count is still zero.
    ASSERT_TRUE(drive_hurried(c, [&] { return c.online.failed_requests == 0 && lobby->received("/v1/random").size() == 1; }));
    lobby.reset();
    ASSERT_TRUE(drive_hurried(c, [&] {
        if (c.online.phase != 0) {
            // A running search may show at most two failures, since the third must end it in the
            // same step.
            EXPECT_LE(c.online.failed_requests, 2);
        }
        return c.online.phase == 0;
    }));
    EXPECT_EQ(c.online.error.key, tr::ONLINE_UNAVAILABLE);
}

// Four failed waits in a row do not end the hosting; the trouble note appears by the third and
// stays at the fourth. The 404 after one good answer is what ends it, as a lost room. Six waits
// received means that each listed reply was used once.
TEST(LobbyWaiting, AHostsFailingWaitsShowTroubleUntilAnAnswerThenTheLostRoomEndsIt)
{
    Lobby lobby;
    serve_turn(lobby);
    lobby.answer("POST", "/v1/host", Lobby::Answer{200, ROOM});
    lobby.answers("POST", "/v1/wait", {
        {503, ""}, {500, ""}, {502, ""}, {503, ""}, {200, "{}"}, {404, "{\"error\":\"no_room\"}"},
    });
    Client c(true, "ANN");
    c.settings.lobby = lobby.url();
    tr::line why;
    ASSERT_TRUE(c.online.host_with_code(c.settings, why, ""));
    ASSERT_TRUE(drive_hurried(c, [&] { return c.online.failed_requests == 3; }));
    EXPECT_EQ(c.online.wait_note.key, tr::LOBBY_TROUBLE);
    ASSERT_TRUE(drive_hurried(c, [&] { return c.online.failed_requests == 4; }));
    EXPECT_EQ(c.online.wait_note.key, tr::LOBBY_TROUBLE);
    // The trouble is kept in wait_note alone, and the status text still tells the host what to do
    // with the code.
    EXPECT_EQ(c.online.status_text(), "Send it to your opponent: they choose Online > Enter code and type it");
    ASSERT_TRUE(drive_hurried(c, [&] { return c.online.phase == 0; }));
    EXPECT_EQ(c.online.error.key, tr::ROOM_LOST);
    EXPECT_EQ(lobby.received("/v1/wait").size(), 6u);
    // The socket the lobby does not offer was given up for the HTTPS wait.
    EXPECT_TRUE(c.online.room_socket_off);
}

// The lobby pairs this client as host with a guest whose only address is a loopback port where no
// player answers. The host must then drop its role, close the room instead of reopening it, and
// queue for a new ticket.
TEST(LobbyWaiting, ARandomHostWhosePlayerNeverComesGivesTheRoomUpAndSearchesAgain)
{
    Lobby lobby;
    lobby.answers("POST", "/v1/random", {
        {200, "{\"role\":\"host\",\"code\":\"PAIRZZ\",\"key\":\"k1\",\"token\":\"ab\",\"name\":\"GHOST\","
              "\"country\":\"FR\",\"as\":\"zk4-online-27\"}"},
        {200, "{\"ticket\":\"t2\",\"players\":1}"},
    });
    lobby.answer("POST", "/v1/wait", Lobby::Answer{200,
        "{\"guest\":{\"name\":\"GHOST\",\"country\":\"FR\",\"as\":\"zk4-online-27\",\"relay\":\"\",\"cands\":[\"127.0.0.1:1\"]}}"});
    lobby.answer("POST", "/v1/close", Lobby::Answer{200, "{}"});
    Client c(false, "ANN");
    c.settings.lobby = lobby.url();
    tr::line why;
    ASSERT_TRUE(c.online.find_random(c.settings, why));
    ASSERT_TRUE(onlinetest::drive({&c.online}, [&] { return c.online.waiting == 6; }));
    EXPECT_TRUE(c.online.hosts);
    EXPECT_EQ(c.online.their_country, "FR");
    EXPECT_TRUE(lobby.received("/v1/room/ws").empty()) << "a random host waits over HTTPS";
    // Moving the pairing time back by just over 30 seconds lets the wait for the guest run out at
    // once.
    c.online.paired_at -= 30001;
    ASSERT_TRUE(onlinetest::drive({&c.online}, [&] { return !c.online.ticket.empty(); }));
    EXPECT_FALSE(c.online.hosts);
    EXPECT_EQ(c.online.phase, 2u);
    // The new search is already running, but the status still explains why the last pairing
    // failed.
    EXPECT_EQ(c.online.status_text(), "A player couldn't join: they never reached this side.");
    // The close may reach the lobby after the new ticket is given, so wait for it before reading
    // the first entry.
    ASSERT_TRUE(lobby.wait_for("/v1/close", 1, 5000));
    EXPECT_EQ(lobby.received("/v1/close")[0].body, "{\"code\":\"PAIRZZ\",\"key\":\"k1\"}");
    EXPECT_TRUE(lobby.received("/v1/reopen").empty());
    // The second search is still active here and is ended before the client and the lobby go out
    // of scope.
    c.online.stop_all();
}

// A busy lobby ends a host's attempt at the first 429, unlike a random search, which tries again.
// The other two replies have status 200 but lack a usable code or key, so success is not judged by
// the status alone.
TEST(LobbyWaiting, AHostWhoseRoomIsRefusedSaysWhy)
{
    struct Case {
        Lobby::Answer answer;
        int why;
    } cases[] = {
        {{429, "{\"error\":\"busy\"}"}, tr::LOBBY_BUSY},
        {{200, "{\"code\":\"KXQ4M\",\"key\":\"00ff\"}"}, tr::LOBBY_PROBLEM},
        {{200, "{\"code\":\"KXQ4M7\"}"}, tr::LOBBY_PROBLEM},
    };
    for (const Case& k : cases) {
        Lobby lobby;
        serve_turn(lobby);
        lobby.answer("POST", "/v1/host", k.answer);
        Client c(true, "ANN");
        c.settings.lobby = lobby.url();
        tr::line why;
        ASSERT_TRUE(c.online.host_with_code(c.settings, why, ""));
        ASSERT_TRUE(drive_hurried(c, [&] { return c.online.phase == 0; }));
        EXPECT_EQ(c.online.error.key, tr::COULDNT_OPEN_ROOM_WHY) << k.answer.body;
        ASSERT_EQ(c.online.error.params.size(), 1u);
        // The reason is a line of its own, nested as the only parameter of the outer error, so its
        // key is compared and not its words.
        EXPECT_EQ(c.online.error.params[0].second.key, k.why) << k.answer.body;
    }
}

} // namespace
