// The room link's TURN relay: login with long-term credentials, the
// allocation's upkeep, permissions, Send indications out and Data
// indications in.
#include "net/addresses.h"
#include "net/room_link.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace zknet {

namespace {

// Logs in to a TURN relay, keeps the allocation and its permissions alive, and wraps and unwraps
// peer datagrams. use_relay arms the login, relay_login sends the Allocate and its repeats, and
// take_relay_message moves relay_state on to ready or failed as answers arrive. Requests go out
// through send_signed, which files their ids as pending; an answer counts when its id is found
// there. Realm, nonce and key come from the relay's challenge, so a login starts with an unsigned
// Allocate. Nothing blocks: due times are stored and compared with the clock on later calls.
constexpr double ALLOCATE_EVERY_MS = 500;
// Without an answer the Allocate goes out at 0, 500 and so on up to 3500 ms; the turn at 4000 ms
// finds the count at 8 and gives up.
constexpr int32_t ALLOCATE_SENDS = 8;
// After a credentials challenge the signed Allocate gets at least five
// transmissions before the limit.
constexpr int32_t ALLOCATE_SENDS_AFTER_CHALLENGE = 4;
// A challenge can put the send count back to 4, so counting alone wouldn't end a login that keeps
// meeting stale nonces; this limit, measured from the first send, does.
constexpr double LOGIN_MS = 6000;
constexpr uint32_t LIFETIME_ASKED = 600;
constexpr double LIFETIME_LEAST = 60;
// A Refresh without an answer is repeated after this long. With 600 s granted the first goes out
// at 300 s, which leaves room for 15 tries before the allocation runs out.
constexpr double REFRESH_AGAIN_MS = 20000;
// An allocation is refreshed half way through what the relay granted, so a
// late or lost answer still leaves time; never sooner than this.
constexpr double REFRESH_LEAST_MS = 5000;
// TURN permissions last 300 s, so a round every 240 s renews them with a minute to spare.
constexpr double PERMISSIONS_EVERY_MS = 240000;
constexpr size_t MAX_EVENTS = 12;
constexpr size_t MAX_TRANSACTIONS = 64;
constexpr size_t MAX_RELAYED_DATA = 2048;

std::string id_key(const StunId& id)
{
    return std::string(id.begin(), id.end());
}

// Seconds in, milliseconds out: half of 1000 * granted is 500 * granted. 600 s gives 300000 ms; 4
// s would give 2000 and is raised to 5000.
double refresh_after_ms(double granted)
{
    return std::max(500 * granted, REFRESH_LEAST_MS);
}

// The first LIFETIME of a message, in seconds; false without one.
bool granted_lifetime(const StunMessage& message, double& out)
{
    for (const StunAttribute& attr : message.attributes)
        if (attr.type == ATTR_LIFETIME) {
            if (attr.value.size() != 4)
                return false;
            const std::vector<uint8_t>& v = attr.value;
            // Big-endian: the bytes 00 00 02 58 give 2 * 256 + 88 = 600.
            out = double(uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | v[3]);
            return true;
        }
    return false;
}

std::vector<uint8_t> be32(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// A peer address text as a STUN address: IPv4 first, else IPv6.
bool peer_stun_address(const std::string& text, StunAddress& out)
{
    sockaddr_storage a;
    int length = 0;
    if (!parse_address(text, false, a, length) && !parse_address(text, true, a, length))
        return false;
    out = {};
    if (a.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
        out.is_v6 = 1;
        std::memcpy(out.bytes.data(), &a6.sin6_addr, 16);
        out.port = ntohs(a6.sin6_port);
    } else {
        const auto& a4 = reinterpret_cast<const sockaddr_in&>(a);
        std::memcpy(out.bytes.data(), &a4.sin_addr, 4);
        out.port = ntohs(a4.sin_port);
    }
    return true;
}

} // namespace

void RoomLink::use_relay(const std::string& server, const std::string& user, const std::string& password)
{
    if (server.empty())
        return;
    Impl& s = *impl;
    s.relay_server = server;
    s.relay_user = user;
    // The old password and key are wiped before their buffers are reused.
    OPENSSL_cleanse(s.relay_password.data(), s.relay_password.size());
    OPENSSL_cleanse(s.relay_key.data(), s.relay_key.size());
    s.relay_password = password;
    // State 1 with a due time of 0 lets the next relay_login send at once. The cleared message
    // makes it build a new Allocate, and the cleared key leaves that one unsigned.
    s.relay_state = 1;
    s.gather_start = now();
    s.allocate_sends = 0;
    s.allocate_next = 0;
    s.allocate_id.clear();
    s.allocate_message.clear();
    s.relay_key.clear();
}

std::string RoomLink::relay_candidate() const
{
    return impl->relay_state == 2 ? impl->relayed_address : std::string();
}

void RoomLink::relay_event(const std::string& message, const std::string& address, const std::string& detail)
{
    Impl& s = *impl;
    Event e{message, address, detail};
    if (s.events.size() >= MAX_EVENTS)
        return;
    for (const Event& kept : s.events)
        if (kept == e)
            return;
    s.events.push_back(std::move(e));
}

void RoomLink::enter_permission(const StunId& id, const std::string& peer)
{
    Impl& s = *impl;
    s.permission_requests[id_key(id)] = peer;
    if (s.permission_requests.size() > MAX_TRANSACTIONS)
        s.permission_requests.erase(s.permission_requests.begin());
}

void RoomLink::send_signed(StunMessage& message, std::vector<uint8_t>* encoded)
{
    Impl& s = *impl;
    // No key means no challenge has come yet: the request then goes out without credentials, and
    // the relay's 401 brings the realm and nonce to sign with.
    if (!s.relay_key.empty()) {
        stun_add(message, ATTR_USERNAME, s.relay_user);
        stun_add(message, ATTR_REALM, s.realm);
        stun_add(message, ATTR_NONCE, s.nonce);
    }
    enter_pending(message.id, message.type, true);
    std::vector<uint8_t> bytes = stun_encode(message, s.relay_key);
    sockaddr_storage to;
    int to_length = 0;
    if (s.sock != winsock::INVALID_SOCKET && parse_address(s.relay_server, s.dual_stack, to, to_length))
        send_raw(to, to_length, bytes.data(), bytes.size());
    if (encoded)
        *encoded = std::move(bytes);
}

void RoomLink::send_allocate()
{
    Impl& s = *impl;
    StunMessage m;
    m.type = TURN_ALLOCATE;
    m.id = random_id();
    // 17 is the IP protocol number of UDP; the three bytes after it are reserved.
    stun_add(m, ATTR_REQUESTED_TRANSPORT, std::vector<uint8_t>{17, 0, 0, 0});
    stun_add(m, ATTR_LIFETIME, be32(LIFETIME_ASKED));
    s.allocate_signed = !s.relay_key.empty();
    send_signed(m, &s.allocate_message);
    // From here on an answer to an earlier Allocate no longer matches and is ignored.
    s.allocate_id = id_key(m.id);
    s.allocate_next = now() + ALLOCATE_EVERY_MS;
}

void RoomLink::send_refresh(uint32_t lifetime)
{
    StunMessage m;
    m.type = TURN_REFRESH;
    m.id = random_id();
    stun_add(m, ATTR_LIFETIME, be32(lifetime));
    send_signed(m);
}

bool RoomLink::send_permission(const std::string& peer)
{
    StunAddress a;
    if (!peer_stun_address(peer, a))
        return false;
    // A TURN permission covers an IP address, whatever the port.
    a.port = 0;
    StunMessage m;
    m.type = TURN_PERMISSION;
    m.id = random_id();
    stun_add_peer_address(m, a);
    send_signed(m);
    enter_permission(m.id, peer);
    return true;
}

void RoomLink::relay_login()
{
    Impl& s = *impl;
    if (now() < s.allocate_next)
        return;
    // The turn is counted before the send. An empty message means a new Allocate is built;
    // otherwise the same bytes go out under the same id, so an answer to an earlier copy still
    // fits.
    int32_t n = s.allocate_sends;
    if (n == 0) {
        s.allocate_sends = 1;
        s.allocate_first = now();
    } else {
        s.allocate_sends = n + 1;
        if (n >= ALLOCATE_SENDS) {
            s.relay_state = 3;
            relay_event("the relay didn't answer");
            return;
        }
    }
    if (s.allocate_message.empty()) {
        send_allocate();
        return;
    }
    // A retransmission keeps its id; the table may have dropped it.
    s.pending[s.allocate_id] = TURN_ALLOCATE;
    sockaddr_storage to;
    int to_length = 0;
    if (s.sock != winsock::INVALID_SOCKET && parse_address(s.relay_server, s.dual_stack, to, to_length))
        send_raw(to, to_length, s.allocate_message.data(), s.allocate_message.size());
    s.allocate_next = now() + ALLOCATE_EVERY_MS;
}

// Housekeeping calls this once gathering has run for 4 s.
void RoomLink::relay_deadline()
{
    Impl& s = *impl;
    if (s.relay_state == 1 && s.relayed_address.empty() && s.allocate_sends > 0 && now() - s.allocate_first > LOGIN_MS) {
        s.relay_state = 3;
        relay_event("the relay didn't answer in time");
    }
}

void RoomLink::relay_upkeep()
{
    Impl& s = *impl;
    if (now() >= s.refresh_next) {
        send_refresh(uint32_t(s.lifetime));
        // This time holds if no answer comes; TURN_REFRESH_OK replaces it with half of the new
        // grant.
        s.refresh_next = now() + REFRESH_AGAIN_MS;
    }
    if (s.peer_has_ways && (s.permissions_due || now() - s.permissions_last > PERMISSIONS_EVERY_MS))
        permission_round();
}

void RoomLink::permission_round()
{
    Impl& s = *impl;
    // A private address has no meaning on the relay's side, so no permission is asked for it;
    // send_on_every_way skips the same peers.
    for (const std::string& peer : s.peer_candidates)
        if (!is_private_address(peer))
            send_permission(peer);
    s.permissions_due = 0;
    s.permissions_last = now();
}

void RoomLink::send_relayed(const std::string& peer, const unsigned char* data, size_t length)
{
    Impl& s = *impl;
    ++s.way_counts["r " + peer].sent;
    StunAddress a;
    if (!peer_stun_address(peer, a))
        return;
    StunMessage m;
    m.type = TURN_SEND;
    m.id = random_id();
    stun_add_peer_address(m, a);
    stun_add(m, ATTR_DATA, std::vector<uint8_t>(data, data + length));
    // A Send indication gets no answer and carries no signature, hence the empty key and no entry
    // in the pending table.
    std::vector<uint8_t> bytes = stun_encode(m, {});
    sockaddr_storage to;
    int to_length = 0;
    if (s.sock != winsock::INVALID_SOCKET && parse_address(s.relay_server, s.dual_stack, to, to_length))
        send_raw(to, to_length, bytes.data(), bytes.size());
}

// True only for a Data indication with a usable datagram. An answer to a request changes the
// link's state and returns false, even when it is a success.
bool RoomLink::take_relay_message(const StunMessage& message, const uint8_t* bytes, size_t length,
    std::vector<uint8_t>& data, std::string& peer)
{
    Impl& s = *impl;
    if (message.type == TURN_DATA) {
        const StunAttribute* carried = nullptr;
        for (const StunAttribute& a : message.attributes)
            if (a.type == ATTR_DATA) {
                carried = &a;
                break;
            }
        StunAddress from;
        if (!carried || !stun_address(message, ATTR_XOR_PEER_ADDRESS, from) || carried->value.size() > MAX_RELAYED_DATA)
            return false;
        data = carried->value;
        peer = canonical_address(endpoint_text(from));
        return true;
    }

    std::string key = id_key(message.id);
    auto asked = s.pending.find(key);
    if (asked == s.pending.end())
        return false;
    // Once logged in, a success must carry the relay's signature: a forged
    // answer must neither end the login nor take the place of the real one.
    bool success = (message.type & 0x0110) == 0x0100;
    // The bits 0x0110 hold the message class: Allocate's success 0x0103 masks to 0x0100, its error
    // 0x0113 to 0x0110. Before the first challenge there is no key to check with.
    if (success && !s.relay_key.empty() && !stun_check_integrity(bytes, length, s.relay_key))
        return false;
    uint16_t request = asked->second;
    // An answer is used once: a repeat of it no longer finds its id.
    s.pending.erase(asked);
    int code = stun_error_code(message);
    std::string permitted;
    auto permission = s.permission_requests.find(key);
    if (permission != s.permission_requests.end()) {
        permitted = permission->second;
        s.permission_requests.erase(permission);
    }
    if (request == TURN_ALLOCATE && (s.relay_state != 1 || key != s.allocate_id))
        return false;

    // 401 asks for credentials, 438 says the nonce is stale. Both should bring a nonce for the
    // next try; without one a login ends, while a Refresh is left to its 20 s repeat.
    if (code == 401 || code == 438) {
        bool has_nonce = false;
        for (const StunAttribute& a : message.attributes)
            has_nonce |= a.type == ATTR_NONCE;
        std::string realm = stun_text(message, ATTR_REALM);
        if (!has_nonce) {
            if (request == TURN_ALLOCATE) {
                s.relay_state = 3;
                relay_event("the relay refused this side: " + std::to_string(code));
            }
            return false;
        }
        // Credentials were sent under this very realm and still refused, so another try can't
        // help. A different realm gives a different key and is tried, as is a new nonce after a
        // 438.
        if (request == TURN_ALLOCATE && code == 401 && s.allocate_signed && realm == s.realm) {
            s.relay_state = 3;
            relay_event("the relay refused the login");
            return false;
        }
        if (!realm.empty())
            s.realm = realm;
        s.nonce = stun_text(message, ATTR_NONCE);
        OPENSSL_cleanse(s.relay_key.data(), s.relay_key.size());
        s.relay_key = long_term_key(s.relay_user, s.realm, s.relay_password);
        if (request == TURN_ALLOCATE) {
            // Lowers a count of 6 to 4 and leaves 1 alone. The Allocate sent next isn't counted,
            // so turns 4 to 7 can still follow it.
            if (s.allocate_sends > ALLOCATE_SENDS_AFTER_CHALLENGE)
                s.allocate_sends = ALLOCATE_SENDS_AFTER_CHALLENGE;
            send_allocate();
        } else if (request == TURN_REFRESH) {
            send_refresh(uint32_t(s.lifetime));
        } else if (request == TURN_PERMISSION && !permitted.empty() && !is_private_address(permitted)) {
            send_permission(permitted);
        }
        return false;
    }

    switch (message.type) {
    case TURN_ALLOCATE_OK: {
        StunAddress a;
        if (stun_address(message, ATTR_XOR_RELAYED_ADDRESS, a))
            s.relayed_address = canonical_address(endpoint_text(a));
        if (s.public_address.empty() && stun_address(message, ATTR_XOR_MAPPED_ADDRESS, a))
            s.public_address = canonical_address(endpoint_text(a));
        // Without a LIFETIME in the answer 600 s is assumed. A grant of 30 s makes later Refreshes
        // ask for 60, yet the next one is due after 15 s, half the real grant.
        double granted = LIFETIME_ASKED;
        if (granted_lifetime(message, granted))
            s.lifetime = granted > LIFETIME_LEAST ? granted : LIFETIME_LEAST;
        s.granted = granted;
        s.relay_state = s.relayed_address.empty() ? 3 : 2;
        // The peer may have been set while the login was still running; its permissions are then
        // asked for at the next upkeep.
        s.permissions_due = s.peer_has_ways;
        s.refresh_next = now() + refresh_after_ms(s.granted);
        break;
    }
    case TURN_REFRESH_OK:
        granted_lifetime(message, s.granted);
        s.refresh_next = now() + refresh_after_ms(s.granted);
        break;
    case TURN_PERMISSION_OK:
        s.permissions_last = now();
        relay_event("the relay let through ", permitted);
        break;
    case TURN_ALLOCATE_ERROR:
        s.relay_state = 3;
        relay_event("the relay refused this side: " + std::to_string(code));
        break;
    case TURN_REFRESH_ERROR:
        relay_event("the relay refused to keep it: " + std::to_string(code));
        // The allocation is given up: state 3 stops the relayed sends in send_on_every_way, and
        // relay_candidate returns an empty text.
        s.relayed_address.clear();
        s.relay_state = 3;
        break;
    case TURN_PERMISSION_ERROR:
        relay_event("the relay refused ", permitted, ": " + std::to_string(code));
        break;
    default:
        break;
    }
    return false;
}

} // namespace zknet
