// The menu host: pages and rows, the page stack, rendering into the documents, and menu input from SDL events.
#include "tests/ui/ui_fixture.h"

#include "ui/html.h"
#include "ui/rml_sdl.h"

#include <memory>

namespace {

using uitest::UiMenu;

// All text under an element, in document order.
std::string text_of(Rml::Element* e)
{
    // A null element reads as empty text, just like an element without text nodes.
    if (!e)
        return "";
    if (auto* t = dynamic_cast<Rml::ElementText*>(e)) {
        // No-break spaces read as spaces here.
        std::string s = t->GetText();
        // In UTF-8 a no-break space is the two bytes C2 A0, and both give way to one space. A
        // replacement can't form a new match, so the loop ends when the last one is gone.
        for (size_t at = s.find("\xC2\xA0"); at != std::string::npos; at = s.find("\xC2\xA0"))
            s.replace(at, 2, " ");
        return s;
    }
    std::string out;
    for (int i = 0; i < e->GetNumChildren(); ++i)
        out += text_of(e->GetChild(i));
    return out;
}

// Has no key, action or change. The tests use it for rows that the selection has to pass over.
menu_item info_row(const std::string& label, bool heading = false)
{
    menu_item r;
    r.label = label;
    r.info = true;
    r.heading = heading;
    return r;
}

// fn may be null: the row can still be selected, which is enough for the navigation tests. With an
// empty key, replace() has nothing to find the row by.
menu_item action_row(const std::string& label, const std::string& key, std::function<void()> fn)
{
    menu_item r;
    r.label = label;
    r.key = key;
    r.action = std::move(fn);
    return r;
}

// A row stepping an int through [lo, hi] without wrapping.
menu_item stepped_row(const std::string& label, int& v, int lo, int hi)
{
    menu_item r;
    r.label = label;
    r.key = label;
    r.value = [&v] { return std::to_string(v); };
    // v is held by reference, so the int must outlive the page. At v = 3 in a range of 0 to 3, a
    // step of +1 is clamped back to 3 and changes nothing.
    r.change = [&v, lo, hi](int d) { v = std::clamp(v + d, lo, hi); };
    return r;
}

// The default start of -1 is also what a fresh menu_page holds, and means that no start row was
// asked for.
menu_page page_of(const std::string& title, std::vector<menu_item> rows, int start = -1)
{
    menu_page p;
    p.title = title;
    p.items = std::move(rows);
    p.start = start;
    return p;
}

TEST(UiMenuTypes, MovedFromPageIsEmptyAndCopiesAreDeep)
{
    int calls = 0;
    menu_page p = page_of("A", {action_row("x", "k", [&calls] { ++calls; })}, 0);
    p.note = "n";
    p.wide = true;
    p.html = [](int, bool) { return std::string("<div/>"); };
    // The copy has to be taken before the move, while p still has its contents.
    menu_page copy = p;
    menu_page moved = std::move(p);
    // The standard leaves moved-from strings and functions in an unspecified state, so this pins
    // more than the language itself promises.
    EXPECT_TRUE(p.title.empty() && p.note.empty() && p.items.empty() && !p.html);
    EXPECT_EQ(moved.start, 0);
    EXPECT_TRUE(moved.wide && moved.html);
    copy.items[0].action();
    moved.items[0].action();
    EXPECT_EQ(calls, 2); // both act on the same referenced object
    // The tests fill in only the fields they need and count on these defaults for the rest.
    menu_page def;
    EXPECT_EQ(def.start, -1);
    EXPECT_FALSE(def.wide || def.text_input || def.own_notice || def.redraw_on_select || def.redraw_on_resize);
}

// Follows the page stack through open, push, back and close. A pushed page has its own selection,
// and going back brings up the row chosen on the page below.
TEST_F(UiMenu, OpenPushBackAndCloseKeepTheStackAndRows)
{
    menu->open(page_of("ROOT", {info_row("Head", true), action_row("A", "a", nullptr), action_row("B", "b", nullptr),
                                action_row("C", "c", nullptr)},
                       0));
    ASSERT_TRUE(menu->is_open);
    EXPECT_EQ(menu->selected, 1); // start on a heading: the first selectable row
    menu->select(3);
    // Start 5 lies beyond the two rows, so the selection falls back to row 0.
    menu->push(page_of("SUB", {action_row("x", "x", nullptr), action_row("y", "y", nullptr)}, 5));
    EXPECT_EQ(menu->selected, 0);
    menu->select(1);
    menu->back();
    EXPECT_EQ(menu->pages.size(), 1u);
    // Row 1 was selected on SUB, so 3 shows that ROOT's own selection was kept apart from it.
    EXPECT_EQ(menu->selected, 3);

    bool ended = false;
    // No event is sent to this capture, so it is still running when back() arrives, and its end
    // callback must be called.
    menu->capture("press", [](const SDL_Event&) { return false; }, [&ended] { ended = true; });
    menu->back(); // a capture is cancelled first, then the root page closes the menu
    EXPECT_TRUE(ended);
    EXPECT_FALSE(menu->is_open);
    EXPECT_TRUE(menu->pages.empty());
    EXPECT_EQ(menu->top_title(), "");
}

// replace() swaps the top page for a rebuilt one. With -1 as the row, the old selection's key
// decides where to land, and the page's start is used when no key matches.
TEST_F(UiMenu, ReplaceFindsTheRowByKey)
{
    auto build = [](const std::string& suffix, bool with_b) {
        std::vector<menu_item> rows = {info_row("Head", true), action_row("A" + suffix, "a", nullptr)};
        if (with_b)
            rows.push_back(action_row("B" + suffix, "b", nullptr));
        // Without B this row moves from index 3 to index 2, so an index kept from the old page
        // would point at a different row.
        rows.push_back(action_row("C" + suffix, "", nullptr));
        return page_of("P", std::move(rows), 1);
    };
    menu->open(build("", true));
    menu->select(2);
    menu->replace(build(" (de)", true), -1); // a language change: labels differ, keys stay
    EXPECT_EQ(menu->selected, 2);
    menu->replace(build("", false), -1); // the key is gone: the page's start
    // Index 2 still exists on the new page, where it holds C. Landing on 1 shows that the old
    // index isn't simply reused.
    EXPECT_EQ(menu->selected, 1);
    menu->select(2);
    menu->replace(build("", true), -1); // an empty key gives no identity
    EXPECT_EQ(menu->selected, 1);
    menu->select(3);
    menu->replace(page_of("P", {info_row("H", true), action_row("x", "", nullptr)}), 0);
    EXPECT_EQ(menu->selected, 1); // row 0 is a heading
}

TEST_F(UiMenu, MovingWrapsAndSkipsInfoRows)
{
    menu->open(page_of("P", {action_row("A", "", nullptr), info_row("i"), action_row("B", "", nullptr),
                             action_row("C", "", nullptr)}));
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        menu->move(+1);
        seen.push_back(menu->selected);
    }
    // From row 0, down skips info row 1 and lands on 2, then 3, then wraps to 0 and skips to 2
    // again.
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 0, 2}));
    // Up from row 2 skips row 1 to reach 0, and the second step wraps to 3.
    menu->move(-1);
    menu->move(-1);
    EXPECT_EQ(menu->selected, 3);

    // With no selectable row, the search for one must still come to an end, and the selection
    // stays at 0.
    menu->open(page_of("Q", {info_row("a"), info_row("b")}));
    EXPECT_EQ(menu->selected, 0);
    menu->move(+1);
    menu->activate();
    EXPECT_EQ(menu->selected, 0);
    // An empty page has no selected row to look up, so each of these calls must do nothing.
    menu->open(page_of("Empty", {}));
    menu->move(+1);
    menu->change(+1);
    menu->alt_action();
    EXPECT_EQ(text_of(menu_element("rows")), "");
}

// Runs every callback through activate(). A row with an action runs just that, a row with only a
// change takes one step, and an action may replace the very page that owns it.
TEST_F(UiMenu, ActionsChangesAndCallbacksThatReplaceTheirPage)
{
    int v = 0, acted = 0;
    menu_item both = stepped_row("Both", v, 0, 3);
    both.action = [&acted] { ++acted; };
    menu_item only_change = stepped_row("Step", v, 0, 3);
    // Declared before the row and assigned after it, because the row's action calls build and
    // build copies the row. The captures are references, so these locals must live until the last
    // activate().
    std::function<menu_page()> build;
    menu_item rebuild = action_row("Rebuild", "rb", nullptr);
    rebuild.action = [&] {
        // acted is counted after replace() returns, so the running callable has to stay alive
        // although the page that held it is gone.
        menu->replace(build(), -1); // destroys this very callback while it runs
        ++acted;
    };
    build = [&] { return page_of("P", {both, only_change, rebuild}); };
    menu->open(build());
    menu->activate();
    EXPECT_EQ(acted, 1);
    // Both also has a change, and v staying at 0 shows that the action takes precedence.
    EXPECT_EQ(v, 0);
    menu->select(1);
    menu->activate();
    EXPECT_EQ(v, 1); // no action: activating steps forward
    menu->select(2);
    menu->activate();
    EXPECT_EQ(acted, 2);
    // The rebuilt page has no start row, so it is the key rb that leads back to row 2.
    EXPECT_EQ(menu->selected, 2);
    EXPECT_EQ(text_of(menu_element("r1")), "Step<  1  >"); // rendered again after the change
}

TEST_F(UiMenu, RowsMarkupClassesArrowsStatusAndNote)
{
    int v = 2;
    menu_item flags = info_row("Flags", true);
    flags.sub = true;
    flags.big = true;
    menu_item ring = stepped_row("Ring", v, 0, 5);
    ring.help = "The ring's help.";
    ring.status = [] { return std::string("saved"); };
    ring.status_ok = [] { return true; };
    menu_item drawn = stepped_row("Drawn", v, 0, 5);
    drawn.html = [] { return std::string("<span class=\"own\">mine</span>"); };
    menu_item quiet = stepped_row("Quiet", v, 0, 5);
    quiet.status = [] { return std::string(); };
    menu_page p = page_of("P", {flags, ring, drawn, quiet});
    p.note = "The page's note.";
    menu->open(std::move(p));

    // The class list is compared as one string, so the order of the classes counts as well.
    EXPECT_EQ(menu_element("r0")->GetClassNames(), "row info heading sub big");
    // Row 0 is an info row and the page names no start, so the selection opens on Ring.
    EXPECT_EQ(menu_element("r1")->GetClassNames(), "row selected");
    EXPECT_EQ(menu_element("r2")->GetClassNames(), "row drawn");
    EXPECT_EQ(text_of(menu_element("r1")), "Ring<  2  >");
    EXPECT_EQ(text_of(menu_element("r2")), "mine"); // no label, value or arrows
    Rml::Element* rows = menu_element("rows");
    // r0, r1, the status line, r2, r3 (an empty status writes nothing)
    ASSERT_EQ(rows->GetNumChildren(), 5);
    // The status line is a child of its own right after its row, so child indexes run ahead of row
    // indexes from here on: r2 is child 3. status_ok returning true gives the line the class good.
    EXPECT_EQ(rows->GetChild(2)->GetClassNames(), "row info good");
    // The note area shows the selected row's help, and the page's note for a row without any, such
    // as Quiet.
    EXPECT_EQ(text_of(menu_element("note")), "The ring's help.");
    menu->select(3);
    EXPECT_EQ(text_of(menu_element("note")), "The page's note.");

    menu->capture("Press a key", [](const SDL_Event&) { return false; }, nullptr);
    // The prompt takes the place of help and note as soon as the capture starts, without a refresh
    // in between.
    EXPECT_EQ(text_of(menu_element("note")), "Press a key");
    menu->refresh();
    EXPECT_EQ(text_of(menu_element("r3")), "Quiet2"); // the capturing row has no arrows
    EXPECT_EQ(text_of(menu_element("r1")), "Ring<  2  >");
    // The handler returns false for every event, so the capture is ended by hand.
    menu->end_capture();
}

// The crumb leaves out the root page: with A open alone it is empty, and with B and C<&> on top it
// names just those two.
TEST_F(UiMenu, CrumbAndTitles)
{
    menu->open(page_of("A", {action_row("x", "", nullptr)}));
    EXPECT_EQ(text_of(menu_element("crumb")), "");
    EXPECT_EQ(text_of(menu_element("title")), "PAUSED");
    menu->push(page_of("B", {action_row("x", "", nullptr)}));
    menu->push(page_of("C<&>", {action_row("x", "", nullptr)}));
    // Getting C<&> back as plain text shows that the title was escaped on its way into the markup.
    EXPECT_EQ(text_of(menu_element("crumb")), "B  /  C<&>");
    menu->set_title("ONLINE & MORE");
    EXPECT_EQ(text_of(menu_element("title")), "ONLINE & MORE");
    // set_title() changes the heading in the document, while top_title() still gives the page's
    // own title.
    EXPECT_EQ(menu->top_title(), "C<&>");
}

TEST_F(UiMenu, OverflowIsLoggedOncePerTitle)
{
    std::vector<menu_item> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(action_row("Row " + std::to_string(i), "", nullptr));
    auto count = [](const std::string& s, const std::string& part) {
        int n = 0;
        for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1))
            ++n;
        return n;
    };
    // Capturing must begin before the first open(), which already logs.
    testing::internal::CaptureStderr();
    menu->open(page_of("Long", many));
    menu->move(+1);
    menu->refresh();
    menu->open(page_of("Other", many));
    menu->open(page_of("Long", many));
    std::string log = testing::internal::GetCapturedStderr();
    // Long is opened twice with Other in between, which gives 2 lines. The move and the refresh
    // after the first opening add none.
    EXPECT_EQ(count(log, "menu: the page \"Long\" doesn't fit: its rows scroll"), 2);
    EXPECT_EQ(count(log, "\"Other\""), 1);
    // The selected row is kept in view.
    menu->select(29);
    Rml::Element* rows = menu_element("rows");
    EXPECT_GT(rows->GetScrollTop(), 0);
    // The bottom edge of the last row must lie within the scrolled view, with half a pixel allowed
    // for rounding.
    EXPECT_LE(menu_element("r29")->GetOffsetTop() + menu_element("r29")->GetOffsetHeight(),
              rows->GetScrollTop() + rows->GetClientHeight() + 0.5f);
}

TEST_F(UiMenu, NoteShrinksOnlyOutsideEnglish)
{
    std::string long_help(600, 'x');
    // Spaces at 7, 15, 23 and so on cut the text into words of seven letters, so it can wrap over
    // many lines.
    for (size_t i = 7; i < long_help.size(); i += 8)
        long_help[i] = ' ';
    menu_item r = action_row("A", "", nullptr);
    r.help = long_help;
    menu->open(page_of("P", {r}));
    Rml::Element* note = menu_element("note");
    float english = note->GetComputedValues().font_size;
    tr::current_language = 9;
    // Changing the language variable renders nothing by itself, so the note is fitted to its space
    // again only through this refresh.
    menu->refresh();
    // Styles are computed during the update, so it has to run before the font size is read.
    menu->ui->menu_doc->UpdateDocument();
    EXPECT_FLOAT_EQ(note->GetComputedValues().font_size, 14.0f); // still too long at 14: stays at 14
    EXPECT_GT(english, 14.0f);
}

// Sends all events to one menu, so each step starts from the state the one before left. The
// expected numbers are running totals, not differences, and a step can't be moved or removed
// without adjusting those after it.
TEST_F(UiMenu, KeysPadAndStickNavigate)
{
    int v = 1, acted = 0, alts = 0;
    menu_item a = action_row("A", "a", [&acted] { ++acted; });
    a.alt = [&alts] { ++alts; };
    menu->open(page_of("P", {a, stepped_row("V", v, 0, 9), action_row("C", "c", nullptr)}));
    struct Step {
        SDL_Event e;
        int selected, acted, alts, v;
    };
    // The rows are A (0), V (1) and C (2). Down from 2 wraps to 0 and up from 0 wraps to 2. For
    // the stick, 20000 counts as pushed and 10000 as released, and a jump from 20000 to -20000 is
    // a new push although no released value came between.
    const Step steps[] = {
        {UiMenu::key(SDLK_RETURN), 0, 1, 0, 1},
        {UiMenu::key(SDLK_RETURN, true), 0, 1, 0, 1}, // a held Return acts once
        {UiMenu::key(SDLK_DELETE), 0, 1, 1, 1},
        {UiMenu::key(SDLK_DOWN), 1, 1, 1, 1},
        {UiMenu::key(SDLK_RIGHT, true), 1, 1, 1, 2}, // arrows repeat
        {UiMenu::key(SDLK_LEFT), 1, 1, 1, 1},
        {UiMenu::key(SDLK_DOWN, true), 2, 1, 1, 1},
        {UiMenu::pad(SDL_CONTROLLER_BUTTON_DPAD_UP), 1, 1, 1, 1},
        {UiMenu::pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), 1, 1, 1, 2},
        {UiMenu::axis(SDL_CONTROLLER_AXIS_LEFTY, 20000), 2, 1, 1, 2},
        {UiMenu::axis(SDL_CONTROLLER_AXIS_LEFTY, 30000), 2, 1, 1, 2},  // held over: one step
        {UiMenu::axis(SDL_CONTROLLER_AXIS_LEFTY, 10000), 2, 1, 1, 2},  // back in the dead zone
        {UiMenu::axis(SDL_CONTROLLER_AXIS_LEFTY, 20000), 0, 1, 1, 2},  // pushed again: one more
        {UiMenu::axis(SDL_CONTROLLER_AXIS_LEFTY, -20000), 2, 1, 1, 2}, // straight across: up
        {UiMenu::axis(SDL_CONTROLLER_AXIS_RIGHTY, 30000), 2, 1, 1, 2}, // other sticks do nothing
    };
    for (const Step& s : steps) {
        // The open menu takes every event in the table, even those that change nothing, such as
        // the held Return.
        EXPECT_TRUE(menu->handle_event(s.e));
        EXPECT_EQ(menu->selected, s.selected);
        EXPECT_EQ(acted, s.acted);
        EXPECT_EQ(alts, s.alts);
        EXPECT_EQ(v, s.v);
    }
    // The last steps came from a pad. The key press further down switches the mode off again.
    EXPECT_TRUE(menu->pad_mode);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // The integer y stays 0, so the fractional value alone must move the selection. Positive is
    // up: from row 2 to row 1.
    wheel.wheel.preciseY = 1;
    menu->handle_event(wheel);
    EXPECT_EQ(menu->selected, 1);
    EXPECT_TRUE(menu->handle_event(UiMenu::key(SDLK_a))); // consumed, nothing else
    EXPECT_FALSE(menu->pad_mode);
    menu->handle_event(UiMenu::pad(SDL_CONTROLLER_BUTTON_START));
    EXPECT_FALSE(menu->is_open);
    EXPECT_FALSE(menu->handle_event(UiMenu::key(SDLK_DOWN))); // a closed menu takes nothing
}

TEST_F(UiMenu, MenuPadVariableKeepsPadHints)
{
    // Set from open() until after the key event. Without it a key press turns pad_mode off, as the
    // navigation test shows.
    setenv("ZK4PLAY_MENU_PAD", "", 1);
    menu->open(page_of("P", {action_row("A", "", nullptr)}));
    menu->handle_event(UiMenu::key(SDLK_DOWN));
    // The environment belongs to the whole process, so a later test would still see the variable
    // if it stayed.
    unsetenv("ZK4PLAY_MENU_PAD");
    EXPECT_TRUE(menu->pad_mode);
}

TEST_F(UiMenu, CaptureTakesRawEventsAndEscapeCancels)
{
    std::vector<SDL_Keycode> got;
    int ended = 0;
    menu->open(page_of("P", {action_row("A", "", nullptr), action_row("B", "", nullptr)}));
    // The handler accepts only x: true ends the capture, false keeps it waiting. It reads e.key
    // whatever the event is, so any mouse event passed to it would show up as an extra entry in
    // got.
    auto start_capture = [&] {
        menu->capture(
            "Press", [&got](const SDL_Event& e) {
                got.push_back(e.key.keysym.sym);
                return e.key.keysym.sym == SDLK_x;
            },
            [&ended] { ++ended; });
    };
    start_capture();
    EXPECT_TRUE(menu->handle_event(UiMenu::key(SDLK_DOWN)));
    EXPECT_TRUE(menu->handle_event(UiMenu::key(SDLK_DOWN, true)));
    EXPECT_TRUE(menu->handle_event(UiMenu::mouse(SDL_MOUSEBUTTONDOWN, 300, 200)));
    EXPECT_EQ(menu->selected, 0); // the capture got Down; nothing moved
    SDL_Point pb = UiMenu::centre(menu_element("r1"));
    EXPECT_TRUE(menu->handle_event(UiMenu::mouse(SDL_MOUSEMOTION, pb.x, pb.y)));
    EXPECT_EQ(menu->selected, 0); // the pointer reaches the library but selects no row
    ASSERT_NE(menu->ui->context->GetHoverElement(), nullptr);
    EXPECT_TRUE(menu->handle_event(UiMenu::key(SDLK_x)));
    // Five events went in and two came out: the repeated Down, the button press and the motion
    // were consumed without reaching the handler.
    EXPECT_EQ(got, (std::vector<SDL_Keycode>{SDLK_DOWN, SDLK_x}));
    EXPECT_FALSE(menu->capture_handler);
    EXPECT_EQ(ended, 0); // done by the handler: ends silently
    // The first capture ended with x, so a new one is needed for Escape, which must call the end
    // callback exactly once.
    start_capture();
    menu->handle_event(UiMenu::key(SDLK_ESCAPE));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(menu->is_open); // Escape cancels the capture, not the page

    // A capture asked for while one runs, even by the running handler, is refused.
    bool second = true;
    // second starts as true, so it can turn false only if the handler really ran and its request
    // was refused.
    ASSERT_TRUE(menu->capture("First", [&](const SDL_Event&) {
        second = menu->capture("Second", [](const SDL_Event&) { return true; }, nullptr);
        return false;
    }, nullptr));
    menu->handle_event(UiMenu::key(SDLK_a));
    EXPECT_FALSE(second);
    // The refused request must leave the first capture's prompt and handler in place.
    EXPECT_EQ(menu->capture_prompt, "First");
    EXPECT_TRUE(menu->capture_handler);
}

TEST_F(UiMenu, MouseHoverClickAndCyclingValues)
{
    int v = 0, w = 0, acted = 0;
    menu_item a = action_row("A", "a", [&acted] { ++acted; });
    menu_item b = stepped_row("Level", v, 0, 3);
    // With both ends at 0, neither a step forward nor wrapping round can change the value.
    menu_item c = stepped_row("Single", w, 0, 0);
    menu->open(page_of("P", {a, b, c}));
    // The position is measured after open() has laid out the rows. It serves for every click
    // below, as stepping the value leaves the row where it is.
    SDL_Point pb = UiMenu::centre(menu_element("r1"));
    menu->handle_event(UiMenu::mouse(SDL_MOUSEMOTION, pb.x, pb.y));
    EXPECT_EQ(menu->selected, 1); // hovering selects

    // A click on a rows page steps forward; at the end of its range it wraps round.
    for (int expect : {1, 2, 3, 0}) {
        // A click is a press and a release on the same row. The row's own change stops at 3, so
        // the fourth click gets to 0 only because the menu wraps the value.
        menu->handle_event(UiMenu::mouse(SDL_MOUSEBUTTONDOWN, pb.x, pb.y));
        menu->handle_event(UiMenu::mouse(SDL_MOUSEBUTTONUP, pb.x, pb.y));
        EXPECT_EQ(v, expect);
    }
    SDL_Point pc = UiMenu::centre(menu_element("r2"));
    menu->handle_event(UiMenu::mouse(SDL_MOUSEBUTTONDOWN, pc.x, pc.y));
    menu->handle_event(UiMenu::mouse(SDL_MOUSEBUTTONUP, pc.x, pc.y));
    EXPECT_EQ(w, 0); // one step only: stays
    SDL_Point pa = UiMenu::centre(menu_element("r0"));
    menu->handle_event(UiMenu::mouse(SDL_MOUSEBUTTONDOWN, pa.x, pa.y));
    menu->handle_event(UiMenu::mouse(SDL_MOUSEMOTION, pc.x, pc.y));
    menu->handle_event(UiMenu::mouse(SDL_MOUSEBUTTONUP, pc.x, pc.y)); // released on another row
    // The press was on A and the release on Single, so A's action must not run.
    EXPECT_EQ(acted, 0);
    menu->handle_event(UiMenu::mouse(SDL_MOUSEBUTTONDOWN, pa.x, pa.y));
    menu->handle_event(UiMenu::mouse(SDL_MOUSEBUTTONUP, pa.x, pa.y));
    EXPECT_EQ(acted, 1);
}

// A refresh asked for while the button is down is put off until the release. That way the pressed
// row stays on screen, and the click acts on the row the user saw.
TEST_F(UiMenu, RefreshWaitsWhileTheButtonIsHeldAndClicksActOnWhatIsShown)
{
    int acted_b = 0, acted_x = 0;
    menu->open(page_of("P", {action_row("A", "a", nullptr), action_row("B", "b", [&acted_b] { ++acted_b; })}));
    SDL_Point pb = UiMenu::centre(menu_element("r1"));
    // left_held goes with the made-up mouse events: true before the press, and false before the
    // release, since the waiting refresh is carried out while the release is handled.
    left_held = true;
    menu->handle_event(UiMenu::mouse(SDL_MOUSEBUTTONDOWN, pb.x, pb.y));
    // Another part of the program rebuilds the page meanwhile: row 1 is now another row.
    menu->pages.back().items.insert(menu->pages.back().items.begin(),
                                    action_row("X", "x", [&acted_x] { ++acted_x; }));
    // In the page's data the rows are now X, A and B, while the document still shows A as r0 and B
    // as r1. This call may only note that a refresh is due.
    menu->refresh_if_open();
    EXPECT_TRUE(menu->refresh_pending);
    EXPECT_EQ(text_of(menu_element("r1")), "B"); // not rendered yet
    EXPECT_EQ(menu->shown_index(1), 2);            // the shown row 1 is B, now row 2
    left_held = false;
    menu->handle_event(UiMenu::mouse(SDL_MOUSEBUTTONUP, pb.x, pb.y));
    EXPECT_EQ(acted_b, 1); // found by its key, not by its index
    EXPECT_EQ(acted_x, 0);
    // The release did the waiting refresh after the click, so r1 now shows A, the row at index 1.
    EXPECT_FALSE(menu->refresh_pending);
    EXPECT_EQ(text_of(menu_element("r1")), "A");
}

// A page with an html callback of its own is drawn into screen_doc instead of menu_doc, while its
// items still carry the selection.
TEST_F(UiMenu, OwnRmlPagesGoToTheScreenDocument)
{
    int selected_seen = -1;
    menu_page p = page_of("Grid", {action_row("a", "", nullptr), action_row("b", "", nullptr),
                                   action_row("c", "", nullptr), action_row("d", "", nullptr)},
                          0);
    // Receives the selected row and whether pad mode is on. The mode element makes the second
    // value visible to the test.
    p.html = [](int sel, bool pad) {
        std::string rml = pad ? "<div id=\"mode\">pad</div>" : "<div id=\"mode\">keys</div>";
        // A 2x2 grid; row 0 is hidden (zero width).
        const char* pos[] = {"left: 0; top: 0; width: 0;", "left: 100px; top: 100px; width: 80px;",
                             "left: 300px; top: 100px; width: 80px;", "left: 100px; top: 300px; width: 80px;"};
        // The ids r0 to r3 from menu_row_attrs tie the boxes to the page's items, so they must be
        // numbered like the items.
        for (int i = 0; i < 4; ++i)
            rml += "<div " + menu_row_attrs(i, sel, "") + " style=\"position: absolute; " + pos[i] +
                   " height: 40px;\">x</div>";
        return rml;
    };
    p.items[0].key = "zero";
    p.on_select = [&selected_seen](int row) { selected_seen = row; };
    menu->open(std::move(p));
    EXPECT_TRUE(menu->ui->screen_doc->IsShown());
    EXPECT_FALSE(menu->ui->menu_doc->IsShown());
    EXPECT_EQ(menu->selected, 1); // the start row isn't visible: the first visible row
    // Row 1 is at left 100, top 100; row 2 is beside it at left 300, and row 3 below it at top
    // 300. So right goes from 1 to 2, down goes to 3, and up returns to 1.
    menu->handle_event(UiMenu::key(SDLK_RIGHT)); // no change hook: moves by geometry
    EXPECT_EQ(menu->selected, 2);
    EXPECT_EQ(selected_seen, 2);
    menu->handle_event(UiMenu::key(SDLK_DOWN));
    EXPECT_EQ(menu->selected, 3); // below-left beats nothing straight below
    menu->handle_event(UiMenu::pad(SDL_CONTROLLER_BUTTON_DPAD_UP));
    EXPECT_EQ(menu->selected, 1);
    EXPECT_EQ(text_of(menu->ui->screen_doc->GetElementById("mode")), "pad"); // re-rendered on the mode change
}

// A list of class scrolls in a page of its own: the selected row is kept in view, rows out of view are cut,
// and the list's position is kept for the same page and forgotten for another.
TEST_F(UiMenu, OwnRmlListsScrollByWholeRows)
{
    // Twenty rows of 20 px make 400 px of content in a list 100 px high, so five whole rows fit at
    // a time.
    auto list_page = [](const std::string& title) {
        menu_page p;
        p.title = title;
        // Default items are enough, since html draws the rows, but there must be one for each row
        // drawn.
        p.items.resize(20);
        p.html = [](int sel, bool) {
            std::string rml = "<div id=\"list\" class=\"scrolls\" style=\"position: absolute; left: 0; top: 0; "
                              "width: 300px; height: 100px;\">";
            for (int i = 0; i < 20; ++i)
                rml += "<div " + menu_row_attrs(i, sel, "") + " style=\"height: 20px;\">row</div>";
            return rml + "</div>";
        };
        return p;
    };
    menu->open(list_page("List"));
    Rml::ElementDocument* doc = menu->ui->screen_doc;
    Rml::Element* list = doc->GetElementById("list");
    EXPECT_FLOAT_EQ(list->GetScrollTop(), 0);
    EXPECT_TRUE(list->IsClassSet("more-down"));
    EXPECT_FALSE(list->IsClassSet("more-up"));
    for (int i = 0; i < 7; ++i)
        menu->handle_event(UiMenu::key(SDLK_DOWN));
    menu->refresh();
    // Looked up again because rendering may have replaced the elements, which would leave the old
    // pointer dangling.
    list = doc->GetElementById("list");
    EXPECT_EQ(menu->selected, 7);
    EXPECT_FLOAT_EQ(list->GetScrollTop(), 60); // row 7 (140..160) at the bottom of 100 px
    EXPECT_TRUE(list->IsClassSet("more-up"));
    // Scrolled to 60, the list shows 60..160. r2 (40..60) ends where the view begins, r3 (60..80)
    // is the first row inside, and r8 (160..180) starts where the view ends.
    EXPECT_TRUE(doc->GetElementById("r2")->IsClassSet("cut"));
    EXPECT_FALSE(doc->GetElementById("r3")->IsClassSet("cut"));
    EXPECT_TRUE(doc->GetElementById("r8")->IsClassSet("cut"));

    menu->push(page_of("Rows", {action_row("x", "", nullptr)}));
    menu->back();
    EXPECT_FLOAT_EQ(doc->GetElementById("list")->GetScrollTop(), 60);
    // Both pages have the same markup and list id, so the title is what tells them apart and sends
    // the list back to the top.
    menu->replace(list_page("Another"), 0);
    EXPECT_FLOAT_EQ(doc->GetElementById("list")->GetScrollTop(), 0);
}

// Calls start() itself with different font files left out. One missing language font costs only
// its letters, while a missing main font makes start() fail and leaves a menu that must ignore
// further calls.
TEST(UiMenuStart, MissingFontsAndDocuments)
{
    // GTEST_SKIP returns from the test at once, so nothing below runs without the fonts.
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    // Declared outside both blocks so that the window and renderer outlive each menu that uses
    // them.
    uitest::Screen screen;
    {
        // Locals are destroyed in reverse order, so with dir declared first the menu goes before
        // the directory its assets are in.
        zktest::TempDir dir;
        game_menu menu;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(menu.start(screen.window, screen.renderer, uitest::make_assets(dir.path(), "NotoSansJP-Medium.ttf", true)));
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("menu: NotoSansJP-Medium.ttf isn't there: its language's letters not drawn\n"),
                  std::string::npos);
        EXPECT_NE(log.find("NotoSansKR-Bold.ttf isn't there"), std::string::npos);
        EXPECT_TRUE(menu.ui->render->software);
        EXPECT_EQ(menu.ui->render->blend_mode, SDL_BLENDMODE_BLEND);
    }
    {
        zktest::TempDir dir;
        game_menu menu;
        EXPECT_FALSE(menu.start(screen.window, screen.renderer,
                                uitest::make_assets(dir.path(), "BarlowCondensed-Medium.ttf")));
        EXPECT_EQ(menu.ui->context, nullptr);
        // After the failed start there is no context to draw into, so open() must leave the menu
        // closed and without pages, and close() and draw() must return without touching one.
        menu.open(page_of("P", {action_row("A", "", nullptr)}));
        EXPECT_FALSE(menu.is_open);
        EXPECT_TRUE(menu.pages.empty());
        menu.close();
        menu.draw(false);
    }
}

} // namespace
