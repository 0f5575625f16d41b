// The local player's record for online play, from its profile.
#include "app/shell_online.h"
#include "customise/ranks.h"
#include "tests/game/game_fixture.h"

#include <gtest/gtest.h>

namespace {

// Holds everything a LocalPlayerSources is built from. The tests change a field here and call view
// again to hand over the new state.
struct Sources {
    Settings settings;
    ProfileSet profiles;
    ProgressTable progress{};
    std::mutex lock;
    int side_profile = 0;

    LocalPlayerSources view(const std::string& game = "zk4cart", std::uint64_t hash = 7)
    {
        return LocalPlayerSources{settings, profiles, progress, side_profile, 2, lock, game, "Title " + game, hash};
    }
};

// Members are built in this order and destroyed in reverse: the adapter needs the board, the side
// needs both and the client needs the side, so the order must stay. filled starts false and is
// kept between calls, which is how fill_local_player knows the identity is already set.
struct Player {
    gametest::BoardPtr board = gametest::make_board();
    zk4net::Adapter adapter{*board};
    BoardSide side{adapter, *board};
    Online client{side};
    bool filled = false;
};

TEST(LocalPlayer, TheProfileChosenAndItsCard)
{
    struct Case {
        int online_profile;
        int side_choice;
        int used;
    } cases[] = {{-1, 2, 2}, {-1, 7, 3}, {-1, -1, 0}, {1, 3, 1}, {5, 0, 3}};
    for (const Case& c : cases) {
        Sources s;
        s.settings.online_profile = c.online_profile;
        s.side_profile = c.side_choice;
        // Only the expected profile gets this name, so reading any other one fails the name
        // checks.
        s.profiles.profiles[c.used].name = "ZED";
        Player p;
        EXPECT_EQ(fill_local_player(p.adapter, p.client, p.filled, s.view()), c.used) << c.online_profile << c.side_choice;
        EXPECT_EQ(p.adapter.own_name, "ZED");
        EXPECT_EQ(p.client.default_name, "ZED");
        EXPECT_EQ(p.adapter.own_card.owner, c.used);
    }

    // A profile without a name: its card says which player it is, and no
    // name goes out as the player's own.
    Sources s;
    Player p;
    fill_local_player(p.adapter, p.client, p.filled, s.view());
    EXPECT_EQ(p.adapter.own_card.name, "PLAYER 1");
    EXPECT_EQ(p.adapter.own_name, "");
    EXPECT_TRUE(p.adapter.own_card.present);
    // The card needs the panels switched on and a style other than 2.
    for (auto [panels, style, shown] : {std::tuple{false, 0, false}, {true, 2, false}, {true, 1, true}}) {
        s.settings.card_panels = panels;
        s.settings.card_style = style;
        fill_local_player(p.adapter, p.client, p.filled, s.view());
        EXPECT_EQ(bool(p.adapter.own_card.present), shown) << panels << style;
    }
    // Player 1 without a card hides it, unless an online profile is chosen.
    s.settings.card_style = 0;
    s.settings.no_card_p1 = true;
    fill_local_player(p.adapter, p.client, p.filled, s.view());
    EXPECT_FALSE(p.adapter.own_card.present);
    // Profile 0 was in use already; what brings the card back is that it is now chosen explicitly
    // and no longer through -1.
    s.settings.online_profile = 0;
    fill_local_player(p.adapter, p.client, p.filled, s.view());
    EXPECT_TRUE(p.adapter.own_card.present);
}

TEST(LocalPlayer, RanksLeaveFighterThirteenOutAndTheIdentityIsFilledOnce)
{
    Sources s;
    s.progress[0][13].rank_points = 500;
    s.progress[0][13].wins = 9;
    // Both fighters have the same points, and 13 has more wins, so only its number can explain why
    // it gets no rank and isn't the face.
    s.progress[0][4].rank_points = 500;
    s.progress[0][4].wins = 3;
    s.progress[0][4].losses = 1;
    s.settings.shape = 4;  // 21:9
    Player p;
    fill_local_player(p.adapter, p.client, p.filled, s.view());
    EXPECT_EQ(p.adapter.own_ranks[4], (zk4net::FighterRecord{rank_level(500), 3, 1}));
    EXPECT_EQ(p.adapter.own_ranks[13], (zk4net::FighterRecord{-1, 0, 0}));
    EXPECT_EQ(p.adapter.own_card.stats[13].wins, 9) << "the card still shows it";
    EXPECT_EQ(p.adapter.own_card.fighter, 4) << "fighter 13 is never the card's face";
    // The shape goes out one lower than in the settings: 4 becomes 3. Fit, 0 in the settings, goes
    // out as 2 below, the same as 16:9.
    EXPECT_EQ(p.adapter.shape, 3);
    EXPECT_EQ(p.client.identity.game_id, "zk4cart");
    EXPECT_EQ(p.client.identity.version, "zk4-online-27");
    EXPECT_EQ(p.client.identity.rom_check, 7u);
    EXPECT_EQ(p.client.game_title, "Title zk4cart");

    // Later calls refresh the player, not the identity.
    s.profiles.profiles[0].name = "LATER";
    s.settings.shape = 0;
    // A different game and hash are passed on purpose: as p.filled is set by now, neither may
    // reach the identity.
    fill_local_player(p.adapter, p.client, p.filled, s.view("zk4zam", 9));
    EXPECT_EQ(p.adapter.own_name, "LATER");
    EXPECT_EQ(p.adapter.shape, 2) << "fit: the shape the picture uses";
    EXPECT_EQ(p.client.identity.game_id, "zk4cart");
    EXPECT_EQ(p.client.identity.rom_check, 7u);
}

} // namespace
