// Gamepad mappings (gamecontrollerdb.txt and the buttons set up in Controls),
// a generic layout for joysticks SDL doesn't know, and which pad belongs to
// which player.
#pragma once

#include "settings/settings.h"

#include <SDL2/SDL.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace pads {

// The players' pads, owned by the shell for the whole run.
struct Players {
    std::array<SDL_GameController*, 2> pad{};
    bool swap = false;
    std::set<SDL_JoystickID> examined;
};

void load_mappings(const std::string& data_folder, const std::vector<std::string>& pad_mappings,
                   const std::string& program_folder);
void map_unknown_joysticks(Players& players);
void give_stick_layout(Players& players, SDL_JoystickID id);
std::string guid_text(SDL_JoystickID id);
void assign_players(Players& players, const Settings& settings, bool recheck);
// "Reset to defaults" for player 0 or 1; `toast` shows a message (none without menus).
void reset_player(Players& players, Settings& settings, bool& settings_changed, int player,
                  const std::function<void(const std::string&, double)>& toast);
void close_all(Players& players);

// The generic layout: a to righttrigger on the first eight buttons, back and
// start after them, the first hat as the d-pad, axes 0 and 1 as the stick.
std::string stick_mapping(const std::string& guid, const std::string& name, int buttons, int hats, bool centred);
// Whether a joystick with these counts is taken for an arcade stick or a pad.
bool counts_as_stick(int buttons, int hats, bool centred);

// One connected pad or a player's: id -1 is none.
struct Slot {
    SDL_JoystickID id = -1;
    std::string guid;
};
// Who gets which pad, from SDL's list, the players' pads and their choices.
std::array<Slot, 2> assignment(const std::vector<Slot>& connected, std::array<Slot, 2> current,
                               const std::array<std::string, 2>& choices, bool recheck, bool swap);

} // namespace pads
