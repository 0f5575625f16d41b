// The boss select: a player holding buttons on the fighter select gets the
// boss fighter, whom the select screen does not offer, in place of the
// fighter under the cursor.
#pragma once

#include <cstdint>

namespace orvex2 {

class Board;

// The names the check of the select table looks for are game content that
// no file here gives: neutral placeholders of the same form (five capital
// letters and a zero byte), so the real game's table is not recognised
// until they are filled in.
namespace placeholder {
inline constexpr char kBossName[6] = "PHBSS";
inline constexpr char kFirstFighterName[6] = "PHFST";
} // namespace placeholder

// The input bits that call the boss in.
inline constexpr uint32_t kBossButtons = 0x8380;

// `flags` bit 0 enables side 1, bit 1 side 2. Called before every field.
void ferrith_select(Board& board, unsigned flags);

} // namespace orvex2
