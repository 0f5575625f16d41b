// Fixtures of the room link tests: a clock moved by hand, plain loopback
// sockets that play the other side or a relay, and a real TURN server.
#pragma once

#include "net/clock.h"
#include "net/room_link.h"
#include "net/stun.h"
#include "platform/net/winsock.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace roomtest {

using Bytes = std::vector<uint8_t>;

class ManualClock : public zknet::Clock {
public:
    int64_t ns = 1000000000;  // starts at 1 s: 0 means "not yet" to the link
    int64_t now_ns() const override { return ns; }
    double ms() const { return double(ns) / 1e6; }
    void advance_ms(double ms) { ns += int64_t(ms * 1e6); }
};

// Keeps Winsock started for a test's plain sockets.
struct WinsockUse {
    WinsockUse();
    ~WinsockUse();
};

// A plain UDP socket on a loopback address (127.0.0.1 unless given) and a
// port the system picks.
class Peer {
public:
    explicit Peer(const std::string& host = "127.0.0.1");
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    unsigned port() const { return port_; }
    std::string address() const { return host_ + ":" + std::to_string(port_); }
    void send_to(const std::string& address, const Bytes& bytes) const;
    void send_to(const std::string& address, const std::string& text) const;
    // The next datagram within `wait_ms` of real time, or nothing.
    std::optional<Bytes> next(int wait_ms = 500, std::string* from = nullptr);
    // Every datagram that comes within `wait_ms` of the last one.
    std::vector<Bytes> drain(int wait_ms = 20);

private:
    WinsockUse use;
    winsock::SOCKET sock = winsock::INVALID_SOCKET;
    std::string host_;
    unsigned port_ = 0;
};

// Waits (real time, at most `wait_ms`) until the link's socket has a
// datagram, then calls receive once.
bool receive_after_arrival(zknet::RoomLink& link, Bytes& out, int wait_ms = 500);
// Calls receive until it returns false, keeping what it delivered.
std::vector<Bytes> receive_all(zknet::RoomLink& link);
// The link's socket port.
unsigned port_of(const zknet::RoomLink& link);
std::string loopback_of(const zknet::RoomLink& link);

Bytes bytes_of(const std::string& text);
std::string text_of(const Bytes& bytes);

// STUN helpers for a peer that plays the STUN server or the relay.
std::optional<zknet::StunMessage> parse(const Bytes& datagram);
const zknet::StunAttribute* attribute(const zknet::StunMessage& m, uint16_t type);
zknet::StunAddress stun_address_of(const std::string& ipv4_text);
std::vector<uint8_t> be32(uint32_t v);
zknet::StunMessage answer_to(const zknet::StunMessage& request, uint16_t type);
// An XOR address attribute of the type for an IPv4 address text.
void add_xor_address(zknet::StunMessage& m, uint16_t type, const std::string& ipv4_text);
void add_error(zknet::StunMessage& m, int code);

// A plain socket that plays a STUN server or a TURN relay for one link:
// it reads the link's requests and answers by hand.
class FakeServer {
public:
    explicit FakeServer(const zknet::RoomLink& link);
    std::string address() const { return socket.address(); }
    // The next message of the type that the link sent (others are passed
    // over), with its bytes when asked.
    std::optional<zknet::StunMessage> next(uint16_t type, int wait_ms = 300, Bytes* raw = nullptr);
    // Every message of the type that comes within `wait_ms` of the last.
    std::vector<zknet::StunMessage> all(uint16_t type, int wait_ms = 20);
    void answer(const zknet::StunMessage& m, const Bytes& key = {});
    // A Data indication from `peer` carrying `payload`.
    void relay_from(const std::string& peer, const Bytes& payload);
    // Answers the next Allocate with success, without credentials, giving
    // `relayed` as the relayed address.
    bool grant_allocation(zknet::RoomLink& link, const std::string& relayed, uint32_t lifetime = 600);

    Peer socket;
    std::string link_address;
};

// A real TURN server (coturn) on a free loopback port with one long-term
// user, allowed to relay to loopback peers. It is stopped with the object.
class Coturn {
public:
    static constexpr const char* USER = "zkplayer";
    static constexpr const char* PASSWORD = "room-test-secret";
    static constexpr const char* REALM = "zk.test";

    // The server ends by itself after `seconds`, should its test die.
    explicit Coturn(int seconds = 300);
    ~Coturn();
    Coturn(const Coturn&) = delete;
    Coturn& operator=(const Coturn&) = delete;

    // Empty when the server could not be started; the reason is in `why`.
    bool running() const { return pid > 0 && answering; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    std::string why;

private:
    int pid = -1;
    unsigned port = 0;
    bool answering = false;
    std::string folder;
};

} // namespace roomtest
