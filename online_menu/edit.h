// Text-field editing shared by the entry pages: the typed text, typing, pasting and the keys.
#pragma once

#include "settings/settings.h"
#include "ui/menu.h"
#include "ui/tr.h"

#include <SDL2/SDL.h>

#include <cstddef>
#include <functional>
#include <string>

class Online;

namespace online_menu {

// What an entry page has typed and the line shown under it; shared by the
// page's closures.
struct Entry {
    std::string text;
    std::string problem;
};

// Appends the bytes that, upper-cased, are in `alphabet`, while the text is
// shorter than `max`; true when one was appended (the problem line is then cleared).
bool type_into(Entry& e, const std::string& alphabet, std::size_t max, const char* data, std::size_t len);
bool type_into(Entry& e, const std::string& alphabet, std::size_t max, char c);
// Types the clipboard's text.
void paste(Entry& e, const std::string& alphabet, std::size_t max);
// Removes the last character and clears the problem line.
void delete_last(Entry& e);
// The editing part of an entry page's event hook; true when it took the event.
bool edit_key(game_menu& menu, Entry& e, const std::string& alphabet, std::size_t max, const SDL_Event& ev,
              const std::function<void()>& enter, const std::function<void()>& cancel,
              const std::function<void()>& changed);

// Modifier tests of key events.
bool ctrl_or_cmd(const SDL_Event& ev);
bool is_key(const SDL_Event& ev, SDL_Scancode sc);

// Pieces of the entry pages' frame: a plain row, the title and subtitle,
// the invitation to type, and the problem line.
menu_item key_row(std::string label, std::function<void()> action);
std::string frame_head(tr::text title, tr::text sub);
std::string typed_block(tr::text letters);
std::string problem_line(const Entry& e);

// The player name page and the room name page, for the pages that open them.
menu_page name_page(OnlineSettings& settings, game_menu& menu, std::function<void()> saved,
                    std::function<void()> then);
menu_page room_name_page(OnlineSettings& settings, game_menu& menu, std::function<void()> saved);

// The pages reached from the top page: More, play by address, joining by
// address and typing a room code.
menu_page more_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved);
menu_page address_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved);
menu_page join_address_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved);
menu_page code_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved);

} // namespace online_menu
