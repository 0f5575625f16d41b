// The main loop's results step: versus games played on scripted RAM through
// the per-field hooks into the profiles, the unlock cards they earn, and the
// game's title write-backs merged into the fighters' title blocks.
#include "app/results_step.h"
#include "settings/settings.h"
#include "tests/firmware/profiles/profile_layout.h"
#include "tests/game/game_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace gametest;
using orvex2::EditionKind;

// Takes game results from RAM fields to stored progress and checks each stage. One test runs a
// scripted game through GameHooks and merges the outcomes it leaves. Others feed hand-made
// outcomes, progress changes and title updates straight to the functions under test. Merges write
// into the progress table, indexed by profile and then fighter, and side_profile has to be set
// beforehand because it decides the row. Merging tests start from fresh default profiles, so
// untouched entries can be compared with empty ones.
struct Profiles {
    ProfileSet profiles;
    ProgressTable progress{};
    Settings settings;
    Profiles() { default_profiles(profiles); }
};

// The state the profile set's script keeps in RAM, for one field of its
// cycle.
void script_field(orvex2::Board& board, int t)
{
    // Two neighbouring entries share a first byte while their words differ: entries 2 and 3 both
    // hold 1, with 0x102 and 0x103.
    for (unsigned i = 0; i < PROFILE_ITEMS; ++i) {
        put8(board, PROFILE_ENTRIES + 12 * i, static_cast<std::uint8_t>(i / 2));
        put32(board, PROFILE_ENTRIES + 12 * i + 4, 0x100 + i);
    }
    // The fighter number written into a side's record also picks its 16-byte part table, so both
    // places must use the same number. Both tables point at the one entry list.
    const int fighters[2] = {PROFILE_FIGHTER_1, PROFILE_FIGHTER_2};
    for (unsigned s = 0; s < 2; ++s) {
        put32(board, PROFILE_PART_TABLES + 16 * static_cast<unsigned>(fighters[s]), PROFILE_ITEMS);
        put32(board, PROFILE_PART_TABLES + 16 * static_cast<unsigned>(fighters[s]) + 4, ptr(PROFILE_ENTRIES));
        put8(board, PROFILE_RECORDS + PROFILE_RECORD_STRIDE * s + 3, static_cast<std::uint8_t>(fighters[s]));
        put8(board, PROFILE_JOINED + s, 4);
    }
    put32(board, PROFILE_SCREEN, 3);
    // From this field on side 0 leads 2 to 1, which makes it the winner once the mode turns to
    // ended.
    const bool rounds = t >= PROFILE_ROUNDS_AT;
    put8(board, PROFILE_WINS, rounds ? 2 : 0);
    put8(board, PROFILE_WINS + 1, rounds ? 1 : 0);
    // The tests run in rising order, so a field equal to PROFILE_FIGHT_AT is already versus and
    // one equal to PROFILE_END_AT is already ended.
    put32(board, PROFILE_MODE, t < PROFILE_FIGHT_AT ? PROFILE_MODE_SELECT
                               : t < PROFILE_END_AT ? PROFILE_MODE_VERSUS
                                                    : PROFILE_MODE_ENDED);
}

TEST(ResultsStep, AVersusGameOnScriptedRamReachesTheProfiles)
{
    BoardPtr board = make_board(EditionKind::zk4halvn);
    GameHookState state;
    std::atomic<int> shape{0};
    std::atomic<float> ratio{4.0f / 3.0f};
    GameHooks hooks(state, shape, ratio, {});
    // The script's RAM changes only at these thresholds, so one field for each stage is enough.
    // They must run in order on the same hooks. The extra field after the end shows that an ended
    // game isn't reported twice.
    for (int t : {0, PROFILE_FIGHT_AT, PROFILE_ROUNDS_AT, PROFILE_END_AT, PROFILE_END_AT + 1}) {
        script_field(*board, t);
        hooks.run(*board);
    }
    ASSERT_EQ(state.versus_outcomes.size(), 2u);
    EXPECT_EQ(state.versus_outcomes[0].items[0], (std::vector<std::uint8_t>{1, 2}));

    Profiles p;
    // Side 0 keeps its default, profile 0, so the two sides' results land in different rows.
    p.profiles.side_profile[1] = 2;
    std::vector<UnlockCard> cards;
    ASSERT_TRUE(merge_versus_outcomes(state.versus_outcomes, p.profiles, p.settings, p.progress,
                                      orvex2::edition_of(*board), cards));
    // The winner against a person: two points, a level and two items (one
    // for the win, one for the level).
    const FighterProgress& won = p.progress[0][PROFILE_FIGHTER_1];
    EXPECT_EQ(won.wins, 1);
    EXPECT_EQ(won.rank_points, 2);
    int earned = 0;
    // Items are numbered from 1. Counting them leaves open which ones were given.
    for (unsigned item = 1; item <= PROFILE_ITEMS; ++item)
        earned += won.has_item(item);
    EXPECT_EQ(earned, 2);
    const FighterProgress& lost = p.progress[2][PROFILE_FIGHTER_2];
    EXPECT_EQ(lost.losses, 1);
    EXPECT_EQ(lost.rank_points, 0);
    // Comparing the whole entry also shows that the loser gained no item and no title data.
    EXPECT_EQ(lost, (FighterProgress{0, 0, 1}));

    // All three cards are the winner's, one for the rank and two for the items; the loss adds
    // none. The assert guards the indexing below.
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].label_text, "Rank up");
    EXPECT_EQ(cards[0].big_text, "9");
    EXPECT_EQ(cards[0].small_text, "KYU");
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(cards[i].label_text, "New item");
        EXPECT_TRUE(cards[i].big_text == "01" || cards[i].big_text == "02") << cards[i].big_text;
        EXPECT_EQ(cards[i].title_text, "Item " + cards[i].big_text);
        EXPECT_EQ(cards[i].sub_line, "Fighter 4");
    }
}

// Each case merges a single loss. An outcome's own profile goes first, and -1 falls back to the
// side's profile unless that side plays without a card.
TEST(ResultsStep, WhoseProfileAnOutcomeCountsFor)
{
    struct Case {
        int side, fighter, profile;
        bool no_card_p1;
        int counted_profile;  // -1: dropped
    };
    // Profile 9 becomes 3, the last of the four rows. Fighters 16 and -1 lie just outside the
    // valid 0 to 15, so their outcomes are dropped and not clamped.
    const Case cases[] = {
        {0, 3, -1, false, 1},  // side 1's choice
        {0, 3, -1, true, -1},  // no card, no profile of its own
        {0, 3, 2, true, 2},    // an online match's own profile
        {1, 3, 9, false, 3},   // clamped
        {0, 16, -1, false, -1},
        {0, -1, -1, false, -1},
    };
    for (const Case& c : cases) {
        Profiles p;
        p.profiles.side_profile[0] = 1;
        p.settings.no_card_p1 = c.no_card_p1;
        VersusOutcome o;
        o.result = VersusResult{c.side, c.fighter, 0, 0, 1};
        o.profile = c.profile;
        std::vector<UnlockCard> cards;
        EXPECT_EQ(merge_versus_outcomes({o}, p.profiles, p.settings, p.progress, nullptr, cards),
                  c.counted_profile >= 0);
        // All 64 entries are checked, so a loss written to a wrong place shows up too. With
        // counted_profile at -1 no row matches, and every entry must stay at zero.
        for (int profile = 0; profile < 4; ++profile)
            for (int f = 0; f < 16; ++f)
                EXPECT_EQ(p.progress[profile][f].losses, profile == c.counted_profile && f == c.fighter ? 1 : 0)
                    << c.side << " " << c.fighter << " " << c.profile;
    }
}

TEST(ResultsStep, UnlockCardsComeInTheirOrder)
{
    // The place of the list names the kind of item and the place within it gives the number: item
    // 5 is second in the second list, hence "02" and "Face" below.
    const std::vector<std::uint8_t> items[4] = {{4}, {9, 5}, {}, {}};
    // Fighter 2 rises from level 8 to 10 and earns items 5 and 200. The two levels still make a
    // single rank card.
    ProgressChange change{2, 8, 10, {5, 200}};
    const std::vector<UnlockCard> last = unlock_cards(change, items, &orvex2::edition(EditionKind::zk4halvn));
    // One rank card, two unlocks, then two items in the order they were earned.
    ASSERT_EQ(last.size(), 5u);
    EXPECT_EQ(last[0].label_text, "Rank up");
    EXPECT_EQ(last[0].big_text, "1");
    EXPECT_EQ(last[0].small_text, "DAN");
    EXPECT_EQ(last[0].title_text, "1st dan");
    EXPECT_EQ((std::vector<std::string>{last[1].label_text, last[1].big_text, last[1].title_text}),
              (std::vector<std::string>{"Unlocked", "ZK1", "ZK1 model"}));
    EXPECT_TRUE(last[1].word_badge);
    EXPECT_EQ((std::vector<std::string>{last[2].big_text, last[2].small_text, last[2].title_text}),
              (std::vector<std::string>{"2", "Moves", "Moves \u00B7 Option 2"}));
    EXPECT_EQ((std::vector<std::string>{last[3].label_text, last[3].big_text, last[3].small_text}),
              (std::vector<std::string>{"New item", "02", "Face"}));
    // The fighter index counts from 0 and the text from 1, so index 2 reads "Fighter 3".
    EXPECT_EQ(last[3].sub_line, "Fighter 3");
    // An item without a list still gets its card, only with the number and kind left blank.
    EXPECT_EQ(last[4].big_text, "");  // in none of the lists
    EXPECT_EQ(last[4].small_text, "");

    // Another edition has neither the ZK1 models nor the second moves.
    const std::vector<UnlockCard> other = unlock_cards(change, items, &orvex2::edition(EditionKind::zk4zam));
    // The rank card and both item cards remain, so the first item card moves up to index 1.
    ASSERT_EQ(other.size(), 3u);
    EXPECT_EQ(other[1].label_text, "New item");
    // No level gained, no item: no card.
    EXPECT_TRUE(unlock_cards(ProgressChange{2, 4, 4, {}}, items, nullptr).empty());
}

// Fills a zeroed block at the offsets these tests need. The counter takes two bytes, low byte
// first: 300 would be stored as 44 and 1.
TitleBlock block_with(std::uint8_t games, std::uint8_t ninth, std::uint8_t level3, std::uint16_t counter0)
{
    TitleBlock b{};
    b[0] = games;
    b[2] = ninth;
    b[6] = level3;
    b[12] = static_cast<std::uint8_t>(counter0);
    b[13] = static_cast<std::uint8_t>(counter0 >> 8);
    return b;
}

TEST(ResultsStep, TitleWriteBacksAddUpOrReplace)
{
    Profiles p;
    p.profiles.side_profile[1] = 2;
    // Close enough to the 16-bit limit that the deltas' 6 and 4 pass it: 65530 + 10 is 65540, and
    // the sum must stop at 65535 instead of wrapping.
    p.progress[2][5].title_points[0] = 65530;
    p.progress[2][5].title_levels[3] = 4;
    // The -1 at the end leaves the choice to the side, so the first two go to profile 2. The last
    // two name fighters 16 and -2 and must be skipped without stopping the merge.
    const std::vector<TitleUpdate> deltas = {{1, 5, block_with(9, 3, 2, 6), true, -1},
                                             {1, 5, block_with(9, 7, 6, 4), true, -1},
                                             {1, 16, block_with(1, 1, 1, 1), false, -1},
                                             {0, -2, block_with(1, 1, 1, 1), true, 1}};
    ASSERT_TRUE(merge_title_updates(deltas, p.profiles, p.progress));
    const FighterProgress& e = p.progress[2][5];
    EXPECT_EQ(e.versus_games, 2);  // one game a delta, whatever the delta says
    EXPECT_EQ(e.ninth_title, 3);   // its first value holds
    // Levels aren't summed: 4, 2 and 6 end at 6, not 12.
    EXPECT_EQ(e.title_levels[3], 6);
    EXPECT_EQ(e.title_points[0], 65535);
    // Fighters outside the roster change nobody.
    for (int profile = 0; profile < 4; ++profile)
        for (int f = 0; f < 16; ++f) {
            if (profile != 2 || f != 5) {
                EXPECT_EQ(p.progress[profile][f], FighterProgress{}) << profile << " " << f;
            }
        }

    // A block that isn't a delta is stored as it is.
    ASSERT_TRUE(merge_title_updates({{0, 5, block_with(40, 1, 7, 123), false, 3}}, p.profiles, p.progress));
    // The update's own profile 3 is used, not side 0's. The 40 games survive as given, where a
    // delta would have counted one, and the bytes never set must come back as zero.
    EXPECT_EQ(title_block_of(p.progress[3][5]), block_with(40, 1, 7, 123));
}

} // namespace
