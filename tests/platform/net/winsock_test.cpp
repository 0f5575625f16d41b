// The Winsock stand-in: start counting, Winsock's defaults and error numbers
// on POSIX sockets.
#include "platform/net/winsock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <string>

namespace {

using namespace winsock;

// Runs the socket calls on real UDP sockets, mostly over loopback, and checks both results and the
// last error each failure leaves. Most tests hold a Started for their whole body, so the start
// count goes up on entry and back down on scope exit even when an ASSERT returns early.
// bound_socket then supplies a non-blocking socket with its port, and send_text sends to that port
// over IPv4. The count is shared by the process, so a test that left a start open would upset the
// one that expects none.
struct Started {
    Started() { EXPECT_EQ(WSAStartup(0x0202, &data), 0); }
    ~Started() { WSACleanup(); }
    WSADATA data;
};

// A non-blocking UDP socket bound to a free port of the family's wildcard
// (IPv6) or loopback (IPv4) address.
SOCKET bound_socket(int family, uint16_t& port, bool v6only = true)
{
    // The caller must already hold a start, since the socket call is refused without one.
    SOCKET s = winsock::socket(family, SOCK_DGRAM, IPPROTO_UDP);
    EXPECT_NE(s, INVALID_SOCKET);
    // This has to come before the bind: Linux refuses to change the option on a bound socket.
    if (family == AF_INET6 && !v6only) {
        int off = 0;
        EXPECT_EQ(winsock::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off), 0);
    }
    // With non-blocking set, a receive on an empty queue fails at once with WSAEWOULDBLOCK instead
    // of hanging the test.
    u_long on = 1;
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    // Zeroed so that the port stays 0, which asks the system to pick a free one.
    sockaddr_storage a = {};
    int length;
    if (family == AF_INET6) {
        auto& a6 = reinterpret_cast<sockaddr_in6&>(a);
        a6.sin6_family = AF_INET6;
        a6.sin6_addr = in6addr_any;
        length = sizeof a6;
    } else {
        auto& a4 = reinterpret_cast<sockaddr_in&>(a);
        a4.sin_family = AF_INET;
        a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof a4;
    }
    EXPECT_EQ(winsock::bind(s, reinterpret_cast<sockaddr*>(&a), length), 0);
    int n = sizeof a;
    // Only the system knows which port it picked, so it is read back here and turned into host
    // order for the caller.
    EXPECT_EQ(winsock::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port : reinterpret_cast<sockaddr_in&>(a).sin_port);
    return s;
}

sockaddr_in v4_loopback(uint16_t port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

int send_text(SOCKET s, uint16_t port, const std::string& text)
{
    // The target is IPv4 loopback whatever family the receiver has, which lets the IPv6 test send
    // IPv4 traffic to an IPv6 socket.
    sockaddr_in to = v4_loopback(port);
    return winsock::sendto(s, text.data(), int(text.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

TEST(Winsock, CountsItsStartsAndRefusesSocketsWithoutOne)
{
    EXPECT_EQ(winsock::socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA data;
    // Version 1.1 is refused and must not count as a start: two good starts and two cleanups below
    // bring the count back to none.
    EXPECT_EQ(WSAStartup(0x0101, &data), WSAVERNOTSUPPORTED);

    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0202);
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    // Two starts less one cleanup leaves one, so the next socket call must still work.
    EXPECT_EQ(WSACleanup(), 0);
    SOCKET s = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_NE(s, INVALID_SOCKET) << "one start is still open";
    closesocket(s);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(winsock::socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
    // The count is already zero here, so one more cleanup is an error and not a silent no-op.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(Winsock, StartingIgnoresSigpipeAndSocketsCloseOnExec)
{
    Started net;
    struct sigaction current = {};
    // A null new action only queries the handler and leaves it in place.
    sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    SOCKET s = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_NE(fcntl(s, F_GETFD) & FD_CLOEXEC, 0);
    closesocket(s);
}

TEST(Winsock, AnIPv6SocketCarriesIPv4OnlyWhenToldTo)
{
    Started net;
    uint16_t sender_port;
    SOCKET sender = bound_socket(AF_INET, sender_port);
    for (bool v6only : {true, false}) {
        SCOPED_TRACE(v6only ? "default" : "IPV6_V6ONLY off");
        uint16_t port;
        SOCKET s = bound_socket(AF_INET6, port, v6only);
        // Starts at -1 so that a failed read matches neither expected value.
        int value = -1;
        socklen_t n = sizeof value;
        getsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &value, &n);
        EXPECT_EQ(value, v6only ? 1 : 0);
        ASSERT_EQ(send_text(sender, port, "four"), 4);
        char buffer[64];
        sockaddr_storage from = {};
        int from_length = sizeof from;
        // No polling here: the loopback send has already queued the datagram if the socket accepts
        // it, so WSAEWOULDBLOCK in the v6only case means it was not delivered.
        int got = winsock::recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        if (v6only) {
            EXPECT_EQ(got, SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        } else {
            ASSERT_EQ(got, 4);
            // A dual-stack socket reports an IPv4 sender as an IPv6 address with the ::ffff:
            // prefix, so the length is that of sockaddr_in6.
            ASSERT_EQ(from.ss_family, AF_INET6);
            EXPECT_EQ(from_length, int(sizeof(sockaddr_in6)));
            char text[INET6_ADDRSTRLEN];
            ASSERT_NE(winsock::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(from).sin6_addr, text, sizeof text), nullptr);
            EXPECT_STREQ(text, "::ffff:127.0.0.1");
        }
        closesocket(s);
    }
    closesocket(sender);
}

TEST(Winsock, ReceiveReportsOversizeDatagramsAndRefusalsAsWinsockDoes)
{
    Started net;
    uint16_t port, sender_port;
    SOCKET s = bound_socket(AF_INET, port);
    SOCKET sender = bound_socket(AF_INET, sender_port);
    // 100 bytes go into a 64-byte buffer below. POSIX would cut the datagram and return success,
    // while Winsock fills the buffer and reports an error.
    ASSERT_EQ(send_text(sender, port, std::string(100, 'L')), 100);
    ASSERT_EQ(send_text(sender, port, "next"), 4);
    char buffer[64];
    EXPECT_EQ(winsock::recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(buffer[0], 'L') << "the buffer holds the datagram's start";
    EXPECT_EQ(winsock::recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr), 4) << "the long one was consumed";
    EXPECT_EQ(std::string(buffer, 4), "next");
    EXPECT_EQ(winsock::recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    // A datagram to a port nobody holds comes back as a reset.
    closesocket(s);
    sockaddr_in gone = v4_loopback(port);
    // Linux hands the port-unreachable reply only to a connected UDP socket, so without this
    // connect the receive would never see the refusal.
    ASSERT_EQ(winsock::connect(sender, reinterpret_cast<sockaddr*>(&gone), sizeof gone), 0);
    ASSERT_EQ(send_text(sender, port, "anyone?"), 7);
    int result = SOCKET_ERROR;
    // The refusal may arrive a little later, so this polls up to 200 times 5 ms, about one second.
    // Any outcome other than WSAEWOULDBLOCK ends the wait.
    for (int i = 0; i < 200; ++i) {
        result = winsock::recvfrom(sender, buffer, sizeof buffer, 0, nullptr, nullptr);
        if (result != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK)
            break;
        usleep(5000);
    }
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    closesocket(sender);
}

TEST(Winsock, ErrorsOfTheOtherCalls)
{
    Started net;
    uint16_t port;
    SOCKET s = bound_socket(AF_INET, port);
    u_long value = 0;
    EXPECT_EQ(ioctlsocket(s, FIONREAD, &value), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    SOCKET other = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in taken = v4_loopback(port);
    // s still holds the port, so it must be closed only after this bind has failed.
    EXPECT_EQ(winsock::bind(other, reinterpret_cast<sockaddr*>(&taken), sizeof taken), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    closesocket(other);
    closesocket(s);
    // Nothing opens a descriptor between the two closes, so the number has not been reused and the
    // second close finds no socket.
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(Winsock, NamesAndAddressTexts)
{
    Started net;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // Numeric only: no name lookup is made, so the bad host below fails without depending on a
    // network.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    ASSERT_EQ(winsock::getaddrinfo("127.0.0.1", "7700", &hints, &found), 0);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->ai_family, AF_INET);
    EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_port), 7700);
    winsock::freeaddrinfo(found);
    found = nullptr;
    EXPECT_EQ(winsock::getaddrinfo("not an address", "7700", &hints, &found), WSAHOST_NOT_FOUND);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);

    struct Case {
        int family;
        const char* text;
        // The text expected after the round trip: lower case, with the run of zero groups
        // shortened to "::".
        const char* back;
    };
    const Case cases[] = {
        {AF_INET, "192.0.2.7", "192.0.2.7"},
        {AF_INET6, "2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {AF_INET6, "::ffff:192.0.2.7", "::ffff:192.0.2.7"},
    };
    for (const Case& c : cases) {
        // Sixteen bytes fit an IPv6 address; an IPv4 one fills just the first four.
        unsigned char address[16];
        ASSERT_EQ(winsock::inet_pton(c.family, c.text, address), 1) << c.text;
        char text[INET6_ADDRSTRLEN];
        ASSERT_NE(winsock::inet_ntop(c.family, address, text, sizeof text), nullptr);
        EXPECT_STREQ(text, c.back);
    }
    unsigned char address[16];
    // 300 does not fit in a byte. Malformed text gives 0, as opposed to 1 for success.
    EXPECT_EQ(winsock::inet_pton(AF_INET, "300.1.1.1", address), 0);
    char tiny[4];
    EXPECT_EQ(winsock::inet_ntop(AF_INET, address, tiny, sizeof tiny), nullptr);
}

} // namespace
