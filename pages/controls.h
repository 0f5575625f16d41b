// The Controls page (each player's pad, and swapping them) and each player's
// page of keys, buttons, pad set-up and reset.
#pragma once

#include "pages/capture.h"
#include "settings/settings.h"
#include "ui/menu.h"

#include <SDL2/SDL.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace pages {

struct PlayerContext;

struct ControlsContext {
    Settings& settings;
    bool& settings_changed;
    std::array<SDL_GameController*, 2>& pads;  // the shell's open pad per player
    bool& swapped;                             // the shell's swapped-pads flag
    std::function<void(bool)> assign_players;  // gives the pads out again (recheck)
    game_menu& menu;
    PlayerContext* player = nullptr;           // the player pages' context
};

struct PlayerContext {
    ControlsContext& controls;
    KeysContext& keys;
    PadButtonsContext& pad_buttons;
    pads::Setup& setup;  // shared with the shell's per-frame set-up poll
    std::function<void(int)> reset_player;  // puts a player's bindings back, with its toast
};

// The text of an open pad's GUID, "none" without one.
std::string pad_guid(SDL_GameController* pad);
// The pad choices in stepping order: "auto", every connected gamepad's GUID, "none".
std::vector<std::string> pad_choices();
std::string pad_label(ControlsContext& context, int player);
// Steps a player's pad choice round pad_choices().
void step_pad_choice(ControlsContext& context, int player, int d);
void swap_pads(ControlsContext& context);

menu_page controls_page(ControlsContext& context);
menu_page player_page(PlayerContext& context, int player);

} // namespace pages
