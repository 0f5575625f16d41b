// The filters that clean a player name, a room name, a room code and an
// address wherever one enters the program (typed, read from settings.ini,
// received from the lobby), so what is kept always has the entry pages' form.
#pragma once

#include <string>

namespace online_menu {

// Room and watch codes: no I, L, O, 0 or 1.
extern const std::string code_letters;
extern const std::string name_letters;
extern const std::string address_letters;
extern const std::string room_name_letters;

// Upper case, room name letters, at most 16, spaces trimmed at both ends.
std::string name_filter(const std::string& s);
// Upper case, name letters, at most 10, spaces trimmed at both ends.
std::string player_name_filter(const std::string& s);
// Upper case, code letters, at most 6.
std::string code_filter(const std::string& s);
// Lower case, address letters, at most 64.
std::string address_filter(const std::string& s);

} // namespace online_menu
