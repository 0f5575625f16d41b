// The match settings blob: made by the host from its board, fitted to the
// guest's card-text choice, and the extended form's texts read back.
#include "board/board.h"
#include "game/backup.h"
#include "net/adapter/adapter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zk4net {

namespace {

// Builds the block of match settings from the host's board and later brings its card-text bits in
// line with the peer's choice. settings_blob copies the board's memories into the block, packs the
// options into the word at byte 4 and rewrites the game settings inside the copied backup RAM.
// fit_settings changes just the card-text bits of that word, while read_blob_texts takes the two
// length-prefixed texts from a blob longer than the fixed size.
void put32(unsigned char* p, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<unsigned char>(v >> (8 * k));
}

uint32_t get32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The rounds a test asks for through ZK4_TEST_VS_ROUNDS, read once per
// process: 1..5, or 0 when it is not set.
int test_rounds()
{
    static const int rounds = [] {
        const char* text = std::getenv("ZK4_TEST_VS_ROUNDS");
        if (!text)
            return 0;
        // Text without a number parses as 0 and is raised to 1, so a set variable never gives the
        // 0 that means unset.
        return int(std::clamp(std::strtol(text, nullptr, 10), 1L, 5L));
    }();
    return rounds;
}

constexpr uint32_t kCardTextBits = 0x1E00;  // bit 9 on, bits 10-12 the value

} // namespace

std::vector<unsigned char> settings_blob(orvex2::Board& board, int shape, unsigned boss_sides, unsigned char red_face,
                                         int setting_override, unsigned char card_text_on, unsigned card_text_value,
                                         int clear_rule)
{
    std::vector<unsigned char> blob(kBlobSize, 0);
    std::memcpy(blob.data() + kBlobEepromAt, board.lurrow.eeprom.data(), board.lurrow.eeprom.size());

    uint32_t shape_bits = uint32_t(shape) & 15;
    int rule = std::clamp(clear_rule, 0, 2);
    // red_face and clear_rule go in inverted. Shape 2, boss_sides 3, red_face 0, card text on with
    // value 1 and clear_rule 0 give 0x4727.
    uint32_t w = (shape != 0 ? 1u : 0u) | (boss_sides & 1) << 1 | (red_face ? 0u : 1u) << 2 | shape_bits << 4 |
                 ((boss_sides >> 1) & 1) << 8 | (card_text_on ? 1u : 0u) << 9 | (card_text_value & 7) << 10 |
                 uint32_t(2 - rule) << 13;
    put32(blob.data(), kBlobMagic);
    put32(blob.data() + 4, w);

    // The settings are read from and written to this copy in the blob, so it has to be in place
    // first.
    std::memcpy(blob.data() + kBlobBackupAt, board.backup_ram.data(), board.backup_ram.size());
    put32(blob.data() + kBlobClockAt, board.brell.rtc_reset_value);

    int rounds = test_rounds();
    orvex2::GameSettings settings;
    if (!orvex2::read_game_settings(board, std::span(blob).subspan(kBlobBackupAt, orvex2::kBackupBlockSize), settings))
        return blob;
    settings.rounds_versus = rounds ? rounds : 3;
    if (setting_override >= 0)
        settings.stage_select = setting_override != 0 ? 1 : 0;
    orvex2::write_game_settings(board, std::span(blob).subspan(kBlobBackupAt, orvex2::kBackupBlockSize), settings);
    return blob;
}

// On a false return flags and host_text may already be overwritten.
bool read_blob_texts(const std::vector<unsigned char>& blob, unsigned char& flags, std::string& host_text,
                     std::string& guest_text)
{
    if (blob.size() <= kBlobSize)
        return false;
    flags = blob[kBlobFlagsAt];
    size_t at = kBlobFlagsAt + 1;
    for (std::string* text : {&host_text, &guest_text}) {
        if (blob.size() - at < 2)
            return false;
        size_t length = size_t(blob[at]) | size_t(blob[at + 1]) << 8;
        at += 2;
        if (blob.size() - at < length)
            return false;
        text->assign(reinterpret_cast<const char*>(blob.data() + at), length);
        at += length;
    }
    return true;
}

// A tag is 0 for off and value + 1 for on; a side that chose wins over one that is off. Peer tag 3
// against own 0 sets bit 9 and value 2 and returns 0x800; -1 means no tag and an untouched blob.
int32_t Adapter::fit_settings(const std::string& peer_text, std::vector<unsigned char>& blob)
{
    int tag = card_text_tag(peer_text);
    if (tag < 0)
        return -1;
    if (blob.size() < 8)
        return tag;
    int own = card_text_on ? card_text_value + 1 : 0;
    bool differ = false;
    int r;
    if (tag == own || own == 0)
        r = tag;
    else if (tag == 0)
        r = own;
    else {
        // Both chose, differently: card text on with the first value.
        differ = true;
        r = 0;
    }
    uint32_t w = get32(blob.data() + 4) & ~kCardTextBits;
    if (r > 0)
        w |= 1u << 9 | (uint32_t(r - 1) & 7) << 10;
    else if (differ)
        w |= 1u << 9;
    put32(blob.data() + 4, w);
    return r > 0 ? int32_t((uint32_t(r - 1) << 10) & 0x1C00) : 0;
}

} // namespace zk4net
