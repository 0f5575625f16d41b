// The Game page: language, play style, cabinet, the red face, each player's
// profile, the online profile, reset, version, adding a version, the log
// file and the update check.
#pragma once

#include "board/media/romset.h"
#include "customise/profiles.h"
#include "pages/version.h"
#include "settings/settings.h"
#include "ui/menu.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pages {

// One "Add a version" file choice. The dialog's callback fills it on a
// thread of its own and sets `done` last; the shell polls `done` each turn.
struct AddVersionJob {
    std::atomic<bool> done{false};
    bool failed = false;  // the dialog couldn't be shown
    std::vector<std::string> paths;
};

struct GameContext {
    Settings& settings;
    bool& settings_changed;
    std::atomic<int>& card_text_language;  // read by the card text patch
    game_menu& menu;
    // Rebuilds the menu in place with the Game page on top (reopen_on_game_page).
    std::function<void()> reopen;
    // The shell's restart of the game, keeping its settings; empty: relaunch.
    std::function<void()> restart_game;
    bool& restart_wanted;
    bool& running;
    std::atomic<bool>& red_face_shared;  // read by the game hooks
    ProfileSet& profiles;
    bool& profiles_changed;
    std::function<void()> fill_player_cards;
    const romset::Version*& version;
    VersionContext& version_page;
    std::shared_ptr<AddVersionJob>& add_pending;  // null when no choice is pending
    std::string& add_status;
    SDL_Window*& window;
};

// The card text patch's language: 0 English, 1 de, 2 es, 3 fr, 4 it, 5 pl, 6 pt-BR, 7 tr.
int card_language_of(const char* code);
// Steps the language setting round Auto and the thirteen languages.
std::string next_language(const std::string& setting, int d);
// Steps a player's profile round 0..3 and "No card" (4), never onto the other player's profile.
void step_profile(Settings& s, ProfileSet& set, int player, int d);
int next_online_profile(int online_profile, int d);

menu_page game_page(GameContext& context);

} // namespace pages
