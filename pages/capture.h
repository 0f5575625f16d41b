// The pages that change one binding at a time: keys, pad buttons, and the
// set-up of a pad whose buttons SDL doesn't know.
#pragma once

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

// A running "Set up buttons", shared with the shell's per-frame set-up poll.
struct SetupState {
    int player = -1;  // -1 when no set-up runs
    SDL_Joystick* joystick = nullptr;
    int step = 0;     // 0..8
    bool waiting = false;
    std::uint64_t started = 0;
    bool skip = false;
    std::vector<std::string> answers;
    std::vector<std::int16_t> rests;
    std::string old_mapping;
};
inline constexpr int kSetupSteps = 9;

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

// Starts the set-up of a player's open pad; toasts when there is none or it can't be read.
void start_setup(int player, SDL_GameController* pad, SetupState& state, game_menu& menu);
// The capture that asks for the state's current step.
void setup_prompt(SetupState& state, game_menu& menu);
// Closes the set-up's joystick and marks no set-up running.
void stop_setup(SetupState& state);

} // namespace pages
