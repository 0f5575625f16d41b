// Matches through the lobby, against the tests' own lobby on loopback: the
// starters' checks, the gather job, the offer, and rooms with a code and
// random matches set up end to end between two clients, with what each
// request carried.
#include "tests/online/online_fixtures.h"
#include "tests/support/lobby/lobby.h"
#include "tests/support/lobby/stun_responder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using onlinetest::Client;
using onlinetest::play_until_the_guest_leaves;
using zktest::Lobby;

// The lobby, a STUN server that tells each side its loopback address (so
// that the sides find each other on any machine), and two players.
struct Pair {
    // The servers are declared before the players, so the players are destroyed first and never
    // outlive the servers they talk to.
    Lobby lobby;
    zktest::StunResponder stun;
    Client host{true, "ANN"};
    Client guest{false, "BOB"};

    Pair()
    {
        lobby.hold_polls_ms(300);
        // The lobby's address is a setting, while the STUN server's name goes straight into the
        // online object. Both are in place before a test calls a starter.
        for (Client* c : {&host, &guest}) {
            c->settings.lobby = lobby.url();
            c->online.stun_name = stun.address();
        }
    }
};

zknet::json::Value body_of(const Lobby::Received& r)
{
    zknet::json::Value v;
    // EXPECT doesn't leave the function: a body that can't be parsed is reported as a failure, and
    // the caller still gets a Value to look into.
    EXPECT_TRUE(zknet::json::parse(r.body, v)) << r.body;
    return v;
}

bool ends_with(const std::string& text, const std::string& tail)
{
    // The lengths are compared first because size() is unsigned: for a text shorter than the tail
    // the subtraction would wrap round and compare would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every offer begins with this side's game, version, files and name, in
// that order, then its ways.
void is_an_offer(const std::string& body, const std::string& name)
{
    // rfind with position 0 can match only at the very start, so this is a prefix test. It fixes
    // the order of the members as well as their values.
    EXPECT_EQ(body.rfind("{\"game\":\"testgame\",\"version\":\"zk4-online-27\",\"content\":\"0123456789abcdef\",\"name\":\"" +
                  name + "\",\"cands\":[",
                  0),
        0u)
        << body;
    EXPECT_NE(body.find("],\"relay\":\""), std::string::npos) << body;
    EXPECT_NE(body.find(",\"watchable\":true"), std::string::npos) << body;
}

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
        // One client tries both starters in turn. Each must refuse with the same reason and leave
        // phase at 0, with neither a link nor a job behind, so the second try starts as clean as
        // the first.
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
    // Phase and activity are set by hand to look like something under way. The code has five
    // characters where six are needed, and the refusal must leave both fields as they were.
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
    // The first server has no host and is passed over. The second is taken with its port cut from
    // 70000 to 65535, and its username and credential go with it. The third is never used, as the
    // search ends at the first that works.
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200,
        "{\"country\":\"DE\",\"servers\":[{\"host\":\"\",\"port\":3478,\"username\":\"u1\",\"credential\":\"c1\"},"
        "{\"host\":\"127.0.0.1\",\"port\":70000,\"username\":\"u2\",\"credential\":\"c2\"},"
        "{\"host\":\"127.0.0.1\",\"port\":-5,\"username\":\"u3\"}]}"});
    Client c(true, "ANN");
    Online::Job job;
    // gather only builds the job's function. Calling it here runs it on the test's own thread, so
    // the job is filled in when the call returns and nothing has to be driven or waited for.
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
    // The second argument of gather is sent as the request's body just as it is, so this is the
    // text of game_json.
    EXPECT_EQ(got[0].body, "{\"game\":\"testgame\",\"version\":\"zk4-online-27\",\"content\":\"0123456789abcdef\"}");

    Online::Job negative;
    // This answer replaces the one above. Its port of -5 is raised to 0, the other end of the
    // range, and a STUN name given without a port gets 3478.
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"servers\":[{\"host\":\"127.0.0.1\",\"port\":-5}]}"});
    c.online.stun_name = "127.0.0.1";
    c.online.gather(lobby.url(), "{}")(negative);
    EXPECT_EQ(negative.relay, "127.0.0.1:0");
    EXPECT_EQ(negative.stun, "127.0.0.1:3478");
    EXPECT_EQ(negative.country, "");

    Online::Job down;
    // Nothing is expected to listen on port 1. A request that gets no answer has status 0 and a
    // text in error, which tells it from a refusal by the lobby with its own HTTP status.
    c.online.gather("http://127.0.0.1:1", "{}")(down);
    EXPECT_EQ(down.status, 0);
    EXPECT_FALSE(down.error.empty());
    EXPECT_EQ(down.relay, "");
}

TEST(LobbyMatches, TheLobbyOverHttpsIsCheckedAndTrusted)
{
    // The flag makes this lobby speak HTTPS with a certificate of its own. The same request is
    // made twice, and only the trusted certificate file differs between the two.
    Lobby lobby(true);
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"country\":\"SE\",\"servers\":[]}"});
    Client c(true, "ANN");
    Online::Job untrusted;
    c.online.gather(lobby.url(), "{}")(untrusted);
    EXPECT_EQ(untrusted.status, 0);  // a certificate nobody vouches for
    zknet::http::set_trusted_certificates(lobby.certificate_file());
    Online::Job trusted;
    c.online.gather(lobby.url(), "{}")(trusted);
    // The trusted file is set by a free function and not on the client, so it is put back at once:
    // a later test would otherwise run with this lobby's certificate.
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
    // A code may be typed in lower case and with or without its dash. It is kept as six capitals,
    // and the dash is added only for show, after the third character.
    ASSERT_TRUE(c.online.join_with_code(c.settings, "kxq4m7", why, false)) << tr::render_english(why);
    EXPECT_EQ(c.online.room_code, "KXQ4M7");
    EXPECT_EQ(c.online.room_code_text(), "KXQ-4M7");
    EXPECT_EQ(c.online.phase, 2u);
    EXPECT_EQ(c.online.waiting, 1u);
    EXPECT_TRUE(c.online.lobby);
    EXPECT_FALSE(c.online.public_match);
    // A code that isn't six characters long has no text to show, so a half-filled one never
    // reaches the page.
    c.online.room_code = "KXQ4";
    EXPECT_EQ(c.online.room_code_text(), "");

    // A room-code match offers its candidates unfiltered.
    zknet::json::Value offer;
    // The argument of offer_json is raw JSON put after the offer's own members, so it has to bring
    // its leading comma. The x read back below shows that the whole still parses.
    ASSERT_TRUE(zknet::json::parse(c.online.offer_json(",\"x\":1"), offer));
    EXPECT_EQ(offer.get("name").text, "ANN");
    EXPECT_EQ(zknet::json::strings(offer.get("cands")), c.online.room_link->candidates());
    EXPECT_EQ(offer.get("watchable").type, 1);
    // Type 0 here means the member is absent: get gives null for a name that isn't there. In a
    // room-code offer qm_listed is left out, not sent as false.
    EXPECT_EQ(offer.get("qm_listed").type, 0);
    EXPECT_EQ(offer.get("x").number, 1);

    // A random match offers no private address, and says whether it is listed.
    ASSERT_TRUE(c.online.find_random(c.settings, why));
    // The public address is set by hand, so that the offer is made with one known and the filter
    // has a public way to keep.
    c.online.room_link->impl->public_address = "198.51.100.7:4000";
    // The same Value is used again. parse starts from null, so nothing of the room-code offer is
    // left in it.
    ASSERT_TRUE(zknet::json::parse(c.online.offer_json(""), offer));
    EXPECT_EQ(offer.get("qm_listed").type, 1);
    EXPECT_TRUE(offer.get("qm_listed").boolean);
    // The filter is about IPv4 only: a way that begins with a bracket is an IPv6 address and may
    // stay, even where is_private_address says yes.
    for (const std::string& cand : zknet::json::strings(offer.get("cands")))
        EXPECT_FALSE(zknet::is_private_address(cand) && cand[0] != '[') << cand;
}

TEST(LobbyMatches, ARoomWithACodeEndToEnd)
{
    Pair p;
    tr::line why;
    ASSERT_TRUE(p.host.online.host_with_code(p.host.settings, why, "kxq4m7")) << tr::render_english(why);
    EXPECT_EQ(p.host.online.wanted_code, "KXQ4M7");
    // The host's waiting reaches 3 once its room is open. The code, the key and what the lobby
    // granted can be read only from then on, so the tests here wait for it before they let a guest
    // join.
    ASSERT_TRUE(onlinetest::drive({&p.host.online}, [&] { return p.host.online.waiting == 3; }, 5000));
    EXPECT_EQ(p.host.online.room_code_text(), "KXQ-4M7");
    EXPECT_TRUE(p.host.online.room_persists);
    EXPECT_EQ(p.host.online.my_country, "DE");
    ASSERT_TRUE(p.guest.online.join_with_code(p.guest.settings, "KXQ-4M7", why, false)) << tr::render_english(why);
    play_until_the_guest_leaves(p.host, p.guest);
    EXPECT_EQ(p.guest.online.their_country, "DE");

    // What went to the lobby: the host's offer asking for its code and a
    // room that stays open, the joiner's with the code; the host heard of
    // the joiner on its room's socket, so it never waited over HTTPS.
    auto hosted = p.lobby.received("/v1/host");
    ASSERT_GE(hosted.size(), 1u);
    is_an_offer(hosted[0].body, "ANN");
    // The starter's own members come after the common part of the offer. Testing the tail up to
    // the closing brace also shows that nothing else follows them.
    EXPECT_TRUE(ends_with(hosted[0].body, ",\"watchable\":true,\"want\":\"KXQ4M7\",\"persist\":true}")) << hosted[0].body;
    auto joined = p.lobby.received("/v1/join");
    ASSERT_EQ(joined.size(), 1u);
    is_an_offer(joined[0].body, "BOB");
    EXPECT_TRUE(ends_with(joined[0].body, ",\"watchable\":true,\"code\":\"KXQ4M7\",\"queue\":true}")) << joined[0].body;
    EXPECT_TRUE(p.lobby.received("/v1/wait").empty());
    ASSERT_GE(p.lobby.received("/v1/room/ws").size(), 1u);
    EXPECT_NE(p.lobby.received("/v1/room/ws")[0].target.find("?code=KXQ4M7&key="), std::string::npos);
    EXPECT_TRUE(p.lobby.received("/v1/close").empty()) << "the room stays open across matches";

    // The room opens again under its code for the next in line: the host
    // asks for it with the key that proves it owned it.
    ASSERT_TRUE(onlinetest::drive({&p.host.online}, [&] { return p.host.online.waiting == 3; }, 5000));
    EXPECT_EQ(p.host.online.room_code, "KXQ4M7");
    EXPECT_TRUE(p.host.online.last_end.ended) << "the match's end survives the room's reopening";
    hosted = p.lobby.received("/v1/host");
    // Exactly two: one request opened the room and one opened it again, so the host didn't ask
    // over and over in between.
    ASSERT_EQ(hosted.size(), 2u);
    EXPECT_EQ(body_of(hosted[1]).get("want").text, "KXQ4M7");
    EXPECT_EQ(body_of(hosted[1]).get("key").text, p.host.online.room_key);
}

TEST(LobbyMatches, ARoomThatDoesNotStayOpenIsClosedAsItsMatchBegins)
{
    Pair p;
    // The host still asks for a room that stays open, but the lobby doesn't grant it.
    // room_persists follows the lobby's answer, not the wish.
    p.lobby.grant_persist(false);
    p.host.settings.room_listed = 1;
    p.host.settings.room_name = "friday night";
    tr::line why;
    ASSERT_TRUE(p.host.online.host_with_code(p.host.settings, why, ""));
    ASSERT_TRUE(onlinetest::drive({&p.host.online}, [&] { return p.host.online.waiting == 3; }, 5000));
    EXPECT_FALSE(p.host.online.room_persists);
    // The name is put in capitals for the host's own display, while the offer below carries it as
    // it was typed.
    EXPECT_EQ(p.host.online.listed_as, "FRIDAY NIGHT");
    EXPECT_FALSE(p.host.online.watch_key.empty()) << "a watchable offer gets a watch code and key";
    // The code and key are copied while the room is open. They are compared with the close
    // request, which is sent only once the match has begun.
    std::string code = p.host.online.room_code;
    std::string key = p.host.online.room_key;
    zknet::json::Value offer = body_of(p.lobby.received("/v1/host")[0]);
    EXPECT_TRUE(offer.get("listed").boolean);
    EXPECT_EQ(offer.get("room").text, "friday night");
    EXPECT_EQ(offer.get("want").type, 0) << "no code asked for";

    ASSERT_TRUE(p.guest.online.join_with_code(p.guest.settings, code, why, false));
    ASSERT_TRUE(onlinetest::drive({&p.host.online, &p.guest.online}, [&] { return p.host.online.phase == 3; }));
    // The drive above ends as soon as the host's phase is 3, and the close request may still be on
    // its way then. So its arrival is waited for, up to five seconds.
    ASSERT_TRUE(p.lobby.wait_for("/v1/close", 1, 5000));
    EXPECT_EQ(p.lobby.received("/v1/close")[0].body,
        "{\"code\":" + zknet::json::quote(code) + ",\"key\":" + zknet::json::quote(key) + "}");
    EXPECT_EQ(p.guest.online.watch_id, p.host.online.watch_id) << "the guest learns the watch code, not the key";
    EXPECT_TRUE(p.guest.online.watch_key.empty());
    p.guest.online.stop_all();
}

TEST(LobbyMatches, TheNextInABusyRoomsLineGetsTheRoomWhenTheMatchIsDecided)
{
    Pair p;
    // The third player isn't part of the Pair, so it needs the same two addresses set by hand.
    Client third(false, "CAL");
    third.settings.lobby = p.lobby.url();
    third.online.stun_name = p.stun.address();
    tr::line why;
    ASSERT_TRUE(p.host.online.host_with_code(p.host.settings, why, "NEXT23"));
    ASSERT_TRUE(onlinetest::drive({&p.host.online}, [&] { return p.host.online.waiting == 3; }, 5000));
    ASSERT_TRUE(p.guest.online.join_with_code(p.guest.settings, "NEXT23", why, false));
    // All three have to be driven together: a side left out of the list would stand still, and the
    // others would wait for it until the drive's bound runs out.
    std::vector<Online*> all = {&p.host.online, &p.guest.online, &third.online};
    ASSERT_TRUE(onlinetest::drive(all, [&] { return p.host.online.phase == 3 && p.guest.online.phase == 3; }));

    // A third player finds the room busy and waits in its line.
    ASSERT_TRUE(third.online.join_with_code(third.settings, "NEXT23", why, false));
    ASSERT_TRUE(onlinetest::drive(all, [&] { return third.online.line_place == 1; }));
    EXPECT_EQ(third.online.status_text(), "In line for room NEX-T23: 1 of 1. You play the host when it's your turn.");

    // Both play, then the guest's side goes out: the match is decided, the
    // host asks how many wait and makes way for them.
    for (Client* c : {&p.host, &p.guest})
        std::copy_n("\x00\x00\x27", 3, c->side.score);
    // The host must have seen the versus state before the bytes change. If both sets were written
    // in one go, it would meet a decided match without having seen it begin. copy_n takes a count
    // because the bytes contain zeros, which would end a C string.
    ASSERT_TRUE(onlinetest::drive(all, [&] { return p.host.online.versus_seen; }));
    for (Client* c : {&p.host, &p.guest})
        std::copy_n("\x01\x00\x25", 3, c->side.score);
    // This covers the whole change of guests: the first guest is sent off and the third is
    // connected in its place. Hence the longer bound of 30 seconds.
    ASSERT_TRUE(onlinetest::drive(all, [&] { return p.guest.online.phase == 0 && third.online.phase == 3; }, 30000));
    ASSERT_GE(p.lobby.received("/v1/hold").size(), 1u);
    // Both sides keep the same end but word it for their own player: the host reads who left, the
    // guest reads why.
    EXPECT_EQ(tr::render_english(p.host.online.last_end.why), "BOB made way for the next player in your room's line.");
    EXPECT_EQ(tr::render_english(p.guest.online.last_end.why),
        "Others are waiting in ANN's room: you made way for the next in line.");
    EXPECT_EQ(third.online.opponent_name(), "ANN");
    third.online.stop_all();
}

TEST(LobbyMatches, ARandomMatchEndToEnd)
{
    Pair p;
    tr::line why;
    ASSERT_TRUE(p.host.online.find_random(p.host.settings, why)) << tr::render_english(why);
    // The guest starts only once the host holds a ticket. That makes the host the one who has
    // waited longer, which decides who hosts further down; started together, either could.
    ASSERT_TRUE(onlinetest::drive({&p.host.online}, [&] { return !p.host.online.ticket.empty(); }, 5000));
    EXPECT_EQ(p.host.online.status_text(), "Looking for an opponent near you...");
    ASSERT_TRUE(p.guest.online.find_random(p.guest.settings, why)) << tr::render_english(why);
    play_until_the_guest_leaves(p.host, p.guest);
    EXPECT_TRUE(p.host.online.last_end.public_match);
    EXPECT_TRUE(p.host.online.hosts) << "the one who waited longer hosts";
    EXPECT_FALSE(p.guest.online.hosts);

    auto searched = p.lobby.received("/v1/random");
    ASSERT_GE(searched.size(), 2u);
    // The searches of both players are in this list, and each may have searched more than once, so
    // the checks hold for whichever request comes first.
    for (const auto& r : searched) {
        EXPECT_TRUE(ends_with(r.body, ",\"watchable\":true,\"qm_listed\":true}")) << r.body;
        for (const std::string& cand : zknet::json::strings(body_of(r).get("cands")))
            EXPECT_FALSE(zknet::is_private_address(cand) && cand[0] != '[') << cand;
    }
    auto waits = p.lobby.received("/v1/random/wait");
    ASSERT_GE(waits.size(), 1u);
    // The ticket is taken out of the body and quoted again, since its value isn't known
    // beforehand. What is tested is that it comes last, after the offer.
    EXPECT_TRUE(ends_with(waits[0].body, ",\"ticket\":" + zknet::json::quote(body_of(waits[0]).get("ticket").text) + "}"));
    // The random host hears of its guest over HTTPS, never on a socket.
    EXPECT_GE(p.lobby.received("/v1/wait").size(), 1u);
    EXPECT_TRUE(p.lobby.received("/v1/room/ws").empty());
}

TEST(LobbyMatches, ARandomMatchThatDoesntConnectQueuesAgainTwice)
{
    Lobby lobby;
    // No relay server is offered, so the only way to the stranger is the dead address in its
    // candidates.
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"servers\":[]}"});
    // A stranger who never answers.
    lobby.answer("POST", "/v1/random", Lobby::Answer{200,
        "{\"role\":\"guest\",\"code\":\"GHAST2\",\"token\":\"ab\",\"name\":\"GHOST\",\"cands\":[\"127.0.0.1:1\"],"
        "\"relay\":\"\",\"as\":\"zk4-online-27\"}"});
    Client c(false, "ANN");
    c.settings.lobby = lobby.url();
    tr::line why;
    ASSERT_TRUE(c.online.find_random(c.settings, why));
    ASSERT_TRUE(onlinetest::drive({&c.online}, [&] {
        // The session is made anew for each try, so its time limit is shortened on every turn of
        // the drive and not just once. Setting it before the drive would find no session yet.
        if (c.online.session)
            c.online.session->config.handshake_ms = 200;
        return c.online.phase == 0;
    }));
    // Three searches are the first one and the two that follow a failed connection. Each got the
    // same stranger, as the lobby's answer stays set.
    EXPECT_EQ(lobby.received("/v1/random").size(), 3u);
    EXPECT_EQ(tr::render_english(c.online.error).rfind("Couldn't connect to GHOST, directly or through the relay.", 0), 0u)
        << tr::render_english(c.online.error);
    EXPECT_FALSE(c.online.room_link);
}

TEST(LobbyMatches, AHostWhosePlayerCantPlayOrNeverComesOpensItsRoomAgain)
{
    Pair p;
    tr::line why;
    ASSERT_TRUE(p.host.online.host_with_code(p.host.settings, why, "GATE23"));
    // This waits for the socket and not for waiting to be 3, because the message below can reach
    // the host only over an open socket.
    ASSERT_TRUE(onlinetest::drive({&p.host.online}, [&] { return p.lobby.ws_open("/v1/room/ws") == 1; }, 5000));
    std::string key = p.host.online.room_key;

    // A player of another version: the room opens again, and the lobby
    // that has lost it meanwhile gets a new room under the same code.
    p.lobby.answer("POST", "/v1/reopen", Lobby::Answer{404, "{\"error\":\"no_room\"}"});
    // This guest's version ends in 26 and the host's in 27, so the host turns it away without
    // trying to connect.
    p.lobby.ws_send("/v1/room/ws",
        "{\"guest\":{\"name\":\"OLD\",\"country\":\"FR\",\"as\":\"zk4-online-26\",\"relay\":\"\",\"cands\":[]}}");
    ASSERT_TRUE(onlinetest::drive({&p.host.online}, [&] { return p.lobby.received("/v1/host").size() == 2; }, 5000));
    EXPECT_EQ(tr::render_english(p.host.online.wait_note), "A player couldn't join: their version's settings can't be played here.");
    // The host first tries to reopen its old room with the code and key it holds. Only the 404 set
    // above makes it ask for a new room.
    EXPECT_EQ(p.lobby.received("/v1/reopen")[0].body, "{\"code\":\"GATE23\",\"key\":" + zknet::json::quote(key) + "}");
    std::string again = p.lobby.received("/v1/host")[1].body;
    is_an_offer(again, "ANN");
    // The new request carries the old key, where the first request for a chosen code ends in
    // persist. The key lets the host have the same code again.
    EXPECT_TRUE(ends_with(again, ",\"watchable\":true,\"want\":\"GATE23\",\"key\":" + zknet::json::quote(key) + "}")) << again;
    ASSERT_TRUE(onlinetest::drive({&p.host.online}, [&] { return p.host.online.waiting == 3; }, 5000));
    EXPECT_EQ(p.host.online.room_code, "GATE23");

    // A player who never sends a word: after 30 s the room opens again.
    ASSERT_TRUE(onlinetest::drive({&p.host.online}, [&] { return p.lobby.ws_open("/v1/room/ws") == 1; }, 5000));
    p.lobby.ws_send("/v1/room/ws",
        "{\"guest\":{\"name\":\"GHOST\",\"country\":\"FR\",\"as\":\"zk4-online-27\",\"relay\":\"\",\"cands\":[\"127.0.0.1:1\"]}}");
    ASSERT_TRUE(onlinetest::drive({&p.host.online}, [&] { return p.host.online.waiting == 6; }, 5000));
    // The time of pairing is moved back by 30001 ms, just past the limit of 30 seconds, so the
    // test needn't wait it out.
    p.host.online.paired_at -= 30001;
    ASSERT_TRUE(onlinetest::drive({&p.host.online}, [&] { return p.host.online.waiting == 3; }, 5000));
    EXPECT_EQ(tr::render_english(p.host.online.notices.back().text), "A player couldn't join: they never reached this side.");
    // One reopening for each of the two players who didn't get to play.
    EXPECT_EQ(p.lobby.received("/v1/reopen").size(), 2u);
    p.host.online.stop_all();
}

TEST(LobbyMatches, FailuresOfTheLobbyEndTheActivityWithTheirText)
{
    // No lobby at all: a random match can't go on.
    {
        Client c(false, "ANN");
        c.settings.lobby = "http://127.0.0.1:1";
        tr::line why;
        // The starter still returns true: it checks only the form of the address, and that nobody
        // answers there comes out when the client is driven.
        ASSERT_TRUE(c.online.find_random(c.settings, why));
        ASSERT_TRUE(onlinetest::drive({&c.online}, [&] { return c.online.phase == 0; }, 10000));
        EXPECT_EQ(c.online.error.key, tr::ONLINE_UNAVAILABLE);
        ASSERT_FALSE(c.online.notices.empty());
        EXPECT_EQ(c.online.notices.back().kind, 2);
        EXPECT_FALSE(c.online.room_link);
    }
    // The lobby refuses, with its own word or without one, or answers nonsense.
    struct Case {
        // A known word in the answer picks its own text. Without one the status is shown, and a
        // 200 whose body can't be parsed counts as a failure too.
        Lobby::Answer answer;
        const char* text;
    } cases[] = {
        {{404, "{\"error\":\"no_room\"}"},
            "There's no room KXQ-4M7. Check the code, and that the host is still on their Host page."},
        {{409, "{\"error\":\"full\"}"}, "Someone's already joining room KXQ-4M7: ask the host for a new code."},
        {{500, "oops"}, "The online service had a problem (500): try again in a moment."},
        {{200, "[1,2"}, "The online service had a problem (200): try again in a moment."},
    };
    for (const Case& k : cases) {
        // Each case gets a new lobby and a new client, so no error or notice is carried from one
        // to the next.
        Lobby lobby;
        lobby.answer("POST", "/v1/join", k.answer);
        Client c(false, "ANN");
        c.settings.lobby = lobby.url();
        tr::line why;
        ASSERT_TRUE(c.online.join_with_code(c.settings, "KXQ4M7", why, false));
        ASSERT_TRUE(onlinetest::drive({&c.online}, [&] { return c.online.phase == 0; }, 10000));
        EXPECT_EQ(tr::render_english(c.online.error), k.text);
        // waiting can't be read once the activity has ended. error_waiting still tells at which
        // step it failed, and it is the same for all four answers.
        EXPECT_EQ(c.online.error_waiting, 4);
    }
}

} // namespace
