// The menu host's page stack: open, push, replace, back, close, selection, actions and captures.
#include "ui/menu.h"

#include "ui/html.h"
#include "ui/rml_render.h"
#include "ui/rml_sdl.h"

namespace {

// Keeps the stack of menu pages and the selected row, and runs the callbacks of that row. Changes
// to the stack or to a row's value end in refresh, which renders now or puts the work off while a
// mouse press or a hold is on. While the menu is open, saved_rows holds the selection of each page
// below the top one, so push and back change both lists together. Callbacks may open, replace or
// close pages, so they are copied out of the page before they run and is_open is tested again
// afterwards.
template <typename T>
T take(T& from)
{
    T out = std::move(from);
    from = T();
    return out;
}

} // namespace

// A moved-from string or std::function is only left in an unspecified state, so take resets each
// source to empty. Being noexcept lets the pages vector move its pages when it grows instead of
// copying them.
menu_page::menu_page(menu_page&& o) noexcept
    : title(take(o.title)), note(take(o.note)), items(take(o.items)), start(o.start), html(take(o.html)),
      on_event(take(o.on_event)), wide(o.wide), text_input(o.text_input), on_select(take(o.on_select)),
      picture(take(o.picture)), own_notice(o.own_notice), redraw_on_select(o.redraw_on_select),
      redraw_on_resize(o.redraw_on_resize)
{
}

// Assigning destroys the callbacks the old page held, which is why callers run copies of them.
menu_page& menu_page::operator=(menu_page&& o) noexcept
{
    if (this == &o)
        return *this;
    title = take(o.title);
    note = take(o.note);
    items = take(o.items);
    start = o.start;
    html = take(o.html);
    on_event = take(o.on_event);
    wide = o.wide;
    text_input = o.text_input;
    on_select = take(o.on_select);
    picture = take(o.picture);
    own_notice = o.own_notice;
    redraw_on_select = o.redraw_on_select;
    redraw_on_resize = o.redraw_on_resize;
    return *this;
}

// Defined here because the unique_ptr members need the complete types that the header only
// forward-declares.
ui_host::ui_host() = default;

ui_host::~ui_host()
{
    // The library is already shut down (the host's destructor did it first).
    painter.reset();
    // The painter draws through the render interface, so it has to go before it.
    render.reset();
    system.reset();
}

game_menu::game_menu() : ui(std::make_unique<ui_host>()) {}

std::uint64_t game_menu::now() const
{
    return clock ? clock() : SDL_GetTicks64();
}

bool game_menu::selectable(int row) const
{
    return !pages.empty() && row >= 0 && row < int(pages.back().items.size()) && !pages.back().items[row].info;
}

int game_menu::first_selectable() const
{
    if (pages.empty())
        return 0;
    const auto& items = pages.back().items;
    for (int i = 0; i < int(items.size()); ++i)
        if (!items[i].info)
            return i;
    return 0;
}

// Prefers the page's own start row, then the first row that is not info. Falls back to 0 even when
// the page has no usable row, so users of selected still check its range and kind.
int game_menu::start_row(const menu_page& page) const
{
    if (page.start >= 0 && page.start < int(page.items.size()) && !page.items[page.start].info)
        return page.start;
    for (int i = 0; i < int(page.items.size()); ++i)
        if (!page.items[i].info)
            return i;
    return 0;
}

void game_menu::cancel_capture()
{
    capture_handler = nullptr;
    if (capture_end) {
        // Both members are empty before end runs, so end can start a new capture without being
        // refused, and it runs from a local that nothing else can overwrite.
        std::function<void()> end = std::move(capture_end);
        capture_end = nullptr;
        end();
    }
}

void game_menu::open(menu_page page)
{
    std::uint64_t t = now();
    if (toast_deadline != 0) {
        if (t < toast_deadline) {
            // Keeps the unshown rest of the toast: a deadline of 9000 at time 7500 leaves 1.5
            // seconds pending.
            toast_pending = double(toast_deadline - t) / 1000.0;
            toast_deadline = 0;
        } else {
            toast(std::string(), 4);
        }
    }
    for (QueuedCard& c : cards)
        c.shown_at = 0;
    if (!started())
        return;
    pages.clear();
    pages.push_back(std::move(page));
    saved_rows.clear();
    selected = start_row(pages.back());
    is_open = true;
    refresh();
    // Comes after the refresh, so the overlay ends up above the page just rendered.
    if (ui->overlay_doc)
        ui->overlay_doc->PullToFront();
    SDL_ShowCursor(SDL_ENABLE);
}

void game_menu::push(menu_page page)
{
    // Must be stored before selected changes; back restores it.
    saved_rows.push_back(selected);
    pages.push_back(std::move(page));
    selected = start_row(pages.back());
    refresh();
}

void game_menu::replace(menu_page page, std::int32_t row)
{
    if (pages.empty())
        return;
    int target = -1;
    if (row == -1) {
        const auto& old = pages.back().items;
        if (selected >= 0 && selected < int(old.size()) && !old[selected].key.empty()) {
            // The key lives in the old page, so the search has to finish before that page is
            // overwritten below. A key at row 1 that the new page has at row 3 moves the selection
            // to 3; without a match start_row decides.
            const std::string& key = old[selected].key;
            for (int i = 0; i < int(page.items.size()); ++i)
                if (page.items[i].key == key && !page.items[i].info) {
                    target = i;
                    break;
                }
        }
    } else {
        target = 0;
    }
    pages.back() = std::move(page);
    const menu_page& top = pages.back();
    if (target < 0 || target >= int(top.items.size()) || top.items[target].info)
        selected = start_row(top);
    else
        selected = target;
    if (is_open)
        refresh();
}

void game_menu::back()
{
    // Comes first because the end callback may itself change the stack tested next.
    cancel_capture();
    if (pages.size() <= 1) {
        close();
        return;
    }
    pages.pop_back();
    selected = saved_rows.empty() ? 0 : saved_rows.back();
    if (!saved_rows.empty())
        saved_rows.pop_back();
    refresh();
}

void game_menu::close()
{
    if (!started())
        return;
    cancel_capture();
    ui->menu_doc->Hide();
    if (ui->screen_doc)
        ui->screen_doc->Hide();
    pages.clear();
    is_open = false;
    if (text_input_on)
        set_text_input(false);
    SDL_ShowCursor(SDL_DISABLE);
}

Rml::ElementDocument* game_menu::rows_document() const
{
    // Pages with their own html live in the screen document when there is one; plain lists live in
    // the menu document.
    if (top_has_html() && ui->screen_doc)
        return ui->screen_doc;
    return ui->menu_doc;
}

void game_menu::select(std::int32_t row)
{
    if (!selectable(row) || row == selected)
        return;
    // Only the class moves between the two row elements, without a new render, so element ids must
    // keep the form "r{index}".
    if (Rml::ElementDocument* doc = ui ? rows_document() : nullptr) {
        if (Rml::Element* e = doc->GetElementById("r" + std::to_string(selected)))
            e->SetClass("selected", false);
        selected = row;
        if (Rml::Element* e = doc->GetElementById("r" + std::to_string(selected)))
            e->SetClass("selected", true);
    } else {
        selected = row;
    }
    if (!top_has_html()) {
        scroll_to_selected();
        update_note();
        return;
    }
    // Only a flag is set here; the render itself is not run from inside the selection change.
    if (pages.back().redraw_on_select)
        redraw_wanted = true;
    if (pages.back().on_select) {
        auto hook = pages.back().on_select;
        hook(row);
    }
}

void game_menu::move(std::int32_t step)
{
    if (pages.empty())
        return;
    if (top_has_html()) {
        move_spatial(0, step);
        return;
    }
    int n = int(pages.back().items.size());
    if (n == 0)
        return;
    int i = selected;
    for (int tries = 0; tries < n; ++tries) {
        // Wraps in both directions: from row 0 of 5, step -1 gives (-1 % 5 + 5) % 5 = 4. Info rows
        // are skipped, and n tries are enough to come back to the start.
        i = ((i + step) % n + n) % n;
        if (!pages.back().items[i].info) {
            select(i);
            return;
        }
    }
}

void game_menu::change(std::int32_t step)
{
    if (pages.empty() || selected < 0 || selected >= int(pages.back().items.size()))
        return;
    if (pages.back().items[selected].change) {
        auto fn = pages.back().items[selected].change;
        fn(step);
        if (is_open)
            refresh();
    } else if (top_has_html()) {
        // A row without a change callback leaves left and right free for moving across a drawn
        // page.
        move_spatial(step, 0);
    }
}

void game_menu::alt_action()
{
    if (pages.empty() || selected < 0 || selected >= int(pages.back().items.size()))
        return;
    if (auto fn = pages.back().items[selected].alt) {
        fn();
        if (is_open)
            refresh();
    }
}

void game_menu::activate()
{
    if (pages.empty() || selected < 0 || selected >= int(pages.back().items.size()))
        return;
    const menu_item& row = pages.back().items[selected];
    if (row.action) {
        auto fn = row.action;
        fn();
        if (is_open)
            refresh();
    } else if (row.change) {
        change(+1);
    }
}

bool game_menu::capture(std::string prompt, std::function<bool(const SDL_Event&)> handler,
                        std::function<void()> end)
{
    // A handler may be the one running now: replacing it would destroy the
    // code that called us.
    if (capture_handler || capture_end)
        return false;
    capture_prompt = std::move(prompt);
    capture_handler = std::move(handler);
    capture_end = std::move(end);
    update_note();
    return true;
}

void game_menu::set_capture_prompt(std::string prompt)
{
    if (!capture_handler)
        return;
    capture_prompt = std::move(prompt);
    update_note();
}

// Unlike cancel_capture, this drops the end callback without calling it.
void game_menu::end_capture()
{
    if (!capture_handler && !capture_end)
        return;
    capture_handler = nullptr;
    capture_end = nullptr;
    if (is_open)
        refresh();
}

void game_menu::refresh()
{
    bool left_down = left_button_held ? left_button_held()
                                      : (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
    // A render during a press could move the pressed row from under the pointer, so it waits for
    // the release. Asking for the real button state also clears a press whose release event never
    // arrived.
    if (pressing) {
        if (left_down) {
            refresh_pending = true;
            return;
        }
        pressing = false;
    }
    if (redraw_held) {
        redraw_wanted = true;
        return;
    }
    if (pages.empty())
        return;
    refresh_pending = false;
    render_page();
    if (mouse_known && ui->context) {
        // The elements may be new, so the last pointer position is fed in again; the row now under
        // it can be queued by the listener and is selected at once.
        ui->context->ProcessMouseMove(ui->mouse_x, ui->mouse_y, 0);
        select_queued();
    }
}

void game_menu::refresh_if_open()
{
    if (is_open)
        refresh();
}

const std::string& game_menu::top_title() const
{
    static const std::string empty;
    return pages.empty() ? empty : pages.back().title;
}

void game_menu::set_title(const std::string& text)
{
    if (!ui->menu_doc)
        return;
    // SetInnerRML parses markup, hence the escaping.
    if (Rml::Element* e = ui->menu_doc->GetElementById("title"))
        e->SetInnerRML(html_escape(text));
}

void game_menu::set_text_input(bool on)
{
    if (on == text_input_on)
        return;
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
    text_input_on = on;
}
