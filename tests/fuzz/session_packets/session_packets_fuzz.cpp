// Fuzzes the session's packet reading: datagrams fed to a host waiting for a
// hello, to both sides in the handshake and to both sides of a running match.
//
// The input is a list of records: one control byte, a 16-bit length, then
// the datagram. The control byte picks the receiving side (bits 0-1), can
// give the datagram the magic and that side's session id (bit 2) and
// settings key (bit 3), so that the fuzzer reaches the handlers, and can let
// 40 ms pass first (bit 4).
#include "net/packets.h"
#include "net/session.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Builds five sessions on one virtual clock, brings them to different stages and then delivers the
// input's datagrams to them one by one. Each session reads from its own Wire and drives its own
// TinyGame, so neither sockets nor real time are involved. The Scene constructor does the
// handshakes and the first match steps; after that, each record is patched, queued on one side's
// inbox and handled by a poll of that side. Only the two match sides are wired to each other.
class FuzzClock : public zknet::Clock {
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
        // With no other side the packet is dropped. The cap of 256 keeps the inbox of a match side
        // that no record picks from growing without end while its partner keeps sending.
        if (other && other->inbox.size() < 256)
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

// A game of 64 bytes that takes any blob.
class TinyGame : public zknet::Game {
public:
    Bytes state = Bytes(64, 0);
    bool begin(const Bytes& blob) override
    {
        // The blob's size modulo 256 fills the state: the 2500 bytes used here give 196 in all 64
        // places, so sides that begin with the same blob start equal.
        state.assign(64, uint8_t(blob.size()));
        return true;
    }
    void save(Bytes& out) override { out = state; }
    bool load(const Bytes& in) override
    {
        // A state of another size is refused before anything is overwritten.
        if (in.size() != state.size())
            return false;
        state = in;
        return true;
    }
    void advance(const unsigned short* inputs, bool) override
    {
        // Even bytes take the first input and odd bytes the second, modulo 256. From 196 with
        // inputs 0 and 5, byte 0 becomes 188 and byte 1 becomes 194, so a differing input shows in
        // the state.
        for (size_t i = 0; i < state.size(); ++i)
            state[i] = uint8_t(state[i] * 31 + inputs[i & 1] + i);
    }
    size_t hash_from() override { return 24; }
    void peer_text(const std::string&) override {}
    int32_t fit_settings(const std::string&, Bytes&) override { return 0; }
    int32_t snap_version() override { return 0; }
    void snap_extra(Bytes& extra) override { extra.clear(); }
    bool load_snap(const Bytes& s, const Bytes&, uint32_t) override { return load(s); }
    StateSizes state_sizes() override { return {64, 64}; }
};

zknet::Session::Identity identity(const char* name)
{
    zknet::Session::Identity id;
    id.game_id = "fuzz";
    id.version = "zk4-online-27";
    id.rom_check = 7;
    id.name = name;
    return id;
}

// The session is declared last and so destroyed first, while the wire and game it was given
// pointers to still exist.
struct Side {
    Wire wire;
    TinyGame game;
    std::unique_ptr<zknet::Session> session;
};

struct Scene {
    FuzzClock clock;
    Side waiting;           // a host that has heard nothing
    Side host, guest;       // in the handshake
    Side match_host, match_guest;

    Scene()
    {
        zknet::Session::Config config;
        config.input_delay = 1;
        Bytes blob(2500, 0x42);
        waiting.session = std::make_unique<zknet::Session>(&waiting.wire, &waiting.game, identity("W"), config, true, blob, clock);
        host.session = std::make_unique<zknet::Session>(&host.wire, &host.game, identity("H"), config, true, blob, clock);
        guest.session = std::make_unique<zknet::Session>(&guest.wire, &guest.game, identity("G"), config, false, Bytes(), clock);
        match_host.session = std::make_unique<zknet::Session>(&match_host.wire, &match_host.game, identity("MH"), config, true, blob, clock);
        match_guest.session = std::make_unique<zknet::Session>(&match_guest.wire, &match_guest.game, identity("MG"), config, false, Bytes(), clock);
        match_host.wire.other = &match_guest.wire;
        match_guest.wire.other = &match_host.wire;
        // Stops once both sides reach state 1, or after 200 rounds, which is one second of virtual
        // time.
        for (int i = 0; i < 200 && (match_host.session->state != 1 || match_guest.session->state != 1); ++i) {
            clock.ns += 5000000;
            match_host.session->poll(now());
            match_guest.session->poll(now());
        }
        for (int i = 0; i < 20; ++i) {
            clock.ns += 17000000;
            match_host.session->poll(now());
            match_guest.session->poll(now());
            match_host.session->step(uint16_t(i * 3));
            match_guest.session->step(uint16_t(i * 5));
        }
        // The two handshake sides speak to nobody: the fuzzer answers them.
        host.session->poll(now());
        guest.session->poll(now());
        // The guest's own packets go nowhere, so the host gets a handwritten hello. Its game id,
        // version and check value repeat those in identity; the waiting side gets no such hello.
        Bytes hello = zknet::packet_header(zknet::PACKET_HELLO, 1234);
        zknet::put16(hello, 2);
        zknet::put_text8(hello, "fuzz");
        zknet::put_text8(hello, "zk4-online-27");
        zknet::put64(hello, 7);
        zknet::put_text8(hello, "G");
        zknet::put8(hello, 1);
        host.wire.inbox.push_back(hello);
        host.session->poll(now());
    }
    // Turns the clock's nanoseconds into the milliseconds that poll is given: the starting
    // 1000000000 reads as 1000.
    double now() const { return double(clock.ns) / 1e6; }
};

// Overwrites fields with the receiving session's current values, low byte first: magic in bytes 0
// to 3, session id in bytes 5 to 12. Byte 4, the packet type, stays as the input had it.
void patch(Bytes& d, const zknet::Session& s, bool id, bool key)
{
    if (d.size() < zknet::PACKET_HEADER_BYTES)
        return;
    if (id) {
        std::memcpy(d.data(), zknet::PACKET_MAGIC, 4);
        for (int i = 0; i < 8; ++i)
            d[5 + size_t(i)] = uint8_t(s.session_id >> (8 * i));
    }
    if (key) {
        // The key follows the id at byte 13, or four bytes later in a chunk acknowledgement. A
        // datagram too short for all eight key bytes, under 21 or 25 bytes, keeps what it had.
        size_t at = d[4] == zknet::PACKET_CHUNK_ACK ? 17 : 13;
        if (d.size() >= at + 8)
            for (int i = 0; i < 8; ++i)
                d[at + size_t(i)] = uint8_t(s.settings_key >> (8 * i));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        zknet::ByteReader r(data, size);
        r.get8();
        r.get16();
        r.get_text8();
        r.get_text16();
        r.get32();
        r.get64();
        // Asks for the full size after six earlier reads, so it normally wants more than is left.
        r.get_bytes(size);
    }

    // Rebuilt for every input, so no session state leaks from one run into the next.
    Scene scene;
    Side* sides[4] = {&scene.waiting, &scene.guest, &scene.match_host, &scene.match_guest};
    size_t at = 0;
    while (at + 3 <= size) {
        uint8_t control = data[at];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        // A length beyond the input is cut to what remains: bytes 34 12 (hex) ask for 4660, but
        // with 5 left the datagram is 5 bytes long.
        if (length > size - at)
            length = size - at;
        Bytes datagram(data + at, data + at + length);
        at += length;

        unsigned pick = control & 3;
        // Bit 5 counts only when the low bits are 0: control 0x00 picks the waiting host, 0x20 the
        // host in the handshake, and 0x21 still the guest.
        Side& side = pick == 0 && (control & 0x20) ? scene.host : *sides[pick];
        zknet::Session& s = *side.session;
        patch(datagram, s, control & 4, control & 8);
        // Time moves before the poll, so that this poll already sees the 40 ms as passed.
        if (control & 0x10)
            scene.clock.ns += 40000000;
        side.wire.inbox.push_back(datagram);
        s.poll(scene.now());
        // A side in a running match also advances, with the control byte as its input. Its partner
        // is not polled here, so whatever is sent to it waits in its inbox until a record picks
        // it.
        if (s.state == 1)
            s.step(uint16_t(control));
    }
    return 0;
}
