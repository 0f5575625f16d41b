// The look editor's host callbacks.
#include "app/customise_host.h"

#include "board/board.h"
#include "game/edition.h"
#include "settings/settings.h"

void EditorMenu::refresh()
{
    if (menu)
        menu->refresh();
}

void EditorMenu::refresh_if_open()
{
    if (menu)
        menu->refresh_if_open();
}

void EditorMenu::select(int row)
{
    if (menu)
        menu->select(row);
}

void EditorMenu::back()
{
    if (menu)
        menu->back();
}

void EditorMenu::toast(const std::string& text, double seconds)
{
    if (menu)
        menu->toast(text, seconds);
}

int EditorMenu::row_under_mouse()
{
    int side = 0;
    return menu ? menu->row_under_mouse(&side) : -1;
}

void PictureView::set(float, float distance, float third)
{
    zoom = distance < 3.6f ? 3.6f / distance : 1.0f;
    pitch = third;
}

FighterProgress* progress_of(ProgressTable& progress, int profile, int fighter)
{
    if (static_cast<unsigned>(profile) > 3 || static_cast<unsigned>(fighter) > 15)
        return nullptr;
    return &progress[static_cast<size_t>(profile)][static_cast<size_t>(fighter)];
}

customise::Host make_customise_host(EditorMenu& menu, const HostLinks& links)
{
    customise::Host host;
    host.menu = &menu;
    host.profiles = &links.profiles;
    orvex2::Board* board = &links.board;
    // No preview board in this build: the item lists are the running game's.
    host.part_entries = [board](int fighter, int part) { return orvex2::fighter_part_textures(*board, fighter, part); };
    host.looks_changed = links.looks_changed;
    PictureView* view = &links.view;
    host.camera = [view](float yaw, float distance, float pitch) { view->set(yaw, distance, pitch); };
    host.zoom = [view] { return view->scale; };
    Settings* settings = &links.settings;
    bool* changed = &links.settings_changed;
    host.chosen_stage = settings->customize_stage;
    host.choose_stage = [settings, changed](int stage) {
        settings->customize_stage = stage;
        *changed = true;
    };
    ProgressTable* progress = &links.progress;
    host.progress = [progress](int profile, int fighter) { return progress_of(*progress, profile, fighter); };
    host.all_items_open = [settings] { return settings->all_items; };
    return host;
}
