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
};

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
void pause_idle_preview(zk4preview::PictureBox& box, uint64_t now);

// progress[profile][fighter], null outside 0-3 and 0-15.
FighterProgress* progress_of(ProgressTable& progress, int profile, int fighter);
