// The online menus' entry points for other parts of the program: page chrome, entry pages, filters.
#pragma once

#include "settings/name_filters.h"
#include "settings/settings.h"
#include "ui/menu.h"
#include "ui/tr.h"

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class Online;

namespace online_menu {

// One key hint of a page footer. A hint whose name for the device in use is
// null or empty is left out, so one list can serve pad and keyboard.
struct Hint {
    const char* pad_key;
    const char* keyboard_key;
    tr::line text;
};

// <div class="foot"> with a key cap and a text per shown hint.
std::string foot(bool pad, std::initializer_list<Hint> hints);
std::string hint_foot(std::initializer_list<Hint> hints);   // pad names
std::string hint_foot_2(std::initializer_list<Hint> hints); // keyboard names

// Every country code with a flag sprite: two lower-case letters each, one
// space between, so code k starts at byte 3k.
extern const char* const flag_codes;
// <img class="cls" sprite="flag-xx"/>, or empty when the code has no flag.
std::string flag_img(const std::string& code, const std::string& cls);

// `count` letter boxes showing `text`; "nm" is the name form, "big" the large
// code form; `extra` marks the boxes that hold a character.
std::string text_boxes(const std::string& text, std::size_t count, const std::string& kind, bool caret, bool dash,
                       const std::string& extra);
std::string code_boxes(const std::string& text, const std::string& kind, bool caret, bool dash,
                       const std::string& extra);
// The on-screen keyboard: key i is page row i, DELETE row n, OK row n + 1.
std::string keyboard(const std::string& keys, std::size_t per_row, int selected, bool with_ok,
                     const std::string& cls);

// Keyboard key sets; the typing alphabets are in settings/name_filters.h.
extern const std::string name_keys;
extern const std::string address_keys;
extern const std::string room_name_keys;
extern const std::string comment_keys;
extern const std::string hex_keys;

// General entry pages for other menus. `check` gets the accepted text and
// the page's problem line; true closes the page.
using Check = std::function<bool(const std::string&, std::string&)>;
menu_page text_page(game_menu& menu, const std::string& title, const std::string& sub, const std::string& initial,
                    unsigned long long max, Check check);
menu_page comment_page(game_menu& menu, const std::string& title, const std::string& sub,
                       const std::string& initial, unsigned long long max, Check check);
menu_page hex_page(game_menu& menu, const std::string& title, const std::string& sub, const std::string& initial,
                   Check check);

// The online Settings page, and its input-delay and connection-display rows,
// which the pause menu shows during an online match too. The delay reaches a
// running match at once.
menu_page settings_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved);
menu_item delay_row(Online& online, OnlineSettings& settings, std::function<void()> saved);
menu_item connection_row(OnlineSettings& settings, std::function<void()> saved);

// Runs `then` at once when a player name is set; otherwise asks for one first
// and runs `then` only once a name has been stored.
void ask_name(OnlineSettings& settings, game_menu& menu, std::function<void()> saved, std::function<void()> then);

// The name of rooms this player creates: the stored one, or the player's name + "'S ROOM".
std::string room_name(const OnlineSettings& settings);

// A grid of `count` emblems (0 is none and never drawn) pushed on the menu;
// `draw` paints emblem i into a rectangle and says whether it could.
void emblem_page(game_menu& menu, const std::string& title, int count, int current,
                 std::function<bool(SDL_Renderer*, int, const SDL_FRect&)> draw, std::function<void(int)> choose);

// The online top page: a status screen while an activity runs, has failed or
// has ended, else the rows that start one. `saved` is the opener's
// settings-changed function, handed on to every page opened from here.
menu_page page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved);
// Builds the top page anew in place of the menu's top page.
void show_page(Online& online, OnlineSettings& settings, game_menu& menu, const std::function<void()>& saved);
// While the top page shows the room browser: the listing asked for when due,
// the page rebuilt when it changed and drawn again when the players-online
// count did; true when it did either.
bool browser_follow(Online& online, OnlineSettings& settings, game_menu& menu, const std::function<void()>& saved);
// The pause menu's online rows during a match or while watching.
void match_rows(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved,
                std::vector<menu_item>& rows);

// When the room code was last copied (SDL ticks) and in which activity
// (the client's generation): the room-code screen says so until then.
extern std::uint64_t copied_until;
extern std::int32_t copied_generation;

// One step of a status screen's step bar; state 0 ahead, 1 now, 2 done, 3 failed.
struct Step {
    std::string label;
    int state = 0;
};
std::string steps_bar(const std::vector<Step>& steps);

} // namespace online_menu
