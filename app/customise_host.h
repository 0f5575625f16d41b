// The look editor's way into the shell: the menu it shows on, and the
// callbacks that reach the profiles, the progress table and the board.
#pragma once

#include "app/profile_files.h"
#include "customise/editor.h"
#include "customise/preview/picture_box.h"
#include "game/edition.h"
#include "settings/settings.h"
#include "ui/menu.h"

#include <functional>
#include <memory>
#include <string>

namespace orvex2 {
class Board;
}

// The shell's menu as the editor sees it.
class EditorMenu final : public customise::Menu {
public:
    explicit EditorMenu(game_menu* menu) : menu(menu) {}
    int selected() const override { return menu ? menu->selected : 0; }
    bool pad_mode() const override { return menu && menu->pad_mode; }
    bool started() const override { return menu && menu->ui && menu->ui->menu_doc; }
    void refresh() override;
    void refresh_if_open() override;
    void select(int row) override;
    void back() override;
    void toast(const std::string& text, double seconds) override;
    int row_under_mouse() override;

    game_menu* menu;
};

struct HostLinks {
    ProfileSet& profiles;
    ProgressTable& progress;
    Settings& settings;
    orvex2::Board& board;
    std::function<void()> looks_changed;  // marks the files changed, refills the cards
    bool& settings_changed;
    zk4preview::PictureBox& preview;
    struct SwatchShelf& swatches;
};

// The swatch book of the running game version, one at a time. Main thread only.
struct SwatchShelf {
    std::unique_ptr<swatches::Book> book;
    std::string version;        // the game zip the book was made for
    uint64_t wanted_at = 0;     // SDL ms of the last look shown, 0 none
};

// Makes the book for the running game unless it exists for this zip already;
// nothing for a game without an edition record.
void renew_swatch_book(SwatchShelf& shelf, const orvex2::Board& board, const std::string& game_zip,
                       const std::string& data_folder, zk4preview::PictureBox& box);
// Tells the book which swatches a shown look wants first: the look's own
// costume, the under-item swatches of its own hair or eye colour, then the
// fighters around it and the profiles' worn looks in the background.
void want_swatches(swatches::Book& book, const ProfileSet& profiles, int fighter, int costume,
                   const orvex2::Zk4Look& look);

// The host record with the shell's callbacks; the menu adapter must outlive it.
customise::Host make_customise_host(EditorMenu& menu, const HostLinks& links);

// What the Customize row's action needs; made once with the menus.
struct EditorOpening {
    customise::Host& host;
    customise::Editor& editor;
    game_menu& menu;
    const orvex2::Board& board;
    Settings& settings;
    bool& settings_changed;
    std::function<void()> start_preview;  // may be empty
    int& drawn_readiness;                 // the picture drawer's remembered readiness
};

// The editor's facts of the running game, then the Customize page pushed;
// a game without an edition record opens nothing.
void open_customise(const EditorOpening& opening);
// Sets the facts of `edition`'s game on `host` (the page's opening step).
void set_edition_facts(customise::Host& host, const orvex2::Edition& edition, uint32_t game_id, bool disc);

// Pauses the preview once its picture has not been drawn for 500 ms (the
// editor's page is gone); the drawer resumes it. `now` in SDL ms.
// The book's background work stops with it, once nothing was shown for 500 ms.
void pause_idle_preview(zk4preview::PictureBox& box, SwatchShelf& shelf, uint64_t now);

// progress[profile][fighter], null outside 0-3 and 0-15.
FighterProgress* progress_of(ProgressTable& progress, int profile, int fighter);
