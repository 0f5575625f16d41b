// Fixtures of the net tests.
#include "tests/net/net_fixtures.h"

namespace nettest {

// Moves datagrams between two in-memory link ends and builds the packets, identities and session
// pairs that the tests work with. A sent datagram is first recorded in the sender's own `sent`,
// then goes to the back of the peer's inbox, or into `held_back` while `held` is set; receive
// takes from the front of its own inbox, so order is kept. Two ends must be joined with connect
// before anything can arrive, which the Pair constructor does first. In a Pair, time moves only
// when the clock is advanced, as connect_both does between polls.
void MemoryLink::send(const unsigned char* data, size_t length)
{
    Bytes datagram(data, data + length);
    sent.push_back(datagram);
    // The copy is already recorded, so sent_of_type also finds datagrams that were blocked or had
    // no peer.
    if (blocked || !other)
        return;
    if (held)
        held_back.push_back(std::move(datagram));
    else
        other->inbox.push_back(std::move(datagram));
}

bool MemoryLink::receive(Bytes& out)
{
    if (inbox.empty())
        return false;
    out = std::move(inbox.front());
    inbox.pop_front();
    return true;
}

void MemoryLink::release()
{
    // Oldest first, behind whatever already waits in the peer's inbox. `held` is not touched, so
    // later sends are kept back again until it is cleared.
    while (!held_back.empty()) {
        other->inbox.push_back(std::move(held_back.front()));
        held_back.pop_front();
    }
}

std::vector<Bytes> MemoryLink::sent_of_type(unsigned char type) const
{
    std::vector<Bytes> out;
    for (const auto& d : sent) {
        // The size is tested first because d[4], the type byte behind the four magic bytes, exists
        // only in a datagram with a header.
        if (d.size() >= zknet::PACKET_HEADER_BYTES && d[4] == type)
            out.push_back(d);
    }
    return out;
}

void connect(MemoryLink& a, MemoryLink& b)
{
    a.other = &b;
    b.other = &a;
}

Bytes forge_inputs(uint64_t session_id, const ForgedInputs& f)
{
    Bytes p = zknet::packet_header(zknet::PACKET_INPUTS, session_id);
    zknet::put32(p, f.held);
    zknet::put32(p, f.frames_run);
    zknet::put8(p, uint8_t(f.ahead));
    zknet::put8(p, 0);
    zknet::put32(p, f.clock);
    zknet::put32(p, f.echo);
    zknet::put16(p, f.echo_age);
    zknet::put32(p, f.hash_frame);
    zknet::put64(p, f.hash);
    zknet::put32(p, f.first);
    // The count lands at offset 49: 13 bytes of header and 36 of fixed fields come before it.
    zknet::put8(p, unsigned(f.inputs.size()));
    for (uint16_t w : f.inputs)
        zknet::put16(p, w);
    if (f.rerun_capacity >= 0)
        zknet::put8(p, unsigned(f.rerun_capacity));
    return p;
}

zknet::Session::Identity identity(const std::string& name)
{
    zknet::Session::Identity id;
    id.game_id = "stand-in";
    id.version = "zk4-online-27";
    id.rom_check = 0x0123456789abcdefull;
    id.name = name;
    return id;
}

zknet::Session::Config config()
{
    zknet::Session::Config c;
    c.input_delay = 1;
    return c;
}

Bytes blob_of(size_t size)
{
    Bytes b(size);
    // Since 7 * 1024 is a multiple of 256, i * 7 alone would repeat in every 1024-byte block.
    // Adding i / 1024 makes neighbouring blocks differ: byte 0 is 3, byte 1024 is 4.
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>(i * 7 + i / 1024 + 3);
    return b;
}

Pair::Pair(const Bytes& blob, const zknet::Session::Config& cfg, double delay, double jitter, double loss)
{
    connect(host_end, guest_end);
    zknet::Link* host_link = &host_end;
    zknet::Link* guest_link = &guest_end;
    // A delay of 0 still puts the lag links in between; only a negative one leaves the sessions
    // directly on the memory ends.
    if (delay >= 0) {
        host_lag = std::make_unique<zknet::LagLink>(&host_end, delay, jitter, loss, 0, 0, 0, clock);
        guest_lag = std::make_unique<zknet::LagLink>(&guest_end, delay, jitter, loss, 0, 0, 0, clock);
        // Different draws on the two sides.
        guest_lag->rng = 777;
        host_link = host_lag.get();
        guest_link = guest_lag.get();
    }
    host_game = std::make_unique<selftest::StandInGame>(true);
    guest_game = std::make_unique<selftest::StandInGame>(false);
    // The sessions get raw pointers to links and games, so those are made first; being declared
    // earlier in Pair, they are also destroyed later.
    host = std::make_unique<zknet::Session>(host_link, host_game.get(), identity("HOST"), cfg, true, blob, clock);
    guest = std::make_unique<zknet::Session>(guest_link, guest_game.get(), identity("GUEST"), cfg, false, Bytes(), clock);
}

void Pair::poll_both()
{
    host->poll(clock.ms());
    guest->poll(clock.ms());
}

bool Pair::connect_both(double limit_ms, double step_ms)
{
    for (double t = 0; t < limit_ms; t += step_ms) {
        poll_both();
        // State 1 is a running match and 2 an ended session, so one ended side gives up at once
        // instead of using up the limit.
        if (host->state == 1 && guest->state == 1)
            return true;
        if (host->state == 2 || guest->state == 2)
            return false;
        clock.advance_ms(step_ms);
    }
    return false;
}

} // namespace nettest
