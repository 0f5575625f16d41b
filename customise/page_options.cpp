// The pages and actions around the Customize page's active look: options,
// naming, share codes through the clipboard, own colours and a random look.
#include "customise/page.h"

#include "customise/names.h"
#include "customise/share_code.h"
#include "online_menu/online_menu.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace customise {

namespace {

// Stands in for the system clipboard while the window is hidden (the tests'
// runs), so that copying and pasting never touch the desktop's clipboard.
std::string& share_clipboard()
{
    // copy_share_code writes through the returned reference and paste_share_code reads the same
    // string, which starts out empty and lasts for the run.
    static std::string text;
    return text;
}

bool hidden_window()
{
    // Only whether the variable is set counts: with an empty value getenv still gives a non-null
    // pointer, and the window is taken as hidden.
    return std::getenv("ZK4PLAY_HIDDEN") != nullptr;
}

menu_item option_row(tr::text label, tr::text help, std::function<void()> act)
{
    menu_item r;
    r.label = tr::str(label);
    r.help = tr::str(help);
    r.action = std::move(act);
    return r;
}

// Every open gamepad's right stick and triggers, for the picture's camera.
std::vector<std::array<Sint16, 4>> open_pad_sticks()
{
    std::vector<std::array<Sint16, 4>> out;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // SDL finds open controllers by instance ID, so the device index is turned into one first.
        // The lookup gives null for a joystick that is not open as a game controller; it adds no
        // entry, so an entry's place in the result need not be its joystick's index.
        SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        if (!pad)
            continue;
        out.push_back({SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX),
                       SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY),
                       SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT),
                       SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)});
    }
    return out;
}

} // namespace

std::unique_ptr<Editor> make_editor(Host& host, game_menu& menu)
{
    // Made with empty parts first, because the callbacks below need the editor's address. They
    // hold plain pointers: handing the unique_ptr to the caller leaves the editor where it is, but
    // the menu must live as long as the callbacks are in use.
    auto editor = std::make_unique<Editor>(host, PageParts{});
    Editor* e = editor.get();
    game_menu* m = &menu;
    PageParts parts;
    parts.view_camera = [e](int tab, int fighter, bool eyes) { return view_camera(tab, fighter, eyes, e->zoom); };
    parts.in_picture = [e, m](int x, int y) {
        SDL_Window* window = m->ui ? m->ui->window : nullptr;
        int w = 0, h = 0, pw = 0, ph = 0;
        if (!window)
            return false;
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetRendererOutputSize(m->ui->renderer, &pw, &ph);
        if (w <= 0 || h <= 0)
            return false;
        // The point comes in window coordinates while picture_rect is compared in output pixels,
        // and the two differ on a high-density display. With a window 1280 wide and an output 2560
        // wide, x = 100 becomes 200.
        float px = static_cast<float>(pw) * static_cast<float>(x) / static_cast<float>(w);
        float py = static_cast<float>(ph) * static_cast<float>(y) / static_cast<float>(h);
        const SDL_FRect& b = e->picture_rect;
        // The left and top edges count as inside, the right and bottom ones do not, so a rectangle
        // of zero width or height holds no point.
        return b.x <= px && px < b.x + b.w && b.y <= py && py < b.y + b.h;
    };
    parts.random_look = [e] { random_look(*e); };
    parts.copy_code = [e, m] { copy_share_code(*e, *m); };
    parts.paste_code = [e, m] { paste_share_code(*e, *m); };
    parts.name_profile_page = [e, m] { name_profile_page(*e, *m); };
    parts.options_page = [e, m] { options_page(*e, *m); };
    parts.colour_page = [e, m](int target) { custom_colour_page(*e, *m, target); };
    parts.pads = open_pad_sticks;
    e->set_parts(std::move(parts));
    return editor;
}

void options_page(Editor& e, game_menu& menu)
{
    menu_page p;
    p.title = tr::str(tr::CU_OPTIONS);
    // Each row first closes this page, so it acts on the Customize page's state.
    auto then = [&menu](std::function<void()> act) {
        // Keeps `act` by value, since the parameter it came from is gone by the time the row is
        // chosen. The menu is held by reference and must outlive the page.
        return [&menu, act] {
            menu.back();
            act();
        };
    };
    p.items.push_back(option_row(tr::CU_RENAME, tr::CU_RENAME_HELP, then([&e, &menu] { name_look_page(e, menu); })));
    p.items.push_back(option_row(tr::CU_COPY_NEXT, tr::CU_COPY_HELP, then([&e, &menu] { copy_to_next_look(e, menu); })));
    p.items.push_back(option_row(tr::CU_SHARE, tr::CU_SHARE_HELP, then([&e, &menu] { copy_share_code(e, menu); })));
    p.items.push_back(option_row(tr::CU_PASTE, tr::CU_PASTE_HELP, then([&e, &menu] { paste_share_code(e, menu); })));
    p.items.push_back(option_row(tr::CU_CLEAR, tr::CU_CLEAR_HELP, then([&e, &menu] {
                                     e.options_clear();
                                     menu.refresh_if_open();
                                 })));
    // Wrapped in `then`, this row would call back() twice, so it calls it directly.
    p.items.push_back(option_row(tr::BACK, tr::BACK_HELP, [&menu] { menu.back(); }));
    menu.push(std::move(p));
}

void name_look_page(Editor& e, game_menu& menu)
{
    // The slot is asked for again when the text is committed, not kept from the opening. An empty
    // text is accepted here, whereas name_profile_page turns it down.
    menu.push(online_menu::text_page(menu, tr::str(tr::CU_NAME_LOOK), tr::str(tr::CU_NAME_SUB), e.chosen_slot().name, 12,
                                     [&e](const std::string& text, std::string&) {
                                         e.chosen_slot().name = text;
                                         e.host_record().looks_changed();
                                         return true;
                                     }));
}

void name_profile_page(Editor& e, game_menu& menu)
{
    // The mask keeps the index within 0..3 whatever e.profile holds; the same expression is used
    // wherever this code picks a profile, so they agree on the entry.
    Profile& prof = e.host_record().profiles->profiles[e.profile & 3];
    menu.push(online_menu::text_page(menu, tr::str(tr::CU_NAME_PROFILE), tr::str(tr::CU_NAME_SUB), prof.name, 12,
                                     [&e](const std::string& text, std::string& error) {
                                         if (text.empty()) {
                                             error = tr::str(tr::NAME_NEEDS);
                                             return false;
                                         }
                                         // Looked up afresh instead of capturing `prof`, so no
                                         // reference into the profiles outlives this function and
                                         // the name goes to the profile selected at the time of
                                         // the commit.
                                         e.host_record().profiles->profiles[e.profile & 3].name = text;
                                         e.host_record().looks_changed();
                                         return true;
                                     }));
}

void custom_colour_page(Editor& e, game_menu& menu, int target)
{
    orvex2::Zk4Look l = e.shown_look();
    // Targets up to 3 are the look's colour slots, 4 is the eyes and anything above is the hair. A
    // word of 0 means that no own colour is set, so the field then opens empty instead of showing
    // black.
    uint32_t v = target <= 3 ? l.rgb[target] : target == 4 ? l.eye_rgb : l.hair_rgb;
    menu.push(online_menu::hex_page(menu, tr::str(tr::CU_CUSTOM_TITLE), tr::str(tr::CU_CUSTOM_SUB),
                                    v ? hex_colour_text(v) : std::string(),
                                    [&e, target](const std::string& text, std::string& error) {
                                        return e.colour_commit(target, text, error);
                                    }));
}

void copy_to_next_look(Editor& e, game_menu& menu)
{
    Profile& prof = e.host_record().profiles->profiles[e.profile & 3];
    const int f = e.fighter();
    const int c = prof.active[f];
    // Tries the other five looks in order, wrapping round, and never comes back to the active one.
    // With c = 4 the order is 5, 0, 1, 2, 3; the first empty look is taken, so a filled one is not
    // overwritten.
    for (int k = 1; k < 6; ++k) {
        int d = (c + k) % 6;
        if (!prof.looks[f][d].empty())
            continue;
        // Copies the stored slot as a whole, not shown_look(). The copy becomes the active look,
        // so later edits leave the source as it was.
        prof.looks[f][d] = prof.looks[f][c];
        prof.active[f] = static_cast<uint8_t>(d);
        e.host_record().looks_changed();
        e.hovered = -1;
        e.show_look(e.shown_look());
        menu.toast(tr::format(tr::CU_COPIED_TO, {{"n", std::to_string(d + 1)}}), 2);
        menu.refresh_if_open();
        return;
    }
    // Reached only when none of the other five looks was empty; nothing has been changed by then.
    menu.toast(tr::str(tr::CU_LOOKS_FULL), 2);
}

void copy_share_code(Editor& e, game_menu& menu)
{
    // Encodes the look as it is shown, together with its fighter, which is how paste_look_code can
    // tell whose look to replace.
    std::string code = encode_look_code(e.fighter(), e.shown_look());
    if (hidden_window())
        share_clipboard() = code;
    else
        SDL_SetClipboardText(code.c_str());
    menu.toast(tr::format(tr::CU_CODE_COPIED, {{"code", code}}), 4);
}

void paste_share_code(Editor& e, game_menu& menu)
{
    std::string text;
    if (hidden_window()) {
        text = share_clipboard();
    } else if (char* clip = SDL_GetClipboardText()) {
        text = clip;
        // The text from SDL belongs to the caller and has to be released with SDL_free, after it
        // has been copied into the string.
        SDL_free(clip);
    }
    int fighter = -1;
    // A clipboard that gave no text arrives here as an empty string and goes through the same
    // check as any other text.
    if (!paste_look_code(e, text, fighter)) {
        menu.toast(tr::str(tr::CU_CODE_BAD), 3);
        return;
    }
    menu.toast(tr::format(tr::CU_CODE_PASTED, {{"fighter", fighter_name(fighter)}}), 3);
    menu.refresh_if_open();
}

bool paste_look_code(Editor& e, const std::string& text, int& fighter)
{
    // Everything is checked before the look is touched.
    orvex2::Zk4Look code;
    // Starting at the end lets a failed decode and a fighter missing from the list share one exit.
    // In the second case `fighter` has already been filled in although the result is false, so
    // callers must look at the result first.
    const int* place = std::end(kEditorFighters);
    if (decode_look_code(text, fighter, code))
        place = std::find(std::begin(kEditorFighters), std::end(kEditorFighters), fighter);
    if (place == std::end(kEditorFighters))
        return false;
    // The fighter is switched before the look is stored, so that store() works on the code's
    // fighter and not on the one shown before.
    e.fighter_position = static_cast<int>(place - std::begin(kEditorFighters));
    // The code's look goes onto the costume being edited, the other costume kept.
    e.store(code);
    return true;
}

void random_look(Editor& e)
{
    // Seeded once, at the first call; later calls go on with the same sequence.
    static std::mt19937 random{std::random_device("default")()};
    Host& h = e.host_record();
    orvex2::Zk4Look l = e.shown_look();
    // A null record means that no limits apply: the item filter and the rank test below both let
    // everything through.
    const FighterProgress* p = e.all_open() ? nullptr : e.progress_record();
    for (int part = 0; part < 4; ++part) {
        std::vector<uint8_t> list;
        for (uint8_t id : e.part_entries(part))
            if (!p || p->has_item(id))
                list.push_back(id);
        // One roll in three leaves the part at 0, the rest pick evenly from the list: with four
        // entries, each has a chance of 2/3 * 1/4 = 1/6. The empty test comes first, since the
        // pick would otherwise take a remainder by zero.
        if (list.empty() || random() % 3 == 0)
            l.items[part] = 0;
        else
            l.items[part] = list[random() % list.size()];
    }
    for (int slot = 0; slot < 4; ++slot) {
        // The max keeps the divisor at 1 or more, so an empty palette gives colour 0. The own
        // colour is cleared along with it, because a non-zero one would mark the slot as having a
        // colour of its own.
        l.colours[slot] = static_cast<uint8_t>(random() % static_cast<unsigned>(std::max(h.palette_size, 1)));
        l.rgb[slot] = 0;
    }
    if (h.hair_and_eyes) {
        l.hair = static_cast<uint8_t>(random() % 3);
        l.eyes = static_cast<uint8_t>(random() % 4);
    } else {
        l.hair = l.eyes = 0;
    }
    l.hair_rgb = l.eye_rgb = 0;
    if (h.change_moves) {
        unsigned moves = random() % 4;
        // Below rank level 9 the move set is 0 unless everything is open. Where the host does not
        // let moves change, the shown look's value is kept.
        l.moves = static_cast<uint8_t>(!p || rank_level(p->rank_points) >= 9 ? moves : 0);
    }
    e.store(l);
}

} // namespace customise
