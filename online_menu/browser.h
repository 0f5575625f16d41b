// The room browser and what it opens: the shown list, the browser page, the
// room view and the room action that both use.
#pragma once

#include "online/online.h"
#include "online_menu/online_menu.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace online_menu {

// What the browser remembers across its builds, for the whole run.
struct BrowserState {
    int first = 0;           // list index of the window's top row
    int offset = 0;          // the selected room's line in the window
    std::string key;         // row_key of the selected room; empty off the list
    int header_row = 1;      // the last selected page row above the list
    std::set<std::string> seen;
    int new_rows = 0;        // rooms that came while the list was scrolled down
    int counted_generation = -1;
    int seen_generation = -1;
    int players_shown = -2;  // the players-online count last rendered
};
BrowserState& browser_state();

// The page rows above the list; room i is page row ROW_ROOMS + i.
enum BrowserRow { ROW_NAME, ROW_QUICK, ROW_CREATE, ROW_CODE, ROW_MORE, ROW_ALL, ROW_OPEN, ROW_PLAYING, ROW_ROOMS };
// The list shows this many rooms at once.
inline constexpr int kWindowRows = 10;

// The listing's rows that pass `rooms_show` (0 all, 1 open, 2 playing),
// open rooms first (the player's region first), then running matches by
// watchers; otherwise by `since`, ties in the lobby's order.
std::vector<Online::RoomRow> shown_rooms(const std::vector<Online::RoomRow>& listing, int rooms_show,
                                         const std::string& region);

std::string row_key(const Online::RoomRow& row);
std::string row_title(const Online::RoomRow& row);

// Fills the top page that `page` built with the browser's rows and screen.
void browser_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved,
                  menu_page& page, std::shared_ptr<std::string> problem);

// One room's detail page, as the room was listed when it was opened.
menu_page room_view(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved,
                    const Online::RoomRow& row);

// Watches, joins or enters the room, or asks for a code; a refusal lands in
// `problem`, which the calling page shows.
void room_act(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved,
              const Online::RoomRow& row, std::shared_ptr<std::string> problem, bool join);

} // namespace online_menu
