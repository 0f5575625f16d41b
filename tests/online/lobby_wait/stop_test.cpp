// Stopping an activity while the lobby is still making its room or queue
// place: the last requests close or leave what the lobby made.
#include "tests/online/online_fixtures.h"
#include "tests/support/lobby/lobby.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using onlinetest::Client;
using zktest::Lobby;

bool last_requests_done(int ms)
{
    for (int i = 0; i < ms && last_requests_in_flight.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return last_requests_in_flight.load() == 0;
}

// Starts the activity and stops it as soon as its room or search request
// is on its way.
void stop_in_flight(Client& c, bool random)
{
    tr::line why;
    ASSERT_TRUE(random ? c.online.find_random(c.settings, why) : c.online.host_with_code(c.settings, why, ""));
    uint32_t step = random ? 5 : 2;
    ASSERT_TRUE(onlinetest::drive({&c.online}, [&] { return c.online.waiting == step && c.online.job; }, 5000));
    c.online.stop_all();
    EXPECT_EQ(c.online.phase, 0u);
}

TEST(StopInFlight, ARoomTheLobbyOpensAfterTheStopIsClosed)
{
    struct Case {
        std::string answer;
        int status;
        const char* closed;  // the /v1/close body, or null for none
    } cases[] = {
        {"{\"code\":\"KXQ4M7\",\"key\":\"00ff00ff\"}", 200, "{\"code\":\"KXQ4M7\",\"key\":\"00ff00ff\"}"},
        // A room and a ticket: the room is closed, the queue not left.
        {"{\"code\":\"KXQ4M7\",\"key\":\"00ff00ff\",\"ticket\":\"t1\"}", 200, "{\"code\":\"KXQ4M7\",\"key\":\"00ff00ff\"}"},
        {"{\"code\":\"KXQ4M7\",\"key\":\"00ff00ff\"}", 500, nullptr},
    };
    for (const Case& k : cases) {
        Lobby lobby;
        lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"servers\":[]}"});
        lobby.answer("POST", "/v1/host", Lobby::Answer{k.status, k.answer, "", 300});
        lobby.answer("POST", "/v1/close", Lobby::Answer{200, "{}"});
        Client c(true, "ANN");
        c.settings.lobby = lobby.url();
        stop_in_flight(c, false);
        ASSERT_TRUE(last_requests_done(5000));
        auto closed = lobby.received("/v1/close");
        if (k.closed) {
            ASSERT_EQ(closed.size(), 1u) << k.answer;
            EXPECT_EQ(closed[0].body, k.closed);
        } else {
            EXPECT_TRUE(closed.empty());
        }
        EXPECT_TRUE(lobby.received("/v1/random/leave").empty());
    }
}

TEST(StopInFlight, AQueuePlaceTheLobbyGivesAfterTheStopIsLeft)
{
    Lobby lobby;
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"servers\":[]}"});
    lobby.answer("POST", "/v1/random", Lobby::Answer{200, "{\"ticket\":\"t5\",\"players\":2}", "", 300});
    lobby.answer("POST", "/v1/random/leave", Lobby::Answer{200, "{}"});
    Client c(false, "ANN");
    c.settings.lobby = lobby.url();
    stop_in_flight(c, true);
    ASSERT_TRUE(last_requests_done(5000));
    auto left = lobby.received("/v1/random/leave");
    ASSERT_EQ(left.size(), 1u);
    zknet::json::Value v;
    ASSERT_TRUE(zknet::json::parse(left[0].body, v));
    EXPECT_EQ(v.get("name").text, "ANN");
    EXPECT_EQ(v.get("game").text, "testgame");
    const std::string tail = ",\"ticket\":\"t5\"}";
    ASSERT_GE(left[0].body.size(), tail.size());
    EXPECT_EQ(left[0].body.substr(left[0].body.size() - tail.size()), tail);
}

TEST(StopInFlight, AKnownTicketIsGivenBackAtOnce)
{
    Lobby lobby;
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"servers\":[]}"});
    lobby.answer("POST", "/v1/random", Lobby::Answer{200, "{\"ticket\":\"t7\",\"players\":1}"});
    lobby.answer("POST", "/v1/random/wait", Lobby::Answer{200, "{\"players\":1}", "", 300});
    lobby.answer("POST", "/v1/random/leave", Lobby::Answer{200, "{}"});
    Client c(false, "ANN");
    c.settings.lobby = lobby.url();
    tr::line why;
    ASSERT_TRUE(c.online.find_random(c.settings, why));
    ASSERT_TRUE(onlinetest::drive({&c.online}, [&] { return !c.online.ticket.empty() && c.online.job; }, 5000));
    c.online.stop_all();
    EXPECT_TRUE(c.online.ticket.empty());
    ASSERT_TRUE(last_requests_done(5000));
    auto left = lobby.received("/v1/random/leave");
    // The wait's answer carries no ticket, so only the leave at the stop goes.
    ASSERT_EQ(left.size(), 1u);
    zknet::json::Value v;
    ASSERT_TRUE(zknet::json::parse(left[0].body, v));
    EXPECT_EQ(v.get("ticket").text, "t7");
    // Stopping again finds nothing more to do.
    c.online.stop_all();
    ASSERT_TRUE(last_requests_done(5000));
    EXPECT_EQ(lobby.received("/v1/random/leave").size(), 1u);
}

TEST(StopInFlight, ShutdownEndsTheWaitForAnAnswer)
{
    Lobby lobby;
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"servers\":[]}"});
    lobby.answer("POST", "/v1/host", Lobby::Answer{200, "{\"code\":\"KXQ4M7\",\"key\":\"00ff00ff\"}", "", 6000});
    Client c(true, "ANN");
    c.settings.lobby = lobby.url();
    stop_in_flight(c, false);
    EXPECT_GT(last_requests_in_flight.load(), 0);
    last_requests_stop.store(true);
    // Well before the lobby's answer the closing thread has let go.
    bool ended = last_requests_done(4000);
    last_requests_stop.store(false);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(lobby.received("/v1/close").empty());
}

} // namespace
