// The room link's side of the link interface: sending on its ways, the
// receive loop, knocks, route choice, probes for a direct way and the
// fallback onto the relay.
#include "net/addresses.h"
#include "net/room_link.h"

#include <algorithm>
#include <cstring>

namespace zknet {

namespace {

// Carries the session's datagrams over several ways and picks one. Until settled, a joining side
// sends on every way, while a hosting side sends on the way it last accepted a session datagram
// from; settle then fixes the chosen route. receive drives the rest: it runs housekeeping, reads
// the socket, separates STUN and relay messages from peer datagrams and passes the latter to
// take_peer_datagram, which learns ways, answers probes and chooses the route. A settled relayed
// route is probed for a direct one, and fallback_check goes back if that falls quiet.
constexpr double KNOCK_EVERY_MS = 150;
constexpr double PROBE_EVERY_MS = 100;
constexpr double PROBE_FOR_MS = 10000;
constexpr double DIRECT_QUIET_MS = 2000;
constexpr int READS_PER_CALL = 256;
constexpr size_t DATAGRAM_BYTES = 2048;
constexpr int32_t MAX_LEARNT = 4;
constexpr size_t MAX_UNEXPECTED = 3;
constexpr size_t MAX_PROBERS = 8;

const unsigned char KNOCK[8] = {'Z', 'K', 'N', 'Q', 0, 0, 0, 0};
constexpr size_t PROBE_BYTES = 16;

bool contains(const std::vector<std::string>& list, const std::string& s)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}

} // namespace

// A plain UDP route to the peer's own relay address still runs through a relay, though this side
// wraps nothing.
bool RoomLink::route_counts_as_relayed() const
{
    const Impl& s = *impl;
    return s.route_via_relay || (!s.peer_relay.empty() && s.route == s.peer_relay);
}

bool RoomLink::via_relay() const
{
    return impl->settled && route_counts_as_relayed();
}

bool RoomLink::is_candidate(const std::string& address) const
{
    return contains(impl->peer_candidates, address);
}

void RoomLink::send_direct(const std::string& address, const unsigned char* data, size_t length)
{
    Impl& s = *impl;
    WayCount& count = s.way_counts["d " + address];
    ++count.sent;
    sockaddr_storage to;
    int to_length = 0;
    if (s.sock == winsock::INVALID_SOCKET || !parse_address(address, s.dual_stack, to, to_length)) {
        ++count.failed;
        return;
    }
    if (!send_raw(to, to_length, data, length)) {
        ++count.failed;
        count.last_error = winsock::WSAGetLastError();
    }
}

void RoomLink::send_on_way(const std::string& address, bool relayed, const unsigned char* data, size_t length)
{
    if (relayed)
        send_relayed(address, data, length);
    else
        send_direct(address, data, length);
}

void RoomLink::send_on_every_way(const unsigned char* data, size_t length)
{
    Impl& s = *impl;
    // Copied: sending never changes the list, but a way is a text of it.
    std::vector<std::string> peers = s.peer_candidates;
    if (!s.relay_only)
        for (const std::string& peer : peers)
            send_direct(peer, data, length);
    // With relay_only set this is the one part that sends, and it needs the allocation to be
    // ready. Private addresses are skipped because the relay can't reach them.
    if (s.relay_state == 2)
        for (const std::string& peer : peers)
            if (!is_private_address(peer))
                send_relayed(peer, data, length);
}

// Before settling, a joining side doesn't know which way works and tries them together. A hosting
// side has no route until a session datagram has chosen one; until then the data is dropped.
void RoomLink::send(const unsigned char* data, size_t length)
{
    Impl& s = *impl;
    if (s.settled)
        send_on_way(s.route, s.route_via_relay, data, length);
    else if (!s.hosting)
        send_on_every_way(data, length);
    else if (s.route_chosen)
        send_on_way(s.chosen_route, s.chosen_via_relay, data, length);
}

// A knock opens this side's router for traffic from the address it goes to. The receiver counts it
// and delivers nothing to its session.
void RoomLink::knock()
{
    Impl& s = *impl;
    double t = now();
    if (t >= s.knock_until || t < s.knock_next)
        return;
    send_on_every_way(KNOCK, sizeof KNOCK);
    s.knock_next = t + KNOCK_EVERY_MS;
}

void RoomLink::probe()
{
    Impl& s = *impl;
    double t = now();
    if (s.relay_only || !route_counts_as_relayed() || t >= s.probe_until || t < s.probe_next)
        return;
    // Four letters and the 12-byte nonce make up PROBE_BYTES; the answer must bring the same nonce
    // back.
    unsigned char datagram[PROBE_BYTES] = {'Z', 'K', 'N', 'U'};
    std::memcpy(datagram + 4, s.probe_nonce.data(), 12);
    std::vector<std::string> peers = s.peer_candidates;
    for (const std::string& peer : peers)
        if (peer != s.peer_relay)
            send_direct(peer, datagram, sizeof datagram);
    s.probe_next = t + PROBE_EVERY_MS;
}

void RoomLink::settle()
{
    Impl& s = *impl;
    // A second call changes nothing, so it can't reset the route, settled_at or the probe window.
    if (s.settled || !s.route_chosen)
        return;
    s.route = s.chosen_route;
    s.route_via_relay = s.chosen_via_relay;
    s.settled = 1;
    s.moved = 0;
    s.settled_at = now();
    s.probers.clear();
    s.probe_until = 0;
    s.moved_after = -1;
    s.fell_back_after = -1;
    bool direct_candidate = false;
    for (const std::string& peer : s.peer_candidates)
        direct_candidate |= peer != s.peer_relay;
    // Probing needs a way that isn't the peer's relay. A new nonce for each settling keeps answers
    // to older probes from moving the route.
    if (!s.relay_only && route_counts_as_relayed() && direct_candidate) {
        random_id(s.probe_nonce.data());
        s.probe_next = 0;
        s.probe_until = s.settled_at + PROBE_FOR_MS;
    }
}

// The allocation and its refreshes go on, but permission rounds stop with peer_has_ways at 0.
// Clearing settled lets settle work again for the next peer.
void RoomLink::forget_peer()
{
    Impl& s = *impl;
    s.peer_candidates.clear();
    s.peer_has_ways = 0;
    s.route_chosen = 0;
    s.settled = 0;
}

// Goes back to the relay once per settling: fell_back_after is set here and then blocks both this
// check and another move. With the direct way last heard at 5000 ms, it acts from 7001 ms on.
// After the swap the direct way is the previous route, so session datagrams from it are still
// taken.
void RoomLink::fallback_check()
{
    Impl& s = *impl;
    if (!s.settled || !s.moved || s.fell_back_after >= 0 || route_counts_as_relayed())
        return;
    bool relayed_way_back = s.previous_via_relay || (!s.peer_relay.empty() && s.peer_relay == s.previous_route);
    if (!relayed_way_back || now() - s.direct_heard <= DIRECT_QUIET_MS)
        return;
    std::swap(s.route, s.previous_route);
    std::swap(s.route_via_relay, s.previous_via_relay);
    s.probe_until = 0;
    s.fell_back_after = now() - s.settled_at;
}

bool RoomLink::receive(std::vector<unsigned char>& out)
{
    Impl& s = *impl;
    if (s.sock == winsock::INVALID_SOCKET)
        return false;
    housekeeping();
    uint8_t buffer[DATAGRAM_BYTES];
    // The bound keeps a flood from holding the caller; what is left waits for the next call.
    for (int reads = 0; reads < READS_PER_CALL; ++reads) {
        sockaddr_storage from = {};
        int from_length = sizeof from;
        int n = winsock::recvfrom(s.sock, reinterpret_cast<char*>(buffer), sizeof buffer, 0,
            reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0) {
            int error = winsock::WSAGetLastError();
            // WSAEMSGSIZE means a datagram over 2048 bytes, which is dropped. WSAECONNRESET
            // reports that an earlier send met a closed port; it concerns one way, not the socket,
            // so reading goes on.
            if (error == winsock::WSAEMSGSIZE || error == winsock::WSAECONNRESET)
                continue;
            // Checked when there is nothing left to read, so direct datagrams that were queued
            // have already updated direct_heard.
            fallback_check();
            return false;
        }
        std::string sender = address_text(from);
        size_t length = size_t(n);
        // A STUN message starts with two zero bits; 'Z' is 0x5A, binary 01011010, so the session's
        // own datagrams don't get in here.
        if (length >= STUN_HEADER_BYTES && stun_is_message(buffer, length)) {
            std::optional<StunMessage> message = stun_parse(buffer, length);
            if (!message)
                continue;
            if (sender == s.stun_server && message->type == STUN_BINDING_OK
                && s.pending.count(std::string(message->id.begin(), message->id.end()))) {
                take_stun_answer(*message);
                continue;
            }
            if (sender != s.relay_server || s.relay_server.empty())
                continue;
            std::vector<uint8_t> data;
            std::string peer;
            if (!take_relay_message(*message, buffer, length, data, peer))
                continue;
            if (take_peer_datagram(data.data(), data.size(), peer, true, out))
                return true;
            continue;
        }
        if (take_peer_datagram(buffer, length, sender, false, out))
            return true;
    }
    return false;
}

bool RoomLink::take_peer_datagram(const uint8_t* data, size_t length, const std::string& sender, bool relayed,
    std::vector<unsigned char>& out)
{
    Impl& s = *impl;
    bool zkn = length >= 4 && data[0] == 'Z' && data[1] == 'K' && data[2] == 'N';
    bool expected = false;
    if (zkn) {
        std::string host = host_part(sender);
        for (const std::string& c : s.peer_candidates)
            if (host_part(c) == host) {
                expected = true;
                break;
            }
    }
    bool direct_refused = !relayed && s.relay_only;
    if (expected) {
        WayCount& count = s.way_counts[(relayed ? "r " : "d ") + sender];
        if (data[3] == 'Q')
            ++count.knocks;
        else
            ++count.got;
        // A router may map the other side's socket to another port than the
        // one it offered: learn that port from its traffic.
        if (!s.hosting && s.peer_has_ways && !s.settled && s.learnt_ways < MAX_LEARNT && !direct_refused
            && !is_candidate(sender)) {
            std::string host = host_part(sender);
            std::string relay_host = host_part(s.peer_relay);
            bool same_host = false;
            // Other users of the peer's relay share its host address, so a match there proves
            // nothing about the sender.
            for (const std::string& c : s.peer_candidates)
                if (c != s.peer_relay && host_part(c) == host && host_part(c) != relay_host)
                    same_host = true;
            if (same_host) {
                s.peer_candidates.push_back(sender);
                ++s.learnt_ways;
                s.permissions_due = 1;
            }
        }
        if (direct_refused)
            return false;
    } else {
        ++s.unexpected_count;
        std::string shown = (relayed ? "relayed " : "") + sender;
        if (s.unexpected_senders.size() < MAX_UNEXPECTED && !contains(s.unexpected_senders, shown))
            s.unexpected_senders.push_back(shown);
        // The relay lets through whomever a permission names, and those
        // outlive a peer: what it relays from anyone else is never taken.
        if (direct_refused || length < 4 || relayed)
            return false;
    }
    if (!zkn)
        return false;

    double t = now();
    switch (data[3]) {
    case 'U':
    case 'A': {
        if (length != PROBE_BYTES || !s.settled || relayed || s.relay_only || sender == s.peer_relay
            || !is_candidate(sender))
            return false;
        if (data[3] == 'U') {
            unsigned char answer[PROBE_BYTES];
            std::memcpy(answer, data, PROBE_BYTES);
            answer[3] = 'A';
            send_direct(sender, answer, sizeof answer);
            // Remembering the prober lets its session datagrams in below once it moves to this
            // way; this side's own route stays as it is.
            if (s.probers.size() < MAX_PROBERS && !contains(s.probers, sender))
                s.probers.push_back(sender);
            return false;
        }
        // The first fitting answer wins: after the move the route no longer counts as relayed, so
        // later answers fail this test.
        if (route_counts_as_relayed() && s.fell_back_after < 0 && t < s.probe_until
            && std::memcmp(data + 4, s.probe_nonce.data(), 12) == 0) {
            s.previous_route = s.route;
            s.previous_via_relay = s.route_via_relay;
            s.moved = 1;
            s.route = sender;
            s.route_via_relay = 0;
            s.probe_until = 0;
            s.moved_after = t - s.settled_at;
            // Starts the 2 s of quiet that fallback_check allows; with an old time left here it
            // could go back at once.
            s.direct_heard = t;
        }
        return false;
    }
    case 'P':
        if (s.settled) {
            bool on_route = sender == s.route && relayed == bool(s.route_via_relay);
            bool on_previous = s.moved && sender == s.previous_route && relayed == bool(s.previous_via_relay);
            bool moved_here = !relayed && !s.relay_only && sender != s.peer_relay && is_candidate(sender)
                && contains(s.probers, sender);
            if (!on_route && !on_previous && !moved_here)
                return false;
            if (!relayed && sender != s.peer_relay)
                s.direct_heard = t;
        } else if (!s.hosting) {
            if (!expected)
                return false;
            // Each accepted datagram replaces the choice until settle is called, so the last one
            // heard decides.
            s.chosen_route = sender;
            s.chosen_via_relay = relayed;
            s.route_chosen = 1;
        } else {
            // Without the lobby's token the session cannot tell a stranger's
            // hello from the peer's: only the peer's own ways count.
            if (!s.paired_by_token && !expected)
                return false;
            // The hosting side waits a moment for a direct way before it
            // takes the relay.
            if ((relayed || sender == s.peer_relay) && t < s.relayed_from)
                return false;
            s.chosen_route = sender;
            s.chosen_via_relay = relayed;
            s.route_chosen = 1;
        }
        // The session gets the whole datagram, its ZKNP tag included.
        out.assign(data, data + length);
        return true;
    default:
        return false;
    }
}

} // namespace zknet
