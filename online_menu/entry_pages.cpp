// The online entry pages that store into the online settings: player name and room name.
#include "online_menu/edit.h"
#include "online_menu/online_menu.h"
#include "ui/html.h"

#include <cassert>
#include <memory>

namespace online_menu {

// Builds the player name and room name pages around an Entry that each page's closures share. Pad
// rows type into it one key at a time, while events go through edit_key; the HTML closure reads it
// back. Nothing reaches the settings until the page's `ok` closure has filtered the text and found
// something left; it then stores the name, calls `saved` and closes the page. The settings and the
// menu are held by pointer, so both must outlive the page.
menu_item key_row(std::string label, std::function<void()> action)
{
    menu_item it;
    it.label = std::move(label);
    it.action = std::move(action);
    return it;
}

// Leaves two divs open, `scr` and `col`. The caller closes `col` after the problem line and `scr`
// after the footer.
std::string frame_head(tr::text title, tr::text sub)
{
    return "<div class=\"scr\"><div class=\"col\"><div class=\"title\">" + html_escape(tr::str(title)) +
           "</div><div class=\"sub\">" + html_escape(tr::str(sub)) + "</div>";
}

std::string typed_block(tr::text letters)
{
    return "<div class=\"typed\"><div>" + html_escape(tr::str(tr::JUST_TYPE_IT)) + "</div><div class=\"small\">" +
           html_escape(tr::str(letters)) + "</div></div>";
}

std::string problem_line(const Entry& e)
{
    return e.problem.empty() ? std::string() : "<div class=\"problem\">" + html_escape(e.problem) + "</div>";
}

namespace {

std::string save_foot(bool pad)
{
    if (pad)
        return hint_foot({{"A", nullptr, tr::HINT_TYPE},
                          {"X", nullptr, tr::HINT_DELETE},
                          {"Start", nullptr, tr::HINT_SAVE},
                          {"B", nullptr, tr::HINT_CANCEL}});
    return hint_foot_2(
        {{nullptr, "Enter", tr::HINT_SAVE}, {nullptr, "Backspace", tr::HINT_DELETE}, {nullptr, "Esc", tr::HINT_CANCEL}});
}

// Rows of an entry page: one per key, DELETE, then OK; the name pages'
// DELETE row leaves the problem line as it is.
void add_rows(menu_page& page, const std::shared_ptr<Entry>& entry, const std::string& keys,
              const std::string& alphabet, std::size_t limit, std::function<void()> ok)
{
    // Row order must match what keyboard() expects: key i is row i, then DELETE, then OK. The 39
    // name keys take rows 0 to 38, DELETE is 39 and OK 40. The closures keep `alphabet` by
    // reference, so it must outlive the page; a temporary would dangle.
    for (char c : keys)
        page.items.push_back(key_row(std::string(1, c), [entry, &alphabet, limit, c] {
            type_into(*entry, alphabet, limit, c);
        }));
    page.items.push_back(key_row(tr::str(tr::KEY_DELETE), [entry] {
        if (!entry->text.empty())
            entry->text.pop_back();
    }));
    page.items.push_back(key_row(tr::str(tr::KEY_OK), std::move(ok)));
}

} // namespace

// `saved` is required but `then` may be empty. Editing works on a copy of the stored name, so
// cancelling leaves the settings as they were.
menu_page name_page(OnlineSettings& settings, game_menu& menu, std::function<void()> saved,
                    std::function<void()> then)
{
    assert(saved);
    menu_page page;
    page.title = tr::str(tr::P_YOUR_NAME);
    page.start = 0;
    page.text_input = true;
    auto entry = std::make_shared<Entry>();
    entry->text = settings.name;

    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    auto ok = [entry, s, m, saved, then] {
        // The filtered text is what gets tested and stored, not the raw entry. If nothing is left,
        // the page stays open with the problem line set.
        std::string name = player_name_filter(entry->text);
        if (name.empty()) {
            entry->problem = tr::str(tr::NAME_NEEDS);
            return;
        }
        s->name = name;
        saved();
        // The page is off the stack before `then` runs, so it may push freely.
        m->back();
        if (then)
            then();
    };
    // The limit of 10 appears three times on this page: here for the rows, in text_boxes for the
    // boxes shown, and in edit_key for typing and pasting. Change them together.
    add_rows(page, entry, name_keys, name_letters, 10, ok);
    page.html = [entry](int selected, bool pad) {
        std::string out = frame_head(tr::NAME_TITLE, tr::NAME_SUB);
        out += "<div style=\"margin-top: 64dp\">" + text_boxes(entry->text, 10, "nm", true, false, "set") + "</div>";
        out += pad ? keyboard(name_keys, 14, selected, true, "name") : typed_block(tr::NAME_LETTERS);
        out += problem_line(*entry) + "</div>" + save_foot(pad) + "</div>";
        return out;
    };
    page.on_event = [m, entry, ok](const SDL_Event& ev) {
        // Enter and the Start button run the same `ok` as the OK row. The last callback does
        // nothing, but it can't be left empty because edit_key asserts that all three are set.
        return edit_key(*m, *entry, name_letters, 10, ev, ok, [m] { m->back(); }, [] {});
    };
    return page;
}

// Cancelling the name page drops `then` without running it. `saved` is only used, and only
// checked, when the page has to open.
void ask_name(OnlineSettings& settings, game_menu& menu, std::function<void()> saved, std::function<void()> then)
{
    assert(then);
    if (!settings.name.empty()) {
        then();
        return;
    }
    menu.push(name_page(settings, menu, std::move(saved), std::move(then)));
}

// The fallback is worked out on each call and not stored, so it follows the player's name: ALEX
// passes "ALEX'S ROOM" through the filter.
std::string room_name(const OnlineSettings& settings)
{
    if (!settings.room_name.empty())
        return settings.room_name;
    return name_filter(settings.name + "'S ROOM");
}

// Opens with the fallback already typed in when no room name is stored. Pressing OK on it
// unchanged stores it, and from then on the room name no longer follows the player's name.
menu_page room_name_page(OnlineSettings& settings, game_menu& menu, std::function<void()> saved)
{
    assert(saved);
    menu_page page;
    page.title = tr::str(tr::P_ROOM_NAME);
    page.start = 0;
    page.text_input = true;
    auto entry = std::make_shared<Entry>();
    entry->text = room_name(settings);

    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    auto ok = [entry, s, m, saved] {
        std::string name = name_filter(entry->text);
        if (name.empty()) {
            entry->problem = tr::str(tr::ROOM_NAME_NEEDS);
            return;
        }
        s->room_name = name;
        saved();
        m->back();
    };
    add_rows(page, entry, room_name_keys, room_name_letters, 16, ok);
    page.html = [entry](int selected, bool pad) {
        std::string out = frame_head(tr::ROOM_NAME_TITLE, tr::ROOM_NAME_SUB);
        out += "<div class=\"roomname\">" + html_escape(entry->text) + "<span class=\"caret\"></span></div>";
        out += pad ? keyboard(room_name_keys, 14, selected, true, "name") : typed_block(tr::ROOM_NAME_LETTERS);
        out += problem_line(*entry) + "</div>" + save_foot(pad) + "</div>";
        return out;
    };
    page.on_event = [m, entry, ok](const SDL_Event& ev) {
        return edit_key(*m, *entry, room_name_letters, 16, ev, ok, [m] { m->back(); }, [] {});
    };
    return page;
}

} // namespace online_menu
