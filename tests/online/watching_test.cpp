// Watching through the online client: the entry's refusals, and a match of
// two clients on the stand-in game fed to the tests' lobby and followed by
// a third client that comes late.
#include "tests/online/online_fixtures.h"
#include "tests/support/lobby/lobby.h"
#include "tests/support/lobby/stun_responder.h"
#include "tests/support/lobby/watch_routes.h"

#include <gtest/gtest.h>

namespace {

using onlinetest::Client;

TEST(Watching, TheEntryRefusesABadCodeAnUnreadySideAndAPlainHttpLobby)
{
    struct Case {
        const char* code;
        bool ready;
        const char* lobby;
        int key;
        uint32_t activity;  // 0: the running activity was left alone
    };
    const Case cases[] = {
        {"QX7KM", true, "https://lobby.example", tr::WATCH_CODE_BAD, 0},
        {"QX7-KMP", false, "https://lobby.example", tr::ONLINE_NOT_READY, 0},
        {"qx7kmp", true, "http://lobby.example", tr::LOBBY_NOT_HTTPS, 6},
    };
    for (const Case& c : cases) {
        Client client(false, "CAT");
        if (!c.ready)
            client.online.identity.game_id.clear();
        client.settings.lobby = c.lobby;
        tr::line why;
        EXPECT_FALSE(client.online.watch_by_code(client.settings, c.code, why)) << c.code;
        EXPECT_EQ(why.key, c.key) << c.code;
        EXPECT_EQ(client.online.activity, c.activity) << c.code;
        EXPECT_NE(client.online.phase, 4u) << c.code;
    }
}

TEST(Watching, ALateWatcherFollowsTheFedMatchToItsEnd)
{
    zktest::Lobby lobby;
    zktest::StunResponder stun;
    lobby.hold_polls_ms(300);
    Client host(true, "ANN");
    Client guest(false, "BOB");
    Client watcher(false, "CAT");
    for (Client* c : {&host, &guest, &watcher}) {
        c->settings.lobby = lobby.url();
        c->online.stun_name = stun.address();
    }
    tr::line why;
    ASSERT_TRUE(host.online.host_with_code(host.settings, why, "QX7KMP")) << tr::render_english(why);
    ASSERT_TRUE(onlinetest::drive({&host.online}, [&] { return host.online.waiting == 3; }, 5000));
    ASSERT_TRUE(guest.online.join_with_code(guest.settings, "QX7KMP", why, false)) << tr::render_english(why);
    ASSERT_TRUE(onlinetest::drive({&host.online, &guest.online}, [&] { return lobby.watch().frames("QX7KMP") >= 300; }))
        << "the host's feed";

    // The room's code names its match too, as a typed code does. The shell
    // polls every turn, so the client knows the time when watching begins.
    watcher.online.poll(onlinetest::now_ms());
    ASSERT_TRUE(watcher.online.watch_by_code(watcher.settings, "QX7-KMP", why)) << tr::render_english(why);
    EXPECT_EQ(watcher.online.phase, 4u);
    EXPECT_EQ(watcher.online.activity, 6u);
    std::vector<Online*> all = {&host.online, &guest.online, &watcher.online};
    ASSERT_TRUE(onlinetest::drive(all, [&] { return watcher.online.watched_frames() >= 500; }))
        << watcher.online.watch_status();
    EXPECT_EQ(watcher.online.phase, 4u);
    EXPECT_FALSE(watcher.online.watch_match_over());
    EXPECT_EQ(watcher.side.stand_in.blob_taken, host.side.stand_in.blob_taken);

    // The players' match ends: the host's last record says so, and the
    // watcher runs every frame the lobby has, then calls it over.
    guest.online.stop_all();
    ASSERT_TRUE(onlinetest::drive(all, [&] { return lobby.watch().ended("QX7KMP"); }, 5000));
    ASSERT_TRUE(onlinetest::drive({&watcher.online}, [&] { return watcher.online.watch_match_over(); }, 20000))
        << watcher.online.watch_status();
    EXPECT_EQ(watcher.online.watched_frames(), lobby.watch().frames("QX7KMP"));
    EXPECT_GE(lobby.received("/v1/watch/seen").size(), 1u);
}

} // namespace
