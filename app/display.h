// The window: its creation from the remembered geometry, the window scale,
// windowed, borderless and exclusive fullscreen, the picture shape in force,
// and the display's refresh for the pacing.
#pragma once

#include "settings/settings.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <vector>

// The values the drawing thread and the game hooks read.
struct PictureValues {
    std::atomic<float> window_ratio{16.0f / 9.0f};  // clamped to 4/3 .. 3.6
    int window_shape = 2;                           // 0..3, nearest standard shape
    std::atomic<int> picture_shape{2};              // the shape index in force
    std::atomic<bool> gpu_3d{false};
    std::atomic<int> picture_scale{2};
    std::atomic<int> picture_antialiasing{1};
    int game_wide_mode = -1;                        // the online match's agreed shape; -1 none
};

// The width-to-height ratio of a shape index (0 4:3, 1 16:10, 2 16:9, 3 21:9,
// 4 the window's own).
float shape_ratio(int shape, float window_ratio);
// The one custom picture ratio that the game's aspect patch and the
// picture's width both use: a finite ratio of at least 4:3 whose picture,
// at the render scale, stays within the GPU's largest image.
inline constexpr int kLargestPictureWidth = 16384;
float custom_picture_ratio(float ratio, int scale);
// The standard shape (0..3) nearest to a ratio; the narrower wins a tie.
int nearest_shape(double ratio);
// The picture shape index for the shape setting (0 fit, 1 4:3, ... 4 21:9).
int picture_shape_for(int shape_setting, int game_wide_mode, int window_shape, float window_ratio);
// The 1x picture's width for a shape setting (the height is 480).
int one_x_width(int shape_setting);
// The default window size for a shape setting.
void default_window_size(int shape_setting, int& w, int& h);

// The pictures a second the frame limit lets through (1e9: no limit) for
// the frame limit setting (-1 the display's refresh, 0 none, else that
// many), the display's refresh (0: it gives none), the field rate of an
// online match (0: none), and whether the clock paces to the refresh itself.
double frame_rate_limit(int frame_limit, double refresh, double online_field_rate, bool own_pacing);

// Room kept around a window that the program places, for the frame the
// system draws around it (title bar, borders), in window points.
inline constexpr int kFrameRoomW = 32;
inline constexpr int kFrameRoomH = 64;

// Where a remembered window goes among the displays' usable bounds.
struct WindowPlace {
    int display = -1;    // -1: none chosen (keep the default size, no position)
    bool whole = false;  // the rectangle lies entirely on that display
    SDL_Rect rect{};     // size clipped to the display; centred unless whole
};
WindowPlace place_window(const std::vector<SDL_Rect>& usable, const std::vector<bool>& readable, int primary,
                         const SDL_Rect& remembered);
// A window placed by the program: w x h made smaller, keeping its ratio,
// until it fits the usable bounds with room for its frame, then centred.
SDL_Rect centred_window(const SDL_Rect& usable, int w, int h);

// The largest multiple n (1..16) of a w x h picture that fits the bounds
// with the borders at pixel density d; 0 when not even 1x fits.
int largest_fitting_scale(int bounds_w, int bounds_h, int w, int h, float density, int border_w, int border_h);

class Display {
public:
    Display(Settings& settings, PictureValues& values, bool& settings_changed)
        : settings(settings), values(values), settings_changed(settings_changed)
    {
    }

    SDL_Window* create_window(const char* title);
    void apply_window_scale();
    void set_fullscreen(bool on);
    void apply_picture_settings();
    void fit_window_shape();
    // Hands the window's ratio, made valid, to the game's patch and the renderer.
    void publish_custom_ratio();
    void remember_window_geometry();
    double display_refresh() const;
    // The display gives a refresh rate (display_refresh() counts 60 Hz for one that doesn't).
    bool refresh_known() const;
    double picture_rate_limit() const;
    // The borderless window stands in for fullscreen (the system's own is off).
    bool borderless() const { return borderless_on; }

    SDL_Window* window = nullptr;
    bool cpu_3d_forced = false;
    // The pacing's flags and the measured field rate (picture_rate_limit reads them).
    const bool* online_flag = nullptr;
    const bool* own_pacing = nullptr;
    const std::atomic<double>* field_rate = nullptr;
    int scale_pixels[2] = {0, 0};

private:
    bool in_system_fullscreen() const;

    Settings& settings;
    PictureValues& values;
    bool& settings_changed;
    bool borderless_on = false;
    bool was_maximised = false;
    int saved[4] = {0, 0, 0, 0};  // windowed x, y, w, h; w 0 = none saved
};
