// The board's firmware and EEPROM images, read from orvex2.zip beside the
// game's ROM set, and the region agreement between game and firmware.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvex2 {

inline constexpr size_t kBiosSize = 2097152;
inline constexpr size_t kSecureEepromSize = 132;
inline constexpr size_t kMainEepromSize = 128;
// Byte of the game header whose bits 0 and 1 name the Japanese firmware that
// fits the game; bit 2 lets the standard firmware run it.
inline constexpr size_t kRegionByte = 0x428;

struct BiosFiles {
    std::vector<uint8_t> bios;
    std::vector<uint8_t> secure;
    std::vector<uint8_t> main_eeprom;
    std::string error;    // the first failure's reason
    std::string archive;  // the full path of orvex2.zip

    // Reads the three images from the orvex2.zip in the game's folder; true
    // only when all three have their exact sizes.
    bool load(const std::string& game_path);

    // Given the loaded game image: either sets the header bit that lets the
    // standard firmware run it, or (with ZK4_JAPAN_BIOS set) swaps in the
    // Japanese firmware the header asks for. True only when `bios` was
    // replaced; the caller then copies it into the board before its reset.
    bool apply_region(std::vector<uint8_t>& game_image);
};

} // namespace orvex2
