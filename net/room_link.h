// The room link: the link of matches set up through the lobby.
//
// One UDP socket does everything: it learns this side's public address from
// a STUN server, keeps an allocation on a TURN relay, knocks on the other
// side's addresses until session datagrams get through, chooses a route,
// and once settled on a relayed route looks for a direct way. It has no
// thread, no timer and no lock: every step runs inside the calls of its
// owner and of the session, and time-outs are checked whenever `receive`
// is called.
//
// Its owner sets `loopback_ok` before `open` and `relay_only` after a
// successful `open` (both in `impl`), gives it the servers (`use_stun`,
// `use_relay`), pumps `receive` until `gathered`, offers `candidates` and
// `relay_candidate`, and hands it the other side with `set_peer`.
#pragma once

#include "net/addresses.h"
#include "net/clock.h"
#include "net/link.h"
#include "net/stun.h"
#include "platform/net/winsock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zknet {

class RoomLink : public Link {
public:
    // What was sent and received on one way.
    struct WayCount {
        uint32_t sent = 0;
        uint32_t failed = 0;
        uint32_t got = 0;     // "ZKN" datagrams other than knocks
        uint32_t knocks = 0;
        int32_t last_error = 0;  // Winsock error of the last failed send
    };

    // What the relay said, for the status line.
    struct Event {
        std::string message;
        std::string address;
        std::string detail;
        bool operator==(const Event&) const = default;
    };

    // Addresses are texts in the form address_text writes; times are
    // milliseconds of the link's clock.
    struct Impl {
        winsock::SOCKET sock = winsock::INVALID_SOCKET;
        uint8_t dual_stack = 1;
        uint8_t winsock_started = 0;
        double gather_start = 0;
        std::string stun_server;
        std::string public_address;
        int32_t stun_tries = 0;
        double stun_next = 0;
        uint8_t stun_done = 1;
        int32_t relay_state = 0;  // 0 none, 1 logging in, 2 ready, 3 failed
        std::string relay_server;
        std::string relay_user;
        std::string relay_password;
        std::string realm;
        std::string nonce;
        std::string relayed_address;
        std::vector<uint8_t> relay_key;
        int32_t allocate_sends = 0;
        std::string allocate_id;
        std::vector<uint8_t> allocate_message;
        uint8_t allocate_signed = 0;
        double allocate_first = 0;
        double allocate_next = 0;
        double refresh_next = 0;
        double permissions_last = 0;
        uint8_t permissions_due = 0;
        double lifetime = 600;  // seconds asked for in a Refresh
        double granted = 600;   // seconds the relay granted last
        std::map<std::string, uint16_t> pending;              // id -> request type
        std::map<std::string, std::string> permission_requests;  // id -> peer address
        std::map<std::string, WayCount> way_counts;  // "d " or "r " + address
        std::vector<Event> events;
        int32_t unexpected_count = 0;
        std::vector<std::string> unexpected_senders;
        uint8_t hosting = 0;
        uint8_t peer_has_ways = 0;
        uint8_t relay_only = 0;   // never use or offer a direct way
        uint8_t loopback_ok = 0;  // loopback peers count (a lobby on this machine)
        // The lobby paired the two sides under a token that the session
        // checks; without one a hosting side takes session packets only
        // from the peer's own ways.
        uint8_t paired_by_token = 0;
        // This machine's networks as the link opened: a masked LAN candidate
        // is only taken when it lies on one of them.
        std::vector<LocalNetwork> local_networks;
        std::vector<std::string> peer_candidates;
        std::string peer_relay;
        int32_t learnt_ways = 0;
        uint8_t route_chosen = 0;
        uint8_t settled = 0;
        std::string chosen_route;
        uint8_t chosen_via_relay = 0;
        std::string route;
        uint8_t route_via_relay = 0;
        double knock_until = 0;
        double knock_next = 0;
        double relayed_from = 0;
        std::array<uint8_t, 12> probe_nonce = {};
        double probe_until = 0;
        double probe_next = 0;
        double settled_at = 0;
        double moved_after = -1;
        uint8_t moved = 0;
        double direct_heard = 0;
        double fell_back_after = -1;
        double last_tick = 0;
        std::string previous_route;
        uint8_t previous_via_relay = 0;
        std::vector<std::string> probers;
        // The program's links run on the steady clock; tests hand in one
        // they move themselves.
        const Clock* clock = nullptr;
    };

    std::unique_ptr<Impl> impl;

    explicit RoomLink(const Clock& clock = steady_clock());
    ~RoomLink() override;
    RoomLink(const RoomLink&) = delete;
    RoomLink& operator=(const RoomLink&) = delete;

    void send(const unsigned char* data, size_t length) override;
    bool receive(std::vector<unsigned char>& out) override;
    void settle() override;

    // Opens the socket on a port the system picks; false with the reason.
    bool open(std::string& why);
    void use_stun(const std::string& server);
    void use_relay(const std::string& server, const std::string& user, const std::string& password);
    // The public-address query is over and no relay login is under way.
    bool gathered() const;
    std::vector<std::string> candidates() const;
    // This side's address on the relay once it is ready, else empty.
    std::string relay_candidate() const;
    void set_peer(const std::vector<std::string>& candidates, const std::string& relay, bool hosting);
    void forget_peer();
    bool via_relay() const;
    std::string route_text() const;
    // One line for the log; `show` turns each address into what is printed.
    std::string status_text(const std::function<std::string(const std::string&)>& show) const;

private:
    double now() const;
    void housekeeping();
    void public_address_query();
    void take_stun_answer(const StunMessage& message);
    // Relay: login, upkeep, requests and messages.
    void relay_login();
    void relay_upkeep();
    void relay_deadline();
    void relay_event(const std::string& message, const std::string& address = {}, const std::string& detail = {});
    void enter_pending(const StunId& id, uint16_t type, bool bounded);
    void enter_permission(const StunId& id, const std::string& peer);
    void send_signed(StunMessage& message, std::vector<uint8_t>* encoded = nullptr);
    void send_allocate();
    void send_refresh(uint32_t lifetime);
    void permission_round();
    bool send_permission(const std::string& peer);
    void send_relayed(const std::string& peer, const unsigned char* data, size_t length);
    // A relay message; true with `data` and `peer` set for a Data indication
    // that carries a datagram from a peer.
    bool take_relay_message(const StunMessage& message, const uint8_t* bytes, size_t length,
        std::vector<uint8_t>& data, std::string& peer);
    // Ways and routes.
    void send_on_way(const std::string& address, bool relayed, const unsigned char* data, size_t length);
    void send_direct(const std::string& address, const unsigned char* data, size_t length);
    void send_on_every_way(const unsigned char* data, size_t length);
    void knock();
    void probe();
    void fallback_check();
    bool route_counts_as_relayed() const;
    bool is_candidate(const std::string& address) const;
    // A datagram from a peer, direct or unwrapped from the relay; true when
    // it is delivered.
    bool take_peer_datagram(const uint8_t* data, size_t length, const std::string& sender, bool relayed,
        std::vector<unsigned char>& out);
    bool send_raw(const sockaddr_storage& to, int to_length, const uint8_t* data, size_t length);
};

// The masked LAN candidate: this side's private IPv4 address and port under
// a key made from the public address, so that only a peer behind the same
// router can read it. It looks like an IPv6 documentation address.
uint64_t lan_key(const std::string& public_address);
// "a.b.c.d:port" in 10/8, 172.16/12 or 192.168/16 with a port 1..65535.
bool parse_private_v4(const std::string& text, uint32_t& address, uint16_t& port);
std::string mask_lan_candidate(const std::string& local, const std::string& public_address);
std::string unmask_lan_candidate(const std::string& text, const std::string& public_address);

} // namespace zknet
