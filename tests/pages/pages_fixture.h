// The shell's side of the pages for the tests: its settings, flags and
// context records, over a started menu host on SDL's dummy video.
#pragma once

#include "pages/arcade.h"
#include "pages/capture.h"
#include "pages/controls.h"
#include "pages/display.h"
#include "pages/game_page.h"
#include "pages/pause.h"
#include "pages/picture.h"
#include "pages/quality.h"
#include "pages/rows.h"
#include "pages/version.h"
#include "tests/ui/ui_fixture.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace pagestest {

// Everything the shell keeps for the pages, made once like the shell does.
struct Rig {
    // Runs once every context below exists. The menu is only referred to, so it has to outlive the
    // Rig.
    explicit Rig(game_menu& menu, const std::string& data) : menu(menu), data_path(data)
    {
        default_profiles(profiles);
        // Numbered names let a test tell from a row's text which profile it shows.
        for (int i = 0; i < 4; ++i)
            profiles.profiles[i].name = "PROFILE " + std::to_string(i);
        // The controls and player contexts refer to each other. Controls is built first, so its
        // pointer to player can only be filled in here.
        controls.player = &player;
    }

    game_menu& menu;
    std::string data_path;
    Settings s;
    bool changed = false;
    bool running = true;
    bool restart_wanted = false;
    bool online_board = false;
    int phase = 0;
    bool rooms2 = false;
    bool random_match = false;
    bool newer = false;
    // This and the next three count calls of the callbacks handed to the pages, so a test can tell
    // one call from none or two.
    int audio_calls = 0;
    int cards_filled = 0;
    int pictures_applied = 0;
    int window_applied = 0;
    // Keeps the order of the calls too, as leaving and entering fullscreen is only right in that
    // order.
    std::vector<bool> fullscreen_calls;
    int busy_level = 0;
    bool gpu_failed_now = false;
    bool gpu_crashed = false;
    bool next_start = false;
    bool smooth_busy = false;
    bool colours_unavailable = false;
    bool online_playing = false;
    // -1 means no request, 0 asks for off and 1 for on.
    int free_camera_request = -1;
    bool free_camera_on = false;
    SDL_Window* window = nullptr;
    // Stays null, so volume steps have no device to act on and change only the setting.
    sdl3::AudioStream* stream = nullptr;
    std::atomic<bool> hud{true}, lower_busy{false}, gpu_lighting{true}, detail_low{false};
    // A gain of 256 is full volume, the counterpart of 100 percent.
    std::atomic<int> card_language{0}, music_gain{256}, effects_gain{256};
    std::atomic<bool> card_text{false};
    std::atomic<int> ferrith{0}, inf_energy{0};
    std::atomic<bool> inf_time{false}, red_face{false};
    std::array<SDL_GameController*, 2> pads{};
    bool swapped = false;
    int assigned = 0;
    std::vector<int> resets;
    pads::Setup setup;
    ProfileSet profiles;
    bool profiles_changed = false;
    const romset::Version* version = &romset::versions()[0];
    // Not null while a choice of file is under way, which is what keeps a second dialog from
    // opening.
    std::shared_ptr<pages::AddVersionJob> add_pending;
    std::string add_status;
    // Empty until a test makes one. The Arcade settings and Cheats pages have to cope with that.
    std::unique_ptr<orvex2::Board> board;
    // While pending is set, the edited copy is kept and not read again from the board. The Rig
    // starts paused, as when the menu lies over a game.
    bool pending = false, valid = false, paused = true, service = false;
    orvex2::GameSettings copy;
    swatches::Book* book = nullptr;
    int restarts = 0;
    bool shell_restart = true;

    // The contexts stand after the state they are built from, because members are initialised in
    // the order they are declared. The callbacks capture this, so a Rig must stay where it was
    // made and not be copied or moved.
    pages::PictureContext picture{s, [this] { ++pictures_applied; }, window, changed,
                                  [this] { ++window_applied; }, [this](bool on) { fullscreen_calls.push_back(on); },
                                  menu, hud, [this] { ++cards_filled; }, card_language, card_text};
    // Applying the picture from here also sets changed, unlike the callback of the Picture page.
    // The vsync callback shares window_applied with that page, so a test should use only one of
    // the two before reading the count.
    pages::QualityContext quality{s, busy_level, [this] { ++pictures_applied; changed = true; }, gpu_failed_now,
                                  gpu_crashed, next_start, data_path, smooth_busy, changed, lower_busy,
                                  gpu_lighting, detail_low, [this](bool) { ++window_applied; }, window, menu};
    pages::ScreenContext screen{s, changed, colours_unavailable, menu};
    pages::DisplayContext display{s, menu, picture, busy_level, gpu_failed_now, quality, screen,
                                  online_playing, free_camera_request, free_camera_on};
    pages::SoundContext sound{s, changed, stream, music_gain, effects_gain, menu};
    pages::ControlsContext controls{s, changed, pads, swapped, [this](bool) { ++assigned; }, menu};
    pages::KeysContext keys{s, changed, menu, {}};
    pages::PadButtonsContext buttons{s, changed, menu};
    // Ties the controls, keys and buttons contexts together. Resets are recorded by player number,
    // so a test sees which side was reset and in what order.
    pages::PlayerContext player{controls, keys, buttons, setup, [this](int p) { resets.push_back(p); }};
    pages::VersionContext versions{s, data_path, version, changed, restart_wanted, running, menu};
    // The two empty functions are reopen and restart_game. Tests that need them fill them in; an
    // empty restart_game makes the restarting rows end the program instead.
    pages::GameContext game{s, changed, card_language, menu, {}, {}, restart_wanted, running, red_face,
                            profiles, profiles_changed, [this] { ++cards_filled; }, version, versions,
                            add_pending, add_status, window};
    pages::ArcadeContext arcade{pending, valid, board, copy, paused, menu, [this] { ++audio_calls; }, service, menu};
    pages::CheatsContext cheats{s, changed, board, [this] { ++cards_filled; }, ferrith, inf_time, inf_energy};
    // The state of play is read through functions at each call, so a test can change phase or
    // rooms2 after the Rig is made. The rows of a match are stood in for by one info row.
    pages::PauseContext pause{{[this] { return phase; }, [this] { return rooms2; }, [this] { return random_match; },
                               [this](std::vector<menu_item>& rows) {
                                   menu_item r;
                                   r.label = "match rows";
                                   r.info = true;
                                   rows.push_back(r);
                               },
                               {}, {}},
                              online_board, menu, [this] { ++audio_calls; }, s, changed, display, sound, controls,
                              {}, {}, book, game, board, {}, {}, arcade, cheats, [this] { return newer; }, running};
};

class Pages : public uitest::UiMenu {
protected:
    void SetUp() override
    {
        // The base makes the screen, the menu and the folder that the Rig is built on, so it has
        // to come first.
        uitest::UiMenu::SetUp();
        // A skip inside the base only leaves the base's own SetUp. Without this check the lines
        // below would use a menu that may not exist.
        if (IsSkipped())
            return;
        rig = std::make_unique<Rig>(*menu, dir.path().string());
        rig->window = screen->window;
    }
    void TearDown() override
    {
        // The Rig refers to the menu, so it goes before the base takes the menu down. After a
        // skipped SetUp the pointer is null and this does nothing.
        rig.reset();
        uitest::UiMenu::TearDown();
    }

    // A key press as SDL sends it: key code and scancode.
    static SDL_Event press(SDL_Scancode code)
    {
        // Zeroed first, so no modifier key or repeat flag comes along by chance.
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = SDL_GetKeyFromScancode(code);
        return e;
    }
    // Goes through the menu's own event handling, so a test also covers the way from key to row.
    void send(SDL_Scancode code) { menu->handle_event(press(code)); }
    void left() { send(SDL_SCANCODE_LEFT); }
    void right() { send(SDL_SCANCODE_RIGHT); }
    void enter() { send(SDL_SCANCODE_RETURN); }

    // The page shown is the last on the stack, so at least one must be open.
    const menu_page& top() const { return menu->pages.back(); }
    std::vector<std::string> labels() const
    {
        std::vector<std::string> out;
        for (const menu_item& r : top().items)
            out.push_back(r.label);
        return out;
    }
    // A row number out of range throws, which fails the test instead of reading past the list. The
    // reference lasts only as long as the page stays unchanged.
    const menu_item& row(int i) const { return top().items.at(size_t(i)); }
    // Asks the row afresh at each call, so a changed setting shows without reopening the page.
    // Calling an empty function would throw, hence the check.
    std::string value(int i) const { return row(i).value ? row(i).value() : std::string(); }
    // Opens a page as the menu's root and puts the cursor on row i.
    void open_on(menu_page page, int i = -1)
    {
        // Opening comes first, as select acts on the page that is open. With the default of -1 the
        // cursor stays where the menu put it.
        menu->open(std::move(page));
        if (i >= 0)
            menu->select(i);
    }
    // Gives the first row with this label, or -1 if there is none.
    int index_of(const std::string& label) const
    {
        for (size_t i = 0; i < top().items.size(); ++i)
            if (top().items[i].label == label)
                return int(i);
        return -1;
    }

    // Made in SetUp, since the menu it refers to does not exist when the test object is
    // constructed.
    std::unique_ptr<Rig> rig;
};

// Returns a std::string, so that EXPECT_EQ compares the texts themselves. Inline because several
// test files include this header.
inline std::string S(tr::text k)
{
    return tr::str(k);
}

} // namespace pagestest
