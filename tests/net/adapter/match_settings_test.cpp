// The match settings blob: the switches word both ways, the host's board in
// it, the rounds of the match, the fit to the guest's card-text choice, and
// the blobs that begin refuses.
#include "board/board.h"
#include "game/backup.h"
#include "net/adapter/adapter.h"
#include "tests/net/adapter/adapter_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using adaptertest::get32;
using Bytes = std::vector<unsigned char>;

// The word goes in low byte first at offsets 4 to 7, right after the four magic bytes, so the blob
// must already hold at least 8 bytes. 0xC1 becomes C1 00 00 00.
void set_word(Bytes& blob, uint32_t w)
{
    for (int k = 0; k < 4; ++k)
        blob[4 + k] = static_cast<unsigned char>(w >> (8 * k));
}

TEST(SettingsBlob, SwitchesWord)
{
    auto board = adaptertest::bare_board();
    struct Case {
        int shape;
        unsigned boss;
        unsigned char red_face;
        unsigned char card_on;
        unsigned card_value;
        int rule;
        // Bit 0 says the shape is not 0 and the shape sits from bit 4. Boss is split, its low bit
        // in bit 1 and its high bit in bit 8. Bit 2 is set when red_face is 0, bit 9 is card_on,
        // bits 10-12 are the value, and bits 13-14 hold 2 minus the rule. The third case adds up
        // as 0x21 + 0x102 + 0x4 + 0x200 + 0x1400 + 0x2000 = 0x3727.
        uint32_t word;
    } cases[] = {
        {0, 0, 1, 0, 0, 2, 0x0000},
        {3, 0, 1, 0, 0, 2, 0x0031},
        {2, 3, 0, 1, 5, 1, 0x3727},
        {17, 1, 1, 0, 9, 5, 0x0413},  // shape and value keep their low bits; rule 5 is rule 2
        {0, 2, 1, 0, 0, -3, 0x4100},  // rule -3 is rule 0
    };
    for (const Case& c : cases) {
        Bytes blob = zk4net::settings_blob(*board, c.shape, c.boss, c.red_face, -1, c.card_on, c.card_value, c.rule);
        ASSERT_EQ(blob.size(), zk4net::kBlobSize);
        EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "ZK4B");
        EXPECT_EQ(get32(blob, 4), c.word) << c.shape << " " << c.rule;
    }
}

TEST(SettingsBlob, CarriesTheHostsBoardAndLeavesAnUnreadableBackupAlone)
{
    auto board = adaptertest::bare_board();
    // Multiplying by 3 gives 128 different bytes, so a copy that starts at the wrong offset cannot
    // match.
    for (size_t i = 0; i < board->lurrow.eeprom.size(); ++i)
        board->lurrow.eeprom[i] = uint8_t(i * 3 + 1);
    // i * 7 alone repeats after 256 bytes. The added i / 256 makes pages differ, byte 0 being 0
    // and byte 256 being 1, so a copy off by a whole page shows too.
    for (size_t i = 0; i < board->backup_ram.size(); ++i)
        board->backup_ram[i] = uint8_t(i * 7 + i / 256);
    board->brell.rtc_reset_value = 0x87654321;
    // An override of 1 is passed here, yet the backup must still come out byte for byte, because
    // this pattern does not read as settings and so must not be patched.
    Bytes blob = zk4net::settings_blob(*board, 0, 0, 1, 1, 0, 0, 2);
    EXPECT_TRUE(std::equal(board->lurrow.eeprom.begin(), board->lurrow.eeprom.end(), blob.begin() + 8));
    EXPECT_TRUE(std::equal(board->backup_ram.begin(), board->backup_ram.end(), blob.begin() + 136));
    EXPECT_EQ(get32(blob, 32904), 0x87654321u);
}

// A backup block whose settings the game would read: a length and its check.
void usable_backup(orvex2::Board& board)
{
    // The low byte of this length is 0 and the high byte is 1, so b[0x200] and b[0x201] hold 00
    // 01.
    constexpr uint32_t kLength = 0x100;
    auto& b = board.backup_ram;
    b.fill(0);
    b[0x200] = kLength & 0xFF;
    b[0x201] = kLength >> 8;
    // The check covers 0x218 to 0x317, so it has to be taken after the fill. The length and both
    // stored copies of the check lie below that range, and writing them does not change the
    // result.
    uint16_t c = orvex2::backup_crc16(b.data() + 0x218, kLength);
    b[0x1F8] = b[0x208] = uint8_t(c);
    b[0x1F9] = b[0x209] = uint8_t(c >> 8);
}

orvex2::GameSettings blob_settings(orvex2::Board& board, const Bytes& blob)
{
    // The settings are read from the blob's copy of the backup at offset 136, not from the board's
    // own RAM. A failed read is only a non-fatal failure, so the caller goes on with whatever s
    // then holds.
    orvex2::GameSettings s;
    EXPECT_TRUE(orvex2::read_game_settings(board, std::span(blob).subspan(136, orvex2::kBackupBlockSize), s));
    return s;
}

TEST(SettingsBlob, SetsTheRoundsAndTheOverride)
{
    // A value in the variable would replace the usual 3 rounds that this test expects.
    if (std::getenv("ZK4_TEST_VS_ROUNDS"))
        GTEST_SKIP() << "ZK4_TEST_VS_ROUNDS is set";
    auto board = adaptertest::bare_board();
    adaptertest::set_game(*board, orvex2::placeholder::kZamirelId, false);
    usable_backup(*board);
    orvex2::GameSettings s = blob_settings(*board, zk4net::settings_blob(*board, 0, 0, 1, -1, 0, 0, 2));
    EXPECT_EQ(s.rounds_versus, 3);
    // An override of -1 means none and leaves stage_select as the block had it. The 7 below is not
    // stored as a number, it only turns the switch to 1.
    EXPECT_EQ(s.stage_select, 0);
    s = blob_settings(*board, zk4net::settings_blob(*board, 0, 0, 1, 7, 0, 0, 2));
    EXPECT_EQ(s.stage_select, 1);
    // The host's own block is not touched.
    orvex2::GameSettings own;
    ASSERT_TRUE(orvex2::read_game_settings(*board, board->backup_ram, own));
    // The block was filled with zeros, so 0 is the untouched value. A 3 here would mean the rounds
    // were written to the board instead of to the blob's copy.
    EXPECT_EQ(own.rounds_versus, 0);
}

// The variable is read once per process: each case runs in a process of
// its own and changes the variable after the first blob.
void rounds_in_a_fresh_process(const char* value)
{
    // This has to come before the first settings_blob of the process, because that call fixes the
    // rounds for good.
    setenv("ZK4_TEST_VS_ROUNDS", value, 1);
    auto board = adaptertest::bare_board();
    adaptertest::set_game(*board, orvex2::placeholder::kZamirelId, false);
    usable_backup(*board);
    int first = blob_settings(*board, zk4net::settings_blob(*board, 0, 0, 1, -1, 0, 0, 2)).rounds_versus;
    setenv("ZK4_TEST_VS_ROUNDS", "2", 1);
    int second = blob_settings(*board, zk4net::settings_blob(*board, 0, 0, 1, -1, 0, 0, 2)).rounds_versus;
    // The exit code carries the result to the parent. With "7" both blobs give 5 and the code is
    // 5. Had the second blob read the variable again, it would give 2 and the code would be 102.
    std::exit(first == second ? first : 100 + second);
}

TEST(SettingsBlob, TestRoundsFromTheEnvironment)
{
    // The threadsafe style starts the test program anew for each child. A plain fork would inherit
    // the value that an earlier test in this process had already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The rounds are held to 1 to 5, so 7 becomes 5 and 0 becomes 1. Text that is not a number
    // also ends at 1, not at the 3 used when the variable is unset.
    EXPECT_EXIT(rounds_in_a_fresh_process("7"), testing::ExitedWithCode(5), "");
    EXPECT_EXIT(rounds_in_a_fresh_process("0"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(rounds_in_a_fresh_process("four"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(rounds_in_a_fresh_process("4"), testing::ExitedWithCode(4), "");
}

TEST(FitSettings, MergesTheGuestsCardTextChoice)
{
    auto board = adaptertest::bare_board();
    zk4net::Adapter host(*board);
    struct Case {
        uint8_t on;
        int value;
        const char* guest;
        int32_t result;
        uint32_t bits;  // bits 9-12 of the word afterwards
    } cases[] = {
        {0, 0, "g|^3", 0x800, 0x200 | 2 << 10},  // host off: the guest's value 2
        {1, 1, "g|^3", 0, 0x200},                // both chose, differently: on, value 0
        {1, 1, "g|^0", 0x400, 0x200 | 1 << 10},  // guest off: the host's value 1
        {1, 2, "g|^3", 0x800, 0x200 | 2 << 10},  // the same choice
        {0, 0, "g|^0", 0, 0},
    };
    for (const Case& c : cases) {
        // The choice merged is the adapter's own, not the one in the blob. The guest's tag is 0
        // for off and otherwise its value plus one, so "^3" is value 2.
        host.card_text_on = c.on;
        host.card_text_value = c.value;
        // Card text on with value 7 sets all of bits 9-12, so a bit that the merge fails to clear
        // is seen. Boss 3 also sets bit 8, just below the field.
        Bytes blob = zk4net::settings_blob(*board, 0, 3, 1, -1, 1, 7, 2);
        uint32_t before = get32(blob, 4);
        EXPECT_EQ(host.fit_settings(c.guest, blob), c.result) << c.guest << " " << int(c.on);
        // The word starts as 0x1F02. In the first case the field is cleared to leave 0x0102, then
        // 0x200 and 2 << 10 make it 0x0B02.
        EXPECT_EQ(get32(blob, 4), (before & ~0x1E00u) | c.bits) << c.guest << " " << int(c.on);
    }
    Bytes blob = zk4net::settings_blob(*board, 0, 3, 1, -1, 1, 7, 2);
    Bytes kept = blob;
    EXPECT_EQ(host.fit_settings("g|!2", blob), -1);
    EXPECT_EQ(blob, kept) << "a guest without a tag leaves the blob alone";
    // Seven bytes cannot hold the word, which ends at byte 7 counted from 0. The tag then comes
    // back as it was read, 4, and not as a value shifted to bit 10.
    Bytes short_blob(7, 0);
    EXPECT_EQ(host.fit_settings("g|^4", short_blob), 4);
    EXPECT_EQ(short_blob, Bytes(7, 0));
}

// Builds the long kind of blob: the plain one, a flags byte, then the host's and the guest's text,
// each behind a two-byte length, low byte first. "H|@nA" and "G|" add 1 + 2 + 5 + 2 + 2 = 12
// bytes.
Bytes extended(const Bytes& plain, unsigned char flags, const std::string& host, const std::string& guest)
{
    Bytes b = plain;
    b.push_back(flags);
    for (const std::string* t : {&host, &guest}) {
        b.push_back(uint8_t(t->size()));
        b.push_back(uint8_t(t->size() >> 8));
        b.insert(b.end(), t->begin(), t->end());
    }
    return b;
}

TEST(Begin, RefusesShortCutAndForeignBlobsBeforeTouchingTheBoard)
{
    auto board = adaptertest::bare_board();
    zk4net::Adapter a(*board);
    int pauses = 0;
    a.pause_emulation = [&] { ++pauses; };
    Bytes plain = zk4net::settings_blob(*board, 0, 0, 1, -1, 0, 0, 2);
    Bytes foreign = plain;
    foreign[3] = 'C';
    Bytes full = extended(plain, 3, "H|@nA", "G|");
    Bytes cut = full;
    // The guest text's length still says 2 while only one of its bytes is left.
    cut.pop_back();
    for (const Bytes& blob : {Bytes(plain.begin(), plain.end() - 1), Bytes(plain.size() + 1, 0),
                              Bytes(plain.size() + 2, 0), cut, foreign, extended(foreign, 3, "H|@nA", "")}) {
        // A mark in system RAM, set again for each blob, tells whether begin reset the board
        // before it refused.
        board->system_ram[0x100] = 0x5A;
        EXPECT_FALSE(a.begin(blob)) << blob.size();
        EXPECT_EQ(board->system_ram[0x100], 0x5A) << "the board was reset";
    }
    EXPECT_EQ(pauses, 0);
    // begin takes in the texts before it checks the magic, so a refusal leaves the board alone but
    // not side_cards.
    EXPECT_EQ(a.side_cards[0].name, "A") << "the texts of a foreign blob were read before its magic";
}

TEST(Begin, TakesTheSwitchesAndTheHostsBoard)
{
    auto board = adaptertest::bare_board();
    adaptertest::set_game(*board, 0, false);  // no edition: no waits, no patches
    zk4net::Adapter a(*board);
    std::vector<std::string> calls;
    a.pause_emulation = [&] { calls.push_back("pause"); };
    a.keep_saves = [&] { calls.push_back("saves"); };
    a.keep_alive = [&] { calls.push_back("alive"); };
    a.rebuild_code = [&] { calls.push_back("rebuild"); };
    a.run_field = [&](bool) { calls.push_back("field"); };

    // These choices pack to 0x5B35, and each one is read back below from its own field of the
    // adapter.
    Bytes blob = zk4net::settings_blob(*board, 3, 2, 0, -1, 1, 6, 0);
    for (int i = 0; i < 128; ++i)
        blob[8 + i] = uint8_t(i + 9);
    blob[136 + 5000] = 0x77;
    blob[32904] = 0x44;
    blob[32905] = blob[32906] = blob[32907] = 0;
    // Leftovers of an earlier game: converter memory, a held input and a frame count. begin must
    // clear them, or two boards would start from different states.
    board->lurrow.converters[1].memory[3] = 1;
    board->lurrow.converters[1].present = 1;
    board->lurrow.input[0] = 0xFFFF;
    a.frame = 77;

    ASSERT_TRUE(a.begin(blob));
    // The order is part of the check. run_field is recorded too but must not appear, since a game
    // without an edition has no boot wait.
    EXPECT_EQ(calls, (std::vector<std::string>{"pause", "saves", "alive", "rebuild", "alive"}));
    EXPECT_EQ(a.shape_now, 3u);
    EXPECT_EQ(a.boss_sides_now, 2u);
    EXPECT_EQ(a.red_face_now, 0);
    EXPECT_EQ(a.card_text_on_now, 1);
    EXPECT_EQ(a.card_text_value_now, 6u);
    EXPECT_EQ(a.clear_rule_now, 0u);
    EXPECT_EQ(a.frame, 0u);
    EXPECT_EQ(board->brell.rtc_reset_value, 0x44u);
    EXPECT_EQ(board->backup_ram[5000], 0x77);
    // The first 36 bytes are the system block, made again for this game.
    for (int i = 36; i < 128; ++i)
        ASSERT_EQ(board->lurrow.eeprom[i], uint8_t(i + 9)) << i;
    // The blob carried 9 + 9 = 18 in this byte, so 26 shows that begin wrote the system block
    // itself.
    EXPECT_EQ(board->lurrow.eeprom[2 + 7], 26) << "free play";
    EXPECT_EQ(board->lurrow.converters[1].present, 0);
    EXPECT_EQ(board->lurrow.converters[1].memory[3], 0);
    EXPECT_EQ(board->lurrow.input[0], 0u);
}

TEST(Begin, ScreenShapeChoice)
{
    auto board = adaptertest::bare_board();
    adaptertest::set_game(*board, 0, false);
    struct Case {
        uint32_t word;
        bool host;
        int peer_shape, shape, in_use;
        uint32_t shape_now;
    } cases[] = {
        {0x31, true, 1, 2, -1, 3},   // the blob's own shape
        {0xC1, true, -1, 2, -1, 0},  // bits 6 and 7 make the shape 0
        {0x00, true, 1, 2, -1, 1},   // a host at 4:3 plays in the guest's shape
        {0x00, false, 1, 2, -1, 2},  // the guest keeps its own
        {0x00, false, 1, 2, 3, 3},   // ... as it took it for the session
        {0x00, true, 7, 2, -1, 0},   // a shape out of range is not taken
    };
    for (const Case& c : cases) {
        // A new adapter for each case keeps the shape settled by one begin out of the next.
        zk4net::Adapter a(*board);
        a.run_field = [](bool) {};
        a.is_host = c.host;
        a.peer_shape = c.peer_shape;
        a.shape = c.shape;
        a.shape_in_use = c.in_use;
        Bytes blob = zk4net::settings_blob(*board, 0, 0, 1, -1, 0, 0, 2);
        // The word is replaced after the blob is built, so a case can hold any bits. With bit 0
        // clear, the shape comes from the adapter's own fields instead of the blob.
        set_word(blob, c.word);
        ASSERT_TRUE(a.begin(blob));
        EXPECT_EQ(a.shape_now, c.shape_now) << std::hex << c.word << " host " << c.host;
    }
}

TEST(Begin, ExtendedBlobPairsItsTextsAndAPlainOneDropsThem)
{
    auto board = adaptertest::bare_board();
    adaptertest::set_game(*board, 0, false);
    zk4net::Adapter a(*board);
    a.run_field = [](bool) {};
    Bytes plain = zk4net::settings_blob(*board, 0, 0, 1, -1, 0, 0, 2);
    std::string look = "|~1,*0012345a";  // a free colour for fighter 0
    // substr(3) drops "|~1" and leaves ",*0012345a", an item for fighter 0, colour slot 0. The
    // stored 0x112345a is that colour with bit 24 added to mark it as set.
    ASSERT_TRUE(a.begin(extended(plain, 3, "Host|~1,@nH" + look.substr(3), "Guest|")));
    EXPECT_EQ(a.texts_applied, 1);
    EXPECT_EQ(a.cards_live, 1);
    EXPECT_EQ(a.side_cards[0].name, "H");
    EXPECT_EQ(a.side_looks[0][0].hair_rgb, 0x112345au);
    EXPECT_EQ(a.side_texts[1], "Guest|");

    ASSERT_TRUE(a.begin(extended(plain, 0, "Host|~1,@nH", "Guest|")));
    EXPECT_EQ(a.cards_live, 0) << "the flags byte decides";

    // Only the flag of value 2 is missing compared with the first blob, and that is enough to keep
    // the colours out.
    ASSERT_TRUE(a.begin(extended(plain, 1, "Host|~1,@nH" + look.substr(3), "")));
    EXPECT_EQ(a.side_looks[0][0].hair_rgb, 0u) << "no colours without the long form";
    // The same adapter is used throughout, so the plain blob has to remove what the earlier ones
    // left, for both sides and for every fighter.
    ASSERT_TRUE(a.begin(plain));
    EXPECT_EQ(a.cards_live, 0);
    for (const auto& side : a.side_looks)
        for (const auto& l : side)
            EXPECT_EQ(l, orvex2::Zk4Look{});
}

} // namespace
