// The Profile page and its Progress table.
#include "pages/profile.h"

#include "customise/names.h"
#include "customise/ranks.h"
#include "game/edition.h"
#include "online_menu/online_menu.h"
#include "pages/rows.h"
#include "ui/html.h"
#include "ui/tr.h"

#include <algorithm>
#include <cstring>

namespace pages {
namespace {

// Outlive the page: it reopens on the profile last shown; a destructive row
// pressed once waits for its second press until the page is rebuilt.
int shown = -1;
// The armed row is 0 for Reset, 1 for Delete and -1 for none. It counts only together with the
// profile it was armed on, so a first press on one profile can't confirm the same action on
// another.
int armed_row = -1;
int armed_profile = -1;

// The count includes 0 for no emblem, so stepping through the ring stays within 0 to 174.
constexpr int kEmblemChoices = 175;  // none, then 1..174

// Indexed by the number stored in a profile's title field, so the order must stay as it is or
// saved titles would show under other names. The last entry reuses the emblem's text for none.
constexpr tr::text kTitles[9] = {tr::PR_TITLE_HIGHEST, tr::PR_TK_COMBOS,     tr::PR_TK_CHICKENS,
                                 tr::PR_TK_THROWS,     tr::PR_TK_REVERSALS,  tr::PR_TK_AGGRESSION,
                                 tr::PR_TK_GUARDING,   tr::PR_TK_PUNISHES,   tr::PR_EMBLEM_NONE};

// With no version chosen this is false for every name, which leaves the version-specific rows off
// the page.
bool set_is(const ProfileContext& c, const char* name)
{
    return c.version && std::strcmp(c.version->set, name) == 0;
}

// Looks up the shown profile at the time of the call, so row callbacks should call this rather
// than keep a reference from when the page was built. The clamp turns the initial -1 into profile
// 0.
Profile& profile_of(ProfileContext& c)
{
    return c.profiles.profiles[std::clamp(shown, 0, 3)];
}

// Every edit of a card field ends here: both change flags are raised and the player cards are
// filled again from the new values.
void profile_changed(ProfileContext& c)
{
    c.profiles_changed = true;
    c.settings_changed = true;
    if (c.fill_player_cards)
        c.fill_player_cards();
}

// Builds the page afresh in place of the current one, which also disarms the confirm rows. Call it
// last in a row's callback, since it replaces the page that row belongs to.
void rebuild(ProfileContext& c)
{
    c.menu.replace(profile_page(c), 0);
}

// Reset progress (0) and Delete profile (1) act on their second press.
void confirm(ProfileContext& c, int row)
{
    // A press that doesn't match the armed row and profile only arms. Pressing Reset and then
    // Delete therefore arms Delete and clears nothing. The refresh lets the row show its request
    // for a second press.
    if (armed_row != row || armed_profile != shown) {
        armed_row = row;
        armed_profile = shown;
        c.menu.refresh();
        return;
    }
    armed_row = armed_profile = -1;
    const int p = std::clamp(shown, 0, 3);
    // Both rows clear the progress, so a deleted profile doesn't hand its ranks and items to the
    // one that takes its place.
    for (FighterProgress& f : c.progress[static_cast<size_t>(p)])
        f = FighterProgress{};
    c.unlocks_changed = true;
    // Delete puts the slot back to its default rather than removing it, as there are always four
    // profiles. The defaults are made as a whole set, and just this slot is copied so the other
    // three keep their contents.
    if (row == 1) {
        ProfileSet fresh;
        default_profiles(fresh);
        c.profiles.profiles[p] = fresh.profiles[p];
        c.profiles_changed = true;
    }
    c.settings_changed = true;
    if (c.fill_player_cards)
        c.fill_player_cards();
    rebuild(c);
}

menu_item confirm_row(ProfileContext& c, tr::text label, int row)
{
    menu_item it;
    it.label = tr::str(label);
    it.value = [row] { return armed_row == row && armed_profile == shown ? tr::str(tr::PR_PRESS_AGAIN) : ""; };
    it.action = [&c, row] { confirm(c, row); };
    return it;
}

// The team name's and the comment's entry pages: any text typed, the empty
// one too, is stored.
using EntryPage = menu_page (*)(game_menu&, const std::string&, const std::string&, const std::string&,
                                unsigned long long, online_menu::Check);

// The member pointer selects which string of the profile is edited, so the team name and the
// comment share this code. The profile is looked up again when the text is submitted, and
// returning true accepts the text.
void entry_page(ProfileContext& c, EntryPage make, tr::text title, tr::text note, std::string Profile::*field,
                unsigned long long max)
{
    c.menu.push(make(c.menu, tr::str(title), tr::str(note), profile_of(c).*field, max,
                     [&c, field](const std::string& text, std::string&) {
                         profile_of(c).*field = text;
                         profile_changed(c);
                         return true;
                     }));
}

void team_page(ProfileContext& c)
{
    entry_page(c, online_menu::text_page, tr::PR_NAME_TEAM, tr::PR_TEAM_SUB, &Profile::team, 16);
}

void comment_page(ProfileContext& c)
{
    entry_page(c, online_menu::comment_page, tr::PR_NAME_COMMENT, tr::PR_COMMENT_SUB, &Profile::comment, 24);
}

// The picker starts on the current emblem and reports the chosen number through the callback,
// which stores it the same way as stepping the row does.
void emblem_page(ProfileContext& c)
{
    online_menu::emblem_page(c.menu, tr::str(tr::PR_EMBLEM), kEmblemChoices, profile_of(c).emblem, c.draw_emblem,
                             [&c](int emblem) {
                                 profile_of(c).emblem = emblem;
                                 profile_changed(c);
                             });
}

} // namespace

int shown_profile() { return shown; }

// Made anew for each use, so a change of the menus' language shows in the rank names the next time
// a row is drawn.
ranks::Texts rank_texts()
{
    return ranks::Texts{tr::current_language, [](int key) { return tr::str(static_cast<tr::text>(key)); }};
}

const char* title_mark(int level)
{
    // The game's own title words are not known here: one neutral mark stands
    // for every title rank.
    (void)level;
    return "\xE7\xA7\xB0";
}

// The cells and their classes must keep the order used by progress_row_html, or the headings stand
// over the wrong columns. The blank first cell stands above the rank mark, and the unlocks cell
// appears under the same condition as in the rows.
std::string progress_heading_html(bool unlocks)
{
    std::string out = "<span class=\"pk blank\"></span><span class=\"pn\">" + html_escape(tr::str(tr::PR_COL_FIGHTER)) +
                      "</span><span class=\"pr\">" + html_escape(tr::str(tr::PR_COL_RANK)) +
                      "</span><span class=\"pi\">" + html_escape(tr::str(tr::PR_COL_ITEMS)) +
                      "</span><span class=\"pw\">" + html_escape(tr::str(tr::PR_COL_WON)) +
                      "</span><span class=\"pw\">" + html_escape(tr::str(tr::PR_COL_LOST)) + "</span>";
    if (unlocks)
        out += "<span class=\"pt\">" + html_escape(tr::str(tr::PR_COL_UNLOCKS)) + "</span>";
    return out;
}

// The level picks the mark and its class: below 10 the kyu style, 10 to 19 the plain one, and from
// 20 the title style. Names and rank texts are escaped because they go into markup.
std::string progress_row_html(const ProgressLine& line)
{
    std::string mark, cls;
    if (line.level >= 20) {
        cls = " title";
        mark = title_mark(std::min(line.level, 30));
    } else if (line.level >= 10) {
        mark = "\xE6\xAE\xB5";
    } else {
        cls = " kyu";
        mark = "\xE7\xB4\x9A";
    }
    // Whole-number division rounds down, so 2 of 3 items gives 66. The test for zero avoids
    // dividing by an empty total.
    const int percent = line.total > 0 ? line.earned * 100 / line.total : 0;
    std::string out = "<span class=\"pk" + cls + "\">" + mark + "</span>";
    out += "<span class=\"pn\">" + html_escape(line.name) + "</span>";
    out += "<span class=\"pr\">" + html_escape(rank_name(line.level, rank_texts())) + "</span>";
    out += "<span class=\"pi\"><span class=\"pbar\"><div style=\"width: " + std::to_string(percent) + "%;\"></div></span>" +
           std::to_string(line.earned) + "/" + std::to_string(line.total) + "</span>";
    out += "<span class=\"pw\">" + std::to_string(line.progress.wins) + "</span><span class=\"pw\">" +
           std::to_string(line.progress.losses) + "</span>";
    // The two tags light at different levels: at level 9 M2 is lit while ZK1 is still off, and
    // from level 10 both are lit.
    if (line.unlocks)
        out += std::string("<span class=\"pt\"><span class=\"tag") + (line.level < 10 ? " off" : "") +
               "\">ZK1</span><span class=\"tag" + (line.level < 9 ? " off" : "") + "\">M2</span></span>";
    return out;
}

menu_page profile_page(ProfileContext& c)
{
    // On the first opening the page takes the profile of side 0. Later openings keep the one last
    // shown.
    if (shown < 0 || shown > 3)
        shown = std::clamp(c.profiles.side_profile[0], 0, 3);
    // The comment row belongs to two versions, while team, emblem, title and the unlocks column
    // belong to one of them.
    const bool halvane = set_is(c, "zk4halvn");
    const bool comment = halvane || set_is(c, "zk4zam");

    menu_page page;
    page.title = tr::str(tr::M_PROGRESS) + "  \u00B7  " + (c.version ? c.version->title : "");
    if (c.settings.all_items)
        page.title += "  \u00B7  " + tr::str(tr::C_ALL_ITEMS);
    page.wide = true;
    // Building the page disarms both confirm rows, so leaving and coming back requires two presses
    // again.
    armed_row = armed_profile = -1;

    menu_item name;
    name.label = tr::str(tr::CU_PROFILE);
    name.value = [&c] { return profile_of(c).name; };
    name.change = [&c](int d) {
        // Stepping the value is not enough, because the table below was filled for the previous
        // profile. The rebuild fills it for the new one.
        shown = ring_step(shown, d, 4);
        rebuild(c);
    };
    page.items.push_back(std::move(name));

    if (comment) {
        menu_item it;
        it.label = tr::str(tr::PR_COMMENT);
        it.value = [&c] {
            const std::string& text = profile_of(c).comment;
            return text.empty() ? tr::str(tr::PR_TEAM_NONE) : text;
        };
        it.action = [&c] { comment_page(c); };
        page.items.push_back(std::move(it));
    }
    if (halvane) {
        menu_item team;
        team.label = tr::str(tr::PR_TEAM);
        team.value = [&c] {
            const std::string& text = profile_of(c).team;
            return text.empty() ? tr::str(tr::PR_TEAM_NONE) : text;
        };
        team.action = [&c] { team_page(c); };
        page.items.push_back(std::move(team));

        menu_item emblem;
        emblem.label = tr::str(tr::PR_EMBLEM);
        emblem.value = [&c] {
            const int e = profile_of(c).emblem;
            return e == 0 ? tr::str(tr::PR_EMBLEM_NONE) : tr::format(tr::PR_EMBLEM_N, {{"n", std::to_string(e)}});
        };
        // The emblem can be stepped in place or picked from the page the action opens. Both ways
        // end in profile_changed.
        emblem.change = [&c](int d) {
            Profile& p = profile_of(c);
            p.emblem = ring_step(p.emblem, d, kEmblemChoices);
            profile_changed(c);
        };
        emblem.action = [&c] { emblem_page(c); };
        page.items.push_back(std::move(emblem));

        menu_item title;
        title.label = tr::str(tr::PR_TITLE);
        // The clamp protects the table from a stored title number outside 0 to 8.
        title.value = [&c] { return tr::str(kTitles[std::clamp(profile_of(c).title, 0, 8)]); };
        title.change = [&c](int d) {
            Profile& p = profile_of(c);
            p.title = ring_step(p.title, d, 9);
            profile_changed(c);
        };
        page.items.push_back(std::move(title));
    }
    page.items.push_back(confirm_row(c, tr::PR_RESET, 0));
    page.items.push_back(confirm_row(c, tr::PR_DELETE, 1));

    menu_item heading;
    heading.info = true;
    heading.html = [halvane] { return progress_heading_html(halvane); };
    page.items.push_back(std::move(heading));
    const auto& shown_progress = c.progress[static_cast<size_t>(std::clamp(shown, 0, 3))];
    // Rows follow the display order, but progress is looked up by the fighter's own number, not by
    // the row's position.
    for (int f : kFighterOrder) {
        ProgressLine line;
        line.progress = shown_progress[static_cast<size_t>(f)];
        // The items come from the board's game data, over four parts for each fighter. Without a
        // board every total stays at 0 and the table has no fighter rows.
        if (c.board)
            for (int part = 0; part < 4; ++part)
                for (std::uint8_t item : orvex2::fighter_part_textures(*c.board, f, part)) {
                    ++line.total;
                    line.earned += line.progress.has_item(item) ? 1 : 0;
                }
        // A version without item models has no line for the fighter.
        if (line.total == 0)
            continue;
        line.level = rank_level(line.progress.rank_points);
        line.unlocks = halvane;
        line.name = fighter_name(f);
        menu_item row;
        row.info = true;
        row.label = line.name;
        // The line is captured by value, as the local one ends with the loop pass. The row
        // therefore keeps these figures until the page is built again.
        row.html = [line] { return progress_row_html(line); };
        page.items.push_back(std::move(row));
    }
    page.items.push_back(back_row(c.menu));
    return page;
}

} // namespace pages
