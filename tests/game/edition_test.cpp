// The edition test and the readers of the game's state.
#include "game/edition.h"

#include "tests/game/game_fixture.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace gametest;
using orvex2::EditionKind;
namespace ph = orvex2::placeholder;

// The id takes bytes 308 to 311 of the ROM image, so 312 is the shortest length that names a game.
// At 311 set_game writes three of its four bytes, and the row expects no edition. Disc and
// cartridge share an id, so the disc flag picks between the two.
TEST(Edition, ChosenByIdDiscFlagAndRomLength)
{
    struct Case {
        size_t rom;
        uint32_t id;
        bool disc;
        const char* set;  // null: unknown
    } cases[] = {
        {311, ph::kFirstGameId, true, nullptr},
        {312, ph::kFirstGameId, true, "zk4"},
        {312, ph::kFirstGameId, false, "zk4cart"},
        {1280, ph::kZamirelId, true, "zk4zam"},
        {1280, ph::kZamirelId, false, "zk4zamct"},
        {1280, ph::kHalvaneId, true, "zk4halvn"},
        {1280, ph::kHalvaneId, false, nullptr},
        {1280, 0x00414141, true, nullptr},
    };
    auto board = make_board();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rom << " " << std::hex << c.id << " " << c.disc);
        // set_game replaces the whole ROM image and the disc flag, so one board serves all rows
        // and nothing of the previous id remains.
        set_game(*board, c.id, c.disc, c.rom);
        const orvex2::Edition* ed = orvex2::edition_of(*board);
        if (!c.set) {
            EXPECT_EQ(ed, nullptr);
            EXPECT_EQ(orvex2::game_mode(*board), 0);
            orvex2::GamePhase phase;
            EXPECT_FALSE(orvex2::read_game_phase(*board, phase));
            orvex2::GameState state;
            // A value no failed read should leave behind: read_game_state must set the mode to 0
            // even when it returns false.
            state.mode = 7;
            EXPECT_FALSE(orvex2::read_game_state(*board, state));
            EXPECT_EQ(state.mode, 0);
            EXPECT_TRUE(orvex2::fighter_part_textures(*board, 0, 0).empty());
            continue;
        }
        ASSERT_NE(ed, nullptr);
        EXPECT_STREQ(ed->set_name, c.set);
        // Compares addresses, not contents: looking up by kind must give the same object that
        // edition_of found.
        EXPECT_EQ(&orvex2::edition(ed->kind), ed);
    }
}

TEST(Edition, GameModeOfEachEdition)
{
    // The first game: a state byte that must be 3, then a sub-mode that
    // skips 6 so later modes line up with the other editions'.
    struct Case {
        // Sub-modes below 6 pass unchanged and those from 6 up gain one, so 6 gives 7 and 8 gives
        // 9. The sum stops at 255: 254 and 255 both give 255, and 255 does not wrap to 0. A state
        // other than 3 gives 255 whatever the sub-mode.
        uint8_t state, sub;
        int mode;
    } first[] = {{2, 5, 255}, {3, 5, 5}, {3, 6, 7}, {3, 8, 9}, {3, 254, 255}, {3, 255, 255}, {3, 0, 0}};
    auto board = make_board(EditionKind::zk4cart);
    for (const Case& c : first) {
        put8(*board, 0x16365E, c.state);
        put8(*board, 0x16365F, c.sub);
        EXPECT_EQ(orvex2::game_mode(*board), c.mode) << int(c.state) << "/" << int(c.sub);
    }
    // The mode is worked out from two bytes here, so there is no single word to point at and the
    // address is 0.
    EXPECT_EQ(orvex2::game_mode_address(*board), 0u);

    auto zam = make_board(EditionKind::zk4zamct);
    // This edition keeps its mode as a plain 32-bit word, returned unchanged. The screen word lies
    // 12 bytes before it.
    put32(*zam, 0x1F3184, 12);
    EXPECT_EQ(orvex2::game_mode(*zam), 12);
    EXPECT_EQ(orvex2::screen_word_address(*zam), 0x1F3178u);
}

TEST(Edition, GameStateFromMasksOrFlagBytes)
{
    // The first game: side masks against the joined word, the fighter bytes.
    auto zk4 = make_board(EditionKind::zk4);
    const orvex2::Edition& e = orvex2::edition(EditionKind::zk4);
    // The side masks are 16 bytes apart. The joined word 0x20 shares a bit with the second mask
    // and none with the first, so side 1 alone has joined.
    put32(*zk4, e.side_masks, 0x10);
    put32(*zk4, e.side_masks + 16, 0x20);
    put32(*zk4, e.joined_flags, 0x20);
    // The fighter number is the low four bits: 0xF3 reads as 3 and 0x0B as 11. The high bits are
    // set on one side to show that they are dropped.
    put8(*zk4, e.fighter_byte, 0xF3);
    put8(*zk4, e.fighter_byte + 4, 0x0B);
    put8(*zk4, e.joined_flags + 20, 1);
    put8(*zk4, e.joined_flags + 21, 2);
    orvex2::GameState s;
    ASSERT_TRUE(orvex2::read_game_state(*zk4, s));
    EXPECT_FALSE(s.joined[0]);
    EXPECT_TRUE(s.joined[1]);
    EXPECT_EQ(s.fighter[0], 3);
    EXPECT_EQ(s.fighter[1], 11);
    EXPECT_EQ(s.wins[0], 1);
    EXPECT_EQ(s.wins[1], 2);
    // The state byte is still zero from the wiped board, not 3, so the mode reads as 255.
    EXPECT_EQ(s.mode, 255);

    // Halvane: bit 2 of each joined byte, byte 3 of each fighter record.
    auto halvn = make_board(EditionKind::zk4halvn);
    const orvex2::Edition& h = orvex2::edition(EditionKind::zk4halvn);
    put8(*halvn, h.joined_flags, 4);
    // 3 sets bits 0 and 1 but not bit 2, so a check for any nonzero byte would wrongly report side
    // 1 as joined.
    put8(*halvn, h.joined_flags + 1, 3);
    put8(*halvn, h.fighter_records + 3, 0x27);
    put8(*halvn, h.fighter_records + h.fighter_record_stride + 3, 9);
    // This is the second side's win byte. The first stays 0, and since s still holds 1 there from
    // the first game, the check below also shows that the old result is overwritten.
    put8(*halvn, 0x2925D1, 3);
    put32(*halvn, 0x243148, 9);
    ASSERT_TRUE(orvex2::read_game_state(*halvn, s));
    EXPECT_TRUE(s.joined[0]);
    EXPECT_FALSE(s.joined[1]);
    EXPECT_EQ(s.fighter[0], 7);
    EXPECT_EQ(s.fighter[1], 9);
    EXPECT_EQ(s.wins[0], 0);
    EXPECT_EQ(s.wins[1], 3);
    EXPECT_EQ(s.mode, 9);
}

TEST(Edition, GamePhaseFromScreenModeAndSelectCursor)
{
    auto board = make_board(EditionKind::zk4halvn);
    const orvex2::Edition& h = orvex2::edition(EditionKind::zk4halvn);
    const uint32_t screen = 0x24313C, mode = 0x243148, wins = 0x2925D0;
    put8(*board, h.joined_flags + 1, 4);
    // The records name fighters 5 and 6, the select slots below name 12 and 2, so the numbers in
    // the result tell which source was read.
    put8(*board, h.fighter_records + 3, 5);
    put8(*board, h.fighter_records + h.fighter_record_stride + 3, 6);

    // The select screen: fighters from the slots under the cursors.
    put32(*board, screen, 2);
    // Each cursor byte is a slot index into a table of 12-byte slots, whose byte 1 holds the
    // fighter in its low four bits. Cursor 4 leads to 0x2997C0 + 48 + 1, where 0x1C gives fighter
    // 12.
    put8(*board, 0x3778DC, 4);
    put8(*board, 0x3778DD, 1);
    put8(*board, 0x2997C0 + 12 * 4 + 1, 0x1C);
    put8(*board, 0x2997C0 + 12 * 1 + 1, 2);
    orvex2::GamePhase p;
    ASSERT_TRUE(orvex2::read_game_phase(*board, p));
    EXPECT_EQ(p.phase, 1);
    EXPECT_EQ(p.fighter[0], 12);
    EXPECT_EQ(p.fighter[1], 2);
    EXPECT_FALSE(p.joined[0]);
    EXPECT_TRUE(p.joined[1]);

    // With the screen word at 3 the mode decides: 0 and 4 give phase 1, 8 to 15 give phase 2, and
    // 5 and 16 give 0. A match start needs mode 9 with no win yet, so one win on side 1 clears it.
    // The fighters come from the records even in phase 1.
    struct Case {
        uint32_t mode;
        uint8_t wins_1;
        int phase;
        bool start;
    } cases[] = {{0, 0, 1, false}, {4, 0, 1, false}, {5, 0, 0, false},   {8, 0, 2, false},
                 {9, 0, 2, true},  {9, 1, 2, false}, {15, 0, 2, false}, {16, 0, 0, false}};
    put32(*board, screen, 3);
    for (const Case& c : cases) {
        put32(*board, mode, c.mode);
        put8(*board, wins + 1, c.wins_1);
        ASSERT_TRUE(orvex2::read_game_phase(*board, p));
        EXPECT_EQ(p.phase, c.phase) << c.mode;
        EXPECT_EQ(p.match_start, c.start) << c.mode;
        EXPECT_EQ(p.fighter[0], 5);
        EXPECT_EQ(p.fighter[1], 6);
    }

    // The first game has no screen word.
    auto zk4 = make_board(EditionKind::zk4);
    // Left over from an earlier read: a refusal must clear the phase to 0 and the fighters to -1,
    // not keep old values.
    p.phase = 2;
    EXPECT_FALSE(orvex2::read_game_phase(*zk4, p));
    EXPECT_EQ(p.phase, 0);
    EXPECT_EQ(p.fighter[0], -1);
}

TEST(Edition, SelectAddressesByDiscAndId)
{
    struct Case {
        uint32_t id;
        bool disc;
        size_t rom;
        bool known;
        uint32_t table, cursors;
    } cases[] = {
        {ph::kFirstGameId, true, 1280, true, 0x175BD8, 0x33FCB8},
        {ph::kZamirelId, true, 1280, true, 0x252AC4, 0x314794},
        {ph::kHalvaneId, true, 1280, true, 0x2997C0, 0x3778DC},
        {0x00585858, true, 1280, false, 1, 2},
        {ph::kFirstGameId, false, 1280, true, 0x170FD8, 0x33FCB0},
        {ph::kZamirelId, false, 1280, true, 0x247B84, 0x31475C},
        {ph::kHalvaneId, false, 1280, false, 1, 2},
        {0x00585858, false, 1280, false, 1, 2},
        {ph::kFirstGameId, false, 311, false, 1, 2},
    };
    auto board = make_board();
    for (const Case& c : cases) {
        set_game(*board, c.id, c.disc, c.rom);
        // Set afresh for each row, so an unknown game must leave 1 and 2 as they are and no
        // earlier row's addresses can pass for a result.
        uint32_t table = 1, cursors = 2;
        EXPECT_EQ(orvex2::select_addresses(*board, table, cursors), c.known);
        EXPECT_EQ(table, c.table);
        EXPECT_EQ(cursors, c.cursors);
    }
}

TEST(Edition, FighterPositionWithinRamAndRange)
{
    auto board = make_board(EditionKind::zk4zam);
    const uint32_t table = 0x267AB4, object = 0x500000;
    // The table holds one 4-byte pointer per side, so side 1 is at table + 4.
    put32(*board, table + 4, 0xAC000000 | object);  // any mirror of the RAM area
    put_float(*board, object + 164, 1.5f);
    put_float(*board, object + 168, -999.5f);
    put_float(*board, object + 172, 0);
    orvex2::Position p;
    ASSERT_TRUE(orvex2::fighter_position(*board, 1, p));
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, -999.5f);

    // A refused read must leave the caller's position alone, unlike read_game_phase, which clears
    // its result. x is checked after five refusals.
    orvex2::Position kept{7, 8, 9};
    // The limits themselves are out of range, while -999.5 above is accepted. NaN compares false
    // with both limits, so the check has to ask whether a value is inside, not whether it is
    // outside.
    for (float bad : {1000.0f, -1000.0f, NAN}) {
        put_float(*board, object + 172, bad);
        EXPECT_FALSE(orvex2::fighter_position(*board, 1, kept));
    }
    put_float(*board, object + 172, 0);
    // Just below 0x0C000000, where ptr() places RAM, so the pointer is refused before any float
    // counts.
    put32(*board, table + 4, 0x0BFFFF00);
    EXPECT_FALSE(orvex2::fighter_position(*board, 1, kept));
    put32(*board, table + 4, ptr(0x1FFFFF00));  // the floats would end past RAM
    EXPECT_FALSE(orvex2::fighter_position(*board, 1, kept));
    EXPECT_EQ(kept.x, 7);
    EXPECT_FALSE(orvex2::fighter_position(*board, 2, kept));

    // The first game's objects lie at fixed addresses, 0x7A8 apart.
    auto zk4 = make_board(EditionKind::zk4);
    put_float(*zk4, 0x442CFC + 0x7A8 + 120, 3.0f);
    ASSERT_TRUE(orvex2::fighter_position(*zk4, 1, p));
    EXPECT_EQ(p.x, 3.0f);
}

// Lays out a part table with `count` entries; entry i's part byte is i % 4.
void part_table(orvex2::Board& b, const orvex2::Edition& e, uint32_t table, uint32_t entries, uint32_t count)
{
    // Depending on the edition, the first word counts entries or bytes; the helper writes
    // whichever the edition expects.
    put32(b, table, e.part_count_is_entries ? count : count * e.part_entry_size);
    put32(b, table + 4, ptr(entries));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = entries + i * e.part_entry_size;
        put8(b, at, static_cast<uint8_t>(i % 4));
        put32(b, at + 4, 1);
    }
}

TEST(Edition, FighterPartTexturesFiltersEntries)
{
    auto board = make_board(EditionKind::zk4);
    const orvex2::Edition& e = orvex2::edition(EditionKind::zk4);
    const uint32_t table = e.part_tables + 2 * e.part_table_stride, entries = 0x600000;
    part_table(*board, e, table, entries, 12);
    put8(*board, entries + 4 * e.part_entry_size + 1, 255);  // entry 4 is not an item
    put32(*board, entries + 8 * e.part_entry_size + 4, 0);   // entry 8 has no texture
    // Texture numbers here are 193 plus the entry index. Part 0 owns entries 0, 4 and 8, of which
    // the last two are filtered out, leaving 193. Part 1 owns 1, 5 and 9: 194, 198 and 202.
    EXPECT_EQ(orvex2::fighter_part_textures(*board, 2, 0), (std::vector<uint8_t>{193}));
    EXPECT_EQ(orvex2::fighter_part_textures(*board, 2, 1), (std::vector<uint8_t>{194, 198, 202}));
    EXPECT_TRUE(orvex2::fighter_part_textures(*board, 16, 0).empty());
    EXPECT_TRUE(orvex2::fighter_part_textures(*board, 2, 4).empty());
    EXPECT_TRUE(orvex2::fighter_part_textures(*board, -1, 0).empty());

    // Numbers stop at 255: 63 entries after 192 fit, 64 do not.
    part_table(*board, e, table, entries, 63);
    EXPECT_EQ(orvex2::fighter_part_textures(*board, 2, 2).back(), 255);
    part_table(*board, e, table, entries, 64);
    // The whole table is refused, not just its last entry: part 0 ends at entry 60, which would be
    // 253 and still fit.
    EXPECT_TRUE(orvex2::fighter_part_textures(*board, 2, 0).empty());
    // Entries that would end past RAM.
    part_table(*board, e, table, 0x1FFFF00, 0);
    put32(*board, table, 20);
    EXPECT_TRUE(orvex2::fighter_part_textures(*board, 2, 0).empty());
}

TEST(Edition, SecondPartTableOnlyWhileSwitched)
{
    auto board = make_board(EditionKind::zk4zamct);
    const orvex2::Edition& e = orvex2::edition(EditionKind::zk4zamct);
    // Four entries here against eight in the second table, so the length of the result shows which
    // was read. Numbers start at 1 in this edition: entry 1 gives 2 and entry 5 gives 6.
    part_table(*board, e, e.part_tables + 12 * e.part_table_stride, 0x600000, 4);
    part_table(*board, e, e.alt_part_table, 0x610000, 8);
    EXPECT_EQ(orvex2::fighter_part_textures(*board, 12, 1), (std::vector<uint8_t>{2}));
    put8(*board, e.alt_part_switch, 1);
    EXPECT_EQ(orvex2::fighter_part_textures(*board, 12, 1), (std::vector<uint8_t>{2, 6}));
    // Other fighters never use it.
    part_table(*board, e, e.part_tables + 11 * e.part_table_stride, 0x620000, 2);
    // The switch byte is still 1, so reading the second table here would give 2 and 6.
    EXPECT_EQ(orvex2::fighter_part_textures(*board, 11, 1), (std::vector<uint8_t>{2}));
}

} // namespace
