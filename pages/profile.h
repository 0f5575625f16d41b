// The Profile page under the pause menu's Progress row: one profile's card
// fields (name, and on the later versions comment, team, emblem and title),
// resetting its progress or deleting it, and each fighter's rank, items and
// record.
#pragma once

#include "board/board.h"
#include "board/media/romset.h"
#include "customise/profiles.h"
#include "customise/progress.h"
#include "customise/ranks.h"
#include "settings/settings.h"
#include "ui/menu.h"

#include <SDL2/SDL.h>

#include <functional>
#include <memory>
#include <string>

namespace pages {

// What the page works on; the shell makes it once and keeps it for the run.
struct ProfileContext {
    ProfileSet& profiles;
    ProgressTable& progress;
    const romset::Version* const& version;
    const Settings& settings;
    std::unique_ptr<orvex2::Board>& board;
    game_menu& menu;
    bool& settings_changed;
    bool& profiles_changed;  // looks.ini must be written
    bool& unlocks_changed;   // unlocks.ini must be written
    std::function<void()> fill_player_cards;
    // Paints emblem 1..174 into a box; false when it has no picture.
    std::function<bool(SDL_Renderer*, int, const SDL_FRect&)> draw_emblem;
};

// One fighter's line of the Progress table.
struct ProgressLine {
    int level = 0;
    int earned = 0;
    int total = 0;
    bool unlocks = false;  // the last version: its ZK1 and M2 tags
    FighterProgress progress;
    std::string name;
};

// The profile the page shows (-1 until it first opens); kept while the
// program runs.
int shown_profile();

menu_page profile_page(ProfileContext& context);

std::string progress_heading_html(bool unlocks);
std::string progress_row_html(const ProgressLine& line);

// The rank texts in the menus' current language.
ranks::Texts rank_texts();

// The rank mark's word for a title rank (levels 20 to 30).
const char* title_mark(int level);

} // namespace pages
