// The room browser: the lobby's rooms and quick matches under a header with
// the player's name, four actions and three filter chips, a window of ten
// rows with a scroll bar, and the selection kept across rebuilds.
#include "online_menu/browser.h"

#include "online/rooms2/client.h"
#include "online_menu/edit.h"
#include "online_menu/screens.h"
#include "ui/html.h"

#include <algorithm>

namespace online_menu {
namespace {

// Builds the room browser as a menu page and keeps it in step with the lobby. browser_page turns
// the listing into page items, restores the window and selection from browser_state(), and
// installs two callbacks: browser_html draws the screen and Keys handles input. Drawing also
// writes back to that state, so a later build finds the selected room again by its row_key.
// browser_follow, called repeatedly, replaces the page when the listing's generation changes and
// refreshes it when the player count does. Items, markup and key handling share the BrowserRow
// numbering, so they must agree on the order of rows.
std::string text(tr::text key) { return html_escape(tr::str(key)); }

// The WATCH word of a row: a running match that the lobby lets us watch;
// a Rooms 2 room is always joined.
bool watchable(const Online& o, const Online::RoomRow& r) { return r.playing && o.lobby_can_watch && !r.room2; }

// Selects a room by list index and scrolls the window just far enough to show it. Out-of-range
// indices are clamped, so callers may pass i + 1 or i - kWindowRows unchecked. An empty list does
// nothing, which also keeps the clamp's upper bound from falling below zero.
struct Select {
    game_menu* menu;
    int n;
    void operator()(int i) const
    {
        if (n == 0)
            return;
        BrowserState& st = browser_state();
        i = std::clamp(i, 0, n - 1);
        // With the window at 0, selecting room 12 gives first = 12 - 9 = 3, so the room lands on
        // the bottom line.
        if (i < st.first)
            st.first = i;
        else if (i > st.first + kWindowRows - 1)
            st.first = i - (kWindowRows - 1);
        menu->select(ROW_ROOMS + i);
    }
};

std::string row_div(int row, int selected, const std::string& cls, const std::string& inner)
{
    return "<div " + menu_row_attrs(row, selected, cls) + ">" + inner + "</div>";
}

// Called when no row is shown, whether the lobby has none, could not be asked, or the filter hid
// them. The result is markup, so the strings put into it are escaped here.
std::string empty_state(Online& o, const OnlineSettings& s)
{
    const int state = o.listing_state;
    std::string main, second;
    bool bad = false;
    if (state <= 0) {
        main = text(tr::LOOKING_FOR_ROOMS);
    } else if (state == 2) {
        main = text(tr::ONLINE_UNREACHABLE);
        second = text(tr::ONLINE_UNREACHABLE_MORE);
        bad = true;
    } else if (state == 3) {
        main = text(tr::ROOMS_OFF);
        second = text(tr::ROOMS_OFF_MORE);
    } else if (state == 4) {
        main = text(tr::NO_LOBBY);
        second = html_escape(tr::format_str("{a}: {b}", {{"a", tr::str(tr::PLAY_BY_ADDRESS)},
                                                         {"b", tr::str(tr::PLAY_BY_ADDRESS_HELP)}}));
    } else if (!o.listing(s, false).empty() && s.rooms_show != 0) {
        // The listing itself has rooms but the active filter passes none, so the message names the
        // filter and points to the one that shows every room.
        main = text(s.rooms_show == 1 ? tr::NO_OPEN_ROOMS : tr::NO_MATCHES_LISTED);
        second = text(tr::ALL_SHOWS_EVERY_ROOM);
    } else {
        main = text(tr::NO_ROOMS);
        second = text(tr::NO_ROOMS_MORE);
    }
    std::string out = std::string("<div class=\"bicon") + (bad ? " bad" : "") +
                      "\"><div style=\"top: 9dp;\"></div><div style=\"top: 19dp; right: 22dp;\"></div></div>";
    out += std::string("<div class=\"bempty") + (bad ? " bad" : "") + "\">" + main + "</div>";
    if (!second.empty())
        out += "<div class=\"bempty2\">" + second + "</div>";
    return out;
}

std::string room_html(const Online& o, const Online::RoomRow& r, int row, int selected)
{
    std::string room, host, status;
    if (r.random) {
        room = "<span class=\"qm\">" + text(tr::QUICK_MATCH_TAG) + "</span>";
        host = "<span class=\"nohost\">\xE2\x80\x94</span>";
    } else {
        std::string title = row_title(r);
        // A title of 16 bytes stays whole; one of 17 becomes its first 15 and an ellipsis. The cut
        // comes before escaping, so it cannot split an HTML entity.
        if (title.size() > 16)
            title = title.substr(0, 15) + "\xE2\x80\xA6";
        room = html_escape(title);
        host = flag_img(r.countries[0], "flag s") + html_escape(r.names[0]);
    }
    if (r.playing)
        status = "<span class=\"mark\">\xE2\x97\x8F</span><span class=\"pn\">" + flag_img(r.countries[0], "flag s") +
                 html_escape(r.names[0]) + "</span><span class=\"sc\">" + std::to_string(r.score[0]) +
                 "\xE2\x80\x93" + std::to_string(r.score[1]) + "</span><span class=\"pn\">" +
                 flag_img(r.countries[1], "flag s") + html_escape(r.names[1]) + "</span>";
    else
        status = "<span class=\"mark open\">\xE2\x97\x8B</span><span class=\"wt\">" + text(tr::ROW_OPEN) + "</span>";
    // No watchers leaves the cell blank instead of showing a zero.
    const std::string watchers = r.watchers ? std::to_string(r.watchers) : std::string();
    return row_div(row, selected, "brow",
                   "<div class=\"c1\">" + room + "</div><div class=\"c2\">" + host + "</div><div class=\"c3\">" +
                       status + "</div><div class=\"c5\">" + watchers + "</div><div class=\"c7\">" +
                       text(watchable(o, r) ? tr::ROW_WATCH : tr::ROW_JOIN) + "</div>");
}

// Draws the screen for selection `sel` and, as a side effect, records that selection in
// browser_state(). The state has to be updated before the markup is built, because the row range,
// the new-rooms count and the scroll bar are all computed from st.first.
std::string browser_html(Online& o, const OnlineSettings& s, const std::vector<Online::RoomRow>& rows,
                         const std::string& problem, int sel, bool pad)
{
    BrowserState& st = browser_state();
    const int n = int(rows.size());
    const int i = sel - ROW_ROOMS;
    // The menu can move the selection without going through Select, so the window is brought
    // around it here as well. Key and offset let the next browser_page put the same room back on
    // the same line.
    if (i >= 0 && i < n) {
        if (i < st.first)
            st.first = i;
        else if (i > st.first + kWindowRows - 1)
            st.first = i - (kWindowRows - 1);
        st.key = row_key(rows[i]);
        st.offset = i - st.first;
    } else {
        // Off the list there is no room to follow; an empty key makes the next build start on
        // header_row instead.
        st.key.clear();
        st.header_row = sel;
    }
    // At the top of the list the new rooms are no longer hidden above the window, so the count
    // starts over.
    if (st.first == 0)
        st.new_rows = 0;
    const int players = o.players_online(s);

    std::string out = "<div class=\"scr\"><div class=\"bhead\"><div class=\"btitle\">" + text(tr::ONLINE) +
                      "</div><div class=\"bgame\">" + html_escape(o.game_title) + "</div>";
    std::string chip;
    if (!s.name.empty())
        chip = "<div class=\"who\">" + text(tr::PLAYING_AS) + "</div>" + flag_img(o.my_country, "flag") +
               "<div class=\"me\">" + html_escape(s.name) + "</div>";
    else
        chip = "<div class=\"me\">" + text(tr::SET_YOUR_NAME) + "</div>";
    out += row_div(ROW_NAME, sel, "chip bchip", chip) + "</div>";

    std::string quick = text(tr::QUICK_MATCH);
    if (players > 0)
        quick += "<span class=\"abs\"><span class=\"live\"></span>" +
                 html_escape(tr::format(tr::N_ONLINE, {{"n", std::to_string(players)}})) + "</span>";
    out += "<div class=\"bacts\">" + row_div(ROW_QUICK, sel, "ab", quick) +
           row_div(ROW_CREATE, sel, "ab", text(tr::CREATE_ROOM)) + row_div(ROW_CODE, sel, "ab", text(tr::ENTER_CODE)) +
           "<div class=\"abgap\"></div>" + row_div(ROW_MORE, sel, "ab abmore", text(tr::MORE)) + "</div>";

    out += "<div class=\"bfilt\">";
    const tr::text chips[] = {tr::FILTER_ALL, tr::FILTER_OPEN, tr::FILTER_PLAYING};
    // The filter value is also the chip's offset from ROW_ALL, so this array, the enum and the
    // meaning of rooms_show must keep one order.
    for (int k = 0; k < 3; ++k)
        out += row_div(ROW_ALL + k, sel, k == s.rooms_show ? "bf on" : "bf", text(chips[k]));
    out += "<div class=\"bcount\">";
    // The range counts from one: with first = 3 and 25 rooms it runs from 4 to 13.
    if (n > kWindowRows)
        out += html_escape(tr::format(tr::ROWS_RANGE, {{"from", std::to_string(st.first + 1)},
                                                       {"to", std::to_string(std::min(n, st.first + kWindowRows))},
                                                       {"n", std::to_string(n)}}));
    else if (n == 1)
        out += text(tr::ONE_ROOM);
    else if (n > 1)
        out += html_escape(tr::format(tr::N_ROOMS, {{"n", std::to_string(n)}}));
    if (st.new_rows >= 1 && st.first >= 1)
        out += "<span class=\"bnewc\">" +
               html_escape(tr::format(tr::N_NEW_ABOVE, {{"n", std::to_string(st.new_rows)}})) + "</span>";
    out += "</div></div>";

    out += "<div class=\"blist\"><div class=\"bcols\"><div class=\"c1\">" + text(tr::COL_ROOM) +
           "</div><div class=\"c2\">" + text(tr::COL_HOST) + "</div><div class=\"c3\">" + text(tr::COL_STATUS) +
           "</div><div class=\"c5\">" + text(tr::COL_WATCHING) + "</div><div class=\"c7\"></div></div>";
    if (n == 0)
        out += empty_state(o, s);
    // Rows outside the window are left out of the markup, but each drawn row keeps its index in
    // the full list, which is what the page items use.
    for (int k = st.first; k < n && k <= st.first + kWindowRows - 1; ++k)
        out += room_html(o, rows[k], ROW_ROOMS + k, sel);
    out += "</div>";

    // The track is 404dp high and starts at 224dp. The thumb takes the visible share of it, 404 *
    // 10 / n, but at least 24dp. With 20 rooms it is 202dp; at first = 10 its top is 202 * 10 / 10
    // + 224 = 426, so it ends exactly at the track's end, 628. The test for more than ten rooms
    // also keeps the divisor above zero.
    if (n > kWindowRows) {
        const int thumb = std::max(24, 4040 / n);
        const int top = (404 - thumb) * st.first / (n - kWindowRows) + 224;
        out += "<div class=\"bsb\" style=\"top: 224dp; height: 404dp;\"></div><div class=\"bsbt\" style=\"top: " +
               std::to_string(top) + "dp; height: " + std::to_string(thumb) + "dp;\"></div>";
    }
    if (o.lobby_can_watch)
        out += "<div class=\"bnote\">" + text(tr::BROWSER_NOTE) + "</div>";
    if (!problem.empty())
        out += "<div class=\"bproblem\">" + html_escape(problem) + "</div>";

    // The hints follow what Keys and the page items do with the selected row: watch or join on a
    // room, and the second key opens the room's page there but the name page elsewhere.
    const bool on_room = i >= 0 && i < n;
    const tr::text first = on_room ? (watchable(o, rows[i]) ? tr::HINT_WATCH : tr::HINT_JOIN) : tr::HINT_SELECT;
    out += foot(pad, {{"A", "Enter", first},
                      {"Y", "Tab", on_room ? tr::HINT_ROOM : tr::HINT_NAME},
                      {"LB/RB", "PgUp/PgDn", tr::HINT_PAGE},
                      {"B", "Esc", tr::HINT_BACK}});
    return out + "</div>";
}

bool key(const SDL_Event& ev, SDL_Scancode sc) { return ev.type == SDL_KEYDOWN && ev.key.keysym.scancode == sc; }
bool button(const SDL_Event& ev, Uint8 b) { return ev.type == SDL_CONTROLLERBUTTONDOWN && ev.cbutton.button == b; }

// The page's event handler; it returns true when it has used the event. It holds the rows the page
// was built from, so a selected index means the same room here as in the items and the markup,
// even if the listing has moved on since.
struct Keys {
    Online* online;
    OnlineSettings* settings;
    game_menu* menu;
    std::function<void()> saved;
    std::vector<Online::RoomRow> rows;

    bool operator()(const SDL_Event& ev) const
    {
        const int n = int(rows.size());
        const Select select{menu, n};
        const int r = menu->selected;
        const int i = r - ROW_ROOMS;
        const bool room = i >= 0 && i < n;
        // A refresh requests the listing without touching the page; browser_follow rebuilds it
        // once the listing's generation has changed.
        if (key(ev, SDL_SCANCODE_F5) || button(ev, SDL_CONTROLLER_BUTTON_X)) {
            online->listing(*settings, true);
            return true;
        }
        if (key(ev, SDL_SCANCODE_TAB) || button(ev, SDL_CONTROLLER_BUTTON_Y)) {
            if (room)
                menu->push(room_view(*online, *settings, *menu, saved, rows[i]));
            else
                menu->push(name_page(*settings, *menu, saved, {}));
            return true;
        }
        const bool up = key(ev, SDL_SCANCODE_UP) || button(ev, SDL_CONTROLLER_BUTTON_DPAD_UP);
        const bool down = key(ev, SDL_SCANCODE_DOWN) || button(ev, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        const bool left = key(ev, SDL_SCANCODE_LEFT) || button(ev, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        const bool right = key(ev, SDL_SCANCODE_RIGHT) || button(ev, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        const bool chip = r >= ROW_ALL && r <= ROW_PLAYING;
        // Up from the first room goes to the chip of the active filter rather than to the page row
        // just before it, which would be the last chip.
        if (room && up) {
            if (i == 0) {
                browser_state().first = 0;
                menu->select(ROW_ALL + std::clamp(settings->rooms_show, 0, 2));
            } else {
                select(i - 1);
            }
            return true;
        }
        // On the last room i + 1 is clamped back, so the selection stays and the event still
        // counts as used.
        if (room && down) {
            select(i + 1);
            return true;
        }
        if (chip && up) {
            menu->select(ROW_QUICK);
            return true;
        }
        // Down from a chip enters at the window's top row, so a scrolled list does not jump back
        // to its start. With no rooms this falls through and the event is returned unused.
        if (chip && down && n > 0) {
            select(browser_state().first);
            return true;
        }
        // The four actions lie side by side, as do the chips below; left and right stop at the
        // ends and do not wrap.
        if ((left || right) && r >= ROW_QUICK && r <= ROW_MORE) {
            menu->select(std::clamp(r + (left ? -1 : 1), int(ROW_QUICK), int(ROW_MORE)));
            return true;
        }
        if ((left || right) && chip) {
            menu->select(std::clamp(r + (left ? -1 : 1), int(ROW_ALL), int(ROW_PLAYING)));
            return true;
        }
        if (n == 0)
            return false;
        // Above the list i is negative and counts as 0. So page down from a chip selects room 10
        // and page up selects room 0, while from room 12 they select 22 and 2, as far as the list
        // reaches.
        if (key(ev, SDL_SCANCODE_PAGEUP) || button(ev, SDL_CONTROLLER_BUTTON_LEFTSHOULDER)) {
            select(std::max(i, 0) - kWindowRows);
            return true;
        }
        if (key(ev, SDL_SCANCODE_PAGEDOWN) || button(ev, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)) {
            select(std::max(i, 0) + kWindowRows);
            return true;
        }
        // The wheel moves the selection three rows, not the window alone. With no room selected it
        // counts from the window's top row.
        if (ev.type == SDL_MOUSEWHEEL) {
            const int base = room ? i : browser_state().first;
            select(base + (ev.wheel.y > 0 ? -3 : 3));
            return true;
        }
        return false;
    }
};

} // namespace

BrowserState& browser_state()
{
    static BrowserState state;
    return state;
}

// Identifies a room across listings. If its code, watch value or first name changes, it counts as
// another room: the selection no longer follows it and it can be counted as new.
std::string row_key(const Online::RoomRow& row) { return row.code + "|" + row.watch + "|" + row.names[0]; }

std::string row_title(const Online::RoomRow& row)
{
    if (row.random)
        return tr::str(tr::QUICK_MATCH_TAG);
    if (!row.name.empty())
        return row.name;
    return tr::format(tr::HOSTS_ROOM, {{"name", row.names[0]}});
}

// Brings an open browser up to date and returns true if it rebuilt or refreshed it. It does
// nothing while another screen has the top, or while a connection phase, an error, an ended match
// or a Rooms 2 room takes the place of browsing.
bool browser_follow(Online& online, OnlineSettings& settings, game_menu& menu, const std::function<void()>& saved)
{
    const bool browsing = online.phase == 0 && tr::render(online.error).empty() && !online.last_end.ended &&
                          !(online::rooms2_of(online) && online::rooms2_of(online)->room());
    if (!browsing || !menu.is_open || menu.pages.empty() || menu.top_title() != tr::str(tr::P_ONLINE))
        return false;
    BrowserState& st = browser_state();
    online.listing(settings, false);
    // New rows need new items, so the page is replaced, not just redrawn. browser_page stores the
    // generation it used, which stops the next call from replacing it again.
    if (online.listing_generation != st.seen_generation) {
        std::function<void()> copy = saved;
        menu.replace(page(online, settings, menu, std::move(copy)), -1);
        return true;
    }
    const int players = online.players_online(settings);
    // The count appears in the markup but not in the items, so a refresh is enough. It is stored
    // first, giving one refresh per change.
    if (players != st.players_shown) {
        st.players_shown = players;
        menu.refresh_if_open();
        return true;
    }
    return false;
}

// Fills `page` in a fixed order: take the rows, count new rooms, restore the window, add the
// items, then install the callbacks. `online`, `settings` and `menu` are kept as plain pointers in
// the callbacks and must outlive the page. `problem` is shared, so a failure written by an action
// shows up at the next draw.
void browser_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved,
                  menu_page& page, std::shared_ptr<std::string> problem)
{
    BrowserState& st = browser_state();
    std::vector<Online::RoomRow> rows =
        shown_rooms(online.listing(settings, false), settings.rooms_show, online.listing_country);
    const int n = int(rows.size());

    st.seen_generation = online.listing_generation;
    // One listing may be built into a page several times, for example on a filter change, so each
    // generation is counted once.
    if (st.counted_generation != online.listing_generation) {
        // The first list ever seen is not news.
        const bool quiet = st.counted_generation < 0 || st.seen.empty();
        // The insert stands before the quiet test so that the first list is remembered too. Keys
        // are not removed from `seen`, so a room that leaves and returns is not counted again.
        for (const Online::RoomRow& r : rows)
            if (st.seen.insert(row_key(r)).second && !quiet)
                ++st.new_rows;
        st.counted_generation = online.listing_generation;
    }

    int found = -1;
    if (!st.key.empty())
        for (int i = 0; i < n; ++i)
            if (row_key(rows[i]) == st.key)
                found = i;
    // The highest first row that still fills the window: 20 for 30 rooms, and 0 for ten or fewer.
    const int last_first = std::max(n - kWindowRows, 0);
    if (found >= 0)
        st.first = std::clamp(found - st.offset, 0, last_first);
    else {
        // The room is gone or none was selected, so the window stays where it was, as far as the
        // new length allows.
        st.key.clear();
        st.first = std::clamp(st.first, 0, last_first);
    }

    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    // Items must be added in BrowserRow order: name, quick match, create, code, more, the three
    // chips, then the rooms from ROW_ROOMS on.
    page.items.push_back(key_row(tr::str(tr::P_YOUR_NAME), [s, m, saved] { m->push(name_page(*s, *m, saved, {})); }));
    // The search runs in the callback given to ask_name. Success shows the page for the new state;
    // failure leaves the browser up with the reason in `problem`.
    page.items.push_back(key_row(tr::str(tr::QUICK_MATCH), [o, s, m, saved, problem] {
        ask_name(*s, *m, saved, [o, s, m, saved, problem] {
            tr::line failure;
            if (o->find_random(*s, failure)) {
                show_page(*o, *s, *m, saved);
                return;
            }
            *problem = tr::render_in(failure, tr::current_language);
            m->refresh();
        });
    }));
    page.items.push_back(key_row(tr::str(tr::P_CREATE_ROOM), [o, s, m, saved] {
        ask_name(*s, *m, saved, [o, s, m, saved] { m->push(create_room_page(*o, *s, *m, saved)); });
    }));
    page.items.push_back(key_row(tr::str(tr::P_ENTER_CODE), [o, s, m, saved] {
        ask_name(*s, *m, saved, [o, s, m, saved] { m->push(code_page(*o, *s, *m, saved)); });
    }));
    page.items.push_back(key_row(tr::str(tr::P_MORE), [o, s, m, saved] { m->push(more_page(*o, *s, *m, saved)); }));
    const tr::text chips[] = {tr::FILTER_ALL, tr::FILTER_OPEN, tr::FILTER_PLAYING};
    // A new filter gives a different list, so the window returns to the top and the remembered
    // room is dropped. The rebuilt page then starts on header_row, which keeps the selection on
    // the chip.
    for (int k = 0; k < 3; ++k)
        page.items.push_back(key_row(tr::str(chips[k]), [o, s, m, saved, k] {
            s->rooms_show = k;
            saved();
            BrowserState& state = browser_state();
            state.first = 0;
            state.key.clear();
            m->replace(online_menu::page(*o, *s, *m, saved), -1);
        }));
    // The action captures a copy of the row, so it acts on the room as listed at build time.
    for (const Online::RoomRow& r : rows)
        page.items.push_back(key_row(row_title(r), [o, s, m, saved, r, problem] {
            room_act(*o, *s, *m, saved, r, problem, r.room2);
        }));

    // The cap keeps the start row above the list when no remembered room was found, whatever row
    // was last recorded.
    page.start = found >= 0 ? ROW_ROOMS + found : std::min(st.header_row, int(ROW_PLAYING));
    // The screen follows every move: the window, the hints and the
    // remembered row come from the selection.
    page.redraw_on_select = true;
    // This lambda copies `rows`, and the next line moves them away together with `saved`, so the
    // two assignments must keep this order.
    page.html = [o, s, rows, problem](int sel, bool pad) { return browser_html(*o, *s, rows, *problem, sel, pad); };
    page.on_event = Keys{o, s, m, std::move(saved), std::move(rows)};
}

} // namespace online_menu
