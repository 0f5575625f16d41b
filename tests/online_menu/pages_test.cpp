// The entry, text and emblem pages driven through the menu with SDL events, and drawn into PNGs.
//
// The pictures land under the build tree (tests/online_menu/pictures) for looking at.
#include "online_menu/edit.h"
#include "online_menu/online_menu.h"
#include "tests/ui/ui_fixture.h"

#include <png.h>

#include <cstring>

namespace {

using namespace online_menu;
namespace fs = std::filesystem;

// Drives a real menu with SDL events. A root page with one row lies at the bottom, so a size of 1
// means that the page under test has closed.
class Pages : public uitest::UiMenu {
protected:
    void SetUp() override
    {
        uitest::UiMenu::SetUp();
        // A skip in the base class doesn't end this method by itself. Without the return the code
        // below would go on with a menu that may not have been set up.
        if (IsSkipped())
            return;
        menu_page root;
        root.title = "Root";
        menu_item it;
        it.label = "Row";
        root.items.push_back(it);
        menu->open(std::move(root));
    }
    static SDL_Event keydown(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = 0, bool repeat = false)
    {
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.keysym.scancode = sc;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        ev.key.repeat = repeat;
        return ev;
    }
    static SDL_Event text(const char* t)
    {
        SDL_Event ev{};
        ev.type = SDL_TEXTINPUT;
        std::strncpy(ev.text.text, t, sizeof ev.text.text - 1);
        return ev;
    }
    // These helpers go through the menu's handle_event() and not directly to the page, so
    // switching between pad and keyboard is part of what the tests run.
    void type(const char* t) { menu->handle_event(text(t)); }
    void enter() { menu->handle_event(keydown(SDL_SCANCODE_RETURN, SDLK_RETURN)); }
    void escape() { menu->handle_event(keydown(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)); }
    void backspace() { menu->handle_event(keydown(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)); }
    void press(Uint8 b) { menu->handle_event(pad(b)); }
    // Does what choosing a row does, by number. On a keyboard page the characters come first, then
    // DELETE and then OK.
    void run_row(int row)
    {
        menu->select(row);
        menu->activate();
    }
    // The markup is made anew from the current state on each call, so a text kept from an earlier
    // call doesn't show later typing.
    std::string html(bool pad_mode = false)
    {
        return menu->pages.back().html(menu->selected, pad_mode);
    }
    bool shows(const std::string& part, bool pad_mode = false) { return html(pad_mode).find(part) != std::string::npos; }

    // Draws the menu on a black screen and writes the surface as a PNG. Tests also use it for its
    // side effect, since some results exist only after a real draw.
    void save(const char* name)
    {
        screen->clear(0, 0, 0);
        menu->draw(false);
        fs::path dir = fs::path(ZK_BINARY_DIR) / "tests" / "online_menu" / "pictures";
        fs::create_directories(dir);
        SDL_Surface* s = screen->surface;
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        img.width = png_uint_32(s->w);
        img.height = png_uint_32(s->h);
        img.format = PNG_FORMAT_BGRA;
        // The surface's rows can be longer than its width, so the pixels are copied into a buffer
        // without gaps, which the stride of 0 below stands for. The pitch is in bytes, hence the
        // division by 4. The alpha bits are forced on, or the picture could come out transparent.
        std::vector<Uint32> px(size_t(s->w) * size_t(s->h));
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x)
                px[size_t(y) * size_t(s->w) + size_t(x)] =
                    static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x] | 0xFF000000u;
        EXPECT_NE(png_image_write_to_file(&img, (dir / name).string().c_str(), 0, px.data(), 0, nullptr), 0);
    }

    OnlineSettings settings;
    int saves = 0;
    // Pages get this hook to call after they change the settings. It counts by default; a test may
    // put another in its place before it opens a page.
    std::function<void()> saved = [this] { ++saves; };
};

// With a name set, the continuation runs inside the call and no page is pushed.
TEST_F(Pages, AskNameRunsAtOnceWhenANameIsSet)
{
    settings.name = "ZED";
    int ran = 0;
    ask_name(settings, *menu, saved, [&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(menu->pages.size(), 1u);
}

// The order matters to whoever continues: the name is stored, the settings are saved and the name
// page is closed before the continuation runs. It sees one page and the new name.
TEST_F(Pages, NamePageStoresACleanNameThenRunsTheContinuation)
{
    std::vector<std::string> order;
    saved = [&] { order.push_back("saved"); };
    ask_name(settings, *menu, saved, [&] {
        order.push_back("then " + std::to_string(menu->pages.size()) + " " + settings.name);
    });
    ASSERT_EQ(menu->top_title(), "Your name");
    ASSERT_EQ(menu->pages.back().items.size(), 41u); // 39 keys, DELETE, OK

    // Spaces only: refused with the problem line, which DELETE keeps and Backspace clears.
    type("  ");
    enter();
    EXPECT_TRUE(shows("<div class=\"problem\">Your name needs a letter or a number.</div>"));
    // Row 39 is DELETE, right after the 39 characters. It takes one space and Backspace the other,
    // so the field is empty again and the next typing gives "AB A".
    run_row(39);
    EXPECT_TRUE(shows("class=\"problem\""));
    backspace();
    EXPECT_FALSE(shows("class=\"problem\""));

    type("ab ");
    run_row(0); // the on-screen A key
    EXPECT_TRUE(shows("<div class=\"box nm set\">A</div><div class=\"box nm set\">B</div>"));
    EXPECT_TRUE(order.empty());
    enter();
    EXPECT_EQ(settings.name, "AB A");
    EXPECT_EQ(order, (std::vector<std::string>{"saved", "then 1 AB A"}));
}

// The page opens with the stored name, so the caret is in the fourth box. Seven of the typed
// letters fit after OLD, which makes ten. Escape leaves both the settings and the save count
// alone.
TEST_F(Pages, NamePageKeepsTenAndEscapeStoresNothing)
{
    settings.name = "OLD";
    menu->push(name_page(settings, *menu, saved, {}));
    EXPECT_TRUE(shows("<div class=\"box nm set\">D</div><div class=\"box nm on\"><div class=\"caret\"></div>"));
    type("abcdefghijkl?");
    EXPECT_FALSE(shows("caret")); // ten characters fill every box
    escape();
    EXPECT_EQ(settings.name, "OLD");
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(menu->pages.size(), 1u);
}

// The default is the player's name with 'S ROOM added, cut to 16 characters: ten letters leave
// space for six more, 'S ROO. The default is worked out on each call and stored only when the page
// is accepted.
TEST_F(Pages, RoomNameDefaultsAndStoring)
{
    const struct {
        std::string name, stored, shown;
    } cases[] = {
        {"AB", "", "AB'S ROOM"},
        {"ABCDEFGHIJ", "", "ABCDEFGHIJ'S ROO"},
        {"", "", "'S ROOM"},
        {"AB", "my room?", "my room?"}, // a stored name is shown as stored
    };
    for (const auto& c : cases) {
        settings.name = c.name;
        settings.room_name = c.stored;
        EXPECT_EQ(room_name(settings), c.shown);
    }
    settings.name = "AB";
    settings.room_name.clear();
    menu->push(room_name_page(settings, *menu, saved));
    EXPECT_TRUE(shows("<div class=\"roomname\">AB'S ROOM<span class=\"caret\"></span></div>"));
    EXPECT_EQ(menu->pages.back().items.size(), 42u);
    run_row(41); // OK unchanged: the default becomes a stored name
    EXPECT_EQ(settings.room_name, "AB'S ROOM");
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(menu->pages.size(), 1u);

    menu->push(room_name_page(settings, *menu, saved));
    // "AB'S ROOM" has nine characters, so nine presses empty the field. Three spaces alone are
    // then refused, and the name stored before stays.
    for (int i = 0; i < 9; ++i)
        backspace();
    type("   ");
    enter();
    EXPECT_TRUE(shows("A room's name needs a letter or a number."));
    EXPECT_EQ(settings.room_name, "AB'S ROOM");
}

TEST_F(Pages, TextPageTrimsForTheCheckAndOnlyAcceptRunsIt)
{
    // The check records each text it is given, so the size of the list tells whether leaving the
    // page ran it. It always writes a problem, but the page shows that only when the check
    // refuses.
    std::vector<std::string> checked;
    bool agree = false;
    auto check = [&](const std::string& t, std::string& problem) {
        checked.push_back(t);
        problem = "no <thanks>";
        return agree;
    };
    menu->push(text_page(*menu, "Team", "sub", "ab 1!xyz", 6, check));
    // The start text goes through the same rules as typing: "ab 1!xyz" becomes AB 1!X at six
    // characters. Two presses of Backspace leave AB 1, and the two spaces typed next are trimmed
    // for the check.
    EXPECT_TRUE(shows("<div class=\"box nm set\">!</div><div class=\"box nm set\">X</div></div>")); // cut at 6, no caret
    backspace();
    backspace();
    type("  ");
    enter();
    EXPECT_EQ(checked, (std::vector<std::string>{"AB 1"}));
    EXPECT_TRUE(shows("<div class=\"problem\">no &lt;thanks&gt;</div>"));
    EXPECT_TRUE(shows("<div class=\"box nm set\"> </div>")); // the boxes keep the untrimmed text
    escape();
    EXPECT_EQ(menu->pages.size(), 1u);
    menu->push(text_page(*menu, "Team", "sub", "", 6, check));
    press(SDL_CONTROLLER_BUTTON_B);
    EXPECT_EQ(menu->pages.size(), 1u);
    EXPECT_EQ(checked.size(), 1u);

    agree = true;
    // Enter, keypad Enter, the OK row and the pad's Start button must all reach the check and
    // close the page when it agrees. The text is empty here: this page leaves it to the check to
    // refuse that.
    const std::function<void()> accepts[] = {
        [&] { enter(); },
        [&] { menu->handle_event(keydown(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)); },
        [&] { run_row(int(name_keys.size()) + 1); },
        [&] { press(SDL_CONTROLLER_BUTTON_START); },
    };
    for (const auto& accept : accepts) {
        menu->push(text_page(*menu, "Team", "sub", "", 6, check));
        accept();
        EXPECT_EQ(menu->pages.size(), 1u);
    }
}

// The 24 boxes stand in two rows of twelve, and the second row is recognised by its top margin.
// The caret must pass into it once twelve characters are typed, and there must be one caret in
// both rows together.
TEST_F(Pages, CommentPageKeepsCaseAndSplitsItsBoxes)
{
    std::string got;
    menu->push(comment_page(*menu, "Comment", "sub", "", 24, [&](const std::string& t, std::string&) {
        got = t;
        return true;
    }));
    EXPECT_EQ(menu->pages.back().items.size(), 72u);
    // Leaving pad mode with Shift+h types the capital the player meant.
    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    ASSERT_TRUE(menu->pad_mode);
    // The menu was in pad mode, so this key press both leaves it and supplies the first character.
    // The text typed next makes ten in all, counting that H.
    menu->handle_event(keydown(SDL_SCANCODE_H, SDLK_h, KMOD_LSHIFT));
    type(" ello wor");
    EXPECT_EQ(html().find("caret"), html().rfind("caret"));
    const std::string first_row = html().substr(0, html().find("margin-top: 8dp"));
    EXPECT_NE(first_row.find("caret"), std::string::npos); // 10 typed: caret in the first row
    type("ld");
    const std::string now = html();
    EXPECT_NE(now.substr(now.find("margin-top: 8dp")).find("caret"), std::string::npos); // 12: second row
    type("!\xC3\xA9");
    EXPECT_NE(html().find("margin-top: 8dp\"><div class=\"codes name\"><div class=\"box nm set\">!</div>"),
              std::string::npos);
    menu->handle_event(text("  "));
    enter();
    EXPECT_EQ(got, "H ello world!");
}

// A page opened with a colour counts as fresh: the first digit starts a new colour, and doesn't
// add to a full field. Any deletion ends this, after which digits append. The sample has a colour
// only while there are six digits.
TEST_F(Pages, HexPageFirstDigitReplacesTheColour)
{
    std::string got;
    auto check = [&](const std::string& t, std::string&) {
        got = t;
        return t.size() == 6;
    };
    menu->push(hex_page(*menu, "Colour", "sub", "12abCD", check));
    EXPECT_TRUE(shows("background-color: #12ABCD;"));
    type("f");
    EXPECT_TRUE(shows("background-color: transparent;"));
    EXPECT_TRUE(shows("<div class=\"box nm set\">F</div><div class=\"box nm on\">"));
    menu->back();

    // Backspace first, so the field is no longer fresh: 12ABCD becomes 12ABC, and the 9 completes
    // it.
    menu->push(hex_page(*menu, "Colour", "sub", "12ABCD", check));
    backspace();
    type("9");
    enter();
    EXPECT_EQ(got, "12ABC9");
    EXPECT_EQ(menu->pages.size(), 1u);

    // The on-screen keys replace too; the DELETE row shortens instead.
    menu->push(hex_page(*menu, "Colour", "sub", "12ABCD", check));
    run_row(int(hex_keys.size())); // DELETE
    run_row(0);
    EXPECT_TRUE(shows("#12ABC0;"));
    menu->back();
    menu->push(hex_page(*menu, "Colour", "sub", "12ABCD", check));
    run_row(3);
    EXPECT_TRUE(shows("<div class=\"box nm set\">3</div><div class=\"box nm on\">"));
    menu->back();

    // An empty start is not fresh: digits append.
    menu->push(hex_page(*menu, "Colour", "sub", "", check));
    type("a");
    type("b");
    EXPECT_TRUE(shows("<div class=\"box nm set\">A</div><div class=\"box nm set\">B</div>"));
}

// Cells of 40dp stand 15 to a row: entry 174 is 11 * 15 + 9, so it lies at left 9 * 40 = 360 and
// top 11 * 40 = 440. A start past the end is moved to the last entry, and one below zero to entry
// 0, which means no emblem.
TEST_F(Pages, EmblemGridChoiceAndFailedDraws)
{
    std::vector<int> chosen;
    int fail = 12;
    // Returns false for the one entry in fail, which a test can change between draws because it is
    // captured by reference. The casts wrap the colours into a byte, so neighbouring cells look
    // different.
    auto draw = [&](SDL_Renderer* r, int i, const SDL_FRect& rect) {
        if (i == fail)
            return false;
        SDL_SetRenderDrawColor(r, Uint8(i * 40), Uint8(255 - i), Uint8(i * 7), 255);
        SDL_RenderFillRectF(r, &rect);
        return true;
    };
    emblem_page(*menu, "Emblem", 175, 400, draw, [&](int i) { chosen.push_back(i); });
    EXPECT_EQ(menu->selected, 174);
    std::string h = html();
    EXPECT_NE(h.find("style=\"width: 600dp; height: 480dp\""), std::string::npos);
    EXPECT_NE(h.find("<div class=\"row em selected\" id=\"r174\" style=\"left: 360dp; top: 440dp\"></div>"),
              std::string::npos);
    EXPECT_NE(h.find("<div class=\"row em\" id=\"r0\" style=\"left: 0dp; top: 0dp\">\xE2\x80\x93</div>"),
              std::string::npos);
    EXPECT_NE(h.find("<div class=\"sub\">No. 174</div>"), std::string::npos);

    // A failed entry is known only after a draw, so the number in its cell can be checked only
    // from here on. The next draw, with no failure, has to take it away again.
    save("emblem_page.png");
    EXPECT_TRUE(shows("id=\"r12\" style=\"left: 480dp; top: 0dp\">12</div>"));
    EXPECT_EQ(screen->rgb(1200, 700), 0x0B1026u); // the page's own background under the documents
    fail = -1;
    menu->draw(false);
    EXPECT_TRUE(shows("id=\"r12\" style=\"left: 480dp; top: 0dp\"></div>"));

    menu->select(0);
    EXPECT_TRUE(shows("<div class=\"sub\">None</div>"));
    menu->handle_event(keydown(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(menu->pages.size(), 1u);

    // emblem_page() pushes its page itself, unlike the entry pages, which are handed back for the
    // test to push. Choosing an entry closes the page, and 0 is reported like any other choice.
    emblem_page(*menu, "Emblem", 175, -3, draw, [&](int i) { chosen.push_back(i); });
    EXPECT_EQ(menu->selected, 0);
    menu->activate();
    emblem_page(*menu, "Emblem", 175, 7, draw, [&](int i) { chosen.push_back(i); });
    EXPECT_TRUE(shows("<div class=\"row em on selected\" id=\"r7\""));
    press(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(chosen, (std::vector<int>{0, 7}));
    EXPECT_EQ(menu->pages.size(), 1u);
}

// Makes pictures in both input modes, because the footer and the key hints depend on the mode. The
// checks only make sure that the wanted mode is on and that the keys were laid out.
TEST_F(Pages, DrawsTheEntryPages)
{
    settings.name = "RYO";
    menu->push(name_page(settings, *menu, saved, {}));
    press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    ASSERT_TRUE(menu->pad_mode);
    save("name_page_pad.png");
    // Read after save(), since an element has no size before the document is drawn.
    Rml::Element* key = menu->ui->screen_doc->GetElementById("r1");
    ASSERT_NE(key, nullptr);
    EXPECT_GT(key->GetBox().GetSize(Rml::BoxArea::Border).x, 0);
    menu->back();

    menu->push(comment_page(*menu, "Comment", "Up to 24 letters", "Good game, well played", 24,
                            [](const std::string&, std::string&) { return true; }));
    // Shift alone types nothing but still counts as use of the keyboard, so the menu leaves pad
    // mode with the text unchanged.
    menu->handle_event(keydown(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT));
    ASSERT_FALSE(menu->pad_mode);
    save("comment_page_keyboard.png");
    menu->back();

    menu->push(hex_page(*menu, "Colour", "Six digits", "E04040", [](const std::string&, std::string& p) {
        p = "That colour is taken.";
        return false;
    }));
    // The check refuses, so the page stays open and the picture includes the problem line.
    enter();
    save("hex_page_keyboard.png");
}

} // namespace
