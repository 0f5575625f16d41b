// The menus in the main loop: their start, the pause menu, the frame-rate
// display and the window title, and the card panels.
#include "app/shell.h"

#include "customise/ranks.h"
#include "ui/html.h"
#include "ui/tr.h"

#include <algorithm>
#include <cstdio>

namespace {

bool readable(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

ranks::Texts rank_texts()
{
    return ranks::Texts{tr::current_language, [](int key) { return tr::str(static_cast<tr::text>(key)); }};
}

} // namespace

std::string find_assets(const std::string& base)
{
    for (const std::string& c : {base + "assets", base + "../../assets", base + "../Resources/assets",
                                 std::string("assets")})
        if (readable(c + "/ui/menu.rml"))
            return c;
    return "assets";
}

void TitleDisplay::restart_timings(std::uint64_t now)
{
    title.clear();
    timings_start = now;
    timings_pictures = 0;
    timings_start_field = -1;
}

std::string fps_text(bool show, std::uint64_t pictures, double seconds)
{
    if (!show || seconds <= 0)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f FPS", static_cast<double>(pictures) / seconds);
    return text;
}

std::string normal_title(const std::string& version, int scale, int shape, float window_ratio)
{
    char text[128];
    if (shape <= 0) {
        std::snprintf(text, sizeof text, "%s  %dx  fit (%.2f:1)", version.c_str(), scale, window_ratio);
    } else {
        static const char* const labels[] = {"4:3", "16:10", "16:9", "21:9", "fit"};
        std::snprintf(text, sizeof text, "%s  %dx  %s", version.c_str(), scale, shape <= 5 ? labels[shape - 1] : "4:3");
    }
    return text;
}

std::string timings_title(const std::string& version, int scale, double fields_per_second,
                          double pictures_per_second)
{
    char text[200];
    std::snprintf(text, sizeof text, "%s  %dx  %.1f frames/s  %.1f pictures/s", version.c_str(), scale,
                  fields_per_second, pictures_per_second);
    return text;
}

std::string record_line(int wins, int losses)
{
    const int t = wins + losses;
    const int rate = t > 0 ? (wins * 100 + t / 2) / t : 0;
    // The English text stands in while the tables lack the key.
    std::string text = tr::str(tr::UN_PANEL_RECORD);
    if (text.empty() || text == "UN_PANEL_RECORD")
        text = "{wins}W {losses}L \u00B7 {rate}%";
    return tr::format_str(text, {{"wins", std::to_string(wins)},
                                 {"losses", std::to_string(losses)},
                                 {"rate", std::to_string(rate)}});
}

void offline_panel_sides(const orvex2::GamePhase& phase, const ProfileSet& profiles, const ProgressTable& progress,
                         PanelSide out[2])
{
    for (int s = 0; s < 2; ++s) {
        out[s] = PanelSide{};
        if (!phase.joined[s])
            continue;
        out[s].shown = true;
        const int f = phase.fighter[s];
        const int p = std::clamp(profiles.side_profile[s], 0, 3);
        const std::string& name = profiles.profiles[p].name;
        out[s].name = name.empty() ? tr::str(tr::CU_PROFILE) + " " + std::to_string(p + 1) : name;
        if (f >= 0 && f < 16 && f != 13) {
            const FighterProgress& e = progress[static_cast<size_t>(p)][static_cast<size_t>(f)];
            out[s].ranked = true;
            out[s].rank_level = rank_level(e.rank_points);
            out[s].wins = e.wins;
            out[s].losses = e.losses;
        }
    }
}

PlayerCardPanel panel_text(const PanelSide& side)
{
    PlayerCardPanel t;
    t.shown = side.shown;
    t.player_name = side.name;
    if (side.ranked) {
        const ranks::Texts texts = rank_texts();
        rank_parts(side.rank_level, t.badge_text, t.badge_unit, t.badge_word, texts);
        t.rank_text = rank_name(side.rank_level, texts);
        t.record_text = record_line(side.wins, side.losses);
    }
    return t;
}

void Shell::start_menus()
{
    menu = std::make_unique<game_menu>();
    if (!menu->start(display.window, renderer_choice.renderer, find_assets(sdl3::base_path()))) {
        std::fprintf(stderr, "no menu: its files (assets/ui) weren't found\n");
        menu.reset();
        return;
    }
    if (Rml::Element* ver = menu->ui->menu_doc->GetElementById("ver"))
        ver->SetInnerRML(html_escape(std::string("Vorrath 4 Ostrel · ") + version->title));
}

menu_page Shell::pause_page()
{
    if (build_pause_page)
        return build_pause_page();
    // The in-game pages are not in this build: the pause menu says so and
    // only closes again.
    menu_page page;
    page.title = menu ? menu->top_title() : "";
    page.note = "The menu pages are not part of this build.";
    menu_item back;
    back.label = tr::str(tr::BACK);
    back.action = [this] {
        if (menu)
            menu->close();
    };
    page.items.push_back(std::move(back));
    return page;
}

void Shell::show_pause_menu()
{
    if (!menu || menu->is_open)
        return;
    menu->set_title(tr::str(online_match ? tr::TITLE_ONLINE_MATCH : tr::TITLE_PAUSED));
    menu->open(pause_page());
    update_audio_pause();
}

void Shell::frame_rate_and_title(bool new_picture)
{
    TitleDisplay& t = title_display;
    if (new_picture) {
        ++t.pictures_shown;
        ++t.timings_pictures;
    }
    const std::uint64_t now = sdl3::get_ticks_ns();
    if (t.fps_start == 0)
        t.fps_start = now;
    if (now - t.fps_start >= 1000000000ull) {
        const std::string text = fps_text(settings.show_fps, t.pictures_shown, static_cast<double>(now - t.fps_start) / 1e9);
        if (menu && menu->ui->overlay_doc && text != menu->fps_text) {
            menu->fps_text = text;
            if (Rml::Element* e = menu->ui->overlay_doc->GetElementById("fps"))
                e->SetInnerRML(html_escape(text));
        }
        t.pictures_shown = 0;
        t.fps_start = now;
    }
    if (settings.timings) {
        if (t.timings_start_field < 0) {
            t.timings_start_field = gate.published_field.load();
            t.timings_start = now;
            t.timings_pictures = 0;
        } else if (now - t.timings_start > 1999999999ull) {
            const double s = static_cast<double>(now - t.timings_start) / 1e9;
            const std::string title =
                timings_title(version->title, settings.scale,
                              static_cast<double>(gate.published_field.load() - t.timings_start_field) / s,
                              static_cast<double>(t.timings_pictures) / s);
            SDL_SetWindowTitle(display.window, title.c_str());
            std::fprintf(stderr, "%s\n", title.c_str());
            t.timings_start_field = -1;
        }
        return;
    }
    const std::string title = normal_title(version->title, settings.scale, settings.shape, picture.window_ratio.load());
    if (title != t.title) {
        t.title = title;
        SDL_SetWindowTitle(display.window, title.c_str());
    }
}

void Shell::card_panels(bool have_picture)
{
    if (!menu)
        return;
    orvex2::GamePhase phase;
    {
        std::lock_guard<std::mutex> lock(hook_state.phase_lock);
        phase = hook_state.game_phase;
    }
    const int in_force = !settings.hud || free_camera_on || menu->is_open ? 0 : phase.phase;
    const orvex2::Edition* ed = orvex2::edition_of(*board);
    const bool card_edition = ed && ed->kind != orvex2::EditionKind::zk4 && ed->kind != orvex2::EditionKind::zk4cart &&
                              ed->kind != orvex2::EditionKind::zk4zamct;
    const bool game_cards = settings.card_panels && settings.card_style <= 1 && card_edition;
    PanelSide sides[2];
    if (have_picture && in_force != 0) {
        ProfileSet shown = profiles;
        shown.side_profile[0] = side_profiles[0];
        shown.side_profile[1] = side_profiles[1];
        offline_panel_sides(phase, shown, progress, sides);
    }
    PlayerCardPanel texts[2] = {panel_text(sides[0]), panel_text(sides[1])};
    // No card sprites in this build: the menu layer's elements draw the panels
    // unless the game draws its own.
    if (!settings.card_panels || game_cards)
        texts[0].shown = texts[1].shown = false;
    const FRect& r = presentation->rect;
    menu->show_player_cards(in_force, phase.match_start, texts, r.x, r.y, r.w, r.h, ed && orvex2::is_first_game(*ed));
}
