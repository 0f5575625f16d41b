/*
 * Runs online clients on the test's own thread, where one loop polls and steps them in turn until
 * a condition holds. The match helper uses that loop to take a host and a guest through play to
 * the guest's leaving. Lobby requests run beside it on other threads, so a global test environment
 * waits for their counters before the program ends.
 */
#include "tests/online/online_fixtures.h"


#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace onlinetest {

namespace {

// Lobby requests run on detached threads that may outlive a test's clients;
// the process must not end (and take the libraries' globals with it) while
// one still runs.
class WorkersFinish : public ::testing::Environment {
public:
    void TearDown() override
    {
        // Both counters must reach zero. The wait is bounded at 20000 sleeps of a millisecond, so
        // a stuck request delays the end by some 20 seconds but cannot block it.
        for (int i = 0; i < 20000 && (zknet::http::in_flight.load() > 0 || farewells_in_flight.load() > 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // What a worker does after its request is short: reading the answer and its flag.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

// Initialising this variable registers the environment before main runs the tests. GoogleTest
// takes ownership of the object, so nothing here deletes it.
const auto* workers_finish = ::testing::AddGlobalTestEnvironment(new WorkersFinish);

} // namespace

// The header declares side before online, so the game side exists when online is built on it.
Client::Client(bool host, const std::string& name) : side(host), online(side)
{
    online.identity.game_id = "testgame";
    online.identity.rom_check = 0x0123456789abcdefull;
    settings.name = name;
    settings.delay = 2;
}

double now_ms()
{
    // Counting microseconds first keeps the fraction: 1234567 of them give 1234.567 ms.
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch()).count()) / 1000.0;
}

bool drive(const std::vector<Online*>& clients, const std::function<bool()>& done, int max_turns)
{
    for (int turn = 0; turn < max_turns; ++turn) {
        if (done())
            return true;
        // The time is read once per turn, so all clients are polled with the same value.
        double t = now_ms();
        for (size_t i = 0; i < clients.size(); ++i) {
            clients[i]->poll(t);
            // Read after the poll and without assuming a session; frame 0 stands in when there is
            // none. The input follows the client's own frame count and not the turn, so uneven
            // progress does not shift the script.
            uint32_t frame = clients[i]->session ? clients[i]->session->frames_run : 0;
            clients[i]->step(selftest::scripted_input(uint32_t(i + 1), frame));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last turn may have met the condition after its check, so it is tested once more.
    return done();
}

// The host must be named ANN and the guest BOB, as the closing checks expect. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void play_until_the_guest_leaves(Client& host, Client& guest)
{
    std::vector<Online*> both = {&host.online, &guest.online};
    ASSERT_TRUE(drive(both, [&] {
        return host.online.phase == 3 && guest.online.phase == 3 && host.online.session->frames_run >= 120 &&
            guest.online.session->frames_run >= 120;
    })) << "host phase " << host.online.phase << " waiting " << host.online.waiting << ", guest phase "
        << guest.online.phase << " waiting " << guest.online.waiting << ": " << tr::render_english(guest.online.error)
        << tr::render_english(host.online.error);
    EXPECT_NE(host.online.session->config.session_id, 0u) << "the lobby's token";
    EXPECT_EQ(host.online.session->config.session_id, guest.online.session->config.session_id);
    EXPECT_EQ(host.online.session->session_id, guest.online.session->session_id);
    EXPECT_EQ(host.side.stand_in.blob_taken, guest.side.stand_in.blob_taken);
    guest.online.stop_all();
    // stop_all has already filled in the guest's last_end, so only the host needs more turns to
    // notice the leaving.
    ASSERT_TRUE(drive({&host.online}, [&] { return host.online.last_end.ended; }));
    EXPECT_TRUE(host.online.last_end.lobby);
    EXPECT_EQ(host.online.last_end.opponent, "BOB");
    EXPECT_EQ(guest.online.last_end.opponent, "ANN");
    EXPECT_EQ(tr::render_english(guest.online.last_end.why), "You left the match.");
    EXPECT_EQ(tr::render_english(host.online.last_end.why), "BOB left the match.");
}

// Needs an open room link. The storage fits IPv4 and IPv6, and the family the socket reports
// decides where the port is read.
unsigned room_port(const Online& online)
{
    sockaddr_storage a = {};
    int length = sizeof a;
    winsock::getsockname(online.room_link->impl->sock, reinterpret_cast<sockaddr*>(&a), &length);
    return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(a).sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in&>(a).sin_port);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name(name)
{
    // The old value is copied before the change because setenv may invalidate the pointer from
    // getenv. The had flag keeps an unset variable apart from an empty one, and a null value
    // unsets it for the scope.
    const char* v = std::getenv(name);
    had = v != nullptr;
    if (v)
        old = v;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (had)
        setenv(name.c_str(), old.c_str(), 1);
    else
        unsetenv(name.c_str());
}

} // namespace onlinetest
