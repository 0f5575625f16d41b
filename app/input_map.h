// The keyboard and the two players' gamepads into the cabinet's two input
// words, once a turn; the Back-button shortcuts, the cabinet switches and
// the test menu's navigation.
#pragma once

#include "settings/bindings.h"

#include <SDL2/SDL_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

// One pad's buttons (SDL's gamepad button numbers) and axes as read this turn.
struct PadSnapshot {
    static constexpr int kButtons = 21;
    std::array<bool, kButtons> buttons{};
    std::array<std::int16_t, 6> axes{};  // left x, left y, right x, right y, left trigger, right trigger

    bool button(int b) const { return b >= 0 && b < kButtons && buttons[static_cast<size_t>(b)]; }
};

// SDL's gamepad numbers, the same in SDL2 and SDL3.
namespace pad_button {
inline constexpr int kBack = 4, kStart = 6, kLeftStick = 7, kRightStick = 8, kLeftShoulder = 9,
                     kRightShoulder = 10, kDpadUp = 11, kDpadDown = 12, kDpadLeft = 13, kDpadRight = 14,
                     kTouchpad = 20, kNorth = 3;
}
namespace pad_axis {
inline constexpr int kLeftX = 0, kLeftY = 1, kRightX = 2, kRightY = 3, kLeftTrigger = 4, kRightTrigger = 5;
}

struct PlayerInputState {
    // The previous turn's buttons for the shortcuts, and whether this hold
    // of Back has been used by one.
    bool back = true, used = true, start = true, left_shoulder = true, right_shoulder = true, right_stick = true;
    int coin_pulse = 0;
    bool menu_start_held = false, menu_down_held = false;
    bool side_held = false;
    std::uint32_t probe_word = 0;
};

struct InputState {
    std::array<PlayerInputState, 2> players;
    int test_pulse = 0;
    int service_pulse = 0;
};

// What this turn's mapping reads besides the devices.
struct InputTurn {
    const std::uint8_t* keys = nullptr;  // SDL's keyboard state by scancode
    int key_count = 0;
    bool menu_open = false;
    bool free_camera = false;
    bool online_match = false;
    int online_phase = 0;
    bool arcade = false;
    bool card_panels = false;
    int card_style = 0;
    bool in_test_menu = false;
    bool mode_two = false;
    std::uint32_t test_bits = 0;  // ZK4PLAY_BITS for this turn
};

// What the shortcuts do; an empty action does nothing.
struct InputActions {
    std::function<void()> pause_menu;
    std::function<void()> scale_step;
    std::function<void()> shape_step;
    std::function<void()> free_camera;
    // The card choice stepped for the player (+1 or -1).
    std::function<void(int player, int step)> card_choice;
    // The latency probe saw a new press.
    std::function<void()> press;
};

// The Back-button shortcuts of one player's pad (none: no pad).
void pad_shortcuts(InputState& state, int player, const PadSnapshot* pad, const Bindings& bindings,
                   const InputTurn& turn, InputActions& actions);

// Both players' words: the shortcuts first, then the words, stored into `words`.
void map_inputs(InputState& state, const std::array<const PadSnapshot*, 2>& pads,
                const std::array<Bindings, 2>& bindings, const InputTurn& turn, InputActions& actions,
                std::array<std::atomic<std::uint32_t>, 2>& words);

// A player's word before the cabinet switches (steps 1-3 of the mapping).
std::uint32_t player_word(const PlayerInputState& state, int player, const PadSnapshot* pad,
                          const Bindings& bindings, const InputTurn& turn);

// The keyboard as the events tell it, by scancode. A key let go counts
// whoever takes the event, so that the game doesn't see it held after the
// menu closes, nor the Tab key keep fast forward on; a press counts only
// when it reaches the game.
using KeysHeld = std::array<bool, 512>;
void note_key_released(KeysHeld& held, const SDL_Event& event);
void note_key_pressed(KeysHeld& held, const SDL_Event& event);

// The stick with a radial dead zone of 0.15 and a squared response.
void read_stick(std::int16_t axis_x, std::int16_t axis_y, float& x, float& y);
