// The per-field game hooks on scripted RAM, and the player cards the
// profiles make for the game.
#include "app/game_hooks.h"
#include "settings/settings.h"
#include "tests/game/game_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace gametest;
using orvex2::EditionKind;

// RAM address of the 16-bit timer on zk4halvn. On zk4zam the timer is at 0x24CAD8 instead, and in
// both editions a 32-bit value that belongs to it follows 28 bytes further on.
constexpr std::uint32_t kHalvaneTimer = 0x292558;
// Both are read and written as 16-bit values on zk4halvn, and bit value 1 of inf_energy is the one
// that turns the refill on for this pair.
constexpr std::uint32_t kEnergy1 = 0x37BA40, kEnergyMax1 = 0x37BB28;

// The member order matters: hooks is built from state, shape and window_ratio, so it has to stay
// below them. The lambda reads online at the moment it is called, so a test can change the online
// phase between two runs without building the hooks again.
struct Hooks {
    GameHookState state;
    std::atomic<int> shape{2};
    std::atomic<float> window_ratio{2.0f};
    int online = 0;
    GameHooks hooks{state, shape, window_ratio, [this] { return online; }};
};

TEST(GameHooks, AnUnknownGameIsLeftAloneButStillPublishesItsShapeAndPhase)
{
    BoardPtr board = make_board();
    set_game(*board, 0x00585858, false);
    Hooks h;
    // Starts away from 0 so that the check at the end shows run() resetting the phase instead of
    // finding it untouched.
    h.state.game_phase.phase = 2;  // what the last field said
    // A copy of the first 4 MB of RAM; comparing it after all the runs catches a write made under
    // any of the shapes.
    const std::vector<std::uint8_t> before = snapshot(*board, 0, 0x400000);
    // Shape 4 takes the window's own ratio, here the 2.0 that Hooks starts with. Shape 7 is out of
    // range and falls back to 4:3, yet mode_in_use still reports 7.
    const std::pair<int, float> ratios[] = {{0, 4.0f / 3.0f}, {1, 1.6f}, {2, 16.0f / 9.0f},
                                            {3, 64.0f / 27.0f}, {4, 2.0f},  {7, 4.0f / 3.0f}};
    for (const auto& [shape, ratio] : ratios) {
        h.shape = shape;
        h.hooks.run(*board);
        EXPECT_EQ(h.state.mode_in_use.load(), shape);
        EXPECT_FLOAT_EQ(h.state.picture_ratio.load(), ratio) << shape;
    }
    EXPECT_FALSE(h.state.aspect_patched.load());
    EXPECT_FALSE(h.state.reboot_now.load());
    EXPECT_FALSE(h.state.mode_two.load());
    EXPECT_TRUE(h.state.versus_outcomes.empty());
    EXPECT_TRUE(h.state.title_updates.empty());
    EXPECT_EQ(h.state.game_phase.phase, 0);
    EXPECT_EQ(h.state.game_phase.fighter[0], -1);
    EXPECT_EQ(h.state.game_phase.fighter[1], -1);
    EXPECT_TRUE(snapshot(*board, 0, 0x400000) == before);
}

// The timer never runs down by more than 2 while infinite time is on; a
// jump up or a drop of more than 2 is a new value.
TEST(GameHooks, InfiniteTimeHoldsTheTimerOnTheDiscEditions)
{
    struct Step {
        std::int16_t timer;
        std::int16_t after;
    };
    // Each step is judged against the value held so far. 98 and 97 are drops of 1 and 2 from 99
    // and are put back; 60 is a drop of 39 and becomes the new value, so 59 returns to 60. 0 is a
    // big drop again, -3 is 3 below it and passes, and 40 is a jump up.
    const std::vector<Step> steps = {{99, 99}, {98, 99}, {97, 99}, {60, 60}, {59, 60}, {0, 0}, {-3, -3}, {40, 40}};
    for (EditionKind kind : {EditionKind::zk4halvn, EditionKind::zk4zam}) {
        const std::uint32_t timer = kind == EditionKind::zk4halvn ? kHalvaneTimer : 0x24CAD8;
        BoardPtr board = make_board(kind);
        // The hooks remember the last timer value between calls, so each edition starts with fresh
        // ones; otherwise the 40 that ends one run would be carried into the next.
        Hooks h;
        h.state.inf_time = true;
        for (const Step& s : steps) {
            put16(*board, timer, static_cast<std::uint16_t>(s.timer));
            // The second value has to go back together with the timer. When 98 comes with 0x1062
            // and the timer is restored to 99, this one must read 0x1063 again.
            put32(*board, timer + 28, 0x1000u + static_cast<std::uint16_t>(s.timer));
            h.hooks.keep_time(*board);
            EXPECT_EQ(static_cast<std::int16_t>(get16(*board, timer)), s.after) << s.timer;
            EXPECT_EQ(get32(*board, timer + 28), 0x1000u + static_cast<std::uint16_t>(s.after)) << s.timer;
        }
    }
    // Not on the base edition, a cartridge, or with the setting off.
    for (EditionKind kind : {EditionKind::zk4, EditionKind::zk4zamct, EditionKind::zk4halvn}) {
        BoardPtr board = make_board(kind);
        Hooks h;
        // The setting is on for the two editions that must be left alone and off for zk4halvn, so
        // each of the three cases has exactly one reason for the hook to do nothing.
        h.state.inf_time = kind != EditionKind::zk4halvn;
        // 99 followed by 98 is the drop that would be undone if the hook were active. Both
        // editions' addresses are written, so a hook that picked the wrong one would show up as a
        // 99.
        for (std::int16_t t : {99, 98}) {
            put16(*board, kHalvaneTimer, static_cast<std::uint16_t>(t));
            put16(*board, 0x24CAD8, static_cast<std::uint16_t>(t));
            h.hooks.keep_time(*board);
        }
        EXPECT_EQ(get16(*board, kHalvaneTimer), 98);
        EXPECT_EQ(get16(*board, 0x24CAD8), 98);
    }
}

TEST(GameHooks, InfiniteEnergyRefillsAfterSixtyStillFields)
{
    struct Case {
        std::int16_t most;
        int bits;
        bool refilled;
    };
    // A maximum of 0 or 401 is not believed and gives no refill, and bit value 2 alone does not
    // cover this energy. Only the first case ends at 200.
    for (const Case& c : {Case{200, 1, true}, Case{0, 1, false}, Case{401, 1, false}, Case{200, 2, false}}) {
        BoardPtr board = make_board(EditionKind::zk4halvn);
        Hooks h;
        h.state.inf_energy = c.bits;
        put16(*board, kEnergyMax1, static_cast<std::uint16_t>(c.most));
        put16(*board, kEnergy1, 150);
        // Field 0 sees the drop; the 60th field after it refills.
        for (int field = 0; field <= 60; ++field) {
            h.hooks.keep_energy(*board);
            if (field < 60) {
                ASSERT_EQ(get16(*board, kEnergy1), 150) << field;
            }
        }
        EXPECT_EQ(get16(*board, kEnergy1), c.refilled ? c.most : 150) << c.most << " " << c.bits;
    }
    // A change restarts the count.
    BoardPtr board = make_board(EditionKind::zk4halvn);
    Hooks h;
    h.state.inf_energy = 1;
    put16(*board, kEnergyMax1, 200);
    put16(*board, kEnergy1, 150);
    for (int field = 0; field < 40; ++field)
        h.hooks.keep_energy(*board);
    // By now 40 fields have passed without a refill. The next call sees 120 as a new value and
    // counts as field 0, so 60 more calls reach only the 59th still field; the single call after
    // them refills.
    put16(*board, kEnergy1, 120);
    for (int field = 0; field < 60; ++field)
        h.hooks.keep_energy(*board);
    EXPECT_EQ(get16(*board, kEnergy1), 120);
    h.hooks.keep_energy(*board);
    EXPECT_EQ(get16(*board, kEnergy1), 200);
}

TEST(GameHooks, TheGameKeepsItsOwnCardMembersAndItsNewestWriteBack)
{
    Hooks h;
    orvex2::Zk4Player& copy = h.hooks.copies[1];
    // These members belong to the game's side. They get values that differ from the shared card's,
    // so that any of them being overwritten by cards_into_copies() is noticed.
    copy.renewed_fighter = 5;
    copy.renewed_entry.fill(7);
    copy.pending = 1;
    copy.title_flag = 3;
    copy.sent_owner = 2;
    copy.game_record[0] = 9;
    copy.last_name = "KEPT";
    {
        // The inner block limits the lock to filling the shared card, so it is released again
        // before cards_into_copies() runs.
        std::lock_guard<std::mutex> lock(h.state.cards_lock);
        h.state.cards[1].name = "NEW";
        h.state.cards[1].present = 1;
        h.state.cards[1].owner = 3;
        h.state.cards[1].renewed_fighter = 11;  // the game's member: not taken
        h.state.title_pending[1] = true;
    }
    h.hooks.cards_into_copies();
    EXPECT_EQ(copy.name, "NEW");
    EXPECT_EQ(copy.present, 1);
    EXPECT_EQ(copy.owner, 3);
    EXPECT_EQ(copy.renewed_fighter, 5);
    EXPECT_EQ(copy.pending, 1);
    EXPECT_EQ(copy.title_flag, 3);
    EXPECT_EQ(copy.sent_owner, 2);
    EXPECT_EQ(copy.game_record[0], 9);
    EXPECT_EQ(copy.last_name, "KEPT");
    // Slot 5 shows the sevens of renewed_entry because the write-back is still pending, while its
    // neighbour, slot 4, comes from the shared card, which was never given entries.
    EXPECT_EQ(copy.entries[5], copy.renewed_entry);  // pending: the game sees its own values
    EXPECT_EQ(copy.entries[4], orvex2::kNewCardEntry);

    // A written-back fighter outside 0-15 stores nothing.
    copy.renewed_fighter = 16;
    h.hooks.cards_into_copies();
    // pending is still 1 here, but 16 is one past the last slot. Slot 5 also loses its sevens,
    // since the entries are taken afresh from the shared card on each call.
    for (const TitleBlock& b : copy.entries)
        EXPECT_EQ(b, orvex2::kNewCardEntry);
}

TEST(GameHooks, OnlineMatchesTurnTheStubsAndChallengeTextsOff)
{
    // Both are no-ops on an unknown game; what is checked is that the hook
    // asks the online phase and runs on in every phase.
    BoardPtr board = make_board();
    Hooks h;
    h.state.detail_low = true;
    // The phase in game_phase is a separate value from the online phase the lambda returns, so it
    // stays 0 throughout.
    for (int phase : {0, 3, 4}) {
        h.online = phase;
        h.hooks.run(*board);
        EXPECT_EQ(h.state.game_phase.phase, 0);
    }
}

// Holds the inputs of fill_player_cards() together with the state it writes to. A test may change
// the inputs and call fill() again to have the cards made anew.
struct CardSetup {
    ProfileSet profiles;
    ProgressTable progress{};
    Settings settings;
    GameHookState state;
    CardSetup() { default_profiles(profiles); }
    void fill() { fill_player_cards(state, profiles, progress, settings); }
};

TEST(PlayerCards, WhoGetsACardAndHowItFollowsTheCursor)
{
    struct Case {
        bool panels;
        int style;
        bool no_card_p2;
        bool present[2];
        bool follows;
    };
    // Style 0 follows the cursor, style 1 shows the cards without following, and style 2 shows
    // none. Turning the panels off hides both cards but leaves the following as the style has it,
    // and no_card_p2 takes away only the second side's card.
    const Case cases[] = {{true, 0, false, {true, true}, true},
                          {true, 1, false, {true, true}, false},
                          {true, 2, false, {false, false}, false},
                          {false, 0, false, {false, false}, true},
                          {true, 0, true, {true, false}, true}};
    for (const Case& c : cases) {
        CardSetup s;
        s.settings.card_panels = c.panels;
        s.settings.card_style = c.style;
        s.settings.no_card_p2 = c.no_card_p2;
        s.fill();
        for (int side = 0; side < 2; ++side) {
            EXPECT_EQ(s.state.cards[side].present != 0, c.present[side]) << c.style << " " << side;
            EXPECT_EQ(s.state.cards[side].select_preview != 0, c.follows);
            EXPECT_FALSE(s.state.cards[side].name.empty());  // filled either way
        }
    }
}

TEST(PlayerCards, NamesTitlesRanksAndTheFavourite)
{
    CardSetup s;
    s.profiles.side_profile[0] = 7;  // clamped to profile 4
    // Index 2 has its name emptied below, so its card gets the fallback "PLAYER 3", the index plus
    // one.
    s.profiles.side_profile[1] = 2;
    s.profiles.profiles[3].name = "ZED";
    s.profiles.profiles[2].name = "";
    // A title of 0 becomes -1 and 8 becomes -2; the ordinary ones move down by one, as 1 to 0 and
    // 7 to 6.
    const std::pair<int, int> titles[] = {{0, -1}, {8, -2}, {1, 0}, {7, 6}};
    // Wins and losses both count as games: 3 + 2 here equals the 5 wins of fighter 7.
    s.progress[2][3].wins = 3;
    s.progress[2][3].losses = 2;
    s.progress[2][7].wins = 5;  // a tie: the lower fighter
    s.progress[2][13].wins = 50;  // never the favourite
    const std::pair<int, bool> promotion[] = {{0, true}, {19, true}, {20, false}, {21, false}, {22, true}, {23, true}};
    // Spreads the six point values over fighters 8 to 12 and then 14, stepping over 13. The check
    // further down has to use the same mapping.
    for (size_t k = 0; k < 6; ++k)
        s.progress[2][k + 8 < 13 ? k + 8 : k + 9].rank_points = promotion[k].first;
    s.progress[2][1].title_levels[2] = 5;
    s.progress[2][1].title_points[1] = 0x0102;
    // The last fill() of this loop makes the cards that the rest of the test looks at, so the
    // progress above must be complete before it starts.
    for (const auto& [title, card_title] : titles) {
        s.profiles.profiles[2].title = title;
        s.fill();
        EXPECT_EQ(s.state.cards[1].title, card_title) << title;
    }
    const orvex2::Zk4Player& a = s.state.cards[0];
    const orvex2::Zk4Player& b = s.state.cards[1];
    EXPECT_EQ(a.name, "ZED");
    EXPECT_EQ(a.owner, 3);
    EXPECT_EQ(a.fighter, 0);  // no games at all
    EXPECT_EQ(b.name, "PLAYER 3");
    EXPECT_EQ(b.owner, 2);
    EXPECT_EQ(b.fighter, 3);
    EXPECT_EQ(b.stats[3].wins, 3);
    EXPECT_EQ(b.stats[3].losses, 2);
    for (size_t k = 0; k < 6; ++k) {
        const size_t f = k + 8 < 13 ? k + 8 : k + 9;
        EXPECT_EQ(b.stats[f].rank_up != 0, promotion[k].second) << promotion[k].first;
    }
    EXPECT_EQ(b.entries[1][5], 5);  // level 2 at byte 3 + 2
    // The points 0x0102 are stored low byte first: 0x02 at byte 14, 0x01 at byte 15.
    EXPECT_EQ(b.entries[1][14], 0x02);
    EXPECT_EQ(b.entries[1][15], 0x01);
    EXPECT_EQ(b.entries[1][1], 1);  // the highest title shown

    // Only fighter 13 has games: the favourite is 0.
    CardSetup t;
    t.progress[0][13].wins = 4;
    t.fill();
    EXPECT_EQ(t.state.cards[0].fighter, 0);
}

TEST(PlayerCards, RecolourLooksFollowTheSavedLooksAndTheEarnedItems)
{
    CardSetup s;
    // The comma makes fill() run before the flag is read.
    EXPECT_FALSE((s.fill(), s.state.recolour_on));  // all 32 looks empty

    Profile& p = s.profiles.profiles[1];
    // Fighter 4 of profile 1 uses its look number 2; the result appears under side 1 and fighter 4
    // in recolour_looks.
    p.active[4] = 2;
    p.looks[4][2].look.items[0] = 9;  // not earned
    // With item 9 taken out, this colour still keeps the look from being an empty one, so
    // recolour_on is set.
    p.looks[4][2].look.rgb[1] = 0x1FF0000;
    s.fill();
    EXPECT_TRUE(s.state.recolour_on);
    const orvex2::Zk4Look& stripped = s.state.recolour_looks[1][4];
    EXPECT_EQ(stripped.items[0], 0);
    EXPECT_EQ(s.state.recolour_looks[0][4], orvex2::Zk4Look{});

    // With all_items on, the earned check no longer applies and the look goes over whole, item 9
    // included.
    s.settings.all_items = true;
    s.fill();
    EXPECT_EQ(s.state.recolour_looks[1][4], p.looks[4][2].look);
}

} // namespace
