// Start-up: from the data folder to the running threads, in the order the
// later steps rely on.
#include "app/shell.h"

#include "app/log_file.h"
#include "customise/page.h"
#include "net/state_hash.h"
#include "platform/process/process.h"
#include "rend/lighting.h"
#include "settings/atomic_save.h"
#include "settings/rom_folders.h"
#include "settings/texts.h"
#include "ui/tr.h"
#include "sh4rec/rec.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

const char kTitle[] = "Vorrath 4 Ostrel";

// The ROM choice's texts; the menus' translation tables will carry them.
const char kChooseText[] = "Choose your Vorrath 4: the usual zk4zamct, zk4zam, zk4halvn, zk4cart or zk4 set (a .zip), "
                           "with orvex2.zip beside it and a disc version's .chd.";
const char kChooseAgain[] = "\n\nChoose another, or Cancel to quit.";
const char kCancel[] = "Cancel";

// The box for a start-up failure, after which the program ends; the log
// says when it couldn't be shown. A stop asked for while it is up (SIGTERM,
// Ctrl+C) ends the program there: SDL would take the signal for a quit, and
// the box's wait, cut short, for a failed box, and show its own box instead.
void show_error_box(const std::string& text)
{
    proc::PlainStopSignals plain;
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kTitle, text.c_str(), nullptr) != 0)
        std::fprintf(stderr, "zk4play: the box saying so couldn't be shown (%s)\n", SDL_GetError());
}

// A start-up failure the user must see. The log gets it as well: where no
// box can be shown (no display), that is all there is.
void error_box(const std::string& text)
{
    std::fprintf(stderr, "zk4play: %s\n", text.c_str());
    show_error_box(text);
}

// A start-up failure already written to the log, shown in a box too when no
// console shows the log: a start from a launcher or a file manager.
void box_without_console(const std::string& text)
{
    if (!proc::is_terminal(2))
        show_error_box(text);
}

// The box text for a game file given on the command line that isn't there
// or isn't a file; empty when it is a file.
std::string given_file_problem(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return path + "\n\n" + "This is a folder, not a game's zip: give the zip in it.";
    if (!std::filesystem::exists(path, ec)) {
        romset::Check missing;
        missing.status = 1;
        missing.missing = std::filesystem::path(path).filename().string();
        return path + "\n\n" + romset::problem_text(missing);
    }
    return {};
}

struct DialogFiles {
    std::atomic<bool> done{false};
    std::vector<std::string> paths;
};

void collect_dialog_files(void* userdata, const char* const* list, int)
{
    auto* files = static_cast<DialogFiles*>(userdata);
    if (list)
        for (const char* const* p = list; *p; ++p)
            files->paths.push_back(*p);
    files->done.exchange(true);
}

// Up to `size` bytes of the file into the start of `out`; a missing file is passed over.
void read_raw(const std::string& path, std::uint8_t* out, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f)
        return;
    size_t n = std::fread(out, 1, size, f);
    (void)n;
    std::fclose(f);
}

bool exists(const std::string& path) { return file_exists(path.c_str()); }

} // namespace

std::string game_id(const orvex2::Board& board)
{
    const auto& rom = board.rom_board.game_image;
    if (rom.size() < 312)
        return "";
    return std::string(reinterpret_cast<const char*>(rom.data()) + 308, 3);
}

KnownEdition edition_of(const GameLink& link, const orvex2::Board& board)
{
    if (!link.edition_by_id)
        return KnownEdition::none;
    std::string id = ::game_id(board);
    return id.empty() ? KnownEdition::none : link.edition_by_id(id);
}

Shell::Shell(int argc, char** argv) : argc(argc), argv(argv) {}

Shell::~Shell() = default;

int Shell::choose_rom_set()
{
    std::string text = kChooseText;
    for (;;) {
        if (env("ZK4PLAY_NO_DIALOGS")) {
            std::fprintf(stderr, "zk4play: no usable ROM set, and no dialog to ask for one (ZK4PLAY_NO_DIALOGS)\n");
            return 1;
        }
        const SDL_MessageBoxButtonData buttons[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, kCancel},
        };
        SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, nullptr, kTitle, text.c_str(), 2, buttons, nullptr};
        int pressed = -1;
        if (SDL_ShowMessageBox(&box, &pressed) != 0) {
            std::fprintf(stderr, "zk4play: no usable ROM set, and the box asking for one couldn't be shown (%s)\n",
                         SDL_GetError());
            return 1;
        }
        if (pressed != 1) {
            std::fprintf(stderr, "zk4play: no ROM set chosen (Cancel): nothing to play, quitting\n");
            return 1;
        }
        DialogFiles files;
        const sdl3::DialogFileFilter filter{"zip", "zip"};
        sdl3::show_open_file_dialog(collect_dialog_files, &files, nullptr, &filter, 1, nullptr, false);
        while (!files.done.load()) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
        if (files.paths.empty()) {
            std::fprintf(stderr, "zk4play: no ROM set chosen (the file chooser was cancelled or failed): nothing to "
                                 "play, quitting\n");
            return 1;
        }
        const romset::Version* v = nullptr;
        romset::Check check = romset::check(files.paths.front(), v);
        if (check.status != 0 || !v) {
            text = romset::problem_text(check) + kChooseAgain;
            continue;
        }
        rom_path = files.paths.front();
        version = v;
        return 0;
    }
}

int Shell::game_media()
{
    // 1. Which ROM set.
    bool chosen_in_dialog = false;
    if (!options.game_zip.empty()) {
        if (std::string problem = given_file_problem(options.game_zip); !problem.empty()) {
            error_box(problem);
            return 1;
        }
        const romset::Version* v = nullptr;
        romset::Check check = romset::check(options.game_zip, v);
        if (check.status != 0 || !v) {
            error_box(options.game_zip + "\n\n" + romset::problem_text(check));
            return 1;
        }
        rom_path = options.game_zip;
        version = v;
    } else {
        const std::vector<std::string> folders = Settings::rom_folders(settings, data_folder);
        std::vector<const romset::Version*> candidates;
        if (const romset::Version* first = romset::find_version(settings.game))
            candidates.push_back(first);
        for (const romset::Version& v : romset::versions())
            if (candidates.empty() || &v != candidates.front())
                candidates.push_back(&v);
        for (const romset::Version* v : candidates) {
            const std::string remembered = settings.zips[v->set];
            romset::Check check = romset::locate(*v, folders, remembered);
            if (check.status == 0) {
                rom_path = check.path;
                version = v;
                break;
            }
        }
        // Looking a set up made an empty entry; the settings file leaves those out.
        if (!version) {
            int chosen = choose_rom_set();
            if (chosen)
                return chosen;
            chosen_in_dialog = true;
        }
    }
    // Remembered paths must not depend on the folder the program was started in.
    rom_path = std::filesystem::absolute(rom_path).lexically_normal().string();
    // 5-7. The BIOS, the board, the game's ROMs.
    if (!bios.load(rom_path)) {
        error_box("Could not load the game: " + bios.error);
        return 1;
    }
    board = std::make_unique<orvex2::Board>(bios.bios, bios.secure, bios.main_eeprom);
    if (!board->rom_board.load(rom_path)) {
        error_box(board->rom_board.error);
        return 1;
    }
    // 2. Record the set only now that it loaded: a set that doesn't is never
    // remembered, so the next start looks again (or asks).
    settings.game = version->set;
    Settings::set_text(settings.roms, romset::folder_of(rom_path), "roms");
    if (chosen_in_dialog)
        settings.zips[version->set] = rom_path;
    Settings::save(settings, settings_path);
    // 3-4. The save folder, and the saves an older build kept in the data folder.
    save_folder = data_folder + "/" + version->set;
    data_folder::create_folder(save_folder);
    if (std::strcmp(version->set, "zk4zamct") == 0 && !exists(save_folder + "/eeprom.bin") &&
        exists(data_folder + "/eeprom.bin")) {
        std::rename((data_folder + "/eeprom.bin").c_str(), (save_folder + "/eeprom.bin").c_str());
        std::rename((data_folder + "/sram.bin").c_str(), (save_folder + "/sram.bin").c_str());
    }
    // 8-11. Hash, region, clock, reset.
    rom_hash = zknet::state_hash(board->rom_board.game_image.data(), board->rom_board.game_image.size());
    if (bios.apply_region(board->rom_board.game_image))
        board->bios = bios.bios;
    set_board_clock(*board, settings, edition_of(link, *board));
    board->reset();
    // 12. Recompiled or interpreted.
    const sh4rec::Seeds* table = std::strcmp(version->set, "zk4zamct") == 0 ? &sh4rec::zk4zamct_seeds()
                                                                            : sh4rec::seeds_for(version->set);
    if (options.recompile && table)
        recompiler.attach(*board, *table);
    std::fprintf(stderr, "zk4play: %s (%s)%s\n", version->title, rom_path.c_str(),
                 recompiler.attached() ? ", recompiled" : ", interpreted");
    // 13. The saves.
    read_saves();
    // 14. The game's own settings, once.
    if (!settings.vs_rounds_3) {
        int rounds = 0;
        if (link.read_rounds_to_win && link.read_rounds_to_win(*board, rounds)) {
            settings.vs_rounds_3 = true;
            settings_changed = true;
            if (rounds == 2 && link.write_rounds_to_win && link.write_rounds_to_win(*board, 3))
                std::fprintf(stderr, "settings: Rounds to win (vs player) 2 (the board's own) to 3, once\n");
        }
    }
    // 15-16. The EEPROM's system block, the card and network switches.
    if (link.eeprom_system_block)
        link.eeprom_system_block(*board, !settings.arcade, settings.cabinet_players);
    if (link.save_switches_off && link.save_switches_off(*board))
        std::fprintf(stderr, "zk4play: card and network switches turned off in the save\n");
    return 0;
}

void Shell::read_profiles()
{
    default_profiles(profiles);
    if (!read_looks(profiles, looks_path.c_str())) {
        // A first start: the looks an older settings file kept become
        // profile 1's first slots.
        for (size_t n = 0; n < 16; ++n) {
            orvex2::Zk4Look& look = profiles.profiles[0].looks[n][0].look;
            look = orvex2::Zk4Look{};
            const auto& old = settings.legacy_looks[n];
            std::copy(old.begin(), old.begin() + 4, look.items);
            std::copy(old.begin() + 4, old.begin() + 8, look.colours);
            look.hair = old[8];
            look.eyes = old[9];
            if (!(look == orvex2::Zk4Look{}))
                looks_changed = true;
        }
    }
    std::array<int, 2> sides{profiles.side_profile[0], profiles.side_profile[1]};
    if (separate_side_profiles(sides, settings.no_card_p1, settings.no_card_p2))
        looks_changed = true;
    profiles.side_profile[0] = sides[0];
    profiles.side_profile[1] = sides[1];
    read_progress(unlocks_path, progress);
}

void Shell::refill_cards()
{
    fill_player_cards(hook_state, profiles, progress, settings);
}

void Shell::read_saves()
{
    read_raw(save_folder + "/eeprom.bin", board->lurrow.eeprom.data(), board->lurrow.eeprom.size());
    read_raw(save_folder + "/sram.bin", board->backup_ram.data(), board->backup_ram.size());
}

bool Shell::choose_renderer()
{
    SdlGpuStart world(display.window, settings, settings_path);
    return ::choose_renderer(renderer_choice, settings, data_folder, display.window != nullptr, world);
}

void Shell::marker_guard_tick() { ::marker_guard_tick(renderer_choice, SDL_GetTicks64()); }

void Shell::open_sound()
{
    if (options.no_sound)
        return;
    audio_stream = sdl3::open_audio_device_stream(sdl3::AudioSpec{AUDIO_S16LSB, 2, 44100});
    if (!audio_stream)
        return;
    sdl3::set_audio_stream_gain(audio_stream, settings.volume / 100.0f);
    const char* driver = SDL_GetCurrentAudioDriver();
    const int frames = sdl3::audio_buffer_frames(driver, 44100);
    if (frames != sdl3::audio_buffer_frames(nullptr, 44100))
        std::fprintf(stderr, "zk4play: sound through SDL's %s driver, %d frames a buffer, its pulls kept to real time\n",
                     driver, frames);
    // The device starts once the game's sound is ahead of it (SoundStart).
    sink.stream = audio_stream;
    audio.device_frames = frames;
    sound_start.device_fields = frames / (44100.0 / kStartFieldRate);
    audio.held.store(true);
    audio.stream = &sink;
}

void Shell::apply_vsync(bool vsync)
{
    SDL_Renderer* r = renderer_choice.renderer;
    SDL_DisplayMode mode{};
    const int index = display.window ? SDL_GetWindowDisplayIndex(display.window) : 0;
    const bool have_mode = SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &mode) == 0;
    const double refresh = have_mode ? mode.refresh_rate : 0;
    if (online_flag) {
        SDL_RenderSetVSync(r, 0);
        pace.vsync_waits = false;
        pace.own_pacing = have_mode && vsync && refresh > 0;
        std::fprintf(stderr,
                     "an online match: presented without waiting for the screen, %s, the game's pictures a second at "
                     "most\n",
                     pace.own_pacing ? "paced to its refresh by the clock" : "paced by the clock");
        return;
    }
    // Own pacing needs a present that never waits (mailbox or immediate), which
    // only SDL3's GPU renderer offers; SDL2's renderers wait or they don't.
    pace.own_pacing = false;
    // A display that gives no refresh rate (a virtual X server, say) has no
    // refresh to wait for: SDL2 then waits at a 60 Hz tick of its own, a
    // second clock beside the pacing's that would hold every present up to a
    // refresh's length. Such presents don't wait, and the clock paces.
    const bool ok = SDL_RenderSetVSync(r, vsync && refresh > 0 ? 1 : 0) == 0;
    if (vsync && ok && refresh <= 0) {
        pace.vsync_waits = false;
        std::fprintf(stderr,
                     "display %.2f Hz, vsync on: no refresh to wait for, presented without waiting; the game runs "
                     "by the clock at its own rate\n",
                     refresh);
    } else if (vsync && ok) {
        pace.vsync_waits = have_mode && refresh > 0;
        std::fprintf(stderr, "display %.2f Hz, vsync %s; the game runs by the clock at its own rate\n", refresh, "on");
    } else {
        pace.vsync_waits = false;
        std::fprintf(stderr, "display %.2f Hz, vsync %s; the game runs by the clock at its own rate\n", refresh, "off");
    }
}

namespace {

// The cores the process may run on: a process held to two cores (taskset,
// a cpuset) that drew on a thread for each of the machine's would have its
// rasteriser's threads take turns with the main thread's present and the
// emulation.
int cores_to_run_on()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

} // namespace

void Shell::start_threads()
{
    // 24-25: the picture renderer and its frames.
    picture_renderer = std::make_unique<orvex2::rend::Renderer>();
    picture_renderer->threads = std::clamp(cores_to_run_on(), 1, 4);
    board->ta.capture = true;
    latency_probe = env("ZK4PLAY_LATENCY").has_value();
    draw_context = std::unique_ptr<DrawContext>(new DrawContext{gate, draw, stats, *picture_renderer, picture,
                                                                audio.field_rate, pace.pictures_per_field,
                                                                pace.smooth_picture_rate, lower_priority});
    draw_context->gpu_lighting.store(settings.gpu_lighting);
    draw_context->hud.store(settings.hud);
    draw_context->lower_busy.store(settings.lower_busy);
    draw_context->latency_probe = latency_probe;
    // The 3D on the choice's device; its pictures are read back on the
    // rasteriser's own thread, which tells the drawing thread when each is done.
    picture_renderer->device = renderer_choice.shared_device;
    picture_renderer->keep_in_flight = true;
    picture_renderer->hand_over = true;
    picture_renderer->picture_ready = [c = draw_context.get()](std::uint64_t n) { picture_done(*c, n); };
    // 26: the drawing thread.
    drawing_thread = std::thread([this] { drawing_thread_body(*draw_context); });
    // 27: the frame hand-over.
    handover = std::unique_ptr<HandoverContext>(new HandoverContext{gate, *board, picture, net_draw_test});
    handover->keep_every_frame = env("ZK4PLAY_RECORD") || env("ZK4PLAY_LOCKSTEP");
    handover->check_vram = env("ZK4PLAY_CHECK_VRAM").has_value();
    handover->gpu_device = renderer_choice.shared_device != nullptr;
    board->ta.callback = [h = handover.get()](const orvex2::Ta::Frame& frame) { hand_over(*h, frame); };
    // 28: the sound to the shell, and the first start of a fresh save.
    audio.rate_control = &lower_priority;
    board->brell.out = &audio.samples;
    const KnownEdition edition = edition_of(link, *board);
    board->brell.split_address = edition == KnownEdition::halvane   ? 0x5C0000
                                 : edition == KnownEdition::zamirel ? 0x5A0000
                                 : edition == KnownEdition::base    ? 0x560000
                                                                    : 0;
    board->brell.upper_weight = settings.music_volume * 256 / 100;
    board->brell.lower_weight = settings.effects_volume * 256 / 100;
    if (gate.boot_unseen.load())
        gate.first_start_pending = !exists(save_folder + "/sram.bin") && board->rom_board.disc &&
                                   edition != KnownEdition::none;
    // 29: the per-field hooks, with the cards as the profiles make them.
    refill_cards();
    game_hooks = std::make_unique<GameHooks>(hook_state, picture.picture_shape, picture.window_ratio,
                                             std::function<int()>());
    link.field_hooks = [this](orvex2::Board& b) {
        game_hooks->run(b);
        return hook_state.reboot_now.exchange(false);
    };
    handover->hook_state = &hook_state;
    board->field_hook = make_field_hook(gate, *board, link);
    // 30: the emulation thread.
    emu = std::unique_ptr<EmuContext>(new EmuContext{gate, *board, recompiler, audio, stats, draw, link, inputs,
                                                     lower_priority, pace.pictures_per_field,
                                                     picture.picture_scale});
    emu->script = script;
    emu->cheat_ferrith.store(settings.cheat_ferrith);
    emu->music_gain.store(settings.music_volume * 256 / 100);
    emu->effects_gain.store(settings.effects_volume * 256 / 100);
    emu->field_limit = options.field_limit;
    emulation_thread = std::thread([this] { emulation_thread_body(*emu); });
}

int Shell::start()
{
    // 1. The data folder.
    choice = data_folder::find();
    data_folder = choice.folder;
    if (data_folder.empty()) {
        for (const std::string& line : choice.report)
            std::fprintf(stderr, "%s\n", line.c_str());
        error_box("There is no folder to keep settings and saves in: no user data folder could be made, and the "
                  "program's own folder isn't known. Set ZK4_DATA to a folder that can be written.");
        return 1;
    }
    settings.secondary_roms = choice.secondary_roms;
    std::error_code ec;
    std::filesystem::create_directories(data_folder, ec);
    if (std::string why; !data_folder::write_test(data_folder::kHostSeparator, data_folder, why))
        unwritable = why;
    settings_path = data_folder + "/settings.ini";
    // 2. The settings.
    apply_steam_deck_defaults(settings);
    settings_file_existed = exists(settings_path);
    Settings::load(settings, settings_path);
    settings.secondary_roms = choice.secondary_roms;
    // 3. The profiles' start values and the progress table.
    looks_path = data_folder + "/looks.ini";
    unlocks_path = data_folder + "/unlocks.ini";
    read_profiles();
    // 4-5. The log and the banner.
    open_log(data_folder, settings.log, env);
    write_banner();
    // 6. The crash handlers.
    proc::install_crash_handlers();
    if (env("ZK4PLAY_TEST_CRASH"))
        proc::provoke_access_violation();
    // 7. What the data folder choice had to say.
    for (const std::string& line : choice.report)
        std::fprintf(stderr, "%s\n", line.c_str());
    if (!unwritable.empty())
        std::fprintf(stderr, "data folder: %s can't be written (%s): settings and saves aren't kept\n",
                     data_folder.c_str(), unwritable.c_str());
    for (const std::string& line : settings.read_problems)
        std::fprintf(stderr, "settings: %s %s\n", settings_path.c_str(), line.c_str());
    // 8. Older settings.
    if (!settings_file_existed)
        import_settings_txt(settings, data_folder);
    // 9. The command line.
    switch (parse_command_line(argc, argv, settings, options, stdout, stderr)) {
    case CommandLine::help:
        return kHelpShown;
    case CommandLine::error:
        if (!options.file_error.empty())
            box_without_console(options.file_error);
        return 2;
    case CommandLine::go_on:
        break;
    }
    // 10. SDL.
    if (!sdl3::init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER)) {
        std::fprintf(stderr, "zk4play: %s\n", SDL_GetError());
        return 1;
    }
    // A display to play on: SDL's stand-in drivers would play on unseen at
    // full speed until killed. Test runs ask for that by name.
    if (const char* driver = SDL_GetCurrentVideoDriver();
        driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !env("ZK4PLAY_HIDDEN")) {
        std::fprintf(stderr, "zk4play: no display to open the window on (SDL's %s driver), so nothing to play on: "
                             "quitting\n", driver);
        return 1;
    }
    // 11. The language.
    unsigned language = 0;
    tr::parse_language(settings.language, language);
    tr::current_language = tr::choose_language(static_cast<int>(language));
    // 12. The game.
    if (int failed = game_media())
        return failed;
    // 13. The online client over the board's adapter.
    start_online();
    // 14. The window.
    if (!display.create_window(version->title)) {
        std::fprintf(stderr, "zk4play: %s\n", SDL_GetError());
        return 1;
    }
    // 15. The renderer (a failure is logged by the choice).
    if (!choose_renderer())
        return 1;
    display.cpu_3d_forced = renderer_choice.cpu_3d_forced;
    display.online_flag = &online_flag;
    display.own_pacing = &pace.own_pacing;
    display.field_rate = &audio.field_rate;
    // 16. The picture shape and the values the drawing reads.
    display.fit_window_shape();
    picture.picture_shape.store(picture_shape_for(settings.shape, picture.game_wide_mode, picture.window_shape,
                                                  picture.window_ratio.load()));
    picture.gpu_3d.store(settings.metal && !renderer_choice.cpu_3d_forced);
    const char* code = nullptr;
    for (const tr::language& l : tr::languages)
        if (l.index == tr::current_language)
            code = l.code;
    copy_hook_settings(hook_state, settings, code);
    // 18. The field rate and the drawing's start values.
    audio.field_rate.store(kStartFieldRate);
    if (settings.scale < 1) {
        settings.scale = 2;
        settings.scale_unset = true;
        std::fprintf(stderr, "render scale: 2x (none chosen yet)\n");
    }
    picture.picture_scale.store(settings.scale);
    picture.picture_antialiasing.store(settings.antialiasing);
    display.publish_custom_ratio();
    orvex2::rend::soft_highlights.store(settings.soft_highlights);
    // 19. The sound.
    open_sound();
    // 20. The script.
    if (!options.script_path.empty())
        script = read_script(options.script_path);
    if (!script.empty() && !audio_stream)
        gate.free_run = true;
    // 21. The present mode.
    apply_vsync(settings.vsync);
    // 22. The gate.
    gate.boot_unseen.store(!options.show_boot && !settings.arcade);
    // 23. The net-drawing test.
    net_draw_test.store(env("ZK4PLAY_TEST_NET_DRAW").has_value());
    // 24-30. The renderer, the threads and the board's callbacks.
    start_threads();
    // 31. The pads and the menus.
    pads::load_mappings(data_folder, settings.pad_mappings, sdl3::base_path());
    pads::map_unknown_joysticks(pads);
    pads::assign_players(pads, settings, false);
    restart_action = [this] { restart_game(); };
    start_menus();
    // 32. The release check, the callbacks the menus and the loop call.
    start_release_check();
    editor_menu.menu = menu.get();
    customise_host = make_customise_host(editor_menu, HostLinks{profiles, progress, settings, *board,
                                                                [this] {
                                                                    settings_changed = true;
                                                                    looks_changed = true;
                                                                    refill_cards();
                                                                },
                                                                settings_changed, *preview_box, swatch_shelf});
    if (menu)
        editor = customise::make_editor(customise_host, *menu);
    // 32. The test hooks, the display mode, then the loop.
    screenshots = Screenshots(data_folder + "/Screenshots");
    presentation = std::make_unique<Presentation>(gate, draw, stats, screenshots);
    presentation->renderer = renderer_choice.renderer;
    presentation->settings = &settings;
    cards.letters = env("ZK4PLAY_CARD_LETTERS").has_value();
    hooks.attach_pad();
    if (const char* size = std::getenv("ZK4PLAY_SIZE")) {
        int w = 0, h = 0;
        if (std::sscanf(size, "%dx%d", &w, &h) == 2 && w > 0 && h > 0)
            SDL_SetWindowSize(display.window, w, h);
    }
    if (!settings.fullscreen)
        display.apply_window_scale();
    else if (!settings.fullscreen_exclusive)
        display.set_fullscreen(true);
    return 0;
}

int SDL_main(int argc, char** argv)
{
    // Lives to the end of the process: the quit never returns from here.
    auto* shell = new Shell(argc, argv);
    int code = shell->start();
    if (code != 0) {
        // Nothing runs yet but this thread: what was made goes in reverse order.
        delete shell;
        return code == Shell::kHelpShown ? 0 : code;
    }
    shell->run();
}
