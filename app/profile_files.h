// What start-up reads of the players' progress (unlocks.ini), and the rule
// that the two sides don't start on the same profile.
#pragma once

#include "customise/progress.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// 4 profiles x 16 fighters, as the profile code keeps them.
using ProgressTable = std::array<std::array<FighterProgress, 16>, 4>;

// Fills the table from unlocks.ini over the start values; a missing file or a
// malformed line leaves the entries as they are.
void read_unlocks(const std::string& path, ProgressTable& table);

// unlocks.ini written whole through the profile code's writer.
bool write_progress(const ProgressTable& table, const std::string& path);

// When both sides hold the same profile and both have cards, side 2 moves to
// the next profile; true when it moved (looks.ini keeps the choices).
// The files the main loop keeps written, by their flags: each flag is cleared
// only by its own write succeeding, the settings' only when every write did.
// True when they all did.
struct FilesToWrite {
    bool& settings;
    bool& looks;
    bool& unlocks;
};
bool write_flagged(FilesToWrite flags, const std::function<bool()>& settings, const std::function<bool()>& looks,
                   const std::function<bool()>& unlocks);

bool separate_side_profiles(std::array<int, 2>& choices, bool no_card_p1, bool no_card_p2);
