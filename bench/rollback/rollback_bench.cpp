// Frames per second of the rollback session with the stand-in game, with 0,
// 4 and 8 frames run again in every frame step.
//
// The peer is scripted: before each step it delivers its input for the frame
// `depth` frames back, each one different from the guess the session used,
// so every step rolls back exactly that far. Prints one line per depth.
#include "net/packets.h"
#include "net/session.h"
#include "tools/net-selftest/stand_in_game.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

namespace {

using Bytes = std::vector<unsigned char>;

class BenchClock : public zknet::Clock {
public:
    int64_t ns = 1000000000;
    int64_t now_ns() const override { return ns; }
};

class Wire : public zknet::Link {
public:
    Wire* other = nullptr;
    std::deque<Bytes> inbox;
    void send(const unsigned char* data, size_t length) override
    {
        // What the benchmarked side sends is dropped once the match runs.
        if (other)
            other->inbox.emplace_back(data, data + length);
    }
    bool receive(Bytes& out) override
    {
        if (inbox.empty())
            return false;
        out = std::move(inbox.front());
        inbox.pop_front();
        return true;
    }
    void settle() override {}
};

zknet::Session::Identity identity(const char* name)
{
    zknet::Session::Identity id;
    id.game_id = "stand-in";
    id.version = "bench";
    id.name = name;
    return id;
}

uint16_t peer_input(uint32_t frame)
{
    return uint16_t(frame * 7 + 1);
}

struct Result {
    double frames_per_s;
    double rerun_per_step;
};

Result run(int depth, uint32_t frames, size_t state_bytes)
{
    BenchClock clock;
    Wire host_wire, guest_wire;
    host_wire.other = &guest_wire;
    guest_wire.other = &host_wire;
    selftest::StandInGame host_game(true, state_bytes), guest_game(false, state_bytes);
    zknet::Session::Config config;
    config.input_delay = 0;
    config.rollback_window = 8;
    zknet::Session host(&host_wire, &host_game, identity("H"), config, true, Bytes(2000, 1), clock);
    zknet::Session guest(&guest_wire, &guest_game, identity("G"), config, false, Bytes(), clock);
    for (int i = 0; i < 100 && (host.state != 1 || guest.state != 1); ++i) {
        clock.ns += 5000000;
        host.poll(double(clock.ns) / 1e6);
        guest.poll(double(clock.ns) / 1e6);
    }
    if (host.state != 1) {
        std::fprintf(stderr, "bench: the sessions didn't connect\n");
        std::exit(1);
    }
    host_wire.other = nullptr;

    auto start = std::chrono::steady_clock::now();
    uint32_t delivered = 0;
    for (uint32_t step = 0; step < frames; ++step) {
        clock.ns += 17384000;
        // The peer's inputs up to `depth` frames behind this side, the newest
        // of them unguessable.
        uint32_t want = host.frames_run >= uint32_t(depth) ? host.frames_run - uint32_t(depth) + 1 : 0;
        if (depth == 0)
            want = host.frames_run + 1;
        if (want > delivered) {
            Bytes p = zknet::packet_header(zknet::PACKET_INPUTS, host.session_id);
            zknet::put32(p, uint32_t(host.local_inputs.size()));
            zknet::put32(p, host.frames_run);
            zknet::put8(p, 0);
            zknet::put8(p, 0);
            zknet::put32(p, 0);
            zknet::put32(p, 0);
            zknet::put16(p, 0);
            zknet::put32(p, 0xFFFFFFFFu);
            zknet::put64(p, 0);
            zknet::put32(p, delivered);
            zknet::put8(p, want - delivered);
            for (uint32_t f = delivered; f < want; ++f)
                zknet::put16(p, peer_input(f));
            zknet::put8(p, 3);
            host_wire.inbox.push_back(std::move(p));
            delivered = want;
        }
        host.poll(double(clock.ns) / 1e6);
        host.step(uint16_t(step * 13));
        if (host.state != 1) {
            std::fprintf(stderr, "bench: the session ended: %s\n", host.events.back().text.c_str());
            std::exit(1);
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {double(host.steps) / seconds, double(host.frames_rerun) / double(frames)};
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t frames = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 20000;
    size_t state_bytes = argc > 2 ? size_t(std::strtoul(argv[2], nullptr, 10)) : 4096;
    std::printf("rollback session, stand-in game of %zu state bytes, %u frame steps each\n", state_bytes, frames);
    for (int depth : {0, 4, 8}) {
        Result r = run(depth, frames, state_bytes);
        std::printf("rollback %d: %10.0f frames/s  (%.2f frames run again per step)\n", depth, r.frames_per_s,
            r.rerun_per_step);
    }
    return 0;
}
