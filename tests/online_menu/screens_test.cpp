// The online top page: which screen it shows for the client's state, the
// steps and texts of the status screens, the failure screen's reasons, the
// result screens, and the rows' retries.
#include "online/online.h"
#include "online_menu/online_menu.h"
#include "tests/online_menu/stand_in_side.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace online_menu;

using online_menu_test::Side;

// The step bar of a screen as "LABEL:state ..." with the state's class.
std::string steps_of(const std::string& rml)
{
    // One match per step: the optional class with its leading space, then the label. The lazy part
    // inside the dot stretches until a closing div is followed directly by the label, so the pip
    // of the current step, a div of its own, doesn't end it early. Static, so that the pattern is
    // compiled once.
    static const std::regex st(R"(<div class="st( now| done| bad)?"><div class="dot">.*?</div><div class="lbl">([^<]*)</div>)");
    std::string out;
    for (auto it = std::sregex_iterator(rml.begin(), rml.end(), st); it != std::sregex_iterator(); ++it) {
        const std::string cls = (*it)[1].str();
        // substr(1) drops the space in front of the class. A done FIND followed by a START without
        // a class reads FIND:done START:ahead.
        out += (out.empty() ? "" : " ") + (*it)[2].str() + ":" + (cls.empty() ? "ahead" : cls.substr(1));
    }
    return out;
}

std::string element(const std::string& rml, const std::string& cls)
{
    // cls is part of the pattern, so a caller may pass an expression, such as title(?: red)? for
    // either look of the title. Groups in it must be non-capturing, or m[1] would no longer be the
    // text.
    const std::regex e("<div class=\"" + cls + "\">([^<]*)</div>");
    std::smatch m;
    // "(none)" tells a missing element from one that is there and empty.
    return std::regex_search(rml, m, e) ? m[1].str() : "(none)";
}

// Each test has its own client, settings and menu. The tests set the client's fields directly
// instead of connecting, and check what page() makes of them.
class TopPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        tr::current_language = 0;
        reopen();
    }
    // The menu open on the pause page (without the UI library, which these tests don't draw).
    void reopen()
    {
        menu_page root;
        root.title = "Pause";
        // Assigning the list drops any pages a test had pushed, so the function also serves in the
        // middle of a test, after the menu has closed.
        menu.pages = {root};
        menu.saved_rows.clear();
        menu.is_open = true;
    }
    // Builds a new page on every call, so that rows and title follow fields changed since the last
    // one.
    menu_page built() { return page(online, settings, menu, saved); }
    std::vector<std::string> labels(const menu_page& p) { return labels(p.items); }
    std::vector<std::string> labels(const std::vector<menu_item>& items)
    {
        std::vector<std::string> out;
        for (const menu_item& it : items)
            out.push_back(it.label);
        return out;
    }
    std::string html(bool pad = false)
    {
        menu_page p = built();
        // A page may come without markup of its own, as the idle top page does, so html is tested
        // before it is called.
        return p.html ? p.html(p.start, pad) : std::string();
    }
    // The top page as the pause menu's online row pushes it.
    void open_top()
    {
        menu.push(built());
    }

    // online takes side in its constructor, so side has to be declared first.
    Side side;
    Online online{side};
    OnlineSettings settings;
    game_menu menu;
    std::function<void()> saved = [] {};
};

TEST_F(TopPage, ChoosesTheScreenByWhatTheClientDoes)
{
    struct Case {
        const char* what;
        std::function<void(Online&)> set;
        std::vector<std::string> rows;
        // -1 means the page names no row to start on, as the idle page does; the status and result
        // screens give a real index.
        int start;
        // An empty title stands for a page without html. One with html but no title element would
        // give "(none)" and fail.
        const char* title;
    };
    // Phase 1 with lobby is hosting a code, yet public_match on top of the two makes it a random
    // search; phase 1 alone is hosting by address. The code in the JOINING title is split after
    // its third letter.
    const std::vector<Case> cases = {
        {"idle", [](Online&) {}, {"Enter code", "Create room", "More", "Back"}, -1, ""},
        {"watching", [](Online& o) { o.phase = 4; }, {"STOP"}, 0, "WATCHING "},
        // A random search shows as such even though it goes through the lobby.
        {"random", [](Online& o) { o.phase = 1; o.public_match = true; o.lobby = true; o.waiting = 5; },
         {"STOP"}, 0, "FINDING AN OPPONENT"},
        {"hosting a code", [](Online& o) { o.phase = 1; o.lobby = true; }, {"Copy code", "STOP"}, 0, "YOUR ROOM CODE"},
        {"joining a code", [](Online& o) { o.phase = 2; o.lobby = true; o.room_code = "KXQ4M7"; }, {"STOP"}, 0,
         "JOINING KXQ-4M7"},
        {"hosting by address", [](Online& o) { o.phase = 1; }, {"STOP"}, 0, "WAITING FOR A PLAYER"},
        {"failed", [](Online& o) { o.error = tr::line("the lobby didn't answer"); }, {"Try again", "Back"}, 0,
         "COULDN'T CONNECT"},
        // A failure that renders to nothing is no failure.
        {"empty failure", [](Online& o) { o.error = tr::line(""); }, {"Enter code", "Create room", "More", "Back"}, -1, ""},
        {"match over", [](Online& o) { o.last_end.ended = true; }, {"Play again", "Back"}, 0, "MATCH OVER"},
        {"random match over", [](Online& o) { o.last_end.ended = true; o.last_end.public_match = true; },
         {"Play again", "New opponent", "Back"}, 0, "MATCH OVER"},
        // Watch-over starts on Back, also with WATCH AGAIN offered.
        {"watched", [](Online& o) { o.last_end = {}; o.last_end.ended = true; o.last_end.watched = true;
                                    // The id to watch by is what brings WATCH AGAIN. The next case
                                    // leaves it out and has Back alone, at index 0 instead of 1.
                                    o.last_end.watch_id = "ABCDEF"; },
         {"WATCH AGAIN", "Back"}, 1, "MATCH OVER"},
        {"watched, no code", [](Online& o) { o.last_end = {}; o.last_end.ended = true; o.last_end.watched = true; },
         {"Back"}, 0, "MATCH OVER"},
    };
    for (const Case& c : cases) {
        // A new client per case, so that the fields of one situation don't mix into the next.
        Online o{side};
        c.set(o);
        menu_page p = page(o, settings, menu, saved);
        EXPECT_EQ(p.title, "Online") << c.what;
        EXPECT_EQ(labels(p), c.rows) << c.what;
        EXPECT_EQ(p.start, c.start) << c.what;
        EXPECT_EQ(p.html ? element(p.html(p.start, false), "title(?: red)?") : "", *c.title ? c.title : "") << c.what;
    }
}

TEST_F(TopPage, StatusScreensMarkTheStepOfTheWait)
{
    struct Case {
        const char* what;
        std::function<void(Online&, OnlineSettings&)> set;
        const char* steps;
        // nullptr leaves the line unchecked. A non-breaking space is a line that is present but
        // has nothing to say yet.
        const char* sub;
    };
    // waiting picks the step within an activity: for a host 2 marks ROOM OPEN, 3 marks OPPONENT
    // and 6 marks CONNECT, with the steps before it done and those after it ahead. 6 marks CONNECT
    // for a joiner by code and a random search too. The bars differ in length: hosting by address
    // starts at OPPONENT, joining by address at CONNECT.
    const std::vector<Case> cases = {
        {"watching, nothing yet", [](Online& o, OnlineSettings&) { o.phase = 4; },
         "FIND:now START:ahead CATCH UP:ahead WATCH:ahead", "&nbsp;"},
        {"random, gathering", [](Online& o, OnlineSettings&) { o.phase = 1; o.public_match = true; o.waiting = 1; },
         "SEARCH:now FOUND:ahead CONNECT:ahead FIGHT:ahead", "&nbsp;"},
        {"random, found", [](Online& o, OnlineSettings&) {
             // With no name known the text is Your opponent, but the country already gives a flag:
             // DE becomes the lower-case sprite name flag-de.
             o.phase = 2; o.public_match = true; o.waiting = 6; o.their_country = "DE"; },
         "SEARCH:done FOUND:done CONNECT:now FIGHT:ahead",
         "<img class=\"flag\" sprite=\"flag-de\"/>Your opponent"},
        {"host, opening", [](Online& o, OnlineSettings&) { o.phase = 1; o.lobby = true; o.waiting = 2; },
         "ROOM OPEN:now OPPONENT:ahead CONNECT:ahead FIGHT:ahead", nullptr},
        {"host, open", [](Online& o, OnlineSettings&) { o.phase = 1; o.lobby = true; o.waiting = 3; },
         "ROOM OPEN:done OPPONENT:now CONNECT:ahead FIGHT:ahead", nullptr},
        {"host, connecting", [](Online& o, OnlineSettings&) { o.phase = 1; o.lobby = true; o.waiting = 6; },
         "ROOM OPEN:done OPPONENT:done CONNECT:now FIGHT:ahead", nullptr},
        {"joiner, joining", [](Online& o, OnlineSettings&) { o.phase = 2; o.lobby = true; o.waiting = 4; },
         "CODE:done ROOM FOUND:now CONNECT:ahead FIGHT:ahead", "&nbsp;"},
        {"joiner, named", [](Online& o, OnlineSettings&) {
             // The peer's name fills the line that was blank in the case before.
             o.phase = 2; o.lobby = true; o.waiting = 6; o.lobby_peer_name = "KAI"; },
         "CODE:done ROOM FOUND:done CONNECT:now FIGHT:ahead", "KAI's room"},
        {"address host", [](Online& o, OnlineSettings&) { o.phase = 1; },
         "OPPONENT:now CONNECT:ahead FIGHT:ahead", nullptr},
        {"address joiner", [](Online& o, OnlineSettings& s) { o.phase = 2; s.address = "10.0.0.9"; },
         "CONNECT:now FIGHT:ahead", "By address"},
    };
    for (const Case& c : cases) {
        Online o{side};
        OnlineSettings s;
        c.set(o, s);
        menu_page p = page(o, s, menu, saved);
        const std::string rml = p.html(p.start, false);
        EXPECT_EQ(steps_of(rml), c.steps) << c.what;
        // The line may hold an image, which element() can't match, so the whole markup is replaced
        // by the captured inner part. If the pattern finds nothing, the markup comes back
        // unchanged and the failure prints it. The dot doesn't match line breaks, so this relies
        // on the markup being one line.
        if (c.sub)
            EXPECT_EQ(std::regex_replace(rml, std::regex(".*?<div class=\"sub\">(.*?)</div>.*"), "$1"), c.sub)
                << c.what;
    }
}

TEST_F(TopPage, AddressScreenListsThisMachinesAddresses)
{
    // Phase 1 without lobby is hosting by address. With no addresses known the screen says No
    // network instead of staying blank.
    online.phase = 1;
    online.udp_port = 7700;
    EXPECT_EQ(element(html(), "address"), "No network");
    online.local_addresses = {{"192.168.1.20", "eth0"}};
    EXPECT_EQ(element(html(), "address"), "192.168.1.20");
    online.udp_port = 7701;
    online.local_addresses.clear();
    for (int i = 0; i < 7; ++i)
        online.local_addresses.push_back({"10.0.0." + std::to_string(i), i ? "wlan" : ""});
    const std::string rml = html();
    EXPECT_NE(rml.find("<div class=\"addresses many\">"), std::string::npos);
    EXPECT_NE(rml.find("<span class=\"ip\">10.0.0.5:7701</span><span class=\"nic\">wlan</span>"), std::string::npos);
    EXPECT_NE(rml.find("<span class=\"nic\"> </span>"), std::string::npos);
    EXPECT_EQ(rml.find("10.0.0.6"), std::string::npos);
}

TEST_F(TopPage, FailureScreenSaysWhatWasTriedAndWhereItFailed)
{
    struct Case {
        // As the expected lines tell, 1 and 7 open a room, 2 joins by code, 4 joins by address, 5
        // is a random search and 6 watches. 3 is hosting by address, which is also what 0 falls
        // back to.
        uint32_t activity;
        // The wait the client was in when it failed, put into error_waiting. It decides which step
        // turns bad: activity 1 with 3 leaves ROOM OPEN done and marks OPPONENT.
        int32_t wait;
        const char* line;
        const char* steps;
    };
    // A wait of 0 puts the mark on the first step, as for 7 and 4. Watching has 6 here and still
    // marks FIND, so the same wait doesn't mean the same step in every activity.
    const std::vector<Case> cases = {
        {1, 2, "Couldn't open a room", "ROOM OPEN:bad OPPONENT:ahead CONNECT:ahead FIGHT:ahead"},
        {1, 3, "Couldn't open a room", "ROOM OPEN:done OPPONENT:bad CONNECT:ahead FIGHT:ahead"},
        {1, 6, "Couldn't open a room", "ROOM OPEN:done OPPONENT:done CONNECT:bad FIGHT:ahead"},
        {7, 0, "Couldn't open a room", "ROOM OPEN:bad OPPONENT:ahead CONNECT:ahead FIGHT:ahead"},
        {2, 4, "to room KXQ-4M7", "CODE:done ROOM FOUND:bad CONNECT:ahead FIGHT:ahead"},
        {2, 6, "to room KXQ-4M7", "CODE:done ROOM FOUND:done CONNECT:bad FIGHT:ahead"},
        {4, 0, "to 10.0.0.9", "CONNECT:bad FIGHT:ahead"},
        {5, 5, "Finding a random opponent", "SEARCH:bad FOUND:ahead CONNECT:ahead FIGHT:ahead"},
        // Waiting as the pair's host: the search had found; nothing is marked failed.
        {5, 3, "Finding a random opponent", "SEARCH:done FOUND:done CONNECT:ahead FIGHT:ahead"},
        {5, 6, "Finding a random opponent", "SEARCH:done FOUND:done CONNECT:bad FIGHT:ahead"},
        {6, 6, "Watching a match", "FIND:bad START:ahead CATCH UP:ahead WATCH:ahead"},
        {3, 0, "Hosting by address", "CONNECT:bad FIGHT:ahead"},
        {0, 0, "Hosting by address", "CONNECT:bad FIGHT:ahead"},
    };
    settings.address = "10.0.0.9";
    for (const Case& c : cases) {
        Online o{side};
        // The ampersand checks that the reason is escaped on its way into the markup.
        o.error = tr::line("the reason & more");
        o.activity = c.activity;
        o.error_waiting = c.wait;
        // Set in every case, though the code shows up in the line for joining by code alone.
        o.room_code = "KXQ4M7";
        menu_page p = page(o, settings, menu, saved);
        const std::string rml = p.html(0, false);
        EXPECT_EQ(element(rml, "sub"), c.line) << c.activity << "/" << c.wait;
        EXPECT_EQ(steps_of(rml), c.steps) << c.activity << "/" << c.wait;
        // The reason has the class status plain. The problem element belongs to a refused retry,
        // so it must be absent as long as nothing has been pressed.
        EXPECT_EQ(element(rml, "status plain"), "the reason &amp; more");
        EXPECT_EQ(rml.find("class=\"problem\""), std::string::npos);
    }
    // Once the opponent's name is known the line names their room.
    online.error = tr::line("x");
    online.activity = 2;
    online.room_code = "KXQ4M7";
    online.lobby_peer_name = "KAI";
    EXPECT_EQ(element(html(), "sub"), "to KAI's room KXQ-4M7");
}

TEST_F(TopPage, FailureScreenRetriesAndGoesBack)
{
    // activity is left unset, so there is an error to show but nothing that Try again could
    // repeat.
    online.error = tr::line("gone");
    open_top();
    // Nothing recorded to try again: the reason shows under the failure and the screen stays.
    menu.select(0);
    menu.activate();
    ASSERT_EQ(menu.pages.size(), 2u);
    // Read from the page on the menu, where the press took place; html() would build another page.
    const std::string rml = menu.pages.back().html(0, false);
    EXPECT_EQ(element(rml, "problem"), "Nothing to try again.");
    EXPECT_EQ(element(rml, "title red"), "COULDN'T CONNECT");

    // Escape clears the failure and leads to the top page, the menu still open.
    SDL_Event esc{};
    esc.type = SDL_KEYDOWN;
    esc.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    // With repeat set the handler returns false and the failure stays. Otherwise a key held down
    // to leave one screen could go on to act on the next.
    esc.key.repeat = 1;
    EXPECT_FALSE(menu.pages.back().on_event(esc)); // a held key is not taken
    esc.key.repeat = 0;
    EXPECT_TRUE(menu.pages.back().on_event(esc));
    // Emptiness is judged by the rendered text, the same rule that makes an empty line no failure
    // in the first test.
    EXPECT_TRUE(tr::render(online.error).empty());
    EXPECT_TRUE(menu.is_open);
    // The menu's own page has turned into the idle one; the test didn't build it.
    EXPECT_EQ(labels(menu.pages.back()), (std::vector<std::string>{"Enter code", "Create room", "More", "Back"}));
}

TEST_F(TopPage, MatchOverShowsBothPlayersScoreFiguresAndWhatPlayAgainDoes)
{
    settings.name = "ME";
    settings.address = "10.0.0.9";
    // A reference into the client, so the changes below reach the next html() by themselves.
    Online::MatchEnd& e = online.last_end;
    e.ended = true;
    e.hosted = true;
    e.lobby = true;
    e.opponent = "KAI";
    e.code = "KXQ4M7";
    // Shown as minutes and seconds: 75 is 1:15, and the 9 further down is 0:09 with a leading
    // zero.
    e.seconds = 75;
    e.ping_ms = 31;
    // Index 0 is the left side, the host's, here this player with US. As the joiner below, this
    // player moves to the right, and the US flag stays on the left with the opponent.
    e.score[0] = 2;
    e.score[1] = 1;
    e.countries[0] = "US";
    // No flag is drawn for zz, so KAI's name stands without an image.
    e.countries[1] = "zz";
    std::string rml = html();
    // The dash of the score is written as its UTF-8 bytes, so the comparison doesn't depend on how
    // the source file is read.
    EXPECT_NE(rml.find("<div class=\"n me\"><img class=\"flag\" sprite=\"flag-us\"/>ME</div>"
                       "<div class=\"score\">2 \xE2\x80\x93 1</div><div class=\"n\">KAI</div>"),
              std::string::npos);
    EXPECT_NE(rml.find("<div class=\"v\">1:15</div><div class=\"l\">PLAYED</div>"), std::string::npos);
    EXPECT_NE(rml.find("<div class=\"v\">31 ms</div><div class=\"l\">PING</div>"), std::string::npos);
    EXPECT_NE(rml.find("<div class=\"v good\">DIRECT</div>"), std::string::npos);
    EXPECT_EQ(element(rml, "note"), "Play again keeps your room code: KAI joins it again");

    struct Note {
        bool lobby, hosted;
        const char* opponent;
        const char* note;
    };
    // A host keeps the code or address and waits; a joiner is told that the other side has to open
    // or host first. Without a name, "your opponent" takes its place in the sentence. The last row
    // leaves a joiner with an unnamed opponent, and the checks after the loop build on those
    // values.
    for (const Note& n : std::vector<Note>{
             {true, false, "KAI", "Play again joins KXQ-4M7 as soon as KAI opens it"},
             {true, true, "", "Play again keeps your room code: your opponent joins it again"},
             {true, false, "", "Play again joins KXQ-4M7 as soon as your opponent opens it"},
             {false, true, "KAI", "Play again waits for KAI on the same address"},
             {false, true, "", "Play again waits for your opponent on the same address"},
             {false, false, "KAI", "Play again joins 10.0.0.9 again: KAI hosts first"},
             {false, false, "", "Play again joins 10.0.0.9 again: your opponent hosts first"}}) {
        e.lobby = n.lobby;
        e.hosted = n.hosted;
        e.opponent = n.opponent;
        EXPECT_EQ(element(html(), "note"), n.note) << n.lobby << n.hosted << n.opponent;
    }

    // The joiner's side: this player on the right, an unnamed opponent as "?"; nobody won.
    e.score[0] = e.score[1] = 0;
    e.seconds = 9;
    // A lost connection turns the title red, changes PING to LAST PING and puts a sentence of its
    // own before the note.
    e.stopped_answering = true;
    e.relayed = true;
    // Four letters aren't a whole room code and render as nothing, so the expected note has two
    // spaces after "joins".
    e.code = "KXQ4";
    e.lobby = true;
    // Both scores are 0 by now, so VS stands where the score was.
    rml = html();
    EXPECT_NE(rml.find("<div class=\"n\"><img class=\"flag\" sprite=\"flag-us\"/>?</div><div class=\"vs\">VS</div>"
                       "<div class=\"n me\">ME</div></div>"),
              std::string::npos);
    EXPECT_EQ(element(rml, "title red"), "CONNECTION LOST");
    EXPECT_NE(rml.find("<div class=\"v\">0:09</div>"), std::string::npos);
    EXPECT_NE(rml.find("<div class=\"l\">LAST PING</div>"), std::string::npos);
    EXPECT_NE(rml.find("<div class=\"v relay\">RELAY</div>"), std::string::npos);
    EXPECT_EQ(element(rml, "note"),
              "Usually a Wi-Fi drop or a game closed. Play again joins  as soon as your opponent opens it");
}

TEST_F(TopPage, ResultScreensBackAndEscape)
{
    online.last_end.ended = true;
    open_top();
    SDL_Event esc{};
    esc.type = SDL_KEYDOWN;
    esc.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    // Escape is taken (the menu closes) and the record stays.
    EXPECT_TRUE(menu.pages.back().on_event(esc));
    EXPECT_TRUE(online.last_end.ended);

    // Escape closed the menu, so it is opened again. The record is still there, which makes the
    // page MATCH OVER once more, with Back as row 1.
    reopen();
    open_top();
    menu.select(1);
    menu.activate(); // Back
    // Back, unlike Escape, drops the record, and with it gone the page turns into the idle top
    // page.
    EXPECT_FALSE(online.last_end.ended);
    EXPECT_EQ(labels(menu.pages.back()), (std::vector<std::string>{"Enter code", "Create room", "More", "Back"}));

    // Watch-over: the note about watching again shows without its button too.
    online.last_end = {};
    // No watch_id is given, so WATCH AGAIN is missing while its note stays. The 61 seconds are
    // written as 1:01.
    online.last_end.ended = true;
    online.last_end.watched = true;
    online.last_end.names[0] = "A";
    online.last_end.names[1] = "B";
    online.last_end.seconds = 61;
    const std::string rml = html();
    EXPECT_EQ(rml.find("WATCH AGAIN</div>"), std::string::npos);
    EXPECT_NE(rml.find("<div class=\"note\">Watch again follows"), std::string::npos);
    EXPECT_NE(rml.find("You watched 1:01."), std::string::npos);
}

TEST_F(TopPage, CopyCodeMarksTheCodeCopiedUntilTheNextActivity)
{
    // Phase 1 with lobby and waiting 3 is an open room waiting for its opponent, a screen whose
    // row 0 is Copy code.
    online.phase = 1;
    online.lobby = true;
    online.waiting = 3;
    online.room_code = "KXQ4M7";
    // The Copied message takes the place of this note while it lasts, so the checks ask for the
    // class, bad or good, as well as the text.
    online.wait_note = tr::line("the lobby is slow");
    EXPECT_EQ(element(html(), "status bad"), "the lobby is slow");
    // 0 stands for no redraw asked for.
    menu.rerender_at = 0;
    open_top();
    menu.select(0);
    menu.activate();
    const std::uint64_t until = copied_until;
    EXPECT_GT(until, 0u);
    // The menu has to draw again at the moment the message runs out; otherwise the text would stay
    // on screen until something else caused a redraw.
    EXPECT_EQ(menu.rerender_at, until);
    EXPECT_EQ(element(html(), "status good"), "Copied: paste it to your opponent");
    // An earlier render time already asked for stays.
    menu.rerender_at = 1;
    // The second copy would ask for a time later than 1, and the earlier of the two is kept.
    menu.activate();
    EXPECT_EQ(menu.rerender_at, 1u);
    // Nothing touches copied_until here, yet the message goes: it belongs to the generation in
    // which the code was copied.
    ++online.generation;
    EXPECT_EQ(element(html(), "status bad"), "the lobby is slow");
}

// Plain TEST, as steps_bar needs no client or menu. The number beside each label is its state: 0
// ahead, 1 now, 2 done, 3 bad.
TEST(StepsBar, DrawsDotsAndTheLinesBetween)
{
    EXPECT_EQ(steps_bar({}), "<div class=\"steps\"></div>");
    // The line between two steps takes its look from the step on its left: after FIND, which is
    // done, it is done too, while after the current step A further down it stays plain. Two steps
    // have one line between them, and a single step has none.
    EXPECT_EQ(steps_bar({{"FIND", 2}, {"START", 1}}),
              "<div class=\"steps\"><div class=\"st done\"><div class=\"dot\"><img src=\"check.bmp\"/></div>"
              "<div class=\"lbl\">FIND</div></div><div class=\"ln done\"></div><div class=\"st now\"><div "
              "class=\"dot\"><div class=\"pip\"></div></div><div class=\"lbl\">START</div></div></div>");
    // The failed step has a multiplication sign in its dot, given as UTF-8 bytes, and the bracket
    // in the label has to come out escaped.
    EXPECT_EQ(steps_bar({{"A<", 3}}),
              "<div class=\"steps\"><div class=\"st bad\"><div class=\"dot\">\xC3\x97</div><div "
              "class=\"lbl\">A&lt;</div></div></div>");
    EXPECT_NE(steps_bar({{"A", 1}, {"B", 0}}).find("<div class=\"ln\"></div>"), std::string::npos);
}

TEST_F(TopPage, PauseRowsFollowTheActivity)
{
    std::vector<menu_item> rows;
    online.phase = 4;
    match_rows(online, settings, menu, saved, rows);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Stop watching", "Play next"}));

    // Emptied so that the checks below see just the rows of the next call.
    rows.clear();
    online.phase = 3;
    online.lobby_peer_name = "KAI";
    match_rows(online, settings, menu, saved, rows);
    // ASSERT, since the lines after it index the four rows.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].label, "Playing");
    EXPECT_TRUE(rows[0].info);
    EXPECT_EQ(rows[0].value(), "   0 ms"); // no session: no name, no ping
    EXPECT_EQ(rows[1].label, "Input delay");
    EXPECT_EQ(rows[2].label, "Connection display");
    EXPECT_EQ(rows[3].label, "Leave the match");

    // Leave asks first and starts on Stay, which keeps the match.
    menu.push(menu_page{});
    // The action pushes the question and leaves the phase untouched until a row there is chosen.
    rows[3].action();
    ASSERT_EQ(menu.pages.back().title, "Leave the match?");
    EXPECT_EQ(labels(menu.pages.back()), (std::vector<std::string>{"Stay", "Leave"}));
    // Counted with the question open, so Stay has to remove exactly that one page.
    const std::size_t depth = menu.pages.size();
    menu.pages.back().items[0].action();
    EXPECT_EQ(menu.pages.size(), depth - 1);
    EXPECT_EQ(online.phase, 3u);
    rows[3].action();
    // Leaving raises the generation by exactly 1, so what was tied to the old one, such as the
    // Copied message, lapses.
    const int before = online.generation;
    menu.pages.back().items[1].action();
    EXPECT_EQ(online.phase, 0u);
    EXPECT_EQ(online.generation, before + 1);
}

} // namespace
