// The look editor's page hooks.
#include "customise/editor.h"

#include "game/recolour.h"
#include "platform/sdl/sdl3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace customise {

namespace {

float wrap_degrees(float x)
{
    return std::fmod(std::fmod(x, 360.0f) + 360.0f, 360.0f);
}

void clamp_camera(Camera& c)
{
    c.yaw = wrap_degrees(c.yaw);
    c.distance = std::clamp(c.distance, 0.6f, 4.2f);
    c.pitch = std::clamp(c.pitch, 0.0f, 1.0f);
}

// The held camera keys, by scancode, in the order of Editor::keys.
constexpr SDL_Scancode kCameraKeys[10] = {SDL_SCANCODE_A, SDL_SCANCODE_D, SDL_SCANCODE_W, SDL_SCANCODE_S,
                                          SDL_SCANCODE_J, SDL_SCANCODE_L, SDL_SCANCODE_I, SDL_SCANCODE_K,
                                          SDL_SCANCODE_U, SDL_SCANCODE_M};
enum { kA, kD, kW, kS, kJ, kL, kI, kK, kU, kM };

// Either Ctrl or either GUI key.
constexpr Uint16 kCommandKeys = 0x0CC0;

// The change-move options' names and commands belong to the game and no
// table of them is here: every option answers as unnamed.
constexpr const char* kMoveNames[64] = {};

} // namespace

const char* move_name(int fighter, int move, int option)
{
    if (fighter < 0 || fighter > 15 || (move != 0 && move != 1) || option < 1 || option > 2)
        return nullptr;
    return kMoveNames[fighter * 4 + move * 2 + option - 1];
}

Editor::Editor(Host& h, PageParts p) : host(h), parts(std::move(p)) {}

uint64_t Editor::now()
{
    return parts.clock ? parts.clock() : sdl3::get_ticks_ns();
}

LookSlot& Editor::chosen_slot()
{
    Profile& p = host.profiles->profiles[profile & 3];
    int f = fighter();
    return p.looks[f][std::min<int>(p.active[f], 5)];
}

orvex2::Zk4Look Editor::shown_look()
{
    orvex2::Zk4Look l = chosen_slot().look;
    if (costume == 1 && l.own_b) {
        std::copy(std::begin(l.b_items), std::end(l.b_items), std::begin(l.items));
        std::copy(std::begin(l.b_colours), std::end(l.b_colours), std::begin(l.colours));
        l.hair = l.b_hair;
        l.eyes = l.b_eyes;
        std::copy(std::begin(l.b_rgb), std::end(l.b_rgb), std::begin(l.rgb));
        l.hair_rgb = l.b_hair_rgb;
        l.eye_rgb = l.b_eye_rgb;
    }
    orvex2::Zk4Look a;
    std::copy(std::begin(l.items), std::end(l.items), std::begin(a.items));
    std::copy(std::begin(l.colours), std::end(l.colours), std::begin(a.colours));
    a.hair = l.hair;
    a.eyes = l.eyes;
    a.zk1 = l.zk1;
    a.moves = l.moves;
    std::copy(std::begin(l.rgb), std::end(l.rgb), std::begin(a.rgb));
    a.hair_rgb = l.hair_rgb;
    a.eye_rgb = l.eye_rgb;
    return a;
}

void Editor::write_back(const orvex2::Zk4Look& s)
{
    orvex2::Zk4Look& l = chosen_slot().look;
    // The ZK1 model and the moves belong to both costumes.
    l.zk1 = s.zk1;
    l.moves = s.moves;
    if (costume == 0) {
        std::copy(std::begin(s.items), std::end(s.items), std::begin(l.items));
        std::copy(std::begin(s.colours), std::end(s.colours), std::begin(l.colours));
        l.hair = s.hair;
        l.eyes = s.eyes;
        std::copy(std::begin(s.rgb), std::end(s.rgb), std::begin(l.rgb));
        l.hair_rgb = s.hair_rgb;
        l.eye_rgb = s.eye_rgb;
    } else {
        std::copy(std::begin(s.items), std::end(s.items), std::begin(l.b_items));
        std::copy(std::begin(s.colours), std::end(s.colours), std::begin(l.b_colours));
        l.b_hair = s.hair;
        l.b_eyes = s.eyes;
        std::copy(std::begin(s.rgb), std::end(s.rgb), std::begin(l.b_rgb));
        l.b_hair_rgb = s.hair_rgb;
        l.b_eye_rgb = s.eye_rgb;
        l.own_b = 1;
    }
}

const FighterProgress* Editor::progress_record()
{
    return host.progress ? host.progress(profile & 3, fighter()) : nullptr;
}

bool Editor::all_open()
{
    return host.all_items_open && host.all_items_open();
}

int Editor::rank()
{
    const FighterProgress* p = progress_record();
    return p ? rank_level(p->rank_points) : 0;
}

std::string Editor::note(Note n, const std::string& rank_text)
{
    if (host.note)
        return host.note(n, rank_text);
    switch (n) {
    case Note::locked: return "Not earned yet";
    case Note::from_rank: return "From " + rank_text;
    case Note::hex_six: return "Type all 6 digits.";
    }
    return {};
}

void Editor::show_look(const orvex2::Zk4Look& look)
{
    orvex2::Zk4Look l = look;
    const FighterProgress* p = progress_record();
    if (!all_open() && p)
        l = unlocked_look(*p, l);
    // A look with own colours is sent again once the recolouring's masks or
    // base colours changed, so that the picture takes them up.
    bool own = l.rgb[0] || l.rgb[1] || l.rgb[2] || l.rgb[3] || l.hair_rgb || l.eye_rgb;
    uint64_t colour_changes = orvex2::tex_colour_changes.load();
    if (sent_any && sent_fighter == fighter() && sent_costume == costume && sent_look == l &&
        (!own || colour_changes == sent_colour_changes))
        return;
    if (host.show_look)
        host.show_look(fighter(), costume, l);
    sent_any = true;
    sent_colour_changes = colour_changes;
    sent_fighter = fighter();
    sent_costume = costume;
    sent_look = l;
}

void Editor::refresh()
{
    if (host.menu && host.menu->started())
        host.menu->refresh();
}

void Editor::changed()
{
    host.looks_changed();
}

std::vector<uint8_t> Editor::part_entries(int part)
{
    if (!host.item_models || !host.part_entries)
        return {};
    return host.part_entries(fighter(), part);
}

int Editor::part_entry_count(int t)
{
    return host.item_models ? static_cast<int>(part_entries(t).size()) + 1 : 1;
}

int Editor::tab_count() const
{
    return host.change_moves ? 7 : 5 + (host.hair_and_eyes ? 1 : 0);
}

bool Editor::entry_exists(int t, int k)
{
    if (k < 0)
        return false;
    if (t <= 3)
        return k < part_entry_count(t);
    if (t == 4)
        return k <= 83 && (k % 21 < host.palette_size || (k % 21 == host.palette_size && host.own_part_colours));
    if (t == 5)
        return k <= 2 || (k >= 16 && k <= 19) || ((k == 3 || k == 20) && host.own_hair_eyes);
    return t == 6 && k <= 3 && host.change_moves;
}

bool Editor::entry_locked(int t, int k)
{
    const FighterProgress* p = progress_record();
    if (all_open() || !p)
        return false;
    if (t <= 3) {
        std::vector<uint8_t> ids = part_entries(t);
        return k >= 1 && k <= static_cast<int>(ids.size()) && !p->has_item(ids[static_cast<size_t>(k - 1)]);
    }
    if (t == 6)
        return k % 2 == 1 && rank_level(p->rank_points) < 9;
    return false;
}

bool Editor::zk1_locked()
{
    const FighterProgress* p = progress_record();
    return !all_open() && p && rank_level(p->rank_points) < 10;
}

Camera Editor::view(int t, int f, bool eyes)
{
    return parts.view_camera ? parts.view_camera(t, f, eyes) : Camera{};
}

int Editor::build()
{
    profile = std::clamp(host.profiles->side_profile[0], 0, 3);
    if (tab >= tab_count())
        tab = 0;
    hovered = -1;
    // A new page may face a new preview: the next look is sent whatever was sent before.
    sent_any = false;
    sent_fighter = -1;
    show();
    target = camera = view(tab, fighter(), false);
    framed_tab = tab;
    framed_fighter = fighter();
    framed_eyes = false;
    framed_zoom = zoom;
    easing = reset_pending = dragging = false;
    std::fill(std::begin(keys), std::end(keys), false);
    last_tick = 0;
    last_sent = {-1, -1, -1};
    return tab + 2;
}

void Editor::step_fighter(int n)
{
    fighter_position = ((fighter_position + n) % 15 + 15) % 15;
    hovered = -1;
    show();
    refresh();
}

void Editor::step_stage(int step)
{
    const std::vector<int>& list = host.stages;
    if (list.empty())
        return;
    int n = static_cast<int>(list.size());
    auto at = std::find(list.begin(), list.end(), host.chosen_stage);
    int i = at == list.end() ? 0 : static_cast<int>(at - list.begin());
    int stage = list[static_cast<size_t>((n + (i + step) % n) % n)];
    host.chosen_stage = stage;
    if (host.choose_stage)
        host.choose_stage(stage);
    refresh();
}

// The look with entry k of tab t on it; a try-on takes only what the
// picture can show.
orvex2::Zk4Look Editor::with_entry(orvex2::Zk4Look l, int t, int k, bool trying)
{
    if (t <= 3) {
        std::vector<uint8_t> ids = part_entries(t);
        if (trying && (!host.item_models || k >= part_entry_count(t)))
            return l;
        l.items[t] = k >= 1 && k <= static_cast<int>(ids.size()) ? ids[static_cast<size_t>(k - 1)] : 0;
    } else if (t == 4) {
        if (k / 21 <= 3 && k % 21 < host.palette_size) {
            l.colours[k / 21] = static_cast<uint8_t>(k % 21);
            l.rgb[k / 21] = 0;
        }
    } else if (t == 5) {
        if (k >= 0 && k <= 2) {
            l.hair = static_cast<uint8_t>(k);
            l.hair_rgb = 0;
        } else if (k >= 16 && k <= 19) {
            l.eyes = static_cast<uint8_t>(k - 16);
            l.eye_rgb = 0;
        }
    } else if (t == 6) {
        if (trying && (!host.change_moves || k > 3))
            return l;
        unsigned bit = 1u << (k / 2);
        l.moves = static_cast<uint8_t>(k % 2 ? (l.moves | bit) : (l.moves & ~bit));
    }
    return l;
}

void Editor::keep_entry(int k)
{
    int t = tab;
    // The own-colour entries open the colour page instead.
    if (t == 4 && k % 21 == host.palette_size) {
        if (parts.colour_page)
            parts.colour_page(k / 21);
        return;
    }
    if (t == 5 && (k == 3 || k == 20)) {
        if (parts.colour_page)
            parts.colour_page(k == 3 ? 5 : 4);
        return;
    }
    if (entry_locked(t, k)) {
        std::string text = t == 6 ? note(Note::from_rank, rank_name(9, host.rank_texts)) : note(Note::locked, "");
        if (host.menu)
            host.menu->toast(text, 2.0);
        return;
    }
    write_back(with_entry(shown_look(), t, k, false));
    changed();
    show();
    refresh();
}

void Editor::store(const orvex2::Zk4Look& look)
{
    write_back(look);
    changed();
    hovered = -1;
    show();
}

void Editor::reset_row(int k)
{
    orvex2::Zk4Look l = shown_look();
    if (tab <= 3) {
        l.items[tab] = 0;
    } else if (tab == 4) {
        if (k / 21 <= 3) {
            l.colours[k / 21] = 0;
            l.rgb[k / 21] = 0;
        }
    } else if (tab == 5) {
        if (k < 16) {
            l.hair = 0;
            l.hair_rgb = 0;
        } else {
            l.eyes = 0;
            l.eye_rgb = 0;
        }
    } else if (tab == 6) {
        l.moves = static_cast<uint8_t>(l.moves & ~(1u << (k / 2)));
    }
    write_back(l);
    changed();
    show();
}

bool Editor::zk1_worn()
{
    return host.zk1_model && shown_look().zk1 && !zk1_locked();
}

void Editor::apply_tab_rule()
{
    if (tab < 0) {
        tab = host.change_moves ? 6 : 0;
        return;
    }
    if (host.change_moves) {
        if (tab >= 6) {
            tab = 6;
            return;
        }
    } else if (tab >= tab_count()) {
        tab = 0;
        return;
    }
    if (zk1_worn())
        tab = host.change_moves ? 6 : 0;
}

void Editor::toggle_zk1()
{
    if (!host.zk1_model)
        return;
    if (!all_open()) {
        const FighterProgress* p = progress_record();
        if (p && rank_level(p->rank_points) <= 9) {
            if (host.menu)
                host.menu->toast(note(Note::from_rank, rank_name(10, host.rank_texts)), 2.0);
            return;
        }
    }
    LookSlot& slot = chosen_slot();
    slot.look.zk1 = slot.look.zk1 ? 0 : 1;
    apply_tab_rule();
    changed();
    hovered = -1;
    show();
    refresh();
}

void Editor::row_action(int row)
{
    if (row == 0 || row == 1) {
        costume = row;
        hovered = -1;
        show();
        refresh();
    } else if (row >= 2 && row <= 8) {
        tab = row - 2;
        refresh();
    } else if (row == 9 || row == 10) {
        step_fighter(row == 9 ? -1 : 1);
    } else if (row == 11) {
        if (parts.name_profile_page)
            parts.name_profile_page();
    } else if (row >= 12 && row <= 17) {
        host.profiles->profiles[profile & 3].active[fighter()] = static_cast<uint8_t>(row - 12);
        changed();
        hovered = -1;
        show();
        refresh();
    } else if (row == 18) {
        if (parts.options_page)
            parts.options_page();
    } else if (row >= 19 && row <= 102) {
        keep_entry(row - 19);
    } else if (row == 103) {
        toggle_zk1();
    } else if (row == 104) {
        step_stage(1);
    }
}

void Editor::row_change(int row, int step)
{
    if (row == 11) {
        profile = (profile + step) & 3;
        hovered = -1;
        show();
        refresh();
    } else if (row == 104) {
        step_stage(step);
    }
}

void Editor::row_second_action(int row)
{
    if (row >= 19 && row <= 102) {
        reset_row(row - 19);
        refresh();
    }
}

void Editor::row_changed(int row)
{
    int previous = last_row;
    last_row = row;
    hovered = row > 18 ? row - 19 : -1;
    selection_time = now();
    if (row >= 2 && row <= 8 && row != tab + 2) {
        // Coming back from the list, the selection returns to the open tab.
        if (previous > 18) {
            host.menu->select(tab + 2);
            return;
        }
        tab = row - 2;
    }
    refresh();
}

void Editor::tab_step(int step)
{
    int t = host.menu->selected() - 2;
    Profile& p = host.profiles->profiles[profile & 3];
    for (;;) {
        t += step;
        if (t < 0) {
            host.menu->select(12 + p.active[fighter()]);
            return;
        }
        if (t >= tab_count())
            return;
        bool zk1_usable = all_open() || !progress_record() || rank() >= 10;
        if (t < 6 && host.zk1_model && shown_look().zk1 && zk1_usable)
            continue;
        host.menu->select(t + 2);
        return;
    }
}

bool Editor::first_column(int k)
{
    if (tab <= 3) {
        int c = part_entry_count(tab);
        int columns = c > 28 ? 3 : 2;
        int rows = (std::min(c, 84) + columns - 1) / columns;
        return k < rows;
    }
    if (tab == 4)
        return k % 21 == 0;
    if (tab == 5)
        return k == 0 || k == 16;
    return true;
}

void Editor::camera_reset()
{
    target = view(tab, fighter(), framed_eyes);
    easing = true;
    reset_pending = true;
}

bool Editor::event(const SDL_Event& e)
{
    Menu& menu = *host.menu;
    const int n = menu.selected();
    Profile& p = host.profiles->profiles[profile & 3];
    auto active_row = [&] { return 12 + p.active[fighter()]; };

    bool key_down = e.type == SDL_KEYDOWN;
    SDL_Keycode sym = key_down ? e.key.keysym.sym : 0;
    Uint8 pad = e.type == SDL_CONTROLLERBUTTONDOWN ? e.cbutton.button : static_cast<Uint8>(SDL_CONTROLLER_BUTTON_INVALID);

    if (sym == SDLK_UP || pad == SDL_CONTROLLER_BUTTON_DPAD_UP) {
        if (n >= 12 && n <= 18) {
            menu.select(11);
            return true;
        }
        if (n >= 2 && n <= 8) {
            tab_step(-1);
            return true;
        }
        return false;
    }
    if (sym == SDLK_DOWN || pad == SDL_CONTROLLER_BUTTON_DPAD_DOWN) {
        if (n == 0 || n == 1 || n == 11) {
            menu.select(active_row());
            return true;
        }
        if (n >= 2 && n <= 8) {
            tab_step(1);
            return true;
        }
        return false;
    }
    if (sym == SDLK_RIGHT || pad == SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
        if (n >= 2 && n <= 8) {
            if (entry_exists(tab, 0) && (tab > 3 || host.item_models))
                menu.select(19);
            return true;
        }
        return false;
    }
    if (sym == SDLK_LEFT || pad == SDL_CONTROLLER_BUTTON_DPAD_LEFT) {
        if (n >= 2 && n <= 8)
            return true;
        if (n >= 19 && first_column(n - 19)) {
            menu.select(tab + 2);
            return true;
        }
        return false;
    }
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        for (int i = 0; i < 10; ++i)
            if (e.key.keysym.scancode == kCameraKeys[i]) {
                keys[i] = key_down;
                return true;
            }
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Keys let go while another window has the focus never come up here.
        std::fill(std::begin(keys), std::end(keys), false);
        dragging = false;
        return false;
    }
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        if (parts.in_picture && parts.in_picture(e.button.x, e.button.y) && menu.row_under_mouse() == -1) {
            dragging = true;
            return true;
        }
        return false;
    }
    if (e.type == SDL_MOUSEMOTION) {
        if (!dragging)
            return false;
        if (!reset_pending)
            easing = false;
        camera.yaw += 0.4f * static_cast<float>(e.motion.xrel);
        camera.pitch -= 0.003f * static_cast<float>(e.motion.yrel);
        clamp_camera(camera);
        return true;
    }
    if (e.type == SDL_MOUSEBUTTONUP) {
        if (!dragging)
            return false;
        dragging = false;
        return true;
    }
    if (e.type == SDL_MOUSEWHEEL) {
        if (!parts.in_picture || !parts.in_picture(e.wheel.mouseX, e.wheel.mouseY))
            return false;
        if (!reset_pending)
            easing = false;
        camera.distance -= 0.25f * e.wheel.preciseY;
        clamp_camera(camera);
        return true;
    }
    if (key_down && !e.key.repeat) {
        Uint16 mod = e.key.keysym.mod;
        switch (sym) {
        case SDLK_TAB: step_stage(mod & KMOD_SHIFT ? -1 : 1); return true;
        case SDLK_e:
        case SDLK_PAGEDOWN: step_fighter(1); return true;
        case SDLK_q:
        case SDLK_PAGEUP: step_fighter(-1); return true;
        case SDLK_r:
            if (parts.random_look)
                parts.random_look();
            menu.refresh_if_open();
            return true;
        case SDLK_c:
            if (!(mod & kCommandKeys))
                return false;
            if (parts.copy_code)
                parts.copy_code();
            return true;
        case SDLK_v:
            if (!(mod & kCommandKeys))
                return false;
            if (parts.paste_code)
                parts.paste_code();
            menu.refresh_if_open();
            return true;
        case SDLK_HOME: camera_reset(); return true;
        default: return false;
        }
    }
    switch (pad) {
    case SDL_CONTROLLER_BUTTON_X:  // west
        if (n >= 19) {
            reset_row(n - 19);
            menu.refresh_if_open();
        }
        return true;
    case SDL_CONTROLLER_BUTTON_Y:  // north
        if (parts.random_look)
            parts.random_look();
        menu.refresh_if_open();
        return true;
    case SDL_CONTROLLER_BUTTON_BACK: step_stage(1); return true;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: camera_reset(); return true;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: step_fighter(-1); return true;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: step_fighter(1); return true;
    default: return false;
    }
}

void Editor::picture(SDL_Renderer* renderer, const SDL_FRect& rect)
{
    const uint64_t t = now();
    // Try the entry under the selection on once it has rested for 150 ms.
    if (t - selection_time > 149999999) {
        orvex2::Zk4Look look = shown_look();
        if (hovered >= 0 && entry_exists(tab, hovered) && !(tab == 4 && hovered % 21 == host.palette_size) &&
            !(tab == 5 && (hovered == 3 || hovered == 20)))
            look = with_entry(look, tab, hovered, true);
        show_look(look);
    }
    if (host.zoom)
        zoom = host.zoom();
    float dt = last_tick != 0 && last_tick < t ? std::min(static_cast<float>(t - last_tick) / 1e9f, 0.1f) : 0.0f;
    bool eyes = tab == 5 && hovered > 15;
    if (tab != framed_tab || fighter() != framed_fighter || eyes != framed_eyes ||
        (std::fabs(zoom - framed_zoom) > 0.005f && (easing || camera == target))) {
        framed_tab = tab;
        framed_fighter = fighter();
        framed_eyes = eyes;
        framed_zoom = zoom;
        target = view(tab, fighter(), eyes);
        easing = true;
        reset_pending = false;
    }
    if (dt > 0) {
        float turn = static_cast<float>((keys[kD] || keys[kL]) - (keys[kA] || keys[kJ]));
        float dist = static_cast<float>((keys[kS] || keys[kK]) - (keys[kW] || keys[kI]));
        float tilt = static_cast<float>(keys[kU] - keys[kM]);
        if (parts.pads) {
            auto axis = [](Sint16 v) {
                float a = static_cast<float>(v) / 32767.0f;
                return std::fabs(a) < 0.2f ? 0.0f : a;
            };
            for (const auto& pad : parts.pads()) {
                turn += axis(pad[0]);
                tilt -= axis(pad[1]);
                dist += axis(pad[2]) - axis(pad[3]);
            }
        }
        if ((turn != 0 || dist != 0 || tilt != 0) && !reset_pending)
            easing = false;
        camera.yaw = wrap_degrees(camera.yaw + turn * 120.0f * dt);
        camera.distance = std::clamp(camera.distance + dist * 1.6f * dt, 0.6f, 4.2f);
        camera.pitch = std::clamp(camera.pitch - tilt * 0.45f * dt, 0.0f, 1.0f);
        if (easing) {
            float a = 1.0f - std::exp(-12.0f * dt);
            // The shorter way round.
            float d = std::fmod(std::fmod(target.yaw - camera.yaw, 360.0f) + 540.0f, 360.0f) - 180.0f;
            camera.yaw += a * d;
            camera.distance += a * (target.distance - camera.distance);
            camera.pitch += a * (target.pitch - camera.pitch);
            float left = std::fmod(std::fmod(target.yaw - camera.yaw, 360.0f) + 540.0f, 360.0f) - 180.0f;
            if (std::fabs(left) < 0.2f && std::fabs(target.distance - camera.distance) < 0.002f &&
                std::fabs(target.pitch - camera.pitch) < 0.002f) {
                camera = target;
                easing = reset_pending = false;
            }
            clamp_camera(camera);
        }
    }
    last_tick = t;
    picture_rect = rect;
    if (!(camera == last_sent) && host.camera) {
        host.camera(camera.yaw, camera.distance, camera.pitch);
        last_sent = camera;
    }
    if (host.draw_picture)
        host.draw_picture(renderer, rect);
}

bool Editor::colour_commit(int target_part, const std::string& text, std::string& error)
{
    if (text.size() != 6) {
        error = note(Note::hex_six, "");
        return false;
    }
    uint32_t value = (static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16)) & 0xFFFFFFu) | 0x1000000u;
    orvex2::Zk4Look l = shown_look();
    if (target_part >= 0 && target_part <= 3) {
        l.rgb[target_part] = value;
        l.colours[target_part] = 1;
    } else if (target_part == 4) {
        l.eye_rgb = value;
        l.eyes = 1;
    } else if (target_part == 5) {
        l.hair_rgb = value;
        l.hair = 1;
    }
    write_back(l);
    changed();
    show();
    return true;
}

void Editor::options_clear()
{
    LookSlot& slot = chosen_slot();
    slot.name.clear();
    slot.look = orvex2::Zk4Look{};
    changed();
    hovered = -1;
    show();
}

void Editor::options_back()
{
    host.menu->back();
}

} // namespace customise
