// The room view: one listed room as it was when opened, who plays or waits
// in it, how long its line is, and WATCH, JOIN and BACK.
#include "online_menu/browser.h"

#include "online/rooms2/room2.h"
#include "online_menu/edit.h"
#include "online_menu/screens.h"
#include "ui/html.h"

namespace online_menu {
namespace {

// Draws one lobby row as a page of its own and sends WATCH and JOIN to room_act. room_view copies
// the row into the callbacks, so later changes of the list don't reach the page. What does change
// is the problem string, shared by the actions and the html callback: room_act writes a refusal
// there and refreshes the menu, and view_html shows it. view_html opens the panes, and panes()
// fills and closes them.
const char* const kDash = "\xE2\x80\x94";

// This and counted return escaped text, so the result goes into the markup as it is and must not
// be escaped a second time.
std::string text(tr::text key) { return html_escape(tr::str(key)); }
std::string counted(tr::text key, int n) { return html_escape(tr::format(key, {{"n", std::to_string(n)}})); }

// "KXQ-4M7"; any code that is not six characters long is a dash.
std::string code_text(const Online::RoomRow& r)
{
    // The same choice as in room_act: the watch code stands in when the room has no code of its
    // own.
    const std::string& code = r.code.empty() ? r.watch : r.code;
    return code.size() == 6 ? code.substr(0, 3) + "-" + code.substr(3) : std::string(kDash);
}

std::string waiting_text(int queue)
{
    return queue < 1 ? text(tr::NOBODY_WAITING) : counted(tr::N_WAITING_TO_PLAY, queue);
}

// view_html has already opened the outer div and the first pane, so both ways out of here close
// two divs more than they opened. A change has to keep that balance.
std::string panes(const Online::RoomRow& r)
{
    std::string out;
    if (r.room2) {
        std::string line;
        // A streak wins over the other two texts: with a streak of 2 and no second player, the
        // pane tells the streak and not that the table waits.
        if (r.streak >= 1)
            line = html_escape(online::room2_streak_text(r.streak));
        else if (r.names[1].empty())
            line = text(tr::ROOM2_WAITING);
        else
            line = counted(tr::N_WATCHING, r.watchers);
        out += "<div class=\"ph\">" + text(tr::ROOM2_TABLE) + "</div><div class=\"pvs\">" +
               flag_img(r.countries[0], "flag") + (r.names[0].empty() ? kDash : html_escape(r.names[0]));
        if (!r.names[1].empty())
            out += "<span class=\"psc\">VS</span>" + html_escape(r.names[1]) + flag_img(r.countries[1], "flag r");
        out += "</div><div class=\"pq\">" + line + "</div>";
        out += "</div><div class=\"pane\"><div class=\"ph\">" + text(tr::ROOM2_LINE) + "</div><div class=\"pq\">" +
               waiting_text(r.line) + "</div></div></div>";
        return out;
    }
    if (!r.playing)
        out += "<div class=\"ph\">" + text(tr::ROOM_OPEN) + "</div><div class=\"pvs\">" +
               flag_img(r.countries[0], "flag") + html_escape(r.names[0]) + "</div><div class=\"pq\">" +
               text(tr::WAITING_FOR_PLAYER) + "</div>";
    else
        out += "<div class=\"ph\">" + text(tr::ROOM_PLAYING) + "</div><div class=\"pvs\">" +
               flag_img(r.countries[0], "flag") + html_escape(r.names[0]) + "<span class=\"psc\">" +
               std::to_string(r.score[0]) + " \xE2\x80\x93 " + std::to_string(r.score[1]) + "</span>" +
               html_escape(r.names[1]) + flag_img(r.countries[1], "flag r") + "</div><div class=\"pq\">" +
               counted(tr::N_WATCHING, r.watchers) + "</div>";
    // A random room keeps the single pane, as it has no JOIN row either.
    if (!r.random)
        out += "</div><div class=\"pane\"><div class=\"ph\">" + text(tr::ROOM_NEXT) + "</div><div class=\"pq\">" +
               (r.playing ? waiting_text(r.line) : text(tr::JOIN_AND_PLAY)) + "</div>";
    return out + "</div></div>";
}

std::string view_html(const Online::RoomRow& r, int watch, int join, int back, const std::string& problem, int sel,
                      bool pad)
{
    // Holds markup, so each branch escapes for itself. In the last one the template is escaped
    // before the values go in, because escaping the finished text would spoil the flag's markup.
    std::string sub;
    if (r.random)
        sub = html_escape(tr::format(tr::ROOM_QUICK_SUB, {{"code", code_text(r)}}));
    else if (r.room2)
        sub = html_escape(tr::format(tr::ROOM2_CODE, {{"code", code_text(r)}}));
    else
        sub = tr::format_str(html_escape(tr::str(tr::ROOM_HOSTED_BY)),
                             {{"flag", flag_img(r.countries[0], "flag s hb")},
                              {"name", html_escape(r.names[0])},
                              {"code", html_escape(code_text(r))}});
    std::string out = "<div class=\"scr\"><div class=\"col\"><div class=\"title\">" + html_escape(row_title(r)) +
                      "</div><div class=\"sub small\">" + sub + "</div><div class=\"panes\"><div class=\"pane\">" +
                      panes(r);
    if (!problem.empty())
        out += "<div class=\"problem\">" + html_escape(problem) + "</div>";
    auto button = [sel](int row, tr::text label) {
        return "<div " + menu_row_attrs(row, sel, "btn") + ">" + text(label) + "</div>";
    };
    out += "<div class=\"btns\">";
    if (watch >= 0)
        out += button(watch, tr::BUTTON_WATCH);
    if (join >= 0)
        out += button(join, r.playing && !r.room2 ? tr::BUTTON_PLAY_NEXT : tr::BUTTON_JOIN);
    out += button(back, tr::BUTTON_BACK) + "</div></div>";
    return out + foot(pad, {{"A", "Enter", tr::HINT_SELECT}, {"B", "Esc", tr::HINT_BACK}}) + "</div>";
}

} // namespace

menu_page room_view(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved,
                    const Online::RoomRow& row)
{
    menu_page page;
    page.title = tr::str(tr::P_ROOM);
    auto problem = std::make_shared<std::string>();
    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    // The reference capture is used just while room_view runs; the closure it returns copies what
    // it needs and can outlive this call.
    auto act = [&](bool join) {
        return [o, s, m, saved, row, problem, join] { room_act(*o, *s, *m, saved, row, problem, join); };
    };
    int watch = -1, join = -1;
    // WATCH is left out for a Rooms 2 room and JOIN below for a random one, so a random room that
    // isn't playing has BACK alone.
    if (row.playing && online.lobby_can_watch && !row.room2) {
        watch = int(page.items.size());
        page.items.push_back(key_row(tr::str(tr::BUTTON_WATCH), act(false)));
    }
    if (!row.random) {
        join = int(page.items.size());
        page.items.push_back(key_row(tr::str(tr::BUTTON_JOIN), act(true)));
    }
    const int back = int(page.items.size());
    page.items.push_back(key_row(tr::str(tr::BACK), [m] { m->back(); }));
    page.start = watch >= 0 ? watch : join >= 0 ? join : back;
    page.html = [row, watch, join, back, problem](int sel, bool pad) {
        return view_html(row, watch, join, back, *problem, sel, pad);
    };
    page.on_event = [m](const SDL_Event& ev) {
        if (!back_key(ev))
            return false;
        m->back();
        return true;
    };
    return page;
}

} // namespace online_menu
