// The room link against a real STUN and TURN server (coturn) on loopback:
// address discovery, the relay login with long-term credentials,
// permissions and relayed data, and two room links that find each other
// directly and through the relay and carry a session of the stand-in game.
#include "net/addresses.h"
#include "net/room_link.h"
#include "net/session.h"
#include "tests/net/room/room_fixtures.h"
#include "tools/net-selftest/stand_in_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace {

using roomtest::Bytes;
using roomtest::Coturn;
using roomtest::text_of;

// One server, started before the suite's first test and deleted after its last, is shared by the
// tests, while each test opens its own links. TwoRoomLinks derives from this class and so runs the
// same set-up again for its own suite; that works because the pointer is cleared at tear-down.
class WithCoturn : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new Coturn(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // A fatal failure here keeps the test body from running, so a server that didn't start shows
    // up as its own reason and not as a row of time-outs.
    void SetUp() override { ASSERT_TRUE(server->running()) << server->why; }

    static std::unique_ptr<zknet::RoomLink> open_link(bool relay_only = false)
    {
        auto link = std::make_unique<zknet::RoomLink>();
        link->impl->loopback_ok = 1;
        std::string why;
        // ASSERT_TRUE can't be used here because it returns without a value; a link that failed to
        // open is still handed back, with the failure recorded.
        EXPECT_TRUE(link->open(why)) << why;
        link->impl->relay_only = relay_only;
        return link;
    }

    // Pumps the links as their owner does every frame until all have
    // gathered; real time, at most 8 s.
    static bool gather(const std::vector<zknet::RoomLink*>& links, const std::string& password = Coturn::PASSWORD)
    {
        // Both logins are started before the first wait, so the links gather side by side within
        // the same 8 s. One server address serves for STUN and for the relay.
        for (auto* link : links) {
            link->use_stun(server->address());
            link->use_relay(server->address(), Coturn::USER, password);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (std::chrono::steady_clock::now() < until) {
            bool all = true;
            for (auto* link : links) {
                Bytes ignored;
                // receive() is also what moves the link along, so it is called until it has
                // nothing more. Packets that come in here are thrown away.
                while (link->receive(ignored)) {
                }
                // No early way out: each link must be pumped in each round, even when an earlier
                // one is still busy. A refused login counts as gathered too, so callers check
                // relay_state themselves.
                all &= link->gathered();
            }
            if (all)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // What an owner would offer, less the route address: tests send to
    // loopback only.
    static std::vector<std::string> loopback_candidates(const zknet::RoomLink& link)
    {
        std::vector<std::string> offered;
        for (const std::string& c : link.candidates())
            if (zknet::host_part(c) == "127.0.0.1")
                offered.push_back(c);
        return offered;
    }

    static Coturn* server;
};

Coturn* WithCoturn::server = nullptr;

TEST_F(WithCoturn, DiscoversThePublicAddressAndAllocatesOnTheRelay)
{
    auto link = open_link();
    ASSERT_TRUE(gather({link.get()}));
    // Nothing translates addresses on loopback, so what the server sees is the socket's own
    // address and port.
    EXPECT_EQ(link->impl->public_address, roomtest::loopback_of(*link));
    // relay_state is 2 once the allocation is granted, 1 while the login is under way and 3 when
    // it has failed.
    EXPECT_EQ(link->impl->relay_state, 2) << link->status_text([](const std::string& a) { return a; });
    std::string relayed = link->relay_candidate();
    EXPECT_EQ(zknet::host_part(relayed), "127.0.0.1");
    EXPECT_NE(relayed, link->impl->public_address);
    EXPECT_EQ(link->impl->realm, Coturn::REALM);
    // lifetime is what the link asks for and never falls below 60 s here, whatever the relay
    // granted; granted holds the relay's own figure.
    EXPECT_GE(link->impl->lifetime, 60);
    EXPECT_EQ(loopback_candidates(*link), (std::vector<std::string>{link->impl->public_address}));
    EXPECT_TRUE(link->impl->events.empty());

    // A Refresh now: its signed answer puts the next one at half the
    // lifetime, where an unanswered one would be asked again in 20 s.
    link->impl->refresh_next = 0;
    // This call sends the Refresh that is now due and moves refresh_next to the 20 s retry. The
    // loop below then waits, about 2 s at most, for the answer to push it beyond 30 s.
    Bytes ignored;
    link->receive(ignored);
    double asked = zknet::steady_clock().now_ms();
    for (int i = 0; i < 100 && link->impl->refresh_next < asked + 30000; ++i)
        roomtest::receive_after_arrival(*link, ignored, 20);
    // granted is in seconds and refresh_next in milliseconds, so half the lifetime is 500 *
    // granted. With 600 s granted the next Refresh is due near 300,000 ms, and the bounds are
    // 150,000 and 600,000.
    EXPECT_GT(link->impl->refresh_next, asked + 250 * link->impl->granted);
    EXPECT_LT(link->impl->refresh_next, asked + 1000 * link->impl->granted);
    EXPECT_EQ(link->impl->relay_state, 2);
}

TEST_F(WithCoturn, AWrongPasswordIsARefusedLogin)
{
    auto link = open_link();
    // Gathering succeeds although the login doesn't: a refusal ends the wait just as a grant does.
    ASSERT_TRUE(gather({link.get()}, "not the password"));
    EXPECT_EQ(link->impl->relay_state, 3);
    EXPECT_EQ(link->relay_candidate(), "");
    std::string line = link->status_text([](const std::string& a) { return a; });
    EXPECT_EQ(line, "relay failed; the relay refused the login");
}

TEST_F(WithCoturn, PermissionsLetThePeerThroughTheRelayBothWays)
{
    auto link = open_link();
    ASSERT_TRUE(gather({link.get()}));
    std::string relayed = link->relay_candidate();
    ASSERT_FALSE(relayed.empty());

    roomtest::Peer peer;
    // The last argument is false for the guest, which sends no knocks by itself, so the permission
    // is the one thing that can raise an event here.
    link->set_peer({peer.address()}, "", false);
    Bytes out;
    for (int i = 0; i < 200 && link->impl->events.empty(); ++i) {
        link->receive(out);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(link->impl->events.size(), 1u);
    // The message ends in a space because the address is kept in a field of its own.
    EXPECT_EQ(link->impl->events[0].message, "the relay let through ");
    EXPECT_EQ(link->impl->events[0].address, peer.address());

    // In through the relay: a Data indication, delivered as relayed.
    peer.send_to(relayed, "ZKNP through the relay");
    ASSERT_TRUE(roomtest::receive_after_arrival(*link, out, 2000));
    EXPECT_EQ(text_of(out), "ZKNP through the relay");
    // The route is named by the peer's address and not the relay's; only chosen_via_relay tells
    // the two ways apart.
    EXPECT_EQ(link->impl->chosen_route, peer.address());
    EXPECT_TRUE(link->impl->chosen_via_relay);

    // Out on both ways: directly, and from the relayed address.
    const unsigned char packet[] = "ZKNP both ways";
    // The length of 14 leaves out the terminating zero of the literal.
    link->send(packet, 14);
    std::vector<std::string> senders;
    for (int i = 0; i < 2; ++i) {
        std::string from;
        auto d = peer.next(2000, &from);
        ASSERT_TRUE(d) << i;
        EXPECT_EQ(text_of(*d), "ZKNP both ways");
        senders.push_back(from);
    }
    // The direct and the relayed copy may arrive in either order, so both lists are sorted before
    // they are compared.
    std::sort(senders.begin(), senders.end());
    std::vector<std::string> want = {roomtest::loopback_of(*link), relayed};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(senders, want);

    // The relay's permission outlives the peer: what it still lets through
    // from the old peer is not taken once the link has another peer.
    link->set_peer({"127.0.0.2:9"}, "", false);
    peer.send_to(relayed, "ZKNP after the peer changed");
    for (int i = 0; i < 100 && link->impl->unexpected_count == 0; ++i) {
        EXPECT_FALSE(roomtest::receive_after_arrival(*link, out, 20));
    }
    EXPECT_EQ(link->impl->unexpected_senders, (std::vector<std::string>{"relayed " + peer.address()}));
}

// The session holds plain pointers to the link and the game. Members are destroyed in reverse
// order, so the session must stay declared after both.
struct Side {
    std::unique_ptr<zknet::RoomLink> link;
    std::unique_ptr<selftest::StandInGame> game;
    std::unique_ptr<zknet::Session> session;
    std::map<uint32_t, uint64_t> hashes;
    // Zero means that the first frame hasn't been scheduled yet.
    double next_frame = 0;
};

// The two sides differ in the name only; game, version and ROM check are the same for both.
zknet::Session::Identity identity(const char* name)
{
    zknet::Session::Identity id;
    id.game_id = "stand-in";
    id.version = "zk4-online-27";
    id.rom_check = 0x0123456789abcdefull;
    id.name = name;
    return id;
}

// Both sides play `frames` frames of scripted input in real time, each
// stepping when its frame is due; false when the time runs out first.
bool play(Side& host, Side& guest, uint32_t frames, double limit_ms)
{
    const zknet::Clock& clock = zknet::steady_clock();
    double start = clock.now_ms();
    while (clock.now_ms() - start < limit_ms) {
        bool done = true;
        for (Side* side : {&host, &guest}) {
            zknet::Session& s = *side->session;
            double now = clock.now_ms();
            s.poll(now);
            // State 2 gives up at once, so a session that has ended doesn't use up the whole time
            // limit.
            if (s.state == 2)
                return false;
            if (s.state == 1 && s.frames_run < frames) {
                if (side->next_frame == 0)
                    side->next_frame = now;
                if (side->next_frame <= now) {
                    // Input is given for a later frame than the one about to run: with a delay of
                    // 2 and no frame run yet, it is the script's input for frame 2.
                    uint32_t frame = s.frames_run + uint32_t(s.config.input_delay);
                    // The due time moves only when the step was taken, so a refused step is tried
                    // again in the next round. Adding frame_ms to the old due time, not to now,
                    // lets a late side catch up.
                    if (s.step(selftest::scripted_input(s.is_host ? 1 : 2, frame)))
                        side->next_frame += s.config.frame_ms;
                }
            }
            side->hashes.insert(s.own_hashes.begin(), s.own_hashes.end());
            // A side that has run its frames stops stepping but is still polled, so the other side
            // can go on getting what it needs to finish.
            done &= s.state == 1 && s.frames_run >= frames;
        }
        if (done)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class TwoRoomLinks : public WithCoturn {
protected:
    // The order matters: candidates and relay addresses exist only after gathering, each link must
    // know its peer before the sessions talk, and the sessions take pointers to links and games
    // made before them.
    void start(bool relay_only)
    {
        host.link = open_link(relay_only);
        guest.link = open_link(relay_only);
        ASSERT_TRUE(gather({host.link.get(), guest.link.get()}));
        ASSERT_EQ(host.link->impl->relay_state, 2);
        ASSERT_EQ(guest.link->impl->relay_state, 2);
        // What the lobby passes between the two offers.
        host.link->set_peer(loopback_candidates(*guest.link), guest.link->relay_candidate(), true);
        guest.link->set_peer(loopback_candidates(*host.link), host.link->relay_candidate(), false);

        zknet::Session::Config config;
        config.input_delay = 2;
        config.hash_interval = 30;
        host.game = std::make_unique<selftest::StandInGame>(true);
        guest.game = std::make_unique<selftest::StandInGame>(false);
        // Only the host brings a blob; the guest starts with none. The bytes follow a pattern that
        // wraps at 256: index 20 gives 265, stored as 9.
        std::vector<unsigned char> blob(3000);
        for (size_t i = 0; i < blob.size(); ++i)
            blob[i] = static_cast<unsigned char>(i * 13 + 5);
        host.session = std::make_unique<zknet::Session>(host.link.get(), host.game.get(), identity("HOST"), config,
            true, blob);
        guest.session = std::make_unique<zknet::Session>(guest.link.get(), guest.game.get(), identity("GUEST"), config,
            false, std::vector<unsigned char>());
    }

    void expect_in_step(uint32_t frames)
    {
        for (Side* side : {&host, &guest})
            ASSERT_EQ(side->session->state, 1) << (side->session->events.empty() ? "" : side->session->events.back().text);
        int compared = 0;
        // The sides may stop a few frames apart, so only frames that both have hashed are
        // compared.
        for (const auto& [frame, hash] : host.hashes) {
            auto other = guest.hashes.find(frame);
            if (other == guest.hashes.end())
                continue;
            EXPECT_EQ(hash, other->second) << "frame " << frame;
            ++compared;
        }
        // Without this count, two sides with no hashed frame in common would pass unnoticed.
        EXPECT_GE(compared, 2);
        EXPECT_GE(host.session->frames_run, frames);
        EXPECT_GE(guest.session->frames_run, frames);
        // What the host received must be what the guest played, frame by frame. The comparison
        // ends at the shorter list because the last inputs may still be on their way.
        for (size_t f = 0; f < host.session->remote_inputs.size() && f < guest.session->local_inputs.size(); ++f)
            ASSERT_EQ(host.session->remote_inputs[f], guest.session->local_inputs[f]) << f;
    }

    std::string status(const Side& side) const
    {
        return side.link->route_text() + " / " + side.link->status_text([](const std::string& a) { return a; });
    }

    Side host, guest;
};

TEST_F(TwoRoomLinks, FindEachOtherDirectlyAndPlay)
{
    start(false);
    // The limit of 30 s covers the search for a way, the start of the session and the 120 frames
    // in real time.
    ASSERT_TRUE(play(host, guest, 120, 30000)) << status(host) << "\n" << status(guest);
    expect_in_step(120);
    EXPECT_FALSE(host.link->via_relay()) << status(host);
    EXPECT_FALSE(guest.link->via_relay()) << status(guest);
    EXPECT_EQ(host.link->route_text(), "to " + guest.link->impl->public_address);
    EXPECT_EQ(guest.link->route_text(), "to " + host.link->impl->public_address);
}

TEST_F(TwoRoomLinks, FindEachOtherThroughTheRelayAndPlay)
{
    start(true);
    EXPECT_TRUE(host.link->candidates().empty()) << "a relay-only link offers no address of its own";
    ASSERT_TRUE(play(host, guest, 120, 30000)) << status(host) << "\n" << status(guest);
    expect_in_step(120);
    EXPECT_TRUE(host.link->via_relay()) << status(host);
    EXPECT_TRUE(guest.link->via_relay()) << status(guest);
    // The host sends from its own allocation to the guest's relayed address, so the route names
    // the guest's relay candidate and not its public address.
    EXPECT_EQ(host.link->route_text(), "through this side's relay to " + guest.link->relay_candidate());
}

} // namespace
