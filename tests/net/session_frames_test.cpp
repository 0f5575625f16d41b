// The frame step against a scripted peer: input delay, guesses and
// rollbacks, stalls, waits, what inputs packets carry, the round trip and
// the re-run capacity.
#include "net/session.h"
#include "net/state_hash.h"
#include "tests/net/net_fixtures.h"

#include <gtest/gtest.h>

namespace {

using nettest::Bytes;

struct Advance {
    uint32_t frame;
    uint16_t host;
    uint16_t guest;
    bool replay;
    bool operator==(const Advance&) const = default;
};

class RecordingGame : public selftest::StandInGame {
public:
    RecordingGame() : StandInGame(true) {}
    void advance(const unsigned short* inputs, bool replay) override
    {
        history.push_back({frame(), inputs[0], inputs[1], replay});
        StandInGame::advance(inputs, replay);
    }
    bool load(const std::vector<unsigned char>& state) override { return !refuse_load && StandInGame::load(state); }
    std::vector<Advance> history;
    bool refuse_load = false;
};

// A host session in a running match whose guest is played by the test.
struct Solo {
    static constexpr uint64_t ID = 0x99;
    nettest::ManualClock clock;
    nettest::MemoryLink end, far;
    RecordingGame game;
    std::unique_ptr<zknet::Session> s;
    Bytes blob = nettest::blob_of(700);

    explicit Solo(const zknet::Session::Config& cfg = nettest::config())
    {
        nettest::connect(end, far);
        s = std::make_unique<zknet::Session>(&end, &game, nettest::identity("HOST"), cfg, true, blob, clock);
        Bytes hello = zknet::packet_header(zknet::PACKET_HELLO, ID);
        zknet::put16(hello, 2);
        zknet::put_text8(hello, "stand-in");
        zknet::put_text8(hello, "zk4-online-27");
        zknet::put64(hello, 0x0123456789abcdefull);
        zknet::put_text8(hello, "GUEST");
        zknet::put8(hello, 0);
        feed(hello);
        Bytes ready = zknet::packet_header(zknet::PACKET_READY, ID);
        zknet::put64(ready, s->settings_key);
        feed(ready);
    }
    void feed(const Bytes& d)
    {
        end.inject(d);
        s->poll(clock.ms());
    }
    // By default the peer says it is far ahead, so that this side never
    // waits for it.
    void peer(uint32_t first, std::vector<uint16_t> words, uint32_t frames_run = 1000)
    {
        nettest::ForgedInputs f;
        f.first = first;
        f.inputs = std::move(words);
        f.frames_run = frames_run;
        feed(nettest::forge_inputs(ID, f));
    }
    zknet::ByteReader last_inputs_packet()
    {
        auto all = end.sent_of_type(zknet::PACKET_INPUTS);
        last_packet = all.back();
        return zknet::ByteReader(last_packet.data() + 13, last_packet.size() - 13);
    }
    Bytes last_packet;
};

TEST(Frames, InputDelayAndTheFirstGuesses)
{
    auto cfg = nettest::config();
    cfg.input_delay = 3;
    Solo solo(cfg);
    ASSERT_EQ(solo.s->state, 1);
    for (uint16_t i = 0; i < 5; ++i)
        ASSERT_TRUE(solo.s->step(uint16_t(10 + i)));
    std::vector<Advance> want = {
        {0, 0, 0, false}, {1, 0, 0, false}, {2, 0, 0, false}, {3, 10, 0, false}, {4, 11, 0, false}};
    EXPECT_EQ(solo.game.history, want);

    // Inputs of 0 for the frames that ran on the guess 0 change nothing.
    solo.peer(0, {0, 0, 0, 0, 0});
    solo.s->step(15);
    EXPECT_EQ(solo.s->rollbacks, 0u);

    // Every inputs packet repeats what the peer hasn't acknowledged.
    nettest::ForgedInputs ack;
    ack.held = 4;
    ack.first = 5;
    solo.feed(nettest::forge_inputs(Solo::ID, ack));
    solo.s->send_inputs();
    auto r = solo.last_inputs_packet();
    EXPECT_EQ(r.get32(), 5u);  // inputs held of the peer's
    EXPECT_EQ(r.get32(), 6u);  // frames run
    r.get8();   // ahead
    r.get8();   // spare
    r.get32();  // clock
    r.get32();  // echo
    r.get16();  // echo age
    EXPECT_EQ(r.get32(), 0u);  // frame 0 is hashed as soon as it has run
    r.get64();
    EXPECT_EQ(r.get32(), 4u);
    EXPECT_EQ(r.get8(), 5u);  // frames 4 to 8: the delay of 3 past the 6 run
    EXPECT_EQ(r.get16(), 11u);
}

TEST(Frames, AWrongGuessRunsTheFramesAgainFromItsOwnState)
{
    Solo solo;
    solo.peer(0, {1, 1, 1, 1, 1});
    for (uint16_t i = 0; i < 9; ++i)
        ASSERT_TRUE(solo.s->step(uint16_t(100 + i)));
    solo.game.history.clear();
    solo.peer(5, {7});
    ASSERT_TRUE(solo.s->step(200));
    // Host input for frame f was given at step f - 1 (delay 1).
    std::vector<Advance> want = {
        {5, 104, 7, true}, {6, 105, 7, true}, {7, 106, 7, true}, {8, 107, 7, true}, {9, 108, 7, false}};
    EXPECT_EQ(solo.game.history, want);
    EXPECT_EQ(solo.s->rollbacks, 1u);
    EXPECT_EQ(solo.s->last_rollback, 4);
    EXPECT_EQ(solo.s->frames_rerun, 4u);

    // The game ends where running the frames once with those inputs ends.
    selftest::StandInGame straight(true);
    straight.begin(solo.blob);
    const uint16_t guest[] = {1, 1, 1, 1, 1, 7, 7, 7, 7, 7};
    for (uint32_t f = 0; f < 10; ++f) {
        unsigned short in[2] = {uint16_t(f == 0 ? 0 : 100 + f - 1), guest[f]};
        straight.advance(in, false);
    }
    EXPECT_EQ(solo.game.hash(), straight.hash());
}

TEST(Frames, ARollbackThatCannotGoBackEndsTheMatch)
{
    for (bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "the game refuses the state" : "the frame left the ring");
        Solo solo;
        solo.peer(0, {1, 1, 1});
        for (int i = 0; i < 9; ++i)
            solo.s->step(0);
        if (refuse) {
            solo.game.refuse_load = true;
            solo.peer(3, {9});
        } else {
            // Nine frames back, with nine slots: the state is overwritten.
            solo.s->first_mispredicted = solo.s->frames_run - 9;
        }
        EXPECT_FALSE(solo.s->step(0));
        EXPECT_EQ(solo.s->end_kind, 4);
        EXPECT_EQ(solo.s->events.back().text, "The game couldn't go back to a frame (rollback).");
    }
}

TEST(Frames, StallsWhenTheGuessesWouldPassTheWindow)
{
    Solo solo;
    solo.peer(0, std::vector<uint16_t>(20, 3));
    int ran = 0;
    while (solo.s->step(0))
        ++ran;
    EXPECT_EQ(ran, 27);
    EXPECT_EQ(solo.s->frames_run, 27u);
    EXPECT_EQ(solo.s->stalls, 1u);
    for (int i = 0; i < 5; ++i) {
        solo.clock.advance_ms(17);
        EXPECT_FALSE(solo.s->step(0));
    }
    EXPECT_EQ(solo.s->stalls, 6u);
    EXPECT_EQ(solo.s->stall_ms_total, 0);
    solo.peer(20, {3});
    solo.clock.advance_ms(17);
    EXPECT_TRUE(solo.s->step(0));
    EXPECT_DOUBLE_EQ(solo.s->stall_ms_total, 102);
}

TEST(Frames, InputsArriveWithoutGapsAndNoFurtherThanTheWindowAllows)
{
    Solo solo;
    std::vector<uint16_t> many(40, 5);
    // Frames from frames run + window + 26 on are dropped.
    solo.peer(0, many);
    EXPECT_EQ(solo.s->remote_inputs.size(), 33u);
    for (int i = 0; i < 5; ++i)
        solo.s->step(0);
    solo.peer(0, many);
    EXPECT_EQ(solo.s->remote_inputs.size(), 38u);
    // Words after a gap wait for a packet that fills it.
    solo.peer(40, {6, 6});
    EXPECT_EQ(solo.s->remote_inputs.size(), 38u);
}

TEST(Frames, WaitsAFrameWhenAheadAndThenNotForTwentySteps)
{
    struct Case {
        bool use_threshold;
        uint32_t first_wait_at;
    };
    // The clock stands still, so this side's lead is its frame count and the
    // estimate crosses 2.5 at frame 10 (or 1 at frame 4).
    for (const Case& c : {Case{true, 10}, Case{false, 4}}) {
        SCOPED_TRACE(c.use_threshold);
        auto cfg = nettest::config();
        cfg.use_wait_threshold = c.use_threshold;
        Solo solo(cfg);
        solo.peer(0, std::vector<uint16_t>(150, 0), 0);
        while (solo.s->step(0)) {
        }
        EXPECT_EQ(solo.s->frames_run, c.first_wait_at);
        EXPECT_EQ(solo.s->time_waits, 1u);
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(solo.s->step(0)) << "step " << i << " after the wait";
        EXPECT_FALSE(solo.s->step(0));
        EXPECT_EQ(solo.s->time_waits, 2u);
    }
}

TEST(Frames, RoundTripFromTheEchoedClock)
{
    Solo solo;
    struct Sample {
        double later_ms;
        uint16_t age;
        double ping;
        double jitter;
        uint64_t samples;
    };
    // Each packet echoes this side's clock from `later_ms` ago, held `age`
    // ms by the peer.
    const Sample samples[] = {
        {40, 5, 35, 0, 1},
        {60, 0, 0.9 * 35 + 0.1 * 60, 0.1 * 25, 2},
        {6000, 0, 0.9 * 35 + 0.1 * 60, 0.1 * 25, 2},  // too long to be a round trip
        {10, 20, 0.9 * 35 + 0.1 * 60, 0.1 * 25, 2},   // held longer than the trip
    };
    for (const Sample& x : samples) {
        uint32_t stamp = uint32_t(int64_t(solo.clock.ms()));
        solo.clock.advance_ms(x.later_ms);
        nettest::ForgedInputs f;
        f.echo = stamp;
        f.echo_age = x.age;
        solo.feed(nettest::forge_inputs(Solo::ID, f));
        EXPECT_DOUBLE_EQ(solo.s->ping_ms, x.ping);
        EXPECT_DOUBLE_EQ(solo.s->jitter_ms, x.jitter);
        EXPECT_EQ(solo.s->ping_samples, x.samples);
    }
}

TEST(Frames, PeerHashesAreComparedWithThisSidesOwn)
{
    Solo solo;
    solo.peer(0, std::vector<uint16_t>(10, 0));
    for (int i = 0; i < 6; ++i)
        solo.s->step(0);
    // Frame 0's hash is that of the state the game started in.
    selftest::StandInGame fresh(true);
    fresh.begin(solo.blob);
    uint64_t start = zknet::frame_hash(fresh.state().data(), fresh.state().size(), 24);
    ASSERT_EQ(solo.s->own_hashes.count(0), 1u);
    EXPECT_EQ(solo.s->own_hashes[0], start);

    nettest::ForgedInputs f;
    solo.feed(nettest::forge_inputs(Solo::ID, f));
    EXPECT_TRUE(solo.s->peer_hashes.empty()) << "frame 0xFFFFFFFF carries no hash";
    f.hash_frame = 120;
    f.hash = 1;
    solo.feed(nettest::forge_inputs(Solo::ID, f));
    EXPECT_EQ(solo.s->peer_hashes.size(), 1u) << "kept until this side hashes frame 120";
    f.hash_frame = 0;
    f.hash = start;
    solo.feed(nettest::forge_inputs(Solo::ID, f));
    EXPECT_EQ(solo.s->peer_hashes.count(0), 0u) << "equal hashes are done with";
    EXPECT_EQ(solo.s->state, 1);
    f.hash = start ^ 1;
    solo.feed(nettest::forge_inputs(Solo::ID, f));
    EXPECT_EQ(solo.s->end_kind, 4);
    EXPECT_EQ(solo.s->events.back().text, "The match went out of step (a desync) at frame 0.");
}

TEST(Frames, ASideThatFindsADesyncBeforeSendingItsOwnHashStillSendsIt)
{
    // The peer's hash of frame 0 is here before this side's own is done: the
    // peer can only find the desync too if this side's hash still goes out.
    Solo solo;
    solo.peer(0, std::vector<uint16_t>(10, 0));
    solo.s->step(0);
    nettest::ForgedInputs f;
    f.hash_frame = 0;
    f.hash = 12345;
    solo.feed(nettest::forge_inputs(Solo::ID, f));
    for (int i = 0; i < 6 && solo.s->state == 1; ++i)
        solo.s->step(0);
    ASSERT_EQ(solo.s->end_kind, 4);
    ASSERT_EQ(solo.s->own_hashes.count(0), 1u);
    auto r = solo.last_inputs_packet();
    r.get32();  // held
    r.get32();  // frames run
    r.get8();   // ahead
    r.get8();   // spare
    r.get32();  // clock
    r.get32();  // echo
    r.get16();  // echo age
    EXPECT_EQ(r.get32(), 0u);
    EXPECT_EQ(r.get64(), solo.s->own_hashes[0]);
}

TEST(Frames, RerunCapacity)
{
    struct Case {
        unsigned char slow;
        uint64_t steps;
        double step_ms;
        double rerun_ms;
        int want;
    };
    const Case cases[] = {
        {0, 119, 10, 2, 3},  // not measured long enough
        {1, 119, 10, 2, 2},
        {0, 500, 0, 2, 3},
        {0, 500, 10, 2, 2},  // 5.884 / 2
        {0, 500, 10, 0, 0},  // 0.8 x 10 per frame again
        {0, 500, 1, 0.01, 3},
        {0, 500, 1, 1, 3},   // 14.884 frames, at most 3
        {0, 500, 20, 2, 0},  // no time left at all
    };
    nettest::MemoryLink end;
    selftest::StandInGame game(true);
    zknet::Session s(&end, &game, nettest::identity("H"), nettest::config(), true, {});
    for (const Case& c : cases) {
        s.steps = c.steps;
        s.recent_step_ms = c.step_ms;
        s.recent_rerun_ms = c.rerun_ms;
        EXPECT_EQ(zknet::rerun_capacity(c.slow, 17.384000044503, s), c.want)
            << c.steps << " steps of " << c.step_ms << " ms, re-runs of " << c.rerun_ms;
    }
}

} // namespace
