// Text-field editing: typing through an alphabet, pasting, and the keys and pad buttons of an entry page.
#include "online_menu/edit.h"
#include "online_menu/online_menu.h"

#include <cassert>
#include <cctype>
#include <cstring>

namespace online_menu {

const std::string name_keys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!.0123456789-";
const std::string address_keys = "0123456789.:ABCDEFGHIJKLMNOPQRSTUVWXYZ-[]";
const std::string room_name_keys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!.0123456789-'";
const std::string comment_keys = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 !?.,'-:";
const std::string hex_keys = "0123456789ABCDEF";

bool type_into(Entry& e, const std::string& alphabet, std::size_t max, const char* data, std::size_t len)
{
    if (len == 0 || !data)
        return false;
    bool added = false;
    for (std::size_t i = 0; i < len; ++i) {
        if (alphabet.empty())
            break;
        unsigned char b = static_cast<unsigned char>(data[i]);
        // toupper of a byte past ASCII depends on the locale; no alphabet holds one.
        if (b >= 0x80)
            continue;
        char c = static_cast<char>(std::toupper(b));
        if (c != '\0' && alphabet.find(c) != std::string::npos && e.text.size() < max) {
            e.text += c;
            added = true;
        }
    }
    if (added)
        e.problem.clear();
    return added;
}

bool type_into(Entry& e, const std::string& alphabet, std::size_t max, char c)
{
    return type_into(e, alphabet, max, &c, 1);
}

void paste(Entry& e, const std::string& alphabet, std::size_t max)
{
    char* text = SDL_GetClipboardText();
    if (!text)
        return;
    type_into(e, alphabet, max, text, std::strlen(text));
    SDL_free(text);
}

void delete_last(Entry& e)
{
    if (!e.text.empty())
        e.text.pop_back();
    e.problem.clear();
}

bool ctrl_or_cmd(const SDL_Event& ev)
{
    return (ev.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
}

bool is_key(const SDL_Event& ev, SDL_Scancode sc)
{
    return ev.type == SDL_KEYDOWN && ev.key.keysym.scancode == sc;
}

bool edit_key(game_menu& menu, Entry& e, const std::string& alphabet, std::size_t max, const SDL_Event& ev,
              const std::function<void()>& enter, const std::function<void()>& cancel,
              const std::function<void()>& changed)
{
    assert(enter && cancel && changed);
    switch (ev.type) {
    case SDL_TEXTINPUT:
        if (type_into(e, alphabet, max, ev.text.text, std::strlen(ev.text.text)))
            changed();
        return true;
    case SDL_KEYDOWN: {
        const SDL_Keysym& ks = ev.key.keysym;
        // Backspace repeats, whatever the modifiers; no other held key does anything.
        if (ks.scancode == SDL_SCANCODE_BACKSPACE) {
            delete_last(e);
            return true;
        }
        if (ev.key.repeat)
            return true;
        if (ks.sym == SDLK_RETURN || ks.sym == SDLK_KP_ENTER) {
            enter();
            return true;
        }
        if (ks.sym == SDLK_ESCAPE) {
            cancel();
            return true;
        }
        const bool ctrl = ctrl_or_cmd(ev);
        if (ks.scancode == SDL_SCANCODE_V && ctrl) {
            paste(e, alphabet, max);
            changed();
            return true;
        }
        // The key press that switched the menu out of pad mode came before
        // text input was on, so it brings no text event of its own: type it here.
        const bool letter_or_digit = (ks.sym >= 'a' && ks.sym <= 'z') || (ks.sym >= '0' && ks.sym <= '9');
        if (menu.text_input_just_started && letter_or_digit) {
            if (ks.mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_GUI))
                return !ctrl;
            if (type_into(e, alphabet, max, char(ks.sym)))
                changed();
            return true;
        }
        if (ks.sym < 32 || ks.sym > 126)
            return false;
        // A printable key's character arrives as a text event; a shortcut is the menu's.
        return !ctrl;
    }
    case SDL_CONTROLLERBUTTONDOWN:
        switch (ev.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_B: cancel(); return true;
        case SDL_CONTROLLER_BUTTON_X: delete_last(e); return true;
        case SDL_CONTROLLER_BUTTON_Y:
            paste(e, alphabet, max);
            changed();
            return true;
        case SDL_CONTROLLER_BUTTON_START: enter(); return true;
        default: return false;
        }
    default:
        return false;
    }
}

} // namespace online_menu
