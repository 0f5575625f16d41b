// Matches by address: the address rules, the host's port and address list,
// the test links, and a whole match between two clients over loopback UDP.
#include "tests/online/online_fixtures.h"

#include <gtest/gtest.h>

namespace {

using onlinetest::Client;
using onlinetest::ScopedEnv;

// Plays matches by address through client objects, from parsing what the player typed to a whole
// match over loopback UDP. A start either fails with a line of text and leaves the client idle, or
// opens a link and a session and moves the phase on. Phase 1 is a host waiting, 2 a guest
// connecting, 3 a match, and 0 idle again. The longer tests drive the clients until a condition
// holds, then look at phases, notices and the record of the match's end.
TEST(ByAddress, JoinRefusesAddressesThatCantBeRight)
{
    struct Case {
        const char* address;
        int key;  // the text's key, or -1 when it succeeds
        const char* target;
    } cases[] = {
        {"", tr::ADDR_TYPE_FIRST, ""},
        {"[::1", tr::ADDR_NO_BRACKET, ""},
        {"localhost:0", tr::ADDR_BAD_PORT, ""},
        {"localhost:70000", tr::ADDR_BAD_PORT, ""},
        {"localhost:abc", tr::ADDR_BAD_PORT, ""},
        {":7700", tr::ADDR_TYPE_FIRST, ""},
        {"[]:7701", tr::ADDR_TYPE_FIRST, ""},
        {"[::1]:7701", -1, "::1:7701"},
        {"[::1]", -1, "::1"},
        {"[::1]:", -1, "::1"},
        {"127.0.0.1:7702", -1, "127.0.0.1:7702"},
        {"::1", -1, "::1"},  // several colons, no brackets: the whole text on 7700
    };
    for (const Case& c : cases) {
        // A new client for each case, since a join that succeeds leaves a link and a session
        // behind.
        Client guest(false, "ANN");
        guest.settings.address = c.address;
        tr::line why;
        bool ok = guest.online.join_by_address(guest.settings, why);
        EXPECT_EQ(ok, c.key == -1) << c.address << ": " << tr::render_english(why);
        if (ok) {
            // The target is the text without its brackets and without an empty port: "[::1]:"
            // becomes "::1".
            EXPECT_EQ(guest.online.join_target, c.target);
            // Success means that the attempt has begun; no host answers at any of these addresses
            // here.
            EXPECT_EQ(guest.online.phase, 2u);
            EXPECT_EQ(guest.online.activity, 4u);
            EXPECT_TRUE(guest.online.session && !guest.online.session->is_host);
        } else {
            EXPECT_EQ(why.key, c.key) << c.address;
            // A refused address must leave nothing half open, so that the player can correct it
            // and try again.
            EXPECT_FALSE(guest.online.direct_link);
            EXPECT_EQ(guest.online.phase, 0u);
        }
    }
}

TEST(ByAddress, AHostNameThatDoesntResolveIsNamed)
{
    Client guest(false, "ANN");
    // The .invalid domain is reserved and doesn't resolve. The message names the host without its
    // port.
    guest.settings.address = "no-such-host.invalid:7700";
    tr::line why;
    EXPECT_FALSE(guest.online.join_by_address(guest.settings, why));
    EXPECT_EQ(tr::render_english(why), "Couldn't find no-such-host.invalid.");
}

TEST(ByAddress, TheHostsPortAndAddressList)
{
    // Entries are an address with an optional adapter name after "=". A word, a number above 255
    // and trailing characters each spoil an entry, so one of the four is left.
    ScopedEnv lan("ZK3_TEST_LAN", "10.0.0.5=LAN,bad,300.1.1.1,10.0.0.6x");
    Client host(true, "ANN");
    host.settings.port = 70000;
    tr::line why;
    ASSERT_TRUE(host.online.host_by_address(host.settings, why)) << tr::render_english(why);
    // 70000 is above the highest port and is brought down to 65535 instead of being refused.
    EXPECT_EQ(host.online.udp_port, 65535u);
    EXPECT_EQ(host.online.phase, 1u);
    ASSERT_EQ(host.online.local_addresses.size(), 1u);
    EXPECT_EQ(host.online.local_addresses[0].address, "10.0.0.5");
    EXPECT_EQ(host.online.local_addresses[0].adapter, "LAN");
    EXPECT_EQ(host.online.host_address, "10.0.0.5");
    EXPECT_TRUE(host.side.is_host);

    ScopedEnv none("ZK3_TEST_LAN", "none");
    Client low(true, "ANN");
    low.settings.port = 80;
    // The result isn't checked, because port 1024 may be in use on this machine; the port chosen
    // and the empty list are what count here.
    low.online.host_by_address(low.settings, why);
    EXPECT_EQ(low.online.udp_port, 1024u);
    EXPECT_TRUE(low.online.local_addresses.empty());

    // The port is taken now: the second host can't have it.
    Client second(true, "BOB");
    second.settings.port = 65535;
    EXPECT_FALSE(second.online.host_by_address(second.settings, why));
    // rfind with position 0 tests for a prefix. The rest of the line is the socket error, which
    // the test leaves open.
    EXPECT_EQ(tr::render_english(why).rfind("Couldn't use port 65535 (another program may have it): ", 0), 0u);
    EXPECT_FALSE(second.online.direct_link);
}

TEST(ByAddress, VersionsMustAgree)
{
    Client c(true, "ANN");
    // An empty version is accepted and leaves this client's own version as the agreed one.
    EXPECT_TRUE(c.online.take_version(""));
    EXPECT_EQ(c.online.agreed_version, kOnlineVersion);
    EXPECT_FALSE(c.online.take_version("zk4-online-26"));
    // The comparison is exact, so even a trailing space is refused, and a refusal leaves the
    // agreed version as it was.
    EXPECT_FALSE(c.online.take_version("zk4-online-27 "));
    EXPECT_EQ(c.online.agreed_version, kOnlineVersion);
}

TEST(ByAddress, TestLinksComeFromTheEnvironment)
{
    Client c(true, "ANN");
    // This link is never opened; it serves as an address to recognise in the results.
    zknet::UdpLink base;
    {
        // The order is delay, jitter, loss, then the spikes. Fields left out are 0, which for the
        // spike period means no spikes.
        ScopedEnv lag("ZK3_NET_LAG", "40,5,0.1");
        zknet::Link* out = c.online.test_links(&base);
        auto* l = dynamic_cast<zknet::LagLink*>(out);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->inner, &base);
        EXPECT_EQ(l->delay_ms, 40);
        EXPECT_EQ(l->jitter_ms, 5);
        EXPECT_EQ(l->loss, 0.1);
        EXPECT_EQ(l->spike_every_s, 0);
    }
    // The variable went with its scope, so the same link comes back unwrapped and the earlier lag
    // link is let go.
    EXPECT_EQ(c.online.test_links(&base), &base);
    EXPECT_FALSE(c.online.lag_link);

    // Only as many sessions as asked for (here the first two) drop packets.
    ScopedEnv drop("ZK4_TEST_NET_DROP", "5,3,2");
    for (int session = 0; session < 3; ++session) {
        zknet::Link* out = c.online.test_links(&base);
        auto* d = dynamic_cast<zknet::DropLink*>(out);
        EXPECT_EQ(d != nullptr, session < 2) << session;
        if (d) {
            EXPECT_DOUBLE_EQ(d->drop_until_ms - d->drop_from_ms, 3000);
        }
    }
}

TEST(ByAddress, AWholeMatchBetweenTwoClients)
{
    ScopedEnv lan("ZK3_TEST_LAN", "none");
    // Chosen in advance because the guest's address has to name the port.
    unsigned port = onlinetest::free_udp_port();
    Client host(true, "ANN");
    Client guest(false, "BOB");
    host.settings.port = int(port);
    guest.settings.address = "127.0.0.1:" + std::to_string(port);
    tr::line why;
    ASSERT_TRUE(host.online.host_by_address(host.settings, why)) << tr::render_english(why);
    ASSERT_TRUE(guest.online.join_by_address(guest.settings, why)) << tr::render_english(why);

    // Both have to be driven together, since the handshake needs answers from each side.
    std::vector<Online*> both = {&host.online, &guest.online};
    ASSERT_TRUE(onlinetest::drive(both, [&] {
        return host.online.phase == 3 && guest.online.phase == 3 && host.online.session->frames_run >= 200 &&
            guest.online.session->frames_run >= 200;
    }));
    EXPECT_EQ(host.side.stand_in.blob_taken, (std::vector<unsigned char>{'B', 'L', 'O', 'B'}));
    // The host's blob ends up on both sides, so the two games start from the same settings.
    EXPECT_EQ(guest.side.stand_in.blob_taken, host.side.stand_in.blob_taken);
    EXPECT_EQ(host.side.stand_in.peer_text_taken, "TEXT");
    ASSERT_FALSE(host.online.notices.empty());
    EXPECT_EQ(host.online.notices.front().kind, 0);
    EXPECT_EQ(tr::render_english(host.online.notices.front().text), "Playing BOB: press Start");
    EXPECT_EQ(tr::render_english(guest.online.notices.front().text), "Playing ANN: press Start");
    EXPECT_EQ(host.online.player_name(0), "ANN");
    EXPECT_EQ(host.online.player_name(1), "BOB");
    // The number means the side in the game and not near or far: player 0 is the host on both
    // clients.
    EXPECT_EQ(guest.online.player_name(0), "ANN");

    // Side a takes a round of a versus match, then the game goes back to 0-0:
    // the live tally counts side a's match win.
    for (Client* c : {&host, &guest})
        std::copy_n("\x01\x00\x27", 3, c->side.score);
    // The tally works on changes between scores, so 1-0 has to be seen before it is reset. The
    // step from 1-0 to 0-0 is then what counts as side a's match win.
    ASSERT_TRUE(onlinetest::drive(both, [&] { return host.online.tally.round_wins[0] == 1; }, 2000));
    for (Client* c : {&host, &guest})
        std::copy_n("\x00\x00\x27", 3, c->side.score);
    ASSERT_TRUE(onlinetest::drive(both, [&] { return host.online.tally.match_wins[0] == 1; }, 2000));
    // Leaving from the menu records this side's end, then leaves the session.
    guest.online.end_match(tr::line(tr::NET_YOU_LEFT), false);
    guest.online.session->leave(0);
    ASSERT_TRUE(onlinetest::drive(both, [&] { return host.online.phase == 0 && guest.online.phase == 0; }));

    const Online::MatchEnd& h = host.online.last_end;
    EXPECT_TRUE(h.ended);
    EXPECT_TRUE(h.hosted);
    EXPECT_FALSE(h.lobby);
    EXPECT_EQ(h.opponent, "BOB");
    EXPECT_EQ(tr::render_english(h.why), "BOB left the match.");
    // The record's score holds match wins, one for side a here, and not the rounds of the last
    // match.
    EXPECT_EQ(h.score[0], 1);
    const Online::MatchEnd& g = guest.online.last_end;
    EXPECT_TRUE(g.ended);
    EXPECT_FALSE(g.hosted);
    EXPECT_EQ(g.address, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(tr::render_english(g.why), "You left the match.");
    EXPECT_FALSE(host.online.session || host.online.direct_link);

    // A starter right after the match keeps nothing of its end.
    EXPECT_TRUE(guest.online.join_by_address(guest.settings, why));
    EXPECT_FALSE(guest.online.last_end.ended);
}

TEST(ByAddress, AHostWhosePlayerCouldntJoinWaitsForTheNext)
{
    ScopedEnv lan("ZK3_TEST_LAN", "none");
    unsigned port = onlinetest::free_udp_port();
    Client host(true, "ANN");
    Client guest(false, "BOB");
    // A different game makes the handshake fail after the two have found each other, unlike a
    // guest who never gets an answer.
    guest.online.identity.game_id = "othergame";
    host.settings.port = int(port);
    guest.settings.address = "127.0.0.1:" + std::to_string(port);
    tr::line why;
    ASSERT_TRUE(host.online.host_by_address(host.settings, why));
    ASSERT_TRUE(guest.online.join_by_address(guest.settings, why));
    ASSERT_TRUE(onlinetest::drive({&host.online, &guest.online}, [&] { return !host.online.wait_note.empty(); }));
    EXPECT_EQ(tr::render_english(host.online.wait_note).rfind("A player couldn't join: ", 0), 0u);
    // The refusal costs the host just that session: it stays in phase 1 and doesn't drop back to
    // idle.
    EXPECT_EQ(host.online.phase, 1u);
    ASSERT_TRUE(host.online.session);
    EXPECT_TRUE(host.online.session->peer_name.empty());  // a fresh session waits
    ASSERT_FALSE(host.online.notices.empty());
    EXPECT_EQ(host.online.notices.back().kind, 2);
}

TEST(ByAddress, AGuestThatNeverReachesAHostFails)
{
    unsigned port = onlinetest::free_udp_port();
    Client guest(false, "BOB");
    guest.settings.address = "127.0.0.1:" + std::to_string(port);
    tr::line why;
    ASSERT_TRUE(guest.online.join_by_address(guest.settings, why));
    // Shortened after the join, which created the session, so that the attempt gives up well
    // within the 5000 given to drive.
    guest.online.session->config.handshake_ms = 300;
    ASSERT_TRUE(onlinetest::drive({&guest.online}, [&] { return guest.online.phase == 0; }, 5000));
    EXPECT_EQ(guest.online.error.text.rfind("Couldn't reach the host", 0), 0u);
    ASSERT_EQ(guest.online.notices.size(), 1u);
    EXPECT_EQ(guest.online.notices[0].kind, 2);
    // No match had begun, so the failure shows as an error and a notice and writes no end record.
    EXPECT_FALSE(guest.online.last_end.ended);
}

} // namespace
