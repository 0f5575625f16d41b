// The Quality page's rows.
#include "pages/quality.h"

#include "pages/rows.h"
#include "platform/sdl/sdl3.h"
#include "rend/lighting.h"
#include "ui/tr.h"

#include <cmath>

namespace pages {

namespace {

menu_item row(tr::text label, tr::text help)
{
    menu_item r;
    r.label = tr::str(label);
    r.help = tr::str(help);
    return r;
}

std::string times(int n)
{
    return tr::format(tr::N_X, {{"n", std::to_string(n)}});
}

// A toggle whose two states have their own texts.
menu_item two_way(tr::text label, tr::text help, bool& field, tr::text off, tr::text on, std::function<void()> changed)
{
    menu_item r = row(label, help);
    r.value = [&field, off, on] { return tr::str(field ? on : off); };
    // The callback is run without a check for an empty one, unlike toggle_row, so callers must
    // pass a real function. It runs after the flip and sees the new state.
    r.change = [&field, changed = std::move(changed)](int) {
        field = !field;
        changed();
    };
    return r;
}

// A start that died while starting the GPU leaves this marker; choosing a
// renderer again means the next start is not taken for another crash.
void forget_crash_marker(const std::string& data_path)
{
    sdl3::remove_path((data_path + "/gpu-start.crashed").c_str());
}

// The order is the order of stepping. 0 means no limit and -1 means the screen's own rate.
const int kFrameLimits[] = {0, 30, 60, 120, 144, -1};

} // namespace

// Shows the chosen level, and what is in force when that is lower. Rendering on the CPU is tested
// first, since there the antialiasing is off whatever the scale or load.
std::string aa_text(const Settings& s, int busy_level, bool gpu_3d_failed_now)
{
    int a = s.antialiasing;
    if (a <= 1)
        return tr::str(tr::OFF);
    std::string n = std::to_string(a);
    if (!s.metal || gpu_3d_failed_now)
        return tr::format(tr::D_AA_NOW_CPU, {{"n", n}, {"now", tr::str(tr::OFF_LOWER)}});
    int l = aa_in_force(s.scale, a, busy_level);
    if (l >= a)
        return times(l);
    std::string now = l == 1 ? tr::str(tr::OFF_LOWER) : times(l);
    // Names the cause of the reduction. At scale 4 with 3x chosen, 4 * 3 is over the limit of 8,
    // so 2x is in force and the scale is blamed. At scale 2 the full 3x is allowed, so a drop
    // there comes from the load. When both apply, the scale is named.
    bool by_scale = aa_allowed(s.scale, a) < a;
    return tr::format(by_scale ? tr::D_AA_NOW_SCALE : tr::D_AA_NOW_BUSY, {{"n", n}, {"now", now}});
}

// SDL reports a rate of 0 when the display doesn't state one, so that is treated as unknown. A 165
// Hz screen gives 144.
int screen_rate(SDL_Window* window)
{
    SDL_DisplayMode mode{};
    int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0)
        return 60;
    return mode.refresh_rate > 144 ? 144 : mode.refresh_rate;
}

menu_page quality_page(QualityContext& c)
{
    Settings& s = c.settings;
    menu_page page;
    page.title = tr::str(tr::D_QUALITY);
    // The rows copy this closure because the local is gone once the page is returned. It refers to
    // the context, which must outlive the page.
    auto apply = [&c] {
        if (c.apply_picture_settings)
            c.apply_picture_settings();
    };

    menu_item scale = row(tr::D_SCALE, tr::D_SCALE_HELP);
    scale.value = [&c, &s] {
        // The value in force can be lower than the chosen one under load. With scale 4,
        // antialiasing 2 and busy level 3 the scale drops by 1, and the row shows both 4 and 3.
        int now = scale_in_force(s.scale, s.antialiasing, c.busy_level);
        if (now == s.scale)
            return times(s.scale);
        return tr::format(tr::D_SCALE_LOWERED, {{"n", std::to_string(s.scale)}, {"now", std::to_string(now)}});
    };
    scale.change = [&s, apply](int d) {
        s.scale = clamp_step(s.scale, d, 1, 6);
        // A press counts as the player's own choice, even at the end of the range where the number
        // doesn't move.
        s.scale_unset = false;
        apply();
    };
    page.items.push_back(std::move(scale));

    menu_item aa = row(tr::D_AA, tr::D_AA_HELP);
    aa.value = [&c, &s] { return aa_text(s, c.busy_level, c.gpu_3d_failed_now); };
    aa.change = [&s, apply](int d) {
        s.antialiasing = clamp_step(s.antialiasing, d, 1, 3);
        apply();
    };
    page.items.push_back(std::move(aa));

    menu_item r3d = row(tr::D_RENDERER, tr::D_RENDERER_HELP);
    // The order of the tests matters: a crashed start hides everything else, then a choice waiting
    // for the next start, and last what is running now. For Auto and GPU the running state depends
    // on whether the GPU renderer has failed.
    r3d.value = [&c, &s] {
        if (c.gpu_start_crashed)
            return tr::str(tr::D_R3D_CRASHED);
        if (c.renderer_next_start) {
            if (s.renderer3d == 0)
                return tr::str(tr::R3D_CPU);
            return tr::format(tr::D_R3D_NEXT_START, {{"what", tr::str(s.renderer3d == 1 ? tr::R3D_GPU : tr::AUTO)}});
        }
        if (s.renderer3d == 2)
            return tr::format(tr::AUTO_IS, {{"what", tr::str(c.gpu_3d_failed_now ? tr::R3D_CPU : tr::R3D_GPU)}});
        if (s.renderer3d == 1)
            return tr::str(c.gpu_3d_failed_now ? tr::D_R3D_FAILED : tr::R3D_GPU);
        return tr::str(tr::R3D_CPU);
    };
    r3d.change = [&c, &s, apply](int d) {
        if (c.gpu_start_crashed) {
            // The first press after a crash only asks for a retry at the next start.
            c.renderer_next_start = true;
        } else {
            static const int ring[] = {2, 0, 1};  // Auto, CPU, GPU
            // Turns the stored number into its place on the ring, as the numbers are not in
            // display order. From Auto, stored as 2, the place is 0, and one step forward gives
            // place 1, which is CPU, stored as 0.
            int at = s.renderer3d == 2 ? 0 : s.renderer3d == 0 ? 1 : 2;
            s.renderer3d = ring[ring_step(at, d, 3)];
            // True for Auto as well as GPU, since both try the GPU. The antialiasing row reads
            // this flag to tell whether the CPU draws.
            s.metal = s.renderer3d != 0;
        }
        // Dropping the recorded failure, the crash flag and the marker together gives the GPU a
        // new try. The crash flag is cleared down here because the branch above still needs it.
        s.gpu_3d_failed.clear();
        c.gpu_start_crashed = false;
        forget_crash_marker(c.data_path);
        apply();
    };
    page.items.push_back(std::move(r3d));

    menu_item driver = row(tr::D_DRIVER, tr::D_DRIVER_HELP);
    driver.value = [&s] { return s.graphics == 1 ? std::string("Direct3D 12") : tr::str(tr::D_DRIVER_AUTO); };
    driver.change = [&c, &s, apply](int) {
        s.graphics = s.graphics == 0 ? 1 : 0;
        forget_crash_marker(c.data_path);
        // The crash flag must be read before the next line clears it. A driver chosen after a
        // crash then waits for the next start, and a wait already pending is kept.
        c.renderer_next_start = c.renderer_next_start || c.gpu_start_crashed;
        c.gpu_start_crashed = false;
        s.gpu_3d_failed.clear();
        apply();
    };
    page.items.push_back(std::move(driver));

    menu_item smooth = row(tr::D_SMOOTH_MOTION, tr::D_SMOOTH_MOTION_ZK4_HELP);
    // Smooth motion can be switched on and yet held back by load, so the row tells the two apart.
    smooth.value = [&c, &s] {
        if (!s.smooth_motion)
            return tr::str(tr::OFF);
        return tr::str(c.smooth_busy ? tr::D_SMOOTH_BUSY : tr::ON);
    };
    smooth.change = [&c, &s](int) {
        s.smooth_motion = !s.smooth_motion;
        c.settings_changed = true;
    };
    page.items.push_back(std::move(smooth));

    page.items.push_back(toggle_row(tr::D_LOWER_BUSY, tr::D_LOWER_BUSY_HELP, s.lower_busy, [&c, &s] {
        // The new value goes out through an atomic as well as the settings, so code reading it
        // elsewhere sees the change at once.
        c.published_lower_busy.store(s.lower_busy);
        c.settings_changed = true;
    }));
    page.items.push_back(two_way(tr::D_UPSCALE, tr::D_UPSCALE_HELP, s.upscale_sharp, tr::D_UPSCALE_SMOOTH,
                                 tr::D_UPSCALE_SHARP, [&c] { c.settings_changed = true; }));
    page.items.push_back(two_way(tr::D_LIGHTING, tr::D_LIGHTING_HELP, s.gpu_lighting, tr::D_LIGHTING_CPU,
                                 tr::D_LIGHTING_GPU, [&c, &s] {
                                     c.published_gpu_lighting.store(s.gpu_lighting);
                                     c.settings_changed = true;
                                 }));
    page.items.push_back(two_way(tr::D_DETAIL, tr::D_DETAIL_HELP, s.detail_low, tr::D_DETAIL_FULL, tr::D_DETAIL_LOW,
                                 [&c, &s] {
                                     c.published_detail_low.store(s.detail_low);
                                     c.settings_changed = true;
                                 }));
    page.items.push_back(two_way(tr::D_HIGHLIGHTS, tr::D_HIGHLIGHTS_HELP, s.soft_highlights, tr::D_HIGHLIGHTS_ARCADE,
                                 tr::D_HIGHLIGHTS_SOFT, [&c, &s] {
                                     // This switch lives in the renderer itself rather than in the
                                     // page's context, so it is set there directly.
                                     orvex2::rend::soft_highlights.store(s.soft_highlights);
                                     c.settings_changed = true;
                                 }));
    page.items.push_back(toggle_row(tr::D_VSYNC, tr::D_VSYNC_HELP, s.vsync, [&c, &s] {
        c.settings_changed = true;
        // The setting is kept even without a hook to apply it.
        if (c.apply_vsync)
            c.apply_vsync(s.vsync);
    }));

    menu_item limit = row(tr::D_FRAME_LIMIT, tr::D_FRAME_LIMIT_HELP);
    limit.value = [&c, &s] {
        if (s.frame_limit == 0)
            return tr::str(tr::OFF);
        if (s.frame_limit > 0)
            return std::to_string(s.frame_limit);
        return tr::format(tr::D_FRAME_LIMIT_SCREEN, {{"n", std::to_string(screen_rate(c.window))}});
    };
    limit.change = [&c, &s](int d) {
        int at = 5;  // any value off the ring steps from the Screen's place
        for (int i = 0; i < 6; ++i)
            if (kFrameLimits[i] == s.frame_limit)
                at = i;
        // A limit of 60 sits at place 2, so one step forward gives 120.
        s.frame_limit = kFrameLimits[ring_step(at, d, 6)];
        c.settings_changed = true;
    };
    page.items.push_back(std::move(limit));

    page.items.push_back(back_row(c.menu));
    return page;
}

} // namespace pages
