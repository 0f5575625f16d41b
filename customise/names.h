// The fighters' display names and their items' names, by fighter and item
// entry number. Both are the game's own content, which no file here gives:
// the fighters carry neutral numbered names and the item table is empty, so
// callers fall back to numbering the items.
#pragma once

#include <string>

// The order the fighters are listed in (the select screen's, less the boss).
inline constexpr int kFighterOrder[15] = {0, 5, 2, 9, 4, 7, 12, 14, 1, 6, 3, 8, 10, 11, 15};

// The fighter's display name; empty outside 0..15.
std::string fighter_name(int fighter);

// The item's name and its second costume's name (empty when it has none);
// false when the table has no entry for the fighter and item.
bool item_name(int fighter, int item, std::string& name, std::string& second);
