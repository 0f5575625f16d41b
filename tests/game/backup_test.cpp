// The backup checksum, the game settings and saved switches in the backup
// block, and the EEPROM's system block.
#include "game/backup.h"

#include "tests/game/game_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace gametest;
using orvex2::EditionKind;

// Checks the backup checksum, then the code that reads and changes settings and save switches in a
// backup block, then the rebuilding of the EEPROM's system block. The block tests share three
// helpers: one builds a block with two equal data copies, one stores its checksum, one verifies
// it. Data must be final before it is sealed, since the checksum covers it. Settings are tested on
// a plain vector, switches through the board's backup RAM.
TEST(BackupCrc, KnownValues)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    const uint8_t zeros[16] = {};
    // A null pointer goes with length 0 here, and the checksum of no bytes is not zero.
    EXPECT_EQ(orvex2::backup_crc16(nullptr, 0), 0xAC78);
    EXPECT_EQ(orvex2::backup_crc16(abc, 3), 0x2D56);
    EXPECT_EQ(orvex2::backup_crc16(zeros, 16), 0x19B2);
}

// A backup block with its data copies and checksums as the game writes them.
std::vector<uint8_t> backup_block(uint32_t length, uint32_t switch_length = 0)
{
    std::vector<uint8_t> b(orvex2::kBackupBlockSize);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    // The data length sits at 0x200, low byte first. The first copy starts at 0x218 and the second
    // follows it directly, so the second one's place depends on this length.
    put32(0x200, length);
    put32(0x1FC, switch_length ? switch_length : length);
    // The bound is on the second copy's index, so a length too big for the block can still be
    // built without writing past its end. The first 16 bytes hold their own index; later ones hold
    // three times it, cut to a byte, so byte 100 holds 300 - 256 = 44.
    for (uint32_t k = 0; k < length && 0x218 + length + k < b.size(); ++k)
        b[0x218 + k] = b[0x218 + length + k] = static_cast<uint8_t>(k < 16 ? k : k * 3);
    return b;
}

// Sums the first copy only and stores the result twice, low byte first, at 0x1F8 and 0x208. Call
// it after the last change to the data.
void seal(std::vector<uint8_t>& b, uint32_t length)
{
    uint16_t c = orvex2::backup_crc16(b.data() + 0x218, length);
    b[0x1F8] = b[0x208] = static_cast<uint8_t>(c);
    b[0x1F9] = b[0x209] = static_cast<uint8_t>(c >> 8);
}

// Looks at both stored checksums but recomputes from the first copy alone, so a test that cares
// about the second copy has to compare its bytes itself.
bool sealed(const std::vector<uint8_t>& b, uint32_t length)
{
    uint16_t c = orvex2::backup_crc16(b.data() + 0x218, length);
    return b[0x1F8] == (c & 0xFF) && b[0x1F9] == (c >> 8) && b[0x208] == (c & 0xFF) && b[0x209] == (c >> 8);
}

TEST(GameSettings, ReadFromEachEditionsBytes)
{
    // Data byte k holds k, so each field shows which byte it came from.
    auto block = backup_block(0x100);
    seal(block, 0x100);
    orvex2::GameSettings s;
    auto first = make_board(EditionKind::zk4cart);
    ASSERT_TRUE(orvex2::read_game_settings(*first, block, s));
    EXPECT_EQ((std::vector<int>{s.difficulty, s.energy_cpu, s.energy_versus, s.rounds_cpu, s.rounds_versus,
                                s.time_limit, s.stage_select, s.continue_on, s.versus_finish}),
              (std::vector<int>{8, 7, 6, 3, 2, 5, 9, 11, 12}));
    // Each of the nine fields lies three bytes further on in this edition: difficulty moves from
    // byte 8 to 11, versus finish from 12 to 15.
    auto later = make_board(EditionKind::zk4halvn);
    ASSERT_TRUE(orvex2::read_game_settings(*later, block, s));
    EXPECT_EQ((std::vector<int>{s.difficulty, s.energy_cpu, s.energy_versus, s.rounds_cpu, s.rounds_versus,
                                s.time_limit, s.stage_select, s.continue_on, s.versus_finish}),
              (std::vector<int>{11, 10, 9, 6, 5, 8, 12, 14, 15}));
}

TEST(GameSettings, WriteKeepsOutOfRangeFieldsAndRenewsChecksums)
{
    auto board = make_board(EditionKind::zk4zam);
    auto block = backup_block(0x100);
    seal(block, 0x100);
    orvex2::GameSettings s;
    ASSERT_TRUE(orvex2::read_game_settings(*board, block, s));
    auto before = block;
    // Rounds 0 and energy 4 are values the writer must not store; difficulty 3 is one it must.
    // Bytes 6 and 10 therefore keep what they held, and only byte 11 of each copy changes.
    s.rounds_cpu = 0;
    s.difficulty = 3;
    s.energy_cpu = 4;
    ASSERT_TRUE(orvex2::write_game_settings(*board, block, s));
    // Sweeps the whole block, so a stray write anywhere shows up. The four checksum bytes are left
    // out here because they have to change; they are verified after the loop.
    for (size_t k = 0; k < block.size(); ++k) {
        bool difficulty = k == 0x218 + 11 || k == 0x218 + 0x100 + 11;
        bool checksum = (k >= 0x1F8 && k < 0x1FA) || (k >= 0x208 && k < 0x20A);
        if (difficulty) {
            EXPECT_EQ(block[k], 3) << k;
        } else if (!checksum) {
            EXPECT_EQ(block[k], before[k]) << k;
        }
    }
    EXPECT_TRUE(sealed(block, 0x100));
    orvex2::GameSettings again;
    ASSERT_TRUE(orvex2::read_game_settings(*board, block, again));
    EXPECT_EQ(again.difficulty, 3);
    EXPECT_EQ(again.rounds_cpu, 6);
}

TEST(GameSettings, UnusableBlocksAndGamesAreRefused)
{
    auto board = make_board(EditionKind::zk4zam);
    std::vector<std::vector<uint8_t>> blocks;
    blocks.push_back(backup_block(0));
    seal(blocks.back(), 0);
    blocks.push_back(backup_block(16117));  // 536 + 2 x 16117 > 32768
    blocks.push_back(backup_block(0x100));  // checksum never sealed
    // One byte short, one byte long and empty: these blocks are sealed before resizing, so their
    // size is the reason for refusal.
    for (size_t size : {orvex2::kBackupBlockSize - 1, orvex2::kBackupBlockSize + 1, size_t{0}}) {
        auto sized = backup_block(0x100);
        seal(sized, 0x100);
        sized.resize(size);
        blocks.push_back(sized);
    }
    for (auto& block : blocks) {
        auto before = block;
        orvex2::GameSettings s;
        // 77 is a marker: a refused read must leave the caller's settings as they were.
        s.difficulty = 77;
        EXPECT_FALSE(orvex2::read_game_settings(*board, block, s));
        EXPECT_EQ(s.difficulty, 77);
        s.difficulty = 1;
        EXPECT_FALSE(orvex2::write_game_settings(*board, block, s));
        EXPECT_EQ(block, before);
    }
    // The longest data that fits: 536 + 2 x 16116 is exactly 32768.
    auto good = backup_block(16116);
    seal(good, 16116);
    orvex2::GameSettings s;
    EXPECT_TRUE(orvex2::read_game_settings(*board, good, s));
    // The block is the one just accepted, so this refusal comes from the board, whose disc flag is
    // cleared.
    auto unknown = make_board(EditionKind::zk4halvn);
    unknown->rom_board.disc = false;
    EXPECT_FALSE(orvex2::read_game_settings(*unknown, good, s));
}

TEST(SaveSwitches, TurnedOffInBothCopiesOnce)
{
    auto board = make_board(EditionKind::zk4zam);
    const uint32_t length = 0x23C0;
    auto block = backup_block(length);
    // These offsets count from the start of the block, not of the data. The twin of 0x1830 is at
    // 0x1830 + 0x23C0 = 0x3BF0.
    for (uint32_t at : {0x1830u, 0x1831u, 0x1842u, 0x18CCu})
        block[at] = block[at + length] = 1;
    seal(block, length);
    std::copy(block.begin(), block.end(), board->backup_ram.begin());

    EXPECT_TRUE(orvex2::save_switches_off(*board));
    std::vector<uint8_t> after(board->backup_ram.begin(), board->backup_ram.end());
    for (uint32_t at : {0x1830u, 0x1831u, 0x1842u, 0x18CCu}) {
        EXPECT_EQ(after[at], 0);
        EXPECT_EQ(after[at + length], 0);
    }
    EXPECT_TRUE(sealed(after, length));
    // With the switches already off there is nothing to change, and the result says so.
    EXPECT_FALSE(orvex2::save_switches_off(*board));
}

TEST(SaveSwitches, LeftAloneUnlessTheBlockIsTheGamesOwn)
{
    struct Case {
        EditionKind kind;
        uint32_t length;
        bool seal_it;
    } cases[] = {
        {EditionKind::zk4cart, 0x3450, true},   // no switches
        {EditionKind::zk4zam, 0x23A4, true},    // another edition's length
        {EditionKind::zk4zam, 0x23C0, false},   // a bad checksum
    };
    for (const Case& c : cases) {
        auto board = make_board(c.kind);
        auto block = backup_block(c.length);
        // The ones are set before sealing, so in the sealed cases the checksum matches and cannot
        // be what causes the refusal.
        for (uint32_t at : {0x1830u, 0x1768u, 0x2FD6u})
            block[at] = 1;
        if (c.seal_it)
            seal(block, c.length);
        std::copy(block.begin(), block.end(), board->backup_ram.begin());
        EXPECT_FALSE(orvex2::save_switches_off(*board));
        EXPECT_TRUE(std::equal(block.begin(), block.end(), board->backup_ram.begin()));
    }
}

// Builds a header image of 1280 bytes, the size the rebuild accepts; one byte less is refused in
// the last test.
std::vector<uint8_t> rom_header()
{
    std::vector<uint8_t> rom(1280);
    const uint8_t id[4] = {'P', 'H', 'B', 0};
    std::copy(id, id + 4, rom.begin() + 0x134);
    rom[0x1E0] = 1;
    rom[0x1E1] = 3;
    rom[0x1E2] = 1;
    rom[0x1E3] = 5;
    rom[0x1E4] = 0;  // 0 becomes 1
    rom[0x1E5] = 7;
    rom[0x1E6] = 2;
    rom[0x1E7] = 9;
    for (int k = 0; k < 8; ++k)
        rom[0x1E8 + k] = static_cast<uint8_t>(k + 1);
    rom[0x429] = 0x06;  // bits 1 and 2: bit 2 wins
    return rom;
}

TEST(EepromSystemBlock, RebuiltFromTheRomHeader)
{
    std::vector<uint8_t> rom = rom_header();
    std::vector<uint8_t> eeprom(128, 0xFF);
    orvex2::eeprom_system_block(eeprom, rom, false, 0);
    const std::vector<uint8_t> block = {0x11, 'P', 'H', 'B', 0, 9, 0x21, 4, 2, 1, 7, 9, 0x21, 0x43, 0x65, 0x87};
    uint16_t c = orvex2::backup_crc16(block.data(), 16);
    // The block is stored twice, at 0 and 18, each time as a two-byte checksum and 16 data bytes.
    // Byte 36 is the first one after them and must stay untouched. The header's values 1 to 8 are
    // packed two to a byte, the first in the low half, so 1 and 2 give 0x21.
    for (size_t at : {size_t{0}, size_t{18}}) {
        EXPECT_EQ(eeprom[at], c & 0xFF);
        EXPECT_EQ(eeprom[at + 1], c >> 8);
        EXPECT_EQ(std::vector<uint8_t>(eeprom.begin() + at + 2, eeprom.begin() + at + 18), block);
    }
    EXPECT_EQ(eeprom[36], 0xFF);

    // Without the header's settings flag: the defaults.
    rom[0x1E0] = 0;
    rom[0x137] = 1;  // another id, so the block is rebuilt
    orvex2::eeprom_system_block(eeprom, rom, true, 2);
    EXPECT_EQ(std::vector<uint8_t>(eeprom.begin() + 2, eeprom.begin() + 18),
              (std::vector<uint8_t>{0x10, 'P', 'H', 'B', 1, 9, 0x10, 26, 1, 1, 1, 0, 0x11, 0x11, 0x11, 0x11}));
}

TEST(EepromSystemBlock, SameGameKeepsItsBytesButThePlayersAndFreeSetting)
{
    std::vector<uint8_t> rom = rom_header();
    std::vector<uint8_t> eeprom(128);
    orvex2::eeprom_system_block(eeprom, rom, true, 4);
    // Four players appear as 3 in the high half of byte 6; the low half is 1, as in the rebuilt
    // block above.
    EXPECT_EQ(eeprom[2 + 6], 0x31);
    EXPECT_EQ(eeprom[2 + 7], 26);
    auto stored = eeprom;
    // Repeating the call with the same arguments must not alter a single byte.
    orvex2::eeprom_system_block(eeprom, rom, true, 4);
    EXPECT_EQ(eeprom, stored);

    // Players 0 keep byte 6; free play off turns byte 7's 26 into 0.
    eeprom[2 + 6] = eeprom[20 + 6] = 0x35;
    // The 0x35 was put in without a new checksum, yet it is kept: the unchanged id is enough for
    // the stored bytes to stay. The call then renews the checksum to match.
    orvex2::eeprom_system_block(eeprom, rom, false, 0);
    EXPECT_EQ(eeprom[2 + 6], 0x35);
    EXPECT_EQ(eeprom[2 + 7], 0);
    EXPECT_EQ(eeprom[20 + 7], 0);
    EXPECT_EQ(orvex2::backup_crc16(eeprom.data() + 2, 16), eeprom[0] | eeprom[1] << 8);

    std::vector<uint8_t> short_rom(1279), untouched(128, 0x5A);
    orvex2::eeprom_system_block(untouched, short_rom, true, 2);
    EXPECT_EQ(untouched, std::vector<uint8_t>(128, 0x5A));
}

} // namespace
