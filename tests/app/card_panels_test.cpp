// The card panels' choices: which editions draw their own, a side's record
// for the sprite drawer, and when the sprites are made again.
#include "app/card_panels.h"
#include "game/edition.h"

#include <gtest/gtest.h>

namespace {

using orvex2::EditionKind;

TEST(CardPanelChoice, TheGameDrawsItsOwnOnlyOnTheTwoDiscEditions)
{
    // The two answers are checked apart because they differ: zk4zam draws its own cards without
    // being compact, while zk4halvn does both.
    struct Case {
        EditionKind kind;
        bool game_draws, compact;
    } cases[] = {{EditionKind::zk4, false, false},       {EditionKind::zk4cart, false, false},
                 {EditionKind::zk4zamct, false, false},  {EditionKind::zk4zam, true, false},
                 {EditionKind::zk4halvn, true, true}};
    for (const Case& c : cases) {
        // All rows share this line, so the edition's number in the message tells which one failed.
        EXPECT_EQ(game_draws_cards(&orvex2::edition(c.kind)), c.game_draws) << static_cast<int>(c.kind);
        EXPECT_EQ(compact_cards(&orvex2::edition(c.kind)), c.compact);
    }
    // A null edition must be accepted and answers no to both questions.
    EXPECT_FALSE(game_draws_cards(nullptr));
    EXPECT_FALSE(compact_cards(nullptr));
}

TEST(CardPanelChoice, ARankedSideCarriesItsRankAndRecord)
{
    PanelSide ranked{true, "ANN", true, 10, 7, 3};
    // The second argument comes back as the panels flag, true here and false for BOB below.
    const CardPanelInfo a = card_info(ranked, true);
    EXPECT_TRUE(a.present);
    EXPECT_EQ(a.name, "ANN");
    EXPECT_EQ(a.rank, 10);
    EXPECT_EQ(a.rank_name, "1st dan");
    EXPECT_EQ(a.wins, 7);
    EXPECT_EQ(a.losses, 3);
    EXPECT_TRUE(a.panels);
    // Fighter 13 and unknown fighters: a name without rank or record.
    const CardPanelInfo b = card_info(PanelSide{true, "BOB", false, 4, 9, 9}, false);
    // The third field is false, so the 4 and the 9 wins passed in are dropped for -1 and 0.
    EXPECT_EQ(b.rank, -1);
    EXPECT_EQ(b.wins, 0);
    EXPECT_FALSE(b.panels);
}

TEST(CardPanelChoice, SpritesAreMadeAgainForANewImageOrALostRenderer)
{
    // Both images have the same size and bytes, so only their addresses can tell them apart.
    std::vector<std::uint8_t> image(300, 1), other(300, 1);
    CardPanelState state;
    EXPECT_TRUE(sprites_stale(state, image));
    state.made_from = image.data();
    state.made_from_size = image.size();
    EXPECT_FALSE(sprites_stale(state, image));
    EXPECT_TRUE(sprites_stale(state, other));
    // Pointer and size still match the image here, so reload alone must force the remake.
    state.reload = true;
    EXPECT_TRUE(sprites_stale(state, image));
}

} // namespace
