// The main loop's turn: events and shortcuts, the files kept written, the
// input words, the pacing and the grant of fields, the picture and the present.
#include "app/shell.h"

#include "settings/atomic_save.h"
#include "settings/texts.h"
#include "ui/tr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr std::uint64_t kSaveRequestPeriod = 60000000000ull;  // 60 s
constexpr std::uint64_t kSettingsQuiet = 3000000000ull;       // 3 s
bool plain_key(Uint16 mod) { return (mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0; }

// Whether any of the four binding lists of either player holds the key.
bool key_bound(const Settings& s, SDL_Scancode code)
{
    for (const Bindings& b : s.bindings)
        for (int i = 0; i < kControlCount; ++i)
            if (b.key[static_cast<size_t>(i)] == code || b.key2[static_cast<size_t>(i)] == code)
                return true;
    return false;
}

void read_pad(SDL_GameController* pad, PadSnapshot& snap)
{
    for (int b = 0; b < PadSnapshot::kButtons; ++b)
        snap.buttons[static_cast<size_t>(b)] =
            SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b)) != 0;
    for (int a = 0; a < 6; ++a)
        snap.axes[static_cast<size_t>(a)] = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(a));
}

} // namespace

void Shell::run()
{
    pace.start(sdl3::get_ticks_ns());
    while (running)
        turn();
    shut_down();
}

void Shell::turn()
{
    // In lock-step the test clock's turns stand still while the boot runs
    // unseen. Whether a turn counts is settled once, at its start, so that
    // the first field after the boot falls in turn 1 whether the boot ended
    // before the first turn, while it waited, or turns later.
    turn_stands_still = hooks.lockstep() && boot_unseen_after_wait();
    // 2. The data folder's notes, once each, when nothing else is up.
    notices_turn();
    // 3-5. The turn number, the test clock and timed inputs, the marker.
    if (!turn_stands_still)
        ++turn_number;
    hooks.start_turn(turn_number);
    hooks.timed_inputs(display.window);
    marker_guard_tick();
    // 6. Events.
    geometry_changed = false;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        handle_event(e);
    // 7. The results of the games played, into the profiles.
    take_results();
    // 8-10. Window geometry, the menu's close, the settings' change time.
    if (geometry_changed)
        display.remember_window_geometry();
    menu_just_closed = false;
    const bool open_now = menu && menu->is_open;
    if (menu_was_open && !open_now) {
        menu_just_closed = true;
        menu_was_open = false;
        menu_runs_game = false;
        if (free_camera_wish == 0 || free_camera_wish == 1) {
            switch_free_camera(free_camera_wish == 1);
            free_camera_wish = -1;
        }
    } else {
        menu_was_open = open_now;
    }
    if (!settings_changed)
        changed_since = 0;
    else if (changed_since == 0)
        changed_since = sdl3::get_ticks_ns();
    // 11-13. The game's saves, the release check, the settings.
    game_saves();
    release_check_turn();
    save_files();
    // 14-15. The online test entries and what the online overlay drives.
    online_turn();
    // 16. The menus' own work of the turn: the button set-up, a chosen version.
    menu_turn();
    // 18. The input words.
    map_inputs_of_turn();
    // 19-21. Pacing, grant, pictures.
    pacing_and_fields();
    // 22. The picture.
    const bool have_picture = presentation && presentation->present_picture(picture, settings.upscale_sharp);
    // 23-24. The frame rate and title, the card panels, the menus.
    frame_rate_and_title(presentation && presentation->new_picture);
    card_panels(have_picture);
    if (menu)
        menu->draw(settings.show_fps);
    pause_idle_preview(*preview_box, swatch_shelf, SDL_GetTicks64());
    // 25. Test captures.
    hooks.captures(renderer_choice.renderer);
    recording.turn(renderer_choice.renderer, hooks.test_clock());
    // 26. Frame limit, present, the refresh measurement.
    frame_limit(pace, display.picture_rate_limit(), display.display_refresh(), sdl3::get_ticks_ns(),
                [](std::uint64_t deadline) {
                    sdl3::delay_until_ns(deadline);
                    return sdl3::get_ticks_ns();
                });
    const std::uint64_t before_present = sdl3::get_ticks_ns();
    SDL_RenderPresent(renderer_choice.renderer);
    hooks.after_present();
    const std::uint64_t after_present = sdl3::get_ticks_ns();
    measure_refresh(pace, after_present, after_present - before_present, menu && menu->is_open,
                    display.display_refresh());
    // 27. Statistics.
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        ++stats.presents;
        stats.showing_seconds += static_cast<double>(after_present - grant_time) / 1e9;
    }
    hooks.end_turn();
}

bool Shell::boot_unseen_after_wait()
{
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.wake.wait_for(lock, std::chrono::seconds(5), [this] { return gate.quit || !gate.boot_unseen.load(); });
    return gate.boot_unseen.load();
}

void Shell::notices_turn()
{
    const bool menu_open = menu && menu->is_open;
    const bool toast_up = menu && (menu->toast_deadline != 0 || menu->toast_pending != 0);
    if (env("ZK4PLAY_HIDDEN") || menu_open || toast_up)
        return;
    auto say = [this](const std::string& text) {
        if (menu)
            menu->toast(text, 12.0);
        std::fprintf(stderr, "the notice: %s\n", text.c_str());
    };
    if (choice.show_note) {
        std::optional<texts::Key> key;
        switch (choice.reason) {
        case data_folder::Reason::hidden_copy: key = texts::Key::DATA_USER_HIDDEN_COPY; break;
        case data_folder::Reason::system_folder: key = texts::Key::DATA_USER_SYSTEM; break;
        case data_folder::Reason::not_writable: key = texts::Key::DATA_USER_LOCKED; break;
        case data_folder::Reason::no_room: key = texts::Key::DATA_USER_NO_ROOM; break;
        case data_folder::Reason::copy_failed: key = texts::Key::DATA_USER_COPY_FAILED; break;
        default:
            if (!choice.brought.empty())
                key = texts::Key::DATA_COPIED;
            break;
        }
        if (choice.no_user_folder)
            say("Settings and saves are kept in the game's folder, " + data_folder +
                ": no user data folder could be made for them.");
        else if (key)
            say(texts::str(*key));
        data_folder::note_said(choice);
        choice.show_note = false;
        return;
    }
    if (!unwritable.empty() && !unwritable_said) {
        say("Settings and saves can't be written to " + data_folder + ": what changes now isn't kept.");
        unwritable_said = true;
    }
}

void Shell::writes_failed()
{
    if (unwritable.empty())
        unwritable = "a file there couldn't be written";
}

void Shell::handle_event(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT:
        std::fprintf(stderr, "the window was closed (quit event)\n");
        running = false;
        return;
    case SDL_MOUSEMOTION:
        if (camera.on) {
            camera.mouse_dx += static_cast<float>(e.motion.xrel);
            camera.mouse_dy += static_cast<float>(e.motion.yrel);
        }
        break;
    case SDL_MOUSEWHEEL:
        if (camera.on)
            camera.speed_steps += e.wheel.preciseY;
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        if (menu)
            menu->release_textures();
        if (presentation)
            presentation->render_reset();
        cards.reload = true;
        return;
    case SDL_JOYDEVICEADDED:
        pads::map_unknown_joysticks(pads);
        return;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        pads::assign_players(pads, settings, true);
        if (menu)
            menu->refresh_if_open();
        return;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
            geometry_changed = true;
            // SDL2 has no event of its own for a new pixel size: a resize is one.
            if (e.window.event == SDL_WINDOWEVENT_RESIZED)
                pixel_size_changed();
            if (menu)
                menu->refresh_if_open();
            return;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            pixel_size_changed();
            follow_system_fullscreen();
            if (menu)
                menu->refresh_if_open();
            return;
        default:
            return;
        }
    default:
        break;
    }
    note_key_released(key_held, e);
    room2_start_answers(e);
    const bool capturing = menu && bool(menu->capture_handler);
    if (e.type == SDL_KEYDOWN && !e.key.repeat && !capturing) {
        const SDL_Scancode code = e.key.keysym.scancode;
        const Uint16 mod = e.key.keysym.mod;
        // A page with content of its own may want F for itself.
        const bool page_wants_f = menu && menu->is_open && !menu->pages.empty() && menu->pages.back().html &&
                                  menu->pages.back().text_input;
        // Fullscreen before anything else sees the key.
        if (code == SDL_SCANCODE_F11 || (code == SDL_SCANCODE_RETURN && (mod & KMOD_ALT)) ||
            (code == SDL_SCANCODE_F && plain_key(mod) && !key_bound(settings, code) && !page_wants_f)) {
            toggle_fullscreen();
            if (menu)
                menu->refresh_if_open();
            return;
        }
        // The menu takes every key while it is open; a screenshot is still
        // wanted then.
        if (code == SDL_SCANCODE_F12 && menu && menu->is_open) {
            screenshots.request();
            return;
        }
    }
    if (menu) {
        const bool was_open = menu->is_open;
        if (menu->handle_event(e)) {
            if (menu->is_open != was_open)
                update_audio_pause();
            return;
        }
        if (!menu->is_open && e.type == SDL_KEYDOWN && !e.key.repeat) {
            const SDL_Scancode code = e.key.keysym.scancode;
            bool menu_key = code == SDL_SCANCODE_ESCAPE;
            for (const Bindings& b : settings.bindings)
                menu_key = menu_key || (code != 0 && (b.key[kControlCount - 1] == code || b.key2[kControlCount - 1] == code));
            if (menu_key) {
                show_pause_menu();
                return;
            }
        }
        if (!menu->is_open && e.type == SDL_CONTROLLERBUTTONDOWN && pad_asks_for_menu(e.cbutton)) {
            show_pause_menu();
            return;
        }
    }
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        note_key_pressed(key_held, e);
        if (e.type == SDL_KEYDOWN && !e.key.repeat)
            shortcut(e.key);
    }
}

// Start answers a Rooms 2 ready call from the keyboard or any pad; the
// event goes on to its usual handling too.
void Shell::room2_start_answers(const SDL_Event& e)
{
    if (!online || !online->rooms2 || online->rooms2->seconds_left() == -1)
        return;
    constexpr int START = 11;  // the start control's place in the bindings
    static_assert(control_inputs[START] == arcade_input::kStart);
    const Bindings& p1 = settings.bindings[0];
    const char* from = nullptr;
    if (e.type == SDL_KEYDOWN && !e.key.repeat) {
        const int code = e.key.keysym.scancode;
        if (code != 0 && (p1.key[START] == code || p1.key2[START] == code))
            from = "keyboard";
    } else if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int b = e.cbutton.button;
        if (b == SDL_CONTROLLER_BUTTON_START || p1.pad[START] == b || p1.pad2[START] == b)
            from = "pad";
    }
    if (from && online->rooms2->start_pressed())
        std::fprintf(stderr, "online: Rooms 2: Start pressed (%s): ready\n", from);
}

bool Shell::pad_asks_for_menu(const SDL_ControllerButtonEvent& b) const
{
    for (size_t p = 0; p < 2; ++p) {
        SDL_GameController* pad = pads.pad[p];
        if (!pad || SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) != b.which)
            continue;
        const Bindings& bind = settings.bindings[p];
        const int menu_control = kControlCount - 1;
        if (b.button != pad_button::kBack && (bind.pad[menu_control] == b.button || bind.pad2[menu_control] == b.button))
            return true;
        if (b.button == pad_button::kTouchpad &&
            std::find(bind.pad.begin(), bind.pad.end(), b.button) == bind.pad.end() &&
            std::find(bind.pad2.begin(), bind.pad2.end(), b.button) == bind.pad2.end())
            return true;
        return SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_LEFTSTICK) &&
               SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    }
    return false;
}

void Shell::toggle_free_camera(tr::text said_on)
{
    if (online_match && !free_camera_on) {
        if (menu)
            menu->toast(tr::str(tr::FREECAM_NOT_ONLINE), 4);
        return;
    }
    switch_free_camera(!free_camera_on);
    if (free_camera_on && menu)
        menu->toast(tr::str(said_on), 4);
}

void Shell::follow_system_fullscreen()
{
    // SDL2 sends no event of its own when the system enters or leaves
    // fullscreen: a change of the window's flag stands for one.
    const bool now = (SDL_GetWindowFlags(display.window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (now == system_fullscreen)
        return;
    system_fullscreen = now;
    if (now) {
        settings.fullscreen = true;
    } else if (!display.borderless()) {
        settings.fullscreen = false;
        display.apply_window_scale();
    }
    if (menu)
        menu->refresh_if_open();
}

void Shell::pixel_size_changed()
{
    display.fit_window_shape();
    if (settings.shape <= 0 && picture.game_wide_mode < 0)
        picture.picture_shape.store(4);
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(display.window, &w, &h);
    if (settings.window_scale > 0 && !settings.fullscreen &&
        !(SDL_GetWindowFlags(display.window) & SDL_WINDOW_FULLSCREEN) &&
        (w != display.scale_pixels[0] || h != display.scale_pixels[1])) {
        settings.window_scale = 0;
        settings_changed = true;
    }
}

void Shell::toggle_fullscreen()
{
    settings.fullscreen = !settings.fullscreen;
    display.apply_picture_settings();
}

void Shell::shortcut(const SDL_KeyboardEvent& key)
{
    const SDL_Scancode code = key.keysym.scancode;
    const Uint16 mod = key.keysym.mod;
    switch (code) {
    case SDL_SCANCODE_P:
        if (!plain_key(mod) || online_match)
            return;
        paused = !paused;
        if (paused) {
            // At most one more field runs.
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.fields_granted = std::min(gate.fields_granted, gate.published_field.load() + 1);
        }
        std::fprintf(stderr, "zk4play: %s\n", paused ? "paused" : "going on");
        if (menu)
            menu->toast(paused ? tr::str(tr::TITLE_PAUSED) : std::string(), 3.0);
        update_audio_pause();
        return;
    case SDL_SCANCODE_F3:
        if (online_match || online_board)
            return;
        if (restart_action) {
            restart_action();
        } else {
            // Without the restart action the program starts again.
            relaunch.wanted = !env("ZK4PLAY_NO_RELAUNCH");
            running = false;
        }
        return;
    case SDL_SCANCODE_R:
        if (free_camera_on)
            camera.reset();
        return;
    case SDL_SCANCODE_F4:
        toggle_free_camera(tr::FREECAM_ON_KEYS);
        return;
    case SDL_SCANCODE_F5:
        settings.scale = settings.scale % 6 + 1;
        settings.scale_unset = false;
        display.apply_picture_settings();
        return;
    case SDL_SCANCODE_F6:
        settings.shape = (settings.shape + 1) % 5;
        display.apply_picture_settings();
        return;
    case SDL_SCANCODE_F9:
        settings.timings = !settings.timings;
        settings_changed = true;
        title_display.restart_timings(sdl3::get_ticks_ns());
        return;
    case SDL_SCANCODE_F12:
        screenshots.request();
        return;
    default:
        return;
    }
}

void Shell::update_audio_pause()
{
    if (!audio_stream || !sound_start.started)
        return;
    // A game that runs on behind the menu keeps its sound running too.
    const bool online = online_match || online_board || menu_runs_game;
    if (menu && menu->is_open) {
        if (online)
            sdl3::resume_audio_stream_device(audio_stream);
        else
            sdl3::pause_audio_stream_device(audio_stream);
    } else if (game_settings_changed) {
        if (online)
            sdl3::resume_audio_stream_device(audio_stream);
        else if (restart_action)
            restart_action();
    } else if (!paused || online) {
        sdl3::resume_audio_stream_device(audio_stream);
    } else {
        sdl3::pause_audio_stream_device(audio_stream);
    }
}

void Shell::game_saves()
{
    if (save_writer.take_failed())
        writes_failed();
    if (gate.save_copy_ready.exchange(false) && !online_match && !online_board) {
        const bool eeprom_changed = std::memcmp(emu->eeprom_copy.data(), last_eeprom.data(), last_eeprom.size()) != 0;
        const bool backup_changed = std::memcmp(emu->backup_copy.data(), last_backup.data(), last_backup.size()) != 0;
        if (!saves_written_once || eeprom_changed || backup_changed) {
            // Written on the save writer's thread: a slow sync must not hold the game.
            save_writer.queue(save_folder + "/eeprom.bin",
                              std::vector<std::uint8_t>(emu->eeprom_copy.begin(), emu->eeprom_copy.end()));
            save_writer.queue(save_folder + "/sram.bin",
                              std::vector<std::uint8_t>(emu->backup_copy.begin(), emu->backup_copy.end()));
            last_eeprom = emu->eeprom_copy;
            last_backup = emu->backup_copy;
        }
        saves_written_once = true;
    }
    const std::uint64_t now = sdl3::get_ticks_ns();
    if (last_save_request == 0)
        last_save_request = now;
    if (now - last_save_request > kSaveRequestPeriod) {
        last_save_request = now;
        if (!online_match && !online_board && !gate.boot_unseen.load())
            gate.save_copy_request.store(true);
    }
}

void Shell::save_files()
{
    if (!settings_changed)
        return;
    if (menu && menu->is_open)
        return;
    if (!menu_just_closed && sdl3::get_ticks_ns() - changed_since < kSettingsQuiet)
        return;
    // A failed write is tried again at the next save point (the quiet time starts over).
    changed_since = 0;
    if (!write_flagged({settings_changed, looks_changed, unlocks_changed},
                       [this] { return Settings::save(settings, settings_path); },
                       [this] { return write_looks(profiles, looks_path); },
                       [this] { return write_progress(progress, unlocks_path); })) {
        std::fprintf(stderr, "settings: not all written: trying again at the next save\n");
        changed_since = sdl3::get_ticks_ns();
        writes_failed();
    }
}

void Shell::map_inputs_of_turn()
{
    int count = 0;
    const std::uint8_t* state = SDL_GetKeyboardState(&count);
    // The keys as the events said, over SDL's own state: the test hooks'
    // pushed key events count as keys like those of the keyboard.
    std::array<std::uint8_t, 512> keys{};
    for (int i = 0; i < static_cast<int>(keys.size()); ++i)
        keys[static_cast<size_t>(i)] = (i < count && state[i]) || key_held[static_cast<size_t>(i)];
    InputTurn t;
    t.keys = keys.data();
    t.key_count = static_cast<int>(keys.size());
    t.free_camera = free_camera_on;
    t.online_match = online_match;
    t.arcade = settings.arcade;
    t.card_panels = settings.card_panels;
    t.card_style = settings.card_style;
    t.in_test_menu = gate.in_test_menu.load();
    t.menu_open = menu && menu->is_open;
    t.test_bits = hooks.bits_for(turn_number);
    t.mode_two = hook_state.mode_two.load();
    std::array<PadSnapshot, 2> snaps;
    std::array<const PadSnapshot*, 2> pad_of{};
    for (size_t p = 0; p < 2; ++p)
        if (pads.pad[p]) {
            read_pad(pads.pad[p], snaps[p]);
            pad_of[p] = &snaps[p];
        }
    InputActions actions;
    actions.scale_step = [this] {
        settings.scale = settings.scale % 6 + 1;
        settings.scale_unset = false;
        display.apply_picture_settings();
    };
    actions.shape_step = [this] {
        settings.shape = (settings.shape + 1) % 5;
        display.apply_picture_settings();
    };
    actions.card_choice = [this](int player, int step) {
        pages::step_profile(settings, profiles, player, step);
        looks_changed = true;
        settings_changed = true;
        refill_cards();
        if (menu) {
            const bool none = player == 0 ? settings.no_card_p1 : settings.no_card_p2;
            const std::string name = none ? tr::str(tr::G_NO_CARD)
                                          : profiles.profiles[static_cast<size_t>(profiles.side_profile[player])].name;
            menu->toast(tr::str(player == 0 ? tr::G_LOOKS_P1 : tr::G_LOOKS_P2) + ": " + name, 2);
        }
    };
    actions.pause_menu = [this] { show_pause_menu(); };
    actions.free_camera = [this] { toggle_free_camera(tr::FREECAM_ON_PAD); };
    if (latency_probe)
        actions.press = [this] {
            // One probe at a time: the drawing thread clears it when its picture is out.
            if (draw.probe_field.load() >= 0)
                return;
            draw.press_time.store(sdl3::get_ticks_ns());
            draw.probe_field.store(gate.published_field.load() + 1);
        };
    map_inputs(input, pad_of, settings.bindings, t, actions, inputs);
    free_camera_turn(keys.data(), static_cast<int>(keys.size()), pad_of);
}

void Shell::pacing_and_fields()
{
    const Sleeper sleep = [](std::uint64_t deadline) {
        sdl3::delay_until_ns(deadline);
        return sdl3::get_ticks_ns();
    };
    lower_priority.store(online_match || online->client.phase == 4);
    PaceInputs in;
    in.field_rate = audio.field_rate.load();
    // A device held at start-up plays nothing yet: its queue says nothing
    // of the device's pace, and the clock runs by itself until it starts.
    in.have_stream = audio_stream != nullptr && !audio.held.load();
    in.queued_bytes = audio_stream ? sdl3::get_audio_stream_queued(audio_stream) : 0;
    in.device_fields = sound_start.device_fields;
    in.lockstep = hooks.lockstep();
    in.fast_forward = gate.fast_forward.load();
    // A turn that stands still runs no field even when the boot ends during it.
    in.boot_unseen = turn_stands_still || gate.boot_unseen.load();
    in.online_match = online_match;
    in.watching = online->client.phase == 4;
    // A display without a refresh rate (a virtual X server, say) has no
    // screen to make in-between pictures for: with the frame limit left to
    // the display, the pictures follow the field clock, one a field. Paced
    // to a made-up 60 Hz they beat against the game's 59.8 fields, a turn
    // now and then due two fields but one picture, and the picture left
    // over waits in the queue until the backlog rule drops one.
    in.smooth_motion = settings.smooth_motion && (settings.frame_limit >= 0 || display.refresh_known());
    in.drawing_busy = draw.busy.load();
    in.picture_waiting = presentation && presentation->picture_waiting;
    in.rate_limit = display.picture_rate_limit();
    in.display_refresh = display.display_refresh();
    in.paused = paused;
    in.menu_open = menu && menu->is_open && !menu_runs_game;
    std::uint64_t now = sdl3::get_ticks_ns();
    audio_correction(pace, in, now);
    TurnPlan plan = timing_step(pace, in, now, sleep);
    fields_of_turn(pace, plan, in, now, sleep);
    // 20. The test menu and restart requests.
    if (test_menu_wanted && !gate.boot_unseen.load() && gate.game_seen.load()) {
        test_menu_wanted = false;
        input.test_pulse = 10;
    }
    if (gate.test_menu_left.exchange(false) && !settings.arcade && restart_action)
        restart_action();
    if (plan.fields_due > 0) {
        input.test_pulse = std::max(0, input.test_pulse - plan.fields_due);
        input.service_pulse = std::max(0, input.service_pulse - plan.fields_due);
    }
    // 21. The grant; an online match runs its fields here, on this thread.
    grant_time = sdl3::get_ticks_ns();
    const bool online_driven = online_match || online->client.phase == 4;
    const int online_ran = online_driven && plan.fields_due > 0 ? online_fields(plan.fields_due) : 0;
    std::unique_lock<std::mutex> lock(gate.mutex);
    if (gate.quit)
        running = false;
    // While the menu is open the game waits (an online match goes on): it
    // stops at once, and the fields its clock still owed are dropped. An
    // online match's fields ran on this thread just now: they are the grant.
    const bool menu_open = menu && menu->is_open;
    const bool kept_up = gate.published_field.load() >= gate.fields_granted;
    if (online_driven) {
        gate.grant_ran(online_ran);
    } else {
        gate.grant(plan.fields_due, menu_open && !online_match && !online_board && !menu_runs_game);
        gate.limit_lead(audio.held.load() ? kFieldsAheadHeld : kFieldsAhead);
    }
    if (!online_match && !menu_open && !paused && !gate.boot_unseen.load() && key_held[SDL_SCANCODE_TAB]) {
        gate.fast_forward.store(true);
        gate.fields_granted = std::max(gate.fields_granted, gate.published_field.load() + 8);
    } else {
        gate.fast_forward.store(false);
    }
    if (hooks.lockstep() && plan.pictures_due >= 1 && !gate.boot_unseen.load()) {
        gate.wake.notify_all();
        gate.wake.wait_for(lock, std::chrono::seconds(5), [this] {
            return gate.quit || (gate.published_field.load() >= gate.fields_granted && gate.frames.waiting.empty() && !draw.drawing &&
                                 draw.pending.empty());
        });
    } else if (plan.pictures_due >= 1 && draw.shown.empty() && !gate.boot_unseen.load()) {
        double r = 0;
        if (pace.vsync_waits)
            r = pace.screen_rate > 0 ? pace.screen_rate : display.display_refresh();
        const long long wait_ns = static_cast<long long>(500000 / std::max(in.field_rate, r)) * 1000;
        gate.wake.notify_all();
        gate.wake.wait_for(lock, std::chrono::nanoseconds(wait_ns), [this] { return gate.quit || !draw.shown.empty(); });
    }
    lock.unlock();
    if (audio_stream && !gate.boot_unseen.load() &&
        sound_start.turn(in.queued_bytes * 0.25 / (44100.0 / in.field_rate), kept_up)) {
        audio.held.store(false);
        update_audio_pause();
    }
    if (presentation)
        presentation->take_pictures(plan.pictures_due, plan.backlog_allowed, paused, hooks.lockstep());
    std::lock_guard<std::mutex> relock(gate.mutex);
    gate.wake.notify_all();
}
