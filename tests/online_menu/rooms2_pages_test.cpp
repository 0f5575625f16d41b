// The Rooms 2 pages: the room page's buttons, chip, card and line for the
// room's state, the create-room page's rows and CREATE, the creator's
// settings page, and the Rooms 2 parts of the top page and the pause rows.
#include "online/online.h"
#include "online/rooms2/client.h"
#include "online_menu/edit.h"
#include "online_menu/screens.h"
#include "tests/online_menu/stand_in_side.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace online_menu;

using online_menu_test::Side;

// Comparing the labels as one list checks which rows exist, how many there are and in what order
// they stand.
std::vector<std::string> labels(const menu_page& p)
{
    std::vector<std::string> out;
    for (const menu_item& it : p.items)
        out.push_back(it.label);
    return out;
}

// The texts of the elements of one class, in order.
std::vector<std::string> texts(const std::string& rml, const std::string& cls)
{
    std::vector<std::string> out;
    // The class attribute has to equal cls in full, so r2title doesn't find an element of class
    // "r2title long". An element that holds other elements is passed over, since the text may not
    // contain an opening bracket. cls goes into the pattern unescaped. The regex is a named
    // variable because the iterators refer to it for as long as the loop runs.
    const std::regex e("<div class=\"" + cls + "\">([^<]*)</div>");
    for (auto it = std::sregex_iterator(rml.begin(), rml.end(), e); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

// Plain substring search, byte for byte: the order of attributes, the spaces and the nesting in
// part all count.
bool has(const std::string& rml, const std::string& part)
{
    return rml.find(part) != std::string::npos;
}

SDL_Event key(SDL_Scancode sc)
{
    SDL_Event ev{};
    // The press is described by type and scancode; no keycode is filled in, so it suits handlers
    // that go by the scancode, as the create page's Escape does.
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.scancode = sc;
    return ev;
}

// GoogleTest builds a new fixture object for every test, so the client, settings and menu start
// fresh, while globals outlive a test and have to be put back in SetUp. Pages go on reading the
// client's state when they are drawn or activated, which lets a test change the room after
// building a page.
class Rooms2Pages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Expected texts are English, and the language is a global. copied_until is one too: a
        // time left by an earlier test could make a new page show the Copied line.
        tr::current_language = 0;
        copied_until = 0;
        auto c = std::make_unique<online::Room2Client>(online);
        // The raw pointer is taken before the move; online.rooms2 owns the object from then on.
        // client stays valid while online.rooms2 isn't replaced.
        client = c.get();
        online.rooms2 = std::move(c);
        // Requests the pages make go nowhere: nothing listens there.
        online.lobby_url = "http://127.0.0.1:9";
        // The pause page lies at the bottom of the stack, so the page counts below include it: 2
        // means pause plus one page.
        menu_page root;
        root.title = "Pause";
        menu.pages = {root};
        menu.is_open = true;
    }

    // A room whose state has arrived, this player in it.
    online::Room2& in_room()
    {
        // A new record replaces the old one on every call, which takes back whatever an earlier
        // case set. It also destroys the earlier record, so a reference returned before must not
        // be used after another call.
        client->slot.room = std::make_unique<online::Room2>();
        online::Room2& r = *client->slot.room;
        r.code = "KXQ4M7";
        r.mid = "m1";
        // Without have_state the player counts as still entering, and the page offers LEAVE ROOM
        // alone.
        r.have_state = true;
        return r;
    }

    menu_page room() { return room2_page(online, settings, menu, saved); }
    std::string html(const menu_page& p) { return p.html(p.start, false); }

    // side comes before online because online is constructed from it, and members are built in the
    // order of their declaration.
    Side side;
    Online online{side};
    online::Room2Client* client = nullptr;
    OnlineSettings settings;
    game_menu menu;
    int saves = 0;
    // Counting the calls lets a test tell a change that is stored at once, such as Listed, from
    // one that waits for CREATE.
    std::function<void()> saved = [this] { ++saves; };
};

TEST_F(Rooms2Pages, RoomPageButtonsFollowThePlayersPlaceInTheRoom)
{
    struct Case {
        const char* what;
        std::function<void(online::Room2&)> set;
        std::vector<std::string> rows;
        const char* start;
        // nullptr stands for no chip at all; the check below turns it into an empty string, which
        // is also what a failed search gives.
        const char* chip;
    };
    // Each function works on a fresh room and names just what differs from it. No case turns ready
    // on: the READY: ON at the table comes from the record's initial value.
    const std::vector<Case> cases = {
        {"watcher, table full", [](online::Room2& r) { r.watcher = true; r.has_a = r.has_b = true; },
         {"JOIN THE LINE", "WATCH", "LEAVE ROOM"}, "JOIN THE LINE", "WATCHING ONLY"},
        {"creator at the table", [](online::Room2& r) { r.owner_key = "k"; r.pos = 0; r.has_a = true; },
         {"READY: ON", "Copy code", "ROOM SETTINGS", "LEAVE ROOM"}, "READY: ON", "AT THE TABLE"},
        // In the line the creator loses Copy code to LEAVE LINE.
        {"creator in line, AWAY", [](online::Room2& r) { r.owner_key = "k"; r.pos = 2; r.ready = false; },
         {"READY: OFF", "LEAVE LINE", "ROOM SETTINGS", "LEAVE ROOM"}, "READY: OFF", "IN LINE: #2 · AWAY"},
        {"called", [](online::Room2& r) { r.pos = 1; r.called_you = true; r.called_until = 9500; },
         {"READY NOW", "SKIP THIS TURN", "LEAVE LINE", "LEAVE ROOM"}, "READY NOW", "YOUR TURN  ·  GET READY — 10"},
        {"still entering", [](online::Room2& r) { r.have_state = false; }, {"LEAVE ROOM"}, "LEAVE ROOM", nullptr},
    };
    // With the clock at 0 and called_until at 9500, 9.5 seconds are left and the chip shows 10;
    // cutting off the fraction would give 9.
    online.now = 0;
    for (const Case& c : cases) {
        c.set(in_room());
        const menu_page p = room();
        EXPECT_EQ(p.title, "Online") << c.what;
        EXPECT_EQ(labels(p), c.rows) << c.what;
        // ASSERT, because start is an index on the next line. A page that names no starting row
        // has -1 there, which would read before the first item.
        ASSERT_GE(p.start, 0) << c.what;
        EXPECT_EQ(p.items[p.start].label, c.start) << c.what;
        // Stored in a variable because the match results below point into it. For the help line,
        // rfind with position 0 tests the start of the label: READY: OFF and READY NOW count as
        // READY buttons, JOIN THE LINE and LEAVE ROOM don't.
        const std::string rml = html(p);
        const std::regex chip("<div class=\"r2chip[^\"]*\">([^<]*)</div>");
        std::smatch m;
        EXPECT_EQ(std::regex_search(rml, m, chip) ? m[1].str() : "", c.chip ? c.chip : "") << c.what;
        // The READY note shows only with a READY button.
        EXPECT_EQ(has(rml, "class=\"r2help\""), c.rows[0].rfind("READY", 0) == 0) << c.what;
    }
    // The creator's Copy code copies the room's code: the help line says so
    // until a new activity begins.
    in_room().owner_key = "k";
    // Drops everything above the pause page first. Row 1 is Copy code for a creator outside the
    // line; with pos 2 it would be LEAVE LINE, as the table above shows.
    menu.pages.resize(1);
    menu.push(room());
    menu.select(1);
    menu.activate();
    EXPECT_TRUE(has(html(menu.pages.back()), "<div id=\"pagehelp\" class=\"r2help good\">Copied: paste it"));
    // The page isn't built again by the test. Its html takes the generation into account when
    // drawn, so raising the counter is enough to bring the READY help back.
    ++online.generation;
    EXPECT_TRUE(has(html(menu.pages.back()), "<div id=\"pagehelp\" class=\"r2help\">READY: you play"));

    // Opened by the overlay the page starts on WATCH.
    in_room().watcher = true;
    // Reached through client->room(), since another in_room() would replace the watcher's record
    // just made.
    client->room()->has_a = client->room()->has_b = true;
    // A global, so it is set back straight after the page is built. The room equals that of the
    // first case, where the start was JOIN THE LINE; the flag alone moves it to WATCH.
    opened_from_overlay = true;
    const menu_page p = room();
    opened_from_overlay = false;
    EXPECT_EQ(p.items[p.start].label, "WATCH");
}

TEST_F(Rooms2Pages, RoomPageTitleCardAndLine)
{
    online::Room2& r = in_room();
    // Place 2, counted from 1, is the second entry of the line below, whose row gets the me class
    // and the YOU tag.
    r.pos = 2;
    r.has_a = r.has_b = true;
    r.seat_a = {"ANNA", "DE", true};
    r.seat_b = {"BERT", "", true};
    r.holder = "a";
    r.streak = 3;
    // Entries are name, country and READY. Two people stand in line and CLARA is away, which gives
    // the count 2 with 1 READY; NEXT passes her over and goes to ME.
    r.line = {{"CLARA", "zz", false}, {"ME", "FR", true}};
    r.watchers = 2;
    std::string rml = html(room());
    // With no name set the code serves as the title, split after the third letter: KXQ4M7 becomes
    // KXQ-4M7.
    EXPECT_EQ(texts(rml, "r2title"), std::vector<std::string>{"KXQ-4M7"});
    EXPECT_EQ(texts(rml, "r2code"), std::vector<std::string>{"Room code KXQ-4M7"});
    // Only the seat that holds the table carries the streak.
    EXPECT_TRUE(has(rml, "<div class=\"r2seat\"><img class=\"flag r2f\" sprite=\"flag-de\"/><div class=\"r2sn\">ANNA"
                         "</div><div class=\"r2st\">3 WINS</div></div><div class=\"r2vs\">VS</div>"
                         "<div class=\"r2seat\"><div class=\"r2sn\">BERT</div></div>"));
    EXPECT_EQ(texts(rml, "r2lc"), std::vector<std::string>{"2  ·  1 READY"});
    // An unknown country keeps its place empty; NEXT is the first READY one.
    EXPECT_TRUE(has(rml, "<div class=\"r2row away\"><div class=\"r2n\">1</div><div class=\"r2nf\"></div>"
                         "<div class=\"r2nm\">CLARA</div><div class=\"r2t away\">AWAY</div></div>"));
    EXPECT_TRUE(has(rml, "<div class=\"r2row me\"><div class=\"r2n\">2</div><img class=\"flag r2f\" "
                         "sprite=\"flag-fr\"/><div class=\"r2nm\">ME</div><div class=\"r2t you\">YOU</div>"
                         "<div class=\"r2t next\">NEXT</div><div class=\"r2t ready\">READY</div></div>"));
    EXPECT_EQ(texts(rml, "r2watch"), std::vector<std::string>{"2 watching"});

    // These sixteen characters earn the title the extra class long, so texts() with r2title
    // wouldn't find it and the whole element is searched for.
    r.name = "ANNA'S ROOM 2000";
    // BERT stays in seat_b; the flag decides that the second seat is drawn as waiting.
    r.has_b = false;
    r.line.clear();
    rml = html(room());
    EXPECT_TRUE(has(rml, "<div class=\"r2title long\">ANNA'S ROOM 2000</div>"));
    EXPECT_EQ(texts(rml, "pq r2wait"), std::vector<std::string>{"Waiting for a challenger"});
    EXPECT_TRUE(has(rml, "<div class=\"r2row r2empty\"><div>Nobody in line</div></div>"));

    // Without a name or a code the room is OPEN; without a record the page is empty.
    r.name.clear();
    r.code.clear();
    EXPECT_EQ(texts(html(room()), "r2title"), std::vector<std::string>{"OPEN"});
    // Built while the room exists and drawn after it is gone, so the page has to look the room up
    // on each draw; one that kept a reference would read a destroyed record. r can't be used after
    // the reset either.
    const menu_page kept = room();
    client->slot.room.reset();
    EXPECT_EQ(html(kept), "<div class=\"scr\"></div>");
}

TEST_F(Rooms2Pages, LongLinesKeepThisPlayerInSight)
{
    struct Case {
        // place counts from 1 while the results are indexes from 0, so place 30 appears as 29.
        // With -1 no row is kept for the player. Since k is at least 1, a negative entry can't be
        // confused with an index.
        int n, place;
        float height;
        std::vector<int> shown;  // -k: a line for k more
    };
    // Indexes 0 to last, then tail: upto(11, {-17, 29, -10}) gives twelve people, a line for 17
    // more, person 29 and a line for 10 more.
    auto upto = [](int last, std::vector<int> tail) {
        std::vector<int> v;
        for (int i = 0; i <= last; ++i)
            v.push_back(i);
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // At 720 units 15 lines fit, those for more included. With 40 people and place 30: 12 from the
    // front, 12 to 28 folded into 17 more, 29 itself, 30 to 39 folded into 10 more, together 15.
    // With place 39 one person is left behind the player and is shown, as a line for 1 more would
    // take just as much space.
    const std::vector<Case> cases = {
        {15, 3, 720, upto(14, {})},
        {16, 3, 720, upto(13, {-2})},
        {16, 3, 748, upto(15, {})},  // 28 more units of height, one more line
        {40, 30, 720, upto(11, {-17, 29, -10})},
        {40, 40, 720, upto(12, {-26, 39})},
        {40, 39, 720, upto(11, {-26, 38, 39})},
        {40, -1, 720, upto(13, {-26})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line_window(c.n, c.place, c.height), c.shown) << c.n << " " << c.place << " " << c.height;
}

TEST_F(Rooms2Pages, ReadyOffIsRefusedWhileSeatedOrJustReadied)
{
    struct Case {
        const char* what;
        // Each refusal is tested by itself: the seated player's ready_on_at of -1e9 lies long
        // past, and the one who has just readied is in line, not seated.
        int pos;
        double ready_on_at;
        bool ready_after;
    };
    // Times are in milliseconds: against 10000, a ready_on_at of 9000 is 1 s old and refused,
    // while 1000 is 9 s old and accepted. The limit lies somewhere between; the test doesn't pin
    // it.
    online.now = 10000;
    for (const Case& c : std::vector<Case>{{"seated", 0, -1e9, true},
                                           {"readied 1 s ago", 3, 9000, true},
                                           {"in line a while", 3, 1000, false}}) {
        online::Room2& r = in_room();
        r.pos = c.pos;
        r.ready = true;
        r.ready_on_at = c.ready_on_at;
        menu.pages.resize(1);
        menu.push(room());
        menu.select(0);
        menu.activate();
        // Stops the test if the press lost the room, as the next lines read it.
        ASSERT_NE(client->room(), nullptr);
        EXPECT_EQ(client->room()->ready, c.ready_after) << c.what;
        // The page is built anew from the room's state.
        EXPECT_EQ(menu.pages.back().items[0].label, c.ready_after ? "READY: ON" : "READY: OFF") << c.what;
    }
}

TEST_F(Rooms2Pages, TopPageIsTheRoomPageAndStopLeavesTheRoom)
{
    // A room takes precedence over a failure and over the record of an ended match, both set here.
    // Without it either one would give its own screen, whose last row is Back.
    in_room().pos = 0;
    online.error = tr::line("gone");
    online.last_end.ended = true;
    EXPECT_EQ(labels(page(online, settings, menu, saved)).back(), "LEAVE ROOM");

    // STOP on a status screen leaves the room too.
    client->slot.room.reset();
    online.error.clear();
    online.last_end = {};
    online.phase = 4;
    // The status screen is built while there is no room, and the room comes after. STOP therefore
    // has to find the room when it is pressed, not when its page was made.
    menu.push(page(online, settings, menu, saved));
    in_room();
    online.phase = 4;
    menu.select(0);
    menu.activate();
    EXPECT_EQ(client->room(), nullptr);
    EXPECT_EQ(online.phase, 0u);
}

TEST_F(Rooms2Pages, TryAgainAfterCreatingKeepsTheFailedAttemptsRules)
{
    // Until the game id and the lobby are filled in, an attempt is refused with "Online play isn't
    // ready yet."
    online.identity.game_id = "TST";
    settings.lobby = online.lobby_url;
    settings.name = "ANNA";
    // The copy the failed attempt ran with. settings keeps its defaults, no limit and ranking 2,
    // so the 8, true and 0 found in the new room must come from online.settings.
    OnlineSettings used = settings;
    used.room_rules.max_players = 8;
    used.room_rules.change = true;
    used.ranking = 0;
    online.settings = used;
    // Activity 7 is an attempt to open a room, which makes Try again create one anew.
    online.activity = 7;
    online.error = tr::line("the lobby didn't answer");
    menu.push(page(online, settings, menu, saved));
    menu.select(0);
    menu.activate();  // Try again
    ASSERT_NE(client->room(), nullptr);
    // The record exists before any answer from the lobby, marked creating, and until its state
    // comes the page has one row.
    EXPECT_TRUE(client->room()->creating);
    EXPECT_EQ(client->room()->rule_max, 8);
    EXPECT_TRUE(client->room()->rule_change);
    EXPECT_EQ(client->room()->rule_ranking, 0);
    EXPECT_EQ(labels(menu.pages.back()), std::vector<std::string>{"LEAVE ROOM"});
}

TEST_F(Rooms2Pages, ATypedCodeEntersTheRoomOfThatCode)
{
    menu.push(page(online, settings, menu, saved));
    menu.push(code_page(online, settings, menu, saved));
    auto type = [&](const std::string& code) {
        for (char ch : code) {
            // The page's letters are rows in the order of code_letters, so a letter's index there
            // is its row; the code may hold only letters found in that table. Nothing is pressed
            // to confirm: the sixth letter submits the code.
            menu.select(int(code_letters.find(ch)));
            menu.activate();
        }
    };
    // Refused: the reason under the boxes, the page stays.
    type("KXQ4M7");
    ASSERT_EQ(menu.pages.size(), 3u);
    EXPECT_TRUE(has(menu.pages.back().html(0, false), "<div class=\"problem\">Online play isn't ready yet.</div>"));

    online.identity.game_id = "TST";
    settings.lobby = online.lobby_url;
    // A fresh page starts with empty boxes, whatever the refused one still holds.
    menu.pages.pop_back();
    menu.push(code_page(online, settings, menu, saved));
    type("KXQ4M7");
    ASSERT_NE(client->room(), nullptr);
    EXPECT_EQ(client->room()->code, "KXQ4M7");
    EXPECT_FALSE(client->room()->from_watch);
    // The code page is gone and the top page beneath it has become the room page: 3 pages are now
    // 2.
    ASSERT_EQ(menu.pages.size(), 2u);
    EXPECT_EQ(labels(menu.pages.back()), std::vector<std::string>{"LEAVE ROOM"});
}

TEST_F(Rooms2Pages, CreatePageRowsValuesAndTheRuleList)
{
    // Stored in lower case, the name appears in capitals in the default room name, ANNA'S ROOM.
    settings.name = "anna";
    settings.room_listed = 1;
    menu_page p = create_room_page(online, settings, menu, saved);
    EXPECT_EQ(labels(p), (std::vector<std::string>{"Name", "Listed in Rooms", "Ferrith", "Players in the room",
                                                   "Challenger picks the stage", "Winner may change character",
                                                   "Ranking matches", "CREATE"}));
    EXPECT_EQ(p.start, 7);
    // The help text follows the selected row, as the html for row 7 and for row 1 shows below, so
    // the page must be drawn again when the selection moves.
    EXPECT_TRUE(p.redraw_on_select);
    std::string rml = p.html(7, false);
    EXPECT_TRUE(has(rml, "<div class=\"row crow\" id=\"r0\"><div class=\"cl\">Name</div><div class=\"cv\">"
                         "<span class=\"fbox\">ANNA'S ROOM</span></div></div>"));
    EXPECT_TRUE(has(rml, "<div class=\"crlist scrolls\" data-row=\"0\" style=\"height: 220dp;\">"));
    EXPECT_FALSE(has(rml, "crmore"));
    EXPECT_TRUE(has(rml, "Every rule can be changed later in ROOM SETTINGS."));
    EXPECT_TRUE(has(rml, "<div class=\"foot crfoot\">"));
    EXPECT_TRUE(has(rml, "<div class=\"row btn crgo selected\" id=\"r7\">CREATE</div>"));
    EXPECT_TRUE(has(p.html(1, false), "<div>Anyone can see it and join. Anyone with the code"));

    // Listed: a stored 1 reads On; it flips between 0 and 2, saved each time.
    EXPECT_EQ(p.items[1].value(), "On");
    // The direction doesn't matter for this switch: from 1, which counts as On, a step forward
    // gives 0, and from there a step back gives 2.
    p.items[1].change(1);
    EXPECT_EQ(settings.room_listed, 0);
    p.items[1].change(-1);
    EXPECT_EQ(settings.room_listed, 2);
    EXPECT_EQ(saves, 2);

    struct Step {
        // The steps build on each other, as they work on the same page. Row 3 goes round: one back
        // from No limit is 16, the last entry, and one on from 16 is No limit again. Row 6 goes
        // forward from Always to Off and then to When a win ranks up.
        int row, dir;
        const char* value;
    };
    // From the built-in rules: Players from No limit, Ranking from Always.
    for (const Step& s : std::vector<Step>{{3, 1, "2"}, {3, -1, "No limit"}, {3, -1, "16"}, {3, 1, "No limit"},
                                           {6, 1, "Off"}, {6, 1, "When a win ranks up"}, {6, -1, "Off"},
                                           {6, -1, "Always"}, {2, 1, "On"}, {5, -1, "On"}}) {
        p.items[s.row].change(s.dir);
        EXPECT_EQ(p.items[s.row].value(), s.value) << s.row << " " << s.dir;
    }
    // A stored limit outside the table counts as no limit.
    settings.room_rules.max_players = 7;
    menu_page seven = create_room_page(online, settings, menu, saved);
    EXPECT_EQ(seven.items[3].value(), "7");
    seven.items[3].change(1);
    EXPECT_EQ(seven.items[3].value(), "2");
    // The rule changes were only on the page.
    EXPECT_EQ(settings.room_rules.ferrith, false);
    EXPECT_EQ(settings.ranking, 2);

    // Without a room list at the lobby there is no Listed row.
    online.listing_state = 3;
    p = create_room_page(online, settings, menu, saved);
    EXPECT_EQ(p.items.size(), 7u);
    EXPECT_EQ(p.start, 6);
    EXPECT_TRUE(has(p.html(6, false), "<div class=\"row crow last\" id=\"r0\">"));
}

TEST_F(Rooms2Pages, CreateStoresTheRulesAndShowsARefusal)
{
    settings.name = "ANNA";
    menu.push(create_room_page(online, settings, menu, saved));
    // A reference into the menu's stack, good until that page is left. After Escape the test goes
    // through menu.pages.back() again.
    menu_page& p = menu.pages.back();
    p.items[2].change(1);  // Ferrith on
    // Escape drops the page's rules.
    EXPECT_TRUE(p.on_event(key(SDL_SCANCODE_ESCAPE)));
    EXPECT_FALSE(settings.room_rules.ferrith);
    ASSERT_EQ(menu.pages.size(), 1u);

    menu.push(create_room_page(online, settings, menu, saved));
    menu.pages.back().items[2].change(1);
    menu.select(7);
    menu.activate();  // CREATE: the game isn't known yet
    ASSERT_EQ(menu.pages.size(), 2u);
    EXPECT_TRUE(settings.room_rules.ferrith);
    // The name field was left alone, and the default shown in it is what gets stored.
    EXPECT_EQ(settings.room_name, "ANNA'S ROOM");
    // One save although the start was refused: the rules and the name are stored whether or not
    // the room starts.
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(has(menu.pages.back().html(7, false),
                    "<div class=\"problem crproblem\">Online play isn't ready yet.</div>"));

    // Once it starts, the room's page takes the create page's place.
    online.identity.game_id = "TST";
    settings.lobby = online.lobby_url;
    // The selection is still on CREATE and the refused page still holds its Ferrith change, so
    // pressing again is enough.
    menu.activate();
    ASSERT_NE(client->room(), nullptr);
    EXPECT_TRUE(client->room()->rule_ferrith);
    // CREATE removes its own page and makes the one beneath into the room page. The test pushed it
    // straight onto the pause page, so two pages become one.
    EXPECT_EQ(menu.pages.size(), 1u);
    EXPECT_EQ(labels(menu.pages.back()), std::vector<std::string>{"LEAVE ROOM"});
}

TEST_F(Rooms2Pages, SettingsPageChangesTheLiveRoom)
{
    online::Room2& r = in_room();
    r.owner_key = "owner";
    settings.room_rules.stage = false;
    // Kept outside the menu, so that it can be used again after the menu's own pages have changed
    // and the room is gone.
    menu_page p = room2_settings_page(online, settings, menu, saved);
    EXPECT_EQ(p.title, "Room settings");
    EXPECT_EQ(labels(p), (std::vector<std::string>{"Listed in Rooms", "Ferrith", "Players in the room",
                                                   "Challenger picks the stage", "Winner may change character",
                                                   "Ranking matches", "Close the room", "Back"}));
    // Before the room's rules are known the saved ones show; the first
    // change sends them with that one change.
    EXPECT_EQ(p.items[3].value(), "Off");
    // One back from No limit is 16. The room has no rules of its own yet, so it takes the whole
    // saved set with the change: rule_stage arrives as false from settings along with the 16.
    p.items[2].change(-1);
    EXPECT_TRUE(r.has_rules);
    EXPECT_EQ(r.rule_max, 16);
    EXPECT_FALSE(r.rule_stage);
    // Ranking steps from the saved 2, Always, to 0, Off.
    p.items[5].change(1);
    EXPECT_EQ(r.rule_ranking, 0);
    EXPECT_EQ(p.items[5].value(), "Off");
    EXPECT_EQ(p.items[0].value(), "Off");
    p.items[0].change(1);
    EXPECT_TRUE(r.listed);
    // The player's defaults stay.
    EXPECT_EQ(settings.room_rules.max_players, 0);
    EXPECT_EQ(settings.ranking, 2);
    EXPECT_EQ(saves, 0);

    // Close the room from above the room page: back on the top page, no room.
    menu.push(room());
    // Pause, room page and settings page make 3. Closing the room removes the settings page and
    // turns the one beneath into the top page, leaving 2.
    menu.push(room2_settings_page(online, settings, menu, saved));
    menu.select(6);
    menu.activate();
    EXPECT_EQ(client->room(), nullptr);
    ASSERT_EQ(menu.pages.size(), 2u);
    EXPECT_EQ(menu.pages.back().title, "Online");
    EXPECT_EQ(labels(menu.pages.back()).front(), "Enter code");
    // With the room gone Listed reads Off and changes nothing.
    EXPECT_EQ(p.items[0].value(), "Off");
    // No expectation follows this call. It runs a row whose room is destroyed, which works only if
    // the row looks the room up when pressed; r must not be read here.
    p.items[0].change(1);
}

TEST_F(Rooms2Pages, PauseRowsInARoomAndWhileWatching)
{
    struct Case {
        const char* what;
        std::function<void()> set;
        std::vector<std::string> rows;
    };
    // Phase 3 is a match and 4 is watching. Watching from inside a room has no Play next, and
    // where there is a Room row it comes first.
    const std::vector<Case> cases = {
        {"in a room, idle", [&] { in_room(); }, {"Room"}},
        {"in a room, in a match", [&] { in_room(); online.phase = 3; },
         {"Room", "Playing", "Input delay", "Connection display", "Leave the match"}},
        {"in a room, watching its table", [&] { in_room(); online.phase = 4; }, {"Room", "Stop watching"}},
        {"watching", [&] { online.phase = 4; }, {"Stop watching", "Play next"}},
    };
    for (const Case& c : cases) {
        // Room and phase are cleared first, or the last case's room would add its Room row to this
        // one.
        client->slot.room.reset();
        online.phase = 0;
        c.set();
        std::vector<menu_item> rows;
        match_rows(online, settings, menu, saved, rows);
        menu_page p;
        p.items = rows;
        EXPECT_EQ(labels(p), c.rows) << c.what;
    }

    // Leaving the match in a room leaves the room.
    in_room();
    online.phase = 3;
    std::vector<menu_item> rows;
    match_rows(online, settings, menu, saved, rows);
    // Leave the match is the last row. Row 1 of the page it opens is Leave, row 0 being Stay.
    rows.back().action();  // the confirmation
    menu.pages.back().items[1].action();
    EXPECT_EQ(client->room(), nullptr);
    EXPECT_EQ(online.phase, 0u);
}

} // namespace
