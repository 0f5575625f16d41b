// A room with a code between two players who both hide their addresses:
// the lobby hands out a real TURN server on loopback, and the whole match
// runs through its relay.
#include "tests/net/room/room_fixtures.h"
#include "tests/online/room_lobby.h"

#include <gtest/gtest.h>

namespace {

using onlinetest::Client;
using onlinetest::RoomLobby;

TEST(LobbyRelay, HiddenAddressesPlayThroughTheRelay)
{
    roomtest::Coturn turn;
    if (!turn.running())
        GTEST_SKIP() << turn.why;
    RoomLobby rooms;
    rooms.forward = true;
    std::string port = turn.address().substr(turn.address().rfind(':') + 1);
    rooms.lobby.answer("POST", "/v1/turn", zktest::Lobby::Answer{200,
        std::string("{\"country\":\"DE\",\"servers\":[{\"host\":\"127.0.0.1\",\"port\":") + port +
            ",\"username\":\"" + roomtest::Coturn::USER + "\",\"credential\":\"" + roomtest::Coturn::PASSWORD + "\"}]}"});

    Client host(true, "ANN");
    Client guest(false, "BOB");
    for (Client* c : {&host, &guest}) {
        c->settings.lobby = rooms.lobby.url();
        c->settings.hide_ip = true;
    }
    tr::line why;
    ASSERT_TRUE(host.online.host_with_code(host.settings, why, "")) << tr::render_english(why);
    ASSERT_TRUE(onlinetest::drive({&host.online}, [&] { return host.online.waiting == 3; }, 10000));
    EXPECT_EQ(host.online.relay_server, turn.address());
    EXPECT_EQ(host.online.relay_user, roomtest::Coturn::USER);
    ASSERT_TRUE(guest.online.join_with_code(guest.settings, "KXQ4M7", why, false)) << tr::render_english(why);
    onlinetest::play_until_the_guest_leaves(host, guest);
    EXPECT_TRUE(host.online.last_end.relayed);

    // What each side offered: no address of its own, only its place on the relay.
    zknet::json::Value offer;
    ASSERT_TRUE(zknet::json::parse(rooms.lobby.received("/v1/host")[0].body, offer));
    EXPECT_TRUE(zknet::json::strings(offer.get("cands")).empty());
    EXPECT_EQ(offer.get("relay").text.rfind("127.0.0.1:", 0), 0u);
    // The password never reaches the log or the offer.
    EXPECT_EQ(rooms.lobby.received("/v1/host")[0].body.find(roomtest::Coturn::PASSWORD), std::string::npos);
}

} // namespace
