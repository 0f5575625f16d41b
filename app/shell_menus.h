// What the shell puts over the picture besides the menus themselves: the
// frame-rate text and the window title, the card panels' contents, and where
// the menus' files are found.
#pragma once

#include "app/profile_files.h"
#include "customise/profiles.h"
#include "game/edition.h"
#include "ui/menu.h"

#include <cstdint>
#include <string>

struct Settings;

// The assets folder: the first candidate that holds ui/menu.rml, else "assets".
// `base` is the program's folder ending in a separator, or empty.
std::string find_assets(const std::string& base);

// The frame-rate display and the window title's state.
struct TitleDisplay {
    std::uint64_t pictures_shown = 0;
    std::uint64_t fps_start = 0;
    std::string title;
    std::uint64_t timings_start = 0;
    std::int64_t timings_start_field = -1;
    std::uint64_t timings_pictures = 0;

    // F9 flipped the timings: the next turn starts a new window and sets the title again.
    void restart_timings(std::uint64_t now);
};

std::string fps_text(bool show, std::uint64_t pictures, double seconds);
// The title without timings: version, scale and the shape (the `shape` setting).
std::string normal_title(const std::string& version, int scale, int shape, float window_ratio);
std::string timings_title(const std::string& version, int scale, double fields_per_second,
                          double pictures_per_second);

// "{wins}W {losses}L · {rate}%" with the rate rounded to a whole number.
std::string record_line(int wins, int losses);

// The two panels of an offline game for the phase's shown sides: the
// profiles' names and, for regular fighters, rank and record.
struct PanelSide {
    bool shown = false;
    std::string name;
    bool ranked = false;
    int rank_level = 0;
    int wins = 0, losses = 0;
};
void offline_panel_sides(const orvex2::GamePhase& phase, const ProfileSet& profiles, const ProgressTable& progress,
                         PanelSide out[2]);
// The menu layer's text record of a side.
PlayerCardPanel panel_text(const PanelSide& side);
