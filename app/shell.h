// The shell's objects for one run, in the order start-up makes them, and the
// three stages SDL_main runs them through: start-up, the main loop, shutdown.
#pragma once

#include "app/audio_feed.h"
#include "app/card_panels.h"
#include "customise/emblems.h"
#include "app/customise_host.h"
#include "customise/preview/picture_box.h"
#include "app/display.h"
#include "app/drawing.h"
#include "app/emu_gate.h"
#include "app/emulation.h"
#include "app/free_camera.h"
#include "app/game_hooks.h"
#include "app/game_link.h"
#include "app/handover.h"
#include "app/input_map.h"
#include "app/pace_clock.h"
#include "app/pads.h"
#include "app/presentation.h"
#include "app/recording.h"
#include "app/relaunch.h"
#include "app/save_writer.h"
#include "app/renderer_choice.h"
#include "app/profile_files.h"
#include "app/recompiler.h"
#include "app/shell_menus.h"
#include "app/shell_online.h"
#include "app/start_options.h"
#include "app/test_hooks.h"
#include "board/board.h"
#include "board/media/bios_files.h"
#include "board/media/romset.h"
#include "platform/sdl/sdl3.h"
#include "rend/renderer.h"
#include "sh4rec/rec.h"
#include "settings/data_folder.h"
#include "settings/settings.h"
#include "ui/menu.h"
#include "ui/tr.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The audio stream as the feed sees it.
class StreamSink final : public AudioSink {
public:
    sdl3::AudioStream* stream = nullptr;
    int queued_bytes() override { return sdl3::get_audio_stream_queued(stream); }
    void clear() override { sdl3::clear_audio_stream(stream); }
    void put(const std::int16_t* samples, size_t count) override
    {
        sdl3::put_audio_stream_data(stream, samples, static_cast<int>(count * 2));
    }
    void set_frequency_ratio(float ratio) override { sdl3::set_audio_stream_frequency_ratio(stream, ratio); }
};

struct Shell {
    Shell(int argc, char** argv);
    ~Shell();

    // Start-up; 0 to go on to the main loop, kHelpShown after --help, else
    // the exit code.
    static constexpr int kHelpShown = -1;
    int start();
    // The main loop and the shutdown; never returns.
    [[noreturn]] void run();

    // --- start-up steps ---
    int game_media();
    int choose_rom_set();
    void read_saves();
    bool choose_renderer();
    void open_sound();
    void start_threads();
    void apply_vsync(bool vsync);

    // --- main loop ---
    void turn();
    void handle_event(const SDL_Event& e);
    void shortcut(const SDL_KeyboardEvent& key);
    void game_saves();
    void save_files();
    void pacing_and_fields();
    // Waits at most 5 s for an unseen boot to end; true while it still runs.
    bool boot_unseen_after_wait();
    void map_inputs_of_turn();
    void toggle_fullscreen();
    void pixel_size_changed();
    void follow_system_fullscreen();
    void toggle_free_camera(tr::text said_on);
    void switch_free_camera(bool on);
    // The camera's turn: moved while no menu is open, its view shared with
    // the emulation thread, and the last picture drawn again from a new view
    // while nothing new is captured.
    void free_camera_turn(const std::uint8_t* keys, int key_count, const std::array<const PadSnapshot*, 2>& pads);
    void room2_start_answers(const SDL_Event& e);
    bool pad_asks_for_menu(const SDL_ControllerButtonEvent& button) const;
    void marker_guard_tick();
    void update_audio_pause();
    void read_profiles();
    void refill_cards();
    // The results the per-field hooks queued, into the profiles.
    void take_results();
    void start_menus();
    void start_release_check();
    void release_check_turn();
    void menu_turn();
    void write_game_settings(const char* said);
    void show_pause_menu();
    menu_page pause_page();
    void restart_game();
    // The board started afresh with the saves it holds, the local clock and
    // the local settings; compiled code, queued pictures and field counts go.
    void reset_board_keeping_saves();
    // The online reset's first step: the player's own saves kept aside while
    // an online match's game runs on the board (put back at quit).
    void set_saves_aside();
    void frame_rate_and_title(bool new_picture);
    void card_panels(bool have_picture);
    // A file of the data folder couldn't be written: the window says so once.
    void writes_failed();
    void notices_turn();
    [[noreturn]] void shut_down();

    // --- online play (shell_online.cpp) ---
    void start_online();
    void fill_local_player();
    void online_test_entry();
    void online_turn();
    // The online overlay's step, once a turn (online_overlay.cpp).
    void online_overlay();
    // The online top page, with the local player's record filled first.
    menu_page online_page();
    void open_online_over_pause();
    // The board given back to the local player after an online activity (back_to_alone.cpp).
    void back_to_playing_alone();
    // Runs up to `due` online fields; returns how many ran.
    int online_fields(int due);
    void online_at_quit();

    int argc;
    char** argv;
    Environment env = process_environment();

    // 1-2: the data folder and the settings.
    data_folder::Choice choice;
    std::string data_folder;
    std::string settings_path;
    bool settings_file_existed = false;
    // Why the data folder can't be written (empty while it can), and whether
    // the window has said so yet.
    std::string unwritable;
    bool unwritable_said = false;
    Settings settings;
    // 3: the profiles, the sides' choices and the progress table.
    ProfileSet profiles;
    std::string looks_path;
    bool looks_changed = false;
    ProgressTable progress{};
    std::string unlocks_path;
    bool unlocks_changed = false;
    // 9: this run's options.
    StartOptions options;
    // 12: the game.
    std::string rom_path;
    const romset::Version* version = nullptr;
    std::string save_folder;
    orvex2::BiosFiles bios;
    std::unique_ptr<orvex2::Board> board;
    ShellRecompiler recompiler;
    std::uint64_t rom_hash = 0;
    GameLink link = make_game_link();
    bool settings_changed = false;
    // 13: the online client over the board's adapter.
    std::unique_ptr<ShellOnline> online;
    // 14-16: the window, the renderer and the picture values.
    PictureValues picture;
    bool online_flag = false;
    Display display{settings, picture, settings_changed};
    RendererChoice renderer_choice;
    // 19: the sound.
    sdl3::AudioStream* audio_stream = nullptr;
    StreamSink sink;
    AudioFeed audio;
    SoundStart sound_start;
    // 20: the script.
    std::vector<ScriptStep> script;
    // 17-26: the gate, the picture renderer, the frame queue, the drawing thread.
    EmuGate gate;
    std::unique_ptr<orvex2::rend::Renderer> picture_renderer;
    DrawShared draw;
    ShellStats stats;
    std::atomic<bool> lower_priority{false};
    std::atomic<bool> net_draw_test{false};
    std::unique_ptr<DrawContext> draw_context;
    std::thread drawing_thread;
    std::unique_ptr<HandoverContext> handover;
    // 22: the emulation thread.
    std::array<std::atomic<std::uint32_t>, 2> inputs{};
    std::unique_ptr<EmuContext> emu;
    std::thread emulation_thread;
    // 29: what the per-field hooks share with the main thread.
    GameHookState hook_state;
    std::unique_ptr<GameHooks> game_hooks;
    // 31: the pads and the menus (null when their files weren't found).
    pads::Players pads;
    std::unique_ptr<game_menu> menu;
    // The pages' records (none without menus) and the restart action (empty until installed).
    std::unique_ptr<MenuPages> menu_pages;
    std::function<void()> restart_action;
    // The daily release check, and when it was decided (SDL ticks, ms).
    std::unique_ptr<update_check::checker> release_check;
    std::uint64_t release_check_start = 0;
    TitleDisplay title_display;
    // The look editor's host, for the Customize page.
    EditorMenu editor_menu{nullptr};
    customise::Host customise_host;
    std::unique_ptr<customise::Editor> editor;  // the Customize page's state, kept for the run
    // The preview board and its picture (made when a known edition runs);
    // let go before the renderer.
    std::unique_ptr<zk4preview::PictureBox> preview_box = std::make_unique<zk4preview::PictureBox>();
    SwatchShelf swatch_shelf;
    // The card panels' sprites, made from the game image.
    CardPanelState cards;
    // The Profile page's emblem pictures, made from the game image.
    EmblemSheet emblems;

    // The main loop's own.
    PaceClock pace;
    InputState input;
    TestHooks hooks;
    Recording recording;
    Screenshots screenshots{""};
    std::unique_ptr<Presentation> presentation;
    bool running = true;
    std::uint64_t turn_number = 0;
    // Lock-step only: this turn began with the boot unseen, so it doesn't
    // count on the test clock and grants no field.
    bool turn_stands_still = false;
    bool paused = false;
    bool free_camera_on = false;
    bool online_match = false;
    bool online_board = false;
    // Set when a match's end opened the menu in a run with a field limit: the
    // game runs on behind it until it is closed, so the run reaches its end.
    bool menu_runs_game = false;
    bool game_settings_changed = false;
    std::uint64_t changed_since = 0;
    bool menu_was_open = false;
    int free_camera_wish = -1;
    bool menu_just_closed = false;
    bool geometry_changed = false;
    std::array<bool, 512> key_held{};
    bool saves_written_once = false;
    std::array<std::uint8_t, 128> last_eeprom{};
    std::array<std::uint8_t, orvex2::kBackupRamSize> last_backup{};
    // The one-minute saves; the quit and the game restart finish it before
    // they write the saves themselves.
    SaveWriter save_writer{write_save_file};
    std::uint64_t last_save_request = 0;
    bool test_menu_wanted = false;
    bool restart_request = false;
    // The player's own saves, kept aside while an online match's game runs on the board.
    bool saves_set_aside = false;
    std::array<std::uint8_t, 128> set_aside_eeprom{};
    std::array<std::uint8_t, orvex2::kBackupRamSize> set_aside_backup{};
    RelaunchRecord relaunch;
    bool latency_probe = false;
    bool free_camera_said = false;
    bool system_fullscreen = false;  // the window's fullscreen flag as last seen
    FreeCamera camera;
    std::uint64_t camera_turn_ns = 0;
    std::uint64_t grant_time = 0;
};

// The process's body: start-up, the main loop and shutdown.
int SDL_main(int argc, char** argv);
