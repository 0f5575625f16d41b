// Fixtures of the net tests: a clock moved by hand, an in-memory link pair,
// forged peer packets, and two sessions wired together.
#pragma once

#include "net/clock.h"
#include "net/link.h"
#include "net/packets.h"
#include "net/session.h"
#include "tools/net-selftest/stand_in_game.h"

#include <deque>
#include <memory>
#include <vector>

namespace nettest {

using Bytes = std::vector<unsigned char>;

class ManualClock : public zknet::Clock {
public:
    int64_t ns = 1000000000;  // starts at 1 s: 0 has a meaning of its own to the session
    int64_t now_ns() const override { return ns; }
    double ms() const { return double(ns) / 1e6; }
    void advance_ms(double ms) { ns += int64_t(ms * 1e6); }
};

// One end of an in-memory wire. What one end sends waits in the other's
// inbox; `held` keeps it back until release() and `blocked` throws it away.
class MemoryLink : public zknet::Link {
public:
    MemoryLink* other = nullptr;
    std::deque<Bytes> inbox;
    std::vector<Bytes> sent;  // everything sent, for inspection
    std::deque<Bytes> held_back;
    bool held = false;
    bool blocked = false;
    int settles = 0;

    void send(const unsigned char* data, size_t length) override;
    bool receive(Bytes& out) override;
    void settle() override { ++settles; }

    // Delivers what was held back.
    void release();
    // Puts a datagram in this end's own inbox, as if the peer had sent it.
    void inject(const Bytes& datagram) { inbox.push_back(datagram); }
    // What was sent of one packet type, in order.
    std::vector<Bytes> sent_of_type(unsigned char type) const;
};

void connect(MemoryLink& a, MemoryLink& b);

// An inputs packet as a peer would send it.
struct ForgedInputs {
    uint32_t held = 0;
    uint32_t frames_run = 0;
    int8_t ahead = 0;
    uint32_t clock = 0;
    uint32_t echo = 0;
    uint16_t echo_age = 0;
    uint32_t hash_frame = 0xFFFFFFFFu;
    uint64_t hash = 0;
    uint32_t first = 0;
    std::vector<uint16_t> inputs;
    int rerun_capacity = 255;  // -1: leave the byte out
};
Bytes forge_inputs(uint64_t session_id, const ForgedInputs& f);

zknet::Session::Identity identity(const std::string& name);
zknet::Session::Config config();

// A pattern blob of the given size.
Bytes blob_of(size_t size);

// Host and guest sessions, each on a stand-in game, over a memory wire,
// optionally through a lag link per side, all on one manual clock.
struct Pair {
    ManualClock clock;
    MemoryLink host_end, guest_end;
    std::unique_ptr<zknet::LagLink> host_lag, guest_lag;
    std::unique_ptr<selftest::StandInGame> host_game, guest_game;
    std::unique_ptr<zknet::Session> host, guest;

    // lag: delay, jitter, loss for both directions; none when delay < 0.
    Pair(const Bytes& blob, const zknet::Session::Config& cfg = config(), double delay = -1, double jitter = 0,
        double loss = 0);

    void poll_both();
    // Polls both every `step_ms` until both run a match (or `limit_ms` passes).
    bool connect_both(double limit_ms = 20000, double step_ms = 5);
};

} // namespace nettest
