// The window and its display modes.
#include "app/display.h"

#include "game/patches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Works out the picture's shape and the window's size and place, and applies them through SDL. The
// free functions are plain arithmetic; Display's methods feed them from the settings and from SDL
// and store the results in values. The settings count shapes from 1, with 0 following the window,
// while picture shapes index this table from 0 and use 4 for the window's own ratio, hence the
// minus ones below. Fullscreen is either SDL's own or a borderless window, which only
// borderless_on records.
constexpr float kRatios[4] = {4.0f / 3.0f, 1.6f, 16.0f / 9.0f, 64.0f / 27.0f};

} // namespace

// Shape 4 is the window's own ratio; a number outside 0 to 4 counts as 4:3.
float shape_ratio(int shape, float window_ratio)
{
    if (shape >= 0 && shape <= 3)
        return kRatios[shape];
    return shape == 4 ? window_ratio : 4.0f / 3.0f;
}

float custom_picture_ratio(float ratio, int scale)
{
    const float narrowest = 4.0f / 3.0f;
    // A comparison with NaN is false, so NaN would slip past the second test; that is why
    // finiteness is tested separately. Infinity also ends at 4:3, not at the widest ratio.
    if (!std::isfinite(ratio) || ratio < narrowest)
        return narrowest;
    // The width is rounded down to an even number of pixels.
    const float widest = static_cast<float>(kLargestPictureWidth / std::max(scale, 1) & ~1) / 480.0f;
    // The lower bound is applied last, so it wins when a large scale pushes widest below 4:3.
    return std::max(std::min(ratio, widest), narrowest);
}

// A ratio of 1.7 lies 0.1 from 1.6 and about 0.08 from 16:9, so it gives 2. The strict comparison
// leaves a tie with the narrower shape.
int nearest_shape(double v)
{
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(kRatios[i] - v) < std::fabs(kRatios[best] - v))
            best = i;
    return best;
}

int picture_shape_for(int shape, int game_wide_mode, int window_shape, float window_ratio)
{
    // A negative game_wide_mode means no shape was agreed. The setting then decides alone: 0 gives
    // 4, 3 gives 2, and 9 is cut to 4 and gives 3.
    if (game_wide_mode < 0)
        return shape <= 0 ? 4 : std::min(shape, 4) - 1;
    // With an agreed shape, a setting of 0 takes the table shape nearest the window instead of 4.
    // For example, setting 3 asks for 16:9: an agreed 1 (1.6) is narrower and is returned, while
    // an agreed 3 is wider and leaves 2. The small margin keeps equal ratios from counting as
    // narrower.
    int target = shape <= 0 ? window_shape : std::min(shape, 4) - 1;
    // The agreed shape only when it is narrower than what the setting asks for.
    if (shape_ratio(game_wide_mode, window_ratio) + 0.0001f < shape_ratio(target, window_ratio))
        return game_wide_mode;
    return target;
}

int one_x_width(int shape)
{
    if (shape <= 1 || shape > 4)
        return 640;
    // Rounded to the nearest pixel and then down to an even one: shape 3 gives 853.33, then 853,
    // then 852.
    long w = std::lround(480.0f * kRatios[shape - 1]);
    return static_cast<int>(w & ~1L);
}

void default_window_size(int shape, int& w, int& h)
{
    static const int widths[5] = {1280, 1280, 1536, 1708, 2276};
    w = widths[std::clamp(shape, 0, 4)];
    h = 960;
}

// Prefers a display that holds all of r, then the one with the largest overlap, then the primary,
// then the first usable one. The two lists must run in step, one entry a display. With no usable
// display the number stays negative and the caller has to choose a place itself.
WindowPlace place_window(const std::vector<SDL_Rect>& usable, const std::vector<bool>& readable, int primary,
                         const SDL_Rect& r)
{
    WindowPlace place;
    long long best_area = -1;
    bool seen_overlap = false;
    for (size_t i = 0; i < usable.size(); ++i) {
        const SDL_Rect& b = usable[i];
        if (!readable[i] || b.w <= 0 || b.h <= 0)
            continue;
        if (r.x >= b.x && r.y >= b.y && r.x + r.w <= b.x + b.w && r.y + r.h <= b.y + b.h) {
            place.display = static_cast<int>(i);
            place.whole = true;
            break;
        }
        long long ow = std::min(r.x + r.w, b.x + b.w) - std::max(r.x, b.x);
        long long oh = std::min(r.y + r.h, b.y + b.h) - std::max(r.y, b.y);
        // Both extents are tested before multiplying, since a display apart in both directions
        // gives two negative numbers whose product would look like an overlap.
        long long area = ow > 0 && oh > 0 ? ow * oh : 0;
        if (area > 0) {
            if (!seen_overlap || area > best_area) {
                best_area = area;
                place.display = static_cast<int>(i);
            }
            seen_overlap = true;
        } else if (!seen_overlap && (place.display < 0 || static_cast<int>(i) == primary)) {
            // Taken only while nothing overlaps: the first usable display holds the place until
            // the primary comes up, and a later overlap replaces either.
            place.display = static_cast<int>(i);
        }
    }
    if (place.display < 0)
        return place;
    const SDL_Rect& b = usable[static_cast<size_t>(place.display)];
    if (place.whole) {
        place.rect = r;
    } else {
        // Clipped, it would fill the display edge to edge and put its frame
        // (the title bar with the close button) off it.
        place.rect.w = std::min(r.w, std::max(b.w - kFrameRoomW, 1));
        place.rect.h = std::min(r.h, std::max(b.h - kFrameRoomH, 1));
        // For a display that starts at x 1920 and is 1920 wide, a window 1000 wide lands at 1920 +
        // 920 / 2 = 2380.
        place.rect.x = b.x + (b.w - place.rect.w) / 2;
        place.rect.y = b.y + (b.h - place.rect.h) / 2;
    }
    return place;
}

SDL_Rect centred_window(const SDL_Rect& b, int w, int h)
{
    const int room_w = std::max(b.w - kFrameRoomW, 1), room_h = std::max(b.h - kFrameRoomH, 1);
    if (w > room_w || h > room_h) {
        // One factor for both sides keeps the window's proportions. If the room is 1200 x 800 and
        // 1280 x 960 is wanted, the height sets the factor, 0.833, and the width becomes 1066.
        const double fit = std::min(static_cast<double>(room_w) / w, static_cast<double>(room_h) / h);
        w = std::max(1, static_cast<int>(w * fit));
        h = std::max(1, static_cast<int>(h * fit));
    }
    return SDL_Rect{b.x + (b.w - w) / 2, b.y + (b.h - h) / 2, w, h};
}

// The bounds and borders are in window points and w and h in pixels, so the density converts
// between them. With bounds of 1920 x 1040, a picture of 640 x 480 and 40 points of border in
// height, density 1 allows 2 (960 + 40) and density 2 allows 4. The result is 0 when not even one
// times fits, and never above 16.
int largest_fitting_scale(int bounds_w, int bounds_h, int w, int h, float density, int border_w, int border_h)
{
    float d = std::max(density, 0.25f);
    int largest = 0;
    for (int n = 1; n <= 16; ++n) {
        if (bounds_w < n * w / d + border_w || bounds_h < n * h / d + border_h)
            break;
        largest = n;
    }
    return largest;
}

SDL_Window* Display::create_window(const char* title)
{
    int w = 0, h = 0;
    default_window_size(settings.shape, w, h);
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    bool chosen = false;
    SDL_Rect primary{};
    if (settings.window_w <= 0 && SDL_GetDisplayUsableBounds(0, &primary) == 0 && primary.w > 0 && primary.h > 0) {
        // No window remembered: the default size where it fits the screen,
        // else as large as fits, centred on it.
        const SDL_Rect first = centred_window(primary, w, h);
        if (first.w != w || first.h != h)
            std::fprintf(stderr, "the window: %d x %d (the default %d x %d is larger than the screen's %d x %d)\n",
                         first.w, first.h, w, h, primary.w, primary.h);
        w = first.w;
        h = first.h;
        x = first.x;
        y = first.y;
    }
    // If no display can be used, the default size and SDL's choice of position stand.
    if (settings.window_w > 0) {
        std::vector<SDL_Rect> usable;
        std::vector<bool> readable;
        int n = SDL_GetNumVideoDisplays();
        for (int i = 0; i < n; ++i) {
            SDL_Rect b{};
            // An unreadable display still gets an entry in both lists, so an index stays SDL's
            // display number.
            readable.push_back(SDL_GetDisplayUsableBounds(i, &b) == 0);
            usable.push_back(b);
        }
        SDL_Rect remembered{settings.window_x, settings.window_y, settings.window_w, settings.window_h};
        WindowPlace place = place_window(usable, readable, 0, remembered);
        if (place.display >= 0) {
            chosen = true;
            w = place.rect.w;
            h = place.rect.h;
            x = place.rect.x;
            y = place.rect.y;
            std::fprintf(stderr, "the window as last left: %d x %d at %d, %d%s%s\n", w, h, x, y,
                         place.whole ? "" : " (centred: not all on a screen now)",
                         settings.window_maximised ? ", maximized" : "");
        }
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // Only with a remembered place, so that there is a normal rectangle to go back to.
    if (chosen && settings.window_maximised)
        flags |= SDL_WINDOW_MAXIMIZED;
    if (std::getenv("ZK4PLAY_HIDDEN"))
        flags |= SDL_WINDOW_HIDDEN;
    window = SDL_CreateWindow(title, x, y, w, h, flags);
    if (!window)
        return nullptr;
    // Only SDL's own fullscreen is entered here; the borderless kind is left to set_fullscreen,
    // which first has to read this window's geometry.
    if (settings.fullscreen && settings.fullscreen_exclusive)
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
    SDL_ShowCursor(SDL_DISABLE);
    return window;
}

bool Display::in_system_fullscreen() const
{
    // False for the borderless window, which SDL does not count as fullscreen.
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == SDL_WINDOW_FULLSCREEN;
}

void Display::fit_window_shape()
{
    if (!window)
        return;
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    // Without a real size the last shape and ratio stay in force.
    if (w <= 0 || h <= 0)
        return;
    double v = static_cast<double>(w) / h;
    values.window_shape = nearest_shape(v);
    // The stored ratio is bounded, so a tall 500 x 1000 window counts as 4:3. It has to be stored
    // before the publishing below, which reads it back.
    values.window_ratio.store(static_cast<float>(std::clamp(v, 4.0 / 3.0, 3.6)));
    publish_custom_ratio();
}

// Depends on both the stored window ratio and the scale setting, so a change to either needs
// another call.
void Display::publish_custom_ratio()
{
    orvex2::set_custom_aspect(custom_picture_ratio(values.window_ratio.load(), settings.scale));
}

// Aims at an exact size in pixels, although SDL sets sizes in points: it converts by the density,
// sets the size, reads back the pixels and corrects once. A scale below 1 leaves the size free,
// and SDL's own fullscreen is not touched.
void Display::apply_window_scale()
{
    if (!window || settings.window_scale < 1 || in_system_fullscreen())
        return;
    const int w1 = one_x_width(settings.shape), h1 = 480;
    int pw = 0, ph = 0, ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    SDL_GetWindowSize(window, &ww, &wh);
    float d = ww > 0 ? static_cast<float>(pw) / ww : 1.0f;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    SDL_Rect b{};
    // Stays 1 when the screen's bounds cannot be read, so a larger setting is then cut to 1.
    int largest = 1;
    if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &b) == 0)
        largest = largest_fitting_scale(b.w, b.h, w1, h1, d, left + right, top + bottom);
    if (settings.window_scale > largest) {
        std::fprintf(stderr, "window size %dx: larger than the screen, %s\n", settings.window_scale,
                     largest == 0 ? "Free" : "the largest that fits");
        // A largest of 0 is stored too, which turns the setting to Free, and the window keeps its
        // size.
        settings.window_scale = largest;
        settings_changed = true;
        if (largest == 0)
            return;
    }
    const int W = settings.window_scale * w1, H = settings.window_scale * h1;
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED)
        SDL_RestoreWindow(window);
    float dd = std::max(d, 0.25f);
    int px = static_cast<int>(std::lroundf(W / dd)), py = static_cast<int>(std::lroundf(H / dd));
    SDL_SetWindowSize(window, px, py);
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    // At a fractional density the rounded points can miss by a pixel. At 1.5, 640 pixels are
    // 426.67 points, set as 427; if that reads back as 641, one point is taken off. There is no
    // second try, so the size read back is what gets recorded.
    if (pw != W || ph != H) {
        if (pw == W) {
            if (ph != H && W >= 1)
                py += ph < H ? 1 : -1;
        } else {
            px += pw < W ? 1 : -1;
            if (ph != H)
                py += ph < H ? 1 : -1;
        }
        SDL_SetWindowSize(window, px, py);
        SDL_GetWindowSizeInPixels(window, &pw, &ph);
    }
    scale_pixels[0] = pw;
    scale_pixels[1] = ph;
    // Pumping first brings the resize's own events into the queue, where the flush can remove
    // them. The flush drops the other queued window events as well, so the shape is refitted
    // directly afterwards.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_WINDOWEVENT);
    fit_window_shape();
    if (settings.shape <= 0 && values.game_wide_mode < 0)
        values.picture_shape.store(4);
    std::fprintf(stderr, "window size %dx: %d x %d pixels (%d x %d points, density %.2f)\n", settings.window_scale,
                 pw, ph, px, py, d);
}

void Display::set_fullscreen(bool on)
{
    if (!window)
        return;
    if (on) {
        // A second call would otherwise save the fullscreen rectangle over the geometry to return
        // to.
        if (borderless_on)
            return;
        if (settings.fullscreen_exclusive) {
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
            return;
        }
        SDL_Rect b{};
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &b) != 0) {
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
            return;
        }
        // SDL's own fullscreen is left first, so that the state and geometry read below belong to
        // the ordinary window.
        if (in_system_fullscreen())
            SDL_SetWindowFullscreen(window, 0);
        // Read before the restore, which clears the flag; the position and size are read after it,
        // so saved holds the normal rectangle and not the maximized one.
        was_maximised = SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED;
        if (was_maximised)
            SDL_RestoreWindow(window);
        SDL_GetWindowPosition(window, &saved[0], &saved[1]);
        SDL_GetWindowSize(window, &saved[2], &saved[3]);
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowPosition(window, b.x, b.y);
        // One line taller than the display, so that no driver takes the
        // window for a fullscreen one and changes the display's mode.
        SDL_SetWindowSize(window, b.w, b.h + 1);
        borderless_on = true;
        std::fprintf(stderr, "fullscreen: a borderless window, %d x %d%s\n", b.w, b.h + 1,
                     settings.fullscreen_window ? " (fullscreen_window)"
                                                : " (fullscreen_exclusive = 1 for the driver's own)");
        return;
    }
    if (borderless_on) {
        SDL_SetWindowBordered(window, SDL_TRUE);
        if (saved[2] > 0) {
            SDL_SetWindowSize(window, saved[2], saved[3]);
            SDL_SetWindowPosition(window, saved[0], saved[1]);
        }
        // Comes after the normal size and position are back, so that leaving the maximized state
        // later returns to them.
        if (was_maximised)
            SDL_MaximizeWindow(window);
        borderless_on = false;
        return;
    }
    SDL_SetWindowFullscreen(window, 0);
}

void Display::apply_picture_settings()
{
    // Goes first, so that apply_window_scale at the end works on a window that has already left
    // fullscreen.
    set_fullscreen(settings.fullscreen);
    values.picture_shape.store(picture_shape_for(settings.shape, values.game_wide_mode, values.window_shape,
                                                 values.window_ratio.load()));
    values.gpu_3d.store(settings.metal && !cpu_3d_forced);
    values.picture_scale.store(settings.scale);
    values.picture_antialiasing.store(settings.antialiasing);
    // After the ratio and scale settings are in place, since the widest allowed ratio depends on
    // the scale.
    publish_custom_ratio();
    settings_changed = true;
    if (!settings.fullscreen)
        apply_window_scale();
}

void Display::remember_window_geometry()
{
    if (!window || settings.fullscreen)
        return;
    Uint32 flags = SDL_GetWindowFlags(window);
    // In these states the window's size and position are not the ones to reopen with.
    if ((flags & SDL_WINDOW_FULLSCREEN) || (flags & SDL_WINDOW_HIDDEN) || (flags & SDL_WINDOW_MINIMIZED))
        return;
    bool maximised = flags & SDL_WINDOW_MAXIMIZED;
    int x = settings.window_x, y = settings.window_y, w = settings.window_w, h = settings.window_h;
    // While maximized, the remembered normal rectangle is kept and only the flag changes. With
    // nothing remembered yet, the maximized geometry itself is taken.
    if (maximised && settings.window_w > 0) {
        if (settings.window_h < 1)
            return;
    } else {
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetWindowPosition(window, &x, &y);
        if (w < 1 || h < 1)
            return;
    }
    // Marks the settings changed only on a real difference, so repeated calls with a still window
    // cost no save.
    if (x != settings.window_x || y != settings.window_y || w != settings.window_w || h != settings.window_h ||
        maximised != settings.window_maximised) {
        settings.window_x = x;
        settings.window_y = y;
        settings.window_w = w;
        settings.window_h = h;
        settings.window_maximised = maximised;
        settings_changed = true;
    }
}

double Display::display_refresh() const
{
    SDL_DisplayMode mode{};
    int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &mode) != 0 || mode.refresh_rate <= 0)
        return 60;
    return mode.refresh_rate;
}

// Tells a display that reports 60 from one where display_refresh falls back to 60.
bool Display::refresh_known() const
{
    SDL_DisplayMode mode{};
    int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
    return SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &mode) == 0 && mode.refresh_rate > 0;
}

double Display::picture_rate_limit() const
{
    const bool online = online_flag && *online_flag && field_rate;
    // An unknown refresh goes in as 0 and not as the fallback 60, and so does the field rate
    // outside online play; frame_rate_limit takes 0 as not given.
    return frame_rate_limit(settings.frame_limit, refresh_known() ? display_refresh() : 0,
                            online ? field_rate->load() : 0, own_pacing && *own_pacing);
}

double frame_rate_limit(int frame_limit, double refresh, double online_field_rate, bool own_pacing)
{
    double base;
    if (frame_limit == 0)
        base = 1000000000.0;
    else if (frame_limit > 0)
        base = frame_limit;
    else if (refresh > 0)
        base = std::min(refresh, 144.0);
    else
        // A display that gives no refresh rate (a virtual X server, say) has
        // no screen to keep up with: the field clock alone paces the turns.
        // A made-up 60 Hz limit beside the game's 59.8 fields holds the loop
        // to a grid of its own: the turns after a slow one stay as late as it
        // left them, for seconds, and a late picture's turn of its own pushes
        // the next field's turn half a field late or more.
        base = 1000000000.0;
    if (online_field_rate > 0)
        base = std::min(base, online_field_rate);
    // Matters when the limit is above the display's rate: with own pacing, a limit of 240 or none
    // on a 120 Hz display gives 120.
    if (own_pacing && refresh > 0)
        return std::min(refresh, base);
    return base;
}
