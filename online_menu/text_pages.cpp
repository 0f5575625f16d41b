// The general entry pages other menus open: a name-like text, a free comment and a colour code.
#include "online_menu/edit.h"
#include "online_menu/online_menu.h"
#include "ui/html.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace online_menu {
namespace {

// Chooses everything that differs between the pages: the accepted characters, the on-screen keys,
// the layout, the trimming on accept and the event handling. A new kind needs a branch in each of
// those places.
enum class Kind { text, comment, hex };

// The comment page takes any printable ASCII byte as it is, case kept.
bool type_printable(Entry& e, std::size_t max, const char* data, std::size_t len)
{
    // Remembers whether any byte got in, both for the return value and for clearing the message
    // below.
    bool added = false;
    for (std::size_t i = 0; i < len; ++i) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        // Bytes are judged one at a time. Each byte of a non-ASCII UTF-8 character is above 126,
        // so such characters drop out whole, as do control characters. Once the text holds max
        // bytes, the rest is ignored.
        if (b >= 32 && b <= 126 && e.text.size() < max) {
            e.text += char(b);
            added = true;
        }
    }
    // An old problem message goes away only when the text has changed; input that was refused
    // entirely leaves it showing.
    if (added)
        e.problem.clear();
    return added;
}

void paste_printable(Entry& e, std::size_t max)
{
    // SDL hands over a buffer that the caller must release with SDL_free, so the text is copied
    // into the entry first. Line breaks in it are dropped by the filter: "a", a newline and "b"
    // paste as "ab".
    char* text = SDL_GetClipboardText();
    if (!text)
        return;
    type_printable(e, max, text, std::strlen(text));
    SDL_free(text);
}

std::string trim_end(std::string s)
{
    // When there is nothing but spaces the search returns npos and the whole string is erased. For
    // "ab  " the last kept index is 1, so erasing starts at 2.
    std::size_t last = s.find_last_not_of(' ');
    s.erase(last == std::string::npos ? 0 : last + 1);
    return s;
}

// Strips spaces only, from both ends: "  hi " first becomes "  hi", then "hi".
std::string trim_both(const std::string& s)
{
    std::string t = trim_end(s);
    std::size_t first = t.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : t.substr(first);
}

// What stays fixed while a page is open. The page's html callback keeps its own copy, so it does
// not depend on the references given to entry_page.
struct PageSetup {
    Kind kind;
    std::string title;
    std::string sub;
    std::size_t max;
};

// Draws the page from the current entry without changing it. Pad mode uses a smaller top margin
// and adds the on-screen keys; keyboard mode shows a short typing hint instead.
std::string page_rml(const PageSetup& p, const Entry& e, int selected, bool pad)
{
    const bool comment = p.kind == Kind::comment;
    const std::string margin = comment ? (pad ? "24dp" : "48dp") : (pad ? "36dp" : "64dp");
    std::string out = "<div class=\"scr\"><div class=\"col\"><div class=\"title\">" + html_escape(p.title) +
                      "</div><div class=\"sub\">" + html_escape(p.sub) + "</div>";
    out += "<div style=\"margin-top: " + margin + "\">";
    switch (p.kind) {
    case Kind::text: out += text_boxes(e.text, p.max, "nm", true, false, "set") + "</div>"; break;
    case Kind::comment: {
        // Two rows split at half the maximum; the caret moves down once the first row is full.
        const std::size_t h = (p.max + 1) / 2;
        const std::size_t len = e.text.size();
        // The caret is on for exactly one of the two rows. With rows of 20, a text of 19 keeps it
        // in the first and a text of 20 moves it to the second.
        out += text_boxes(e.text.substr(0, std::min(len, h)), h, "nm", len < h, false, "set");
        out += "</div><div style=\"margin-top: 8dp\">";
        out += text_boxes(len > h ? e.text.substr(h) : std::string(), p.max - h, "nm", len >= h, false, "set");
        out += "</div>";
        break;
    }
    case Kind::hex:
        out += code_boxes(e.text, "nm", true, false, "set") + "</div>";
        // The swatch under the boxes takes the typed colour only when all six digits are there; a
        // shorter text leaves it transparent.
        out += "<div style=\"margin: 18dp auto 0dp auto; width: 160dp; height: 44dp; border-radius: 6dp; border: "
               "2dp #ffffff40; background-color: " +
               (e.text.size() == 6 ? "#" + e.text : std::string("transparent")) + ";\"></div>";
        break;
    }
    if (pad) {
        // selected counts through the page's items, which entry_page adds in the order of these
        // same key strings. Reordering one without the other would highlight a different key from
        // the one that gets typed.
        switch (p.kind) {
        case Kind::text: out += keyboard(name_keys, 14, selected, true, "name"); break;
        case Kind::comment: out += keyboard(comment_keys, 19, selected, true, "name"); break;
        case Kind::hex: out += keyboard(hex_keys, 8, selected, true, "name"); break;
        }
    } else {
        out += "<div class=\"typed\"><div>" + html_escape(tr::str(tr::JUST_TYPE_IT)) + "</div>";
        // The comment page gets no list of letters, as it takes any printable ASCII character.
        if (p.kind == Kind::text)
            out += "<div class=\"small\">" + html_escape(tr::str(tr::NAME_LETTERS)) + "</div>";
        else if (p.kind == Kind::hex)
            out += "<div class=\"small\">" + html_escape(tr::str(tr::HEX_LETTERS)) + "</div>";
        out += "</div>";
    }
    if (!e.problem.empty())
        out += "<div class=\"problem\">" + html_escape(e.problem) + "</div>";
    out += "</div>";
    if (pad)
        out += hint_foot({{"A", nullptr, tr::HINT_TYPE},
                          {"X", nullptr, tr::HINT_DELETE},
                          {"Start", nullptr, tr::HINT_SAVE},
                          {"B", nullptr, tr::HINT_CANCEL}});
    else
        out += hint_foot_2({{nullptr, "Enter", tr::HINT_SAVE},
                            {nullptr, "Backspace", tr::HINT_DELETE},
                            {nullptr, "Esc", tr::HINT_CANCEL}});
    return out + "</div>";
}

menu_item row(std::string label, std::function<void()> action)
{
    menu_item it;
    it.label = std::move(label);
    it.action = std::move(action);
    return it;
}

// Builds a page of any kind. The key rows, the drawing callback and the event handler are separate
// closures that work on one shared entry, so text typed with the pad or the keyboard ends up in
// the same place. check has the last word on whether the page may close.
menu_page entry_page(game_menu& menu, Kind kind, const std::string& title, const std::string& sub,
                     const std::string& initial, std::size_t max, Check check)
{
    menu_page page;
    page.title = title;
    page.start = 0;
    page.text_input = true;

    // Shared ownership keeps the text and the flag alive after this function returns, for as long
    // as the page's callbacks hold them.
    auto entry = std::make_shared<Entry>();
    auto fresh = std::make_shared<bool>(false);
    const std::string& keys = kind == Kind::text ? name_keys : kind == Kind::comment ? comment_keys : hex_keys;
    // How a character is typed on this page, for its key rows and its starting text.
    auto type = [kind, max](Entry& e, const char* data, std::size_t len) {
        // The comment page adds its bytes through type_printable; the other two use type_into with
        // their own letter set. The colour page is held to six whatever max says.
        switch (kind) {
        case Kind::text: return type_into(e, name_letters, max, data, len);
        case Kind::comment: return type_printable(e, max, data, len);
        case Kind::hex: return type_into(e, hex_keys, 6, data, len);
        }
        return false;
    };
    // The starting text passes through the same typing path as later input, so it meets the same
    // character set and limit.
    type(*entry, initial.data(), initial.size());
    // The colour page's first digit replaces the colour it opened with.
    *fresh = kind == Kind::hex && !entry->text.empty();

    // One item per key, in the order of the string. Each closure copies its own character, as the
    // loop variable is gone by the time the key is chosen.
    for (char c : keys)
        page.items.push_back(row(std::string(1, c), [entry, fresh, type, c] {
            // With "FF8800" at opening, choosing "1" leaves just "1". The flag is then off, so the
            // next digit is added after it.
            if (*fresh) {
                entry->text.clear();
                *fresh = false;
            }
            type(*entry, &c, 1);
        }));
    page.items.push_back(row(tr::str(tr::KEY_DELETE), [entry, fresh, kind] {
        // Deleting means the player wants to edit the opening colour, so the flag is switched off
        // and the remaining digits stay. The other kinds check for an empty text first, because
        // pop_back on an empty string is undefined.
        if (kind == Kind::hex) {
            *fresh = false;
            delete_last(*entry);
        } else if (!entry->text.empty()) {
            entry->text.pop_back();
        }
    }));
    // The callbacks keep this plain pointer, so the menu must outlive the page.
    game_menu* m = &menu;
    // Trims a copy, so a refused text stays in the boxes as typed. A name loses only trailing
    // spaces, a comment loses them at both ends, and a colour goes to check unchanged. The page
    // goes back only when check returns true; check is also given entry->problem, which page_rml
    // displays.
    auto accept = [m, entry, kind, check] {
        std::string accepted = kind == Kind::text      ? trim_end(entry->text)
                               : kind == Kind::comment ? trim_both(entry->text)
                                                       : entry->text;
        if (check(accepted, entry->problem))
            m->back();
    };
    page.items.push_back(row(tr::str(tr::KEY_OK), accept));

    PageSetup setup{kind, title, sub, kind == Kind::hex ? 6 : max};
    // Copies the setup but shares the entry, so each redraw shows the text as it stands then.
    page.html = [setup, entry](int selected, bool pad) { return page_rml(setup, *entry, selected, pad); };

    auto back = [m] { m->back(); };
    auto nothing = [] {};
    switch (kind) {
    case Kind::text:
        page.on_event = [m, entry, max, accept, back, nothing](const SDL_Event& ev) {
            return edit_key(*m, *entry, name_letters, max, ev, accept, back, nothing);
        };
        break;
    case Kind::hex:
        page.on_event = [m, entry, fresh, accept, back, nothing](const SDL_Event& ev) {
            // Decides only whether the opening colour should be emptied; the event itself still
            // goes on to edit_key below, whichever branch ran.
            if (*fresh) {
                if (ev.type == SDL_KEYDOWN) {
                    SDL_Keycode k = ev.key.keysym.sym;
                    // Backspace ends the replace mode without clearing, so that the opening colour
                    // can be shortened instead of lost.
                    if (ev.key.keysym.scancode == SDL_SCANCODE_BACKSPACE) {
                        *fresh = false;
                    } else if (!ctrl_or_cmd(ev) && ((k >= '0' && k <= '9') || (k >= 'a' && k <= 'f'))) {
                        entry->text.clear();
                        *fresh = false;
                    }
                } else if (ev.type == SDL_TEXTINPUT) {
                    unsigned char c = static_cast<unsigned char>(ev.text.text[0]);
                    // An empty event gives a zero byte and is skipped, and the test below 0x80
                    // keeps non-ASCII bytes away from toupper. If the key press already cleared
                    // the colour, the flag is off by now and the text event does not clear it
                    // again.
                    if (c && c < 0x80 && hex_keys.find(char(std::toupper(c))) != std::string::npos) {
                        entry->text.clear();
                        *fresh = false;
                    }
                } else if (ev.type == SDL_CONTROLLERBUTTONDOWN && ev.cbutton.button == SDL_CONTROLLER_BUTTON_X) {
                    *fresh = false;
                }
            }
            return edit_key(*m, *entry, hex_keys, 6, ev, accept, back, nothing);
        };
        break;
    case Kind::comment:
        page.on_event = [m, entry, max, accept, back, nothing](const SDL_Event& ev) {
            // Text is added here and the event ends, so case and punctuation stay as typed.
            if (ev.type == SDL_TEXTINPUT) {
                type_printable(*entry, max, ev.text.text, std::strlen(ev.text.text));
                return true;
            }
            if (ev.type == SDL_KEYDOWN && ev.key.keysym.scancode == SDL_SCANCODE_V && ctrl_or_cmd(ev)) {
                // A held Ctrl+V pastes once, but its repeats are still consumed.
                if (!ev.key.repeat)
                    paste_printable(*entry, max);
                return true;
            }
            if (ev.type == SDL_KEYDOWN && !ev.key.repeat && m->text_input_just_started) {
                // The key that left pad mode: type it with the case the player meant.
                const SDL_Keycode k = ev.key.keysym.sym;
                const Uint16 mod = ev.key.keysym.mod;
                // Digits are taken only without Shift, since Shift with a digit key gives a symbol
                // that depends on the keyboard layout.
                if (k >= '0' && k <= '9' && !(mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI))) {
                    char c = char(k);
                    type_printable(*entry, max, &c, 1);
                    return true;
                }
                if (k >= 'a' && k <= 'z' && !(mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) {
                    // Shift and Caps Lock cancel each other out: either one alone gives "A", both
                    // together give "a".
                    const bool upper = (((mod & KMOD_SHIFT) != 0) != ((mod & KMOD_CAPS) != 0));
                    char c = upper ? char(k - 'a' + 'A') : char(k);
                    type_printable(*entry, max, &c, 1);
                    return true;
                }
            }
            if (ev.type == SDL_CONTROLLERBUTTONDOWN && ev.cbutton.button == SDL_CONTROLLER_BUTTON_Y) {
                paste_printable(*entry, max);
                return true;
            }
            static const std::string none;
            // Whatever was not consumed above, such as the keys that accept or cancel, is left to
            // the shared handler.
            return edit_key(*m, *entry, none, max, ev, accept, back, nothing);
        };
        break;
    }
    return page;
}

} // namespace

menu_page text_page(game_menu& menu, const std::string& title, const std::string& sub, const std::string& initial,
                    unsigned long long max, Check check)
{
    return entry_page(menu, Kind::text, title, sub, initial, std::size_t(max), std::move(check));
}

menu_page comment_page(game_menu& menu, const std::string& title, const std::string& sub,
                       const std::string& initial, unsigned long long max, Check check)
{
    return entry_page(menu, Kind::comment, title, sub, initial, std::size_t(max), std::move(check));
}

// Takes no maximum, as a colour always has six digits.
menu_page hex_page(game_menu& menu, const std::string& title, const std::string& sub, const std::string& initial,
                   Check check)
{
    return entry_page(menu, Kind::hex, title, sub, initial, 6, std::move(check));
}

} // namespace online_menu
