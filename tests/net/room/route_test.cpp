// The room link on loopback sockets in virtual time: address discovery,
// knocks, route choice, probes for a direct way, the fallback onto the
// relay, and who is listened to. Plain sockets play the other side, the
// STUN server and the relay.
#include "net/addresses.h"
#include "net/room_link.h"
#include "tests/net/room/room_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using roomtest::Bytes;
using roomtest::bytes_of;
using roomtest::text_of;

// Runs the link on real loopback sockets but on a clock moved by hand, so that spans such as ten
// seconds of probing pass quickly and at exact times. A test lets plain sockets or a FakeServer
// speak, calls receive to make the link act, and checks what reached the sockets and the link's
// inner state through `s`. Timed work needs both steps, the clock advanced and then receive
// called; waits on sockets are real time. Until settle the chosen route can still change with the
// packets that come in.
class RoomRoute : public ::testing::Test {
protected:
    void SetUp() override
    {
        s.loopback_ok = 1;
        std::string why;
        ASSERT_TRUE(link.open(why)) << why;
    }

    // Moves the clock in steps, calling receive after each, as an owner
    // that pumps the link every frame does.
    void run_for(double ms, double step = 50)
    {
        Bytes ignored;
        // Whole steps only: 2100 ms in steps of 100 is 21 calls, while 120 ms in steps of 50 would
        // move the clock by 150.
        for (double t = 0; t < ms; t += step) {
            clock.advance_ms(step);
            link.receive(ignored);
        }
    }

    static int count_prefix(const std::vector<Bytes>& datagrams, const std::string& prefix)
    {
        return int(std::count_if(datagrams.begin(), datagrams.end(),
            [&](const Bytes& d) { return text_of(d).rfind(prefix, 0) == 0; }));
    }

    // Relayed session packet from `peer`, then settle: the route goes
    // through this side's relay.
    void settle_on_relay(roomtest::FakeServer& relay, roomtest::Peer& peer)
    {
        // Needs a granted allocation and a guest link that was given the peer, as the hosting side
        // would refuse a relayed packet this early. A failed ASSERT ends only this helper, not the
        // test that called it.
        relay.relay_from(peer.address(), bytes_of("ZKNP first"));
        Bytes out;
        ASSERT_TRUE(roomtest::receive_after_arrival(link, out));
        ASSERT_TRUE(s.route_chosen);
        link.settle();
        ASSERT_TRUE(link.via_relay());
        ASSERT_EQ(link.route_text(), "through this side's relay to " + peer.address());
    }

    // Declaration order matters: the link takes a reference to the clock and `s` refers into the
    // link, so each must be built after the one it uses and destroyed before it.
    roomtest::ManualClock clock;
    zknet::RoomLink link{clock};
    zknet::RoomLink::Impl& s = *link.impl;
};

// Requests go out 250 ms apart, at 0, 250 and so on to 2750, and the query is given up 250 ms
// after the twelfth, at 3000. The clock moves only after the socket was read, so each request is
// logged with the time it was sent.
TEST_F(RoomRoute, AStunServerThatNeverAnswersGetsTwelveRequestsThreeSecondsLong)
{
    roomtest::FakeServer stun(link);
    link.use_stun(stun.address());
    EXPECT_FALSE(link.gathered());
    std::vector<double> sent_at;
    std::vector<zknet::StunId> ids;
    double first = clock.ms();
    Bytes ignored;
    double gathered_at = 0;
    for (int step = 0; step < 100 && !gathered_at; ++step) {
        link.receive(ignored);
        if (auto m = stun.next(zknet::STUN_BINDING, 5)) {
            EXPECT_TRUE(m->attributes.empty());
            sent_at.push_back(clock.ms() - first);
            ids.push_back(m->id);
        }
        if (link.gathered())
            gathered_at = clock.ms() - first;
        clock.advance_ms(50);
    }
    ASSERT_EQ(sent_at.size(), 12u);
    for (size_t i = 0; i < sent_at.size(); ++i)
        EXPECT_DOUBLE_EQ(sent_at[i], 250.0 * double(i));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "every request has its own id";
    EXPECT_DOUBLE_EQ(gathered_at, 3000);
    EXPECT_EQ(s.public_address, "");
}

// One jump of 4001 ms acts like an owner that stopped calling receive. The query ends by its age,
// although only one of the twelve requests went out.
TEST_F(RoomRoute, AQueryEndsFourSecondsAfterItBeganWhateverWasSent)
{
    roomtest::FakeServer stun(link);
    link.use_stun(stun.address());
    clock.advance_ms(4001);
    Bytes ignored;
    link.receive(ignored);
    EXPECT_TRUE(link.gathered());
    EXPECT_EQ(stun.all(zknet::STUN_BINDING).size(), 1u);
}

// The first two answers are each wrong in one way only: the right id from another socket, then the
// right socket with an unknown id. Neither uses up the pending request, as the true answer that
// follows is still taken.
TEST_F(RoomRoute, OnlyAPendingAnswerFromTheStunServerGivesThePublicAddress)
{
    roomtest::FakeServer stun(link);
    roomtest::Peer stranger;
    link.use_stun(stun.address());
    Bytes out;
    link.receive(out);
    auto request = stun.next(zknet::STUN_BINDING);
    ASSERT_TRUE(request);

    auto answer = [&](const zknet::StunId& id) {
        zknet::StunMessage ok;
        ok.type = zknet::STUN_BINDING_OK;
        ok.id = id;
        roomtest::add_xor_address(ok, zknet::ATTR_XOR_MAPPED_ADDRESS, "198.51.100.20:6000");
        // The plain mapped address differs from the XOR one, so the check on public_address shows
        // which of the two the link took.
        zknet::stun_add(ok, zknet::ATTR_MAPPED_ADDRESS, Bytes{0, 1, 0x1F, 0x90, 203, 0, 113, 9});
        return zknet::stun_encode(ok, {});
    };
    stranger.send_to(stun.link_address, answer(request->id));
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out));
    stun.socket.send_to(stun.link_address, answer(zknet::random_id()));
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out));
    EXPECT_EQ(s.public_address, "");
    EXPECT_FALSE(link.gathered());

    stun.socket.send_to(stun.link_address, answer(request->id));
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out)) << "STUN answers are never delivered";
    EXPECT_EQ(s.public_address, "198.51.100.20:6000") << "XOR-MAPPED-ADDRESS wins";
    EXPECT_TRUE(link.gathered());

    std::vector<std::string> offered = link.candidates();
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.back(), "198.51.100.20:6000");
    std::string route = zknet::route_address();
    if (!route.empty()) {
        ASSERT_EQ(offered.size(), 2u);
        EXPECT_EQ(offered[0], route + ":" + std::to_string(roomtest::port_of(link)));
        // Makes the public address equal to the local one, as on a machine without address
        // translation.
        s.public_address = offered[0];
        EXPECT_EQ(link.candidates().size(), 1u) << "the same address is offered once";
    }
    s.relay_only = 1;
    EXPECT_TRUE(link.candidates().empty());
}

// The 3200 steps of 10 ms cover 32 s, so about two seconds of silence after the knocking are
// watched as well. The packet handed to send at the start must reach no socket, since a hosting
// side that has heard no one only knocks.
TEST_F(RoomRoute, TheHostingSideKnocksOnEveryWayForThirtySecondsAndSendsNothingElse)
{
    roomtest::FakeServer relay(link);
    ASSERT_TRUE(relay.grant_allocation(link, "127.0.0.1:50999"));
    roomtest::Peer a, b;
    link.set_peer({a.address(), b.address()}, "", true);
    const unsigned char packet[] = "ZKNP hello";
    link.send(packet, 10);

    std::vector<Bytes> at_a, at_b;
    std::vector<zknet::StunMessage> relayed;
    for (int step = 0; step < 3200; ++step) {
        clock.advance_ms(10);
        Bytes ignored;
        link.receive(ignored);
        for (auto& d : a.drain(0))
            at_a.push_back(d);
        for (auto& d : b.drain(0))
            at_b.push_back(d);
        for (auto& m : relay.all(zknet::TURN_SEND, 0))
            relayed.push_back(m);
    }
    for (auto& d : a.drain())
        at_a.push_back(d);
    for (auto& d : b.drain())
        at_b.push_back(d);
    for (auto& m : relay.all(zknet::TURN_SEND))
        relayed.push_back(m);

    // Knocks at 0, 150, ... 29,850 ms: 200 on each way.
    const Bytes knock = {'Z', 'K', 'N', 'Q', 0, 0, 0, 0};
    EXPECT_EQ(at_a.size(), 200u);
    EXPECT_EQ(at_b.size(), 200u);
    EXPECT_TRUE(std::all_of(at_a.begin(), at_a.end(), [&](const Bytes& d) { return d == knock; }));
    ASSERT_EQ(relayed.size(), 400u) << "and as many through the relay";
    int to_a = 0;
    for (const auto& m : relayed) {
        zknet::StunAddress peer;
        ASSERT_TRUE(zknet::stun_address(m, zknet::ATTR_XOR_PEER_ADDRESS, peer));
        to_a += peer.port == a.port();
        EXPECT_EQ(zknet::stun_text(m, zknet::ATTR_DATA), text_of(knock));
    }
    EXPECT_EQ(to_a, 200);
    // Counts are kept per way: "d " marks the direct way to an address and "r " the way to it
    // through the relay.
    EXPECT_EQ(s.way_counts["d " + a.address()].sent, 200u);
    EXPECT_EQ(s.way_counts["r " + b.address()].sent, 200u);
}

// A guest without a settled route sends one copy per way: two offered addresses make two direct
// datagrams and two Send messages to the relay.
TEST_F(RoomRoute, TheGuestSendsOnEveryWayAndHearsOnlyThePeersHosts)
{
    roomtest::FakeServer relay(link);
    ASSERT_TRUE(relay.grant_allocation(link, "127.0.0.1:50999"));
    roomtest::Peer a, b;
    link.set_peer({a.address(), b.address()}, "", false);
    const unsigned char packet[] = "ZKNP x";
    link.send(packet, 6);
    EXPECT_EQ(text_of(*a.next()), "ZKNP x");
    EXPECT_EQ(text_of(*b.next()), "ZKNP x");
    auto sends = relay.all(zknet::TURN_SEND, 100);
    ASSERT_EQ(sends.size(), 2u);
    for (const auto& m : sends)
        EXPECT_EQ(zknet::stun_text(m, zknet::ATTR_DATA), "ZKNP x");

    s.relay_only = 1;
    link.send(packet, 6);
    EXPECT_FALSE(a.next(50)) << "a relay-only link sends nothing directly";
    EXPECT_EQ(relay.all(zknet::TURN_SEND, 100).size(), 2u);
    s.relay_only = 0;

    // From a host that is not the peer's: counted, never taken, at most
    // three senders kept. Neither is anything that is not "ZKN".
    link.set_peer({"127.0.0.2:9"}, "", false);
    std::vector<std::unique_ptr<roomtest::Peer>> strangers;
    for (int i = 0; i < 4; ++i) {
        strangers.push_back(std::make_unique<roomtest::Peer>());
        strangers.back()->send_to(relay.link_address, "ZKNP from a stranger");
    }
    Bytes out;
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out));
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out, 20));
    EXPECT_EQ(s.unexpected_count, 4);
    ASSERT_EQ(s.unexpected_senders.size(), 3u);
    EXPECT_EQ(s.unexpected_senders[0], strangers[0]->address());

    // Naming a peer starts the count of unexpected packets afresh. Of the four datagrams sent
    // next, one is delivered and the oversized one is skipped uncounted, which leaves 2.
    link.set_peer({a.address()}, "", false);
    a.send_to(relay.link_address, "hello there");
    a.send_to(relay.link_address, Bytes{'Z', 'K'});
    a.send_to(relay.link_address, "ZKNP" + std::string(2045, 'x'));  // 2049 bytes: skipped
    a.send_to(relay.link_address, "ZKNP from a");
    ASSERT_TRUE(roomtest::receive_after_arrival(link, out));
    EXPECT_EQ(text_of(out), "ZKNP from a");
    EXPECT_EQ(s.unexpected_count, 2);
    EXPECT_EQ(s.chosen_route, a.address());
    EXPECT_FALSE(s.chosen_via_relay);
}

// The early relayed packet is counted under its way but is neither delivered nor allowed to choose
// a route. With the clock 1501 ms further on, such a packet is delivered and moves the choice from
// the direct way to the relay.
TEST_F(RoomRoute, TheHostingSideTakesADirectPacketAtOnceAndARelayedOneOnlyAfterAWait)
{
    roomtest::FakeServer relay(link);
    ASSERT_TRUE(relay.grant_allocation(link, "127.0.0.1:50999"));
    roomtest::Peer a;
    link.set_peer({a.address()}, "", true);
    Bytes out;

    relay.relay_from(a.address(), bytes_of("ZKNP relayed early"));
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out));
    EXPECT_FALSE(s.route_chosen);
    EXPECT_EQ(s.way_counts["r " + a.address()].got, 1u);

    a.send_to(relay.link_address, "ZKNP direct");
    ASSERT_TRUE(roomtest::receive_after_arrival(link, out));
    EXPECT_EQ(text_of(out), "ZKNP direct");
    EXPECT_EQ(s.chosen_route, a.address());
    EXPECT_FALSE(s.chosen_via_relay);

    clock.advance_ms(1501);
    relay.relay_from(a.address(), bytes_of("ZKNP relayed late"));
    ASSERT_TRUE(roomtest::receive_after_arrival(link, out));
    EXPECT_EQ(text_of(out), "ZKNP relayed late");
    EXPECT_TRUE(s.chosen_via_relay) << "the last packet before settling chooses";

    // What the relay passes on from anyone but the peer is never taken.
    relay.relay_from("127.0.0.9:4000", bytes_of("ZKNP from an old peer"));
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out));
    EXPECT_EQ(s.unexpected_senders.back(), "relayed 127.0.0.9:4000");

    link.settle();
    EXPECT_TRUE(link.via_relay());
    const unsigned char packet[] = "ZKNP on the route";
    // Empties the queue of earlier Send messages, so that the count below covers this packet
    // alone.
    relay.all(zknet::TURN_SEND, 20);
    link.send(packet, 17);
    auto sends = relay.all(zknet::TURN_SEND, 100);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(zknet::stun_text(sends[0], zknet::ATTR_DATA), "ZKNP on the route");
    for (const Bytes& d : a.drain())
        EXPECT_NE(text_of(d), "ZKNP on the route") << "not directly";
}

TEST_F(RoomRoute, WithoutALobbyTokenTheHostingSideHearsOnlyThePeersWays)
{
    // Nothing in an untokened session tells a stranger's hello from the
    // peer's: only the hosts the peer offered are listened to.
    roomtest::FakeServer relay(link);
    roomtest::Peer a;
    roomtest::Peer stranger("127.0.0.2");
    link.set_peer({a.address()}, "", true);
    Bytes out;
    stranger.send_to(relay.link_address, "ZKNP from a stranger");
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out));
    EXPECT_FALSE(s.route_chosen);
    EXPECT_EQ(s.unexpected_senders.back(), stranger.address());
    a.send_to(relay.link_address, "ZKNP from the peer");
    ASSERT_TRUE(roomtest::receive_after_arrival(link, out));
    EXPECT_EQ(text_of(out), "ZKNP from the peer");

    // With the lobby's token the session itself refuses strangers, so the
    // link lets their first packets through to it.
    link.set_peer({a.address()}, "", true);
    // Only this flag differs from the first half, where the same stranger was refused.
    s.paired_by_token = 1;
    stranger.send_to(relay.link_address, "ZKNP from a stranger");
    ASSERT_TRUE(roomtest::receive_after_arrival(link, out));
    EXPECT_EQ(text_of(out), "ZKNP from a stranger");
}

// Five knocks come from ports the peer never offered. The first four are appended behind the
// offered address in order of arrival, which makes five candidates; the fifth is dropped and gets
// no traffic.
TEST_F(RoomRoute, TheGuestLearnsAtMostFourPortsOfThePeersHostFromItsKnocks)
{
    roomtest::Peer offered;
    link.set_peer({offered.address()}, "", false);
    std::vector<std::unique_ptr<roomtest::Peer>> mapped;
    for (int i = 0; i < 5; ++i) {
        mapped.push_back(std::make_unique<roomtest::Peer>());
        mapped.back()->send_to(roomtest::loopback_of(link), Bytes{'Z', 'K', 'N', 'Q', 0, 0, 0, 0});
    }
    Bytes out;
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out));
    ASSERT_EQ(s.peer_candidates.size(), 5u);
    EXPECT_EQ(s.learnt_ways, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.peer_candidates[size_t(i) + 1], mapped[size_t(i)]->address());
    EXPECT_EQ(s.way_counts["d " + mapped[0]->address()].knocks, 1u);

    // The learnt ways are sent on like the offered one.
    const unsigned char packet[] = "ZKNP to all";
    link.send(packet, 11);
    EXPECT_TRUE(offered.next());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(mapped[size_t(i)]->next()) << i;
    EXPECT_FALSE(mapped[4]->next(50));
}

// The 1100 steps of 10 ms cover 11 s, one more than the probing lasts, so the count of 100 also
// shows that it stops. The link must stay on the relay both for a wrong answer in time and for a
// right one too late.
TEST_F(RoomRoute, ProbesForADirectWayLastTenSecondsAndOnlyTheRightAnswerInTimeMoves)
{
    roomtest::FakeServer relay(link);
    ASSERT_TRUE(relay.grant_allocation(link, "127.0.0.1:50999"));
    roomtest::Peer a;
    link.set_peer({a.address()}, "", false);
    settle_on_relay(relay, a);

    std::vector<Bytes> probes;
    for (int step = 0; step < 1100; ++step) {
        Bytes ignored;
        link.receive(ignored);
        for (auto& d : a.drain(0))
            probes.push_back(d);
        // Step 250 is 2.5 s in, while answers still count, so only the nonce can be the reason for
        // refusal.
        if (step == 250) {
            // A wrong nonce does not move the link.
            Bytes wrong = probes.back();
            // An answer is the probe itself with its fourth byte changed from U to A; flipping the
            // last byte then spoils the nonce.
            wrong[3] = 'A';
            wrong[15] ^= 0xFF;
            a.send_to(roomtest::loopback_of(link), wrong);
        }
        clock.advance_ms(10);
    }
    for (auto& d : a.drain())
        probes.push_back(d);
    EXPECT_EQ(count_prefix(probes, "ZKNU"), 100) << "every 100 ms for 10 s";
    ASSERT_FALSE(probes.empty());
    EXPECT_EQ(probes[0].size(), 16u);
    // One and the same probe is repeated for the whole period, so an answer made from the first
    // fits them all, and `late` below is wrong in nothing but its time.
    EXPECT_TRUE(std::all_of(probes.begin(), probes.end(), [&](const Bytes& p) { return p == probes[0]; }));

    Bytes late = probes[0];
    late[3] = 'A';
    a.send_to(roomtest::loopback_of(link), late);
    Bytes out;
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out));
    EXPECT_TRUE(link.via_relay()) << "an answer after ten seconds is ignored";
    EXPECT_EQ(s.moved_after, -1);
}

TEST_F(RoomRoute, AMoveOntoTheDirectWayFallsBackOnceWhenItGoesQuiet)
{
    roomtest::FakeServer relay(link);
    ASSERT_TRUE(relay.grant_allocation(link, "127.0.0.1:50999"));
    roomtest::Peer a;
    link.set_peer({a.address()}, "", false);
    settle_on_relay(relay, a);
    Bytes out;
    link.receive(out);
    auto probe = a.next();
    ASSERT_TRUE(probe);
    Bytes answer = *probe;
    answer[3] = 'A';

    clock.advance_ms(300);
    a.send_to(roomtest::loopback_of(link), answer);
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out)) << "answers are not delivered";
    EXPECT_FALSE(link.via_relay());
    EXPECT_EQ(link.route_text(), "to " + a.address());
    // Counted in milliseconds from settling; status_text shows it below as 0.3 s.
    EXPECT_DOUBLE_EQ(s.moved_after, 300);

    a.drain();
    const unsigned char packet[] = "ZKNP direct now";
    link.send(packet, 15);
    EXPECT_EQ(text_of(*a.next()), "ZKNP direct now");

    // Both ways are heard after the move.
    relay.relay_from(a.address(), bytes_of("ZKNP still relayed"));
    ASSERT_TRUE(roomtest::receive_after_arrival(link, out));
    a.send_to(roomtest::loopback_of(link), "ZKNP direct");
    ASSERT_TRUE(roomtest::receive_after_arrival(link, out));

    // A stalled caller is not a quiet way.
    clock.advance_ms(5000);
    // One call after a gap of 5 s: the link could not read packets while nobody called it, so the
    // gap does not count as silence.
    link.receive(out);
    EXPECT_FALSE(link.via_relay());

    // Here the link is called every 100 ms, 21 times, so the silence is real and passes the
    // two-second limit.
    run_for(2100, 100);
    EXPECT_TRUE(link.via_relay()) << "more than 2 s without a direct packet";
    EXPECT_GT(s.fell_back_after, 0);
    std::string line = link.status_text([](const std::string& x) { return x; });
    EXPECT_NE(line.find("; moved from the relay to " + a.address() + " after 0.3 s"), std::string::npos) << line;
    EXPECT_NE(line.find("; the direct way went quiet: back on the relay after"), std::string::npos) << line;

    // The steps of 300, 5000 and 2100 ms put this 7.4 s after settling, inside the ten seconds for
    // answers, so it is the earlier fallback that refuses it and not its age.
    a.send_to(roomtest::loopback_of(link), answer);
    link.receive(out);
    EXPECT_TRUE(link.via_relay()) << "no second move after falling back";
}

// A link settled on the relay ignores direct packets until a whole probe has come straight from
// that address. It then returns the prober's own twelve bytes with the fourth byte turned to A,
// and adds the address to `probers`, whose packets it delivers from then on.
TEST_F(RoomRoute, ASettledSideAnswersProbesThatComeDirectlyAndWholeAndThenHearsTheProber)
{
    roomtest::FakeServer relay(link);
    ASSERT_TRUE(relay.grant_allocation(link, "127.0.0.1:50999"));
    roomtest::Peer a;
    link.set_peer({a.address()}, "", false);
    settle_on_relay(relay, a);
    Bytes out;
    link.receive(out);
    a.drain();

    // Four bytes of mark and twelve of nonce. The first copy goes out one byte short, the second
    // whole but through the relay.
    Bytes probe = {'Z', 'K', 'N', 'U', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    a.send_to(roomtest::loopback_of(link), Bytes(probe.begin(), probe.end() - 1));
    relay.relay_from(a.address(), probe);
    // One call for each of the two datagrams, as the first may return before the second has come
    // in.
    roomtest::receive_after_arrival(link, out);
    roomtest::receive_after_arrival(link, out);
    for (auto& d : a.drain(50))
        EXPECT_NE(d[3], 'A') << "a short or relayed probe gets no answer";
    a.send_to(roomtest::loopback_of(link), "ZKNP not yet");
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out));

    a.send_to(roomtest::loopback_of(link), probe);
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out));
    bool answered = false;
    for (auto& d : a.drain(50))
        answered |= d.size() == 16 && d[3] == 'A' && std::equal(d.begin() + 4, d.end(), probe.begin() + 4);
    EXPECT_TRUE(answered);
    EXPECT_EQ(s.probers, (std::vector<std::string>{a.address()}));
    a.send_to(roomtest::loopback_of(link), "ZKNP moved over");
    ASSERT_TRUE(roomtest::receive_after_arrival(link, out)) << "the other side moved onto this direct way";
    EXPECT_EQ(text_of(out), "ZKNP moved over");
}

// The packet sent after forget_peer comes from the very socket that was heard before, so it is the
// missing peer and not a strange address that gets it refused.
TEST_F(RoomRoute, ForgettingThePeerStopsTheWaysAndANewPeerStartsAfresh)
{
    roomtest::Peer a;
    link.set_peer({a.address()}, "", false);
    a.send_to(roomtest::loopback_of(link), "ZKNP hi");
    Bytes out;
    ASSERT_TRUE(roomtest::receive_after_arrival(link, out));
    link.settle();
    ASSERT_EQ(link.route_text(), "to " + a.address());

    link.forget_peer();
    // Forgetting undoes settle as well: the chosen route goes along with the list of ways.
    EXPECT_EQ(link.route_text(), "no way yet");
    const unsigned char packet[] = "ZKNP";
    link.send(packet, 4);
    EXPECT_FALSE(a.next(50)) << "no peer, no way";
    a.send_to(roomtest::loopback_of(link), "ZKNP hi again");
    EXPECT_FALSE(roomtest::receive_after_arrival(link, out));
}

} // namespace
