// The Arcade settings page (the game's own settings, edited on a copy that
// the shell writes into the backup memory with a restart) and the Cheats page.
#pragma once

#include "board/board.h"
#include "game/backup.h"
#include "settings/settings.h"
#include "ui/menu.h"
#include "ui/tr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pages {

// The nine game settings in the order the game's own test menu numbers them.
enum class Setting {
    difficulty,
    energy_cpu,
    energy_versus,
    rounds_cpu,
    rounds_versus,
    time_limit,
    stage_select,
    continue_on,
    versus_finish
};
inline constexpr int kSettingCount = 9;

struct SettingRange {
    int min, max;
};
SettingRange setting_range(Setting which);
int& setting_value(orvex2::GameSettings& settings, Setting which);

struct ArcadeContext {
    bool& pending;  // the copy holds edits not yet written into the game
    bool& valid;    // the copy was read from the game
    std::unique_ptr<orvex2::Board>& board;
    orvex2::GameSettings& copy;
    bool& paused;
    game_menu& menu;
    std::function<void()> audio;  // the shell's update_audio_pause
    bool& service_request;
    game_menu& back_menu;
};

struct CheatsContext {
    Settings& settings;
    bool& settings_changed;
    std::unique_ptr<orvex2::Board>& board;
    std::function<void()> fill_player_cards;
    // Read by the emulation thread's game hooks between fields.
    std::atomic<int>& ferrith;
    std::atomic<bool>& inf_time;
    std::atomic<int>& inf_energy;
};

void arcade_row(menu_page& page, bool& pending, orvex2::GameSettings& copy, tr::text label, const std::string& help,
                Setting which, std::function<std::string(int)> text);
void arcade_page(game_menu& menu, ArcadeContext& context);

// Which of the cheats the running game offers.
bool has_infinite_time(const orvex2::Board* board);
bool has_infinite_energy(const orvex2::Board* board);
// A side choice (0 off, 1 player 1, 2 player 2, 3 both) as text.
std::string side_text(int side);
void cheats_page(game_menu& menu, CheatsContext& context);

} // namespace pages
