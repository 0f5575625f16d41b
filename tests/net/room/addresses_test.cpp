// Address texts: reading, writing, normalising and classifying them; the
// local address list and the adapter walk it is made from.
#include "net/addresses.h"
#include "net/stun.h"
#include "platform/net/adapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>

namespace {

// Pins down how address texts are read, normalised and classified, and how the list of local
// addresses is filled and sorted. Most tests are tables of a text and its expected result, where a
// text is a host and a port, with brackets around IPv6. parse_address turns a text into a socket
// address and address_text turns it back. The adapter test walks this machine's own interfaces and
// hands suitable ones to add_local_v4, which sorts them into two lists. Since routes and adapters
// differ between machines, those tests check forms and rules, not fixed addresses.
TEST(HostPart, CutsThePortAndTheBrackets)
{
    const std::pair<const char*, const char*> cases[] = {
        {"[2001:db8::1]:7700", "2001:db8::1"},
        {"10.0.0.5:7700", "10.0.0.5"},
        {"nocolon", "nocolon"},
        {"[abc", "abc"},
        {"", ""},
        {"2001:db8::1:7700", "2001:db8::1"},
    };
    for (auto [text, host] : cases)
        EXPECT_EQ(zknet::host_part(text), host) << text;
}

TEST(ParseAddress, PortsFamiliesAndDualStack)
{
    struct Case {
        const char* text;
        bool dual;
        bool ok;
        int family;
        int length;
    };
    // With `dual` set, an IPv4 address comes back as an IPv6 socket address of 28 bytes, otherwise
    // as a plain one of 16. IPv6 needs `dual`, even in brackets, but a bracketed IPv4 address does
    // not. Ports must lie between 1 and 65535, and host names and scope suffixes such as %eth0 are
    // refused, since only numeric addresses are read here.
    const Case cases[] = {
        {"10.0.0.5:0", false, false, 0, 0},
        {"10.0.0.5:65536", true, false, 0, 0},
        {"10.0.0.5", true, false, 0, 0},
        {"10.0.0.5:", true, false, 0, 0},
        {"10.0.0.5:7700", false, true, AF_INET, 16},
        {"10.0.0.5:7700", true, true, AF_INET6, 28},
        {"10.0.0.5:7700x", false, true, AF_INET, 16},  // the leading digits count
        {"[fe80::1]:7", false, false, 0, 0},
        {"[fe80::1]:7", true, true, AF_INET6, 28},
        {"[fe80::1%eth0]:7", true, false, 0, 0},
        {"[10.0.0.5]:7", false, true, AF_INET, 16},
        {"host.example:7", true, false, 0, 0},
        {"1.2.3:7", true, false, 0, 0},
    };
    for (const Case& c : cases) {
        sockaddr_storage a;
        int length = 0;
        bool ok = zknet::parse_address(c.text, c.dual, a, length);
        EXPECT_EQ(ok, c.ok) << c.text << (c.dual ? " dual" : "");
        // The address and length are looked at only after a wanted success; a wrong result has
        // already been reported above.
        if (ok && c.ok) {
            EXPECT_EQ(a.ss_family, c.family) << c.text;
            EXPECT_EQ(length, c.length) << c.text;
        }
    }

    sockaddr_storage a;
    int length = 0;
    ASSERT_TRUE(zknet::parse_address("10.0.0.5:7700", true, a, length));
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
    EXPECT_EQ(ntohs(a6.sin6_port), 7700);
    const uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 5};
    EXPECT_EQ(std::memcmp(a6.sin6_addr.s6_addr, mapped, 16), 0);
}

TEST(CanonicalAddress, NormalFormsAndNonAddresses)
{
    // A mapped address is written as the IPv4 address it holds: c000:207 is c0, 00, 02, 07 in
    // bytes, which gives 192.0.2.7. Zero runs are shortened, letters lowered and leading zeros of
    // the port dropped, so equal addresses get equal texts. Anything without a valid address and
    // port gives an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"[0:0:0:0:0:ffff:c000:207]:9", "192.0.2.7:9"},
        {"[2001:DB8:0:0:0:0:0:1]:7", "[2001:db8::1]:7"},
        {"192.0.2.7:09", "192.0.2.7:9"},
        {"[::1]:5", "[::1]:5"},
        {"not an address", ""},
        {"192.0.2.7", ""},
    };
    for (auto [text, normal] : cases)
        EXPECT_EQ(zknet::canonical_address(text), normal) << text;
}

TEST(AddressClasses, PrivateAndUsable)
{
    struct Case {
        const char* text;
        bool is_private;
        bool usable;
        bool usable_with_loopback;
    };
    const Case cases[] = {
        {"172.31.0.1:5", true, true, true},
        {"169.254.3.4:5", true, true, true},
        {"10.1.2.3:5", true, true, true},
        {"192.168.0.9:5", true, true, true},
        {"[FD00::1]:5", true, true, true},
        {"[fe80::1]:5", true, true, true},
        {"172.32.0.1:5", false, true, true},
        {"100.64.0.1:5", false, true, true},
        {"0.1.2.3:5", false, false, false},
        {"224.0.0.1:5", false, false, false},
        {"1.2.3.256:5", false, false, false},
        {"[ff02::1]:5", false, false, false},
        {"[::]:5", false, false, false},
        {"[::ffff:1.2.3.4]:5", false, false, false},
        {"127.0.0.1:5", false, false, true},
        {"[::1]:5", false, false, true},
        {"[2001:db8::1]:5", false, true, true},
        {"203.0.113.5:0", false, false, false},
        {":5", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zknet::is_private_address(c.text), c.is_private) << c.text;
        EXPECT_EQ(zknet::is_usable_address(c.text, false), c.usable) << c.text;
        EXPECT_EQ(zknet::is_usable_address(c.text, true), c.usable_with_loopback) << c.text;
    }
}

TEST(AddressText, SenderTextsAndStunEndpoints)
{
    sockaddr_storage a;
    int length = 0;
    ASSERT_TRUE(zknet::parse_address("198.51.100.7:4000", true, a, length));
    EXPECT_EQ(zknet::address_text(a), "198.51.100.7:4000") << "a mapped sender reads as IPv4";
    ASSERT_TRUE(zknet::parse_address("198.51.100.7:4000", false, a, length));
    EXPECT_EQ(zknet::address_text(a), "198.51.100.7:4000");
    ASSERT_TRUE(zknet::parse_address("[2001:db8::5]:4000", true, a, length));
    EXPECT_EQ(zknet::address_text(a), "[2001:db8::5]:4000");

    zknet::StunAddress v6;
    v6.is_v6 = 1;
    v6.bytes = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    v6.port = 7;
    // endpoint_text writes out all eight groups without shortening, so its text has to pass
    // through canonical_address before it can be compared with other address texts.
    EXPECT_EQ(zknet::endpoint_text(v6), "[2001:db8:0:0:0:0:0:1]:7");
    EXPECT_EQ(zknet::canonical_address(zknet::endpoint_text(v6)), "[2001:db8::1]:7");
    zknet::StunAddress v4;
    // `is_v6` keeps its default here, and only the first four bytes go into the text.
    v4.bytes[0] = 203, v4.bytes[1] = 0, v4.bytes[2] = 113, v4.bytes[3] = 44;
    v4.port = 65535;
    EXPECT_EQ(zknet::endpoint_text(v4), "203.0.113.44:65535");
}

TEST(Resolve, NumericAndLocalNames)
{
    // The result has the same form as the other address texts, so an IPv6 address gains brackets
    // before the port is added.
    EXPECT_EQ(zknet::resolve("127.0.0.1", 3478), "127.0.0.1:3478");
    EXPECT_EQ(zknet::resolve("::1", 3478), "[::1]:3478");
    EXPECT_EQ(zknet::resolve("localhost", 19302), "127.0.0.1:19302") << "IPv4 comes first";
    EXPECT_EQ(zknet::resolve("", 1), "");
}

TEST(RouteAddress, IsADottedQuadOrNothing)
{
    std::string route = zknet::route_address();
    if (route.empty())
        GTEST_SKIP() << "this machine has no default route";
    EXPECT_TRUE(std::regex_match(route, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << route;
    EXPECT_NE(route, "0.0.0.0");
}

TEST(LocalAddresses, WhatIsAddedAndToWhichList)
{
    // List 0 takes ordinary addresses and list 1 the link-local ones of 169.254.x.x.
    std::vector<zknet::LocalAddress> lists[2];
    const uint8_t loopback[4] = {127, 0, 0, 1}, loopback5[4] = {127, 5, 5, 5}, zero[4] = {0, 0, 0, 0};
    const uint8_t link_local[4] = {169, 254, 10, 20}, lan[4] = {192, 168, 1, 5};
    zknet::add_local_v4(lists, loopback, "lo", "");
    zknet::add_local_v4(lists, loopback5, "lo", "");
    zknet::add_local_v4(lists, zero, "eth0", "");
    zknet::add_local_v4(lists, link_local, "Ethernet", "");
    zknet::add_local_v4(lists, link_local, "Wi-Fi", "");
    zknet::add_local_v4(lists, lan, "Ethernet 2", "Oracle VirtualBox Host-Only Adapter");
    ASSERT_EQ(lists[1].size(), 1u);
    EXPECT_EQ(lists[1][0].address, "169.254.10.20");
    EXPECT_EQ(lists[1][0].adapter, "Ethernet");
    ASSERT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(lists[0][0].address, "192.168.1.5");
    EXPECT_EQ(lists[0][0].adapter, "Ethernet 2") << "the entry keeps the friendly name";
    EXPECT_TRUE(lists[0][0].is_virtual) << "the description names a virtual adapter";
}

TEST(LocalAddresses, VirtualAdapterNames)
{
    // Near matches must not count: "br-1a2b" is virtual but "Bridge" is not, and "xcni0" is not
    // either. "my vbox" shows that some words are also found in the middle of a name.
    const std::pair<const char*, bool> cases[] = {
        {"vEthernet (WSL)", true}, {"Ethernet", false}, {"Docker Desktop", true}, {"br-1a2b", true},
        {"utun3", true}, {"Bridge", false}, {"VMware Network Adapter VMnet8", true}, {"virbr0", true},
        {"veth12ab", true}, {"eth0", false}, {"", false}, {"my vbox", true}, {"xcni0", false},
    };
    for (auto [name, is_virtual] : cases)
        EXPECT_EQ(zknet::is_virtual_adapter(name), is_virtual) << name;
}

TEST(LocalAddresses, RouteFirstThenRealThenVirtualEachInTheSystemsOrder)
{
    using zknet::LocalAddress;
    auto order = [](std::vector<LocalAddress> list, const std::string& route) {
        // The comparison only ranks route, real and virtual entries, so entries of equal rank
        // compare as equal. A stable sort is needed to keep those in the order the system gave.
        std::stable_sort(list.begin(), list.end(), [&](const LocalAddress& a, const LocalAddress& b) {
            return zknet::local_address_before(a, b, route);
        });
        std::string s;
        for (const auto& e : list)
            s += (s.empty() ? "" : " ") + e.address;
        return s;
    };
    std::vector<LocalAddress> list = {
        {"10.0.75.1", "vEthernet (Default Switch)", true},
        {"192.168.56.1", "VirtualBox Host-Only", true},
        {"192.168.1.5", "Ethernet", false},
        {"10.8.0.2", "Tunnel", false},
    };
    EXPECT_EQ(order(list, "192.168.1.5"), "192.168.1.5 10.8.0.2 10.0.75.1 192.168.56.1");
    EXPECT_EQ(order(list, ""), "192.168.1.5 10.8.0.2 10.0.75.1 192.168.56.1");
    // The route's address goes first even though its adapter is virtual.
    EXPECT_EQ(order(list, "10.0.75.1"), "10.0.75.1 192.168.1.5 10.8.0.2 192.168.56.1");
}

// Characters below 0x80 are copied and each other 16-bit unit becomes one '?', so a character
// stored as a surrogate pair gives two. A null pointer gives an empty text.
std::string utf8_of(const char16_t* s)
{
    std::string out;
    for (; s && *s; ++s)
        out += *s < 0x80 ? char(*s) : '?';
    return out;
}

// The walk the online client makes over the adapters, here on this
// machine's own interfaces.
TEST(Adapters, TheSystemsAdaptersAndTheirIpv4Addresses)
{
    using namespace iphelper;
    ULONG size = 0;
    // A call without a buffer fails on purpose and reports the needed size in `size`.
    ASSERT_EQ(GetAdaptersAddresses(AF_INET, 0, nullptr, nullptr, &size), ERROR_BUFFER_OVERFLOW);
    ASSERT_GT(size, sizeof(IP_ADAPTER_ADDRESSES));
    ULONG small = ULONG(sizeof(IP_ADAPTER_ADDRESSES));
    // max_align_t units give the buffer an alignment that suits the structures laid into it, which
    // a byte vector does not promise. The added 1 makes up for the division rounding down: with
    // 16-byte units, 100 bytes give 1 + 6 units, or 112 bytes.
    std::vector<std::max_align_t> too_small(1 + small / sizeof(std::max_align_t));
    ULONG asked = small;
    EXPECT_EQ(GetAdaptersAddresses(AF_INET, 0, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(too_small.data()), &asked),
        ERROR_BUFFER_OVERFLOW);
    // The size argument works both ways: it goes in as the room available and comes back as the
    // room needed, the same as in the first call.
    EXPECT_EQ(asked, size);
    EXPECT_EQ(GetAdaptersAddresses(12345, 0, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);

    std::vector<std::max_align_t> buffer(1 + size / sizeof(std::max_align_t));
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    // The size was asked for without flags; these only leave things out, so the buffer is large
    // enough.
    ASSERT_EQ(GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                  nullptr, first, &size),
        NO_ERROR);

    bool saw_loopback = false;
    std::vector<zknet::LocalAddress> lists[2];
    int adapters = 0;
    // The cap of 1000 ends the walk even if the Next pointers formed a ring.
    for (IP_ADAPTER_ADDRESSES* a = first; a && adapters < 1000; a = a->Next, ++adapters) {
        std::string name = utf8_of(a->FriendlyName);
        EXPECT_EQ(name, a->AdapterName);
        for (IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            ASSERT_EQ(u->Address.lpSockaddr->sa_family, AF_INET) << name;
            ASSERT_EQ(u->Address.iSockaddrLength, int(sizeof(sockaddr_in)));
            const auto* in = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            // The address is stored in network order, so bytes[0] is the first number of the
            // dotted form on any machine.
            const auto* bytes = reinterpret_cast<const uint8_t*>(&in->sin_addr);
            EXPECT_LE(u->OnLinkPrefixLength, 32);
            if (bytes[0] == 127) {
                saw_loopback = true;
                EXPECT_EQ(u->OnLinkPrefixLength, 8) << "127.0.0.0/8";
                EXPECT_EQ(a->IfType, IF_TYPE_SOFTWARE_LOOPBACK);
                EXPECT_EQ(a->OperStatus, IfOperStatusUp);
            }
            // Only preferred addresses of adapters that are up, and neither loopback nor tunnel,
            // are offered. Whether and in which list they end up is left to add_local_v4.
            if (a->OperStatus == IfOperStatusUp && a->IfType != IF_TYPE_SOFTWARE_LOOPBACK
                && a->IfType != IF_TYPE_TUNNEL && u->DadState == IpDadStatePreferred)
                zknet::add_local_v4(lists, bytes, name, utf8_of(a->Description));
        }
    }
    EXPECT_TRUE(saw_loopback) << "every machine has a loopback interface";
    for (const auto& list : lists)
        for (const auto& e : list) {
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix and not a "127." further in.
            EXPECT_NE(e.address.rfind("127.", 0), 0u) << e.address;
            EXPECT_FALSE(e.adapter.empty());
        }

    // Asked for IPv6 only, no IPv4 address appears.
    size = 0;
    // With a size of 0 and no buffer this call only asks for the needed size, as at the start of
    // the test.
    GetAdaptersAddresses(AF_INET6, 0, nullptr, nullptr, &size);
    std::vector<std::max_align_t> buffer6(1 + size / sizeof(std::max_align_t));
    auto* first6 = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer6.data());
    ASSERT_EQ(GetAdaptersAddresses(AF_INET6, 0, nullptr, first6, &size), NO_ERROR);
    for (IP_ADAPTER_ADDRESSES* a = first6; a; a = a->Next)
        for (IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next)
            EXPECT_EQ(u->Address.lpSockaddr->sa_family, AF_INET6);
}

} // namespace
