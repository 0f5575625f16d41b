// "Set up buttons": the player presses nine controls on a pad or stick, and
// the answers become an SDL gamepad mapping kept in the settings.
#pragma once

#include "settings/settings.h"

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace pads {

// One element asked for: its label in the log, the mapping's element name,
// and the control whose pad button follows it (-1 none) with that button.
struct SetupElement {
    const char* label;
    const char* element;
    int control;
    int button;
};

inline constexpr int kSetupSteps = 9;
extern const std::array<SetupElement, kSetupSteps> setup_elements;
// Given, in this order, to buttons nobody asked for.
extern const std::array<const char*, 10> spare_elements;

// No press for this long ends the set-up, and so does something held.
inline constexpr std::uint64_t kSetupWaitMs = 10000;

struct Setup {
    int player = -1;                  // -1: no set-up runs
    SDL_Joystick* joystick = nullptr;
    int step = 0;                     // 9: all answered
    bool wait_release = false;
    std::uint64_t since = 0;          // ms, when the current wait began
    bool skip = false;                // set by the page for Delete or Backspace
    std::vector<std::string> answers; // "b3", "h0.4", "+a1"; empty when skipped
    std::vector<Sint16> rest;         // every axis's position at the start
    std::string old_mapping;          // SDL's mapping for the pad at the start
};

// What a device shows at one moment: read from SDL every turn, or built
// from joystick events.
struct DeviceState {
    std::vector<Uint8> buttons;
    std::vector<Uint8> hats;
    std::vector<Sint16> axes;

    // Takes a joystick button, hat or axis event; others, and numbers
    // outside the device, are passed over.
    void apply(const SDL_Event& event);
};
DeviceState read_device(SDL_Joystick* joystick);

// The press on the device (empty when none) and whether anything is held.
struct Press {
    std::string source;
    bool held = false;
};
Press read_press(const DeviceState& device, const std::vector<Sint16>& rest);

// What one turn of answering came to.
enum class StepOutcome { waiting, next, finish, held_too_long, nothing_pressed };
// One turn without SDL: the device's state and the time are given.
StepOutcome setup_step(Setup& setup, const DeviceState& device, std::uint64_t now);

// The mapping builder: the text so far, the element names put and the
// sources used (without a leading + or - and a trailing ~).
struct MappingBuilder {
    std::string text;
    std::set<std::string> names;
    std::set<std::string> sources;

    void put_element(const std::string& name, const std::string& source);
    static std::string core(const std::string& source);
};
// The whole mapping from the answers, the pad's old mapping, the axes' rest
// positions and the number of buttons; it ends with a comma.
std::string build_mapping(const std::string& guid, const std::string& name, const std::vector<std::string>& answers,
                          const std::string& old_mapping, const std::vector<Sint16>& rest, int buttons);

// A mapping that took effect, into the settings: it replaces any saved one
// for the same GUID, and the answered guard, punch, kick and start point
// the player's buttons (and the other player's when `both`).
void keep_mapping(Settings& settings, const std::string& guid, const std::string& mapping,
                  const std::vector<std::string>& answers, int player, bool both);

// The messages the set-up shows, for 4 seconds; the shell turns them into
// texts of the current language.
enum class SetupMessage { done, done_both, failed, steam, disconnected, held, timeout };

// What the set-up uses of the menu. Every member must be set.
struct SetupHost {
    std::function<bool()> captures;       // the menu still captures the input
    std::function<void()> end_capture;
    std::function<void(SetupMessage, int player, int other)> show;  // players numbered from 1
    std::function<void()> redraw;         // the set-up page, for the next element
    std::function<void()> refresh_if_open;
    std::function<std::uint64_t()> ticks; // ms
};

enum class StartResult { started, no_pad, unreadable };
// Starts a set-up of `pad` for player 0 or 1; the caller shows the page
// when it started, and the texts for no pad or a pad that can't be opened.
StartResult start_setup(Setup& setup, SDL_GameController* pad, int player, std::uint64_t now);
// The page's stop action.
void stop_setup(Setup& setup);
// Called by the main loop every turn; returns at once when no set-up runs.
void setup_poll(Setup& setup, Settings& settings, const std::array<SDL_GameController*, 2>& pads,
                bool& settings_changed, const SetupHost& host);
void finish_setup(Setup& setup, Settings& settings, const std::array<SDL_GameController*, 2>& pads,
                  bool& settings_changed, const SetupHost& host);

} // namespace pads
