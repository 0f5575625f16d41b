// The page of the Rooms 2 room this player is in: title, code, status chip,
// the table card and the buttons on the left, the line on the right. Each
// button is a menu row; its action calls the room and rebuilds the page.
#include "online/online.h"
#include "online/rooms2/client.h"
#include "online_menu/edit.h"
#include "online_menu/screens.h"
#include "ui/html.h"

#include <algorithm>
#include <cassert>

namespace online_menu {

// Turns the live state of the room into a menu page, and button presses into calls on the
// Room2Client. room2_page looks at the room once, adds the rows that fit that moment and keeps
// their indices in Rows; the html callback hands those to room_html, which looks the room up again
// at every render. So the text follows the room while the set of rows stays as built, until an
// action ends in back_to_online_page. Places in the line are one-based with 0 for a seat at the
// table, but indices into the line are zero-based.
bool opened_from_overlay = false;

void back_to_online_page::operator()() const
{
    const std::string online_title = tr::str(tr::P_ONLINE);
    // The room page carries this same title, so the loop leaves it in place and takes off just
    // what lies above it, such as the room's settings. The size test keeps the last page when no
    // title matches.
    while (menu->pages.size() > 1 && menu->top_title() != online_title)
        menu->back();
    show_page(*online, *settings, *menu, saved);
}

online::Room2* room2_of(Online& o)
{
    online::Room2Client* c = online::rooms2_of(o);
    return c ? c->room() : nullptr;
}

// Returns markup: the name is escaped here, while flag_img's result goes in as it is. The streak
// belongs to the seat that holds the table, and a streak of 1 has a text of its own.
std::string room2_seat(const online::Room2& room, const online::Room2::Player& seat, bool holds)
{
    std::string out = "<div class=\"r2seat\">" + flag_img(seat.country, "flag r2f") + "<div class=\"r2sn\">" +
                      html_escape(seat.name) + "</div>";
    if (holds && room.streak > 0)
        out += "<div class=\"r2st\">" +
               html_escape(room.streak == 1 ? tr::str(tr::ROOM2_STREAK_1)
                                            : tr::format(tr::ROOM2_WINS_N, {{"n", std::to_string(room.streak)}})) +
               "</div>";
    return out + "</div>";
}

// Fits the line into w + 15 rows, where w is the number of 28-unit rows gained above a design
// height of 720: 720 gives 15 rows, 1080 gives int(360.5 / 28) = 12 more. A longer line is cut so
// that the player's own place stays visible. The count behind a "more" line is at least 2, so it
// can't be mistaken for index 0.
std::vector<int> line_window(int n, int place, float design_height)
{
    const int w = std::max(0, int((design_height - 720 + 0.5) / 28));
    std::vector<int> out;
    auto entries = [&](int from, int to) {
        for (int i = from; i <= to; ++i)
            out.push_back(i);
    };
    // Negative numbers stand for a "more" line of that many entries.
    if (n <= w + 15) {
        entries(0, n - 1);
    } else if (place <= 0 || place < w + 15 || place > n) {
        // The player has no place in the line, or one among the first w + 14, which are shown
        // anyway. With n = 20, place = 0 and w = 0 this gives entries 0 to 13 and then -6.
        entries(0, w + 13);
        out.push_back(-(n - w - 14));
    } else {
        // d gives up one row at the top when somebody stands behind the player, because that needs
        // a row below. With n = 20, place = 18 and w = 0: entries 0 to 11, -5 for 12 to 16, then
        // 17, then -2. With place = 20: entries 0 to 12, -6, then 19. Both come to 15 rows.
        const int d = place < n ? 1 : 0;
        entries(0, w + 12 - d);
        out.push_back(-(place - w - 14 + d));
        out.push_back(place - 1);
        if (n - place == 1)
            out.push_back(n - 1);
        else if (n - place >= 2)
            out.push_back(-(n - place));
    }
    return out;
}

namespace {

// Indices into page.items; -1 means the page was built without that row, and room_html then draws
// no button for it.
struct Rows {
    int ready = -1, skip = -1, join = -1, watch = -1, leave_line = -1, copy = -1, settings = -1, leave = -1;
};

// The room's own code with its dash: the client learns the code of a room
// it creates only from the lobby's answer, not from its own request.
std::string code_text(const online::Room2& r)
{
    return r.code.size() == 6 ? r.code.substr(0, 3) + "-" + r.code.substr(3) : std::string();
}

// Until the room has both its code and its state, the page shows the entering text and LEAVE is
// its one row.
bool present(const online::Room2* r)
{
    return r && !r->code.empty() && r->have_state;
}

int seconds_left(Online& o)
{
    online::Room2Client* c = online::rooms2_of(o);
    return c ? c->seconds_left() : -1;
}

int add(menu_page& page, std::string label, const char* key, std::function<void()> action)
{
    menu_item it = key_row(std::move(label), std::move(action));
    it.key = key;
    page.items.push_back(std::move(it));
    return int(page.items.size()) - 1;
}

// The order of the tests matters: a called player may still have a place in the line, so the
// countdown comes first, and a watcher is told apart before the place is looked at.
std::string chip(const online::Room2& r, int secs)
{
    auto div = [](const char* cls, const std::string& text) {
        return std::string("<div class=\"") + cls + "\">" + html_escape(text) + "</div>";
    };
    if (secs >= 0)
        return div("r2chip turn", tr::str(tr::ROOM2_CHIP_YOUR_TURN) + "  ·  " +
                                      tr::format(tr::ROOM2_GET_READY_N, {{"n", std::to_string(secs)}}));
    if (r.pos == 0)
        return div("r2chip", tr::str(tr::ROOM2_CHIP_TABLE));
    if (r.watcher)
        return div("r2chip watch", tr::str(tr::ROOM2_CHIP_WATCHING));
    if (r.pos > 0) {
        const std::string n = std::to_string(r.pos);
        return r.ready ? div("r2chip ready", tr::format(tr::ROOM2_CHIP_LINE_READY, {{"n", n}}))
                       : div("r2chip away", tr::format(tr::ROOM2_CHIP_LINE_AWAY, {{"n", n}}));
    }
    return {};
}

std::string table_card(const online::Room2& r)
{
    const std::string wait = "<div class=\"pq r2wait\">" +
                             html_escape(tr::str(r.pos == 0 ? tr::ROOM2_FIRST_PLAYS : tr::ROOM2_WAITING)) + "</div>";
    std::string out = "<div class=\"r2card\"><div class=\"ph\">" + html_escape(tr::str(tr::ROOM2_TABLE)) + "</div>";
    const std::string a = r.has_a ? room2_seat(r, r.seat_a, r.holder == "a") : "";
    const std::string b = r.has_b ? room2_seat(r, r.seat_b, r.holder == "b") : "";
    // An empty seat left an empty string, so a + b is the one taken seat, whichever it is.
    if (r.has_a && r.has_b)
        out += a + "<div class=\"r2vs\">VS</div>" + b;
    else if (r.has_a || r.has_b)
        out += a + b + wait;
    else
        out += "<div class=\"r2seat\"><div class=\"r2sn\">—</div></div>" + wait;
    return out + "</div>";
}

std::string line_pane(const online::Room2& r, float design_height)
{
    const int n = int(r.line.size());
    int k = 0, first_ready = -1;
    for (int i = 0; i < n; ++i)
        if (r.line[i].ready) {
            if (first_ready < 0)
                first_ready = i;
            ++k;
        }
    // called_pos is one-based and becomes an index here: 3 becomes 2. Without a call, or with a
    // place outside the line, the first ready entry is next; if nobody is ready this is -1, which
    // matches no row.
    const int next = r.called && r.called_pos > 0 && r.called_pos <= n ? r.called_pos - 1 : first_ready;
    std::string out = "<div class=\"r2lh\"><div>" + html_escape(tr::str(tr::ROOM2_LINE)) + "</div>";
    if (n >= 1)
        out += "<div class=\"r2lc\">" +
               html_escape(std::to_string(n) + "  ·  " + tr::format(tr::ROOM2_N_READY, {{"n", std::to_string(k)}})) +
               "</div>";
    out += "</div><div class=\"r2list\">";
    if (n == 0)
        out += "<div class=\"r2row r2empty\"><div>" + html_escape(tr::str(tr::ROOM2_LINE_EMPTY)) + "</div></div>";
    for (int i : line_window(n, r.pos, design_height)) {
        if (i < 0) {
            out += "<div class=\"r2row r2more\"><div>" +
                   html_escape(tr::format(tr::ROOM2_MORE_N, {{"n", std::to_string(-i)}})) + "</div></div>";
            continue;
        }
        const online::Room2::Player& e = r.line[i];
        const bool me = i + 1 == r.pos;
        out += std::string("<div class=\"r2row") + (me ? " me" : "") + (e.ready ? "" : " away") + "\">";
        out += "<div class=\"r2n\">" + std::to_string(i + 1) + "</div>";
        const std::string flag = flag_img(e.country, "flag r2f");
        out += flag.empty() ? "<div class=\"r2nf\"></div>" : flag;
        out += "<div class=\"r2nm\">" + html_escape(e.name) + "</div>";
        if (me)
            out += "<div class=\"r2t you\">" + html_escape(tr::str(tr::ROOM2_TAG_YOU)) + "</div>";
        if (i == next)
            out += "<div class=\"r2t next\">" + html_escape(tr::str(tr::ROOM2_TAG_NEXT)) + "</div>";
        out += e.ready ? "<div class=\"r2t ready\">" + html_escape(tr::str(tr::ROOM2_TAG_READY)) + "</div>"
                       : "<div class=\"r2t away\">" + html_escape(tr::str(tr::ROOM2_TAG_AWAY)) + "</div>";
        out += "</div>";
    }
    out += "</div>";
    if (r.watchers > 0)
        out += "<div class=\"r2watch\">" + html_escape(tr::format(tr::N_WATCHING, {{"n", std::to_string(r.watchers)}})) +
               "</div>";
    return out;
}

// Runs at every render, with rows and called_at_build fixed since the page was built. The room may
// have gone in the meantime, hence the new lookup and the empty screen.
std::string room_html(Online& o, game_menu& menu, bool called_at_build, const Rows& rows, int selected, bool pad)
{
    const online::Room2* r = room2_of(o);
    if (!r)
        return "<div class=\"scr\"></div>";
    const std::string code = code_text(*r);
    const std::string title = !r->name.empty() ? r->name : !code.empty() ? code : tr::str(tr::ROOM_OPEN);
    std::string out = "<div class=\"scr\"><div class=\"r2room\"><div class=\"r2cols\"><div class=\"r2left\">";
    out += std::string("<div class=\"r2title") + (title.size() >= 13 ? " long" : "") + "\">" + html_escape(title) +
           "</div><div class=\"r2code\">" +
           (code.empty() ? std::string("&nbsp;") : html_escape(tr::format(tr::ROOM2_CODE, {{"code", code}}))) +
           "</div>";
    const bool here = present(r);
    if (here)
        out += chip(*r, seconds_left(o)) + table_card(*r);
    else
        out += "<div class=\"r2status\">" + html_escape(tr::str(tr::ROOM2_ENTERING)) + "</div>";

    out += "<div class=\"r2btns\">";
    auto button = [&](int row, const std::string& label) {
        if (row >= 0)
            out += "<div " + menu_row_attrs(row, selected, "btn") + ">" + html_escape(label) + "</div>";
    };
    // The label follows called_at_build and not the live countdown, because the row's action was
    // also chosen at build time: start_pressed for a call, toggle_ready otherwise.
    button(rows.ready, called_at_build ? tr::str(tr::BUTTON_READY_NOW)
                                       : tr::str(r->ready ? tr::BUTTON_READY_ON : tr::BUTTON_READY_OFF));
    button(rows.skip, tr::str(tr::BUTTON_NOT_NOW));
    button(rows.join, tr::str(tr::BUTTON_JOIN_LINE));
    button(rows.watch, tr::str(tr::BUTTON_WATCH));
    button(rows.leave_line, tr::str(tr::BUTTON_LEAVE_LINE));
    button(rows.copy, tr::str(tr::BUTTON_COPY_CODE_CAPS));
    button(rows.settings, tr::str(tr::BUTTON_ROOM_SETTINGS));
    button(rows.leave, tr::str(tr::BUTTON_LEAVE_ROOM));
    out += "</div></div><div class=\"r2right\">";
    if (here) {
        out += line_pane(*r, menu.design_height());
        out += "<div class=\"r2foot\">";
        // The copied note takes the place of the READY note until copied_until, provided
        // o.generation is still the one stored with it.
        if (SDL_GetTicks64() < copied_until && o.generation == copied_generation)
            out += "<div id=\"pagehelp\" class=\"r2help good\">" + html_escape(tr::str(tr::COPIED)) + "</div>";
        else if (rows.ready != -1)
            out += "<div id=\"pagehelp\" class=\"r2help\">" + html_escape(tr::str(tr::ROOM2_READY_NOTE)) + "</div>";
        out += "<div id=\"pagenote\" class=\"r2note\"></div></div>";
    }
    out += "</div></div></div>";
    out += foot(pad, {{"A", "Enter", tr::HINT_SELECT}, {"B", "Esc", tr::HINT_CLOSE_MENU}});
    return out + "</div>";
}

// A READY off pressed while seated, called, or just after READY went on
// is a mashed Start more often than a wish to step away.
void toggle_ready(Online& o)
{
    online::Room2Client* c = online::rooms2_of(o);
    online::Room2* r = c ? c->room() : nullptr;
    if (!r)
        return;
    // Switching on is not held back here. Switching off is: with ready_on_at 10000, a press at
    // 13999 is dropped, and one at 14000 counts unless the player is seated or called. The call is
    // tested although a called player's page has other actions, since it can come after the page
    // was built. NOT NOW calls set_ready(false) itself and skips this test.
    if (r->ready && (r->pos == 0 || (r->called_you && !r->start_pressed) || o.now - r->ready_on_at < 4000)) {
        online_log("Rooms 2: READY: off ignored (seated, called or just readied: a mashed Start)");
        return;
    }
    c->set_ready(!r->ready);
}

} // namespace

menu_page room2_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved)
{
    assert(saved);
    menu_page page;
    page.title = tr::str(tr::P_ONLINE);
    page.own_notice = true;
    // line_window works from the design height, so a new size needs a new render.
    page.redraw_on_resize = true;
    const back_to_online_page back{&online, &settings, &menu, saved};
    Online* o = &online;
    game_menu* m = &menu;
    online::Room2Client* c = online::rooms2_of(online);
    online::Room2* r = c ? c->room() : nullptr;
    Rows rows;
    const int secs = seconds_left(online);
    // Wraps an action so that the page is built anew after it; the rows are chosen once per build
    // and would otherwise still fit the state before the press.
    auto then_back = [back](std::function<void()> f) {
        return [back, f] {
            f();
            back();
        };
    };
    // present(r) also proves that c isn't null, so the actions below call it without a test. WATCH
    // and COPY ask it for the room again, as that can be gone by then.
    if (present(r)) {
        const int place = r->pos;
        if (secs >= 0) {
            rows.ready = add(page, tr::str(tr::BUTTON_READY_NOW), "r2.ready", then_back([c] { c->start_pressed(); }));
            rows.skip = add(page, tr::str(tr::BUTTON_NOT_NOW), "r2.notnow", then_back([c, m] {
                                c->set_ready(false);
                                m->toast(tr::str(tr::ROOM2_AWAY_SAID), 6);
                            }));
        } else if (!r->watcher) {
            rows.ready = add(page, tr::str(r->ready ? tr::BUTTON_READY_ON : tr::BUTTON_READY_OFF), "r2.ready",
                             then_back([o] { toggle_ready(*o); }));
        }
        if (r->watcher)
            rows.join = add(page, tr::str(tr::BUTTON_JOIN_LINE), "r2.join", then_back([c] { c->join_line(true); }));
        // Needs two players at the table, and isn't offered to a seated player who isn't a
        // watcher. The action closes the menu instead of rebuilding the page, and sets both fields
        // before apply() runs.
        if (online.phase != 4 && r->has_a && r->has_b && (r->watcher || place > 0))
            rows.watch = add(page, tr::str(tr::BUTTON_WATCH), "r2.watch", [c, m] {
                if (online::Room2* room = c->room()) {
                    room->want_watch = true;
                    room->watch_not_before = 0;
                    c->apply();
                }
                m->close();
            });
        if (place > 0)
            rows.leave_line =
                add(page, tr::str(tr::BUTTON_LEAVE_LINE), "r2.leaveline", then_back([c] { c->join_line(false); }));
        // Copying changes nothing in the room, so the page stays as it is, without then_back.
        if (!r->owner_key.empty() && rows.leave_line < 0)
            rows.copy = add(page, tr::str(tr::BUTTON_COPY_CODE), "r2.copy", [o, m, c] {
                if (const online::Room2* room = c->room())
                    copy_room_code(*o, *m, code_text(*room));
            });
        if (!r->owner_key.empty())
            rows.settings = add(page, tr::str(tr::BUTTON_ROOM_SETTINGS), "r2.settings",
                                [back] { back.menu->push(room2_settings_page(*back.online, *back.settings, *back.menu, back.saved)); });
    }
    // Added whatever the state, so the page has a row even while the room is being entered, and
    // the start choice below has one to fall back on.
    rows.leave = add(page, tr::str(tr::BUTTON_LEAVE_ROOM), "r2.leave", then_back([o] {
                         if (o->rooms2)
                             o->rooms2->leave();
                     }));

    if (opened_from_overlay)
        page.start = rows.watch >= 0 ? rows.watch : rows.leave;
    else
        page.start = rows.ready >= 0 ? rows.ready : rows.join >= 0 ? rows.join : rows.leave;

    const bool called_at_build = secs >= 0;
    page.html = [o, m, called_at_build, rows](int sel, bool pad) {
        return room_html(*o, *m, called_at_build, rows, sel, pad);
    };
    // Escape here means back to the game, not back a page: the room goes on.
    page.on_event = [m](const SDL_Event& ev) { return close_on_back(*m, ev); };
    return page;
}

} // namespace online_menu
