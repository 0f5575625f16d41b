// The pages behind the top page's rows: More, play by address with its
// join page, and the room code page.
#include "online/online.h"
#include "online/rooms2/client.h"
#include "online_menu/edit.h"
#include "online_menu/online_menu.h"
#include "ui/html.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <memory>

namespace online_menu {
namespace {

// A key row with help text. The action may be empty, as for the port row, which works through
// value and change instead.
menu_item text_row(tr::text label, tr::text help, std::function<void()> action)
{
    menu_item it = key_row(tr::str(label), std::move(action));
    it.help = tr::str(help);
    return it;
}

// The row keeps a pointer to the menu, which must therefore outlive it.
menu_item back_row(game_menu& menu)
{
    game_menu* m = &menu;
    return key_row(tr::str(tr::BACK), [m] { m->back(); });
}

// One row per key, then DELETE; `type` gets each key's character.
void key_rows(menu_page& page, const std::shared_ptr<Entry>& entry, const std::string& keys,
              std::function<void(char)> type)
{
    // The keys come first and in order, so a row's index is also its character's index in keys;
    // DELETE follows, and the address page adds OK after that. Each row holds its own copy of
    // type.
    for (char c : keys)
        page.items.push_back(key_row(std::string(1, c), [type, c] { type(c); }));
    page.items.push_back(key_row(tr::str(tr::KEY_DELETE), [entry] { delete_last(*entry); }));
}

} // namespace

// The rows hold pointers to online, settings and menu, so all three must outlive the page. A page
// behind a row is built when the row is chosen and so starts from the settings of that moment.
menu_page more_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved)
{
    menu_page page;
    page.title = tr::str(tr::P_MORE);
    page.start = -1;
    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    page.items.push_back(text_row(tr::PLAY_BY_ADDRESS, tr::PLAY_BY_ADDRESS_HELP,
                                  [o, s, m, saved] { m->push(address_page(*o, *s, *m, saved)); }));
    page.items.push_back(text_row(tr::SETTINGS, tr::SETTINGS_HELP,
                                  [o, s, m, saved] { m->push(settings_page(*o, *s, *m, saved)); }));
    page.items.push_back(back_row(menu));
    return page;
}

menu_page address_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved)
{
    // Checked here because the port row calls saved later without testing it.
    assert(saved);
    menu_page page;
    page.title = tr::str(tr::P_PLAY_ADDRESS);
    page.note = tr::str(tr::ADDR_PAGE_NOTE);
    page.start = -1;
    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    // Shared by the host row's action, which writes it, and its status, which reads it; it lives
    // as long as either callback does.
    auto failure = std::make_shared<std::string>();

    menu_item host = text_row(tr::ADDR_HOST, tr::ADDR_HOST_HELP, [o, s, m, saved, failure] {
        // Hosting starts only from the callback after the name has been asked for. On success this
        // page is taken off before the next is shown; on failure it stays, and the refresh brings
        // up the reason.
        ask_name(*s, *m, saved, [o, s, m, saved, failure] {
            tr::line why;
            if (o->host_by_address(*s, why)) {
                m->back();
                show_page(*o, *s, *m, saved);
                return;
            }
            *failure = tr::render_in(why, tr::current_language);
            m->refresh();
        });
    });
    host.status = [failure] { return *failure; };
    page.items.push_back(std::move(host));

    page.items.push_back(text_row(tr::ADDR_JOIN, tr::ADDR_JOIN_HELP, [o, s, m, saved] {
        ask_name(*s, *m, saved, [o, s, m, saved] { m->push(join_address_page(*o, *s, *m, saved)); });
    }));

    menu_item port = text_row(tr::ADDR_PORT, tr::ADDR_PORT_HELP, {});
    port.value = [s] { return std::to_string(s->port); };
    port.change = [s, saved](int step) {
        // The ends hold: a step up from 65535 stays there, as does a step down from 1024. saved
        // runs even when the number didn't change.
        s->port = std::clamp(s->port + step, 1024, 65535);
        saved();
    };
    page.items.push_back(std::move(port));
    page.items.push_back(back_row(menu));
    return page;
}

menu_page join_address_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved)
{
    assert(saved);
    menu_page page;
    page.title = tr::str(tr::P_JOIN_ADDRESS);
    page.start = 0;
    page.text_input = true;
    // One entry is shared by the key rows, the drawing, the events and OK, so typing by pad and by
    // keyboard edits the same text.
    auto entry = std::make_shared<Entry>();
    entry->text = settings.address;
    // The saved address is shown in capitals. The cast matters because toupper is undefined for a
    // negative char.
    for (char& ch : entry->text)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));

    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    auto ok = [entry, o, s, m, saved] {
        // What is used and stored is the filtered address, not the raw text. If nothing is left
        // after filtering, the page stays open with a message and the saved address is untouched.
        const std::string address = address_filter(entry->text);
        if (address.empty()) {
            entry->problem = tr::str(tr::ADDR_TYPE);
            return;
        }
        // Kept even when the join fails, so it is offered again.
        s->address = address;
        saved();
        tr::line why;
        if (!o->join_by_address(*s, why)) {
            entry->problem = tr::render_in(why, tr::current_language);
            return;
        }
        // Two steps back: this page and the address page it was opened from, so neither is left
        // under the page shown next.
        m->back();
        m->back();
        show_page(*o, *s, *m, saved);
    };
    // The limit of 64 is repeated in the edit_key call below; the two must agree, or pad and
    // keyboard would allow different lengths.
    key_rows(page, entry, address_keys, [entry](char c) { type_into(*entry, address_keys, 64, c); });
    page.items.push_back(key_row(tr::str(tr::KEY_OK), ok));
    page.html = [entry](int selected, bool pad) {
        std::string out = frame_head(tr::ADDR_TITLE, tr::ADDR_SUB);
        // The typed text is escaped before it goes into the page, and an empty entry is drawn as a
        // space that doesn't collapse.
        out += "<div class=\"address\">" + (entry->text.empty() ? std::string("&nbsp;") : html_escape(entry->text)) +
               "</div>";
        out += pad ? keyboard(address_keys, 14, selected, true, "name") : typed_block(tr::ADDR_LETTERS);
        out += problem_line(*entry) + "</div>";
        if (pad)
            out += hint_foot({{"A", nullptr, tr::HINT_TYPE},
                              {"X", nullptr, tr::HINT_DELETE},
                              {"Start", nullptr, tr::HINT_JOIN},
                              {"B", nullptr, tr::HINT_CANCEL}});
        else
            out += hint_foot_2({{nullptr, "Enter", tr::HINT_JOIN},
                                {nullptr, "Backspace", tr::HINT_DELETE},
                                {nullptr, "Esc", tr::HINT_CANCEL}});
        return out + "</div>";
    };
    // The last callback is empty because an address has no set length at which it could submit
    // itself, unlike the code page.
    page.on_event = [m, entry, ok](const SDL_Event& ev) {
        return edit_key(*m, *entry, address_keys, 64, ev, ok, [m] { m->back(); }, [] {});
    };
    return page;
}

menu_page code_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved)
{
    menu_page page;
    page.title = tr::str(tr::P_ENTER_CODE);
    page.start = 0;
    page.text_input = true;
    auto entry = std::make_shared<Entry>();

    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    auto submit = [entry, o, s, m, saved] {
        // OK can be pressed at any length, so the size is tested here as well as in complete.
        if (entry->text.size() != 6) {
            entry->problem = tr::str(tr::CODE_NEEDS_6);
            return;
        }
        // The lobby says what the code names: a room that keeps a line, a
        // room of the first kind, or a match to watch.
        tr::line why(tr::NOTHING_TO_TRY);
        const std::string code = entry->text;
        online::Room2Client* rooms = online::rooms2_of(*o);
        // Without a room client, why still holds the text it was made with, and that is what the
        // player sees.
        if (!rooms || !rooms->enter(*s, code, why, false)) {
            entry->problem = tr::render_in(why, tr::current_language);
            return;
        }
        // Goes back until the page titled Online is on top, however many pages lie between. The
        // size test keeps the last page from being removed if that title is never found.
        const std::string online_title = tr::str(tr::P_ONLINE);
        while (m->pages.size() > 1 && m->top_title() != online_title)
            m->back();
        show_page(*o, *s, *m, saved);
    };
    // Joins by itself at the sixth character, from the key rows and from edit_key alike; a shorter
    // code does nothing.
    auto complete = [entry, submit] {
        if (entry->text.size() == 6)
            submit();
    };
    key_rows(page, entry, code_letters, [entry, complete](char c) {
        if (type_into(*entry, code_letters, 6, c))
            complete();
    });
    page.html = [entry](int selected, bool pad) {
        std::string out = frame_head(tr::CODE_TITLE, tr::CODE_SUB);
        out += std::string("<div style=\"margin-top: ") + (pad ? "36" : "64") + "dp\">" +
               code_boxes(entry->text, "", true, true, "set") + "</div>";
        if (pad) {
            out += keyboard(code_letters, 11, selected, false, "code");
        } else {
            // The string closes the element it's put into and opens another at its end, so the
            // text before and after the keys become elements of their own beside them. The
            // translation is escaped before the keys go in; the other way round the markup would
            // show as text.
            const std::string keys = "</div><div class=\"key\">Ctrl</div><div>+</div><div class=\"key\">V</div><div>";
            std::string line = "<div>" + tr::format_str(html_escape(tr::str(tr::CODE_PASTE)), {{"keys", keys}}) +
                               "</div>";
            // A translation with {keys} at either end leaves an empty element behind.
            for (std::size_t at; (at = line.find("<div></div>")) != std::string::npos;)
                line.erase(at, 11);
            out += "<div class=\"typed\"><div class=\"line\">" + line + "</div><div class=\"small\">" +
                   html_escape(tr::str(tr::CODE_JOINS_ITSELF)) + "</div></div>";
        }
        out += problem_line(*entry) + "</div>";
        if (pad)
            out += hint_foot({{"A", nullptr, tr::HINT_TYPE},
                              {"X", nullptr, tr::HINT_DELETE},
                              {"Y", nullptr, tr::HINT_PASTE},
                              {"B", nullptr, tr::HINT_BACK}});
        else
            out += hint_foot_2({{nullptr, "Backspace", tr::HINT_DELETE}, {nullptr, "Esc", tr::HINT_BACK}});
        return out + "</div>";
    };
    // The 6 here has to match the key rows' limit and the size tests above, or a code could never
    // be completed.
    page.on_event = [m, entry, submit, complete](const SDL_Event& ev) {
        return edit_key(*m, *entry, code_letters, 6, ev, submit, [m] { m->back(); }, complete);
    };
    return page;
}

} // namespace online_menu
