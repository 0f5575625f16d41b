// The Display, Screen filter and colors, and Sound pages.
#include "pages/display.h"

#include "pages/rows.h"
#include "ui/tr.h"

namespace pages {

namespace {

// Builds the Display hub, the screen filter and colours page and the Sound page, along with the
// one-line summaries the hub shows beside its rows. Values are read through callbacks from the
// shared Settings, so a row follows a change made on a deeper page. Changing a filter, colour or
// volume row writes the setting and raises settings_changed; volumes also go straight to the audio
// stream or the mix gains. The free camera differs: it leaves a request and alters no setting.
// Pages keep references into their contexts, which must outlive them.
menu_item row(tr::text label, const std::string& help)
{
    menu_item r;
    r.label = tr::str(label);
    r.help = help;
    return r;
}

std::string labels(std::initializer_list<tr::text> keys)
{
    std::vector<std::string> texts;
    for (tr::text k : keys)
        texts.push_back(tr::str(k));
    return join_list(texts.data(), texts.size());
}

std::string filter_text(int v)
{
    // 1 and 2 pick a filter; any other stored value reads as off.
    return tr::str(v == 1 ? tr::D_SCANLINES : v == 2 ? tr::D_CRT : tr::OFF);
}

std::string percent(int v)
{
    return tr::format(tr::N_PERCENT, {{"n", std::to_string(v)}});
}

bool free_camera_shown(const DisplayContext& c)
{
    // A waiting request wins over the camera's real state, so the row shows what was last asked
    // for: with the camera off and a request of 1 it reads on.
    return c.free_camera_request < 0 ? c.free_camera_on : c.free_camera_request == 1;
}

} // namespace

std::string picture_summary(const Settings& s)
{
    std::string window;
    if (s.fullscreen)
        window = tr::str(tr::D_FULLSCREEN);
    else if (s.window_scale <= 0)
        window = tr::str(tr::D_SUM_WINDOW);
    else
        window = tr::format(tr::D_SUM_WINDOW_N, {{"n", std::to_string(s.window_scale)}});
    const std::string texts[] = {s.shape == 0 ? tr::str(tr::D_SUM_FIT) : std::string(shape_name(s.shape)), window};
    return join_list(texts);
}

std::string quality_summary(const Settings& s, int busy_level, bool gpu_3d_failed_now)
{
    // The GPU is named only when it is chosen and hasn't failed, so the summary tells what draws
    // now rather than what was asked for.
    bool gpu = s.metal && !gpu_3d_failed_now;
    int aa = aa_in_force(s.scale, s.antialiasing, busy_level);
    const std::string texts[] = {
        tr::format(tr::N_X, {{"n", std::to_string(scale_in_force(s.scale, s.antialiasing, busy_level))}}),
        gpu && aa > 1 ? tr::format(tr::D_SUM_AA, {{"n", tr::format(tr::N_X, {{"n", std::to_string(aa)}})}}) : "",
        tr::str(gpu ? tr::R3D_GPU : tr::R3D_CPU)};
    return join_list(texts);
}

std::string screen_summary(const Settings& s)
{
    const std::string texts[] = {filter_text(s.screen_filter), s.crt_colours != 0 ? tr::str(tr::D_CRT_COLOURS) : ""};
    return join_list(texts);
}

std::string colour_status(const Settings& s, bool colours_unavailable)
{
    // Settings at their defaults ask nothing of the renderer, so no warning is due even where
    // colours can't be applied.
    bool defaults = s.crt_colours == 0 && s.brightness == 100 && s.gamma == 100;
    if (defaults || !colours_unavailable)
        return "";
    return tr::str(tr::D_NOT_WITH_RENDERER);
}

menu_page display_page(DisplayContext& c)
{
    Settings& s = c.settings;
    menu_page page;
    page.title = tr::str(tr::P_DISPLAY);

    menu_item picture = row(tr::D_PICTURE, labels({tr::D_SHAPE, tr::D_WINDOW_SIZE, tr::D_FULLSCREEN, tr::D_HUD,
                                                   tr::D_SHOW_FPS}));
    picture.value = [&s] { return picture_summary(s); };
    picture.action = [&c] { c.menu.push(picture_page(c.picture)); };
    page.items.push_back(std::move(picture));

    menu_item quality = row(tr::D_QUALITY, labels({tr::D_SCALE, tr::D_AA, tr::D_RENDERER, tr::D_DRIVER,
                                                   tr::D_SMOOTH_MOTION, tr::D_VSYNC, tr::D_FRAME_LIMIT}));
    quality.value = [&c, &s] { return quality_summary(s, c.busy_level, c.gpu_3d_failed_now); };
    quality.action = [&c] { c.menu.push(quality_page(c.quality)); };
    page.items.push_back(std::move(quality));

    menu_item screen = row(tr::D_SCREEN, labels({tr::D_SCREEN_FILTER, tr::D_CRT_COLOURS, tr::D_BRIGHTNESS, tr::D_GAMMA}));
    screen.value = [&s] { return screen_summary(s); };
    screen.action = [&c] { screen_page(c.menu, c.screen); };
    page.items.push_back(std::move(screen));

    menu_item camera = row(tr::D_FREECAM, tr::str(tr::D_FREECAM_HELP));
    camera.value = [&c] {
        if (c.online_playing)
            return tr::str(tr::D_FREECAM_NOT_ONLINE);
        return on_off(free_camera_shown(c));
    };
    camera.change = [&c](int) {
        if (c.online_playing) {
            c.menu.toast(tr::str(tr::FREECAM_NOT_ONLINE), 4);
            return;
        }
        // The step's direction is ignored: each press asks for the opposite of what is shown. With
        // the camera on and no request, the first press stores 0 and the next stores 1.
        c.free_camera_request = free_camera_shown(c) ? 0 : 1;
    };
    page.items.push_back(std::move(camera));

    page.items.push_back(back_row(c.menu));
    return page;
}

void screen_page(game_menu& menu, ScreenContext& c)
{
    Settings& s = c.settings;
    menu_page page;
    page.title = tr::str(tr::D_SCREEN);
    // s is itself a reference, so this capture reaches the context's settings and stays valid
    // after the function returns.
    auto status = [&c, &s] { return colour_status(s, c.colours_unavailable); };

    menu_item filter = row(tr::D_SCREEN_FILTER, tr::str(tr::D_SCREEN_FILTER_HELP));
    filter.value = [&s] { return filter_text(s.screen_filter); };
    filter.change = [&c, &s](int d) {
        s.screen_filter = ring_step(s.screen_filter, d, 3);
        c.settings_changed = true;
    };
    page.items.push_back(std::move(filter));

    menu_item colours = row(tr::D_CRT_COLOURS, tr::str(tr::D_CRT_COLOURS_HELP));
    colours.value = [&s] {
        static const tr::text names[] = {tr::OFF, tr::CRT_ZARN, tr::CRT_SONY, tr::CRT_NTSC_JP, tr::CRT_NTSC_US, tr::CRT_PAL};
        // The bound, the table and the ring of 6 in the change callback must agree; the bound
        // keeps a stored value outside 0 to 5 from reading past the table.
        return s.crt_colours >= 0 && s.crt_colours < 6 ? tr::str(names[s.crt_colours]) : std::string("-");
    };
    colours.change = [&c, &s](int d) {
        s.crt_colours = ring_step(s.crt_colours, d, 6);
        c.settings_changed = true;
    };
    colours.status = status;
    page.items.push_back(std::move(colours));

    // field refers to a member of Settings, not to a copy, so one helper serves both rows. status
    // is copied into the row, since the local one ends with this call.
    auto stepped = [&c, &status](tr::text label, tr::text help, int& field, int lo, int hi) {
        menu_item r = row(label, tr::str(help));
        r.value = [&field] { return percent(field); };
        r.change = [&c, &field, lo, hi](int d) {
            // Each step moves 5 points and stops at the ends: brightness 145 goes to 150 and stays
            // there.
            field = clamp_step(field, 5 * d, lo, hi);
            c.settings_changed = true;
        };
        r.status = status;
        return r;
    };
    page.items.push_back(stepped(tr::D_BRIGHTNESS, tr::D_BRIGHTNESS_HELP, s.brightness, 50, 150));
    page.items.push_back(stepped(tr::D_GAMMA, tr::D_GAMMA_HELP, s.gamma, 50, 200));
    page.items.push_back(back_row(c.menu));
    menu.push(std::move(page));
}

menu_page sound_page(SoundContext& c)
{
    Settings& s = c.settings;
    menu_page page;
    page.title = tr::str(tr::P_SOUND);

    menu_item volume = row(tr::S_VOLUME, tr::str(tr::S_VOLUME_HELP));
    volume.value = [&s] { return percent(s.volume); };
    volume.change = [&c, &s](int d) {
        s.volume = clamp_step(s.volume, 10 * d, 0, 100);
        c.settings_changed = true;
        // Without sound there is no stream to set, but the volume is still stored. 70 percent
        // becomes a gain of 0.7.
        if (c.audio_stream)
            sdl3::set_audio_stream_gain(c.audio_stream, float(s.volume) / 100.0f);
    };
    page.items.push_back(std::move(volume));

    auto part = [&c](tr::text label, tr::text help, int& field, std::atomic<int>& gain) {
        menu_item r = row(label, tr::str(help));
        r.value = [&field] { return percent(field); };
        r.change = [&c, &field, &gain](int d) {
            field = clamp_step(field, 10 * d, 0, 100);
            // The emulation thread reads this gain, hence the atomic store. 50 percent gives 128,
            // and 70 gives 17920 / 100, cut to 179.
            gain.store(gain_of(field));
            c.settings_changed = true;
        };
        return r;
    };
    page.items.push_back(part(tr::S_MUSIC, tr::S_MUSIC_HELP, s.music_volume, c.music_gain));
    page.items.push_back(part(tr::S_EFFECTS, tr::S_EFFECTS_HELP, s.effects_volume, c.effects_gain));
    page.items.push_back(back_row(c.menu));
    return page;
}

} // namespace pages
