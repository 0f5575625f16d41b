// The room link's relay login and upkeep in virtual time, against a relay
// played by hand: credentials challenges, retransmissions and time limits,
// the granted lifetime and the Refresh, permissions, refusals kept as
// events, forged answers and the release at the end.
#include "net/room_link.h"
#include "tests/net/room/room_fixtures.h"

#include <gtest/gtest.h>

namespace {

using roomtest::Bytes;
using roomtest::answer_to;
using roomtest::attribute;

// The link and the relay played by hand use the same three values, so both arrive at the same
// signing key.
const char* const USER = "zkplayer";
const char* const PASSWORD = "relay-secret";
const char* const REALM = "zk.test";

// The link's time is virtual and moves only when a test advances the clock, but its packets cross
// real loopback sockets. A test therefore advances the clock to make something due, and waits in
// real time for a packet to arrive.
class RoomRelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        s.loopback_ok = 1;
        std::string why;
        ASSERT_TRUE(link.open(why)) << why;
        relay = std::make_unique<roomtest::FakeServer>(link);
    }

    // One receive() lets the link do whatever is due at the clock's present time. The clock isn't
    // moved, so a test can look just before and just after a limit.
    void pump()
    {
        Bytes ignored;
        link.receive(ignored);
    }
    // For use after the relay has answered: delivery takes real time that the virtual clock knows
    // nothing of, so a plain pump could come too early.
    void pump_after_arrival()
    {
        Bytes ignored;
        roomtest::receive_after_arrival(link, ignored);
    }

    // The first, unsigned Allocate answered with a credentials challenge;
    // returns the signed Allocate that follows.
    std::optional<zknet::StunMessage> challenge(const std::string& nonce, Bytes* raw = nullptr)
    {
        link.use_relay(relay->address(), USER, PASSWORD);
        pump();
        auto first = relay->next(zknet::TURN_ALLOCATE);
        // The empty result is left for the caller's ASSERT_TRUE to report, since a fatal assertion
        // can't be used in a function that returns a value.
        if (!first)
            return std::nullopt;
        zknet::StunMessage refusal = answer_to(*first, zknet::TURN_ALLOCATE_ERROR);
        roomtest::add_error(refusal, 401);
        zknet::stun_add(refusal, zknet::ATTR_REALM, std::string(REALM));
        zknet::stun_add(refusal, zknet::ATTR_NONCE, nonce);
        // The refusal goes out unsigned: the link has no realm yet, and without it there is no key
        // to check a signature with.
        relay->answer(refusal);
        pump_after_arrival();
        return relay->next(zknet::TURN_ALLOCATE, 300, raw);
    }

    // Logs in through a challenge and grants the allocation, signed.
    void log_in(uint32_t lifetime = 600)
    {
        auto signed_allocate = challenge("n1");
        ASSERT_TRUE(signed_allocate);
        zknet::StunMessage ok = answer_to(*signed_allocate, zknet::TURN_ALLOCATE_OK);
        roomtest::add_xor_address(ok, zknet::ATTR_XOR_RELAYED_ADDRESS, "127.0.0.1:50123");
        roomtest::add_xor_address(ok, zknet::ATTR_XOR_MAPPED_ADDRESS, "198.51.100.30:7000");
        zknet::stun_add(ok, zknet::ATTR_LIFETIME, roomtest::be32(lifetime));
        // Signed, because a success without the right signature is dropped and the state would
        // stay at 1.
        relay->answer(ok, key());
        pump_after_arrival();
        ASSERT_EQ(s.relay_state, 2);
    }

    // The nonce is not part of the key, so the same key checks requests made before and after a
    // nonce is renewed.
    static Bytes key() { return zknet::long_term_key(USER, REALM, PASSWORD); }

    roomtest::ManualClock clock;
    // Held by pointer so that a test can end the link early. After that, link and s refer to
    // nothing and must not be used. The clock is declared first because the link needs it until
    // its end.
    std::unique_ptr<zknet::RoomLink> owned = std::make_unique<zknet::RoomLink>(clock);
    zknet::RoomLink& link = *owned;
    zknet::RoomLink::Impl& s = *link.impl;
    std::unique_ptr<roomtest::FakeServer> relay;
};

TEST_F(RoomRelay, AChallengeMakesTheNextAllocateCarryTheLongTermCredentials)
{
    link.use_relay(relay->address(), USER, PASSWORD);
    // The login counts from use_relay() on, before anything has been sent, so an owner doesn't
    // take the link for ready too soon.
    EXPECT_FALSE(link.gathered()) << "a login is under way";
    pump();
    Bytes raw;
    auto first = relay->next(zknet::TURN_ALLOCATE, 300, &raw);
    ASSERT_TRUE(first);
    // Only the transport and the lifetime: until the relay's challenge there is no realm or nonce
    // to sign with.
    EXPECT_EQ(first->attributes.size(), 2u);
    ASSERT_TRUE(attribute(*first, zknet::ATTR_REQUESTED_TRANSPORT));
    // 17 is the protocol number of UDP; the three bytes after it are reserved and zero.
    EXPECT_EQ(attribute(*first, zknet::ATTR_REQUESTED_TRANSPORT)->value, (Bytes{17, 0, 0, 0}));
    EXPECT_EQ(attribute(*first, zknet::ATTR_LIFETIME)->value, roomtest::be32(600));
    EXPECT_FALSE(attribute(*first, zknet::ATTR_MESSAGE_INTEGRITY));

    zknet::StunMessage refusal = answer_to(*first, zknet::TURN_ALLOCATE_ERROR);
    roomtest::add_error(refusal, 401);
    zknet::stun_add(refusal, zknet::ATTR_REALM, std::string(REALM));
    zknet::stun_add(refusal, zknet::ATTR_NONCE, std::string("n1"));
    relay->answer(refusal);
    pump_after_arrival();
    auto second = relay->next(zknet::TURN_ALLOCATE, 300, &raw);
    ASSERT_TRUE(second);
    // The signed Allocate is a new request and not a retransmission, so its answer can be told
    // from one to the first.
    EXPECT_NE(second->id, first->id);
    EXPECT_EQ(zknet::stun_text(*second, zknet::ATTR_USERNAME), USER);
    EXPECT_EQ(zknet::stun_text(*second, zknet::ATTR_REALM), REALM);
    EXPECT_EQ(zknet::stun_text(*second, zknet::ATTR_NONCE), "n1");
    // The signature covers what stands before it, so it has to come last.
    EXPECT_EQ(second->attributes.back().type, zknet::ATTR_MESSAGE_INTEGRITY);
    // The check needs the bytes as they were sent, not the parsed message.
    EXPECT_TRUE(zknet::stun_check_integrity(raw.data(), raw.size(), key()));

    // A success without the relay's signature is someone else's: dropped,
    // and the real answer still counts.
    zknet::StunMessage ok = answer_to(*second, zknet::TURN_ALLOCATE_OK);
    roomtest::add_xor_address(ok, zknet::ATTR_XOR_RELAYED_ADDRESS, "127.0.0.1:50123");
    roomtest::add_xor_address(ok, zknet::ATTR_XOR_MAPPED_ADDRESS, "198.51.100.30:7000");
    zknet::stun_add(ok, zknet::ATTR_LIFETIME, roomtest::be32(30));
    // The same answer, with the same id, is sent three times: unsigned, signed with a wrong key,
    // and signed correctly. The first two must not use up the request, or the third would no
    // longer be matched.
    relay->answer(ok);
    pump_after_arrival();
    EXPECT_EQ(s.relay_state, 1);
    relay->answer(ok, zknet::long_term_key(USER, REALM, "another password"));
    pump_after_arrival();
    EXPECT_EQ(s.relay_state, 1);

    relay->answer(ok, key());
    pump_after_arrival();
    EXPECT_EQ(s.relay_state, 2);
    EXPECT_EQ(link.relay_candidate(), "127.0.0.1:50123");
    EXPECT_EQ(s.public_address, "198.51.100.30:7000") << "no STUN answer: the relay's view is taken";
    EXPECT_TRUE(link.gathered());

    // 30 s granted: the Refresh asks for 60 but comes half way through the
    // 30 s granted, well before the allocation would lapse.
    EXPECT_EQ(s.lifetime, 60);
    clock.advance_ms(14900);
    pump();
    EXPECT_FALSE(relay->next(zknet::TURN_REFRESH, 30));
    clock.advance_ms(100);
    pump();
    auto refresh = relay->next(zknet::TURN_REFRESH, 300, &raw);
    ASSERT_TRUE(refresh);
    EXPECT_EQ(attribute(*refresh, zknet::ATTR_LIFETIME)->value, roomtest::be32(60));
    EXPECT_TRUE(zknet::stun_check_integrity(raw.data(), raw.size(), key()));

    // Unanswered, it goes again 20 s later; answered, half way through what
    // the answer grants (or what was granted before, when it says nothing).
    clock.advance_ms(20000);
    pump();
    refresh = relay->next(zknet::TURN_REFRESH);
    ASSERT_TRUE(refresh);
    // This answer names no lifetime, so the earlier grant of 30 s still counts and the next
    // Refresh is due after 15,000 ms, checked here to the millisecond.
    relay->answer(answer_to(*refresh, zknet::TURN_REFRESH_OK), key());
    pump_after_arrival();
    clock.advance_ms(14999);
    pump();
    EXPECT_FALSE(relay->next(zknet::TURN_REFRESH, 30));
    clock.advance_ms(1);
    pump();
    refresh = relay->next(zknet::TURN_REFRESH);
    ASSERT_TRUE(refresh);
    zknet::StunMessage longer = answer_to(*refresh, zknet::TURN_REFRESH_OK);
    // With 300 s granted the next Refresh is due after 150,000 ms: not yet at 149,000, but 1,000
    // ms later.
    zknet::stun_add(longer, zknet::ATTR_LIFETIME, roomtest::be32(300));
    relay->answer(longer, key());
    pump_after_arrival();
    clock.advance_ms(149000);
    pump();
    EXPECT_FALSE(relay->next(zknet::TURN_REFRESH, 30));
    clock.advance_ms(1000);
    pump();
    refresh = relay->next(zknet::TURN_REFRESH);
    ASSERT_TRUE(refresh);

    // A relay that grants next to nothing is still not asked more than every 5 s.
    zknet::StunMessage brief = answer_to(*refresh, zknet::TURN_REFRESH_OK);
    // Half of 2 s would be 1 s, so the lower limit of 5 s takes over: nothing at 4,900 ms and a
    // request at 5,000.
    zknet::stun_add(brief, zknet::ATTR_LIFETIME, roomtest::be32(2));
    relay->answer(brief, key());
    pump_after_arrival();
    clock.advance_ms(4900);
    pump();
    EXPECT_FALSE(relay->next(zknet::TURN_REFRESH, 30));
    clock.advance_ms(100);
    pump();
    EXPECT_TRUE(relay->next(zknet::TURN_REFRESH));
}

TEST_F(RoomRelay, ASecondChallengeOfTheSameRealmRefusesTheLoginButAStaleNonceIsRenewed)
{
    auto signed_allocate = challenge("n1");
    ASSERT_TRUE(signed_allocate);
    zknet::StunMessage stale = answer_to(*signed_allocate, zknet::TURN_ALLOCATE_ERROR);
    // 438 means that the nonce has expired, not that the credentials are wrong, so the login goes
    // on with the new nonce and the state stays at 1.
    roomtest::add_error(stale, 438);
    zknet::stun_add(stale, zknet::ATTR_REALM, std::string(REALM));
    zknet::stun_add(stale, zknet::ATTR_NONCE, std::string("n2"));
    relay->answer(stale);
    pump_after_arrival();
    Bytes raw;
    auto renewed = relay->next(zknet::TURN_ALLOCATE, 300, &raw);
    ASSERT_TRUE(renewed);
    EXPECT_EQ(zknet::stun_text(*renewed, zknet::ATTR_NONCE), "n2");
    EXPECT_TRUE(zknet::stun_check_integrity(raw.data(), raw.size(), key()));
    EXPECT_EQ(s.relay_state, 1);

    zknet::StunMessage again = answer_to(*renewed, zknet::TURN_ALLOCATE_ERROR);
    // The credentials for this realm have already been sent, so another 401 means they were not
    // accepted. Trying again with a new nonce would only repeat the refusal.
    roomtest::add_error(again, 401);
    zknet::stun_add(again, zknet::ATTR_REALM, std::string(REALM));
    zknet::stun_add(again, zknet::ATTR_NONCE, std::string("n3"));
    relay->answer(again);
    pump_after_arrival();
    EXPECT_EQ(s.relay_state, 3);
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].message, "the relay refused the login");
    EXPECT_TRUE(link.gathered());
    EXPECT_EQ(link.relay_candidate(), "");
    // The status line is for display, so the password must not appear in it.
    EXPECT_EQ(link.status_text([](const std::string& a) { return a; }).find(PASSWORD), std::string::npos);
}

TEST_F(RoomRelay, RefusalsEndTheLogin)
{
    struct Case {
        const char* what;
        int code;
        bool nonce;
        const char* event;
    };
    // A 401 or 438 without a nonce leaves nothing to sign the next request with, so it ends the
    // login just like any other error code.
    const Case cases[] = {
        {"an error", 486, false, "the relay refused this side: 486"},
        {"a challenge without a nonce", 401, false, "the relay refused this side: 401"},
        {"a stale nonce without a nonce", 438, false, "the relay refused this side: 438"},
    };
    for (const Case& c : cases) {
        // Each case has its own clock, link and relay, because a refusal leaves the link in state
        // 3 with an event that would spoil the next count.
        roomtest::ManualClock fresh_clock;
        zknet::RoomLink fresh(fresh_clock);
        std::string why;
        ASSERT_TRUE(fresh.open(why));
        roomtest::FakeServer fake(fresh);
        fresh.use_relay(fake.address(), USER, PASSWORD);
        Bytes out;
        fresh.receive(out);
        auto request = fake.next(zknet::TURN_ALLOCATE);
        ASSERT_TRUE(request) << c.what;
        zknet::StunMessage refusal = answer_to(*request, zknet::TURN_ALLOCATE_ERROR);
        roomtest::add_error(refusal, c.code);
        // The realm alone is given in all three cases, which shows that the lack of the nonce is
        // enough to end the login.
        zknet::stun_add(refusal, zknet::ATTR_REALM, std::string(REALM));
        fake.answer(refusal);
        roomtest::receive_after_arrival(fresh, out);
        EXPECT_EQ(fresh.impl->relay_state, 3) << c.what;
        ASSERT_EQ(fresh.impl->events.size(), 1u) << c.what;
        EXPECT_EQ(fresh.impl->events[0].message, c.event) << c.what;
    }
}

TEST_F(RoomRelay, AnUnansweredAllocateGoesEightTimesThenTheLoginFails)
{
    link.use_relay(relay->address(), USER, PASSWORD);
    std::vector<zknet::StunMessage> sent;
    std::vector<double> at;
    double start = clock.ms();
    double failed_at = 0;
    // Steps of 50 ms in virtual time, at most 6 s in all. A failed_at of zero means that the login
    // hasn't failed yet.
    for (int step = 0; step < 120 && !failed_at; ++step) {
        pump();
        if (auto m = relay->next(zknet::TURN_ALLOCATE, 5)) {
            sent.push_back(*m);
            at.push_back(clock.ms() - start);
        }
        // Read before the clock moves on, so the time noted is that of the pump which brought the
        // failure.
        if (s.relay_state == 3)
            failed_at = clock.ms() - start;
        clock.advance_ms(50);
    }
    ASSERT_EQ(sent.size(), 8u);
    for (size_t i = 0; i < sent.size(); ++i) {
        // The eight requests go out at 0, 500 and so on up to 3,500 ms. The failure comes one
        // interval after the last, at 4,000, so the last one also gets its time to be answered.
        EXPECT_DOUBLE_EQ(at[i], 500.0 * double(i));
        EXPECT_EQ(sent[i].id, sent[0].id) << "a retransmission keeps its id";
    }
    EXPECT_DOUBLE_EQ(failed_at, 4000);
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].message, "the relay didn't answer");
    EXPECT_TRUE(link.gathered());

    // An answer to the old request after the failure changes nothing.
    zknet::StunMessage late = answer_to(sent[0], zknet::TURN_ALLOCATE_OK);
    roomtest::add_xor_address(late, zknet::ATTR_XOR_RELAYED_ADDRESS, "127.0.0.1:50123");
    relay->answer(late);
    pump_after_arrival();
    EXPECT_EQ(s.relay_state, 3);
}

TEST_F(RoomRelay, AChallengedLoginThatNeverEndsFailsSixSecondsAfterTheFirstAllocate)
{
    // Each signed Allocate is answered with a stale nonce, which resets the
    // transmission count: only the time limit ends it.
    link.use_relay(relay->address(), USER, PASSWORD);
    double start = clock.ms();
    double failed_at = 0;
    // Up to 10 s of virtual time, well past the limit, so a login that never gives up ends the
    // loop with failed_at still zero and fails the check below.
    for (int step = 0; step < 200 && !failed_at; ++step) {
        pump();
        if (auto m = relay->next(zknet::TURN_ALLOCATE, 5)) {
            zknet::StunMessage stale = answer_to(*m, zknet::TURN_ALLOCATE_ERROR);
            roomtest::add_error(stale, 438);
            zknet::stun_add(stale, zknet::ATTR_REALM, std::string(REALM));
            // A new nonce each time, so each refusal looks like a real renewal and the link has a
            // reason to go on.
            zknet::stun_add(stale, zknet::ATTR_NONCE, "n" + std::to_string(step));
            relay->answer(stale);
            pump_after_arrival();
        }
        if (s.relay_state == 3)
            failed_at = clock.ms() - start;
        clock.advance_ms(50);
    }
    // The limit of 6,000 ms must be passed and not just reached: the pump at exactly 6,000 still
    // goes on, and the next step is at 6,050.
    EXPECT_DOUBLE_EQ(failed_at, 6050);
    ASSERT_FALSE(s.events.empty());
    EXPECT_EQ(s.events.back().message, "the relay didn't answer in time");
}

TEST_F(RoomRelay, ARefusedRefreshEndsTheRelay)
{
    // With 120 s granted, the Refresh is due after 60 s, which is just how far the clock is moved.
    log_in(120);
    clock.advance_ms(60000);
    pump();
    auto refresh = relay->next(zknet::TURN_REFRESH);
    ASSERT_TRUE(refresh);
    zknet::StunMessage refusal = answer_to(*refresh, zknet::TURN_REFRESH_ERROR);
    roomtest::add_error(refusal, 437);
    relay->answer(refusal);
    pump_after_arrival();
    EXPECT_EQ(s.relay_state, 3);
    // The address must go together with the state, or the link would still offer the peer a relay
    // that no longer forwards for it.
    EXPECT_EQ(s.relayed_address, "");
    EXPECT_EQ(link.relay_candidate(), "");
    EXPECT_EQ(s.events.back().message, "the relay refused to keep it: 437");
}

TEST_F(RoomRelay, PermissionsForPublicCandidatesAndTheirAnswersAsEvents)
{
    log_in();
    // Takes away permission requests left over from before, so that the count below starts from
    // none.
    relay->all(zknet::TURN_PERMISSION, 20);
    roomtest::Peer a, b;
    // The guest sends nothing by itself: the private candidate only shows
    // that no permission is asked for it.
    link.set_peer({a.address(), "10.0.0.7:5000", "[2001:db8::5]:6000"}, b.address(), false);
    Bytes raw;
    std::vector<zknet::StunMessage> asked;
    std::vector<Bytes> raws;
    // Reads until none comes for 100 ms, so a request too many would be caught as well. The raw
    // bytes are kept beside each message for the signature check.
    while (auto m = relay->next(zknet::TURN_PERMISSION, 100, &raw)) {
        asked.push_back(*m);
        raws.push_back(raw);
    }
    // The three are for a, for the IPv6 candidate and for the peer's relay b, in that order. The
    // answers below rely on this order.
    ASSERT_EQ(asked.size(), 3u) << "the private candidate gets none";
    zknet::StunAddress peer;
    ASSERT_TRUE(zknet::stun_address(asked[0], zknet::ATTR_XOR_PEER_ADDRESS, peer));
    EXPECT_FALSE(peer.is_v6);
    // A permission is for an address as a whole, so the port is left at 0.
    EXPECT_EQ(peer.port, 0);
    EXPECT_EQ(peer.bytes[0], 127);
    ASSERT_TRUE(zknet::stun_address(asked[1], zknet::ATTR_XOR_PEER_ADDRESS, peer));
    EXPECT_TRUE(peer.is_v6);
    // 0x20 is the first byte of 2001:db8::5.
    EXPECT_EQ(peer.bytes[0], 0x20);
    EXPECT_TRUE(zknet::stun_check_integrity(raws[2].data(), raws[2].size(), key()));

    // The grant is signed, while the two refusals after it are not; the link acts on those all the
    // same.
    relay->answer(answer_to(asked[0], zknet::TURN_PERMISSION_OK), key());
    zknet::StunMessage refusal = answer_to(asked[1], zknet::TURN_PERMISSION_ERROR);
    roomtest::add_error(refusal, 403);
    relay->answer(refusal);
    // The stale nonce brings no refusal event but a new request for the same peer, signed with n9.
    zknet::StunMessage stale = answer_to(asked[2], zknet::TURN_PERMISSION_ERROR);
    roomtest::add_error(stale, 438);
    zknet::stun_add(stale, zknet::ATTR_NONCE, std::string("n9"));
    relay->answer(stale);
    pump_after_arrival();
    // Pumped twice because the three answers are separate packets and need not all be there the
    // first time.
    pump_after_arrival();
    ASSERT_GE(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].message, "the relay let through ");
    EXPECT_EQ(s.events[0].address, a.address());
    EXPECT_EQ(s.events[1].message, "the relay refused ");
    EXPECT_EQ(s.events[1].address, "[2001:db8::5]:6000");
    EXPECT_EQ(s.events[1].detail, ": 403");
    auto renewed = relay->next(zknet::TURN_PERMISSION, 300);
    ASSERT_TRUE(renewed) << "a stale nonce asks again for the same peer";
    EXPECT_EQ(zknet::stun_text(*renewed, zknet::ATTR_NONCE), "n9");

    // The same refusal again adds nothing; past twelve, nothing is kept.
    for (int round = 0; round < 14; ++round) {
        // Setting the same peer again asks for its permission again, which gives each round a
        // request to refuse.
        link.set_peer({"[2001:db8::5]:6000"}, "", false);
        auto m = relay->next(zknet::TURN_PERMISSION, 300);
        ASSERT_TRUE(m) << round;
        zknet::StunMessage no = answer_to(*m, zknet::TURN_PERMISSION_ERROR);
        roomtest::add_error(no, round < 2 ? 403 : 500 + round);
        relay->answer(no);
        pump_after_arrival();
        if (round == 7) {
            EXPECT_EQ(s.events.size(), 8u);
        }
    }
    EXPECT_EQ(s.events.size(), 12u);
    EXPECT_EQ(s.events.back().detail, ": 511");
}

TEST_F(RoomRelay, TheAllocationIsGivenBackSignedWhenTheLinkGoes)
{
    log_in();
    // Takes away any Refresh sent before, so that the next one seen is the release.
    relay->all(zknet::TURN_REFRESH, 20);
    // Destroying the link sends the release. From here on only the relay's own socket is read,
    // since link and s refer to nothing now.
    owned.reset();
    Bytes raw;
    auto release = relay->next(zknet::TURN_REFRESH, 300, &raw);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->attributes[0].type, zknet::ATTR_LIFETIME);
    // A Refresh with a lifetime of 0 ends the allocation at once instead of leaving it to run out.
    // It must be signed like any other Refresh.
    EXPECT_EQ(release->attributes[0].value, roomtest::be32(0));
    EXPECT_TRUE(zknet::stun_check_integrity(raw.data(), raw.size(), key()));
}

} // namespace
