// The pages that change one binding at a time: keys, pad buttons, and the
// set-up of a pad whose buttons SDL doesn't know.
#pragma once

#include "settings/pad_setup.h"
#include "settings/settings.h"
#include "ui/menu.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pages {

struct KeysContext {
    Settings& settings;
    bool& settings_changed;
    game_menu& menu;
    // Opens a keys page (player, set, combinations); keys_page itself when empty.
    std::function<menu_page(int, int, bool)> opener;
};

struct PadButtonsContext {
    Settings& settings;
    bool& settings_changed;
    game_menu& menu;
};


// The name shown for control 0..13.
std::string control_name(int control);
// A key slot's or a button slot's value text.
std::string key_text(int scancode);
std::string button_text(int button);

// The key (or button) slot of player, set 0 (first) or 1 (second) and control.
std::int32_t& key_slot(Settings& s, int player, int set, int control);
std::int32_t& button_slot(Settings& s, int player, int set, int control);

// The capture handlers; true when the event was taken (the capture ends).
bool take_key(Settings& s, bool& settings_changed, int player, int set, int control, const SDL_Event& e);
bool take_button(Settings& s, bool& settings_changed, int player, int set, int control, const SDL_Event& e);

menu_page keys_page(KeysContext& context, int player, int set, bool combos);
menu_page pad_buttons_page(PadButtonsContext& context, int player, int set);

// Starts the set-up of a player's open pad; toasts when there is none or it
// can't be read. The state is the one the shell's per-frame poll reads. A
// set-up or a capture already running refuses the start (false).
bool start_setup(int player, SDL_GameController* pad, pads::Setup& state, game_menu& menu);
// Asks for the state's current step: the capture at the first step, its
// prompt renewed at the later ones.
void setup_prompt(pads::Setup& state, game_menu& menu);

} // namespace pages
