// Menu input: keys, pad buttons, the left stick, the wheel and the mouse turned into navigation and actions.
#include "ui/menu.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Turns SDL events into calls on the page stack. handle_event first settles whether pad or
// keyboard is in use, then offers the event to a running capture, then to the page's own hook, and
// only then applies the default navigation. Mouse hovering goes through the UI library: the
// listener queues a row, and select_queued selects it once the library call has returned. A click
// is split in two, with the press remembering row and side and the release acting only if both
// still match. A true result means the event was used up.
constexpr int kStickDeadZone = 16000;
// Upper bound on the backward steps of a click that wraps a value, so a value that never settles
// can't loop forever.
constexpr int kCycleLimit = 64;
// Rows less than this far ahead, in pixels between centres, do not count as lying in the asked
// direction.
constexpr float kMinForward = 4;
// Makes an offset to the side cost three times as much as distance ahead.
constexpr float kSidewaysWeight = 3;

// The row index in an element id "r{n}", or -1.
int row_of_id(const std::string& id)
{
    if (id.size() < 2)
        return -1;
    char* end = nullptr;
    long n = std::strtol(id.c_str() + 1, &end, 10);
    // The number must fill the rest of the id: "r12" gives 12, while "r1x" and "title" give -1.
    return (end && *end == '\0' && n >= 0) ? int(n) : -1;
}

Rml::Element* row_element(Rml::Element* e)
{
    // The event target is often a span inside the row, so the search climbs to the row itself.
    for (; e; e = e->GetParentNode())
        if (e->IsClassSet("row"))
            return e;
    return nullptr;
}

// Keeps the host's count of running event calls for the whole call.
struct DepthGuard {
    int& depth;
    // The destructor takes the count back on each of handle_event's many return paths.
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

void menu_listener::ProcessEvent(Rml::Event& event)
{
    if (!menu)
        return;
    Rml::Element* row = row_element(event.GetTargetElement());
    if (!row || row->IsClassSet("info"))
        return;
    // Until the pointer has really moved, a row that is merely drawn under it must not take the
    // selection. During a capture the selection stays put.
    if (menu->capture_handler || !menu->mouse_moved)
        return;
    int index = menu->shown_index(row_of_id(row->GetId()));
    // Only queued, because this runs inside the library's own mouse handling, while select changes
    // classes and may run page hooks.
    if (index != -1)
        menu->queued_row = index;
}

// Maps a row number on screen to an index in the current items, or -1 when it is gone or is info.
// The two differ while a refresh is put off: the screen still shows the old rows, so the snapshot
// in shown_rows is used. A keyed row shown at 2 whose item is now at 4 gives 4; a row without a
// key must have the same position and label.
int game_menu::shown_index(int row) const
{
    if (row < 0 || pages.empty())
        return -1;
    const menu_page& top = pages.back();
    int result = row;
    if (refresh_pending) {
        // Another depth or title means that the screen shows a different page, whose rows say
        // nothing about this one.
        if (row >= int(shown_rows.size()) || pages.size() != shown_depth || top.title != shown_title)
            return -1;
        const shown_row& s = shown_rows[size_t(row)];
        if (!s.key.empty()) {
            result = -1;
            for (int i = 0; i < int(top.items.size()); ++i)
                if (top.items[i].key == s.key) {
                    result = i;
                    break;
                }
            if (result < 0)
                return -1;
        } else if (row >= int(top.items.size()) || top.items[row].label != s.label) {
            return -1;
        }
    } else if (row >= int(top.items.size())) {
        return -1;
    }
    return top.items[result].info ? -1 : result;
}

int game_menu::row_under_mouse(int* side)
{
    if (side)
        *side = 0;
    if (!ui->context || ui->mouse_x < 0)
        return -1;
    Rml::Element* e = ui->context->GetElementAtPoint({float(ui->mouse_x), float(ui->mouse_y)});
    Rml::Element* row = nullptr;
    for (; e; e = e->GetParentNode()) {
        // The arrows sit inside the row, so the climb meets them first: -1 for the back arrow, +1
        // for the other, 0 when neither was hit.
        if (e->IsClassSet("tri") && side)
            *side = e->IsClassSet("back") ? -1 : +1;
        if (e->IsClassSet("row")) {
            row = e;
            break;
        }
    }
    if (!row || row->IsClassSet("info"))
        return -1;
    return shown_index(row_of_id(row->GetId()));
}

void game_menu::move_spatial(int dx, int dy)
{
    if (!ui->screen_doc || pages.empty())
        return;
    // Brings the layout up to date, as the sizes and positions read below come from it.
    ui->screen_doc->UpdateDocument();
    Rml::Element* cur = ui->screen_doc->GetElementById("r" + std::to_string(selected));
    if (!cur || cur->GetOffsetWidth() <= 0 || cur->GetOffsetHeight() <= 0)
        return;
    float cx = cur->GetAbsoluteLeft() + cur->GetOffsetWidth() / 2;
    float cy = cur->GetAbsoluteTop() + cur->GetOffsetHeight() / 2;
    int best = -1;
    float best_cost = std::numeric_limits<float>::infinity();
    const auto& items = pages.back().items;
    for (int i = 0; i < int(items.size()); ++i) {
        if (i == selected || items[i].info)
            continue;
        Rml::Element* e = ui->screen_doc->GetElementById("r" + std::to_string(i));
        if (!e || e->GetOffsetWidth() <= 0 || e->GetOffsetHeight() <= 0)
            continue;
        float ex = e->GetAbsoluteLeft() + e->GetOffsetWidth() / 2 - cx;
        float ey = e->GetAbsoluteTop() + e->GetOffsetHeight() / 2 - cy;
        // Projects the offset between the centres onto the direction; a negative value lies
        // behind.
        float forward = ex * float(dx) + ey * float(dy);
        if (forward < kMinForward)
            continue;
        // Going down, a row 30 below and 40 to the side costs 40 * 3 + 30 = 150, so a row 100
        // straight below wins with 100.
        float cost = (std::fabs(ey * float(dx)) + std::fabs(ex * float(dy))) * kSidewaysWeight + forward;
        if (cost < best_cost) {
            best_cost = cost;
            best = i;
        }
    }
    if (best >= 0)
        select(best);
}

void game_menu::mouse_position(int x, int y)
{
    float density = 1;
    if (ui->window) {
        int w = 0, h = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(ui->window, &w, &h);
        SDL_GetWindowSizeInPixels(ui->window, &pw, &ph);
        // Mouse events come in window units while the context works in pixels: a window 800 wide
        // with 1600 pixels has density 2, so x 100 becomes 200.
        if (w > 0)
            density = float(pw) / float(w);
    }
    ui->mouse_x = mouse_x = int(float(x) * density);
    ui->mouse_y = mouse_y = int(float(y) * density);
    mouse_known = true;
    if (ui->context)
        ui->context->ProcessMouseMove(ui->mouse_x, ui->mouse_y, 0);
}

void game_menu::mouse_motion(int x, int y)
{
    // Set before the position is passed on, because the listener runs during that call and ignores
    // hovering without it.
    mouse_moved = true;
    mouse_position(x, y);
    select_queued();
}

void game_menu::select_queued()
{
    if (queued_row != -1) {
        int r = queued_row;
        // Cleared before select, whose hooks may lead back here.
        queued_row = -1;
        select(r);
    }
}

bool game_menu::handle_event(const SDL_Event& ev)
{
    if (!is_open)
        return false;
    DepthGuard guard(event_depth);

    if (!menu_pad_read) {
        menu_pad_read = true;
        menu_pad_forced = std::getenv("ZK4PLAY_MENU_PAD") != nullptr;
    }
    // Mouse events leave the mode as it was. Stick movement inside the dead zone does not count as
    // using the pad, so drift can't switch it.
    bool pad = pad_mode;
    if (ev.type == SDL_CONTROLLERBUTTONDOWN)
        pad = true;
    else if (ev.type == SDL_CONTROLLERAXISMOTION && std::abs(int(ev.caxis.value)) > kStickDeadZone)
        pad = true;
    else if (ev.type == SDL_KEYDOWN)
        pad = false;
    if (menu_pad_forced)
        pad = true;
    text_input_just_started = false;
    if (pad != pad_mode) {
        pad_mode = pad;
        if (top_has_html() && !capture_handler) {
            bool before = text_input_on;
            refresh();
            // True only when this very event's redraw switched text input on; it is reset at the
            // next event.
            text_input_just_started = !before && text_input_on;
        }
    }

    if (capture_handler) {
        switch (ev.type) {
        case SDL_KEYDOWN:
            // Auto-repeat is swallowed, so a key still held from starting the capture is not taken
            // as the answer.
            if (ev.key.repeat)
                return true;
            // Escape cancels and never reaches the handler.
            if (ev.key.keysym.sym == SDLK_ESCAPE) {
                cancel_capture();
                refresh();
                return true;
            }
            [[fallthrough]];
        case SDL_TEXTINPUT:
        case SDL_CONTROLLERAXISMOTION:
        case SDL_CONTROLLERBUTTONDOWN: {
            // Runs a copy, since the handler may call end_capture and so clear the member it was
            // started from. A true result finishes the capture without its end callback.
            auto handler = capture_handler;
            if (handler(ev)) {
                capture_handler = nullptr;
                capture_end = nullptr;
                refresh();
            }
            return true;
        }
        case SDL_KEYUP:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            return true;
        case SDL_MOUSEMOTION:
            // Still reaches the UI library; the listener queues nothing during a capture.
            mouse_motion(ev.motion.x, ev.motion.y);
            return true;
        default:
            // Events of other kinds, such as window events, stay available to the caller.
            return false;
        }
    }

    if (top_has_html() && pages.back().on_event) {
        // Copied because the hook may replace or close the page that owns it.
        auto hook = pages.back().on_event;
        if (hook(ev)) {
            if (is_open)
                refresh();
            return true;
        }
    }

    switch (ev.type) {
    case SDL_KEYDOWN: {
        SDL_Keycode k = ev.key.keysym.sym;
        bool repeat = ev.key.repeat != 0;
        if (k == SDLK_RETURN || k == SDLK_SPACE || k == SDLK_KP_ENTER) {
            // Enter, Escape and Delete act once per press, while the arrows below also follow
            // auto-repeat.
            if (!repeat)
                activate();
        } else if (k == SDLK_ESCAPE || k == SDLK_BACKSPACE) {
            if (!repeat)
                back();
        } else if (k == SDLK_DELETE) {
            if (!repeat)
                alt_action();
        } else if (k == SDLK_RIGHT) {
            change(+1);
        } else if (k == SDLK_LEFT) {
            change(-1);
        } else if (k == SDLK_DOWN) {
            move(+1);
        } else if (k == SDLK_UP) {
            move(-1);
        }
        return true;
    }
    case SDL_KEYUP:
    case SDL_CONTROLLERBUTTONUP:
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
        switch (ev.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: activate(); break;
        case SDL_CONTROLLER_BUTTON_B: back(); break;
        case SDL_CONTROLLER_BUTTON_Y: alt_action(); break;
        case SDL_CONTROLLER_BUTTON_BACK:
        case SDL_CONTROLLER_BUTTON_GUIDE:
        case SDL_CONTROLLER_BUTTON_START:
        // Closes the whole stack at once, where B goes back one page.
        case SDL_CONTROLLER_BUTTON_TOUCHPAD: close(); break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: move(-1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: move(+1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: change(-1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: change(+1); break;
        default: break;
        }
        return true;
    case SDL_CONTROLLERAXISMOTION: {
        bool vertical = ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY;
        if (!vertical && ev.caxis.axis != SDL_CONTROLLER_AXIS_LEFTX)
            return true;
        // Each axis remembers its last direction, so one push gives one step: 20000 steps once,
        // 25000 after it does nothing. The stick must return to the dead zone or swing to the
        // other side before it steps again.
        std::int8_t& latch = vertical ? stick_y : stick_x;
        int v = ev.caxis.value;
        if (v >= -kStickDeadZone && v <= kStickDeadZone) {
            latch = 0;
            return true;
        }
        std::int8_t dir = v < 0 ? -1 : +1;
        if (dir != latch) {
            latch = dir;
            if (vertical)
                move(dir);
            else
                change(dir);
        }
        return true;
    }
    case SDL_MOUSEMOTION:
        mouse_motion(ev.motion.x, ev.motion.y);
        return true;
    case SDL_MOUSEBUTTONDOWN:
        if (ev.button.button == SDL_BUTTON_RIGHT) {
            back();
            return true;
        }
        if (ev.button.button != SDL_BUTTON_LEFT)
            return true;
        // The press may come without a motion event before it, so the position is updated first.
        mouse_position(ev.button.x, ev.button.y);
        if (ui->context)
            ui->context->ProcessMouseButtonDown(0, 0);
        select_queued();
        // Set before the selection below, so a refresh asked for by its hooks is put off while the
        // button is down.
        pressing = true;
        pressed_row = row_under_mouse(&pressed_side);
        if (pressed_row != -1 && !capture_handler)
            select(pressed_row);
        return true;
    case SDL_MOUSEBUTTONUP: {
        if (ev.button.button != SDL_BUTTON_LEFT)
            return true;
        // Cleared first; otherwise the refresh after the row's callback could still take the press
        // as running.
        pressing = false;
        if (ui->context)
            ui->context->ProcessMouseButtonUp(0, 0);
        int m = pressed_row;
        pressed_row = -1;
        // The press was mapped while the screen was current; when a refresh was
        // put off since, the hit test below maps the shown row by its key or
        // label, so the pressed row is mapped the same way.
        if (m != -1 && refresh_pending)
            m = shown_index(m);
        int side = 0;
        // Releasing on another row, or on another part of the same row, cancels the click.
        if (m != -1 && !capture_handler && row_under_mouse(&side) == m && side == pressed_side) {
            select(m);
            // The selection hook may have changed the pages, so the row is looked up anew.
            if (!pages.empty() && selected >= 0 && selected < int(pages.back().items.size())) {
                const menu_item& row = pages.back().items[selected];
                if (row.change) {
                    int dir = side;
                    bool run_action = false;
                    // A click beside the arrows runs the action if there is one, and otherwise
                    // steps forward; an arrow steps its own way even when the row has an action.
                    if (dir == 0) {
                        if (row.action)
                            run_action = true;
                        else
                            dir = +1;
                    }
                    if (run_action) {
                        activate();
                    } else if (row.value) {
                        auto value_now = [this]() -> const std::string* {
                            // The text outlives the lambda call but is overwritten by the next
                            // one, so the caller copies what it wants to compare.
                            static thread_local std::string text;
                            if (pages.empty() || selected < 0 || selected >= int(pages.back().items.size()) ||
                                !pages.back().items[selected].value)
                                return nullptr;
                            text = pages.back().items[selected].value();
                            return &text;
                        };
                        const std::string* v = value_now();
                        std::string before = v ? *v : std::string();
                        change(dir);
                        v = value_now();
                        // An unchanged text means the value stood at its end, so the click wraps
                        // by walking back until the text stops changing. With A, B, C and the
                        // value at C, a forward click leaves C, then goes to B, then A, and stops
                        // when A repeats. Each step goes through the row's change callback.
                        if (v && *v == before) {
                            std::string last = *v;
                            for (int i = 0; i < kCycleLimit; ++i) {
                                change(-dir);
                                v = value_now();
                                if (!v || *v == last)
                                    break;
                                last = *v;
                            }
                        }
                    } else {
                        change(dir);
                    }
                } else if (row.action) {
                    activate();
                }
            }
        }
        // Catches up on a refresh put off during the press, unless the click's own refresh has
        // already done it.
        if (refresh_pending && !pages.empty() && is_open)
            refresh();
        return true;
    }
    case SDL_MOUSEWHEEL: {
        float y = ev.wheel.preciseY;
        if (y == 0)
            return true;
        // One row per wheel event, however large the amount, so small fractions from a smooth
        // wheel also move a whole row.
        move(y > 0 ? -1 : +1);
        return true;
    }
    default:
        return false;
    }
}
