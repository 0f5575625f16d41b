// The Display page (a hub over Picture, Quality and Screen filter with their
// summaries, and the free camera), the Screen filter and colors page, and
// the Sound page.
#pragma once

#include "pages/picture.h"
#include "pages/quality.h"
#include "platform/sdl/sdl3.h"
#include "settings/settings.h"
#include "ui/menu.h"

#include <atomic>
#include <string>

namespace pages {

struct ScreenContext {
    Settings& settings;
    bool& settings_changed;
    const bool& colours_unavailable;  // the renderer in use can't apply colours, brightness, gamma
    game_menu& menu;
};

struct DisplayContext {
    Settings& settings;
    game_menu& menu;
    PictureContext& picture;
    const int& busy_level;
    const bool& gpu_3d_failed_now;
    QualityContext& quality;
    ScreenContext& screen;
    const bool& online_playing;
    int& free_camera_request;  // -1 none, 0 off, 1 on: carried out when the menu closes
    const bool& free_camera_on;
};

struct SoundContext {
    Settings& settings;
    bool& settings_changed;
    sdl3::AudioStream*& audio_stream;  // null without sound
    // The board's mix gains, 256 = unchanged; read by the sound on the emulation thread.
    std::atomic<int>& music_gain;
    std::atomic<int>& effects_gain;
    game_menu& menu;
};

std::string picture_summary(const Settings& s);
std::string quality_summary(const Settings& s, int busy_level, bool gpu_3d_failed_now);
std::string screen_summary(const Settings& s);
// The colour rows' status line: empty unless a colour setting is off its
// default on a renderer that can't apply it.
std::string colour_status(const Settings& s, bool colours_unavailable);
// A volume percent as the board's gain word.
inline int gain_of(int percent)
{
    return percent * 256 / 100;
}

menu_page display_page(DisplayContext& context);
void screen_page(game_menu& menu, ScreenContext& context);
menu_page sound_page(SoundContext& context);

} // namespace pages
