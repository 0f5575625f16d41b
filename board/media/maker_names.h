// File names that belong to the board's and the game's maker: the BIOS chip
// members of orvex2.zip and the cartridge chip members of the ROM set zips.
//
// The real names are not known to this project. Every entry here is a neutral
// placeholder, named as such; a user's real archives will not match them until
// the real names are filled in, and the README says so.
#pragma once

namespace orvex2::maker_names {

// The standard firmware image in orvex2.zip.
extern const char* const kBios;
// The two Japanese firmware images that ZK4_JAPAN_BIOS chooses between
// (bit 0 of the game header's region byte picks the first, bit 1 the second).
extern const char* const kJapanBiosA;
extern const char* const kJapanBiosB;

// The cartridge chips' member names in the ROM set zips, in the order of the
// two cartridge layouts' rows: layout A's program chip (also the member that
// tells layout A from layout B) and its 11 data chips, then layout B's
// program chip and its 20 data chips (two per 16 MB block, the chip at the
// block's start first).
inline constexpr int kLayoutAChips = 12;
inline constexpr int kLayoutBChips = 21;
extern const char* const kCartridgeChips[kLayoutAChips + kLayoutBChips];

} // namespace orvex2::maker_names
