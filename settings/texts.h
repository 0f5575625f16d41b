// The texts these settings show the player, by key. Each key carries its
// English text here; the translation tables replace the lookup, not the keys.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace texts {

enum class Key : std::uint16_t {
    G_WHY_NOT_FOUND = 860,
    G_WHY_NOT_A_SET = 861,
    G_WHY_NO_BIOS = 862,
    G_WHY_NO_DISC = 863,
    DATA_COPIED = 1026,
    DATA_USER_LOCKED = 1027,
    DATA_USER_SYSTEM = 1028,
    DATA_USER_HIDDEN_COPY = 1029,
    DATA_USER_NO_ROOM = 1030,
    DATA_USER_COPY_FAILED = 1031,
};

// The key's name as the text tables know it ("G_WHY_NOT_FOUND").
const char* name(Key key);
// The key's text; empty for a key outside the table.
std::string str(Key key);
// The key's text with each "{name}" filled from the arguments.
std::string format(Key key, std::initializer_list<std::pair<std::string_view, std::string_view>> arguments);

} // namespace texts
