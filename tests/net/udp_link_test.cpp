// The UDP link on loopback sockets: who an unsettled and a settled link
// listens to and answers, floods of foreign datagrams, oversize datagrams.
#include "net/link.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<unsigned char>;

// Runs the UDP link against real loopback sockets and checks whose datagrams it takes and where
// its own go. The fixture starts Winsock for each test, opens non-blocking sockets and closes them
// at the end. A link under test gets its socket put straight into its state and from then on owns
// it. Before settling, a link takes datagrams that begin with the magic ZKNP and answers the
// latest sender; after settling, it goes by the peer's address alone.
class Winsock : public ::testing::Test {
protected:
    void SetUp() override
    {
        winsock::WSADATA data;
        ASSERT_EQ(winsock::WSAStartup(0x0202, &data), 0);
    }
    void TearDown() override
    {
        for (auto s : sockets)
            winsock::closesocket(s);
        // Each successful WSAStartup needs its own WSACleanup, and the sockets have to be closed
        // before it.
        winsock::WSACleanup();
    }

    // A non-blocking UDP socket on a free loopback port; IPv6 ones carry
    // IPv4 as well.
    winsock::SOCKET open(int family, sockaddr_storage* address = nullptr)
    {
        winsock::SOCKET s = winsock::socket(family, SOCK_DGRAM, IPPROTO_UDP);
        EXPECT_NE(s, winsock::INVALID_SOCKET);
        // EXPECT_NE records the failure but doesn't return, so the invalid handle is stopped here.
        if (s == winsock::INVALID_SOCKET)
            return s;
        // Listed before the remaining setup, so that TearDown closes the socket even when a later
        // step fails.
        sockets.push_back(s);
        // All zero means port 0 as well, which makes bind pick a free port.
        sockaddr_storage a = {};
        int length;
        if (family == AF_INET6) {
            int off = 0;
            // Windows makes IPv6 sockets IPv6-only by default, and the option has to be cleared
            // before bind for IPv4 datagrams to arrive.
            winsock::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off);
            auto& a6 = reinterpret_cast<sockaddr_in6&>(a);
            a6.sin6_family = AF_INET6;
            // The any address and not ::1, because a socket bound to ::1 wouldn't get datagrams
            // sent to 127.0.0.1.
            a6.sin6_addr = in6addr_any;
            length = sizeof(sockaddr_in6);
        } else {
            auto& a4 = reinterpret_cast<sockaddr_in&>(a);
            a4.sin_family = AF_INET;
            a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(sockaddr_in);
        }
        // Room for the flood test, which queues 257 datagrams before the link reads the first.
        int buffer = 262144;
        winsock::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
        // Without this, a receive on an empty socket would block and hang the tests that expect
        // false or an empty text.
        winsock::u_long on = 1;
        EXPECT_EQ(winsock::ioctlsocket(s, FIONBIO, &on), 0);
        EXPECT_EQ(winsock::bind(s, reinterpret_cast<sockaddr*>(&a), length), 0);
        if (address) {
            // The port is known only after bind. n goes in as the size of the buffer and comes
            // back as the size of the address.
            int n = sizeof *address;
            EXPECT_EQ(winsock::getsockname(s, reinterpret_cast<sockaddr*>(address), &n), 0);
        }
        return s;
    }

    // The loopback address of an IPv4 socket, as the link's peer.
    static sockaddr_storage loopback_of(const sockaddr_storage& bound)
    {
        sockaddr_storage a = bound;
        // The port stays as bound. The cast fits IPv4 addresses only; in an IPv6 one these bytes
        // hold another field.
        reinterpret_cast<sockaddr_in&>(a).sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    // The same port reached as ::ffff:127.0.0.1 (for a dual-stack link).
    static sockaddr_storage mapped_of(const sockaddr_storage& v4)
    {
        sockaddr_storage a = {};
        auto& a6 = reinterpret_cast<sockaddr_in6&>(a);
        a6.sin6_family = AF_INET6;
        // Copied without conversion, since both structures keep the port in network byte order.
        a6.sin6_port = reinterpret_cast<const sockaddr_in&>(v4).sin_port;
        // Ten zero bytes, two of FF, then the IPv4 address in network order, here 7F 00 00 01,
        // make up the mapped form.
        a6.sin6_addr.s6_addr[10] = 0xFF;
        a6.sin6_addr.s6_addr[11] = 0xFF;
        uint32_t lo = htonl(INADDR_LOOPBACK);
        std::memcpy(&a6.sin6_addr.s6_addr[12], &lo, 4);
        return a;
    }

    static void send_to(winsock::SOCKET from, const sockaddr_storage& to, const std::string& text)
    {
        int length = to.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        // A failed ASSERT returns from this helper only; the test that called it goes on.
        ASSERT_EQ(winsock::sendto(from, text.data(), int(text.size()), 0, reinterpret_cast<const sockaddr*>(&to), length),
            int(text.size()));
    }

    static std::string read_from(winsock::SOCKET s)
    {
        char buffer[4096];
        int n = winsock::recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr);
        // An empty text can mean that nothing was waiting, that the read failed or that the
        // datagram had no bytes.
        return n < 0 ? "" : std::string(buffer, size_t(n));
    }

    // A link on a socket of its own.
    std::unique_ptr<zknet::UdpLink> link_on(int family, sockaddr_storage& address)
    {
        auto link = std::make_unique<zknet::UdpLink>();
        winsock::SOCKET s = open(family, &address);
        sockets.pop_back();  // the link closes it
        link->state->sock = s;
        link->state->dual_stack = family == AF_INET6;
        return link;
    }

    static std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

    std::vector<winsock::SOCKET> sockets;
};

TEST_F(Winsock, AnUnsettledLinkTakesSessionPacketsAndAnswersTheirNewestSender)
{
    sockaddr_storage at, a_at, b_at;
    auto link = link_on(AF_INET, at);
    winsock::SOCKET a = open(AF_INET, &a_at);
    winsock::SOCKET b = open(AF_INET, &b_at);
    Bytes out;

    link->send(reinterpret_cast<const unsigned char*>("ZKNPx"), 5);
    // One text is shorter than the magic and the other doesn't begin with it, so a single receive
    // has to discard both and report nothing.
    send_to(a, loopback_of(at), "ZKN");
    send_to(a, loopback_of(at), "HELLO");
    EXPECT_FALSE(link->receive(out));
    EXPECT_EQ(read_from(a), "") << "nothing is sent before a sender is known";

    send_to(a, loopback_of(at), "ZKNP from a");
    ASSERT_TRUE(link->receive(out));
    EXPECT_EQ(text_of(out), "ZKNP from a");
    link->send(reinterpret_cast<const unsigned char*>("to a"), 4);
    EXPECT_EQ(read_from(a), "to a");

    send_to(b, loopback_of(at), "ZKNP from b");
    ASSERT_TRUE(link->receive(out));
    link->send(reinterpret_cast<const unsigned char*>("to b"), 4);
    EXPECT_EQ(read_from(b), "to b");
    // The answer went to the newest sender alone and not to everyone heard so far.
    EXPECT_EQ(read_from(a), "");
}

TEST_F(Winsock, ASettledLinkHearsItsPeerOnly)
{
    sockaddr_storage at, a_at, b_at;
    auto link = link_on(AF_INET, at);
    winsock::SOCKET a = open(AF_INET, &a_at);
    winsock::SOCKET b = open(AF_INET, &b_at);
    Bytes out;

    link->settle();
    EXPECT_FALSE(link->settled) << "no sender yet: nothing to settle on";
    send_to(a, loopback_of(at), "ZKNP 1");
    ASSERT_TRUE(link->receive(out));
    link->settle();
    ASSERT_TRUE(link->settled);

    // Same address, other port; then the peer, also without the magic.
    send_to(b, loopback_of(at), "ZKNP other port");
    send_to(a, loopback_of(at), "anything");
    // The datagram from b was queued first, so this call has to skip it and read on to the peer's.
    ASSERT_TRUE(link->receive(out));
    EXPECT_EQ(text_of(out), "anything");
    EXPECT_FALSE(link->receive(out));
    link->send(reinterpret_cast<const unsigned char*>("peer"), 4);
    EXPECT_EQ(read_from(a), "peer");
}

TEST_F(Winsock, ADualStackLinkMatchesAnIPv4PeerByItsMappedAddress)
{
    sockaddr_storage at, a_at;
    auto link = link_on(AF_INET6, at);
    winsock::SOCKET a = open(AF_INET, &a_at);
    Bytes out;

    // A guest's link: settled from the start on the host's mapped address.
    link->state->peer = mapped_of(a_at);
    link->state->peer_length = sizeof(sockaddr_in6);
    link->settled = true;
    sockaddr_storage to = {};
    auto& to4 = reinterpret_cast<sockaddr_in&>(to);
    to4.sin_family = AF_INET;
    to4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to4.sin_port = reinterpret_cast<sockaddr_in6&>(at).sin6_port;
    send_to(a, to, "v4 peer");
    ASSERT_TRUE(link->receive(out));
    EXPECT_EQ(text_of(out), "v4 peer");
    link->send(reinterpret_cast<const unsigned char*>("back"), 4);
    EXPECT_EQ(read_from(a), "back");
}

TEST_F(Winsock, AFloodOfForeignDatagramsEndsOneReceiveButNotTheNext)
{
    sockaddr_storage at, a_at, b_at;
    auto link = link_on(AF_INET, at);
    winsock::SOCKET a = open(AF_INET, &a_at);
    winsock::SOCKET b = open(AF_INET, &b_at);
    Bytes out;
    send_to(a, loopback_of(at), "ZKNP");
    ASSERT_TRUE(link->receive(out));
    link->settle();

    // A receive gives up after a limited number of foreign datagrams, so a flood can't hold the
    // caller. With 256 of them ahead of the good one, the first call has to stop short of it and
    // the second has to reach it: a fixed limit per call passes from 129 to 256.
    for (int i = 0; i < 256; ++i)
        send_to(b, loopback_of(at), "ZKNP foreign");
    send_to(a, loopback_of(at), "ZKNP good");
    EXPECT_FALSE(link->receive(out));
    ASSERT_TRUE(link->receive(out));
    EXPECT_EQ(text_of(out), "ZKNP good");
}

TEST_F(Winsock, AnOversizeDatagramIsSkipped)
{
    sockaddr_storage at, a_at;
    auto link = link_on(AF_INET, at);
    winsock::SOCKET a = open(AF_INET, &a_at);
    Bytes out;
    // 4 + 2100 bytes is too long, while 4 + 2044 is exactly the 2048 that still fits. The long one
    // must not end the receive, as the good one waits behind it.
    send_to(a, loopback_of(at), "ZKNP" + std::string(2100, 'x'));
    send_to(a, loopback_of(at), "ZKNP" + std::string(2044, 'y'));
    ASSERT_TRUE(link->receive(out));
    EXPECT_EQ(out.size(), 2048u);
    EXPECT_EQ(out[4], 'y');
}

TEST_F(Winsock, AClosedLinkNeitherSendsNorReceives)
{
    // No socket is put into this link's state, so both calls have to notice that themselves.
    zknet::UdpLink link;
    Bytes out;
    link.send(reinterpret_cast<const unsigned char*>("ZKNP"), 4);
    EXPECT_FALSE(link.receive(out));
}

// Doesn't use the fixture, so it pairs WSAStartup and WSACleanup itself.
TEST(SocketError, NamesTheLastWinsockError)
{
    winsock::WSADATA data;
    ASSERT_EQ(winsock::WSAStartup(0x0202, &data), 0);
    winsock::SOCKET s = winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    winsock::u_long on = 1;
    winsock::ioctlsocket(s, FIONBIO, &on);
    char buffer[16];
    EXPECT_EQ(winsock::recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr), winsock::SOCKET_ERROR);
    // Read right after the failing call, because another Winsock call could replace the last
    // error.
    EXPECT_EQ(zknet::socket_error(), "error 10035");
    winsock::closesocket(s);
    winsock::WSACleanup();
}

} // namespace
