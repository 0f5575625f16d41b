// The menu host: pages of rows, the page stack, input, the overlay pieces and the per-frame pass.
#pragma once

#include "platform/rml/rml.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class game_menu;
namespace ui {
class RmlPainter;
}
class RenderInterface_SDL;
class SystemInterface_SDL;

// One row of a page: texts, flags and the callbacks that give it its meaning.
struct menu_item {
    std::string label;
    std::string help;
    std::function<std::string()> value;
    std::function<void(int)> change;
    std::function<void()> action;
    bool info = false;
    std::function<void()> alt;
    bool heading = false;
    bool sub = false;
    std::function<std::string()> status;
    std::function<bool()> status_ok;
    std::function<std::string()> html;
    bool big = false;
    std::string key;
};

// One page: a title, a note, rows, and hooks for pages that draw their own RML.
struct menu_page {
    std::string title;
    std::string note;
    std::vector<menu_item> items;
    std::int32_t start = -1;
    std::function<std::string(int, bool)> html;
    std::function<bool(const SDL_Event&)> on_event;
    bool wide = false;
    bool text_input = false;
    std::function<void(int)> on_select;
    std::function<void(SDL_Renderer*, const SDL_FRect&)> picture;
    bool own_notice = false;
    bool redraw_on_select = false;
    bool redraw_on_resize = false;

    menu_page() = default;
    menu_page(const menu_page&) = default;
    menu_page(menu_page&& o) noexcept;
    menu_page& operator=(const menu_page&) = default;
    menu_page& operator=(menu_page&& o) noexcept;
};

// Hovering fed back to the host: the row under the pointer is queued for selection.
class menu_listener : public Rml::EventListener {
public:
    void ProcessEvent(Rml::Event& event) override;
    game_menu* menu = nullptr;
};

// The UI library's side of the host.
struct ui_host {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<SystemInterface_SDL> system;
    std::unique_ptr<RenderInterface_SDL> render;
    // Walks the documents into the render interface's calls.
    std::unique_ptr<ui::RmlPainter> painter;
    Rml::Context* context = nullptr;
    Rml::ElementDocument* menu_doc = nullptr;
    Rml::ElementDocument* overlay_doc = nullptr;
    bool mono_font = false;
    Rml::ElementDocument* screen_doc = nullptr;
    menu_listener listener;
    std::int32_t mouse_x = -1;
    std::int32_t mouse_y = -1;

    ui_host();
    ~ui_host();
};

struct shown_row {
    std::string key;
    std::string label;
};

struct UnlockCard {
    std::string big_text;
    std::string small_text;
    std::string label_text;
    std::string title_text;
    std::string sub_line;
    bool word_badge = false;
};

struct QueuedCard {
    std::string card_rml;
    std::uint64_t shown_at = 0;
    double display_seconds = 5.0;
    std::int32_t card_id = 0;
};

struct PlayerCardPanel {
    bool shown = false;
    std::string player_name;
    std::string badge_text;
    std::string badge_unit;
    std::string rank_text;
    std::string record_text;
    bool badge_word = false;
};

struct Versus {
    std::string left_label;
    std::string left_name;
    std::string right_label;
    std::string right_name;
    std::string link_text;
    std::string sub_text;
    bool relay = false;
    std::string left_country;
    std::string right_country;
    std::string left_footer;
    std::string right_footer;
};

struct NetStats {
    std::string name;
    std::int32_t quality = 0;
    std::int32_t ping_ms = 0;
    std::int32_t delay = 0;
    std::int32_t rollback = 0;
    bool relay = false;
    bool interrupted = false;
    bool detailed = false;
    double jitter_ms = 0;
    double rollback_avg = 0;
    double ahead = 0;
    double frame_ms = 0;
    std::int32_t watchers = -1;  // -1 when not reported
    bool watching = false;
    std::string score_line;
    std::string next_name;
    bool next_is_me = false;
    std::int32_t behind = 0;
};

// The program-wide connection statistics the online overlay fills before show_net_stats.
extern NetStats net_stats;

// The flag image of a two-letter country code, or empty.
std::string country_flag(const std::string& code);
// <div class="ft {cls}">text</div>, or empty for an empty text.
std::string footer_div(const char* cls, const std::string& text);
// How many codes the flag list knows.
int country_code_count();
// The flag list itself: two-letter codes in alphabetical order, each
// followed by a space but the last.
const char* country_codes();

// Style texts of the player card panels: `s` scales game units (a 640x480
// picture) to window pixels, `left` and `top` place the picture.
std::string px_text(float v);
std::string box_style(float s, float x, float y, float w, float h);
std::string placed_box_style(float s, float left, float top, float x, float y, float w, float h);
std::string font_style(float s, float size);

class game_menu {
public:
    game_menu();
    ~game_menu();
    game_menu(const game_menu&) = delete;
    game_menu& operator=(const game_menu&) = delete;

    // Start and stop of the UI library side. A failed start names in
    // `failed` (when given) the file it couldn't load.
    bool start(SDL_Window* window, SDL_Renderer* renderer, const std::string& assets,
               std::string* failed = nullptr);

    // Page stack and navigation.
    void open(menu_page page);
    void push(menu_page page);
    void replace(menu_page page, std::int32_t row);
    void back();
    void close();
    void select(std::int32_t row);
    void move(std::int32_t step);
    void change(std::int32_t step);
    void activate();
    void alt_action();
    // Starts a capture; a second one while one runs is refused (false).
    bool capture(std::string prompt, std::function<bool(const SDL_Event&)> handler, std::function<void()> end);
    // The running capture's prompt, renewed (a set-up's next step).
    void set_capture_prompt(std::string prompt);
    void end_capture();
    void refresh();
    void refresh_if_open();
    const std::string& top_title() const;
    void set_title(const std::string& text);

    // Page rendering.
    void render_page();
    void update_note();
    void scroll_to_selected();
    bool row_visible(int row) const;

    // Input.
    bool handle_event(const SDL_Event& event);
    int row_under_mouse(int* side);
    int shown_index(int row) const;
    void move_spatial(int dx, int dy);

    // Overlay pieces.
    void toast(const std::string& text, double seconds);
    void show_banner(const std::string& title, const std::string& sub, const std::string& key_text);
    void show_notice(const std::string& title, const std::string& sub, const std::string& small);
    void update_overlay(bool force);
    float design_height() const;
    void update_hints();

    // Versus screen and net status.
    void show_versus(const Versus& versus, double seconds);
    void set_net(const std::string& markup, const char* cls);
    void set_net_text(const std::string& text);
    void show_net_stats();

    // Unlock cards and player card panels.
    void add_unlock_card(const UnlockCard& card);
    void show_player_cards(std::int32_t mode, bool full, const PlayerCardPanel sides[2], float x, float y,
                           float width, float height, bool compact);

    // The per-frame pass.
    void draw(bool show_fps);

    // Every texture of the render interface is released so the library makes it again.
    void release_textures();

    // Menu host state.
    std::unique_ptr<ui_host> ui;
    bool is_open = false;
    std::vector<menu_page> pages;
    std::vector<std::int32_t> saved_rows;
    std::int32_t selected = 0;
    bool pad_mode = false;
    bool text_input_on = false;
    bool text_input_just_started = false;
    bool mouse_moved = false;
    std::int32_t queued_row = -1;
    std::int32_t pressed_row = -1;
    std::int32_t pressed_side = 0;
    bool pressing = false;
    bool refresh_pending = false;
    bool mouse_known = false;
    std::int32_t mouse_x = -1;
    std::int32_t mouse_y = -1;
    std::int8_t stick_x = 0;
    std::int8_t stick_y = 0;
    std::vector<shown_row> shown_rows;
    std::uint64_t shown_depth = 0;
    std::string shown_title;
    bool redraw_wanted = false;
    bool redraw_held = false;
    std::int32_t event_depth = 0;
    std::int32_t design_height_drawn = 0;
    std::string scroll_title;
    float scroll_top = 0;
    std::function<bool(const SDL_Event&)> capture_handler;
    std::string capture_prompt;
    std::function<void()> capture_end;

    // Overlay state.
    std::string toast_text;
    double toast_pending = 0;
    std::uint64_t toast_deadline = 0;
    std::string banner_key = "\n\n";
    std::string notice_key = "\n\n";
    std::string overlay_key;

    std::string versus_rml;
    std::uint64_t versus_start = 0;
    std::uint64_t versus_end = 0;
    bool versus_menu_hidden = false;
    std::string net_key = "-";

    std::vector<QueuedCard> cards;
    std::int32_t card_counter = 0;
    std::uint64_t last_card_start = 0;
    std::string cards_rml;
    std::string panels_rml;

    // When not 0: the open page renders once when the clock reaches it.
    std::uint64_t rerender_at = 0;
    std::string fps_text;

    // The clock of the menus and overlays (SDL ticks in ms) and the left
    // mouse button's state; SDL's own unless set (tests set them).
    std::function<std::uint64_t()> clock;
    std::function<bool()> left_button_held;
    std::uint64_t now() const;

private:
    bool started() const { return ui && ui->menu_doc; }
    bool top_has_html() const { return !pages.empty() && bool(pages.back().html); }
    bool selectable(int row) const;
    int first_selectable() const;
    int start_row(const menu_page& page) const;
    void cancel_capture();
    void set_text_input(bool on);
    Rml::ElementDocument* rows_document() const;
    void mouse_position(int x, int y);
    void mouse_motion(int x, int y);
    void select_queued();
    void run_cards();
    void draw_versus_backdrop(float f, float s, int w, int h);
    void draw_spinner(Rml::Element* spin);
    void fit_context(int w, int h);

    std::string last_overflow_title;
    bool menu_pad_read = false;
    bool menu_pad_forced = false;
};
