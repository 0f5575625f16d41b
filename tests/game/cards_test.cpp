// The card blocks and the card readers' life, the comments, the select
// preview and the ranking flags.
#include "game/cards.h"

#include "game/card_tables.h"
#include "tests/game/game_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace gametest;
using orvex2::EditionKind;
using orvex2::Zk4Player;

// The CRC starts from zero, shifts the high bit first and has no final XOR. "123456789" is the
// usual check string, and 0x31C3 and 0xFEE8 are the known results for the two polynomials under
// those settings. The zero-length call returns the bare start value, so a seed or a final XOR
// would show there first.
TEST(CardCrc, CheckValues)
{
    const char* nine = "123456789";
    auto p = reinterpret_cast<const uint8_t*>(nine);
    EXPECT_EQ(orvex2::card_crc16(p, 9, 0x1021), 0x31C3);
    EXPECT_EQ(orvex2::card_crc16(p, 9, 0x8005), 0xFEE8);
    EXPECT_EQ(orvex2::card_crc16(p, 0, 0x1021), 0);
}

// A disc board of one of the card editions with its base patches in place,
// so that the card writing runs.
BoardPtr card_board(EditionKind kind)
{
    // Each edition has its own marker words, and write_cards leaves the board alone when they are
    // wrong. The tests below spoil one word at a time, so a new edition needs its full set here.
    // The word at 0x046520 is the one that changes while a card is in, and it must start from the
    // value the removal is expected to bring back.
    auto board = make_board(kind);
    if (kind == EditionKind::zk4zam) {
        put16(*board, 0x074F68, 0xE800);
        put16(*board, 0x02066A, 0x0001);
        put32(*board, 0x019D38, 0xE000000B);
        put32(*board, 0x046520, 0x0C021180);
    } else {
        put16(*board, 0x07F42A, 0xE900);
        put16(*board, 0x0206AC, 0x0001);
    }
    return board;
}

// The block stores its 16-bit fields low byte first, at odd offsets too (25, 27, 37), so the value
// is put together from bytes and not read through a wider pointer.
uint16_t le16(const std::array<uint8_t, 128>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

Zk4Player named(const std::string& name)
{
    Zk4Player p;
    p.present = 1;
    p.name = name;
    return p;
}

TEST(CardBlock, ZamirelLayoutWithClampedValues)
{
    // The inputs lie outside the ranges of the block on purpose. Fighter 20 becomes 15, which is
    // why the oversized record sits in stats[15]: its 40, 70000 and -5 are stored as 30, 65535 and
    // 0.
    auto board = card_board(EditionKind::zk4zam);
    const orvex2::Edition& ed = orvex2::edition(EditionKind::zk4zam);
    Zk4Player p = named("abcdefghij\tklmnopqrstuvwxy");
    p.fighter = 20;
    p.emblem = 300;
    p.stats[15] = {40, 70000, -5, 0};
    p.stats[3] = {2, 400, 300, 0};
    auto b = orvex2::card_block(*board, ed, p);
    EXPECT_EQ(b[0], 0x10);
    EXPECT_EQ(le16(b, 12), 0x6C04);
    EXPECT_EQ(b[22], 0xA3);
    EXPECT_EQ(b[23], 15);
    EXPECT_EQ(b[24], 30);
    EXPECT_EQ(le16(b, 25), 65535);
    EXPECT_EQ(le16(b, 27), 0);
    // This count stops at 511, the most that nine bits hold. The second half of the test shows the
    // plain case: 1 + 2 and the rank-up make 4.
    EXPECT_EQ(le16(b, 37), 511);
    EXPECT_EQ(b[48], 0x60);
    EXPECT_EQ(b[49], 0x48);
    EXPECT_EQ(b[65], 174);
    // The name is put in capitals, the tab becomes a space, and the text is cut to 19 characters
    // (10 + 1 + 8) so that its closing zero still fits in the 20 bytes. The explicit length keeps
    // that zero in the comparison.
    EXPECT_EQ(std::string(b.begin() + 66, b.begin() + 86), std::string("ABCDEFGHIJ KLMNOPQR\0", 20));
    // Each checksum stands right before the bytes it covers: the one at 20 covers 22 to 45, the
    // one at 46 covers 48 to 101. A field that moves across these borders changes which checksum
    // has to match.
    EXPECT_EQ(le16(b, 20), orvex2::card_crc16(&b[22], 24, 0x1021));
    EXPECT_EQ(le16(b, 46), orvex2::card_crc16(&b[48], 54, 0x1021));
    // The first part, checksum included, is repeated at 102. Its 26 bytes end exactly at 128, the
    // size of the block.
    EXPECT_TRUE(std::equal(b.begin() + 20, b.begin() + 46, b.begin() + 102));

    p.fighter = -1;
    p.stats = {};
    p.stats[0] = {5, 1, 2, 1};  // a rank-up below rank 10
    b = orvex2::card_block(*board, ed, p);
    EXPECT_EQ(b[23], 0);
    EXPECT_EQ(le16(b, 37), 4);
    EXPECT_EQ(b[50], 0x5E);
    EXPECT_EQ(b[51], 0);
}

TEST(CardBlock, HalvaneLayoutWithEntryBitsAndRankTable)
{
    // Compared with Zamirel the first part is two bytes shorter, so what follows moves down by
    // two: the second checksum is at 44 and the name at 64. The polynomial is 0x8005 here, not
    // 0x1021.
    auto board = card_board(EditionKind::zk4halvn);
    const orvex2::Edition& ed = orvex2::edition(EditionKind::zk4halvn);
    const uint32_t rank_table = orvex2::card_tables(EditionKind::zk4halvn)->rank_table;
    Zk4Player p = named("Ann");
    p.fighter = 4;
    p.emblem = 12;
    p.stats[4] = {12, 3, 4, 1};
    put16(*board, rank_table + 8 * 2, 20);      // a, kept to 16
    put16(*board, rank_table + 8 * 2 + 2, 7);   // b
    p.entries[4] = {0, 0, 1, 1, 2, 3, 5, 0, 6, 7};
    auto b = orvex2::card_block(*board, ed, p);
    EXPECT_EQ(b[22], 0xB3);
    EXPECT_EQ(b[38] & 2, 2);
    // The word at 37 is shared. Its low nine bits hold the count, 3 + 4 + 1 = 8, and the bit
    // tested above in byte 38 is bit 9 of the same word, so the count has to be masked out.
    EXPECT_EQ(le16(b, 37) & 0x1FF, 8);
    // E[3..9] two bits each (5 & 3 = 1, 6 & 3 = 2, 7 & 3 = 3), E[2] at bit 14.
    EXPECT_EQ(le16(b, 42), 1 | 2 << 2 | 3 << 4 | 1 << 6 | 0 << 8 | 2 << 10 | 3 << 12 | 1 << 14);
    EXPECT_EQ(b[46], 0x60);
    // Table values are stored less one: 20 is kept to 16 and gives 15 in the high half of the
    // byte, and the 7 gives 6 in the next byte.
    EXPECT_EQ(b[48], 15 << 4);
    EXPECT_EQ(b[49], 6);
    EXPECT_EQ(b[63], 12);
    EXPECT_EQ(std::string(b.begin() + 64, b.begin() + 68), std::string("ANN\0", 4));
    EXPECT_EQ(le16(b, 20), orvex2::card_crc16(&b[22], 22, 0x8005));
    EXPECT_EQ(le16(b, 44), orvex2::card_crc16(&b[46], 58, 0x8005));
    EXPECT_TRUE(std::equal(b.begin() + 20, b.begin() + 44, b.begin() + 104));

    put16(*board, rank_table + 8 * 2, static_cast<uint16_t>(-1));  // not positive: 0
    b = orvex2::card_block(*board, ed, p);
    EXPECT_EQ(b[48], 0);
    // The two table values are handled apart: a first value that is not positive leaves the second
    // as it was.
    EXPECT_EQ(b[49], 6);
}

TEST(WriteCards, ZamirelGuardWordStopsEverything)
{
    auto board = card_board(EditionKind::zk4zam);
    // One off from the value that card_board puts there. The comparison of the whole range shows
    // that the check comes before the first write, not only before the insertion.
    put32(*board, 0x019D38, 0xE000000C);
    Zk4Player players[2] = {named("A"), named("B")};
    auto before = snapshot(*board, 0, 0x500000);
    orvex2::write_cards(*board, players);
    EXPECT_EQ(snapshot(*board, 0, 0x500000), before);
    EXPECT_EQ(board->lurrow.converters[0].present, 0);

    // Without the base patches nothing happens either.
    auto halvn = card_board(EditionKind::zk4halvn);
    put16(*halvn, 0x0206AC, 0x1111);
    orvex2::write_cards(*halvn, players);
    EXPECT_EQ(halvn->lurrow.converters[0].present, 0);
    EXPECT_EQ(get8(*halvn, 0x375B00), 0);
}

TEST(WriteCards, InsertionLifeOfACard)
{
    auto board = card_board(EditionKind::zk4zam);
    const orvex2::Edition& ed = orvex2::edition(EditionKind::zk4zam);
    auto& reader = board->lurrow.converters[0];
    Zk4Player players[2] = {named("ANN"), Zk4Player{}};
    // A first card goes in on the very first call. The wait of 20 fields tested further down
    // applies after a card has been taken out.
    orvex2::write_cards(*board, players);
    EXPECT_EQ(reader.present, 1);
    EXPECT_EQ(get8(*board, 0x31B24C), 1);
    EXPECT_EQ(get8(*board, 0x31B24D), 0);
    // The low 24 bits are 0x019D38, the address of the guard word that card_board sets up. With
    // the card out, the word goes back to 0x0C021180.
    EXPECT_EQ(get32(*board, 0x046520), 0x0C019D38u);
    auto block = orvex2::card_block(*board, ed, players[0]);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), reader.memory.begin()));

    // The game writes the card: its block stays.
    reader.memory[100] ^= 0xFF;
    // The changed byte 100 lies under the second checksum, so the memory now differs from the
    // block built for this player. The next call must not take that for a new player and overwrite
    // what the game saved.
    auto written = reader.memory;
    orvex2::write_cards(*board, players);
    EXPECT_EQ(reader.memory, written);

    // A new name takes the card out; 20 fields later the new block goes in.
    reader.memory = std::array<uint8_t, 128>{};
    std::copy(players[0].last_block.begin(), players[0].last_block.end(), reader.memory.begin());
    players[0].name = "BOB";
    orvex2::write_cards(*board, players);
    EXPECT_EQ(reader.present, 0);
    // The call that removes the card is not counted. Twenty more calls find the reader empty, and
    // the one after them puts the new block in, so the game sees the card gone for a while before
    // the next one.
    for (int field = 1; field <= 20; ++field) {
        orvex2::write_cards(*board, players);
        EXPECT_EQ(reader.present, 0) << field;
    }
    orvex2::write_cards(*board, players);
    EXPECT_EQ(reader.present, 1);
    EXPECT_EQ(reader.memory[66], 'B');

    // While the reader is busy the card stays; then it goes.
    players[0].present = 0;
    // A nonzero value here puts off the removal, although the player is already gone. The call
    // after it is cleared takes the card out without any new change to the player.
    reader.second = 1;
    orvex2::write_cards(*board, players);
    EXPECT_EQ(reader.present, 1);
    reader.second = 0;
    orvex2::write_cards(*board, players);
    EXPECT_EQ(reader.present, 0);
    EXPECT_EQ(get8(*board, 0x31B24C), 0);
    EXPECT_EQ(get32(*board, 0x046520), 0x0C021180u);
}

TEST(WriteCards, CommentsWithoutSpareCharactersAndTheirBar)
{
    auto board = card_board(EditionKind::zk4zam);
    const orvex2::CardTables& t = *orvex2::card_tables(EditionKind::zk4zam);
    Zk4Player players[2] = {named("ANN"), named("BOB")};
    players[0].comment = "{a|b} and ~`";
    players[1].comment = "not pointed at";
    // Rows of the text table are 20 bytes long, and this fills row 31, the number the bar is
    // expected to show afterwards. Only side 1 gets a pointer to its comment buffer, so side 2's
    // comment must stay unwritten.
    put32(*board, t.text_table + 20 * 31, ptr(t.comment_texts[0]));
    const uint32_t bar = t.comment_bar;
    put8(*board, bar, 25);
    put16(*board, bar + 2, 30);
    put8(*board, bar + 8, 26);
    orvex2::write_cards(*board, players);  // the cards go in
    orvex2::write_cards(*board, players);
    // The characters { | } ~ and ` come out as spaces, one for one, so the 12 characters keep
    // their length. They are the same five that the card texts use as slots for accented letters.
    EXPECT_EQ(std::string(&board->system_ram[t.comment_texts[0]], &board->system_ram[t.comment_texts[0]] + 13),
              std::string(" a b  and   \0", 13));
    EXPECT_EQ(get8(*board, t.comment_texts[1]), 0);
    EXPECT_EQ(get8(*board, bar), 31);
    EXPECT_EQ(get16(*board, bar + 2), 150);
    EXPECT_EQ(get8(*board, bar + 8), 26);  // side 2's row points elsewhere

    struct Case {
        uint16_t timer, after;
    } timers[] = {{0, 120}, {60, 180}, {61, 61}, {180, 180}, {181, 180}};
    // Timers up to 60 gain 120, those from 61 to 180 stay, and higher ones are cut to 180: 60
    // becomes 180 but 61 stays 61. The bar is set back to 25 each round because the call before
    // left it at 31.
    for (const Case& c : timers) {
        put8(*board, bar, 25);
        put16(*board, bar + 2, c.timer);
        orvex2::write_cards(*board, players);
        EXPECT_EQ(get16(*board, bar + 2), c.after) << c.timer;
    }
    // Only while the game's word allows it.
    put8(*board, bar, 25);
    put32(*board, 0x24CAEC, 1);
    orvex2::write_cards(*board, players);
    EXPECT_EQ(get8(*board, bar), 25);
}

TEST(WriteCards, HalvaneCommentBarTimer)
{
    auto board = card_board(EditionKind::zk4halvn);
    const orvex2::CardTables& t = *orvex2::card_tables(EditionKind::zk4halvn);
    Zk4Player players[2] = {named("ANN"), Zk4Player{}};
    players[0].comment = "hi";
    put32(*board, t.text_table + 20 * 31, ptr(t.comment_texts[0]));
    put32(*board, 0x243148, 7);
    put8(*board, 0x37BA36, 1);
    orvex2::write_cards(*board, players);
    orvex2::write_cards(*board, players);
    EXPECT_EQ(get8(*board, t.comment_bar), 31);
    EXPECT_EQ(get16(*board, t.comment_bar + 2), 2);
    put8(*board, 0x37BA36 + 0x86C, 1);  // both sides: the bar winds down
    put16(*board, t.comment_bar + 2, 9);
    orvex2::write_cards(*board, players);
    // With both bytes set the timer drops from 9 straight to 1 in one call; it does not count down
    // by one. With only the first byte set it stood at 2.
    EXPECT_EQ(get16(*board, t.comment_bar + 2), 1);
    EXPECT_EQ(std::string(&board->system_ram[t.comment_texts[0]], &board->system_ram[t.comment_texts[0]] + 3),
              std::string("hi\0", 3));
}

TEST(WriteCards, HalvaneTeamNamesAndInUseBytes)
{
    auto board = card_board(EditionKind::zk4halvn);
    Zk4Player players[2] = {named("ANN"), Zk4Player{}};
    players[0].team = "the very long team name";
    orvex2::write_cards(*board, players);
    const uint32_t team = orvex2::card_tables(EditionKind::zk4halvn)->team_names;
    // The name is cut to 20 capitals plus a zero. The check of the byte at offset 21 shows that
    // the cut-off rest does not run on behind it.
    EXPECT_EQ(std::string(&board->system_ram[team], &board->system_ram[team] + 21),
              std::string("THE VERY LONG TEAM N\0", 21));
    EXPECT_EQ(get8(*board, 0x375B2C), 8);
    EXPECT_EQ(get8(*board, team + 21), 0);
}

// The select screen of the Zamirel edition: an 8 x 2 grid whose slot s
// holds fighter s, cursor on `slot`.
void select_screen(orvex2::Board& b, int slot)
{
    put32(b, 0x1FE178, 2);
    // A slot takes 12 bytes: the first tells whether it is filled, the second gives the fighter.
    // The wrap test empties a slot by clearing the first byte alone.
    for (int s = 0; s < 16; ++s) {
        put8(b, 0x252AC4 + 12 * s, 1);
        put8(b, 0x252AC4 + 12 * s + 1, static_cast<uint8_t>(s));
    }
    put8(b, 0x314794, static_cast<uint8_t>(slot));
    const orvex2::Edition& ed = orvex2::edition(EditionKind::zk4zam);
    put8(b, ed.fighter_records + 2, 1);
    put8(b, ed.fighter_records + 3, static_cast<uint8_t>(slot));
}

Zk4Player previewing()
{
    // Every number depends on the fighter, so a value read back tells whose record was shown:
    // fighter 2 gives 12, 102 and 202.
    Zk4Player p = named("ANN");
    p.select_preview = 1;
    for (int f = 0; f < 16; ++f)
        p.stats[f] = {f + 10, 100 + f, 200 + f, 0};
    return p;
}

TEST(SelectPreview, HeldDirectionRepeatsAfterSixteenFieldsThenEverySix)
{
    auto board = card_board(EditionKind::zk4zam);
    const uint32_t record = orvex2::edition(EditionKind::zk4zam).fighter_records;
    select_screen(*board, 2);
    Zk4Player players[2] = {previewing(), Zk4Player{}};
    orvex2::write_cards(*board, players);
    EXPECT_EQ(get8(*board, record + 3), 2);  // nothing pressed: the cursor's own fighter
    EXPECT_EQ(get8(*board, record + 4), 12);
    EXPECT_EQ(get16(*board, record + 6), 102);

    board->lurrow.input[0] = 0x0400;  // right, held
    std::vector<int> moved;
    // The press acts at once in field 0, then the hold waits 16 fields and repeats every 6: 16,
    // 22, 28. The next step would come at 34, past the end of the loop. Putting the fighter back
    // to 2 before each call makes a 3 appear only in a field where a step was taken.
    for (int field = 0; field < 30; ++field) {
        put8(*board, record + 3, 2);  // the game keeps the cursor where it is
        orvex2::write_cards(*board, players);
        if (get8(*board, record + 3) == 3)
            moved.push_back(field);
    }
    EXPECT_EQ(moved, (std::vector<int>{0, 16, 22, 28}));
    const uint32_t second = orvex2::card_tables(EditionKind::zk4zam)->second_records;
    EXPECT_EQ(get8(*board, second + 3), 2);
    EXPECT_EQ(get16(*board, second + 8), 202);
}

TEST(SelectPreview, MovesWrapAndSkipEmptySlots)
{
    struct Case {
        int slot;
        uint32_t input;
        int empty;  // a slot without a fighter, or -1
        int fighter;
    } cases[] = {
        {7, 0x0400, -1, 0},   // right wraps within the row
        {7, 0x0400, 0, 1},    // and skips the empty slot
        {8, 0x0800, -1, 15},  // left wraps within the row
        {3, 0x1000, -1, 11},  // down
        {3, 0x2000, -1, 11},  // up wraps within the column
        {3, 0x1400, -1, 4},   // right is taken before down
    };
    for (const Case& c : cases) {
        // A fresh board and fresh players for each case, so that no held direction carries over
        // and the first call counts as a new press. Rows are 8 slots long, so down from 3 gives
        // 11, and up wraps to 11 as well because there are only two rows.
        auto board = card_board(EditionKind::zk4zam);
        select_screen(*board, c.slot);
        if (c.empty >= 0)
            put8(*board, 0x252AC4 + 12 * c.empty, 0);
        Zk4Player players[2] = {previewing(), Zk4Player{}};
        board->lurrow.input[0] = c.input;
        orvex2::write_cards(*board, players);
        EXPECT_EQ(get8(*board, orvex2::edition(EditionKind::zk4zam).fighter_records + 3), c.fighter)
            << c.slot << " " << c.input;
    }
}

TEST(SelectPreview, OffWhenLockedOrOnTheBoss)
{
    auto board = card_board(EditionKind::zk4zam);
    // Offset 4 is where the preview puts the rank, at least 10 for each fighter of previewing(),
    // so a 0 there means that no preview was written.
    const uint32_t record = orvex2::edition(EditionKind::zk4zam).fighter_records;
    select_screen(*board, 13);
    Zk4Player players[2] = {previewing(), Zk4Player{}};
    orvex2::write_cards(*board, players);
    EXPECT_EQ(get8(*board, record + 4), 0);  // the boss: nothing written
    put8(*board, record + 3, 1);
    put8(*board, 0x2D1124, 1);  // locked
    orvex2::write_cards(*board, players);
    EXPECT_EQ(get8(*board, record + 4), 0);
}

TEST(WriteCards, RankingFlagsNeedBothCardsOnTheSameRank)
{
    auto board = card_board(EditionKind::zk4zam);
    const orvex2::Edition& ed = orvex2::edition(EditionKind::zk4zam);
    Zk4Player players[2] = {named("ANN"), named("BOB")};
    // The flag is looked up under the fighter in the side's record. Side 1 plays fighter 4 and has
    // it set; side 2 plays fighter 5, whose flag is clear.
    players[0].stats[4].rank_up = 1;
    for (int s = 0; s < 2; ++s) {
        uint32_t r = ed.fighter_records + s * ed.fighter_record_stride;
        put8(*board, r + 2, 1);
        put8(*board, r + 3, static_cast<uint8_t>(4 + s));
        put8(*board, r + 4, 12);
    }
    put8(*board, 0x2681DD, 0xF1);
    orvex2::write_cards(*board, players);
    EXPECT_EQ(get8(*board, 0x2681DC), 1);
    // Only the lowest bit belongs to the flag: 0xF1 becomes 0xF0, and the game's other bits stay.
    EXPECT_EQ(get8(*board, 0x2681DD), 0xF0);
    // Ranks 12 and 11 no longer match, so side 1's flag is cleared although its rank_up is still
    // set.
    put8(*board, ed.fighter_records + ed.fighter_record_stride + 4, 11);
    orvex2::write_cards(*board, players);
    EXPECT_EQ(get8(*board, 0x2681DC), 0);
}

} // namespace
