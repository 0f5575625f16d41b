// The Halvane card's exchange with the game and its renewal, and the fixed
// patches made while cards are served.
#include "game/cards.h"

#include "tests/game/game_fixture.h"

#include <bit>
#include <gtest/gtest.h>

namespace {

using namespace gametest;
using orvex2::EditionKind;
using orvex2::Zk4Player;

// Plays the game's part in the card exchange by writing the card record in board memory and
// calling the exchange after each step. The order matters: the game asks, the player's entry is
// sent, the game hands its record back with leave to renew, and once the flags are idle the entry
// is renewed. The player object carries the state between these calls. A last test covers the
// fixed memory patches, which depend on the values they find.
constexpr uint32_t kRecord = 0x4313C4;  // side 1's card record; side 2's 172 bytes on

class Exchange : public testing::Test {
protected:
    BoardPtr board = make_board(EditionKind::zk4halvn);
    const orvex2::Edition& ed = orvex2::edition(EditionKind::zk4halvn);
    Zk4Player p;

    Exchange()
    {
        p.present = 1;
        p.owner = 2;
        // Only the low half of 0x35 names the fighter.
        put8(*board, ed.fighter_records + 3, 0x35);  // fighter 5
        // Record and entry get different patterns, so a copied byte can be told from one left
        // alone: record byte 18 starts as 0x92, entry byte 18 as 18.
        for (uint32_t k = 0; k < 172; ++k)
            put8(*board, kRecord + k, static_cast<uint8_t>(0x80 + k));
        for (int k = 0; k < 60; ++k)
            p.entries[5][k] = static_cast<uint8_t>(k);
    }
    // Sets the whole word through which game and card signal each other, replacing earlier flags.
    void flags(uint32_t f) { put32(*board, kRecord + 100, f); }
};

TEST_F(Exchange, AskedGivesTheGameTheFightersEntry)
{
    p.entries[5][2] = 0;
    p.entries[5][7] = 30;  // the most chosen of 3..10, before the equal 30 at 9
    p.entries[5][9] = 30;
    p.title = -1;
    // The 2 is the request; 0x100 is an unrelated bit that has to survive, hence 0x107 afterwards.
    flags(0x102);
    orvex2::card_exchange(*board, ed, p, 0);
    const auto& e = p.entries[5];
    EXPECT_EQ(get8(*board, kRecord + 0), e[0]);
    EXPECT_EQ(get8(*board, kRecord + 1), 0x01);
    // The choice counts from entry byte 3, so the maximum at byte 7 gives 7 - 3 = 4.
    EXPECT_EQ(get8(*board, kRecord + 2), 4);
    for (int k = 3; k <= 10; ++k)
        EXPECT_EQ(get8(*board, kRecord + k), e[k]) << k;
    // Record bytes 11 to 17 repeat entry bytes 3 to 9 cut to their low two bits: the 30 at entry
    // byte 7 becomes 2 at record byte 15.
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(get8(*board, kRecord + 11 + k), e[3 + k] & 3) << k;
    EXPECT_EQ(get8(*board, kRecord + 18), 0x80 + 18);  // the game's own bytes stay
    // Entry bytes 12 to 59 land 40 places further on, at 52 to 99.
    EXPECT_EQ(get8(*board, kRecord + 52), e[12]);
    EXPECT_EQ(get8(*board, kRecord + 99), e[59]);
    EXPECT_EQ(get32(*board, kRecord + 100), 0x107u);
    EXPECT_EQ(p.pending, 1);
    EXPECT_EQ(p.sent_fighter, 5);
    EXPECT_EQ(p.sent_owner, 2);
    EXPECT_EQ(p.title_flag, -1);
}

TEST_F(Exchange, TitlesAndTheFlaggedChoice)
{
    // Here e2 and e6 seed entry bytes 2 and 6, the latter belonging to choice 3. With title 3, an
    // unmarked choice is sent as 1 and remembered in title_flag; one already marked is not
    // remembered. A nonzero e2 adds 0x10 to the flags and makes the sent choice 8.
    struct Case {
        int title;
        uint8_t e2, e6;
        uint8_t byte1, byte2;
        int title_flag;
        uint8_t byte6, byte14;
        uint32_t flags;
    } cases[] = {
        {-2, 0, 0, 0x00, 0xFF, -1, 0, 0, 0x07},
        {3, 0, 1, 2, 3, -1, 1, 1, 0x07},  // choice 3 is already marked
        {3, 0, 0, 2, 3, 3, 1, 1, 0x07},
        {-1, 1, 0, 0x01, 8, -1, 0, 0, 0x17},
        {-1, 0, 0, 0x01, 0xFF, -1, 0, 0, 0x07},  // no choice counted
    };
    for (const Case& c : cases) {
        p.entries[5].fill(0);
        p.entries[5][2] = c.e2;
        p.entries[5][6] = c.e6;
        p.title = c.title;
        flags(2);
        orvex2::card_exchange(*board, ed, p, 0);
        EXPECT_EQ(get8(*board, kRecord + 1), c.byte1) << c.title;
        EXPECT_EQ(get8(*board, kRecord + 2), c.byte2) << c.title;
        EXPECT_EQ(p.title_flag, c.title_flag) << c.title;
        EXPECT_EQ(get8(*board, kRecord + 6), c.byte6) << c.title;
        EXPECT_EQ(get8(*board, kRecord + 14), c.byte14) << c.title;
        EXPECT_EQ(get32(*board, kRecord + 100) & 0xFF, c.flags) << c.title;
    }
}

TEST_F(Exchange, RenewalAfterTheGameWroteItsRecord)
{
    p.entries[5][0] = 255;
    p.entries[5][2] = 0;
    p.entries[5][12] = 0xFA;  // counter 0 at 65530
    p.entries[5][13] = 0xFF;
    p.entries[5][6] = 0;      // choice 3 gets the title mark
    p.title = 3;
    flags(2);
    orvex2::card_exchange(*board, ed, p, 0);
    EXPECT_EQ(p.title_flag, 3);

    // The game plays the match and writes its record back.
    put8(*board, kRecord + 6, 1);
    put8(*board, kRecord + 7, 9);
    put8(*board, kRecord + 27, 10);
    put8(*board, kRecord + 28, 3);
    // 4 marks the record as handed back and 0x10 the match as flagged. The nonzero byte at
    // 0x4313B0 is the leave to renew, which this call notes without renewing yet.
    flags(0x14);
    put8(*board, 0x4313B0, 1);
    orvex2::card_exchange(*board, ed, p, 0);
    EXPECT_EQ(p.allowed, 1);
    EXPECT_EQ(p.renewed, 0);

    flags(0);  // idle again: the card is renewed
    orvex2::card_exchange(*board, ed, p, 0);
    ASSERT_EQ(p.renewed, 1);
    EXPECT_EQ(p.renewed_fighter, 5);
    const auto& n = p.entries[5];
    EXPECT_EQ(n, p.renewed_entry);
    EXPECT_EQ(n[0], 255);
    EXPECT_EQ(n[2], 1);  // the flagged match
    // The game's record still has 1 here, but the mark was only lent for the match, as title_flag
    // tells.
    EXPECT_EQ(n[6], 0);  // the title mark does not stay
    EXPECT_EQ(n[7], 9);
    // Record byte 27 adds 10 to 65530; the sum 65540 stops at 65535 instead of wrapping to 4.
    EXPECT_EQ(n[12] | n[13] << 8, 65535);
    EXPECT_EQ(n[14] | n[15] << 8, (14 | 15 << 8) + 3);
    EXPECT_EQ(p.pending, 0);

    // Once only.
    p.renewed = 0;
    // The renewal cleared pending, so another idle call finds nothing to do.
    orvex2::card_exchange(*board, ed, p, 0);
    EXPECT_EQ(p.renewed, 0);
}

TEST_F(Exchange, NoRenewalForAnotherProfileOrWithoutLeave)
{
    flags(2);
    orvex2::card_exchange(*board, ed, p, 0);
    flags(4);
    put8(*board, 0x4313B0, 1);
    orvex2::card_exchange(*board, ed, p, 0);
    // The entry was sent for owner 2, so the record must not be written into this profile; the
    // exchange is dropped, not kept waiting.
    p.owner = 1;  // the profile was switched
    auto entry = p.entries[5];
    flags(0);
    orvex2::card_exchange(*board, ed, p, 0);
    EXPECT_EQ(p.renewed, 0);
    EXPECT_EQ(p.pending, 0);
    EXPECT_EQ(p.entries[5], entry);

    p.owner = 2;
    flags(2);
    orvex2::card_exchange(*board, ed, p, 0);
    // Clears the leave left from the first half before the record is handed back. No renewal
    // follows, so leave given in an earlier exchange does not count for this one.
    put8(*board, 0x4313B0, 0);
    flags(4);
    orvex2::card_exchange(*board, ed, p, 0);
    flags(0);
    orvex2::card_exchange(*board, ed, p, 0);
    EXPECT_EQ(p.renewed, 0);
}

TEST(HalvaneCardPatches, EachOnlyOverItsGuard)
{
    auto board = make_board(EditionKind::zk4halvn);
    const orvex2::Edition& ed = orvex2::edition(EditionKind::zk4halvn);
    // The word after this one is its guard: 0xE103 is replaced because 0x3917 follows, while the
    // 0xE109 below stays.
    put16(*board, 0x03BACE, 0xE103);
    put16(*board, 0x03BAD0, 0x3917);
    put16(*board, 0x03BAD6, 0xE109);
    put16(*board, 0x03BAD8, 0x3918);  // the guard fails
    put16(*board, 0x03BB52, 9999);
    put32(*board, 0x28F980, std::bit_cast<uint32_t>(148.0f));
    put32(*board, 0x04AA28, 0x0009A1E6);
    put32(*board, 0x082EC0, 0xD1186483);
    put16(*board, 0x082EC4, 0x410B);
    put32(*board, 0x082F24, 0x0C084AA0);
    const uint16_t renewal[] = {0x6211, 0xE109, 0x3217, 0x8919};
    for (int k = 0; k < 4; ++k)
        put16(*board, 0x04A0C4 + 2 * k, renewal[k]);
    put16(*board, ed.fighter_records + 18, 5);
    put16(*board, ed.fighter_records + ed.fighter_record_stride + 18, 0);  // 0: left alone

    Zk4Player players[2];
    players[0].present = players[1].present = 1;
    // 20000 + 20000 exceeds what a signed 16-bit value holds, so 32767 is written.
    players[0].stats[0] = {0, 20000, 20000, 0};
    players[1].stats[0] = {0, 3, 0, 0};
    orvex2::halvane_card_patches(*board, players, true);
    EXPECT_EQ(get16(*board, 0x03BACE), 0xE1FF);
    EXPECT_EQ(get16(*board, 0x03BAD6), 0xE109);
    EXPECT_EQ(get16(*board, 0x03BB52), 0x7FFF);
    EXPECT_EQ(get32(*board, 0x28F980), std::bit_cast<uint32_t>(136.0f));
    // Memory is little-endian, so this address holds the low half of the 32-bit value put there,
    // 0xA1E6 before the patch.
    EXPECT_EQ(get16(*board, 0x04AA28), 0xA10E);
    EXPECT_EQ(get16(*board, ed.fighter_records + 18), 32767);
    EXPECT_EQ(get16(*board, ed.fighter_records + ed.fighter_record_stride + 18), 0);
    // The renewal screen's two patches stay out when it is to be shown...
    EXPECT_EQ(get16(*board, 0x082EC4), 0x410B);
    EXPECT_EQ(get16(*board, 0x04A0C6), 0xE109);
    // ...and go in otherwise.
    orvex2::halvane_card_patches(*board, players, false);
    EXPECT_EQ(get16(*board, 0x082EC4), 0x0009);
    EXPECT_EQ(get16(*board, 0x04A0C6), 0xE1FF);

    // Running over memory that is already patched must leave it as it is.
    auto again = snapshot(*board, 0, 0x400000);
    orvex2::halvane_card_patches(*board, players, false);
    EXPECT_EQ(snapshot(*board, 0, 0x400000), again);
}

} // namespace
