// The backup block's checksum, the game settings in it, the saved card and
// network switches, and the EEPROM's system block.
#include "game/backup.h"

#include "board/board.h"
#include "game/edition.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvex2 {

namespace {

// Changes settings inside a saved backup image and in the EEPROM while keeping their checksums
// valid. The backup holds its data twice, at kData and again one data length further on. Both
// writers of the backup check the first copy's checksum, change the same bytes in both copies,
// then sum the first copy again and store the result in both checksum places. The EEPROM's 16-byte
// block is likewise stored twice under the same checksum.
constexpr size_t kChecksum = 0x1F8;
constexpr size_t kSwitchLength = 0x1FC;
constexpr size_t kSettingsLength = 0x200;
constexpr size_t kChecksumCopy = 0x208;
constexpr size_t kData = 0x218;

uint32_t le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Adding differs from exclusive-or as soon as a carry arises: 0x88000000 shifts to 0x10000000 and
// becomes 0x20210000, where exclusive-or would give 0x00210000.
void shift_steps(uint32_t& r, int n)
{
    for (int k = 0; k < n; ++k)
        r = (r & 0x80000000u) ? (r << 1) + 0x10210000u : r << 1;
}

// The settings' data length, or 0 when the block cannot be used.
uint32_t usable_length(const uint8_t* block)
{
    uint32_t length = le32(block + kSettingsLength);
    // Summed in 64 bits because a length of 0x80000000 would double to 0 in 32 bits and pass. The
    // largest length accepted is 16116, as 536 + 2 * 16116 is exactly 32768.
    if (length == 0 || kData + 2 * uint64_t{length} > kBackupBlockSize)
        return 0;
    if (le16(block + kChecksum) != backup_crc16(block + kData, length))
        return 0;
    return length;
}

struct SettingField {
    int GameSettings::*field;
    int low, high;
    uint8_t first_game, later;  // data byte per edition group
};

constexpr std::array<SettingField, 9> kFields = {{
    {&GameSettings::difficulty, 0, 4, 8, 11},
    {&GameSettings::energy_cpu, 0, 3, 7, 10},
    {&GameSettings::energy_versus, 0, 3, 6, 9},
    {&GameSettings::rounds_cpu, 1, 5, 3, 6},
    {&GameSettings::rounds_versus, 1, 5, 2, 5},
    {&GameSettings::time_limit, 0, 2, 5, 8},
    {&GameSettings::stage_select, 0, 1, 9, 12},
    {&GameSettings::continue_on, 0, 1, 11, 14},
    {&GameSettings::versus_finish, 0, 5, 12, 15},
}};

struct SwitchRow {
    EditionKind kind;
    uint32_t length;
    std::array<uint16_t, 4> bytes;
};

// Offsets here count from the start of the block, not from kData, and name bytes of the first
// copy. The third row repeats an offset to fill the array, which only clears the same byte twice.
constexpr std::array<SwitchRow, 4> kSwitches = {{
    {EditionKind::zk4, 0x3450, {0x2FD6, 0x3104, 0x2FC4, 0x2FC5}},
    {EditionKind::zk4zam, 0x23C0, {0x1830, 0x1831, 0x1842, 0x18CC}},
    {EditionKind::zk4zamct, 0x23A4, {0x1768, 0x1769, 0x177A, 0x177A}},
    {EditionKind::zk4halvn, 0x32D4, {0x1830, 0x1831, 0x1842, 0x18CC}},
}};

} // namespace

uint16_t backup_crc16(const uint8_t* bytes, size_t count)
{
    uint32_t r = 0xDEBDEB00u;
    for (size_t i = 0; i < count; ++i) {
        // The low byte of r is zero here each time, in the seed and after 8 shifts, so the byte
        // drops in without a carry.
        r += bytes[i];
        shift_steps(r, 8);
    }
    // The last byte has only reached bits 8 to 15 by now; these shifts bring it into the upper
    // half, which is the result.
    shift_steps(r, 8);
    return static_cast<uint16_t>(r >> 16);
}

bool save_switches_off(Board& board)
{
    const Edition* ed = edition_of(board);
    if (!ed)
        return false;
    uint8_t* block = board.backup_ram.data();
    uint32_t length = le32(block + kSwitchLength);
    const SwitchRow* row = nullptr;
    // Matching the length as well as the edition ties the offsets to one known layout, which is
    // why the writes below need no bounds check.
    for (const SwitchRow& r : kSwitches)
        if (r.kind == ed->kind && r.length == length)
            row = &r;
    if (!row)
        return false;
    if (std::all_of(row->bytes.begin(), row->bytes.end(), [&](uint16_t at) { return block[at] == 0; }))
        return false;
    // Checked before anything changes: a fresh checksum over damaged data would make it pass as
    // valid.
    if (le16(block + kChecksum) != backup_crc16(block + kData, length))
        return false;
    for (uint16_t at : row->bytes) {
        block[at] = 0;
        block[at + length] = 0;
    }
    uint16_t c = backup_crc16(block + kData, length);
    put16(block + kChecksum, c);
    put16(block + kChecksumCopy, c);
    return true;
}

bool read_game_settings(const Board& board, std::span<const uint8_t> image, GameSettings& settings)
{
    const Edition* ed = edition_of(board);
    if (!ed || image.size() != kBackupBlockSize)
        return false;
    const uint8_t* block = image.data();
    if (usable_length(block) == 0)
        return false;
    bool first = is_first_game(*ed);
    // Values are not held to the field's range here. write_game_settings skips one outside it, so
    // reading and writing back keeps the stored byte.
    for (const SettingField& f : kFields)
        settings.*f.field = block[kData + (first ? f.first_game : f.later)];
    return true;
}

bool write_game_settings(const Board& board, std::span<uint8_t> image, const GameSettings& settings)
{
    const Edition* ed = edition_of(board);
    if (!ed || image.size() != kBackupBlockSize)
        return false;
    uint8_t* block = image.data();
    uint32_t length = usable_length(block);
    if (length == 0)
        return false;
    bool first = is_first_game(*ed);
    for (const SettingField& f : kFields) {
        int v = settings.*f.field;
        if (v < f.low || v > f.high)
            continue;
        size_t at = kData + (first ? f.first_game : f.later);
        // A length below the byte's index would put the second copy inside
        // the first; the game's blocks are far longer.
        if (at >= kData + length)
            continue;
        block[at] = static_cast<uint8_t>(v);
        block[at + length] = static_cast<uint8_t>(v);
    }
    uint16_t c = backup_crc16(block + kData, length);
    put16(block + kChecksum, c);
    put16(block + kChecksumCopy, c);
    return true;
}

void eeprom_system_block(std::span<uint8_t> eeprom, const std::vector<uint8_t>& rom, bool free_setting, int players)
{
    if (eeprom.size() < 36 || rom.size() < 1280)
        return;
    std::array<uint8_t, 16> b;
    std::memcpy(b.data(), eeprom.data() + 2, 16);
    if (std::memcmp(b.data() + 1, rom.data() + 0x134, 4) != 0) {
        bool set = rom[0x1E0] == 1;
        b[0] = set ? static_cast<uint8_t>(0x10 | (rom[0x1E1] & 1)) : 0x10;
        std::memcpy(b.data() + 1, rom.data() + 0x134, 4);
        b[5] = 9;
        uint8_t flags = rom[0x429];
        uint8_t b6 = (flags & 8) ? 0x30 : (flags & 4) ? 0x20 : (flags & 2) ? 0x10 : 0;
        if (set && rom[0x1E2] == 1)
            b6 |= 1;
        b[6] = b6;
        b[7] = set ? static_cast<uint8_t>(rom[0x1E3] - 1) : 0;
        b[8] = set && rom[0x1E6] ? rom[0x1E6] : 1;
        b[9] = set && rom[0x1E4] ? rom[0x1E4] : 1;
        b[10] = set && rom[0x1E5] ? rom[0x1E5] : 1;
        b[11] = set ? rom[0x1E7] : 0;
        // Two header bytes share one settings byte, the second in the upper half: 3 then 2 gives
        // 0x23.
        for (int k = 0; k < 4; ++k)
            b[12 + k] = set ? static_cast<uint8_t>((rom[0x1E9 + 2 * k] << 4) | rom[0x1E8 + 2 * k]) : 0x11;
    }
    // Bits 4 and 5 hold the player count less one, so 3 players gives 0x20; a count outside 1 to 4
    // keeps what is there.
    if (players >= 1 && players <= 4)
        b[6] = static_cast<uint8_t>((b[6] & ~0x30) | ((players - 1) << 4));
    // 26 stands for free play, so switching it off clears exactly that value and leaves others
    // alone. A header byte of 27 also yields 26 above and is cleared here too.
    if (free_setting)
        b[7] = 26;
    else if (b[7] == 26)
        b[7] = 0;
    if (std::memcmp(b.data(), eeprom.data() + 2, 16) == 0 && std::memcmp(b.data(), eeprom.data() + 20, 16) == 0)
        return;
    uint16_t c = backup_crc16(b.data(), 16);
    for (size_t at : {size_t{0}, size_t{18}}) {
        put16(eeprom.data() + at, c);
        std::memcpy(eeprom.data() + at + 2, b.data(), 16);
    }
}

} // namespace orvex2
