// The step over a whole match between two clients on loopback: the frames
// run with rollbacks, and the records kept from the game's score on the
// frames both sides confirmed.
#include "tests/online/driver/driver_fixtures.h"

#include <gtest/gtest.h>

namespace {

using onlinetest::Score;
using onlinetest::ScoreScript;
using onlinetest::ScopedEnv;
using onlinetest::ScriptedClient;

// Both players in a fight (game mode 5); side b alone once it is out.
constexpr uint8_t BOTH = 3 | (5 << 2);
constexpr uint8_t A_ONLY = 1 | (5 << 2);

struct Played {
    int32_t decided[2];
    bool result_seen[2];
    bool versus_seen[2];
    uint8_t result[2];
    int64_t left_a[2], left_b[2];
    uint8_t left_in[2];
    uint64_t rollbacks;
};

Played play(const ScoreScript& script, int32_t rounds)
{
    ScopedEnv lan("ZK3_TEST_LAN", "none");
    unsigned port = onlinetest::free_udp_port();
    ScriptedClient host(true, "ANN", script, rounds);
    ScriptedClient guest(false, "BOB", script, rounds);
    host.settings.port = int(port);
    guest.settings.address = "127.0.0.1:" + std::to_string(port);
    tr::line why;
    EXPECT_TRUE(host.online.host_by_address(host.settings, why)) << tr::render_english(why);
    EXPECT_TRUE(guest.online.join_by_address(guest.settings, why)) << tr::render_english(why);
    std::vector<Online*> both = {&host.online, &guest.online};
    bool played = onlinetest::drive(both, [&] {
        for (Online* o : both) {
            if (o->phase != 3 || !o->session || o->session->frames_run < 260 || o->confirmed_next < 250)
                return false;
        }
        return true;
    });
    EXPECT_TRUE(played);
    Played p = {};
    Online* sides[2] = {&host.online, &guest.online};
    for (int i = 0; i < 2; ++i) {
        Online& o = *sides[i];
        p.decided[i] = o.decided_code;
        p.result_seen[i] = o.game_result_seen;
        p.versus_seen[i] = o.versus_seen;
        p.result[i] = o.game_result();
        p.left_a[i] = o.left_frame[0];
        p.left_b[i] = o.left_frame[1];
        p.left_in[i] = o.sides_left_in;
        if (o.session)
            p.rollbacks += o.session->rollbacks;
    }
    return p;
}

TEST(OnlineStep, TheMatchsDecisionComesFromConfirmedFrames)
{
    struct Case {
        const char* what;
        ScoreScript script;
        int32_t rounds;
        int32_t decided;
        uint8_t result;
    } cases[] = {
        {"side a wins 3-1 and side b goes out",
            [](uint32_t f) { return f < 100 ? Score{0, 0, BOTH} : Score{3, 1, A_ONLY}; }, 3, 1, 1},
        // Back at 0-0 with both in play would start the next match at once.
        {"a draw: 3-3, then the game goes back to 0-0",
            [](uint32_t f) { return f < 100 ? Score{0, 0, BOTH} : f < 150 ? Score{3, 3, BOTH} : Score{0, 0, A_ONLY}; },
            3, 0, 1},
        {"side b wins 2-0",
            [](uint32_t f) { return f < 100 ? Score{0, 0, BOTH} : Score{0, 2, BOTH}; }, 2, 2, 3},
        {"rounds to win unknown: no decision, the result still follows the game",
            [](uint32_t f) { return f < 100 ? Score{0, 0, BOTH} : Score{3, 1, A_ONLY}; }, 0, -1, 1},
    };
    uint64_t rollbacks = 0;
    for (const Case& k : cases) {
        Played p = play(k.script, k.rounds);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(p.decided[i], k.decided) << k.what << (i ? " (guest)" : " (host)");
            EXPECT_TRUE(p.result_seen[i]) << k.what;
            EXPECT_TRUE(p.versus_seen[i]) << k.what;
            EXPECT_EQ(p.result[i], k.result) << k.what;
        }
        rollbacks += p.rollbacks;
    }
    // The scripted inputs change often enough that the matches went back
    // and ran frames again; the decisions above held all the same.
    EXPECT_GT(rollbacks, 0u);
}

TEST(OnlineStep, ASideThatGoesOutIsNotedWithItsInputFrame)
{
    Played p = play([](uint32_t f) { return f < 100 ? Score{0, 0, BOTH} : Score{3, 1, A_ONLY}; }, 3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(p.left_a[i], -1);
        EXPECT_GE(p.left_b[i], 99) << i;
        EXPECT_LE(p.left_b[i], 140) << i;
        EXPECT_EQ(p.left_in[i], 1);
    }
}

} // namespace
