// The host's WebSocket to its room: messages as wait replies, quick closes
// and refusals that fall back to waiting over HTTPS.
#include "tests/online/online_fixtures.h"
#include "tests/support/lobby/lobby.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using onlinetest::Client;
using zktest::Lobby;

// Polls the socket like the host's wait does, until a reply comes or the
// bound runs out.
bool next_reply(Online& online, zknet::http::Reply& out, int turns = 5000)
{
    for (int i = 0; i < turns; ++i) {
        // room_ws_poll goes by online.now and doesn't read the clock itself. Without this line its
        // waits before a new try would never end.
        online.now = onlinetest::now_ms();
        if (online.room_ws_poll(out))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool poll_until(Online& online, const std::function<bool()>& done, int turns = 5000)
{
    // Replies that come in meanwhile are thrown away, so this is for waiting on the socket's
    // state; where a message matters, next_reply is used.
    zknet::http::Reply ignored;
    for (int i = 0; i < turns; ++i) {
        online.now = onlinetest::now_ms();
        online.room_ws_poll(ignored);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void a_room(Online& online, const std::string& lobby_url, const std::string& code)
{
    // Fills in by hand the three fields that name a room, so that the socket can be tested without
    // hosting one first.
    online.lobby_url = lobby_url;
    online.room_code = code;
    online.room_key = "00ff00ff";
}

TEST(RoomSocket, MessagesBecomeWaitRepliesOneACall)
{
    Lobby lobby;
    lobby.websocket("/v1/room/ws");
    Client c(true, "ANN");
    a_room(c.online, lobby.url(), "KXQ4M7");
    ASSERT_TRUE(poll_until(c.online, [&] { return lobby.ws_open("/v1/room/ws") == 1; }));

    lobby.ws_send("/v1/room/ws", "binary", true);
    lobby.ws_send("/v1/room/ws", "not json");
    lobby.ws_send("/v1/room/ws", "{\"guest\":{\"name\":\"BOB\"}}");
    lobby.ws_send("/v1/room/ws", "{\"error\":\"no_room\"}");
    zknet::http::Reply first, second;
    ASSERT_TRUE(next_reply(c.online, first));
    EXPECT_EQ(first.status, 200);
    // The first reply is the third message: the binary one and the one that isn't JSON are passed
    // over without a reply or an error.
    EXPECT_EQ(first.body, "{\"guest\":{\"name\":\"BOB\"}}");
    ASSERT_TRUE(next_reply(c.online, second));
    // A message with an error becomes a reply with the matching status, so the wait can treat it
    // like an answer over HTTPS.
    EXPECT_EQ(second.status, 404);
    EXPECT_FALSE(c.online.room_socket_off);

    // Another room: the old socket goes and a new one is made for it.
    c.online.room_code = "KXQ4M8";
    // The socket remembers its room as code|key. When the two no longer match the current room,
    // the poll replaces the socket by itself.
    ASSERT_TRUE(poll_until(c.online, [&] { return c.online.room_socket_key == "KXQ4M8|00ff00ff"; }));
    c.online.room_ws_drop();
    EXPECT_FALSE(c.online.room_socket);
    EXPECT_TRUE(c.online.room_socket_key.empty());
}

TEST(RoomSocket, RefusalsAndOddRoomsGiveTheSocketUp)
{
    // The lobby refuses the upgrade.
    {
        Lobby lobby;
        lobby.websocket("/v1/room/ws", 404);
        Client c(true, "ANN");
        a_room(c.online, lobby.url(), "KXQ4M7");
        // room_socket_off is the sign to wait over HTTPS instead. It has to come with the socket
        // gone, so that the two ways are never used together.
        ASSERT_TRUE(poll_until(c.online, [&] { return c.online.room_socket_off; }));
        EXPECT_FALSE(c.online.room_socket);
    }
    // Nobody there.
    {
        Client c(true, "ANN");
        a_room(c.online, "http://127.0.0.1:1", "KXQ4M7");
        ASSERT_TRUE(poll_until(c.online, [&] { return c.online.room_socket_off; }));
    }
    // A code outside the alphabet never makes a socket.
    {
        Client c(true, "ANN");
        a_room(c.online, "http://127.0.0.1:1", "KXQ4M0");
        zknet::http::Reply r;
        // One poll is enough: the code is checked before a connection is tried. It ends in a zero,
        // which room codes don't use.
        EXPECT_FALSE(c.online.room_ws_poll(r));
        EXPECT_TRUE(c.online.room_socket_off);
        EXPECT_FALSE(c.online.room_socket);
    }
}

TEST(RoomSocket, SixQuickClosesInARowGiveItUp)
{
    Lobby lobby;
    lobby.websocket("/v1/room/ws");
    Client c(true, "ANN");
    a_room(c.online, lobby.url(), "KXQ4M7");
    for (int close = 1; close <= 6; ++close) {
        // Clears the pause that follows a close, so the next poll may connect at once.
        c.online.room_socket_retry_at = 0;
        ASSERT_TRUE(poll_until(c.online, [&] { return c.online.room_socket && c.online.room_socket->state() == 1; }))
            << close;
        // The client may see the socket open before the lobby has counted it. Closing too early
        // would close nothing, and the wait below would run out.
        ASSERT_TRUE(lobby.ws_wait_open("/v1/room/ws", 1, 5000));
        lobby.ws_close("/v1/room/ws");
        ASSERT_TRUE(poll_until(c.online, [&] { return !c.online.room_socket; })) << close;
        EXPECT_EQ(c.online.room_socket_tries, close);
        // The first five closes only raise the count; the sixth turns the socket off.
        EXPECT_EQ(c.online.room_socket_off, close == 6);
        if (close == 1) {
            // The next socket waits two seconds.
            EXPECT_GT(c.online.room_socket_retry_at, c.online.now);
        }
    }
    // One that lived longer than a minute starts the count again.
    c.online.room_socket_off = false;
    c.online.room_socket_retry_at = 0;
    ASSERT_TRUE(poll_until(c.online, [&] { return c.online.room_socket && c.online.room_socket->state() == 1; }));
    // Moves the opening back by 61 seconds, past the minute, so that the close below isn't a quick
    // one and the count becomes 1.
    c.online.room_socket_opened_at -= 61000;
    ASSERT_TRUE(lobby.ws_wait_open("/v1/room/ws", 1, 5000));
    lobby.ws_close("/v1/room/ws");
    ASSERT_TRUE(poll_until(c.online, [&] { return !c.online.room_socket; }));
    EXPECT_EQ(c.online.room_socket_tries, 1);
    EXPECT_FALSE(c.online.room_socket_off);
}

TEST(RoomSocket, AHostLearnsOfALostRoomFromItsSocketWithoutWaitingOverHttps)
{
    Lobby lobby;
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"servers\":[]}"});
    lobby.answer("POST", "/v1/host", Lobby::Answer{200, "{\"code\":\"KXQ4M7\",\"key\":\"00ff00ff\"}"});
    // The HTTPS wait would get an answer if the host used it, so the empty list of such requests
    // at the end shows that it never tried.
    lobby.answer("POST", "/v1/wait", Lobby::Answer{200, "{}"});
    lobby.websocket("/v1/room/ws");
    Client c(true, "ANN");
    c.settings.lobby = lobby.url();
    tr::line why;
    ASSERT_TRUE(c.online.host_with_code(c.settings, why, ""));
    ASSERT_TRUE(onlinetest::drive({&c.online}, [&] { return lobby.ws_open("/v1/room/ws") == 1; }, 5000));
    lobby.ws_send("/v1/room/ws", "{\"error\":\"no_room\"}");
    // The loss reported on the socket ends the whole activity: the host doesn't try to connect
    // again, and the error names the lost room.
    ASSERT_TRUE(onlinetest::drive({&c.online}, [&] { return c.online.phase == 0; }, 5000));
    EXPECT_EQ(c.online.error.key, tr::ROOM_LOST);
    EXPECT_TRUE(lobby.received("/v1/wait").empty());
    EXPECT_FALSE(c.online.room_socket);
}

} // namespace
