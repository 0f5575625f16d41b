// Look share codes: a fighter's tag and its costume A base look in base 32
// with a check, in groups of four ("FA-8000-0000-00CV").
#pragma once

#include "game/look.h"

#include <string>

// The fighter must be 0..15. Free colours and costume B are not carried.
std::string encode_look_code(int fighter, const orvex2::Zk4Look& look);
// True with both outputs set when the text holds a valid code; else false
// and the outputs untouched.
bool decode_look_code(const std::string& text, int& fighter, orvex2::Zk4Look& look);
