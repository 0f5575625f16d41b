// The UDP link of matches by address.
#include "net/link.h"
#include "net/packets.h"

#include <cstring>

namespace zknet {

namespace {

// The same family, port and address bytes; IPv6 flow information and scope
// are not part of who sent a datagram.
bool same_endpoint(const sockaddr_storage& a, const sockaddr_storage& b)
{
    // A dual-stack socket reports IPv4 senders in mapped IPv6 form, so a peer keeps one family on
    // a given socket.
    if (a.ss_family != b.ss_family)
        return false;
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, 16) == 0;
    }
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && std::memcmp(&x.sin_addr, &y.sin_addr, 4) == 0;
    }
    return false;
}

} // namespace

UdpLink::UdpLink() : state(std::make_unique<State>()) {}

// The socket is closed while Winsock is still up, and WSACleanup balances only a WSAStartup that
// succeeded.
UdpLink::~UdpLink()
{
    if (state->sock != winsock::INVALID_SOCKET)
        winsock::closesocket(state->sock);
    if (state->winsock_started)
        winsock::WSACleanup();
}

void UdpLink::send(const unsigned char* data, size_t length)
{
    if (state->sock == winsock::INVALID_SOCKET)
        return;
    const sockaddr_storage* to = nullptr;
    int to_length = 0;
    // Until a peer is settled, answers go to whoever sent the last accepted datagram; with no such
    // sender there is nobody to send to and the data is dropped.
    if (settled) {
        to = &state->peer;
        to_length = state->peer_length;
    } else if (state->sender_length > 0) {
        to = &state->sender;
        to_length = state->sender_length;
    } else {
        return;
    }
    // Lost datagrams are the session's business: it resends.
    winsock::sendto(state->sock, reinterpret_cast<const char*>(data), int(length), 0,
        reinterpret_cast<const sockaddr*>(to), to_length);
}

bool UdpLink::receive(std::vector<unsigned char>& out)
{
    if (state->sock == winsock::INVALID_SOCKET)
        return false;
    return read_packet(out);
}

bool UdpLink::read_packet(std::vector<unsigned char>& out)
{
    char buffer[2048];
    // The limit keeps a stream of skipped datagrams from holding the caller.
    for (int tries = 0; tries < 256; ++tries) {
        sockaddr_storage from = {};
        int from_length = sizeof from;
        int n = winsock::recvfrom(state->sock, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0) {
            int error = winsock::WSAGetLastError();
            // Neither error ends the reading: the first means a datagram longer than the buffer,
            // the second that an earlier send found no open port. Others, such as an empty
            // non-blocking socket, do.
            if (error == winsock::WSAEMSGSIZE || error == winsock::WSAECONNRESET)
                continue;
            return false;
        }
        if (settled) {
            if (!same_endpoint(from, state->peer))
                continue;
        } else {
            // Before settling, a datagram must start with the magic to change the address that
            // send answers to.
            if (n < 4 || std::memcmp(buffer, PACKET_MAGIC, 4) != 0)
                continue;
            state->sender = from;
            state->sender_length = from_length;
        }
        out.assign(buffer, buffer + n);
        return true;
    }
    return false;
}

void UdpLink::settle()
{
    if (settled || state->sender_length == 0)
        return;
    // From here on only this address is heard and answered; a second call changes nothing.
    state->peer = state->sender;
    state->peer_length = state->sender_length;
    settled = true;
}

std::string socket_error()
{
    // Reads the last Winsock error, so it has to be called before another Winsock call replaces
    // it.
    return "error " + std::to_string(winsock::WSAGetLastError());
}

} // namespace zknet
