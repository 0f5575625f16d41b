// The room link's socket, its housekeeping, address discovery and the
// candidates it offers.
#include "net/room_link.h"
#include "net/addresses.h"

#include <openssl/crypto.h>

#include <cstring>

namespace zknet {

namespace {

// A query sends at most this many Binding requests, this far apart; the
// query and the relay's time check end 4 s after gathering began.
constexpr int32_t STUN_TRIES = 12;
constexpr double STUN_EVERY_MS = 250;
constexpr double GATHER_MS = 4000;
// A longer gap between two housekeeping runs is a stalled caller, not a
// quiet direct way.
constexpr double PAUSE_MS = 250;
constexpr int SOCKET_BUFFER = 262144;

} // namespace

// The clock must be set before now() runs, since now() reads it through impl. Only its address is
// kept, so the clock has to outlive the link.
RoomLink::RoomLink(const Clock& clock) : impl(std::make_unique<Impl>())
{
    impl->clock = &clock;
    impl->gather_start = now();
}

// The order matters: the refresh needs the open socket, the socket is closed before Winsock shuts
// down, and the secrets are wiped after the last send. OPENSSL_cleanse is used because a compiler
// may drop a plain memset on memory about to be freed.
RoomLink::~RoomLink()
{
    Impl& s = *impl;
    if (s.sock != winsock::INVALID_SOCKET) {
        // Give the allocation back rather than leave it to time out.
        if (s.relay_state == 2)
            send_refresh(0);
        winsock::closesocket(s.sock);
    }
    if (s.winsock_started)
        winsock::WSACleanup();
    OPENSSL_cleanse(s.relay_password.data(), s.relay_password.size());
    OPENSSL_cleanse(s.relay_key.data(), s.relay_key.size());
}

double RoomLink::now() const
{
    return impl->clock->now_ms();
}

// A failure keeps what was already acquired: a later call goes on from there, and the destructor
// releases it.
bool RoomLink::open(std::string& why)
{
    Impl& s = *impl;
    if (!s.winsock_started) {
        winsock::WSADATA data;
        if (winsock::WSAStartup(0x0202, &data) != 0) {
            why = "Couldn't start the network (Winsock).";
            return false;
        }
        s.winsock_started = 1;
    }
    if (s.sock == winsock::INVALID_SOCKET) {
        s.sock = winsock::socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
        if (s.sock != winsock::INVALID_SOCKET) {
            // With IPV6_V6ONLY off, one IPv6 socket also carries IPv4 traffic as mapped addresses.
            // The flag goes to parse_address so that targets fit the socket's family.
            s.dual_stack = 1;
            int off = 0;
            winsock::setsockopt(s.sock, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off);
        } else {
            s.dual_stack = 0;
            s.sock = winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
            if (s.sock == winsock::INVALID_SOCKET) {
                why = "Couldn't open a UDP socket: " + socket_error();
                return false;
            }
        }
    }
    int buffer = SOCKET_BUFFER;
    winsock::setsockopt(s.sock, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    winsock::setsockopt(s.sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    // Non-blocking, so a send or read returns at once and can't hold up the caller's loop.
    winsock::u_long on = 1;
    winsock::ioctlsocket(s.sock, FIONBIO, &on);

    // The port stays 0, so the system picks a free one; candidates() reads it back with
    // getsockname.
    sockaddr_storage any = {};
    int length;
    if (s.dual_stack) {
        auto& a = reinterpret_cast<sockaddr_in6&>(any);
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        length = int(sizeof(sockaddr_in6));
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(any);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        length = int(sizeof(sockaddr_in));
    }
    if (winsock::bind(s.sock, reinterpret_cast<const sockaddr*>(&any), length) != 0) {
        why = "Couldn't open a port: " + socket_error();
        return false;
    }
    // set_peer checks unmasked LAN candidates against this list.
    s.local_networks = local_networks();
    return true;
}

// Starts a fresh query and restarts the gathering time, which the relay's deadline shares. The
// zero stun_next makes the first request due at the next housekeeping run.
void RoomLink::use_stun(const std::string& server)
{
    if (server.empty())
        return;
    Impl& s = *impl;
    s.stun_server = server;
    s.stun_done = 0;
    s.gather_start = now();
    s.stun_tries = 0;
    s.stun_next = 0;
}

// True means the waiting is over, not that an address was found: running out of tries or time also
// sets stun_done. Relay state 1 is a login still under way.
bool RoomLink::gathered() const
{
    return impl->stun_done == 1 && impl->relay_state != 1;
}

// The route address comes first, then the public one, which is left out when both are the same
// text. With relay_only the list is empty, so no address of this machine is offered.
std::vector<std::string> RoomLink::candidates() const
{
    const Impl& s = *impl;
    std::vector<std::string> list;
    if (s.relay_only)
        return list;
    std::string route = route_address();
    if (!route.empty()) {
        unsigned port = 0;
        sockaddr_storage local = {};
        int length = sizeof local;
        if (s.sock != winsock::INVALID_SOCKET
            && winsock::getsockname(s.sock, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            port = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                                      : reinterpret_cast<sockaddr_in&>(local).sin_port);
        list.push_back(route + ":" + std::to_string(port));
    }
    if (!s.public_address.empty() && (list.empty() || list[0] != s.public_address))
        list.push_back(s.public_address);
    return list;
}

void RoomLink::housekeeping()
{
    Impl& s = *impl;
    double t = now();
    // After a 1000 ms stall direct_heard moves on by 1000 ms, so silence during the caller's pause
    // isn't held against the direct way. The first run has no earlier tick to compare with.
    if (s.last_tick > 0 && t - s.last_tick > PAUSE_MS)
        s.direct_heard += t - s.last_tick;
    s.last_tick = t;

    public_address_query();
    if (s.relay_state == 1)
        relay_login();
    if (s.relay_state == 2)
        relay_upkeep();
    // Ends the query when sparse runs left tries unused. relay_deadline is called on every run
    // from here on, so it must bear repeated calls.
    if (now() - s.gather_start > GATHER_MS) {
        s.stun_done = 1;
        relay_deadline();
    }
    if (!s.settled) {
        if (s.hosting && s.peer_has_ways)
            knock();
        return;
    }
    probe();
}

void RoomLink::public_address_query()
{
    Impl& s = *impl;
    if (s.stun_done || now() < s.stun_next)
        return;
    // On time, requests leave at 0, 250 and so on up to 2750 ms, and the run at 3000 ms ends the
    // query.
    if (s.stun_tries >= STUN_TRIES) {
        s.stun_done = 1;
        return;
    }
    // A try counts even when the server's address can't be parsed, so a bad name runs out instead
    // of keeping gathered() false.
    ++s.stun_tries;
    StunMessage request;
    request.type = STUN_BINDING;
    request.id = random_id();
    // Each try has its own id in pending, so a late answer to an earlier try can still be matched.
    enter_pending(request.id, 1, false);
    std::vector<uint8_t> bytes = stun_encode(request, {});
    sockaddr_storage to;
    int to_length = 0;
    if (s.sock != winsock::INVALID_SOCKET && parse_address(s.stun_server, s.dual_stack, to, to_length))
        send_raw(to, to_length, bytes.data(), bytes.size());
    s.stun_next = now() + STUN_EVERY_MS;
}

void RoomLink::take_stun_answer(const StunMessage& message)
{
    Impl& s = *impl;
    s.pending.erase(std::string(message.id.begin(), message.id.end()));
    StunAddress a;
    // The XOR form is preferred because some routers rewrite plain addresses inside packets. An
    // answer with neither form still ends the query.
    if (stun_address(message, ATTR_XOR_MAPPED_ADDRESS, a) || stun_address(message, ATTR_MAPPED_ADDRESS, a))
        s.public_address = canonical_address(endpoint_text(a));
    s.stun_done = 1;
}

void RoomLink::enter_pending(const StunId& id, uint16_t type, bool bounded)
{
    Impl& s = *impl;
    s.pending[std::string(id.begin(), id.end())] = type;
    if (bounded && s.pending.size() > 64)
        s.pending.erase(s.pending.begin());
}

// True means the system took the datagram, not that it arrived.
bool RoomLink::send_raw(const sockaddr_storage& to, int to_length, const uint8_t* data, size_t length)
{
    return winsock::sendto(impl->sock, reinterpret_cast<const char*>(data), int(length), 0,
               reinterpret_cast<const sockaddr*>(&to), to_length) != winsock::SOCKET_ERROR;
}

} // namespace zknet
