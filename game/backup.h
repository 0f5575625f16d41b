// The game's settings in its backup block, the card and network switches in
// the saved settings, and the EEPROM's system block, with the checksum they
// share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvex2 {

class Board;

inline constexpr size_t kBackupBlockSize = 32768;

// The backup checksum: a register seeded with 0xDEBDEB00 takes each byte
// into its low bits and is shifted 8 times, adding (not exclusive-oring)
// 0x10210000 whenever bit 31 falls out; 8 more shifts at the end.
uint16_t backup_crc16(const uint8_t* bytes, size_t count);

// The game's own codes; the menus name them.
struct GameSettings {
    int difficulty = 0;     // 0-4
    int energy_cpu = 0;     // 0-3
    int energy_versus = 0;  // 0-3
    int rounds_cpu = 0;     // 1-5
    int rounds_versus = 0;  // 1-5
    int time_limit = 0;     // 0-2
    int stage_select = 0;   // 0-1
    int continue_on = 0;    // 0-1
    int versus_finish = 0;  // 0-5
};

// Turns the card and network switches off in the board's own backup block;
// true when it changed them.
bool save_switches_off(Board& board);
// `block` is any backup image; one that is not exactly kBackupBlockSize
// bytes is refused (false). The board only decides the edition.
bool read_game_settings(const Board& board, std::span<const uint8_t> block, GameSettings& settings);
bool write_game_settings(const Board& board, std::span<uint8_t> block, const GameSettings& settings);

// Builds the system block (twice, each copy after its checksum) in the first
// 36 bytes of `eeprom` from the game ROM header when the stored one belongs
// to another game, then sets the players and free-play bytes. Nothing for an
// EEPROM under 36 bytes or a game ROM under 1280 bytes.
void eeprom_system_block(std::span<uint8_t> eeprom, const std::vector<uint8_t>& rom, bool free_setting, int players);

} // namespace orvex2
