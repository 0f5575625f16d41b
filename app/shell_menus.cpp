// The menus in the main loop: their start, the pause menu, the frame-rate
// display and the window title, and the card panels.
#include "app/shell.h"

#include "app/results_step.h"
#include "customise/emblems.h"
#include "customise/ranks.h"
#include "online_menu/online_menu.h"
#include "settings/build_info.h"
#include "settings/rom_folders.h"
#include "settings/versions.h"
#include "ui/html.h"
#include "ui/tr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Opens the file and closes it again, so the answer covers permission as well as existence. The
// "e" asks the C library for close-on-exec.
bool readable(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

} // namespace

// An empty name means that no single file was to blame. Otherwise the file is tried again here to
// choose between the two endings.
std::string no_menu_line(const std::string& failed)
{
    if (failed.empty())
        return "no menu: the UI library couldn't start";
    return "no menu: " + failed + (readable(failed) ? " couldn't be read" : " wasn't found");
}

// The first folder that holds ui/menu.rml wins, with the working directory's own tried last. Names
// are appended straight to `base`, so it must end in a separator. When none matches, a path is
// still returned, and the menu's start then reports the failure.
std::string find_assets(const std::string& base)
{
    for (const std::string& c : {base + "assets", base + "../../assets", base + "../Resources/assets",
                                 std::string("assets")})
        if (readable(c + "/ui/menu.rml"))
            return c;
    return "assets";
}

// Clearing the remembered title makes frame_rate_and_title() set the normal one again, even if its
// text is the same as before the timings. The field of -1 makes it begin a new measurement.
void TitleDisplay::restart_timings(std::uint64_t now)
{
    title.clear();
    timings_start = now;
    timings_pictures = 0;
    timings_start_field = -1;
}

// An empty text blanks the display. The test on the seconds also guards the division; 59 pictures
// in 1.01 seconds read "58 FPS".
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
    // Shapes count from one, so 1 picks the first label. Zero or less shows the window's measured
    // ratio, and a number past the last label reads as 4:3.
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
    // Adding half the total rounds to the nearest percent: 2 wins and 1 loss give 201 / 3 = 67,
    // where plain division gives 66. No games give 0 without dividing.
    const int rate = t > 0 ? (wins * 100 + t / 2) / t : 0;
    return tr::format(tr::UN_PANEL_RECORD, {{"wins", std::to_string(wins)},
                                 {"losses", std::to_string(losses)},
                                 {"rate", std::to_string(rate)}});
}

namespace {

// Fighter 13 gets no rank or record on the panels. The range test also protects the callers, which
// use the number as an array index.
bool regular_fighter(int f)
{
    return f >= 0 && f < 16 && f != 13;
}

// A side shown with profile p's name and, for a regular fighter, its record.
void profile_side(const ProfileSet& profiles, const ProgressTable& progress, int p, int f, PanelSide& out)
{
    out.shown = true;
    const std::string& name = profiles.profiles[p].name;
    // A profile without a name is shown as the word for profile and its number counted from one.
    out.name = name.empty() ? tr::str(tr::CU_PROFILE) + " " + std::to_string(p + 1) : name;
    // For any other fighter `ranked` stays as the caller left it. Both callers reset the side
    // first, so panel_text() then gives the name alone.
    if (regular_fighter(f)) {
        const FighterProgress& e = progress[static_cast<size_t>(p)][static_cast<size_t>(f)];
        out.ranked = true;
        out.rank_level = rank_level(e.rank_points);
        out.wins = e.wins;
        out.losses = e.losses;
    }
}

} // namespace

void offline_panel_sides(const orvex2::GamePhase& phase, const ProfileSet& profiles, const ProgressTable& progress,
                         PanelSide out[2])
{
    for (int s = 0; s < 2; ++s) {
        // Each side starts from a blank panel, so a player who has left doesn't leave the old name
        // or record behind.
        out[s] = PanelSide{};
        if (phase.joined[s])
            profile_side(profiles, progress, std::clamp(profiles.side_profile[s], 0, 3), phase.fighter[s], out[s]);
    }
}

void online_panel_sides(const orvex2::GamePhase& phase, const ProfileSet& profiles, const ProgressTable& progress,
                        const OnlinePanels& online, PanelSide out[2])
{
    for (int s = 0; s < 2; ++s) {
        out[s] = PanelSide{};
        if (!phase.joined[s])
            continue;
        const int f = phase.fighter[s];
        // The opponent's side is filled from what the online client knows, and the other one from
        // the local profiles.
        const bool theirs = s == online.opponent_side;
        if (theirs) {
            out[s].shown = true;
            out[s].name = online.opponent_name.empty() ? tr::str(tr::CU_PROFILE) : online.opponent_name;
            if (regular_fighter(f)) {
                const zk4net::FighterRecord& r = online.opponent_ranks[f];
                // A negative level means that there is no rank to show. The clamp still puts a
                // valid number in rank_level.
                out[s].ranked = r.level >= 0;
                out[s].rank_level = std::clamp(r.level, 0, 30);
                out[s].wins = r.wins;
                out[s].losses = r.losses;
            }
        } else {
            // The profile fixed for the match goes before the side's current choice, which counts
            // only when the match has none.
            const int p = online.match_profile >= 0 ? std::min(online.match_profile, 3)
                                                    : std::clamp(profiles.side_profile[s], 0, 3);
            profile_side(profiles, progress, p, f, out[s]);
        }
        // This run's online games, on the panels whose records do not hold
        // them yet.
        if (regular_fighter(f) && out[s].ranked && (online.watching || theirs || online.add_own_results)) {
            // The counts are indexed by side, then fighter, then 0 for wins and 1 for losses. The
            // local player's are added only when add_own_results asks for it, since they would
            // otherwise be counted twice.
            out[s].wins += online.win_counts[s][f][0];
            out[s].losses += online.win_counts[s][f][1];
        }
        if (s == online.streak_side)
            out[s].streak = online.streak;
    }
}

// Turns a side's numbers into the texts to draw. An unranked side keeps the badge, rank and record
// as the panel's defaults.
PlayerCardPanel panel_text(const PanelSide& side)
{
    PlayerCardPanel t;
    t.shown = side.shown;
    t.player_name = side.name;
    if (side.ranked) {
        const ranks::Texts texts = pages::rank_texts();
        rank_parts(side.rank_level, t.badge_text, t.badge_unit, t.badge_word, texts);
        t.rank_text = rank_name(side.rank_level, texts);
        t.record_text = record_line(side.wins, side.losses);
    }
    return t;
}

namespace {

// The pause menu's ways into online play, through the shell's client.
pages::OnlineHooks online_hooks(Shell& sh)
{
    pages::OnlineHooks h;
    // Without an online client the hooks go back unset.
    if (!sh.online)
        return h;
    // The hooks keep a reference to this client, so it must not be replaced while the menu pages
    // exist.
    Online& client = sh.online->client;
    // Handed to the online pages as their way to report a change; it only raises the flag that the
    // settings changed.
    auto saved = [&sh] { sh.settings_changed = true; };
    h.phase = [&client] { return int(client.phase); };
    h.rooms2 = [] { return false; };
    h.watching_random = [] { return false; };
    h.match_rows = [&sh, &client, saved](std::vector<menu_item>& rows) {
        online_menu::match_rows(client, sh.settings.online_settings, *sh.menu, saved, rows);
    };
    h.fill_local_player = [&sh] { sh.fill_local_player(); };
    h.online_page = [&sh, &client, saved] {
        return online_menu::page(client, sh.settings.online_settings, *sh.menu, saved);
    };
    return h;
}

} // namespace

// Wires each page to the shell's settings, flags and actions. The menu, the drawing context and
// the emulation context are dereferenced here, so they must exist first. Several callbacks capture
// `this` and some pages are given others, so the object has to stay at one address.
MenuPages::MenuPages(Shell& sh)
    : picture{sh.settings,
              [&sh] { sh.display.apply_picture_settings(); },
              sh.display.window,
              sh.settings_changed,
              [&sh] { sh.display.apply_window_scale(); },
              [&sh](bool on) { sh.display.set_fullscreen(on); },
              *sh.menu,
              sh.draw_context->hud,
              [&sh] { sh.refill_cards(); },
              sh.hook_state.card_language,
              sh.hook_state.card_text},
      quality{sh.settings,
              busy_level,
              [&sh] { sh.display.apply_picture_settings(); },
              gpu_3d_failed_now,
              sh.renderer_choice.gpu_start_crashed,
              renderer_next_start,
              sh.data_folder,
              smooth_busy,
              sh.settings_changed,
              sh.draw_context->lower_busy,
              sh.draw_context->gpu_lighting,
              sh.hook_state.detail_low,
              [&sh](bool on) { sh.apply_vsync(on); },
              sh.display.window,
              *sh.menu},
      screen{sh.settings, sh.settings_changed, colours_unavailable, *sh.menu},
      display{sh.settings, *sh.menu, picture, busy_level, gpu_3d_failed_now, quality, screen,
              sh.online_match, sh.free_camera_wish, sh.free_camera_on},
      sound{sh.settings, sh.settings_changed, sh.audio_stream, sh.emu->music_gain, sh.emu->effects_gain, *sh.menu},
      keys{sh.settings, sh.settings_changed, *sh.menu, {}},
      pad_buttons{sh.settings, sh.settings_changed, *sh.menu},
      controls{sh.settings, sh.settings_changed, sh.pads.pad, sh.pads.swap,
               [&sh](bool recheck) { pads::assign_players(sh.pads, sh.settings, recheck); }, *sh.menu},
      player{controls, keys, pad_buttons, setup,
             [&sh](int p) {
                 pads::reset_player(sh.pads, sh.settings, sh.settings_changed, p,
                                    [&sh](const std::string& text, double seconds) { sh.menu->toast(text, seconds); });
             }},
      version{sh.settings, sh.data_folder, sh.version, sh.settings_changed, sh.restart_request, sh.running, *sh.menu},
      game{sh.settings,
           sh.settings_changed,
           sh.hook_state.card_language,
           *sh.menu,
           [&sh, this] { pages::reopen_on_game_page(*sh.menu, pause, game); },
           sh.restart_action,
           sh.restart_request,
           sh.running,
           sh.hook_state.red_face,
           sh.profiles,
           sh.looks_changed,
           [&sh] { sh.refill_cards(); },
           sh.version,
           version,
           add_pending,
           add_status,
           sh.display.window},
      arcade{sh.game_settings_changed, arcade_valid,  sh.board, arcade_copy, sh.paused, *sh.menu,
             [&sh] { sh.update_audio_pause(); }, sh.test_menu_wanted, *sh.menu},
      cheats{sh.settings, sh.settings_changed, sh.board, [&sh] { sh.refill_cards(); }, sh.emu->cheat_ferrith,
             sh.hook_state.inf_time, sh.hook_state.inf_energy},
      profile{sh.profiles, sh.progress, sh.version, sh.settings, sh.board, *sh.menu, sh.settings_changed,
              sh.looks_changed, sh.unlocks_changed, [&sh] { sh.refill_cards(); },
              [&sh](SDL_Renderer* r, int emblem, const SDL_FRect& box) {
                  // The version is looked up at each drawing and may be null, in which case the
                  // set name passed on is empty.
                  return draw_emblem(sh.emblems, r, sh.board->rom_board.game_image, sh.version ? sh.version->set : "",
                                     emblem, box);
              }},
      pause{online_hooks(sh),
            sh.online_board,
            *sh.menu,
            [&sh] { sh.update_audio_pause(); },
            sh.settings,
            sh.settings_changed,
            display,
            sound,
            controls,
            {},
            {},
            swatch_book,
            game,
            sh.board,
            {},
            {},
            arcade,
            cheats,
            [&sh] { return update_check::newer_offered(sh.settings, build_info::kVersion, false, sh.online_board); },
            sh.running}
{
    // These two pages refer to each other: `player` was given `controls` above, and the pointer
    // back can be set only once both exist.
    controls.player = &player;
    pause.progress = [this] { return pages::profile_page(profile); };
    // The shelf owns the book and this is a plain pointer to it, so it is fetched again after each
    // renewal. Without a board nothing is renewed, and the shelf's present book is used.
    pause.renew_swatch_book = [this, &sh] {
        if (sh.board)
            renew_swatch_book(sh.swatch_shelf, *sh.board, sh.rom_path, sh.data_folder, *sh.preview_box);
        swatch_book = sh.swatch_shelf.book.get();
    };
    pause.start_preview = [this, &sh] {
        if (sh.board)
            zk4preview::start_preview(*sh.preview_box, *sh.board, sh.rom_path, sh.display.window,
                                      sh.settings.customize_stage, pause.renew_swatch_book);
    };
    // Does nothing until both the editor and the board exist. The preview's start is read when the
    // page opens, so it need not be set before this assignment.
    pause.customise = [this, &sh] {
        if (sh.editor && sh.board)
            open_customise(EditorOpening{sh.customise_host, *sh.editor, *sh.menu, *sh.board, sh.settings,
                                         sh.settings_changed, pause.start_preview,
                                         sh.preview_box->readiness_seen});
    };
    setup_host.captures = [&sh] { return bool(sh.menu->capture_handler); };
    setup_host.end_capture = [&sh] { sh.menu->end_capture(); };
    setup_host.show = [&sh](pads::SetupMessage m, int player, int other) {
        // Indexed by the SetupMessage value without a range check, so the order must follow that
        // enumeration and a new message needs its text here.
        static const tr::text keys[] = {tr::SETUP_DONE,         tr::SETUP_DONE_BOTH, tr::SETUP_FAILED,
                                        tr::SETUP_STEAM,        tr::SETUP_DISCONNECTED, tr::SETUP_HELD,
                                        tr::SETUP_TIMEOUT};
        sh.menu->toast(tr::format(keys[static_cast<int>(m)],
                                  {{"player", std::to_string(player)}, {"other", std::to_string(other)}}),
                       4);
    };
    setup_host.redraw = [this, &sh] { pages::setup_prompt(setup, *sh.menu); };
    setup_host.refresh_if_open = [&sh] { sh.menu->refresh_if_open(); };
    setup_host.ticks = [] { return static_cast<std::uint64_t>(SDL_GetTicks64()); };
}

// Takes only the first path of the job. A set that fails the check leaves its reason in `status`,
// a good one leaves its message in `toast`, and true means that the settings were changed. A
// failed job or one without paths touches neither text.
bool take_added_version(pages::AddVersionJob& job, Settings& settings, std::string& status, std::string& toast)
{
    if (job.failed || job.paths.empty())
        return false;
    const romset::Version* v = nullptr;
    const romset::Check check = romset::check(job.paths.front(), v);
    // Both tests are needed: the check has to pass, and it must have named a version, because that
    // is dereferenced below.
    if (check.status != 0 || !v) {
        status = romset::problem_text(check);
        return false;
    }
    // Keyed by the set, so adding the same one again replaces its earlier path.
    settings.zips[v->set] = job.paths.front();
    toast = tr::format(tr::G_ADDED, {{"game", v->title}});
    return true;
}

// Either both the menu and its pages exist afterwards or neither does. The rest of the shell tests
// for null and runs on without menus.
void Shell::start_menus()
{
    menu = std::make_unique<game_menu>();
    // In lock-step the overlays' slides and time-outs follow the test clock.
    if (hooks.lockstep())
        menu->clock = [this] { return hooks.test_clock(); };
    std::string failed;
    if (!menu->start(display.window, renderer_choice.renderer, find_assets(sdl3::base_path()), &failed)) {
        std::fprintf(stderr, "%s\n", no_menu_line(failed).c_str());
        // Dropping the half-started menu is what tells later turns that there is none.
        menu.reset();
        return;
    }
    // SetInnerRML parses its text as markup, so the title is escaped first. A document without
    // this element is accepted.
    if (Rml::Element* ver = menu->ui->menu_doc->GetElementById("ver"))
        ver->SetInnerRML(html_escape(std::string("Vorrath 4 Ostrel · ") + version->title));
    // Comes last because the pages' constructor dereferences the menu.
    menu_pages = std::make_unique<MenuPages>(*this);
}

// Needs the pages to exist; show_pause_menu() makes sure of that by testing the menu, which is
// made together with them.
menu_page Shell::pause_page()
{
    return pages::pause_page(menu_pages->pause);
}

void Shell::show_pause_menu()
{
    // An open menu is left alone, so that asking again doesn't throw the player back to the first
    // page.
    if (!menu || menu->is_open)
        return;
    menu->set_title(tr::str(online_board || online_match ? tr::TITLE_ONLINE_MATCH : tr::TITLE_PAUSED));
    menu->open(pause_page());
    update_audio_pause();
}

void Shell::menu_turn()
{
    if (!menu_pages)
        return;
    MenuPages& p = *menu_pages;
    // The drawing state is atomic and may change at any time. Copying it once a turn gives the
    // pages plain values that hold still until the next turn.
    p.busy_level = draw.cut_level.load();
    p.smooth_busy = draw.busy.load();
    p.colours_unavailable = presentation && presentation->colours_given_up();
    pads::setup_poll(p.setup, settings, pads.pad, settings_changed, p.setup_host);
    // `done` is tested first, so the job's results are read only after it has finished.
    if (p.add_pending && p.add_pending->done.load()) {
        std::string toast;
        if (take_added_version(*p.add_pending, settings, p.add_status, toast)) {
            settings_changed = true;
            menu->toast(toast, 4);
        }
        // The job is dropped whether it worked or not, which allows another to be started. The
        // refresh then brings the new status onto an open page.
        p.add_pending.reset();
        menu->refresh_if_open();
    }
}

void Shell::start_release_check()
{
    // Made even when the decision below is not to ask, because release_check_turn() does nothing
    // without it and could then not show a note still due from the settings.
    release_check = std::make_unique<update_check::checker>();
    release_check_start = SDL_GetTicks64();
    update_check::StartFacts facts;
    if (const char* url = std::getenv("ZK4_UPDATE_URL"))
        facts.test_url = std::string(url);
    // A hidden window or a run with a field limit counts as a test.
    facts.test_mode = env("ZK4PLAY_HIDDEN").has_value() || options.field_limit != 0;
    facts.now = static_cast<std::int64_t>(std::time(nullptr));
    facts.version = build_info::kVersion;
    facts.service = update_check::service_address();
    const update_check::StartDecision d = update_check::decide_start(settings, facts);
    if (!d.log.empty())
        std::fputs(d.log.c_str(), stderr);
    if (!d.ask)
        return;
    settings_changed = true;
    release_check->start(d.url, d.user_agent, build_info::kVersion, update_check::kRepository);
}

void Shell::release_check_turn()
{
    if (!release_check)
        return;
    // Taken before the menu is looked at, so an answer is kept even in a run without menus or
    // while the menu is open.
    if (update_check::take_result(*release_check, settings))
        settings_changed = true;
    // The note, once, in the first 30 seconds: not over the menu or a toast.
    if (!menu || menu->is_open || !update_check::note_pending(settings, release_check_start, SDL_GetTicks64()))
        return;
    // With a toast showing or waiting, the note isn't marked as said, so it gets another try on
    // the next turn while it is still due.
    if (menu->toast_deadline != 0 || menu->toast_pending != 0)
        return;
    if (!update_check::newer_offered(settings, build_info::kVersion, false, online_board))
        return;
    menu->toast(tr::format(tr::UPD_TOAST, {{"v", update_check::without_v(settings.update_tag)}}), 6);
    // Marked only after the toast has been handed over, which keeps the note from being repeated.
    update_check::note_said(settings);
    settings_changed = true;
}

// Runs two separate measurements: the overlay's rate about once a second and the timings about
// every two seconds. Each has its own picture counter, so resetting one doesn't disturb the other.
void Shell::frame_rate_and_title(bool new_picture)
{
    TitleDisplay& t = title_display;
    if (new_picture) {
        ++t.pictures_shown;
        ++t.timings_pictures;
    }
    const std::uint64_t now = sdl3::get_ticks_ns();
    // Zero means the first call. Without this the first rate would be spread over the time since
    // the clock's own start.
    if (t.fps_start == 0)
        t.fps_start = now;
    // Divides by the time that really passed, as a turn seldom ends exactly on the second: 61
    // pictures in 1.02 seconds read as 60.
    if (now - t.fps_start >= 1000000000ull) {
        const std::string text = fps_text(settings.show_fps, t.pictures_shown, static_cast<double>(now - t.fps_start) / 1e9);
        // The element is touched only when the text differs, which avoids a new layout each second
        // for the same number.
        if (menu && menu->ui->overlay_doc && text != menu->fps_text) {
            menu->fps_text = text;
            if (Rml::Element* e = menu->ui->overlay_doc->GetElementById("fps"))
                e->SetInnerRML(html_escape(text));
        }
        // Reset even while the display is off, so that switching it on doesn't show a count
        // gathered over a longer time.
        t.pictures_shown = 0;
        t.fps_start = now;
    }
    if (settings.timings) {
        // A negative start field means that no measurement is running, so this turn only notes
        // where one begins.
        if (t.timings_start_field < 0) {
            t.timings_start_field = gate.published_field.load();
            t.timings_start = now;
            t.timings_pictures = 0;
        } else if (now - t.timings_start > 1999999999ull) {
            // For example, 120 fields and 118 pictures in 2 seconds give 60.0 frames/s and 59.0
            // pictures/s.
            const double s = static_cast<double>(now - t.timings_start) / 1e9;
            const std::string title =
                timings_title(version->title, settings.scale,
                              static_cast<double>(gate.published_field.load() - t.timings_start_field) / s,
                              static_cast<double>(t.timings_pictures) / s);
            SDL_SetWindowTitle(display.window, title.c_str());
            std::fprintf(stderr, "%s\n", title.c_str());
            // The next call begins a new measurement from its own time and field.
            t.timings_start_field = -1;
        }
        // Returning here keeps the normal title from overwriting the timings.
        return;
    }
    const std::string title = normal_title(version->title, settings.scale, settings.shape, picture.window_ratio.load());
    // The window is told only about changes. The timings don't update t.title, so after them
    // restart_timings() has to clear it before the normal title can come back.
    if (title != t.title) {
        t.title = title;
        SDL_SetWindowTitle(display.window, title.c_str());
    }
}
