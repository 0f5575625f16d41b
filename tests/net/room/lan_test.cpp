// Masked LAN candidates, and how the room link takes the other side's
// candidates. The links here are never opened: nothing is ever sent to the
// private addresses these tests unmask.
#include "net/addresses.h"
#include "net/room_link.h"
#include "tests/net/room/room_fixtures.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// An address from a range reserved for documentation, so it belongs to no real host.
const std::string PUBLIC = "203.0.113.50:41000";

TEST(LanCandidate, OnlyTheSamePublicHostUnmasksIt)
{
    std::string masked = zknet::mask_lan_candidate("192.168.1.20:50000", PUBLIC);
    ASSERT_FALSE(masked.empty());
    // The text has the form of an IPv6 address in the documentation range. Four groups carry the
    // hidden address and port, while the last group and port 7 are fixed; the real port 50000 is
    // not to be read after the bracket.
    EXPECT_TRUE(std::regex_match(masked, std::regex(R"(\[2001:db8:5a4b:([0-9a-f]{1,4}:){4}1\]:7)"))) << masked;
    EXPECT_FALSE(zknet::canonical_address(masked).empty()) << "it reads as an IPv6 address";

    EXPECT_EQ(zknet::unmask_lan_candidate(masked, PUBLIC), "192.168.1.20:50000");
    EXPECT_EQ(zknet::unmask_lan_candidate(masked, "203.0.113.50:9"), "192.168.1.20:50000") << "ports do not count";
    // Without a public address there is no key, so nothing can be unmasked.
    EXPECT_EQ(zknet::unmask_lan_candidate(masked, ""), "");

    // Another router's public address: the check fails, or by a 1 in 65,536
    // chance the result is still a private address with a port.
    std::string other = zknet::unmask_lan_candidate(masked, "198.51.100.2:41000");
    // The parser needs somewhere to put its results; only whether it accepts the text matters
    // here.
    uint32_t address;
    uint16_t port;
    EXPECT_TRUE(other.empty() || zknet::parse_private_v4(other, address, port)) << other;
}

TEST(LanCandidate, NothingIsMaskedButAPrivateIpv4AddressWithAPort)
{
    const char* refused[] = {"100.64.0.1:5000", "169.254.1.1:5000", "8.8.4.4:5000", "192.168.1.20",
        "192.168.1.20:0", "192.168.1.20:65536", "192.168.1.256:5", "172.32.0.1:5", "[fd00::1]:5", "10.0.0.1:5x"};
    for (const char* local : refused)
        EXPECT_EQ(zknet::mask_lan_candidate(local, PUBLIC), "") << local;
    EXPECT_EQ(zknet::mask_lan_candidate("10.0.0.1:5", ""), "") << "no public address, no key";
    for (const char* local : {"10.0.0.1:1", "172.16.0.1:65535", "172.31.255.255:80", "192.168.0.0:7700"})
        EXPECT_EQ(zknet::unmask_lan_candidate(zknet::mask_lan_candidate(local, PUBLIC), PUBLIC), local);
}

TEST(LanCandidate, GroupsAreReadInAnyCaseAndOnlyTheFourGroupsCount)
{
    std::string masked = zknet::mask_lan_candidate("10.1.2.3:7700", PUBLIC);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(masked, m,
        std::regex(R"(\[2001:db8:5a4b:([0-9a-f]+):([0-9a-f]+):([0-9a-f]+):([0-9a-f]+):1\]:7)")));
    // The groups are kept as text, so the same masked address can be written again in other
    // spellings.
    std::string groups[4] = {m[1], m[2], m[3], m[4]};
    for (const std::string& g : groups)
        EXPECT_TRUE(g == "0" || g[0] != '0') << "no leading zeros: " << g;

    // Writes the four groups again in another spelling: padded and in upper case, a group "a4b"
    // becomes "0A4B". The tail brings the last group, the bracket and the port.
    auto rebuilt = [&](bool upper, bool padded, const std::string& tail) {
        std::string s = "[2001:db8:5a4b:";
        for (int i = 0; i < 4; ++i) {
            std::string g = groups[i];
            if (padded)
                g = std::string(4 - g.size(), '0') + g;
            if (upper)
                for (char& c : g)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
            s += g + (i < 3 ? ":" : "");
        }
        return s + tail;
    };
    EXPECT_EQ(zknet::unmask_lan_candidate(rebuilt(true, true, ":1]:7"), PUBLIC), "10.1.2.3:7700");
    // The last group and the port after the bracket carry nothing, so changing them to 2 and 99
    // gives the same address.
    EXPECT_EQ(zknet::unmask_lan_candidate(rebuilt(false, false, ":2]:99"), PUBLIC), "10.1.2.3:7700");

    // A damaged group fails the check; a group too large for 16 bits or a
    // missing group is not read at all.
    std::string damaged = groups[2] == "1" ? "2" : "1";
    std::string text = "[2001:db8:5a4b:" + groups[0] + ":" + groups[1] + ":" + damaged + ":" + groups[3] + ":1]:7";
    EXPECT_EQ(zknet::unmask_lan_candidate(text, PUBLIC), "");
    // Hexadecimal 10000 is 65,536, one more than a 16-bit group can hold.
    EXPECT_EQ(zknet::unmask_lan_candidate("[2001:db8:5a4b:10000:0:0:0:1]:7", PUBLIC), "");
    // Six groups where the masked form has eight.
    EXPECT_EQ(zknet::unmask_lan_candidate("[2001:db8:5a4b:1:2:3]:7", PUBLIC), "");
}

TEST(LanKey, TheHostPartWithItsBracketsIsWhatCounts)
{
    EXPECT_EQ(zknet::lan_key("203.0.113.50:1"), zknet::lan_key("203.0.113.50:2"));
    // A host without a port gives the same key as the same host with one.
    EXPECT_EQ(zknet::lan_key("203.0.113.50"), zknet::lan_key("203.0.113.50:2"));
    EXPECT_NE(zknet::lan_key("203.0.113.50:1"), zknet::lan_key("203.0.113.51:1"));
    EXPECT_EQ(zknet::lan_key("[2001:db8::1]:5"), zknet::lan_key("[2001:db8::1]:6"));
    // Without brackets the final 5 can't be told from another group of the address, so the host
    // part is a different one.
    EXPECT_NE(zknet::lan_key("[2001:db8::1]:5"), zknet::lan_key("2001:db8::1:5"));
}

// The members are initialised in the order they are declared: the link takes the clock, and s
// refers into the link. The link stays closed, so set_peer can be checked by the state it leaves.
class SetPeer : public ::testing::Test {
protected:
    roomtest::ManualClock clock;
    zknet::RoomLink link{clock};
    zknet::RoomLink::Impl& s = *link.impl;
};

TEST_F(SetPeer, UnmaskedCandidatesComeFirstAndOthersAreNormalisedAndFiltered)
{
    s.public_address = "203.0.113.50:41000";
    s.local_networks = {{0xC0A80100u, 24}};
    // Masked under the same public host as this link's, with another port, so it can be unmasked
    // here. The next one is masked under a different host and can't be.
    std::string ours = zknet::mask_lan_candidate("192.168.1.20:50000", "203.0.113.50:1");
    std::string theirs = zknet::mask_lan_candidate("192.168.1.21:50000", "198.51.100.9:1");
    link.set_peer({"198.51.100.7:4000", ours, "[::ffff:198.51.100.8]:4001", theirs, "127.0.0.1:5", "224.0.0.1:5",
                      "0.1.2.3:5", "198.51.100.7:4000", "[2001:DB8::7]:4002", "garbage"},
        "", false);
    // Four of the ten remain. The unmasked one moves to the front, the IPv4-mapped address becomes
    // plain IPv4 and the IPv6 one is put in lower case. Loopback, multicast, 0.x, the duplicate
    // and the garbage go, and so does the foreign masked text, which isn't kept as an IPv6 address
    // either.
    EXPECT_EQ(s.peer_candidates, (std::vector<std::string>{"192.168.1.20:50000", "198.51.100.7:4000",
                                     "198.51.100.8:4001", "[2001:db8::7]:4002"}));
    EXPECT_EQ(s.peer_relay, "");
    EXPECT_TRUE(s.peer_has_ways);

    s.public_address.clear();
    link.set_peer({ours}, "", false);
    EXPECT_TRUE(s.peer_candidates.empty()) << "no public address: masked candidates are dropped";
    EXPECT_FALSE(s.peer_has_ways);
}

TEST_F(SetPeer, AnUnmaskedCandidateIsTakenOnlyOnOneOfThisMachinesNetworks)
{
    // Anyone may put a masked text into an offer: what it unmasks to must
    // lie on a network this machine is on, or it is never knocked on.
    s.public_address = "203.0.113.50:41000";
    std::string masked = zknet::mask_lan_candidate("192.168.1.20:50000", s.public_address);
    struct Case {
        std::vector<zknet::LocalNetwork> networks;
        bool taken;
    } cases[] = {
        {{}, false},
        {{{0x0A000005u, 8}}, false},
        {{{0xC0A80207u, 24}}, false},
        {{{0x0A000005u, 8}, {0xC0A80101u, 24}}, true},
        {{{0xC0A80000u, 16}}, true},
        {{{0xC0A80114u, 32}}, true},
        {{{0xC0A80115u, 32}}, false},
    };
    for (const Case& c : cases) {
        s.local_networks = c.networks;
        // The candidate is judged against the networks known at the time of this call, so each
        // case must set them first.
        link.set_peer({masked}, "", false);
        EXPECT_EQ(s.peer_candidates == std::vector<std::string>{"192.168.1.20:50000"}, c.taken)
            << c.networks.size() << " networks";
        // A candidate that isn't taken must leave the list empty, and not leave something else in
        // it.
        EXPECT_EQ(c.taken || !s.peer_candidates.empty(), c.taken);
    }
    EXPECT_TRUE(zknet::on_local_network({{0xAC100001u, 12}}, 0xAC1F0102u));
    EXPECT_FALSE(zknet::on_local_network({{0xAC100001u, 12}}, 0xAC200102u));
    // Taken as a mask, a prefix of 0 would match every address, here 8.8.8.8.
    EXPECT_FALSE(zknet::on_local_network({{0xAC100001u, 0}}, 0x08080808u)) << "an unknown prefix is no network";
}

TEST_F(SetPeer, AtMostEightCandidatesAndThenThePeersRelay)
{
    std::vector<std::string> nine;
    for (int i = 1; i <= 9; ++i)
        nine.push_back("198.51.100." + std::to_string(i) + ":4000");
    link.set_peer(nine, "[2001:db8::99]:3478", true);
    // The ninth candidate is cut off, and the relay is then added outside the limit of eight, so
    // nine entries remain and the relay is the last.
    ASSERT_EQ(s.peer_candidates.size(), 9u);
    EXPECT_EQ(s.peer_candidates[7], "198.51.100.8:4000");
    EXPECT_EQ(s.peer_candidates[8], "[2001:db8::99]:3478");
    EXPECT_EQ(s.peer_relay, "[2001:db8::99]:3478");

    // The same address given in both places is listed once and counts as a direct candidate.
    link.set_peer({"198.51.100.1:4000"}, "198.51.100.1:4000", true);
    EXPECT_EQ(s.peer_candidates, (std::vector<std::string>{"198.51.100.1:4000"}));
    EXPECT_EQ(s.peer_relay, "") << "a relay that is also a candidate is not treated as the relay";

    link.set_peer({}, "127.0.0.1:3478", true);
    EXPECT_TRUE(s.peer_candidates.empty()) << "loopback is unusable unless the lobby is local";
    s.loopback_ok = 1;
    link.set_peer({}, "127.0.0.1:3478", true);
    EXPECT_EQ(s.peer_relay, "127.0.0.1:3478");
}

TEST_F(SetPeer, TheHostingSideWaitsForADirectWayOnlyWhenThereIsOne)
{
    link.set_peer({"198.51.100.1:4000"}, "198.51.100.2:3478", true);
    // With both a direct way and a relay, the host holds the relay back for 1.5 s so that a direct
    // way can win. Knocking lasts 30 s from the same moment.
    EXPECT_DOUBLE_EQ(s.relayed_from, clock.ms() + 1500);
    EXPECT_DOUBLE_EQ(s.knock_until, clock.ms() + 30000);
    link.set_peer({}, "198.51.100.2:3478", true);
    EXPECT_EQ(s.relayed_from, 0) << "only the relay: nothing to wait for";
    link.set_peer({"198.51.100.1:4000"}, "198.51.100.2:3478", false);
    EXPECT_EQ(s.relayed_from, 0) << "the guest never waits";
    // A link that may use only the relay has no direct way to wait for, whatever the peer offers.
    s.relay_only = 1;
    link.set_peer({"198.51.100.1:4000"}, "198.51.100.2:3478", true);
    EXPECT_EQ(s.relayed_from, 0);
}

TEST_F(SetPeer, AClosedLinkSendsAndReceivesNothing)
{
    link.set_peer({"198.51.100.1:4000"}, "", false);
    const unsigned char packet[] = "ZKNP";
    link.send(packet, 4);
    // The try is counted as sent and also as failed. The key is "d " and the address, for the
    // direct way; a missing key would read as zero here and fail the check.
    EXPECT_EQ(s.way_counts["d 198.51.100.1:4000"].sent, 1u);
    EXPECT_EQ(s.way_counts["d 198.51.100.1:4000"].failed, 1u);
    std::vector<unsigned char> out;
    EXPECT_FALSE(link.receive(out));
    EXPECT_TRUE(link.candidates().size() <= 1) << "only the route address, with port 0";
}

} // namespace
