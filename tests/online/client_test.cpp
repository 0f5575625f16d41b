// The client object, its jobs and fetches, the players-online count, the
// Start presses and the match's end record.
#include "tests/online/online_fixtures.h"
#include "tests/support/lobby/lobby.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using onlinetest::Client;
using onlinetest::ScopedEnv;
using zktest::Lobby;

// Tests the client object piece by piece: names, background jobs and HTTP requests, room closing,
// the players-online count, the Start prompts and the record of a match's end. Work on other
// threads is followed through flags and counters that the tests poll with a time limit. A local
// lobby server plays the online service and keeps the requests it got, so a test can count them.
// Where a match is needed, the client's fields and input histories are written by hand and no peer
// is connected.
bool wait_flag(const std::atomic<uint8_t>& flag, int ms = 5000)
{
    for (int i = 0; i < ms && !flag.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Loaded once more, so a flag set during the last sleep still counts.
    return flag.load() != 0;
}

TEST(OnlineClient, AFreshClientIsIdle)
{
    Client c(true, "ANN");
    Online& o = c.online;
    EXPECT_EQ(o.phase, 0u);
    EXPECT_EQ(o.activity, 0u);
    EXPECT_FALSE(o.direct_link || o.room_link || o.session || o.job);
    EXPECT_FALSE(o.last_end.ended);
    // -1 stands for a count that isn't known, which keeps it apart from 0 players.
    EXPECT_EQ(*o.players_count, -1);
    EXPECT_FALSE(o.count_running->load());
    EXPECT_TRUE(o.notices.empty());
    EXPECT_EQ(o.opponent_name(), "");
}

TEST(OnlineClient, NamesFallBackToTheProfileAndToThePlayerNumber)
{
    // A name of nothing but spaces counts as none, so the profile's name is used, in capitals.
    Client c(true, "  ");
    c.online.default_name = "bob";
    EXPECT_EQ(c.online.my_name(c.settings), "BOB");
    c.settings.name = "ann x";
    EXPECT_EQ(c.online.my_name(c.settings), "ann x");  // stored as it is; the filter only tests it

    zknet::RoomLink link;
    // The opponent's name is taken from the session first, then from the lobby, then from the
    // player number. The host is player 1, so its unnamed opponent is PLAYER 2.
    for (bool host : {true, false}) {
        c.online.hosts = host;
        c.online.session = std::make_unique<zknet::Session>(&link, &c.side.game(), zknet::Session::Identity(),
            zknet::Session::Config(), host, std::vector<unsigned char>());
        EXPECT_EQ(c.online.opponent_name(), host ? "PLAYER 2" : "PLAYER 1");
        c.online.lobby_peer_name = "lobby name";
        EXPECT_EQ(c.online.opponent_name(), "LOBBY NAME");
        c.online.session->peer_name = "peer";
        EXPECT_EQ(c.online.opponent_name(), "PEER");
        // Cleared for the second round, which would otherwise find this name instead of the player
        // number.
        c.online.lobby_peer_name.clear();
        // The session points at the link, which is destroyed before the client, so it has to go
        // first.
        c.online.session.reset();
    }
}

TEST(OnlineClient, AReplacedJobStillFinishesAndTheNewOneIsTaken)
{
    Client c(true, "ANN");
    std::atomic<bool> release{false};
    std::atomic<bool> old_finished{false};
    // The worker uses two locals of this test by reference, which is why the test may not return
    // before the worker has finished.
    c.online.start_job([&](Online::Job& j) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        j.body = "old";
        old_finished = true;
    });
    // A weak pointer, so that the test doesn't keep the job alive itself. Once start_job replaces
    // the client's pointer, the old worker holds the job.
    std::weak_ptr<Online::Job> old = c.online.job;
    c.online.start_job([](Online::Job& j) { j.body = "new"; });
    // The new job finishes while the old one is still blocked, so jobs can't be waiting in line
    // for each other.
    ASSERT_TRUE(wait_flag(c.online.job->done));
    EXPECT_EQ(c.online.job->body, "new");
    release = true;
    for (int i = 0; i < 5000 && !old.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(old_finished.load());
    EXPECT_TRUE(old.expired());  // its worker let go of it
}

TEST(OnlineClient, AFetchCarriesTheReplyCutAtItsCap)
{
    Lobby lobby;
    lobby.answer("GET", "/v1/online", Lobby::Answer{200, std::string(10000, 'x')});
    auto f = Online::fetch("GET", lobby.url() + "/v1/online", "", 5000, 4096);
    ASSERT_TRUE(wait_flag(f->done));
    EXPECT_EQ(f->reply.status, 200);
    // The reply of 10000 bytes is cut at the cap of 4096 and still counts as a success with its
    // status.
    EXPECT_LE(f->reply.body.size(), 4096u);
    // Nothing is expected to listen on port 1. A request without an answer has status 0 and
    // carries its reason in the error text.
    auto down = Online::fetch("GET", "http://127.0.0.1:1/v1/online", "", 2000, 4096);
    ASSERT_TRUE(wait_flag(down->done));
    EXPECT_EQ(down->reply.status, 0);
    EXPECT_NE(down->reply.error.find("couldn't reach the online service"), std::string::npos);
}

TEST(OnlineClient, FarewellsAreCountedAndGoNowhereOnceQuitting)
{
    Lobby lobby;
    lobby.answer("POST", "/v1/close", Lobby::Answer{200, "{}"});
    farewell(lobby.url() + "/v1/close", "{\"code\":\"A\"}");
    ASSERT_TRUE(lobby.wait_for("/v1/close", 1, 5000));
    // The lobby has the request before the sender has finished with the reply, so the count is
    // waited for separately.
    for (int i = 0; i < 5000 && farewells_in_flight.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(farewells_in_flight.load(), 0);
    EXPECT_EQ(lobby.received("/v1/close")[0].body, "{\"code\":\"A\"}");

    // This flag is global. It has to be cleared below, or requests of later tests in the same
    // process would be held back too.
    zknet::http::quitting = true;
    farewell(lobby.url() + "/v1/close", "{}");
    for (int i = 0; i < 5000 && farewells_in_flight.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    zknet::http::quitting = false;
    EXPECT_EQ(farewells_in_flight.load(), 0);
    EXPECT_EQ(lobby.received("/v1/close").size(), 1u);
}

TEST(OnlineClient, AFailedHostedRoomIsClosedOnceAndReported)
{
    Lobby lobby;
    lobby.answer("POST", "/v1/close", Lobby::Answer{200, "{}"});
    Client c(true, "ANN");
    Online& o = c.online;
    o.lobby = true;
    o.hosts = true;
    o.phase = 1;
    o.waiting = 3;
    o.lobby_url = lobby.url();
    o.room_code = "KXQ4M7";
    o.room_key = "00ff";
    // Failing closes the room at the lobby with its code and key and resets the client. The
    // explicit close after it must not send a second request.
    o.room_failed(tr::line("the room went away"));
    o.close_room();  // nothing left to close
    ASSERT_TRUE(lobby.wait_for("/v1/close", 1, 5000));
    // wait_for returns at the first request; the pause gives a wrong second one time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto closes = lobby.received("/v1/close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].body, "{\"code\":\"KXQ4M7\",\"key\":\"00ff\"}");
    EXPECT_EQ(o.phase, 0u);
    EXPECT_EQ(o.waiting, 0u);
    EXPECT_FALSE(o.lobby);
    // The value of waiting before the reset, kept so that the error can still tell what was being
    // waited for.
    EXPECT_EQ(o.error_waiting, 3);
    EXPECT_EQ(o.last_code, "KXQ4M7");
    ASSERT_EQ(o.notices.size(), 1u);
    EXPECT_EQ(o.notices[0].kind, 2);
    EXPECT_EQ(tr::render_english(o.notices[0].text), "the room went away");
}

TEST(OnlineClient, PlayersOnlineAsksAtMostEvery30SecondsAndClampsTheCount)
{
    struct Case {
        const char* body;
        // What the second call returns: numbers are cut to whole ones and held between 0 and
        // 1000000, and a reply without a number leaves -1.
        int32_t count;
    } cases[] = {
        {"{\"players\":-3}", 0},
        {"{\"players\":2500000}", 1000000},
        {"{\"players\":12.7}", 12},
        {"{\"players\":\"7\"}", -1},
        {"not json", -1},
    };
    for (const Case& k : cases) {
        // The answer is held until the first call has returned: its thread
        // could otherwise store the count before that call reads it.
        std::atomic<bool> release{false};
        // Declared after release, so the lobby is destroyed first and its wait function doesn't
        // outlive the flag it reads.
        Lobby lobby;
        Lobby::Answer held{200, k.body};
        held.wait_ms = 5000;
        // An empty result tells the lobby to keep holding the reply. The body is copied into the
        // function, while the flag is shared with the test.
        held.wait = [&release, body = std::string(k.body)]() -> std::optional<Lobby::Answer> {
            if (!release.load())
                return std::nullopt;
            return Lobby::Answer{200, body};
        };
        lobby.answer("POST", "/v1/random/count", held);
        Client c(false, "ANN");
        c.settings.lobby = lobby.url();
        EXPECT_EQ(c.online.players_online(c.settings), -1);  // the first call asks at once
        ASSERT_TRUE(lobby.wait_for("/v1/random/count", 1, 5000));
        release.store(true);
        // The running flag drops when the request is over, so the second call reads a finished
        // result.
        for (int i = 0; i < 5000 && c.online.count_running->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(c.online.players_online(c.settings), k.count) << k.body;
        auto got = lobby.received("/v1/random/count");
        ASSERT_EQ(got.size(), 1u);  // not again within 30 s
        EXPECT_EQ(got[0].body, "{\"game\":\"testgame\",\"version\":\"zk4-online-27\",\"content\":\"0123456789abcdef\"}");
    }

    Lobby lobby;
    lobby.answer("POST", "/v1/random/count", Lobby::Answer{200, "{\"players\":5}"});
    Client busy(false, "ANN");
    busy.settings.lobby = lobby.url();
    // A client in a match doesn't ask. This is the one client pointed at the second lobby, so the
    // empty list at the end is about it; the other two are judged by their -1.
    busy.online.phase = 3;
    EXPECT_EQ(busy.online.players_online(busy.settings), -1);
    Client none(false, "ANN");
    none.settings.lobby = "none";
    EXPECT_EQ(none.online.players_online(none.settings), -1);
    Client plain(false, "ANN");
    plain.settings.lobby = "http://192.0.2.1:1";  // plain http only on this machine
    EXPECT_EQ(plain.online.players_online(plain.settings), -1);
    EXPECT_FALSE(plain.online.count_running->load());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(lobby.received().empty());
}

// A client in a match over a link that goes nowhere, with input histories
// written by hand.
struct InMatch : Client {
    InMatch() : Client(true, "ANN")
    {
        online.hosts = true;
        online.phase = 3;
        online.session = std::make_unique<zknet::Session>(&link, &side.game(), zknet::Session::Identity(),
            zknet::Session::Config(), true, std::vector<unsigned char>{1});
    }
    // One entry for each frame, with the index as the frame number, so a test sets the current
    // frame through the length.
    std::vector<uint16_t>& mine() { return online.session->local_inputs; }
    std::vector<uint16_t>& theirs() { return online.session->remote_inputs; }
    zknet::RoomLink link;
};

TEST(OnlineClient, TrackStartWaitsForEachSidesFirstPress)
{
    InMatch m;
    m.mine().assign(10, 0);
    m.theirs().assign(10, 0);
    // 1 means this side still has to press Start, 2 that the other side does, and 0 that there is
    // nothing to show.
    EXPECT_EQ(m.online.track_start(), 1);
    m.mine().push_back(0x100);
    EXPECT_EQ(m.online.track_start(), 2);
    m.theirs().push_back(0x100);
    EXPECT_EQ(m.online.track_start(), 0);

    InMatch waiting;
    waiting.online.phase = 2;  // not in a match yet: nothing to press
    EXPECT_EQ(waiting.online.track_start(), 0);
}

TEST(OnlineClient, TrackStartAfterGoingOut)
{
    // A press within 172 frames before going out counts as pressed again.
    {
        InMatch m;
        m.mine().assign(400, 0x100);
        m.theirs().assign(400, 0x100);
        m.online.out_tracking = true;
        // Called once on the first histories, so that both first presses are on record before the
        // frames are replaced.
        m.online.track_start();
        m.mine().assign(1000, 0);
        // Frame 900 is 100 frames before the player went out at 1000, inside the 172 that still
        // count.
        m.mine()[900] = 0x100;
        m.theirs().assign(1000, 0);
        m.online.start_track[0].out_limit = 1000;  // side 0 went out at 1000
        // Bit 1 takes side 1 out of the tracking, so the result depends on side 0 alone.
        m.online.untracked_mask = 2;
        // The game reports side 0 as playing, which is what turns the press into a join.
        m.side.playing_now[0] = true;
        EXPECT_EQ(m.online.track_start(), 0);
        EXPECT_TRUE(m.online.start_track[0].pressed_again);
        EXPECT_TRUE(m.online.start_track[0].joined);
    }
    // A press that doesn't make the player join within 300 frames is asked for again.
    {
        InMatch m;
        m.mine().assign(10, 0x100);
        m.theirs().assign(10, 0x100);
        m.online.out_tracking = true;
        m.online.untracked_mask = 2;
        m.online.track_start();
        m.online.start_track[0].out_limit = 10;
        m.mine().assign(500, 0);
        EXPECT_EQ(m.online.track_start(), 3);  // out, and no press yet
        // Frames 500 to 519 hold one long press, and it is dated by its first frame, 500.
        for (int i = 0; i < 20; ++i)
            m.mine().push_back(0x100);  // held: one press
        EXPECT_EQ(m.online.track_start(), 0);
        EXPECT_EQ(m.online.start_track[0].start_frame, 500u);
        // With 800 frames the press is exactly 300 old and still counts. The next frame makes it
        // 301, so the press is dropped and 3 asks again. Start is held throughout, so holding it
        // doesn't make a new press.
        m.mine().resize(800, 0x100);
        EXPECT_EQ(m.online.track_start(), 0);  // not more than 300 frames after the press
        m.mine().push_back(0x100);
        EXPECT_EQ(m.online.track_start(), 3);
        EXPECT_FALSE(m.online.start_track[0].pressed_again);
    }
}

TEST(OnlineClient, TheMatchEndRecord)
{
    InMatch m;
    Online& o = m.online;
    o.match_start = 1000;
    // 59900 ms gives 59 seconds, as the part below a second is cut off. The ping is rounded
    // instead, from 41.6 to 42.
    o.now = 1000 + 59900;
    o.my_country = "DE";
    o.their_country = "FR";
    o.join_target = "host:7701";
    o.tally.match_wins[0] = 2;
    o.tally.match_wins[1] = 1;
    m.online.session->peer_name = "bob";
    m.online.session->ping_ms = 41.6;
    // Everything the record needs is copied from the client and its session in this call, so the
    // fields above have to be set first.
    o.end_match(tr::line("over"), true);
    const Online::MatchEnd& e = o.last_end;
    EXPECT_TRUE(e.ended);
    EXPECT_TRUE(e.hosted);
    EXPECT_TRUE(e.stopped_answering);
    EXPECT_EQ(e.seconds, 59);
    EXPECT_EQ(e.ping_ms, 42);
    EXPECT_EQ(e.opponent, "BOB");
    EXPECT_EQ(e.address, "host:7701");
    // No room code was set, so the record tells a match by address from one in a lobby room.
    EXPECT_EQ(e.code, "");
    EXPECT_EQ(e.countries[0], "DE");
    EXPECT_EQ(e.countries[1], "FR");
    EXPECT_EQ(e.score[0], 2);
    EXPECT_EQ(e.score[1], 1);
    Online::MatchEnd copy = e;
    // Assigning a record to itself must leave its texts intact.
    copy = copy;
    EXPECT_EQ(copy.opponent, "BOB");
}

TEST(OnlineClient, OnlyTheFirstSessionGetsTheDesyncTestFrame)
{
    // The variable stays set for both sessions, so it is the client that remembers having used it.
    ScopedEnv env("ZK4_TEST_DESYNC_AT", "0");
    Client c(true, "ANN");
    // The session runs over the link the client holds, so one has to be there before
    // start_session.
    c.online.room_link = std::make_unique<zknet::RoomLink>();
    c.online.start_session(true);
    // The 0 from the environment becomes frame 1, because 0 means no test frame, as the second
    // session shows.
    EXPECT_EQ(c.side.desync_test_frame, 1u);
    EXPECT_EQ(c.side.sent_text, "TEXT");
    EXPECT_TRUE(c.side.is_host);
    // The host's session carries the settings from its game side; the guest's starts empty, since
    // its settings come from the host.
    EXPECT_EQ(c.online.session->settings, (std::vector<unsigned char>{'B', 'L', 'O', 'B'}));
    c.online.start_session(false);
    EXPECT_EQ(c.side.desync_test_frame, 0u);
    EXPECT_TRUE(c.online.session->settings.empty());
}

} // namespace
