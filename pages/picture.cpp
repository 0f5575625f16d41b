// The Picture page's rows.
#include "pages/picture.h"

#include "pages/rows.h"
#include "ui/tr.h"

#include <cmath>

namespace pages {

// Shape 0 and numbers outside the table give an empty string, so callers supply the text for 0
// themselves. The range check also keeps a bad setting from indexing past the table.
const char* shape_name(int shape)
{
    static const char* const names[] = {"", "4:3", "16:10", "16:9", "21:9"};
    return shape >= 1 && shape <= 4 ? names[shape] : "";
}

// The height is 480 lines times n and the width follows from the shape's ratio, rounded and then
// made even by clearing the lowest bit. For shape 3 and n = 1, 480 * 16 / 9 is 853.3, which rounds
// to 853 and becomes 852. Shape 0 and unknown shapes fall back to 4:3.
int window_width(int shape, int n)
{
    int h = 480 * n;
    float ratio;
    switch (shape) {
    case 2: ratio = 1.6f; break;
    case 3: ratio = 16.0f / 9.0f; break;
    case 4: ratio = 64.0f / 27.0f; break;
    default: return 640 * n;
    }
    return int(std::lroundf(float(h) * ratio)) & ~1;
}

// The result counts the Free entry too, so it can serve directly as the length of the Window size
// ring. When the display can't be read it is 2: Free and 1x.
int window_choices(SDL_Window* window, int shape)
{
    SDL_Rect bounds{};
    int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
        return 2;
    // Picture sizes are in pixels, but the display's bounds and the borders are in window units.
    // At a density of 2, a picture 1280 pixels wide takes 640 units.
    float density = 1;
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    if (ww > 0 && pw > 0)
        density = float(pw) / float(ww);
    if (density < 0.25f)
        density = 0.25f;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    // The first multiple that doesn't fit ends the search. If 3x is too large, 1x and 2x fit, and
    // with Free that makes 3 choices. If even 1x is too large, Free alone remains.
    for (int k = 1; k <= 16; ++k) {
        float w = float(window_width(shape, k)) / density + float(left + right);
        float h = float(480 * k) / density + float(top + bottom);
        if (float(bounds.w) < w || float(bounds.h) < h)
            return k;
    }
    return 17;
}

namespace {

menu_item row(tr::text label, tr::text help)
{
    menu_item r;
    r.label = tr::str(label);
    r.help = tr::str(help);
    return r;
}

} // namespace

menu_page picture_page(PictureContext& c)
{
    Settings& s = c.settings;
    menu_page page;
    page.title = tr::str(tr::D_PICTURE);

    menu_item shape = row(tr::D_SHAPE, tr::D_SHAPE_HELP);
    shape.value = [&s] { return s.shape == 0 ? tr::str(tr::D_SHAPE_FIT) : std::string(shape_name(s.shape)); };
    shape.change = [&c, &s](int d) {
        s.shape = ring_step(s.shape, d, 5);
        if (c.apply_picture_settings)
            c.apply_picture_settings();
    };
    page.items.push_back(std::move(shape));

    menu_item size = row(tr::D_WINDOW_SIZE, tr::D_WINDOW_SIZE_HELP);
    size.value = [&s] {
        // Zero and below read as Free, which is the ring's first place.
        if (s.window_scale <= 0)
            return tr::str(tr::D_FREE);
        int n = s.window_scale;
        std::string w = std::to_string(window_width(s.shape, n)), h = std::to_string(480 * n);
        return tr::format(s.fullscreen ? tr::D_WINDOW_N_IN_WINDOW : tr::D_WINDOW_N,
                          {{"n", std::to_string(n)}, {"w", w}, {"h", h}});
    };
    size.change = [&c, &s](int d) {
        // Counted again on every press, because the window may have moved to another display and
        // the shape row changes the widths.
        int count = window_choices(c.window, s.shape);
        s.window_scale = ring_step(s.window_scale, d, count);
        c.settings_changed = true;
        if (c.apply_window_scale)
            c.apply_window_scale();
    };
    page.items.push_back(std::move(size));

    page.items.push_back(toggle_row(tr::D_FULLSCREEN, tr::D_FULLSCREEN_HELP, s.fullscreen, [&c] {
        if (c.apply_picture_settings)
            c.apply_picture_settings();
    }));

    menu_item mode = row(tr::D_FS_MODE, tr::D_FS_MODE_HELP);
    mode.value = [&s] { return tr::str(s.fullscreen_exclusive ? tr::D_STANDARD : tr::D_BORDERLESS); };
    // When fullscreen is off, or there is no hook to switch it, just the setting flips and the
    // window is left alone.
    mode.change = [&c, &s](int) {
        // Leave fullscreen in the kind it was entered in, then enter the other.
        bool full = s.fullscreen && c.set_fullscreen;
        if (full)
            c.set_fullscreen(false);
        s.fullscreen_exclusive = !s.fullscreen_exclusive;
        c.settings_changed = true;
        if (full)
            c.set_fullscreen(true);
    };
    page.items.push_back(std::move(mode));

    page.items.push_back(toggle_row(tr::D_HUD, tr::D_HUD_HELP, s.hud, [&c, &s] {
        // The toggle has already flipped the field when this runs, so the new state is the one
        // published.
        c.published_hud.store(s.hud);
        c.settings_changed = true;
    }));
    page.items.push_back(toggle_row(tr::D_CARD_PANELS, tr::D_CARD_PANELS_HELP, s.card_panels, [&c] {
        c.settings_changed = true;
        if (c.fill_player_cards)
            c.fill_player_cards();
    }));

    menu_item style = row(tr::D_CARD_STYLE, tr::D_CARD_STYLE_HELP);
    style.value = [&s] {
        return tr::str(s.card_style == 0 ? tr::D_CARD_FOLLOW : s.card_style == 1 ? tr::D_CARD_ARCADE : tr::D_CARD_DRAWN);
    };
    style.change = [&c, &s](int d) {
        s.card_style = ring_step(s.card_style, d, 3);
        c.settings_changed = true;
        if (c.fill_player_cards)
            c.fill_player_cards();
    };
    page.items.push_back(std::move(style));

    menu_item text = row(tr::D_CARD_TEXT, tr::D_CARD_TEXT_HELP);
    // A nonzero setting asks for translated card text. The row names the menus' language when
    // card_text_language is above zero, and otherwise says English.
    text.value = [&c, &s] {
        if (s.card_text == 0)
            return tr::str(tr::D_CARD_TEXT_JA);
        if (c.card_text_language.load() > 0)
            return std::string(tr::languages[tr::current_language].native_name);
        return tr::str(tr::D_CARD_TEXT_EN);
    };
    text.change = [&c, &s](int) {
        s.card_text = s.card_text == 0 ? 1 : 0;
        c.settings_changed = true;
        c.published_card_text.store(s.card_text != 0);
    };
    page.items.push_back(std::move(text));

    page.items.push_back(toggle_row(tr::D_SHOW_FPS, tr::D_SHOW_FPS_HELP, s.show_fps, [&c] { c.settings_changed = true; }));
    page.items.push_back(back_row(c.menu));
    return page;
}

} // namespace pages
