// Matches through the lobby, against the tests' own lobby on loopback: the
// starters' checks, the gather job, the offer, and rooms with a code and
// random matches set up end to end between two clients.
#include "tests/online/online_fixtures.h"
#include "tests/online/room_lobby.h"
#include "tests/support/lobby/lobby.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using onlinetest::Client;
using onlinetest::RoomLobby;
using onlinetest::play_until_the_guest_leaves;
using zktest::Lobby;

TEST(LobbyMatches, StartersCheckTheLobbyAndTheCode)
{
    struct Case {
        const char* lobby;
        int key;
    } cases[] = {
        {"none", tr::NO_LOBBY},
        {"http://192.0.2.1", tr::LOBBY_NOT_HTTPS},
        {"http://localhost.example", tr::LOBBY_NOT_HTTPS},
    };
    for (const Case& c : cases) {
        Client client(true, "ANN");
        client.settings.lobby = c.lobby;
        tr::line why;
        EXPECT_FALSE(client.online.host_with_code(client.settings, why, ""));
        EXPECT_EQ(why.key, c.key) << c.lobby;
        EXPECT_FALSE(client.online.find_random(client.settings, why));
        EXPECT_EQ(why.key, c.key) << c.lobby;
        EXPECT_EQ(client.online.phase, 0u);
        EXPECT_FALSE(client.online.room_link || client.online.job);
    }

    // A bad code is refused before anything is stopped.
    Client busy(true, "ANN");
    busy.online.phase = 3;
    busy.online.activity = 3;
    tr::line why;
    EXPECT_FALSE(busy.online.join_with_code(busy.settings, "KXQ4M", why, false));
    EXPECT_EQ(why.key, tr::ROOM_CODE_BAD);
    EXPECT_EQ(busy.online.phase, 3u);
    EXPECT_EQ(busy.online.activity, 3u);
}

TEST(LobbyMatches, TheGatherJobTakesTheFirstRelayThatResolves)
{
    Lobby lobby;
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200,
        "{\"country\":\"DE\",\"servers\":[{\"host\":\"\",\"port\":3478,\"username\":\"u1\",\"credential\":\"c1\"},"
        "{\"host\":\"127.0.0.1\",\"port\":70000,\"username\":\"u2\",\"credential\":\"c2\"},"
        "{\"host\":\"127.0.0.1\",\"port\":-5,\"username\":\"u3\"}]}"});
    Client c(true, "ANN");
    Online::Job job;
    c.online.gather(lobby.url(), c.online.game_json())(job);
    EXPECT_EQ(job.status, 200);
    EXPECT_EQ(job.relay, "127.0.0.1:65535");
    EXPECT_EQ(job.username, "u2");
    EXPECT_EQ(job.credential, "c2");
    EXPECT_EQ(job.country, "DE");
    EXPECT_EQ(job.stun, "");  // no STUN server set
    auto got = lobby.received("/v1/turn");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].content_type, "application/json");
    EXPECT_EQ(got[0].body, "{\"game\":\"testgame\",\"version\":\"zk4-online-27\",\"content\":\"0123456789abcdef\"}");

    Online::Job negative;
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"servers\":[{\"host\":\"127.0.0.1\",\"port\":-5}]}"});
    c.online.stun_name = "127.0.0.1";
    c.online.gather(lobby.url(), "{}")(negative);
    EXPECT_EQ(negative.relay, "127.0.0.1:0");
    EXPECT_EQ(negative.stun, "127.0.0.1:3478");
    EXPECT_EQ(negative.country, "");

    Online::Job down;
    c.online.gather("http://127.0.0.1:1", "{}")(down);
    EXPECT_EQ(down.status, 0);
    EXPECT_FALSE(down.error.empty());
    EXPECT_EQ(down.relay, "");
}

TEST(LobbyMatches, TheLobbyOverHttpsIsCheckedAndTrusted)
{
    Lobby lobby(true);
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"country\":\"SE\",\"servers\":[]}"});
    Client c(true, "ANN");
    Online::Job untrusted;
    c.online.gather(lobby.url(), "{}")(untrusted);
    EXPECT_EQ(untrusted.status, 0);  // a certificate nobody vouches for
    zknet::http::set_trusted_certificates(lobby.certificate_file());
    Online::Job trusted;
    c.online.gather(lobby.url(), "{}")(trusted);
    zknet::http::set_trusted_certificates("");
    EXPECT_EQ(trusted.status, 200);
    EXPECT_EQ(trusted.country, "SE");
}

TEST(LobbyMatches, CodesAndOffers)
{
    Lobby lobby;
    Client c(true, "ANN");
    c.settings.lobby = lobby.url();
    tr::line why;
    ASSERT_TRUE(c.online.join_with_code(c.settings, "kxq4m7", why, false)) << tr::render_english(why);
    EXPECT_EQ(c.online.room_code, "KXQ4M7");
    EXPECT_EQ(c.online.room_code_text(), "KXQ-4M7");
    EXPECT_EQ(c.online.phase, 2u);
    EXPECT_EQ(c.online.waiting, 1u);
    EXPECT_TRUE(c.online.lobby);
    EXPECT_FALSE(c.online.public_match);
    c.online.room_code = "KXQ4";
    EXPECT_EQ(c.online.room_code_text(), "");

    // A room-code match offers its candidates unfiltered.
    zknet::json::Value offer;
    ASSERT_TRUE(zknet::json::parse(c.online.offer_json(",\"x\":1"), offer));
    EXPECT_EQ(offer.get("name").text, "ANN");
    EXPECT_EQ(zknet::json::strings(offer.get("cands")), c.online.room_link->candidates());
    EXPECT_EQ(offer.get("watchable").type, 1);
    EXPECT_EQ(offer.get("qm_listed").type, 0);
    EXPECT_EQ(offer.get("x").number, 1);

    // A random match offers no private address, and says whether it is listed.
    ASSERT_TRUE(c.online.find_random(c.settings, why));
    c.online.room_link->impl->public_address = "198.51.100.7:4000";
    ASSERT_TRUE(zknet::json::parse(c.online.offer_json(""), offer));
    EXPECT_EQ(offer.get("qm_listed").type, 1);
    EXPECT_TRUE(offer.get("qm_listed").boolean);
    for (const std::string& cand : zknet::json::strings(offer.get("cands")))
        EXPECT_FALSE(zknet::is_private_address(cand) && cand[0] != '[') << cand;
}

TEST(LobbyMatches, ARoomWithACodeEndToEnd)
{
    RoomLobby rooms;
    Client host(true, "ANN");
    Client guest(false, "BOB");
    host.settings.lobby = rooms.lobby.url();
    guest.settings.lobby = rooms.lobby.url();
    tr::line why;
    ASSERT_TRUE(host.online.host_with_code(host.settings, why, "kxq4m7")) << tr::render_english(why);
    EXPECT_EQ(host.online.wanted_code, "KXQ4M7");
    // The guest comes once the host's room exists.
    ASSERT_TRUE(onlinetest::drive({&host.online}, [&] { return host.online.waiting == 3; }, 5000));
    EXPECT_EQ(host.online.room_code_text(), "KXQ-4M7");
    ASSERT_TRUE(guest.online.join_with_code(guest.settings, "KXQ-4M7", why, false)) << tr::render_english(why);
    rooms.ports(host.online, guest.online);
    play_until_the_guest_leaves(host, guest);

    auto hosted = rooms.lobby.received("/v1/host");
    ASSERT_EQ(hosted.size(), 1u);
    zknet::json::Value v;
    ASSERT_TRUE(zknet::json::parse(hosted[0].body, v));
    EXPECT_EQ(v.get("code").text, "KXQ4M7");
    EXPECT_EQ(v.get("game").text, "testgame");
    EXPECT_EQ(v.get("content").text, "0123456789abcdef");
    EXPECT_EQ(v.get("name").text, "ANN");
    EXPECT_EQ(v.get("cands").type, 4);
    ASSERT_GE(rooms.lobby.received("/v1/join").size(), 1u);
    ASSERT_TRUE(zknet::json::parse(rooms.lobby.received("/v1/join")[0].body, v));
    EXPECT_EQ(v.get("code").text, "KXQ4M7");
    EXPECT_GE(rooms.lobby.received("/v1/wait").size(), 1u);
    ASSERT_TRUE(zknet::json::parse(rooms.lobby.received("/v1/wait").back().body, v));
    EXPECT_EQ(v.get("key").text, "00ff00ff");
    // The host's room is closed when its match is over.
    ASSERT_TRUE(rooms.lobby.wait_for("/v1/close", 1, 5000));
    EXPECT_EQ(rooms.lobby.received("/v1/close")[0].body, "{\"code\":\"KXQ4M7\",\"key\":\"00ff00ff\"}");
}

TEST(LobbyMatches, ARandomMatchEndToEnd)
{
    RoomLobby rooms;
    Client first(true, "ANN");
    Client second(false, "BOB");
    first.settings.lobby = rooms.lobby.url();
    second.settings.lobby = rooms.lobby.url();
    tr::line why;
    ASSERT_TRUE(first.online.find_random(first.settings, why)) << tr::render_english(why);
    ASSERT_TRUE(onlinetest::drive({&first.online}, [&] { return first.online.waiting == 4; }, 5000));
    EXPECT_EQ(first.online.ticket, "t1");
    ASSERT_TRUE(second.online.find_random(second.settings, why)) << tr::render_english(why);
    rooms.ports(first.online, second.online);
    play_until_the_guest_leaves(first, second);
    EXPECT_TRUE(first.online.last_end.public_match);
    EXPECT_TRUE(first.online.hosts);
    EXPECT_FALSE(second.online.hosts);
    auto waits = rooms.lobby.received("/v1/random/wait");
    ASSERT_GE(waits.size(), 1u);
    EXPECT_EQ(waits[0].body, "{\"ticket\":\"t1\"}");
    zknet::json::Value v;
    ASSERT_TRUE(zknet::json::parse(rooms.lobby.received("/v1/random")[0].body, v));
    EXPECT_EQ(v.get("qm_listed").type, 1);
}

TEST(LobbyMatches, ARandomMatchThatDoesntConnectQueuesAgainTwice)
{
    Lobby lobby;
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"servers\":[]}"});
    // A stranger who never answers.
    lobby.answer("POST", "/v1/random", Lobby::Answer{200,
        "{\"name\":\"GHOST\",\"cands\":[\"127.0.0.1:1\"],\"relay\":\"\",\"version\":\"zk4-online-27\",\"host\":false}"});
    Client c(false, "ANN");
    c.settings.lobby = lobby.url();
    tr::line why;
    ASSERT_TRUE(c.online.find_random(c.settings, why));
    ASSERT_TRUE(onlinetest::drive({&c.online}, [&] {
        if (c.online.session)
            c.online.session->config.handshake_ms = 200;
        return c.online.phase == 0;
    }));
    EXPECT_EQ(lobby.received("/v1/random").size(), 3u);
    EXPECT_EQ(tr::render_english(c.online.error).rfind("Couldn't connect to GHOST, directly or through the relay.", 0), 0u)
        << tr::render_english(c.online.error);
    EXPECT_FALSE(c.online.room_link);
}

TEST(LobbyMatches, FailuresOfTheLobbyEndTheActivityWithTheirText)
{
    // No lobby at all: a random match can't go on.
    {
        Client c(false, "ANN");
        c.settings.lobby = "http://127.0.0.1:1";
        tr::line why;
        ASSERT_TRUE(c.online.find_random(c.settings, why));
        ASSERT_TRUE(onlinetest::drive({&c.online}, [&] { return c.online.phase == 0; }, 10000));
        EXPECT_EQ(c.online.error.key, tr::ONLINE_UNAVAILABLE);
        ASSERT_FALSE(c.online.notices.empty());
        EXPECT_EQ(c.online.notices.back().kind, 2);
        EXPECT_FALSE(c.online.room_link);
    }
    // The lobby refuses, with its own text or without one, or answers nonsense.
    struct Case {
        Lobby::Answer answer;
        const char* text;
    } cases[] = {
        {{404, "{\"error\":\"There's no room with that code.\"}"}, "There's no room with that code."},
        {{500, "oops"}, "The online service answered 500."},
        {{200, "[1,2"}, "The online service's answer couldn't be read."},
    };
    for (const Case& k : cases) {
        Lobby lobby;
        lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"servers\":[]}"});
        lobby.answer("POST", "/v1/join", k.answer);
        Client c(false, "ANN");
        c.settings.lobby = lobby.url();
        tr::line why;
        ASSERT_TRUE(c.online.join_with_code(c.settings, "KXQ4M7", why, false));
        ASSERT_TRUE(onlinetest::drive({&c.online}, [&] { return c.online.phase == 0; }, 10000));
        EXPECT_EQ(tr::render_english(c.online.error), k.text);
        EXPECT_EQ(c.online.error_waiting, 2);
    }
}

} // namespace
