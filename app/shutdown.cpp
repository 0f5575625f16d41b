// The quit: the threads told and waited for with time-outs, the saves and the
// settings written, SDL let go under a watchdog, and the end through _exit(0).
#include "app/shell.h"

#include "platform/process/process.h"
#include "settings/atomic_save.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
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
    // 8. The GPU rasteriser is let go on a thread of its own: a driver that
    // hangs there must not hold the quit.
    if (!timed_out) {
        auto released = std::make_shared<std::atomic<bool>>(false);
        std::thread release([r = picture_renderer.get(), released] {
            r->release_gpu();
            released->store(true);
        });
        if (wait_thread_done(timed_out, *released, "letting go of the 3D's GPU work"))
            release.join();
        else
            release.detach();
    }
    const bool teardown_safe = !timed_out;
    std::fprintf(stderr, teardown_safe ? "quitting: the game's threads stopped\n" : "quitting: saving anyway\n");

    // 9-10. The player's own saves back from an online match, then the game's
    // own settings changed in the menus.
    if (saves_set_aside) {
        board->lurrow.eeprom = set_aside_eeprom;
        board->backup_ram = set_aside_backup;
        saves_set_aside = false;
    }
    write_game_settings("Arcade: the game's settings changed, saved for its next start\n");
    // The release check's worker gets its short time to stop.
    release_check.reset();

    // 11. The saves and the settings.
    // "saved" only when everything was: each failure has logged its own line.
    std::string not_saved;
    auto saved = [&not_saved](bool ok, const char* what) {
        if (!ok)
            not_saved += not_saved.empty() ? what : std::string(", ") + what;
    };
    // The last minute's copies go first, so that they never overwrite these.
    if (!save_writer.finish_within(std::chrono::seconds(3)))
        std::fprintf(stderr, "zk4play: the saves' writer did not finish in 3 s; the saves are written anyway\n");
    saved(save_file_atomically(save_folder + "/eeprom.bin", board->lurrow.eeprom.data(), board->lurrow.eeprom.size()),
          "eeprom.bin");
    saved(save_file_atomically(save_folder + "/sram.bin", board->backup_ram.data(), board->backup_ram.size()),
          "sram.bin");
    display.remember_window_geometry();
    remove_marker(renderer_choice);
    if (looks_changed)
        saved(write_looks(profiles, looks_path), "looks.ini");
    if (unlocks_changed)
        saved(write_progress(progress, unlocks_path), "unlocks.ini");
    saved(Settings::save(settings, settings_path), "settings.ini");
    if (not_saved.empty())
        std::fprintf(stderr, "quitting: saved\n");
    else
        std::fprintf(stderr, "quitting: not saved: %s (in %s)\n", not_saved.c_str(), data_folder.c_str());

    // 12-13. The watchdog, then the quick end when a thread may still run.
    relaunch.wanted = relaunch.wanted || (restart_request && !env("ZK4PLAY_NO_RELAUNCH"));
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
    swatch_shelf.book.reset();
    preview_box.reset();
    hooks.release_pad();
    pads::close_all(pads);
    if (audio_stream) {
        sink.stream = nullptr;
        sdl3::destroy_audio_stream(audio_stream);
        audio_stream = nullptr;
    }
    if (presentation)
        presentation->release();
    release_card_sprites(cards.sprites);
    release_emblem_sheet(emblems);
    destroy_shared_renderer(renderer_choice);
    if (display.window)
        SDL_DestroyWindow(display.window);
    SDL_Quit();

    // 15.
    relaunch_once(relaunch);
    std::fprintf(stderr, "quitting: done\n");
    std::fflush(stderr);
    ::_exit(0);
}
