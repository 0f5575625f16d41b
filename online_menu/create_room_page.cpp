// The create-room page: a new Rooms 2 room's name, listing and rules, and
// CREATE. The rules are a working copy that only CREATE stores; the name
// and the listing go into the settings at once.
#include "online/online.h"
#include "online/rooms2/client.h"
#include "online_menu/edit.h"
#include "online_menu/screens.h"
#include "ui/html.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace online_menu {

namespace {

// Builds the create-room page and the rule rows it shows. create_room_page makes a shared working
// copy of the rules; rule_rows reads and changes it through two callbacks, and store_rules puts it
// into the settings when CREATE runs. create_html draws from a Layout holding the items, their
// indices and the scroll position. Name and listing changes bypass the working copy, so leaving
// the page discards rule edits but not those.
constexpr int kMaxTable[] = {0, 2, 3, 4, 5, 6, 8, 10, 12, 16};

const char* on_off(bool on)
{
    return tr::c_str(on ? tr::ON : tr::OFF);
}

menu_item rule_row(tr::text label, tr::text help, std::function<std::string()> value, std::function<void(int)> change)
{
    menu_item it;
    it.label = tr::str(label);
    it.help = tr::str(help);
    it.value = std::move(value);
    it.change = std::move(change);
    return it;
}

// A div of row attributes with the label and the value; with arrows the
// value is escaped here, without them the caller has made it markup.
std::string create_row(const std::vector<menu_item>& rows, int index, int sel, const std::string& value, bool arrows,
                       const std::string& cls)
{
    std::string out = "<div " + menu_row_attrs(index, sel, cls) + "><div class=\"cl\">" +
                      html_escape(rows[index].label) + "</div><div class=\"cv\">";
    if (arrows)
        out += "<span class=\"arrow back\">‹&nbsp;&nbsp;</span>" + html_escape(value) +
               "<span class=\"arrow\">&nbsp;&nbsp;›</span>";
    else
        out += value;
    return out + "</div></div>";
}

// The div is written even for a count of zero, without the "on" class or any content, so the
// markup around the list keeps its structure.
std::string create_more(const char* word, int count, tr::text key)
{
    std::string out = std::string("<div class=\"crmore ") + word + (count >= 1 ? " on" : "") + "\">";
    if (count >= 1)
        out += "<div class=\"chev\"></div><div class=\"crmt\">" +
               html_escape(tr::format(key, {{"n", std::to_string(count)}})) + "</div>";
    return out + "</div>";
}

// What create_html needs from the page. The numbers are page row indices, and the rules occupy
// first_rule up to but not including create.
struct Layout {
    const OnlineSettings* settings;
    std::shared_ptr<std::string> problem;
    // -1 when the page has no listing row; no selected row equals that, so the comparisons with it
    // simply fail.
    int listed;
    int first_rule;
    int create;
    // Shared because the Layout is const while drawing, yet the scroll position must last from one
    // draw to the next.
    std::shared_ptr<int> top;
    std::vector<menu_item> rows;
};

std::string create_html(const Layout& l, int sel, bool pad)
{
    // An item without a value callback, such as CREATE, counts as empty text; calling an empty
    // std::function would throw.
    const auto value_of = [&](int i) { return l.rows[i].value ? l.rows[i].value() : std::string(); };
    std::string out = "<div class=\"scr\"><div class=\"title crtitle\">" + html_escape(tr::str(tr::CREATE_ROOM_TITLE)) +
                      "</div><div class=\"crcol\">";
    out += create_row(l.rows, 0, sel, "<span class=\"fbox\">" + html_escape(value_of(0)) + "</span>", false,
                      l.listed < 0 ? "crow last" : "crow");
    if (l.listed >= 0)
        out += create_row(l.rows, l.listed, sel, value_of(l.listed), true, "crow last");

    // The rule list shows at most six rows and scrolls to keep the selected one in sight.
    const int n = l.create - l.first_rule;
    // rule_rows gives five rules, so at present all of them fit: vis is 5, top stays 0 and the
    // marks above and below are not drawn. The scrolling takes effect from a seventh rule on.
    const int vis = std::min(n, 6);
    int top = *l.top;
    // Moves the window as little as needed. With eight rules, six visible and top at 0, selecting
    // rule 6 gives max(0, 6 - 6 + 1) = 1, so that rule becomes the bottom line. While the name,
    // the listing row or CREATE is selected, the window stays put.
    if (sel >= l.first_rule && sel < l.create) {
        const int r = sel - l.first_rule;
        top = std::min(std::max(top, r - vis + 1), r);
    }
    top = std::clamp(top, 0, n - vis);
    *l.top = top;
    const int below = n - vis - top;
    const bool marks = n > 6;
    out += "<div class=\"crbox\">";
    if (marks)
        out += create_more("up", top, tr::CREATE_MORE_ABOVE);
    // Every rule is in the markup; the height, 44dp per visible row, limits what shows, and
    // data-row carries the first visible row.
    out += "<div class=\"crlist scrolls\" data-row=\"" + std::to_string(top) + "\" style=\"height: " +
           std::to_string(vis * 44) + "dp;\">";
    for (int i = l.first_rule; i < l.create; ++i)
        out += create_row(l.rows, i, sel, value_of(i), true, "crow");
    out += "</div>";
    if (marks)
        out += create_more("down", below, tr::CREATE_MORE_BELOW);
    out += "</div>";

    // The strip explains the selected row. CREATE and the listing row have texts of their own, the
    // latter depending on the current setting; other rows use their help text.
    std::string strip;
    if (sel == l.create)
        strip = tr::format(tr::CREATE_RULES_LATER, {{"settings", tr::str(tr::BUTTON_ROOM_SETTINGS)}});
    else if (sel == l.listed)
        strip = tr::str(l.settings->room_listed != 0 ? tr::LISTED_ON : tr::LISTED_OFF) + ". " +
                tr::str(tr::CREATE_ROOM_NOTE);
    else
        strip = l.rows[std::clamp(sel, 0, l.create)].help;
    out += "<div class=\"crstrip\"><div>" + html_escape(strip) + "</div></div>";
    if (!l.problem->empty())
        out += "<div class=\"problem crproblem\">" + html_escape(*l.problem) + "</div>";
    out += "</div><div class=\"crbar\">";

    const Hint first = sel == 0          ? Hint{"A", "Enter", tr::HINT_CHANGE_NAME}
                       : sel == l.create ? Hint{"A", "Enter", tr::HINT_CREATE}
                                         : Hint{"‹ ›", "‹ ›", tr::HINT_CHANGE};
    const std::string footer = foot(pad, {first, {"B", "Esc", tr::HINT_BACK}});
    // foot() returns a complete footer div. Its opening tag is cut off after the first '>' and
    // replaced by one with the extra class, while its closing tag still ends the new div. This
    // relies on foot() starting with that tag.
    out += "<div class=\"foot crfoot\">" + footer.substr(footer.find('>') + 1);
    out += "<div " + menu_row_attrs(l.create, sel, "btn crgo") + ">" + html_escape(tr::str(tr::BUTTON_CREATE)) +
           "</div>";
    return out + "</div></div>";
}

} // namespace

// Steps through the table and wraps at both ends. Going left adds count - 1 instead of subtracting
// one, which keeps the remainder from turning negative: from 0 it is (0 + 9) % 10, giving 16. A
// value not in the table counts as the first entry, so 7 steps right to 2 and left to 16.
int step_max(int value, int direction)
{
    const int count = int(std::size(kMaxTable));
    const int* at = std::find(std::begin(kMaxTable), std::end(kMaxTable), value);
    const int i = at == std::end(kMaxTable) ? 0 : int(at - kMaxTable);
    return kMaxTable[(i + (direction < 0 ? count - 1 : 1)) % count];
}

// Makes the rule rows without knowing where the rules are kept: `now` supplies them and `set`
// receives the changed whole. Values are read at each call, so a row shows an edit at the next
// draw.
std::vector<menu_item> rule_rows(std::function<RoomRules()> now, std::function<void(const RoomRules&)> set)
{
    // Wraps one edit as a row's change callback: fetch the rules, alter a field, hand all of them
    // back. `edit` is a plain function pointer, so the lambdas passed in must not capture
    // anything.
    auto changer = [now, set](void (*edit)(RoomRules&, int)) {
        return [now, set, edit](int d) {
            RoomRules r = now();
            edit(r, d);
            set(r);
        };
    };
    std::vector<menu_item> rows;
    rows.push_back(rule_row(tr::ROOM2_RULE_FERRITH, tr::ROOM2_RULE_FERRITH_HELP,
                            [now] { return std::string(on_off(now().ferrith)); },
                            changer([](RoomRules& r, int) { r.ferrith = !r.ferrith; })));
    // Zero stands for no limit and is shown as words; other values are shown as numbers.
    rows.push_back(rule_row(tr::ROOM2_RULE_MAX, tr::ROOM2_RULE_MAX_HELP,
                            [now] {
                                const int max = now().max;
                                return max == 0 ? tr::str(tr::ROOM2_NO_LIMIT) : std::to_string(max);
                            },
                            changer([](RoomRules& r, int d) { r.max = step_max(r.max, d); })));
    rows.push_back(rule_row(tr::ROOM2_RULE_STAGE, tr::ROOM2_RULE_STAGE_HELP,
                            [now] { return std::string(on_off(now().stage)); },
                            changer([](RoomRules& r, int) { r.stage = !r.stage; })));
    rows.push_back(rule_row(tr::ROOM2_RULE_CHANGE, tr::ROOM2_RULE_CHANGE_HELP,
                            [now] { return std::string(on_off(now().change)); },
                            changer([](RoomRules& r, int) { r.change = !r.change; })));
    // Three values in a ring: left adds 2 and right adds 1, modulo 3, so left from 0 gives 2 and
    // right from 2 gives 0.
    rows.push_back(rule_row(tr::ROOM2_RULE_RANKING, tr::ROOM2_RULE_RANKING_HELP,
                            [now] {
                                const int v = now().ranking;
                                return tr::str(v == 0 ? tr::ROOM2_RANKING_OFF
                                               : v == 1 ? tr::ROOM2_RANKING_UP
                                                        : tr::ROOM2_RANKING_ALWAYS);
                            },
                            changer([](RoomRules& r, int d) { r.ranking = (r.ranking + (d < 0 ? 2 : 1)) % 3; })));
    return rows;
}

// The values are given by position, so their order must match RoomRules. Ranking comes from the
// settings themselves, not from room_rules.
RoomRules rules_of(const OnlineSettings& s)
{
    return {s.room_rules.ferrith, s.room_rules.stage, s.room_rules.change, s.room_rules.max_players, s.ranking};
}

// The reverse of rules_of, except that `side`, which has no row here, is set to false whatever it
// held before.
void store_rules(OnlineSettings& s, const RoomRules& r)
{
    s.room_rules.side = false;
    s.room_rules.ferrith = r.ferrith;
    s.room_rules.stage = r.stage;
    s.room_rules.change = r.change;
    s.room_rules.max_players = r.max;
    s.ranking = r.ranking;
}

menu_page create_room_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved)
{
    // The listing row and CREATE call `saved` without testing it, and an empty std::function would
    // throw there.
    assert(saved);
    // Shared by the rule rows and the CREATE action, which outlive this function inside the page's
    // callbacks.
    auto rules_now = std::make_shared<RoomRules>(rules_of(settings));
    auto problem = std::make_shared<std::string>();
    auto top = std::make_shared<int>(0);
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    Online* o = &online;

    menu_page page;
    page.title = tr::str(tr::P_CREATE_ROOM);
    menu_item name;
    name.label = tr::str(tr::ROOM_NAME_FIELD);
    name.help = tr::str(tr::CREATE_ROOM_NOTE);
    name.value = [s] { return room_name(*s); };
    name.action = [s, m, saved] { m->push(room_name_page(*s, *m, saved)); };
    page.items.push_back(std::move(name));

    int listed = -1;
    // State 3 is the one for which the browser says that rooms are off, so there is no choice
    // about listing to offer.
    if (online.listing_state != 3) {
        menu_item row;
        row.label = tr::str(tr::LISTED_IN_ROOMS);
        row.help = tr::str(tr::CREATE_ROOM_NOTE);
        row.value = [s] { return std::string(on_off(s->room_listed != 0)); };
        row.change = [s, saved](int) {
            // Any value but 0 reads as on. Switching off stores 0 and switching on stores 2, so a
            // stored 1 does not come back after two changes.
            s->room_listed = s->room_listed == 0 ? 2 : 0;
            saved();
        };
        listed = int(page.items.size());
        page.items.push_back(std::move(row));
    }
    const int first_rule = int(page.items.size());
    for (menu_item& row : rule_rows([rules_now] { return *rules_now; },
                                    [rules_now](const RoomRules& r) { *rules_now = r; }))
        page.items.push_back(std::move(row));

    menu_item create;
    create.label = tr::str(tr::BUTTON_CREATE);
    create.help = tr::str(tr::CREATE_ROOM_NOTE);
    create.action = [o, s, m, saved, rules_now, problem] {
        // The name row shows what room_name returns even when none is set; storing it here makes
        // the saved name the one the player saw.
        if (s->room_name.empty())
            s->room_name = room_name(*s);
        // The rules must be in the settings before the copy below is taken, since begin() gets
        // that copy. They are also saved before the attempt, so they stay stored if it fails.
        store_rules(*s, *rules_now);
        saved();
        const OnlineSettings copy = *s;
        tr::line failure;
        online::Room2Client* rooms = online::rooms2_of(*o);
        if (!rooms) {
            failure = tr::line(tr::NOTHING_TO_TRY);
        } else if (rooms->begin(copy, "", true, failure)) {
            // Takes this page off the stack before showing the room. On failure the page stays up,
            // with the reason in `problem`.
            m->back();
            show_page(*o, *s, *m, saved);
            return;
        }
        *problem = tr::render(failure);
    };
    const int create_index = int(page.items.size());
    page.items.push_back(std::move(create));
    // The page opens on CREATE, so confirming at once makes a room with the stored rules.
    page.start = create_index;
    page.redraw_on_select = true;

    // Copies the items, so it must come after the last push_back. The copied callbacks still point
    // to the same working rules and therefore show later edits.
    const Layout layout{s, problem, listed, first_rule, create_index, top, page.items};
    page.html = [layout](int sel, bool pad) { return create_html(layout, sel, pad); };
    page.on_event = [m](const SDL_Event& ev) {
        // Key repeats are ignored, so holding Escape from an earlier page does not close this one
        // as well.
        const bool key = ev.type == SDL_KEYDOWN && !ev.key.repeat &&
                         (ev.key.keysym.scancode == SDL_SCANCODE_ESCAPE ||
                          ev.key.keysym.scancode == SDL_SCANCODE_BACKSPACE);
        const bool east = ev.type == SDL_CONTROLLERBUTTONDOWN && ev.cbutton.button == SDL_CONTROLLER_BUTTON_B;
        if (!key && !east)
            return false;
        m->back();
        return true;
    };
    return page;
}

} // namespace online_menu
