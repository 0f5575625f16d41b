// The players' progress table and its file (unlocks.ini) as the shell keeps
// them, the files the main loop keeps written, and the rule that the two
// sides don't start on the same profile.
#pragma once

#include "customise/progress.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// unlocks.ini through the profile code's reader and writer: every entry to
// its start values, then the file's lines over them.
void read_progress(const std::string& path, ProgressTable& table);
bool write_progress(const ProgressTable& table, const std::string& path);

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

// When both sides hold the same profile and both have cards, side 2 moves to
// the next profile; true when it moved (looks.ini keeps the choices).
bool separate_side_profiles(std::array<int, 2>& choices, bool no_card_p1, bool no_card_p2);
