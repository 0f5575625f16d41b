/*
 * Drives zknet::http::Socket against a Lobby that speaks WebSocket. A Socket starts connecting
 * when it is constructed and makes progress without the test's help, so the tests poll its state,
 * where 1 means open and 2 closed, and collect messages with take. There is no fixture here: a
 * test that changes the trusted certificates or the quitting flag sets them back itself.
 */
#include "platform/http/http.h"
#include "tests/support/lobby/lobby.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using zknet::http::Socket;
using zktest::Lobby;

// Polls like the main loop does, at most about five seconds.
template <class Done>
bool until(Done done)
{
    // 500 rounds of 10 ms make the five seconds. The condition is called many times, so it may
    // also collect things as it goes.
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, for a condition that came true during the final sleep.
    return done();
}

// Takes what is queued at this moment without waiting, so the result may be empty.
std::vector<Socket::Message> take_all(Socket& s)
{
    std::vector<Socket::Message> out;
    Socket::Message m;
    while (s.take(m))
        out.push_back(m);
    return out;
}

TEST(Socket, CarriesWholeMessagesBothWays)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "wss" : "ws");
        Lobby lobby(tls);
        // Set before the Socket is made, since it starts connecting at once.
        zknet::http::set_trusted_certificates(tls ? lobby.certificate_file() : "");
        lobby.websocket("/v1/room/ws");
        auto socket = std::make_shared<Socket>(lobby.ws_url("/v1/room/ws?code=KXQ4M7"));
        // Queued while connecting: goes out once open.
        socket->send("{\"op\":\"hello\"}", false);
        ASSERT_TRUE(lobby.ws_wait_open("/v1/room/ws", 1, 5000));
        // The lobby and the socket can notice the opening at different moments, so both sides are
        // waited for.
        ASSERT_TRUE(until([&] { return socket->state() == 1; }));
        EXPECT_EQ(socket->status(), 101);
        // The length is given because the text begins with a zero byte; without it the string
        // would be empty.
        socket->send(std::string("\x00\x01ping", 6), true);
        ASSERT_TRUE(lobby.ws_wait_received("/v1/room/ws", 2, 5000));
        auto got = lobby.ws_received("/v1/room/ws");
        EXPECT_EQ(got[0].text, "{\"op\":\"hello\"}");
        EXPECT_FALSE(got[0].binary);
        EXPECT_EQ(got[1].text, std::string("\x00\x01ping", 6));
        EXPECT_TRUE(got[1].binary);

        // The keep-alive words never reach the owner; anything longer does,
        // and so does a binary "ping". A message in pieces comes whole.
        lobby.ws_send("/v1/room/ws", "ping");
        lobby.ws_send("/v1/room/ws", "pong");
        lobby.ws_send("/v1/room/ws", "pings");
        lobby.ws_send("/v1/room/ws", "ping", true);
        lobby.ws_send("/v1/room/ws", "{\"guest\":\"in three pieces\"}", false, 3);
        std::vector<Socket::Message> in;
        // Messages may arrive over several polls, so they are gathered in one list until three are
        // there.
        ASSERT_TRUE(until([&] {
            for (auto& m : take_all(*socket))
                in.push_back(m);
            return in.size() >= 3;
        }));
        // The lobby sent "ping" and "pong" first, so had they been passed on they would be in this
        // list.
        ASSERT_EQ(in.size(), 3u);
        EXPECT_EQ(in[0].text, "pings");
        EXPECT_EQ(in[1].text, "ping");
        EXPECT_TRUE(in[1].binary);
        EXPECT_EQ(in[2].text, "{\"guest\":\"in three pieces\"}");
        EXPECT_FALSE(in[2].binary);

        // The owner's close leaves no reason.
        std::thread([s = std::move(socket)]() mutable { s.reset(); }).join();
        EXPECT_TRUE(until([&] { return lobby.ws_open("/v1/room/ws") == 0; }));
        zknet::http::set_trusted_certificates("");
    }
}

TEST(Socket, ClosesWithItsReason)
{
    Lobby lobby;
    lobby.websocket("/v1/room/ws");
    lobby.websocket("/v1/watch/ws", 404);

    Socket refused(lobby.ws_url("/v1/watch/ws"));
    ASSERT_TRUE(until([&] { return refused.state() == 2; }));
    // A refused upgrade keeps the server's HTTP status, here 404, where an accepted one gives 101.
    EXPECT_EQ(refused.error(), "the lobby didn't take the WebSocket (404)");
    EXPECT_EQ(refused.status(), 404);

    // The colon is missing. The constructor still returns, and the failure shows as a closed state
    // with a reason.
    Socket bad("wss//nowhere");
    ASSERT_TRUE(until([&] { return bad.state() == 2; }));
    EXPECT_EQ(bad.error(), "a bad address for the online service");

    Socket ended(lobby.ws_url("/v1/room/ws"));
    ASSERT_TRUE(until([&] { return ended.state() == 1; }));
    lobby.ws_close("/v1/room/ws");
    ASSERT_TRUE(until([&] { return ended.state() == 2; }));
    EXPECT_EQ(ended.error(), "the connection ended");
    // Nothing is queued on a closed socket.
    ended.send("late", false);

    Socket flooded(lobby.ws_url("/v1/room/ws"));
    ASSERT_TRUE(until([&] { return flooded.state() == 1; }));
    // One byte over the limit closes the connection, and take below shows that no part of the
    // message is handed out.
    lobby.ws_send("/v1/room/ws", std::string(Socket::MAX_MESSAGE + 1, 'z'));
    ASSERT_TRUE(until([&] { return flooded.state() == 2; }));
    EXPECT_EQ(flooded.error(), "the connection ended");
    Socket::Message m;
    EXPECT_FALSE(flooded.take(m));

    std::string down_url;
    {
        Lobby gone;
        down_url = gone.ws_url("/v1/room/ws");
    }
    Socket down(down_url);
    ASSERT_TRUE(until([&] { return down.state() == 2; }));
    EXPECT_EQ(down.error(), "couldn't reach the online service");
}

TEST(Socket, ALobbyThatSaysNothingForTooLongEndsTheConnection)
{
    Lobby lobby;
    lobby.websocket("/v1/room/ws");
    // What arrives keeps it open; silence as long as the limit ends it.
    Socket s(lobby.ws_url("/v1/room/ws"), std::chrono::milliseconds(1500));
    ASSERT_TRUE(until([&] { return s.state() == 1; }));
    // 20 rounds of 100 ms last 2000 ms, longer than the 1500 ms limit. The socket stays open only
    // because each "pong" restarts the wait, though the owner never sees it.
    for (int i = 0; i < 20; ++i) {
        lobby.ws_send("/v1/room/ws", "pong");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(s.state(), 1) << i;
    }
    ASSERT_TRUE(until([&] { return s.state() == 2; }));
    EXPECT_EQ(s.error(), "the connection ended");
}

TEST(Socket, LettingGoWhileConnectingReturns)
{
    Lobby lobby;
    lobby.websocket("/v1/room/ws");
    auto socket = std::make_shared<Socket>(lobby.ws_url("/v1/room/ws"));
    // The destructor may run before the connection is up. It has to return and leave in_flight at
    // 0.
    socket.reset();
    EXPECT_EQ(zknet::http::in_flight.load(), 0);
}

TEST(Socket, EveryOneMadeWhileQuittingClosesAtOnce)
{
    Lobby lobby;
    lobby.websocket("/v1/room/ws");
    zknet::http::quitting.store(true);
    Socket s(lobby.ws_url("/v1/room/ws"));
    ASSERT_TRUE(until([&] { return s.state() == 2; }));
    // A socket reports the bad-address text here, not the "quitting" that request and stream give.
    EXPECT_EQ(s.error(), "a bad address for the online service");
    zknet::http::quitting.store(false);
}

} // namespace
