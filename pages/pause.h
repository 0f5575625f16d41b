// The pause menu: the root page of the in-game menu, in its offline form and
// its short form during online play; the Quit confirmation; and reopening
// the menu on the Game page.
#pragma once

#include "board/board.h"
#include "customise/swatch_book.h"
#include "pages/arcade.h"
#include "pages/controls.h"
#include "pages/display.h"
#include "pages/game_page.h"
#include "settings/settings.h"
#include "ui/menu.h"

#include <functional>
#include <memory>
#include <vector>

namespace pages {

// What the pause page asks of online play. The online client and its menus
// answer through these; an empty hook reads as "nothing online".
struct OnlineHooks {
    std::function<int()> phase;                // 0 idle, 1 waiting, 2 connecting, 3 in a match, 4 watching
    std::function<bool()> rooms2;              // a Rooms 2 room record exists
    std::function<bool()> watching_random;     // the watched match is a random one
    // Appends the match rows (Room, Stop watching, Play next, the playing block).
    std::function<void(std::vector<menu_item>&)> match_rows;
    std::function<void()> fill_local_player;
    std::function<menu_page()> online_page;    // the online top page
};

struct PauseContext {
    OnlineHooks online;
    const bool& online_board;  // the board holds an online match's game
    game_menu& menu;
    std::function<void()> audio;  // the shell's update_audio_pause
    Settings& settings;
    bool& settings_changed;
    DisplayContext& display;
    SoundContext& sound;
    ControlsContext& controls;
    std::function<void()> start_preview;
    std::function<void()> renew_swatch_book;
    swatches::Book*& swatch_book;  // possibly none
    GameContext& game;
    std::unique_ptr<orvex2::Board>& board;
    std::function<void()> customise;  // opens the look editor
    std::function<menu_page()> progress;
    ArcadeContext& arcade;
    CheatsContext& cheats;
    std::function<bool()> newer_offered;  // the update check found a newer version
    bool& running;
};

// The value of a row whose page this build doesn't have yet.
std::string not_in_this_build();
// The Cheats row's help: the cheats that are on, then what the page is for.
std::string cheats_help(const Settings& s);
// The update row's label: the tag less one leading 'v' or 'V'.
std::string update_label(const std::string& tag);
bool match_form(PauseContext& context);

menu_page pause_page(PauseContext& context);
void quit_page(game_menu& menu, bool& running);
void reopen_on_game_page(game_menu& menu, PauseContext& pause, GameContext& game);

} // namespace pages
