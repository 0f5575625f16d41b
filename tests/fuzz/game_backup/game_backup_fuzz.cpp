// Backup blocks (sram.bin, or a peer's settings blob) and EEPROM images
// (eeprom.bin) from outside: the settings reader and writer, the switch
// turn-off and the system block must stay inside their bytes, and what they
// write must read back.
#include "board/board.h"
#include "game/backup.h"
#include "game/edition.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Input: edition (0-4), flags, a 16-bit data length, then the bytes of the
// data (at most the length), the EEPROM and the ROM header in turn.
constexpr uint32_t kIds[5] = {orvex2::placeholder::kFirstGameId, orvex2::placeholder::kFirstGameId,
                              orvex2::placeholder::kZamirelId, orvex2::placeholder::kZamirelId,
                              orvex2::placeholder::kHalvaneId};
constexpr bool kDisc[5] = {true, false, true, false, true};
// The switch turn-off's lengths per edition, so that flag bit 0 reaches it.
constexpr uint32_t kSwitchLengths[5] = {0x3450, 0, 0x23C0, 0x23A4, 0x32D4};

void put32(uint8_t* p, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<uint8_t>(v >> (8 * k));
}

void seal(uint8_t* block, uint32_t length)
{
    uint16_t c = orvex2::backup_crc16(block + 0x218, length);
    block[0x1F8] = block[0x208] = static_cast<uint8_t>(c);
    block[0x1F9] = block[0x209] = static_cast<uint8_t>(c >> 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static orvex2::Board* board =
        new orvex2::Board(std::vector<unsigned char>(2 << 20), std::vector<unsigned char>{}, std::vector<unsigned char>{});
    if (size < 4)
        return 0;
    int kind = data[0] % 5;
    uint8_t flags = data[1];
    uint32_t length = data[2] | (data[3] << 8);
    data += 4;
    size -= 4;

    std::vector<uint8_t>& rom = board->rom_board.game_image;
    rom.assign(1280, 0);
    put32(rom.data() + 308, kIds[kind]);
    board->rom_board.disc = kDisc[kind];

    std::vector<uint8_t> block(orvex2::kBackupBlockSize);
    if ((flags & 1) && kSwitchLengths[kind])
        length = kSwitchLengths[kind];
    put32(block.data() + 0x200, length);
    put32(block.data() + 0x1FC, (flags & 4) ? length ^ 1 : length);
    size_t room = block.size() - 0x218;
    size_t n = std::min<size_t>({size, room, length});
    std::memcpy(block.data() + 0x218, data, n);
    if (uint64_t{0x218} + 2ull * length <= block.size())
        std::memcpy(block.data() + 0x218 + length, block.data() + 0x218, length);
    if ((flags & 2) && uint64_t{0x218} + length <= block.size())
        seal(block.data(), length);

    orvex2::GameSettings s;
    if (orvex2::read_game_settings(*board, block, s)) {
        orvex2::GameSettings want{size > 0 ? data[0] % 7 : 0, 1, 2, 3, 4, 2, 1, 0, 5};
        if (!orvex2::write_game_settings(*board, block, want))
            std::abort();
        orvex2::GameSettings got;
        if (!orvex2::read_game_settings(*board, block, got))
            std::abort();
        if (length > 16 && (got.energy_cpu != 1 || (want.difficulty <= 4 && got.difficulty != want.difficulty)))
            std::abort();
    }

    std::copy(block.begin(), block.end(), board->backup_ram.begin());
    if (orvex2::save_switches_off(*board) && orvex2::save_switches_off(*board))
        std::abort();

    std::vector<uint8_t> eeprom(128), header(1280);
    const uint8_t* rest = data + n;
    size_t left = size - n;
    std::memcpy(eeprom.data(), rest, std::min(left, eeprom.size()));
    if (left > eeprom.size())
        std::memcpy(header.data(), rest + eeprom.size(), std::min(left - eeprom.size(), header.size()));
    int players = flags >> 4;
    orvex2::eeprom_system_block(eeprom, header, flags & 8, players);
    std::vector<uint8_t> once = eeprom;
    orvex2::eeprom_system_block(eeprom, header, flags & 8, players);
    if (eeprom != once)
        std::abort();
    return 0;
}
