// The Picture page: shape, window size, fullscreen and what is drawn over the game.
#pragma once

#include "settings/settings.h"
#include "ui/menu.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <functional>

namespace pages {

struct PictureContext {
    Settings& settings;
    std::function<void()> apply_picture_settings;
    SDL_Window*& window;  // the window whose display decides which sizes fit
    bool& settings_changed;
    std::function<void()> apply_window_scale;
    std::function<void(bool)> set_fullscreen;
    game_menu& menu;
    std::atomic<bool>& published_hud;
    std::function<void()> fill_player_cards;
    std::atomic<int>& card_text_language;
    std::atomic<bool>& published_card_text;
};

// The fixed shape names; shape 0 is translated ("Fit the window").
const char* shape_name(int shape);
// The window's width for multiple n of the arcade's 480 lines in a shape.
int window_width(int shape, int n);
// Free plus the multiples 1x.. that fit the window's display, at most 17.
int window_choices(SDL_Window* window, int shape);

menu_page picture_page(PictureContext& context);

} // namespace pages
