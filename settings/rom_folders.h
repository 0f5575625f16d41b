// The sentence that tells the player why a chosen ROM set file can't be used.
// (The folders searched for sets are Settings::rom_folders.)
#pragma once

#include "board/media/romset.h"

#include <string>

namespace romset {

// Empty for a usable set and for any status without a sentence.
std::string problem_text(const Check& check);

} // namespace romset
