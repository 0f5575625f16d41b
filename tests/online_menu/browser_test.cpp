// The room browser: the list's filter and order, the page's window, counts
// and scroll bar, its keys and the selection kept across rebuilds, the room
// view's buttons and texts, and what picking a room does.
#include "online/online.h"
#include "online_menu/browser.h"
#include "online_menu/online_menu.h"
#include "tests/online_menu/stand_in_side.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace online_menu;
using online_menu_test::Side;

// Builds one lobby row. The second player's name is filled in for a playing room and stays as the
// row's default for an open one, so the row's two signs of a match agree unless a test changes
// them by hand.
Online::RoomRow room(const std::string& name, bool playing, int watchers = 0, int since = 0,
                     const std::string& region = "")
{
    Online::RoomRow r;
    r.name = name;
    r.names[0] = name + "A";
    r.playing = playing;
    if (playing)
        r.names[1] = name + "B";
    r.watchers = watchers;
    r.since = since;
    r.region = region;
    // The code comes from the name's length and first letter: "near5" gives 5, and 'n' is 110 with
    // 110 % 26 = 6, so the code is ROOM5G. "near3" gets the same one, so a test that tells rooms
    // apart by code must set its own, as rooms() does.
    r.code = "ROOM" + std::to_string(name.size() % 10) + std::string(1, char('A' + name[0] % 26));
    return r;
}

// Joins the names with single spaces, so that one string comparison checks both which rows are
// shown and their order, and a failure prints the two whole lists.
std::string names(const std::vector<Online::RoomRow>& rows)
{
    std::string out;
    for (const Online::RoomRow& r : rows)
        out += (out.empty() ? "" : " ") + r.name;
    return out;
}

// Open rooms come before playing ones. Among open rooms those of the player's region lead, each
// group by rising since; playing rooms go by falling watchers, then by rising since. The lobby's
// own order settles what is still equal.
TEST(RoomList, FiltersAndOrders)
{
    // The lobby's order: x1 and x2 tell apart only by that.
    const std::vector<Online::RoomRow> listing = {
        room("far", false, 0, 1, "US"),  room("m4", true, 4, 1),      room("near5", false, 0, 5, "DE"),
        room("m9", true, 9, 7),          room("near3", false, 0, 3, "DE"), room("m9b", true, 9, 2),
        room("x1", false, 0, 8, "DE"),   room("x2", false, 0, 8, "DE"),   room("blank", false, 0, 0, ""),
    };
    // A show of 0 keeps both kinds of room, 1 the open ones and 2 the playing ones. The case with
    // 7 expects an unknown value to act like 2.
    struct Case {
        int show;
        const char* region;
        const char* order;
    };
    // In the first case near3, near5, x1 and x2 are in DE with since 3, 5, 8 and 8. Blank (0) and
    // far (1) follow although they are lower, because the region counts first. Then m9b and m9
    // have 9 watchers each, with since 2 before 7, and m4 has 4.
    const Case cases[] = {
        {0, "DE", "near3 near5 x1 x2 blank far m9b m9 m4"},
        {1, "DE", "near3 near5 x1 x2 blank far"},
        {2, "DE", "m9b m9 m4"},
        {7, "DE", "m9b m9 m4"},
        // With no region known, the rooms without one count as near.
        {1, "", "blank far near3 near5 x1 x2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(shown_rooms(listing, c.show, c.region)), c.order) << c.show << " " << c.region;
}

// Works on the pages without drawing a screen: a test changes the inputs, asks the top page for
// its markup and sends keys straight to that page. The inputs, the menu and the count of saves
// come from PageInputs.
class Browser : public ::testing::Test, protected online_menu_test::PageInputs {
protected:
    // Browser state lives outside the fixture, so without this reset the selection and scroll
    // position of one test would reach the next. Some tests call it again for each case; it resets
    // the menu and the browser state, but leaves online and settings as they are.
    void SetUp() override
    {
        tr::current_language = 0;
        browser_state() = BrowserState{};
        menu_page root;
        root.title = "Pause";
        menu.pages = {root};
        menu.is_open = true;
    }
    // The generation goes up together with the rows, since browser_follow() is expected to redraw
    // once for each new listing. Replacing the rows alone doesn't announce a new one.
    void list(std::vector<Online::RoomRow> rows)
    {
        online.rooms = std::move(rows);
        ++online.listing_generation;
    }
    void open() { menu.push(page(online, settings, menu, saved)); }
    void rebuild() { show_page(online, settings, menu, saved); }
    // Making the markup is more than reading: it also moves the window to the selection and
    // updates the browser state. That is why tests call it after a select() even where they drop
    // the result.
    std::string html() { return menu.pages.back().html(menu.selected, false); }
    // Sends the scancode to the top page itself, passing by the menu's own key handling. The
    // result says whether the page took the key.
    bool key(SDL_Scancode sc)
    {
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.keysym.scancode = sc;
        return menu.pages.back().on_event(ev);
    }
    // The first argument after the markup is a regex pattern, so a group inside it must be
    // non-capturing or m[1] would no longer be the text. The match is lazy and ends at the first
    // closing tag. "(none)" keeps a missing element apart from an empty one.
    static std::string between(const std::string& rml, const std::string& open)
    {
        const std::regex e(open + "(.*?)</");
        std::smatch m;
        return std::regex_search(rml, m, e) ? m[1].str() : "(none)";
    }
    // Open rooms with since rising from 0, so the shown order equals the index order and row
    // ROW_ROOMS + i is room i. The codes are set here because room() would repeat them: R0 and R1
    // would both get the same one.
    static std::vector<Online::RoomRow> rooms(int n)
    {
        std::vector<Online::RoomRow> out;
        for (int i = 0; i < n; ++i) {
            Online::RoomRow r = room("R" + std::to_string(i), false, 0, i);
            r.code = "CODE" + std::to_string(10 + i);
            out.push_back(r);
        }
        return out;
    }
};

// The window holds ten rows, and the bar appears from eleven. The numbers fit a track of 404dp
// that starts at 224dp: for 11 rooms the height is 404 * 10 / 11 = 367, and with first at 1 the
// top is 224 + 404 / 11 = 261. For 100 rooms with first at 90 the top is 224 + 363.6 = 588.
TEST_F(Browser, CountsWindowAndScrollBar)
{
    struct Case {
        int n;
        int select;  // list index, -1 for none
        const char* count;
        const char* bar;
    };
    const Case cases[] = {
        {0, -1, "", "(none)"},
        {1, -1, "1 room", "(none)"},
        {10, 9, "10 rooms", "(none)"},
        {11, -1, "1\xE2\x80\x93" "10 of 11", "top: 224dp; height: 367dp;"},
        // The window follows the selection down: first 1.
        {11, 10, "2\xE2\x80\x93" "11 of 11", "top: 261dp; height: 367dp;"},
        {100, 99, "91\xE2\x80\x93" "100 of 100", "top: 588dp; height: 40dp;"},
    };
    for (const Case& c : cases) {
        SetUp();
        list(rooms(c.n));
        open();
        // Walks down row by row and makes the markup after each step, as a player would, because
        // the window follows the selection when the page is drawn.
        if (c.select >= 0)
            for (int i = 0; i <= c.select; ++i)
                menu.select(ROW_ROOMS + i), html();
        const std::string rml = html();
        EXPECT_EQ(between(rml, "<div class=\"bcount\">"), c.count) << c.n;
        // The captured text runs up to the next closing tag, so it still holds the end of the
        // opening tag; the expected style gets the same two characters added. The conversion to
        // std::string makes == compare texts and not pointers.
        EXPECT_EQ(between(rml, "<div class=\"bsbt\" style=\""), c.bar == std::string("(none)") ? "(none)" : std::string(c.bar) + "\">") << c.n;
    }
}

// A long name is cut to 15 characters plus an ellipsis, and a room without a name is called after
// its first player.
TEST_F(Browser, RoomCellsAndActionWords)
{
    Online::RoomRow quick = room("q", true, 3);
    quick.random = true;
    quick.code.clear();
    quick.watch = "WATCH1";
    Online::RoomRow r2 = room("table", true, 0, 1);
    r2.room2 = true;
    Online::RoomRow unnamed = room("x", false);
    unnamed.name.clear();
    unnamed.names[0] = "BEA";
    list({room("A VERY LONG ROOM NAME", false), unnamed, quick, r2});
    online.lobby_can_watch = true;
    open();
    const std::string rml = html();
    EXPECT_NE(rml.find("<div class=\"c1\">A VERY LONG ROO\xE2\x80\xA6</div>"), std::string::npos) << rml;
    EXPECT_NE(rml.find("<div class=\"c1\">BEA'S ROOM</div>"), std::string::npos) << rml;
    EXPECT_NE(rml.find("<span class=\"qm\">QUICK MATCH</span></div><div class=\"c2\"><span class=\"nohost\">"),
              std::string::npos);
    // A quick match may be watched; a Rooms 2 room in a match is joined.
    EXPECT_NE(rml.find("<div class=\"c5\">3</div><div class=\"c7\">WATCH</div>"), std::string::npos) << rml;
    // No watchers gives an empty cell, not a 0. The extra closing tags tie the match to the last
    // row: this room is playing, so it sorts below the open rooms, and below the quick match with
    // its 3 watchers.
    EXPECT_NE(rml.find("<div class=\"c5\"></div><div class=\"c7\">JOIN</div></div></div>"), std::string::npos) << rml;
    EXPECT_NE(rml.find("<div class=\"bnote\">"), std::string::npos);
}

TEST_F(Browser, EmptyStatesSayWhy)
{
    // The states as the texts show them: 0 is still loading, 1 has a listing, 2 could not reach
    // the service and 3 has no rooms on offer. With state 1 the text depends on the filter too.
    struct Case {
        int state;
        int show;
        bool others;  // rows that the filter hides
        const char* main;
    };
    const Case cases[] = {
        {0, 0, false, "Looking for rooms..."},
        {2, 0, false, "Can't reach the online service right now."},
        {3, 0, false, "Rooms aren't available right now."},
        {1, 1, true, "No open rooms right now."},
        {1, 2, true, "Nobody's playing in a listed room right now."},
        {1, 0, false, "No rooms right now."},
    };
    for (const Case& c : cases) {
        SetUp();
        // A lobby that is never reached keeps the state as set.
        settings = OnlineSettings{};
        online.rooms.clear();
        settings.lobby = "http://127.0.0.1:9";
        online.listing_fetch = std::make_shared<Online::Fetch>();
        online.listing_state = c.state;
        settings.rooms_show = c.show;
        // The one room is of the kind that the filter hides: playing when show is 1, open when
        // show is 2. The list is then empty although the lobby has a room.
        if (c.others)
            online.rooms = {room("r", c.show == 1)};
        open();
        EXPECT_EQ(between(html(), "<div class=\"bempty(?: bad)?\">"), c.main) << c.state;
    }
    // The last case left listing_state at 1 with no rooms, which reads "No rooms right now." when
    // a lobby is set. With default settings the page names the missing lobby instead.
    SetUp();
    settings = OnlineSettings{};
    online.listing_fetch.reset();
    open();  // no lobby at all
    EXPECT_EQ(between(html(), "<div class=\"bempty\">"), "Online play isn't set up in this build (no lobby).");
}

TEST_F(Browser, KeysMoveBetweenChipsAndListAndTheSelectionSurvivesRebuilds)
{
    list(rooms(15));
    open();
    EXPECT_EQ(menu.selected, int(ROW_QUICK));
    EXPECT_TRUE(key(SDL_SCANCODE_RIGHT));
    EXPECT_TRUE(key(SDL_SCANCODE_RIGHT));
    EXPECT_TRUE(key(SDL_SCANCODE_RIGHT));
    EXPECT_TRUE(key(SDL_SCANCODE_RIGHT));
    EXPECT_EQ(menu.selected, int(ROW_MORE));  // kept within the actions
    menu.select(ROW_OPEN);
    EXPECT_TRUE(key(SDL_SCANCODE_UP));
    EXPECT_EQ(menu.selected, int(ROW_QUICK));
    menu.select(ROW_ALL);
    EXPECT_TRUE(key(SDL_SCANCODE_DOWN));
    EXPECT_EQ(menu.selected, int(ROW_ROOMS));
    // Page Down moves ten rows, from 0 to 10. Ten rows fit, so the next html() shifts the window
    // by one to show rows 1 to 10.
    EXPECT_TRUE(key(SDL_SCANCODE_PAGEDOWN));
    EXPECT_EQ(menu.selected, ROW_ROOMS + 10);
    html();
    EXPECT_EQ(browser_state().first, 1);
    const std::string picked = row_key(online.rooms[10]);

    // Three rooms come above it: it stays selected at the same line.
    std::vector<Online::RoomRow> more = rooms(15);
    for (int i = 0; i < 3; ++i) {
        Online::RoomRow r = room("N" + std::to_string(i), false, 0, 0);
        r.code = "NEW" + std::to_string(100 + i);
        // The new rooms have since 0 like R0, and equal rooms keep the listing's order, so they
        // must stand at the front to sort above it.
        more.insert(more.begin(), r);
    }
    list(more);
    rebuild();
    // The room is found again by its key, not by its row number: 10 + 3 = 13. The window moves by
    // the same three rows, 1 + 3 = 4, so the room doesn't jump on the screen.
    EXPECT_EQ(menu.selected, ROW_ROOMS + 13);
    EXPECT_EQ(browser_state().first, 4);
    const std::string rml = html();
    EXPECT_EQ(browser_state().key, picked);
    EXPECT_NE(rml.find("<span class=\"bnewc\">3 new above</span>"), std::string::npos) << rml;

    // Up from the first room goes to the active chip and scrolls to the top.
    menu.select(ROW_ROOMS);
    html();
    EXPECT_TRUE(key(SDL_SCANCODE_UP));
    EXPECT_EQ(menu.selected, int(ROW_ALL));
    EXPECT_EQ(html().find("bnewc"), std::string::npos);
    EXPECT_EQ(browser_state().new_rows, 0);

    // A filter change saves, forgets the room and scrolls to the top.
    menu.select(ROW_OPEN);
    html();
    menu.activate();
    EXPECT_EQ(settings.rooms_show, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(browser_state().first, 0);
    EXPECT_TRUE(browser_state().key.empty());
    // The rebuilt page marks the chip both as the active filter and as selected, so the selection
    // stays where the player pressed.
    EXPECT_NE(html().find("class=\"row bf on selected\" id=\"r6\""), std::string::npos) << html();
}

TEST_F(Browser, FollowsTheListingWhileShown)
{
    // The first follow may redraw for the players count, so its result is ignored; from then on a
    // call without a new listing must return false.
    open();
    browser_follow(online, settings, menu, saved);  // the players count, drawn once
    EXPECT_FALSE(browser_follow(online, settings, menu, saved));
    list(rooms(2));
    EXPECT_TRUE(browser_follow(online, settings, menu, saved));
    EXPECT_EQ(menu.pages.back().items.size(), size_t(ROW_ROOMS + 2));
    EXPECT_FALSE(browser_follow(online, settings, menu, saved));
    // Not while another page is on top.
    menu.push(room_view(online, settings, menu, saved, online.rooms[0]));
    list(rooms(3));
    EXPECT_FALSE(browser_follow(online, settings, menu, saved));
}

// Covers which buttons a room gets and how its code reads: a six-letter code is split in the
// middle, as QX7-KMP, and a missing host name shows a dash. Each case looks for one text, which is
// why some rows come twice.
TEST_F(Browser, RoomViewButtonsAndTexts)
{
    online.lobby_can_watch = true;
    Online::RoomRow quick = room("q", true, 2);
    quick.random = true;
    quick.code.clear();
    quick.watch = "QX7KMP";
    Online::RoomRow hosted = room("club", true, 5);
    hosted.code = "KXQ4M7";
    hosted.line = 2;
    Online::RoomRow r2 = room("table", false);
    r2.room2 = true;
    r2.code = "ABCDE";  // not six: a dash
    r2.names[0].clear();
    struct Case {
        Online::RoomRow row;
        std::vector<std::string> buttons;
        int start;
        const char* find;
    };
    const Case cases[] = {
        {quick, {"WATCH", "Back"}, 0, "Two players matched by Quick match \xC2\xB7 watch code QX7-KMP"},
        {hosted, {"WATCH", "JOIN", "Back"}, 0, ">PLAY NEXT</div>"},
        {hosted, {"WATCH", "JOIN", "Back"}, 0, "2 waiting to play. Join to play after them."},
        {r2, {"JOIN", "Back"}, 0, "Room code \xE2\x80\x94"},
        {r2, {"JOIN", "Back"}, 0, "<div class=\"pvs\">\xE2\x80\x94</div>"},
    };
    for (const Case& c : cases) {
        menu_page p = room_view(online, settings, menu, saved, c.row);
        std::vector<std::string> labels;
        for (const menu_item& it : p.items)
            labels.push_back(it.label);
        EXPECT_EQ(labels, c.buttons) << c.find;
        EXPECT_EQ(p.start, c.start);
        // The page is never pushed. room_view() hands it back complete, so its items and markup
        // can be checked directly, with its own start row as the selection.
        const std::string rml = p.html(p.start, false);
        EXPECT_NE(rml.find(c.find), std::string::npos) << rml;
    }
}

// room_act() either opens a page or writes its reason into the shared problem string and leaves
// the current page on top. The checks look at both sides of that.
TEST_F(Browser, PickingARoom)
{
    open();
    auto problem = std::make_shared<std::string>();
    // No code at all: the name first, then the code page.
    Online::RoomRow none = room("n", false);
    none.code.clear();
    room_act(online, settings, menu, saved, none, problem, false);
    EXPECT_EQ(menu.top_title(), "Your name");
    // Leaving the name page drops what was to follow it, so the next call starts afresh. With a
    // name set, it goes straight to the code page.
    menu.back();
    settings.name = "ZED";
    room_act(online, settings, menu, saved, none, problem, false);
    EXPECT_EQ(menu.top_title(), "Enter code");
    menu.back();

    // A running quick match without watching on offer only says so.
    Online::RoomRow quick = room("q", true);
    quick.random = true;
    quick.code.clear();
    quick.watch = "QX7KMP";
    room_act(online, settings, menu, saved, quick, problem, false);
    EXPECT_EQ(*problem, "Watching isn't available right now.");
    EXPECT_EQ(menu.top_title(), "Online");

    // Joining that cannot start (no lobby) leaves the reason and the page.
    problem->clear();
    room_act(online, settings, menu, saved, room("open", false), problem, true);
    EXPECT_FALSE(problem->empty());
    EXPECT_EQ(online.phase, 0u);
    EXPECT_EQ(menu.top_title(), "Online");
}

} // namespace
