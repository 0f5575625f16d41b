// The look editor's page hooks: what its rows, keys, mouse, pad and picture
// do to the chosen look, and the camera that glides to each category's view.
#pragma once

#include "customise/profiles.h"
#include "customise/progress.h"
#include "customise/ranks.h"
#include "customise/swatch_book.h"

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace customise {

// What the editor uses of the menu that shows its page.
class Menu {
public:
    virtual ~Menu() = default;
    virtual int selected() const = 0;
    virtual bool pad_mode() const = 0;
    virtual bool started() const = 0;  // the menu's UI exists
    virtual void refresh() = 0;
    virtual void refresh_if_open() = 0;
    // Moves the selection and calls the page's row-changed hook.
    virtual void select(int row) = 0;
    virtual void back() = 0;
    virtual void toast(const std::string& text, double seconds) = 0;
    virtual int row_under_mouse() = 0;  // -1 when none
};

// The editor's notes in the menu's language.
enum class Note { locked, from_rank, hex_six };

struct Camera {
    float yaw = 135.0f;  // degrees
    float distance = 2.8f;
    float pitch = 0.5f;  // 0..1

    bool operator==(const Camera&) const = default;
};

// The values and callbacks through which the editor reaches the shell.
// Every function other than looks_changed may be empty (part_entries too
// when the version has no item models).
struct Host {
    Menu* menu = nullptr;
    ProfileSet* profiles = nullptr;
    bool item_models = false;
    int palette_size = 16;
    bool zk1_model = false;
    bool change_moves = false;
    bool hair_and_eyes = true;
    bool own_hair_eyes = true;
    bool own_part_colours = true;
    std::function<std::vector<uint8_t>(int fighter, int part)> part_entries;
    std::function<void()> looks_changed;
    std::function<void(int fighter, int costume, const orvex2::Zk4Look& look)> show_look;
    std::function<void(SDL_Renderer*, const SDL_FRect&)> draw_picture;
    std::function<void(float yaw, float distance, float pitch)> camera;
    std::function<float()> zoom;
    std::vector<int> stages;
    int chosen_stage = 0;
    std::function<void(int stage)> choose_stage;
    std::function<FighterProgress*(int profile, int fighter)> progress;
    std::function<bool()> all_items_open;
    // The picture's readiness: 0 getting ready, 1 or 2 showing, 3 no preview.
    std::function<int()> readiness;
    // Fills the colour swatches of a fighter's costume; true when they are made.
    std::function<bool(int fighter, int costume, swatches::Set& set)> swatch_set;

    ranks::Texts rank_texts;
    // The editor's notes; empty: the English ones.
    std::function<std::string(Note, const std::string& rank)> note;
};

// The page builder's parts that the hooks call but that live with the page
// (its pages, the clipboard, the window and the framing tables). Empty ones
// are skipped; without view_camera every view is the starting framing.
struct PageParts {
    std::function<Camera(int tab, int fighter, bool eyes)> view_camera;
    std::function<bool(int x, int y)> in_picture;  // window coordinates against the picture rectangle
    std::function<void()> random_look;
    std::function<void()> copy_code;
    std::function<void()> paste_code;
    std::function<void()> name_profile_page;
    std::function<void()> options_page;
    std::function<void(int target)> colour_page;  // 0..3 colour parts, 4 eyes, 5 hair
    // Nanoseconds of a steady clock.
    std::function<uint64_t()> clock;
    // Each open gamepad's right stick x and y and left and right triggers.
    std::function<std::vector<std::array<Sint16, 4>>()> pads;
};

// The editor's fighter order: fighter 13 is not offered.
constexpr int kEditorFighters[15] = {0, 5, 2, 9, 4, 7, 12, 14, 1, 6, 3, 8, 10, 11, 15};

// The hooks with the state they share for the whole run.
class Editor {
public:
    Editor(Host& host, PageParts parts);
    // The page's parts refer to the editor, so the page gives them after making it.
    void set_parts(PageParts p) { parts = std::move(p); }
    Host& host_record() { return host; }

    // What the page builder does on each build; returns the start row.
    int build();

    // Rows: 0 Type A, 1 Type B, 2..8 tabs, 9 and 10 fighters, 11 profile,
    // 12..17 looks, 18 Options, 19..102 list entries, 103 ZK1, 104 stage.
    void row_action(int row);
    void row_change(int row, int step);
    void row_second_action(int row);
    void row_changed(int row);
    bool event(const SDL_Event& e);
    void picture(SDL_Renderer* renderer, const SDL_FRect& rect);
    bool colour_commit(int target, const std::string& text, std::string& error);
    void options_clear();
    void options_back();

    // The page builder's helpers.
    int fighter() const { return kEditorFighters[fighter_position]; }
    LookSlot& chosen_slot();
    orvex2::Zk4Look shown_look();
    void show_look(const orvex2::Zk4Look& look);
    std::vector<uint8_t> part_entries(int part);
    int part_entry_count(int tab);
    bool entry_exists(int tab, int k);
    bool entry_locked(int tab, int k);
    bool zk1_locked();
    int tab_count() const;
    // Keeps the open tab among those offered; with the ZK1 model worn only the Moves tab is.
    void apply_tab_rule();
    const FighterProgress* progress_record();
    bool all_open();
    int rank();
    bool zk1_worn();
    void step_fighter(int n);
    void step_stage(int n);
    void reset_row(int k);
    // Stores an edited worn look, tells the shell and sends it to the picture.
    void store(const orvex2::Zk4Look& look);

    // The shared state, read by the page's HTML writer.
    int costume = 0;
    int fighter_position = 0;
    int tab = 0;
    int profile = 0;
    int hovered = -1;
    int last_row = -1;
    uint64_t selection_time = 0;
    bool keys[10] = {};  // A, D, W, S, J, L, I, K, U, M
    bool dragging = false;
    Camera camera;
    Camera target;
    Camera last_sent{-1, -1, -1};
    bool easing = false;
    bool reset_pending = false;
    int framed_tab = -1, framed_fighter = -1;
    bool framed_eyes = false;
    float zoom = 1.0f;
    float framed_zoom = 0;
    uint64_t last_tick = 0;
    SDL_FRect picture_rect{0, 0, 0, 0};

private:
    void show() { show_look(shown_look()); }
    void refresh();
    void changed();
    void write_back(const orvex2::Zk4Look& shown);
    std::string note(Note n, const std::string& rank);
    orvex2::Zk4Look with_entry(orvex2::Zk4Look look, int t, int k, bool trying);
    void keep_entry(int k);
    void toggle_zk1();
    void tab_step(int step);
    bool first_column(int k);
    Camera view(int t, int f, bool eyes);
    void camera_reset();
    uint64_t now();

    Host& host;
    PageParts parts;

    bool sent_any = false;
    int sent_fighter = -1, sent_costume = -1;
    orvex2::Zk4Look sent_look;
    uint64_t sent_colour_changes = 0;
};

// A change-move option's name and command, or null (move 0..1, option 1..2).
const char* move_name(int fighter, int move, int option);

} // namespace customise
