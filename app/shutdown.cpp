// The quit: the threads told and waited for with time-outs, the saves and the
// settings written, SDL let go under a watchdog, and the end through _exit(0).
#include "app/shell.h"

#include "platform/process/process.h"
#include "settings/atomic_save.h"

#include <cstdio>
#include <unistd.h>

void Shell::shut_down()
{
    std::fprintf(stderr, "quitting\n");
    proc::install_fault_filter();
    // 2-4. Online activity stops; its last requests get a moment.
    online_at_quit();

    // 5. The threads.
    gate.stop();
    std::fprintf(stderr, "quitting: the threads told\n");
    bool timed_out = false;
    if (wait_thread_done(timed_out, gate.thread_done, "the game's thread"))
        emulation_thread.join();
    else
        emulation_thread.detach();
    std::fprintf(stderr, "quitting: the game's thread done\n");
    wait_thread_done(timed_out, draw.thread_done, "the drawing thread");
    drawing_thread.detach();  // it never returns
    std::fprintf(stderr, "quitting: the drawing thread done\n");
    // 8. The 3D is drawn on the CPU here: no GPU rasteriser to let go of.
    const bool teardown_safe = !timed_out;
    std::fprintf(stderr, teardown_safe ? "quitting: the game's threads stopped\n" : "quitting: saving anyway\n");

    // 9. The player's own saves, kept aside during an online match.
    online_saves_back();
    // 11. The saves and the settings.
    save_file_atomically(save_folder + "/eeprom.bin", board->lurrow.eeprom.data(), board->lurrow.eeprom.size());
    save_file_atomically(save_folder + "/sram.bin", board->backup_ram.data(), board->backup_ram.size());
    display.remember_window_geometry();
    if (!renderer_choice.marker_path.empty()) {
        sdl3::remove_path(renderer_choice.marker_path.c_str());
        renderer_choice.marker_path.clear();
    }
    if (looks_changed) {
        profiles.side_profile[0] = side_profiles[0];
        profiles.side_profile[1] = side_profiles[1];
        write_looks(profiles, looks_path);
    }
    if (unlocks_changed)
        write_progress(progress, unlocks_path);
    Settings::save(settings, settings_path);
    std::fprintf(stderr, "quitting: saved\n");

    // 12-13. The watchdog, then the quick end when a thread may still run.
    relaunch.game = settings.game;
    relaunch.argv.assign(argv, argv + argc);
    start_quit_watchdog(relaunch);
    if (!teardown_safe) {
        relaunch_once(relaunch);
        std::fflush(stderr);
        ::_exit(0);
    }

    // 14. Let go, in order.
    menu.reset();
    hooks.release_pad();
    pads::close_all(pads);
    if (audio_stream) {
        sink.stream = nullptr;
        sdl3::destroy_audio_stream(audio_stream);
        audio_stream = nullptr;
    }
    if (presentation)
        presentation->release();
    if (renderer_choice.renderer)
        SDL_DestroyRenderer(renderer_choice.renderer);
    if (display.window)
        SDL_DestroyWindow(display.window);
    SDL_Quit();

    // 15.
    relaunch_once(relaunch);
    std::fprintf(stderr, "quitting: done\n");
    std::fflush(stderr);
    ::_exit(0);
}
