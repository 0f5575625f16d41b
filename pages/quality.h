// The Quality page: render scale, antialiasing, the 3D renderer and driver,
// smooth motion and its adaptive detail, and the picture's pacing.
#pragma once

#include "settings/settings.h"
#include "ui/menu.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <functional>
#include <string>

namespace pages {

struct QualityContext {
    Settings& settings;
    const int& busy_level;
    std::function<void()> apply_picture_settings;
    const bool& gpu_3d_failed_now;
    bool& gpu_start_crashed;
    bool& renderer_next_start;
    const std::string& data_path;
    const bool& smooth_busy;
    bool& settings_changed;
    std::atomic<bool>& published_lower_busy;
    std::atomic<bool>& published_gpu_lighting;
    std::atomic<bool>& published_detail_low;
    std::function<void(bool)> apply_vsync;
    SDL_Window*& window;
    game_menu& menu;
};

// The Antialiasing row's value.
std::string aa_text(const Settings& s, int busy_level, bool gpu_3d_failed_now);
// The refresh rate "Screen's" means: the window's display, 60 when unknown, at most 144.
int screen_rate(SDL_Window* window);

menu_page quality_page(QualityContext& context);

} // namespace pages
