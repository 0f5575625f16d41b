// The cabinet's input word, the fourteen bindable controls, and each player's
// keys and pad buttons as settings.ini carries them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One player's cabinet controls as the JVS I/O board reports them: bits 8-15
// are the player's first switch byte, bits 0-7 its second. A set bit is pressed.
using ArcadeInput = std::uint32_t;

namespace arcade_input {
inline constexpr ArcadeInput kGuard = 0x80;      // push button 3
inline constexpr ArcadeInput kKick = 0x100;      // push button 2
inline constexpr ArcadeInput kPunch = 0x200;     // push button 1
inline constexpr ArcadeInput kRight = 0x400;
inline constexpr ArcadeInput kLeft = 0x800;
inline constexpr ArcadeInput kDown = 0x1000;
inline constexpr ArcadeInput kUp = 0x2000;
inline constexpr ArcadeInput kService = 0x4000;
inline constexpr ArcadeInput kStart = 0x8000;
inline constexpr ArcadeInput kTest = 0x40000;    // player 1's word carries the cabinet's
inline constexpr ArcadeInput kCoin = 0x80000;    // counted on each press
} // namespace arcade_input

inline constexpr int kControlCount = 14;

// The index of a control is its place in every per-control array.
inline constexpr std::array<const char*, kControlCount> control_names = {
    "up", "down", "left", "right", "guard", "punch", "kick",
    "guard_punch", "punch_kick", "guard_kick", "all_three", "start", "coin", "menu"};

// What each control presses; the menu control opens the pause menu instead.
inline constexpr std::array<ArcadeInput, kControlCount> control_inputs = {
    0x2000, 0x1000, 0x800, 0x400, 0x80, 0x200, 0x100,
    0x280, 0x300, 0x180, 0x380, 0x8000, 0x80000, 0};

// Pad button codes are the gamepad API's button numbers plus the two triggers.
inline constexpr int kNoKey = 0;
inline constexpr int kNoButton = -1;
inline constexpr int kLeftTrigger = 100;
inline constexpr int kRightTrigger = 101;

struct Bindings {
    std::array<std::int32_t, kControlCount> key{};   // scancodes, 0 none
    std::array<std::int32_t, kControlCount> pad{};   // buttons, -1 none
    std::array<std::int32_t, kControlCount> key2{};  // second key per control
    std::array<std::int32_t, kControlCount> pad2{};  // second button per control
    // The player's pad: "auto" (any free pad), "none", or one kind of pad's
    // joystick GUID. Stored under the key "pad".
    std::string pad_choice = "auto";

    // Player 0's or player 1's built-in set (also what a player's reset restores).
    static Bindings defaults(int player);

    // Fills one player's bindings from settings.ini's keys (prefix "p1_" for
    // player 0, "p2_" otherwise); missing keys leave their fields as they are,
    // and so do names of no key or button, whose keys go into `unknown`.
    static void read(Bindings& bindings, const std::map<std::string, std::string>& keys, int player,
                     std::vector<std::string>* unknown = nullptr);

    // Appends the player's block of settings.ini lines to `out`.
    static void write(const Bindings& bindings, int player, std::string& out);
};

// A key's written name: "none" for 0, the scancode's name, or "#" and the
// code in decimal when the name would not read back as the same code.
std::string key_name(std::int32_t scancode);
std::int32_t key_from_name(const std::string& name);

// A button's written name: "none", "lefttrigger", "righttrigger" or the
// gamepad API's name for the button.
std::string button_name(std::int32_t button);
// -1 for a name that is not a button ("none" included).
std::int32_t button_from_name(const std::string& name);

// The input word of a comma-separated list of "U", "D", "L", "R", "P", "K",
// "G", "START", "COIN", "TEST" and "SERVICE"; other names count for nothing.
ArcadeInput control_bits(const std::string& list);
