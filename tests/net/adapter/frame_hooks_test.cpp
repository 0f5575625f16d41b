// The per-frame hooks on scripted game RAM (match results on the cards, the
// rule word, the recolouring), the score bytes and the score tally, and the
// card record with its saved form.
#include "board/board.h"
#include "game/edition.h"
#include "net/adapter/adapter.h"
#include "tests/net/adapter/adapter_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using adaptertest::put32;
using adaptertest::put8;

// The cartridge edition with the mode word and the round counts.
constexpr uint32_t kModeAt = 0x1F3184;
// One byte a side: the first side's wins here, the second's in the next byte.
constexpr uint32_t kWinsAt = 0x241BFC;
// The Halvane disc edition.
constexpr uint32_t kHalvaneModeAt = 0x243148;
constexpr uint32_t kHalvaneWinsAt = 0x2925D0;
// The tests set its first two bytes, and use the same address on the other edition to show that
// nothing is cleared there.
constexpr uint32_t kRuleWord = 0x2A01FC;

// A board with one of the two editions named, and the addresses of that edition's mode word and
// win counts, so that one set() serves both.
struct Game {
    adaptertest::BoardPtr board = adaptertest::bare_board();
    uint32_t mode_at, wins_at;

    explicit Game(bool halvane = false)
        : mode_at(halvane ? kHalvaneModeAt : kModeAt), wins_at(halvane ? kHalvaneWinsAt : kWinsAt)
    {
        if (halvane)
            adaptertest::set_game(*board, orvex2::placeholder::kHalvaneId, true);
        else
            adaptertest::set_game(*board, orvex2::placeholder::kZamirelId, false);
    }
    // Lays out what the hooks and the score bytes read for one frame. The screen word, 12 bytes
    // before the mode, is reset to the fight on each call, so a test wanting another screen must
    // write it afterwards. Fighter 13, the default for the second side, is the boss.
    void set(int mode, int w1, int w2, bool j1 = true, bool j2 = true, int f1 = 4, int f2 = 13)
    {
        put32(*board, mode_at, uint32_t(mode));
        put32(*board, mode_at - 12, 3);  // the fight screen
        adaptertest::set_side(*board, 0, j1, f1, w1, wins_at);
        adaptertest::set_side(*board, 1, j2, f2, w2, wins_at);
    }
};

// Turns on both the common switch and the two cards, and hands back the same adapter.
zk4net::Adapter& live(zk4net::Adapter& a)
{
    a.cards_live = 1;
    a.side_cards[0].present = 1;
    a.side_cards[1].present = 1;
    return a;
}

TEST(FrameHooks, CountOneResultPerMatchOnTheCards)
{
    Game g;
    zk4net::Adapter a(*g.board);
    live(a);
    struct Step {
        int mode, w1, w2;
    } steps[] = {{9, 0, 0}, {9, 1, 0}, {9, 2, 1}, {15, 2, 1}, {15, 2, 1}, {3, 0, 0}, {9, 0, 0}, {15, 1, 1}};
    // One frame per step. Mode 9 at 0-0 starts a match; the first frame of mode 15 at 2-1 books a
    // win for fighter 4 and a loss for fighter 7, and the second adds nothing. The next 9 starts
    // another match, which ends 1-1.
    for (const Step& s : steps) {
        g.set(s.mode, s.w1, s.w2, true, true, 4, 7);
        a.frame_hooks();
    }
    EXPECT_EQ(a.side_cards[0].stats[4].wins, 1);
    EXPECT_EQ(a.side_cards[0].stats[4].losses, 0);
    EXPECT_EQ(a.side_cards[1].stats[7].losses, 1);
    EXPECT_EQ(a.side_cards[1].stats[7].wins, 0) << "the tie at the end counts nothing";
    EXPECT_EQ(a.match_mode, 15);
    // The tie has closed the second match too, although it booked no result.
    EXPECT_EQ(a.match_started, 0);
    EXPECT_EQ(a.match_fighters[0], 4);
}

TEST(FrameHooks, TheBossAndAnAbsentSideGetNothing)
{
    Game g;
    zk4net::Adapter a(*g.board);
    live(a);
    g.set(9, 0, 0, true, false, 4, 13);
    a.frame_hooks();
    // 255 stands for no fighter: the side has not joined, so the 13 in its record is not taken.
    EXPECT_EQ(a.match_fighters[1], 255);
    g.set(15, 0, 2, true, false, 4, 13);
    a.frame_hooks();
    EXPECT_EQ(a.side_cards[0].stats[4].losses, 1);
    // All fighters are looked through, so a result booked under a wrong one would be found as
    // well.
    for (const auto& s : a.side_cards[1].stats)
        EXPECT_EQ(s.wins + s.losses, 0);

    // From mode 15 straight back to 9, which is enough to start a new match. The boss now wins on
    // the first side: it gets no win, while its opponent's loss still counts.
    g.set(9, 0, 0, true, true, 13, 2);
    a.frame_hooks();
    g.set(15, 2, 0, true, true, 13, 2);
    a.frame_hooks();
    EXPECT_EQ(a.side_cards[0].stats[13].wins, 0);
    EXPECT_EQ(a.side_cards[1].stats[2].losses, 1);
}

TEST(FrameHooks, WithoutLiveCardsOnlyPatchesAndRecolouring)
{
    Game g;
    zk4net::Adapter a(*g.board);
    a.side_cards[0].present = 1;
    g.set(9, 0, 0);
    a.frame_hooks();
    g.set(15, 2, 0);
    a.frame_hooks();
    EXPECT_EQ(a.side_cards[0].stats[4].wins, 0);
    // The match is not even followed: the mode seen in both frames was not stored.
    EXPECT_EQ(a.match_mode, 0);
}

TEST(FrameHooks, RuleWordOfTheOneEdition)
{
    // The rule decides along with the bytes: 4, 0 is cleared under rule 0 and left under rule 2,
    // and under rule 1 the pair 4, 8 goes while 1, 4 stays.
    struct Case {
        uint32_t rule;
        uint8_t b0, b1;
        bool cleared;
    } cases[] = {
        {0, 1, 0, true}, {0, 4, 0, true}, {1, 4, 8, true}, {1, 1, 4, false},
        {1, 0, 2, false}, {2, 4, 0, false}, {0, 0, 0, false},
    };
    for (const Case& c : cases) {
        // A new board and adapter for each row, so no match state or rule word carries over from
        // the one before.
        Game g(true);
        zk4net::Adapter a(*g.board);
        a.cards_live = 1;
        a.clear_rule_now = c.rule;
        put8(*g.board, kRuleWord, c.b0);
        put8(*g.board, kRuleWord + 1, c.b1);
        a.frame_hooks();
        bool zero = g.board->system_ram[kRuleWord] == 0 && g.board->system_ram[kRuleWord + 1] == 0;
        // The last row is zero from the start, so the RAM can't tell whether it was cleared; the
        // second half of the condition allows for that.
        EXPECT_EQ(zero, c.cleared || (c.b0 == 0 && c.b1 == 0)) << c.rule << " " << int(c.b0) << " " << int(c.b1);
    }
    // On the other editions the word is the game's.
    Game g;
    zk4net::Adapter a(*g.board);
    a.cards_live = 1;
    a.clear_rule_now = 0;
    put8(*g.board, kRuleWord, 1);
    a.frame_hooks();
    EXPECT_EQ(g.board->system_ram[kRuleWord], 1);
}

TEST(FrameHooks, RecolourAfterTheLooksOrPutTheGamesColoursBack)
{
    Game g(true);
    const orvex2::Edition& ed = *orvex2::edition_of(*g.board);
    ASSERT_FALSE(ed.code_patches16.empty());
    auto word = [&](const orvex2::CodePatch16& p) {
        return uint16_t(g.board->system_ram[p.offset] | g.board->system_ram[p.offset + 1] << 8);
    };
    // Each place must hold the game's value first: recolouring leaves everything alone when a
    // place holds neither the game's value nor the patch. The words are stored low byte first.
    for (const auto& p : ed.code_patches16) {
        put8(*g.board, p.offset, uint8_t(p.game_value));
        put8(*g.board, p.offset + 1, uint8_t(p.game_value >> 8));
    }
    zk4net::Adapter a(*g.board);
    // Bit 24 marks a colour as chosen, so this is the colour 0x000001. One look on one side is
    // enough to have the patches applied, and no card needs to be live.
    a.side_looks[1][15].eye_rgb = 0x1000001;
    a.frame_hooks();
    for (const auto& p : ed.code_patches16)
        EXPECT_EQ(word(p), p.patch_value) << std::hex << p.offset;

    a.side_looks[1][15] = orvex2::Zk4Look{};
    put32(*g.board, 0x1000, 0x12345678);
    // The cache maps an address to the word the game had there. With no look left, the hooks write
    // 0xCAFE back over 0x12345678 and empty the cache.
    g.board->recolour_cache[0x1000] = 0xCAFE;
    a.frame_hooks();
    for (const auto& p : ed.code_patches16)
        EXPECT_EQ(word(p), p.game_value) << std::hex << p.offset;
    EXPECT_TRUE(g.board->recolour_cache.empty());
    EXPECT_EQ(adaptertest::get32(g.board->system_ram, 0x1000), 0xCAFEu);
}

TEST(ScoreBytes, FromTheGamesState)
{
    Game g;
    unsigned char out[3] = {1, 2, 3};
    // The third byte holds the joined sides in its low two bits and the mode above them: mode 9
    // with both sides gives 3 + 36 = 39. Wins stop at 9 (12 becomes 9) and the mode at 63, so mode
    // 200 gives 3 + 252 = 255, the most a byte holds. While fighters are being chosen the wins
    // read 0, whatever the RAM says.
    struct Case {
        int mode, w1, w2;
        bool j1, j2;
        uint32_t screen;
        unsigned char bytes[3];
        bool choosing;
    } cases[] = {
        {9, 1, 2, true, true, 3, {1, 2, 3 + 36}, false},
        {9, 12, 0, true, false, 3, {9, 0, 1 + 36}, false},
        {3, 1, 1, false, true, 3, {0, 0, 2 + 12}, true},
        {9, 1, 1, true, true, 2, {0, 0, 3 + 36}, true},  // the select screen
        {200, 1, 1, true, true, 3, {0, 0, 3 + 4 * 63}, false},
    };
    for (const Case& c : cases) {
        g.set(c.mode, c.w1, c.w2, c.j1, c.j2);
        // After set(), which has just put the fight screen there.
        put32(*g.board, kModeAt - 12, c.screen);
        ASSERT_TRUE(zk4net::score_bytes(*g.board, out));
        EXPECT_EQ(std::vector<int>(out, out + 3), std::vector<int>(c.bytes, c.bytes + 3)) << c.mode;
        EXPECT_EQ(zk4net::choosing(*g.board), c.choosing) << c.mode;
    }
    auto unknown = adaptertest::bare_board();
    out[0] = 42;
    // A board without a known game: the call reports failure and leaves the caller's bytes as they
    // were.
    EXPECT_FALSE(zk4net::score_bytes(*unknown, out));
    EXPECT_EQ(out[0], 42);
    EXPECT_FALSE(zk4net::choosing(*unknown));
}

// Feeds one value for a number of frames.
void hold(zk4net::ScoreTally& t, int a, int b, int kind, int mode, int frames)
{
    // The same packing as score_bytes, but without its limits, so callers pass a mode of at most
    // 63.
    unsigned char bytes[3] = {uint8_t(a), uint8_t(b), uint8_t(kind | mode << 2)};
    for (int i = 0; i < frames; ++i)
        t.feed(bytes);
}

TEST(ScoreTally, VersusMatchWonTwoToOne)
{
    zk4net::ScoreTally t;
    // A change of the counts is taken on its 31st frame in a row, so each hold of 40 is long
    // enough.
    hold(t, 0, 0, 3, 9, 40);
    hold(t, 1, 0, 3, 9, 40);
    hold(t, 1, 1, 3, 9, 40);
    hold(t, 2, 1, 3, 13, 40);
    EXPECT_EQ(t.round_wins[0], 2);
    EXPECT_EQ(t.round_wins[1], 1);
    EXPECT_EQ(t.match_wins[0], 0) << "the match is counted when the counts go back to 0";
    // 29 frames and then 2 more make 31, the frame on which the return to 0-0 is taken and the
    // match goes to the side with more rounds. The round totals stay as they are.
    hold(t, 0, 0, 3, 3, 29);
    EXPECT_EQ(t.match_wins[0], 0);
    hold(t, 0, 0, 3, 3, 2);
    EXPECT_EQ(t.match_wins[0], 1);
    EXPECT_EQ(t.match_wins[1], 0);
    EXPECT_EQ(t.rounds, 3);
}

TEST(ScoreTally, FlickerIsNeverTaken)
{
    zk4net::ScoreTally t;
    hold(t, 0, 0, 3, 9, 40);
    // 1-0 is shown for 150 frames in all, but each return to 0-0 starts the wait again, so the
    // runs don't add up.
    for (int i = 0; i < 5; ++i) {
        hold(t, 1, 0, 3, 9, 30);  // 30 frames: one short of being taken
        hold(t, 0, 0, 3, 9, 10);
    }
    EXPECT_EQ(t.rounds, 0);
    EXPECT_EQ(t.round_wins[0], 0);
}

TEST(ScoreTally, SinglePlayerAndDrawnMatches)
{
    zk4net::ScoreTally single;
    // With one side in play, rounds are counted but credited to nobody, and the return to 0-0
    // gives no match win.
    hold(single, 1, 0, 1, 9, 40);
    hold(single, 2, 0, 1, 9, 40);
    hold(single, 0, 0, 1, 3, 40);
    EXPECT_EQ(single.rounds, 2);
    EXPECT_EQ(single.round_wins[0], 0);
    EXPECT_EQ(single.match_wins[0], 0);

    zk4net::ScoreTally drawn;
    hold(drawn, 1, 0, 3, 9, 40);
    hold(drawn, 1, 1, 3, 9, 40);
    // At 1-1 neither side is ahead when the counts go back, so the match is dropped, though both
    // its rounds count.
    hold(drawn, 0, 0, 3, 3, 40);
    EXPECT_EQ(drawn.rounds, 2);
    EXPECT_EQ(drawn.match_wins[0] + drawn.match_wins[1], 0);
}

TEST(ScoreTally, AVersusMatchKeepsItsKindWhileOneSideShowsAlone)
{
    // In the late fighting modes a side may read as not playing; the latch
    // keeps the match a versus one.
    zk4net::ScoreTally t;
    hold(t, 0, 0, 3, 9, 40);
    // The kind is now 1, which in the single-player test credits nobody. Here the round and then
    // the match still go to the first side, because the match began with both sides.
    hold(t, 1, 0, 1, 13, 40);
    hold(t, 0, 0, 1, 3, 40);
    EXPECT_EQ(t.round_wins[0], 1);
    EXPECT_EQ(t.match_wins[0], 1);
}

TEST(ScoreTally, TheSidesInPlaySettleAfterThirtyUnchangedFrames)
{
    zk4net::ScoreTally t;
    hold(t, 0, 0, 3, 9, 29);
    // sides follows the latest frame at once; settled waits for the 30th equal frame, one fewer
    // than a change of the counts needs.
    EXPECT_EQ(t.sides, 3);
    EXPECT_EQ(t.settled, 0);
    hold(t, 0, 0, 3, 9, 1);
    EXPECT_EQ(t.settled, 3);
    // Any of the three bytes changing starts the count again.
    hold(t, 1, 0, 3, 9, 29);
    hold(t, 1, 0, 1, 9, 29);
    EXPECT_EQ(t.sides, 1);
    EXPECT_EQ(t.settled, 3);
    // The 30th frame with these bytes. Up to here settled kept the old 3, even though sides
    // already said 1.
    hold(t, 1, 0, 1, 9, 1);
    EXPECT_EQ(t.settled, 1);
}

TEST(CardRecord, NewRecord)
{
    // A new record is not all zeros: several fields start at -1 and byte 1 of each entry at 1, so
    // clearing one with zeros would give something else.
    orvex2::Zk4Player p;
    EXPECT_EQ(p.present, 0);
    EXPECT_EQ(p.fighter, 0);
    EXPECT_EQ(p.title, -1);
    EXPECT_EQ(p.owner, -1);
    EXPECT_EQ(p.title_flag, -1);
    EXPECT_EQ(p.sent_owner, -1);
    EXPECT_EQ(p.sent_fighter, 0);
    for (const auto& e : p.entries) {
        EXPECT_EQ(e[1], 1) << "the title is shown";
        EXPECT_EQ(e[0] + e[2] + e[3], 0);
    }
    EXPECT_EQ(p.renewed_entry[1], 1);
}

TEST(CardRecord, SavedFormRoundTrip)
{
    orvex2::Zk4Player p;
    p.prev_input = -5;
    p.repeat = 12;
    p.last_block[127] = 9;
    p.pending = 1;
    p.allowed = 1;
    p.sent_fighter = 7;
    p.title_flag = 3;
    p.game_record[171] = 0xEE;
    p.entries[15][0] = 200;
    p.entries[15][2] = 1;
    p.entries[15][10] = 6;
    p.entries[15][59] = 0xAB;
    p.renewed = 1;
    p.renewed_fighter = 15;
    p.renewed_entry[12] = 0x42;
    p.stats[9] = {5, 100, -2, 1};

    // Three bytes are already in the buffer, which shows that write_card_state appends; the reader
    // is then pointed past them.
    std::vector<unsigned char> saved(3, 0xFF);
    zk4net::write_card_state(saved, p);
    ASSERT_EQ(saved.size(), 3 + zk4net::kCardStateSize);
    // What the saved form leaves out stays as the reader has it.
    orvex2::Zk4Player q;
    // Marks in three places the saved form leaves out: the name, a rank and byte 11 of an entry.
    // They must survive the read.
    q.name = "kept";
    q.stats[9].rank = 2;
    q.entries[15][11] = 0x33;
    zk4net::read_card_state(saved.data() + 3, q);
    EXPECT_EQ(q.name, "kept");
    EXPECT_EQ(q.stats[9].rank, 2);
    EXPECT_EQ(q.stats[9].wins, 100);
    EXPECT_EQ(q.stats[9].losses, -2);
    EXPECT_EQ(q.entries[15][11], 0x33);
    // The marks are taken out again so that the entries can be compared whole.
    q.entries[15][11] = 0;
    q.name = p.name;
    q.stats[9].rank = p.stats[9].rank;
    q.stats[9].rank_up = p.stats[9].rank_up;
    std::vector<unsigned char> again;
    zk4net::write_card_state(again, q);
    EXPECT_EQ(again, std::vector<unsigned char>(saved.begin() + 3, saved.end()));
    EXPECT_EQ(q.entries, p.entries);
    EXPECT_EQ(q.prev_input, -5);
    EXPECT_EQ(q.title_flag, 3);

    // Flags come back as 0 or 1.
    std::vector<unsigned char> odd = again;
    // These offsets are fixed by the saved layout: 136 is pending, 318 the first entry and 1262
    // renewed. An entry is saved without its byte 11, as 59 bytes, and 318 + 16 * 59 = 1262. A
    // change to the layout must be followed here.
    odd[136] = 7;
    odd[1262] = 9;
    odd[318 + 2] = 5;
    zk4net::read_card_state(odd.data(), q);
    EXPECT_EQ(q.pending, 1);
    EXPECT_EQ(q.renewed, 1);
    EXPECT_EQ(q.entries[0][2], 1);
}

} // namespace
