// What the shell puts over the picture besides the menus themselves: the
// frame-rate text and the window title, the card panels' contents, and where
// the menus' files are found.
#pragma once

#include "app/profile_files.h"
#include "customise/profiles.h"
#include "customise/swatch_book.h"
#include "game/backup.h"
#include "game/edition.h"
#include "net/adapter/adapter.h"
#include "pages/arcade.h"
#include "pages/capture.h"
#include "pages/controls.h"
#include "pages/display.h"
#include "pages/game_page.h"
#include "pages/pause.h"
#include "pages/picture.h"
#include "pages/profile.h"
#include "pages/quality.h"
#include "pages/version.h"
#include "settings/pad_setup.h"
#include "settings/release_check.h"
#include "ui/menu.h"

#include <cstdint>
#include <memory>
#include <string>

class Online;
struct Settings;
struct Shell;

// The log line of menus that didn't start: the file that failed to load.
std::string no_menu_line(const std::string& failed);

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
    int streak = 0;  // a Rooms 2 table holder's wins in a row
};
void offline_panel_sides(const orvex2::GamePhase& phase, const ProfileSet& profiles, const ProgressTable& progress,
                         PanelSide out[2]);
// What an online match shows on the panels: the opponent's side with the
// name and records it sent, whether this program only watches, the profile
// the match is played with, and this run's online tally per side and fighter
// (wins, losses).
struct OnlinePanels {
    int opponent_side = 1;
    bool watching = false;
    std::string opponent_name;
    zk4net::FighterRecord opponent_ranks[16];
    int match_profile = -1;
    bool add_own_results = false;  // online_profile below 0 with no_card_p1 set
    int win_counts[2][16][2] = {};
    // The Rooms 2 table's streak holder in this match (-1 none) and its streak.
    int streak_side = -1;
    int streak = 0;
};
void online_panel_sides(const orvex2::GamePhase& phase, const ProfileSet& profiles, const ProgressTable& progress,
                        const OnlinePanels& online, PanelSide out[2]);
// The menu layer's text record of a side.
PlayerCardPanel panel_text(const PanelSide& side);

// The records through which the pages reach the shell, made once when the
// menus have started and kept to the end of the run. Everything here is the
// main thread's; what another thread reads goes through the atomics the
// contexts point at.
struct MenuPages {
    explicit MenuPages(Shell& shell);

    // Values the pages read that the shell keeps elsewhere in other forms;
    // the main loop renews them at the start of every turn.
    int busy_level = 0;
    bool smooth_busy = false;
    bool gpu_3d_failed_now = false;
    bool colours_unavailable = false;
    bool renderer_next_start = false;
    // The Arcade settings page's copy of the game's own settings.
    bool arcade_valid = false;
    orvex2::GameSettings arcade_copy;
    // "Add a version": the file choice waiting for its dialog, and what the last one came to.
    std::shared_ptr<pages::AddVersionJob> add_pending;
    std::string add_status;
    // The look editor's swatch book: none in this build.
    swatches::Book* swatch_book = nullptr;
    // The one set-up state, read by the set-up page and the per-frame poll.
    pads::Setup setup;

    pages::PictureContext picture;
    pages::QualityContext quality;
    pages::ScreenContext screen;
    pages::DisplayContext display;
    pages::SoundContext sound;
    pages::KeysContext keys;
    pages::PadButtonsContext pad_buttons;
    pages::ControlsContext controls;
    pages::PlayerContext player;
    pages::VersionContext version;
    pages::GameContext game;
    pages::ArcadeContext arcade;
    pages::CheatsContext cheats;
    pages::ProfileContext profile;
    pages::PauseContext pause;
    pads::SetupHost setup_host;
};

// The "Add a version" choice once its dialog answered: checked, and
// remembered as the version's zip when usable. True when the settings changed.
bool take_added_version(pages::AddVersionJob& job, Settings& settings, std::string& status, std::string& toast);
