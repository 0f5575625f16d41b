// The status, failure and result screens of an online activity, for the top page that shows them.
#pragma once

#include "online_menu/online_menu.h"

#include <memory>
#include <string>

namespace online_menu {

// The RML of each screen; `selected` and `pad` come from the menu at every
// render, the rest is fixed when the top page is built.
std::string watching_html(const Online& o, int stop_row, int selected, bool pad);
std::string random_html(const Online& o, int stop_row, int selected, bool pad);
std::string room_code_html(const Online& o, bool hosting, int copy_row, int stop_row, int selected, bool pad);
std::string address_html(const Online& o, const OnlineSettings& s, bool hosting, int stop_row, int selected,
                         bool pad);
std::string failure_html(const Online& o, const OnlineSettings& s, int again_row, int back_row,
                         const std::string& retry, int selected, bool pad);
std::string match_over_html(const Online& o, const OnlineSettings& s, int again_row, int new_row, int back_row,
                            const std::string& retry, int selected, bool pad);
std::string watch_over_html(const Online& o, int again_row, int back_row, const std::string& retry, int selected,
                            bool pad);

// The page on which a player makes a new Rooms 2 room.
menu_page create_room_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved);

// The pad's east button, or Escape or Backspace pressed (not held): one page back.
bool back_key(const SDL_Event& ev);
// Escape or the pad's east button close the menu; the activity goes on.
bool close_on_back(game_menu& menu, const SDL_Event& ev);
// The opponent's name as the screens show it; may be empty.
std::string screen_opponent(const Online& o);
// "%d:%02d" of minutes and seconds.
std::string clock_text(int seconds);

} // namespace online_menu
