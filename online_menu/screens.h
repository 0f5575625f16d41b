// The status, failure and result screens of an online activity, for the top page that shows them.
#pragma once

#include "online/rooms2/room2.h"
#include "online_menu/online_menu.h"

#include <memory>
#include <string>
#include <vector>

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

// Escape or the pad's east button close the menu; the activity goes on.
bool close_on_back(game_menu& menu, const SDL_Event& ev);
// The opponent's name as the screens show it; may be empty.
std::string screen_opponent(const Online& o);
// "%d:%02d" of minutes and seconds.
std::string clock_text(int seconds);

// Puts the code as shown on the clipboard and marks it copied for 4 s;
// nothing without a code.
void copy_room_code(Online& o, game_menu& menu, const std::string& code);

// The five rules of a Rooms 2 room that the room pages offer.
struct RoomRules {
    bool ferrith = false;
    bool stage = true;
    bool change = false;
    int max = 0;      // 0 no limit
    int ranking = 2;  // 0 off, 1 when a win ranks up, 2 always
};
RoomRules rules_of(const OnlineSettings& s);
// Into the settings, with side off; the settings' other rules stay.
void store_rules(OnlineSettings& s, const RoomRules& r);
// The next (direction +1) or previous player limit of the room's table of
// limits; a value not in the table counts as no limit.
int step_max(int value, int direction);
// The rule rows: their values read `now`, a change hands the changed rules to `set`.
std::vector<menu_item> rule_rows(std::function<RoomRules()> now, std::function<void(const RoomRules&)> set);

// The page on which a player makes a Rooms 2 room; pushed by the room browser.
menu_page create_room_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved);
// The page of the Rooms 2 room this player is in, and its creator's settings page.
menu_page room2_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved);
menu_page room2_settings_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved);
// The room this player is in, or null.
online::Room2* room2_of(Online& o);

// Goes back to the page titled "Online" (or to the last page) and builds
// the top page anew there: what a room's actions end with.
struct back_to_online_page {
    Online* online;
    OnlineSettings* settings;
    game_menu* menu;
    std::function<void()> saved;
    void operator()() const;
};

// Set by the overlay only while it builds the page for its own openings of
// the room's page: the room page then starts on WATCH.
extern bool opened_from_overlay;

// One seat of the room page's table card; `holds` when the seat holds the table.
std::string room2_seat(const online::Room2& room, const online::Room2::Player& seat, bool holds);
// The room page's line: entry indices in order, a negative number -n for a
// line that stands for n entries not shown.
std::vector<int> line_window(int n, int place, float design_height);

} // namespace online_menu
