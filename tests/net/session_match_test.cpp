// Two sessions playing the stand-in game over a lossy, jittery link: every
// hashed frame agrees, and a planted divergence ends both sides.
#include "net/session.h"
#include "net/state_hash.h"
#include "tests/net/net_fixtures.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Hashes = std::map<uint32_t, uint64_t>;

// Both sides step once per frame time, each with its scripted input for the
// frame that the input will be used in.
void play_frame(nettest::Pair& pair, uint32_t until)
{
    pair.clock.advance_ms(pair.host->config.frame_ms);
    pair.poll_both();
    for (auto* s : {pair.host.get(), pair.guest.get()}) {
        if (s->state == 2) {
            // An ended session touches its link no more; the lag link still
            // holds its last packets until something calls it.
            nettest::Bytes ignored;
            while (s->link->receive(ignored)) {
            }
        }
        if (s->state == 1 && s->frames_run < until) {
            uint32_t frame = s->frames_run + uint32_t(s->config.input_delay);
            s->step(selftest::scripted_input(s->is_host ? 1 : 2, frame));
        }
    }
}

TEST(Match, FiveThousandFramesOverALossyJitteryLinkStayInStep)
{
    constexpr uint32_t FRAMES = 5000;
    nettest::Bytes blob = nettest::blob_of(6000);
    nettest::Pair pair(blob, nettest::config(), 30, 25, 0.1);
    // Now and then the host's packets come very late for a while.
    pair.host_lag->spike_every_s = 20;
    pair.host_lag->spike_ms = 200;
    pair.host_lag->spike_for_s = 1;
    ASSERT_TRUE(pair.connect_both());

    Hashes host_hashes, guest_hashes;
    for (int guard = 0; guard < 4 * int(FRAMES); ++guard) {
        if (pair.host->frames_run >= FRAMES && pair.guest->frames_run >= FRAMES)
            break;
        play_frame(pair, FRAMES);
        ASSERT_EQ(pair.host->state, 1) << pair.host->events.back().text;
        ASSERT_EQ(pair.guest->state, 1) << pair.guest->events.back().text;
        host_hashes.insert(pair.host->own_hashes.begin(), pair.host->own_hashes.end());
        guest_hashes.insert(pair.guest->own_hashes.begin(), pair.guest->own_hashes.end());
    }
    ASSERT_GE(pair.host->frames_run, FRAMES);
    ASSERT_GE(pair.guest->frames_run, FRAMES);

    for (auto* s : {pair.host.get(), pair.guest.get()}) {
        SCOPED_TRACE(s->is_host ? "host" : "guest");
        EXPECT_GT(s->rollbacks, 100u);
        EXPECT_GT(s->frames_rerun, s->rollbacks);
        EXPECT_GT(s->ping_samples, 1000u);
    }
    EXPECT_GT(pair.guest->stalls, 0u) << "the spikes hold the guest up";

    // The frames as they really were: both sides' inputs, played once.
    const auto& host_in = pair.host->local_inputs;
    const auto& guest_in = pair.guest->local_inputs;
    ASSERT_GE(pair.host->remote_inputs.size(), size_t(FRAMES - 10));
    for (size_t f = 0; f < pair.host->remote_inputs.size(); ++f)
        ASSERT_EQ(pair.host->remote_inputs[f], guest_in[f]) << f;
    for (size_t f = 0; f < pair.guest->remote_inputs.size(); ++f)
        ASSERT_EQ(pair.guest->remote_inputs[f], host_in[f]) << f;

    selftest::StandInGame straight(true);
    straight.begin(blob);
    int checked = 0;
    for (uint32_t f = 0; f < FRAMES - 120; ++f) {
        if (f % 120 == 0) {
            uint64_t want = zknet::frame_hash(straight.state().data(), straight.state().size(), 24);
            ASSERT_EQ(host_hashes.count(f), 1u) << "host hashed frame " << f;
            ASSERT_EQ(guest_hashes.count(f), 1u) << "guest hashed frame " << f;
            EXPECT_EQ(host_hashes[f], want) << "frame " << f;
            EXPECT_EQ(guest_hashes[f], want) << "frame " << f;
            ++checked;
        }
        unsigned short in[2] = {host_in[f], guest_in[f]};
        straight.advance(in, false);
    }
    EXPECT_EQ(checked, 41);
}

TEST(Match, ADivergenceEndsBothSidesAtTheFirstHashedFrameAfterIt)
{
    struct Case {
        const char* what;
        double delay, jitter, loss;
    };
    // With losses, a side can get the peer's hash together with the inputs
    // it needs for its own, and find the difference before it has sent its
    // own hash.
    const Case cases[] = {
        {"clean link", 20, 10, 0},
        {"lossy link", 40, 30, 0.3},
        {"very lossy link", 25, 40, 0.5},
    };
    const std::string text = "The match went out of step (a desync) at frame 360.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nettest::Bytes blob = nettest::blob_of(500);
        nettest::Pair pair(blob, nettest::config(), c.delay, c.jitter, c.loss);
        pair.host_game->diverge_at = 300;
        ASSERT_TRUE(pair.connect_both());
        for (int guard = 0; guard < 3000; ++guard) {
            if (pair.host->state == 2 && pair.guest->state == 2)
                break;
            play_frame(pair, 100000);
        }
        for (auto* s : {pair.host.get(), pair.guest.get()}) {
            SCOPED_TRACE(s->is_host ? "host" : "guest");
            EXPECT_EQ(s->end_kind, 4);
            ASSERT_FALSE(s->events.empty());
            EXPECT_EQ(s->events.back().text, text);
        }
    }
}

} // namespace
