// Through a real TURN server on loopback: a room with a code between two
// players who both hide their addresses, played wholly through its relay;
// and a relay that refuses, asked again from new ports before the activity
// gives up.
#include "net/stun.h"
#include "tests/net/room/room_fixtures.h"
#include "tests/online/online_fixtures.h"
#include "tests/support/lobby/lobby.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using onlinetest::Client;
using zktest::Lobby;

TEST(LobbyRelay, HiddenAddressesPlayThroughTheRelay)
{
    roomtest::Coturn turn;
    if (!turn.running())
        GTEST_SKIP() << turn.why;
    Lobby lobby;
    unsigned port = unsigned(std::stoul(turn.address().substr(turn.address().rfind(':') + 1)));
    lobby.turn_servers({{"127.0.0.1", port, roomtest::Coturn::USER, roomtest::Coturn::PASSWORD}});

    Client host(true, "ANN");
    Client guest(false, "BOB");
    for (Client* c : {&host, &guest}) {
        c->settings.lobby = lobby.url();
        c->settings.hide_ip = true;
    }
    tr::line why;
    ASSERT_TRUE(host.online.host_with_code(host.settings, why, "")) << tr::render_english(why);
    ASSERT_TRUE(onlinetest::drive({&host.online}, [&] { return host.online.waiting == 3; }, 10000));
    EXPECT_EQ(host.online.relay_server, turn.address());
    EXPECT_EQ(host.online.relay_user, roomtest::Coturn::USER);
    ASSERT_TRUE(guest.online.join_with_code(guest.settings, host.online.room_code, why, false)) << tr::render_english(why);
    onlinetest::play_until_the_guest_leaves(host, guest);
    EXPECT_TRUE(host.online.last_end.relayed);

    // What each side offered: no address of its own, only its place on the relay.
    zknet::json::Value offer;
    ASSERT_TRUE(zknet::json::parse(lobby.received("/v1/host")[0].body, offer));
    EXPECT_TRUE(zknet::json::strings(offer.get("cands")).empty());
    EXPECT_EQ(offer.get("relay").text.rfind("127.0.0.1:", 0), 0u);
    // The password never reaches the offer.
    EXPECT_EQ(lobby.received("/v1/host")[0].body.find(roomtest::Coturn::PASSWORD), std::string::npos);
}

TEST(LobbyRelay, HideMyIpAsksARefusingRelayTwiceMoreThenGivesUp)
{
    // A relay that refuses every allocation at once.
    roomtest::Peer relay;
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::thread refuser([&] {
        while (!stop.load()) {
            std::string from;
            auto datagram = relay.next(20, &from);
            if (!datagram)
                continue;
            auto request = roomtest::parse(*datagram);
            if (!request || request->type != zknet::TURN_ALLOCATE)
                continue;
            zknet::StunMessage no = roomtest::answer_to(*request, zknet::TURN_ALLOCATE_ERROR);
            roomtest::add_error(no, 403);
            relay.send_to(from, zknet::stun_encode(no, {}));
            ++refused;
        }
    });
    Lobby lobby;
    lobby.turn_servers({{"127.0.0.1", relay.port(), "u", "p"}});
    Client c(true, "ANN");
    c.settings.lobby = lobby.url();
    c.settings.hide_ip = true;
    tr::line why;
    ASSERT_TRUE(c.online.host_with_code(c.settings, why, ""));
    uint16_t first_port = 0;
    bool done = onlinetest::drive({&c.online}, [&] {
        if (c.online.room_link && !first_port)
            first_port = uint16_t(onlinetest::room_port(c.online));
        return c.online.phase == 0;
    }, 30000);
    stop.store(true);
    refuser.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(c.online.relay_probes, 2);
    EXPECT_EQ(c.online.error.key, tr::HIDE_IP_NO_RELAY);
    // The first login and the first probe reached this relay; the second
    // probe went to port 53 of the same host.
    EXPECT_EQ(refused.load(), 2);
    EXPECT_TRUE(lobby.received("/v1/host").empty()) << "nothing is offered without the relay";
}

} // namespace
