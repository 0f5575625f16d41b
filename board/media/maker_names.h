// File names that belong to the board's and the game's maker: the BIOS chip
// members of orvex2.zip (and, with the ROM board, chip and disc image names).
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

} // namespace orvex2::maker_names
