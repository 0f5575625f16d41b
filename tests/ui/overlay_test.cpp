// The overlay: toast, banner, notice and which shows, hints and language classes, versus, net status, cards and panels.
#include "tests/ui/ui_fixture.h"

#include "tests/platform/rml/sheet_check.h"

namespace {

using uitest::UiMenu;

// Brings the document up to date before reading the computed style, since class or markup changes
// made since the last update would otherwise not be reflected. Only the visibility property is
// tested, not display or opacity, and e must not be null.
bool visible(Rml::Element* e)
{
    e->GetOwnerDocument()->UpdateDocument();
    return e->GetComputedValues().visibility == Rml::Style::Visibility::Visible;
}

// Joins the text nodes under an element depth first, in document order and with no separator, so a
// card reading T, S and small comes back as "TSsmall". A null element counts as having no text.
std::string text_of(Rml::Element* e)
{
    if (!e)
        return "";
    if (auto* t = dynamic_cast<Rml::ElementText*>(e))
        return t->GetText();
    std::string out;
    for (int i = 0; i < e->GetNumChildren(); ++i)
        out += text_of(e->GetChild(i));
    return out;
}

TEST(UiAssets, DocumentsStayInsideTheEngine)
{
    // The paths start from ZK_SOURCE_DIR, so the check doesn't depend on the directory the tests
    // run in.
    for (const char* doc : {"menu.rml", "overlay.rml", "screen.rml"})
        EXPECT_TRUE(zktest::rml_inside_subset(std::string(ZK_SOURCE_DIR) + "/assets/ui/" + doc));
}

TEST_F(UiMenu, ToastCountsDownAndGivesWayToNoticesAndVersus)
{
    Rml::Element* toast = overlay_element("toast");
    // The time is given in seconds and only becomes a deadline in ticks at the next draw, here 2 s
    // to ticks + 2000.
    menu->toast("Saved.", 2);
    EXPECT_TRUE(visible(toast));
    menu->draw(false); // starts counting
    EXPECT_EQ(menu->toast_deadline, ticks + 2000);

    // 500 of the 2000 ms are used up before the notice takes over, which leaves the 1.5 s expected
    // in toast_pending while the deadline is 0.
    ticks += 500;
    menu->show_notice("CONNECTING", "", "");
    menu->draw(false);
    EXPECT_FALSE(visible(toast));
    EXPECT_EQ(menu->toast_deadline, 0u);
    EXPECT_DOUBLE_EQ(menu->toast_pending, 1.5); // paused
    // Ten seconds pass under the notice and must not count against the toast.
    ticks += 10000;
    menu->draw(false);
    menu->show_notice("", "", "");
    menu->draw(false);
    EXPECT_TRUE(visible(toast)); // back for the rest of its time
    // The draw after the notice went set a new deadline 1500 ms ahead. At 1499 ms the toast must
    // still show, and one tick later, exactly on the deadline, it must be gone.
    ticks += 1499;
    menu->draw(false);
    EXPECT_TRUE(visible(toast));
    ticks += 1;
    menu->draw(false);
    EXPECT_TRUE(menu->toast_text.empty());
    EXPECT_FALSE(visible(toast));

    // No time: it stays until the next toast.
    menu->toast("Stays.", 0);
    ticks += 100000;
    menu->draw(false);
    EXPECT_TRUE(visible(toast));
    menu->toast("", 4);
    EXPECT_FALSE(visible(toast));

    // The versus screen hides and pauses it; the banner goes out of its way.
    menu->toast("Later.", 1);
    menu->show_banner("READY", "", "");
    Versus v;
    v.left_name = "A";
    v.right_name = "B";
    menu->show_versus(v, 3);
    menu->draw(false);
    EXPECT_FALSE(visible(toast));
    EXPECT_TRUE(overlay_element("banner")->IsClassSet("vs"));
    // A notice on top of the versus screen changes the banner's place again: the class "vs" is
    // taken off and "low" put on, without a draw in between.
    menu->show_notice("N", "", "");
    EXPECT_FALSE(overlay_element("banner")->IsClassSet("vs"));
    EXPECT_TRUE(overlay_element("banner")->IsClassSet("low"));
}

TEST_F(UiMenu, ToastsAreOffWithTheVariable)
{
    menu->toast("Before.", 5);
    setenv("ZK4PLAY_NO_TOASTS", "", 1);
    menu->toast("After.", 5);
    menu->toast("", 5);
    // The variable belongs to the whole process, so it is removed before the checks; left set, it
    // would silence toasts in later tests too. Both calls made while it was set must have left
    // "Before." in the text and in the document.
    unsetenv("ZK4PLAY_NO_TOASTS");
    EXPECT_EQ(menu->toast_text, "Before.");
    EXPECT_EQ(text_of(overlay_element("toast")), "Before.");
}

TEST_F(UiMenu, BannerAndNoticeMarkup)
{
    Rml::Element* banner = overlay_element("banner");
    menu->show_banner("WAITING", "for the host", "+");
    EXPECT_NE(banner->QuerySelector(".k.sign"), nullptr);
    // The key cap stands between the title and the sub line, as the joined text shows.
    EXPECT_EQ(text_of(banner), "WAITING+for the host");
    EXPECT_TRUE(visible(banner));
    menu->show_banner("PRESS", "", "Esc");
    Rml::Element* k = banner->QuerySelector(".k");
    ASSERT_NE(k, nullptr);
    // An exact match on the class list: a named key such as Esc gets the plain cap, without the
    // "sign" class that "+" got above.
    EXPECT_EQ(k->GetClassNames(), "k");
    EXPECT_EQ(banner->QuerySelector(".sub"), nullptr);
    menu->show_banner("", "a sub line", "A");
    EXPECT_FALSE(visible(banner));
    EXPECT_EQ(banner->GetNumChildren(), 0);

    // The same notice twice touches the document once: a mark set on its card survives.
    menu->show_notice("T", "S", "small");
    // This pointer is read again after the second show_notice, which is only valid while the
    // notice keeps its child; rebuilding the markup would destroy the element.
    Rml::Element* card = overlay_element("notice")->GetFirstChild();
    ASSERT_NE(card, nullptr);
    card->SetClass("marked", true);
    menu->show_notice("T", "S", "small");
    EXPECT_TRUE(overlay_element("notice")->GetFirstChild()->IsClassSet("marked"));
    EXPECT_EQ(text_of(card), "TSsmall");
}

TEST_F(UiMenu, OwnNoticePagesShowTheNotesThemselves)
{
    menu_page p;
    p.title = "Own";
    p.items.resize(1);
    p.html = [](int, bool) { return std::string("<div class=\"row selected\" id=\"r0\">x</div>"); };
    // With this flag the page's own note line takes notices and toasts, and the overlay's notice
    // card stays hidden while the page is open.
    p.own_notice = true;
    menu->open(std::move(p));
    Rml::Element* note = menu->ui->screen_doc->GetElementById("pagenote");
    Rml::Element* help = menu->ui->screen_doc->GetElementById("pagehelp");
    menu->show_notice("CONNECTING", "to the host", "");
    // Title and sub line are joined with a colon and a space; a title on its own, as with ALONE
    // below, gets no colon.
    EXPECT_EQ(text_of(note), "CONNECTING: to the host");
    EXPECT_TRUE(note->IsClassSet("on") && note->IsClassSet("notice"));
    EXPECT_FALSE(visible(overlay_element("notice")));
    // The computed display value is stale until the document is updated. The help line must give
    // up its place while the note is on.
    menu->ui->screen_doc->UpdateDocument();
    EXPECT_EQ(help->GetComputedValues().display, Rml::Style::Display::None);
    // A toast takes over the same note line while the notice is still set, and the "notice" class
    // has to go with the notice's text.
    menu->toast("Copied.", 4);
    EXPECT_EQ(text_of(note), "Copied.");
    EXPECT_FALSE(note->IsClassSet("notice"));
    // Clears the toast first, so that the note line is free for the next notice.
    menu->toast("", 4);
    menu->show_notice("ALONE", "", "");
    EXPECT_EQ(text_of(note), "ALONE");
    // The spinner is drawn only where the notice card shows.
    menu->close();
    menu->draw(false);
    EXPECT_TRUE(visible(overlay_element("notice"))); // with the menu closed the card is back
}

TEST(UiMenuDesign, DesignHeightAndPixelRatio)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    const struct {
        // The ratio is the window height over the design height: 1080 / 720 = 1.5 and 1024 / 1024
        // = 1. The 2560 wide case shows that extra width alone changes neither number.
        int w, h;
        float design, ratio;
    } cases[] = {{1920, 1080, 720, 1.5f}, {2560, 1080, 720, 1.5f}, {1280, 1024, 1024, 1.0f}};
    for (const auto& c : cases) {
        // The screen is declared before the menu so that it is destroyed after it; the menu is
        // started on its window and renderer.
        uitest::Screen s(c.w, c.h);
        zktest::TempDir dir;
        game_menu m;
        ASSERT_TRUE(m.start(s.window, s.renderer, uitest::make_assets(dir.path())));
        EXPECT_FLOAT_EQ(m.design_height(), c.design) << c.w;
        m.draw(false);
        EXPECT_FLOAT_EQ(m.ui->context->GetDensityIndependentPixelRatio(), c.ratio) << c.w;
    }
    // A menu that was never started has no window to measure and must still answer, with 720.
    game_menu none;
    EXPECT_FLOAT_EQ(none.design_height(), 720);
}

TEST_F(UiMenu, HintsAndLanguageClasses)
{
    EXPECT_EQ(text_of(menu_element("hint")).substr(0, 15), "Arrows / D-pad ");
    // The class list is compared as a whole, so a class left over from the case before, such as
    // "cjk" when going from 4 to 6, fails the test. The number 77 stands for no known language and
    // falls back to English.
    const struct {
        int language;
        const char* cls;
        const char* first_fallback;
    } cases[] = {{4, "cjk lang-zh_Hant", "noto sans tc"},
                 {6, "lang-pt_BR", "noto sans cyr"},
                 {2, "cjk lang-ja", "noto sans jp"},
                 {77, "lang-en", "noto sans cyr"}};
    for (const auto& c : cases) {
        tr::current_language = c.language;
        menu->update_hints();
        for (Rml::ElementDocument* d : {menu->ui->menu_doc, menu->ui->overlay_doc, menu->ui->screen_doc})
            EXPECT_EQ(d->GetClassNames(), c.cls);
        // The fallback order matters because it decides which font is asked first for a character
        // the main font lacks.
        EXPECT_EQ(Rml::GetFontEngine()->preferred_fallbacks().at(0), c.first_fallback);
    }
}

TEST_F(UiMenu, VersusTimesAndMarkup)
{
    Versus v;
    v.left_label = "P1";
    v.left_name = "ONE";
    v.right_label = "P2";
    v.right_name = "TWO";
    // Mixed case on purpose: the sprite name is made in lower case, giving flag-jp. The code zz
    // has no flag, so its side must stay without a child.
    v.left_country = "Jp";
    v.right_country = "zz";
    v.link_text = "Relay";
    v.relay = true;
    menu->show_versus(v, 3.5);
    EXPECT_EQ(menu->versus_start, ticks);
    EXPECT_EQ(menu->versus_end, ticks + 3500);
    Rml::Element* vs = overlay_element("vs");
    EXPECT_NE(vs->QuerySelector(".bar.one"), nullptr);
    EXPECT_NE(vs->QuerySelector(".line.relay"), nullptr);
    EXPECT_EQ(vs->QuerySelector(".fl.left")->GetFirstChild()->GetAttribute<std::string>("sprite", ""), "flag-jp");
    EXPECT_EQ(vs->QuerySelector(".fl.right")->GetNumChildren(), 0);

    std::uint64_t end = menu->versus_end;
    ticks += 1000;
    // One second from here would end at 2000 ms after the start, before the 3500 already promised,
    // so the later end wins.
    menu->show_versus(v, 1); // same content, shorter: the end stays
    EXPECT_EQ(menu->versus_end, end);
    // Changed content rebuilds the markup, and the "one" class leaves the bar now that there is a
    // sub line, but start and end both stay: the start is still 1000 ms back.
    v.sub_text = "changed";
    menu->show_versus(v, 1);
    EXPECT_EQ(menu->versus_end, end);
    EXPECT_EQ(vs->QuerySelector(".bar.one"), nullptr);
    EXPECT_EQ(menu->versus_start, ticks - 1000);

    // A name too wide for its half gets a smaller font, never below 0.3 of 92 dp.
    v.left_name = std::string(60, 'W');
    menu->show_versus(v, 1);
    Rml::Element* nm = vs->QuerySelector(".nm.left");
    // The new font size is only computed when the document is updated. The floor is 92 * 0.3 =
    // 27.6, less 0.01 for float rounding.
    menu->ui->overlay_doc->UpdateDocument();
    EXPECT_LT(nm->GetComputedValues().font_size, 92.0f);
    EXPECT_GE(nm->GetComputedValues().font_size, 92.0f * 0.3f - 0.01f);
}

TEST(UiVersus, CountryFlagsAndFooters)
{
    // Pins the size of the code table, so adding or dropping a code has to be matched here.
    EXPECT_EQ(country_code_count(), 257);
    for (const char* c : {"JP", "jp", "Jp"})
        EXPECT_EQ(country_flag(c), "<img class=\"vflag\" sprite=\"flag-jp\"/>");
    for (const char* c : {"xk", "eu", "xx", "ad", "zw"})
        EXPECT_FALSE(country_flag(c).empty()) << c;
    // Wrong length, an unknown pair and a digit all give no markup at all, not an image with a
    // missing sprite.
    for (const char* c : {"jpn", "j", "zz", "", "1a"})
        EXPECT_TRUE(country_flag(c).empty()) << c;
    EXPECT_EQ(footer_div("left", ""), "");
    EXPECT_EQ(footer_div("right", "a<b"), "<div class=\"ft right\">a&lt;b</div>");
}

TEST_F(UiMenu, NetStatusLines)
{
    Rml::Element* net = overlay_element("net");
    menu->set_net_text("");
    EXPECT_EQ(net->GetClassNames(), "plain good");
    EXPECT_EQ(net->GetNumChildren(), 0);
    // The angle brackets must come back as text, which shows that the string is escaped before it
    // goes into the markup.
    menu->set_net_text("Waiting <here>");
    EXPECT_EQ(text_of(net), "Waiting <here>");
    EXPECT_NE(net->QuerySelector(".dot"), nullptr);

    // A reference to the global that show_net_stats reads, so each change below takes effect at
    // the next call. It is reset first and again at the end to keep values from leaking between
    // tests.
    NetStats& n = net_stats;
    n = NetStats{};
    n.name = "ABCDEFGHIJK"; // 11 bytes: cut to 9 and an ellipsis
    // Chosen to overflow its cell: the ping is capped at 9999, and the watchers below at 99999,
    // which keeps the cells to a fixed number of digits.
    n.ping_ms = 12345;
    n.delay = 2;
    n.rollback = 1;
    n.quality = 2;
    n.watchers = 123456;
    n.behind = 1;
    n.detailed = true;
    n.jitter_ms = 3.4;
    n.ahead = 0.25;
    menu->show_net_stats();
    EXPECT_EQ(net->GetClassNames(), "cells poor");
    ASSERT_EQ(net->GetNumChildren(), 2); // the detail row stands above the player row
    EXPECT_TRUE(net->GetChild(0)->IsClassSet("two"));
    std::string row = text_of(net->GetChild(1));
    EXPECT_NE(row.find("ABCDEFGHI…"), std::string::npos);
    EXPECT_NE(row.find("PING9999"), std::string::npos);
    EXPECT_NE(row.find("WATCHING99999"), std::string::npos);
    // The jitter of 3.4 is shown as a whole number. The lead of 0.25 carries a sign and one
    // decimal, and as an exact half it rounds to the even digit, +0.2.
    EXPECT_EQ(text_of(net->GetChild(0)), "JITTER3RB AVG0.0AHEAD+0.2FRAME0.0");
    Rml::Element* slow = net->QuerySelector(".slow");
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(slow->GetAttribute<std::string>("style", ""), "width: 178dp;");

    n.name = "ABCDEFGHIJ"; // 10 bytes: whole
    // An interruption replaces the figures and drops the detail row even though detailed is still
    // set, so one row remains.
    n.interrupted = true;
    menu->show_net_stats();
    EXPECT_EQ(net->GetNumChildren(), 1);
    EXPECT_NE(text_of(net).find("ABCDEFGHIJ●CONNECTION INTERRUPTED"), std::string::npos);
    EXPECT_EQ(net->GetClassNames(), "cells poor");

    n.interrupted = false;
    n.detailed = false;
    n.quality = 1;
    menu->show_net_stats();
    EXPECT_EQ(net->GetClassNames(), "cells fair");
    n.watching = true;
    // The same quality of 2 that gave "poor" for a player gives only "fair" for a watcher.
    n.quality = 2;
    n.score_line = "P1 vs P2";
    menu->show_net_stats();
    EXPECT_EQ(net->GetClassNames(), "cells fair");
    // The 22 is in bytes: "WATCHING" 8, a space, the middle dot 2, a space, "99999" 5, the round
    // dot 3 and "P1" 2.
    EXPECT_EQ(text_of(net).substr(0, 22), "WATCHING · 99999●P1");
    n = NetStats{};
}

TEST_F(UiMenu, UnlockCardsQueueAndSlide)
{
    // One more card than the queue holds. The oldest is dropped, so with ids counted from 1 the
    // queue runs from 2 to 17.
    for (int i = 1; i <= 17; ++i)
        menu->add_unlock_card({"1", i == 1 ? "12345678" : "kyu", "Rank up", "Title " + std::to_string(i), "", false});
    ASSERT_EQ(menu->cards.size(), 16u);
    EXPECT_EQ(menu->cards.front().card_id, 2);
    EXPECT_EQ(menu->cards.back().card_id, 17);
    UnlockCard six{"x", "ABCDEF", "l", "t", "", true};
    // Six characters but 18 bytes in UTF-8. It must not get the small font that eight ASCII
    // characters get, so the length has to be counted in characters.
    UnlockCard cjk{"x", "日本語日本語", "l", "t", "sub", false};
    UnlockCard eight{"x", "12345678", "l", "t", "", false};
    // Emptying the queue doesn't restart the ids: the next three cards are 18, 19 and 20, hence
    // the element uc18 below.
    menu->cards.clear();
    menu->add_unlock_card(six);
    menu->add_unlock_card(cjk);
    menu->add_unlock_card(eight);
    EXPECT_EQ(menu->cards[0].card_rml.find("small long"), std::string::npos);
    EXPECT_NE(menu->cards[0].card_rml.find("badge word"), std::string::npos);
    EXPECT_EQ(menu->cards[1].card_rml.find("small long"), std::string::npos);
    EXPECT_NE(menu->cards[2].card_rml.find("small long"), std::string::npos);

    // One card starts at once; the next 500 ms later; each slides in over 0.35 s.
    menu->draw(false);
    EXPECT_EQ(menu->cards[0].shown_at, ticks);
    // A shown_at of 0 marks a card that is still waiting for its turn.
    EXPECT_EQ(menu->cards[1].shown_at, 0u);
    Rml::Element* first = overlay_element("uc18");
    ASSERT_NE(first, nullptr);
    ticks += 500;
    menu->draw(false);
    EXPECT_EQ(menu->cards[1].shown_at, ticks);
    EXPECT_FLOAT_EQ(overlay_element("uc18")->GetComputedValues().opacity, 1.0f);
    // The menu opening sends them back to the start.
    menu_page p;
    p.items.resize(1);
    menu->open(std::move(p));
    EXPECT_EQ(menu->cards[0].shown_at, 0u);
    menu->close();
    // Longer than the cards would have had left, had their time run on. Their clock starts again
    // at the draw below, so all three are still there.
    ticks += 5000;
    menu->draw(false);
    EXPECT_EQ(menu->cards.size(), 3u); // restarted, not expired
}

TEST_F(UiMenu, PlayerCardPanels)
{
    EXPECT_EQ(px_text(24.75f), "25px");
    // A negative half rounds away from zero, which plain truncation after adding 0.5 would get
    // wrong.
    EXPECT_EQ(px_text(-2.5f), "-3px");
    EXPECT_EQ(font_style(2.25f, 11), "font-size:25px;line-height:27px;");
    // Offsets are added after scaling: left 240 + 8 * 2.25 = 258, top 80 * 2.25 = 180. The width
    // 250 * 2.25 = 562.5 and the height 54 * 2.25 = 121.5 both round up.
    EXPECT_EQ(placed_box_style(2.25f, 240, 0, 8, 80, 250, 54), "left:258px;top:180px;width:563px;height:122px;");

    PlayerCardPanel sides[2];
    sides[0] = {true, "LEFT", "", "", "3 kyu", "1 - 0", false};
    sides[1] = {true, "RIGHT", "1", "dan", "1st dan", "0 - 1", true};
    // A 640 x 480 picture scaled by 1080 / 480 = 2.25 is 1440 wide and sits centred in 1920, which
    // gives the 240 offset used above.
    menu->show_player_cards(2, true, sides, 0, 0, 1920, 1080, false);
    EXPECT_NE(menu->panels_rml.find("<div class=\"cfight\" style=\"left:258px;top:180px;width:563px;height:122px;\">"),
              std::string::npos);
    EXPECT_NE(menu->panels_rml.find("cfight right"), std::string::npos);
    menu->show_player_cards(1, false, sides, 0, 0, 640, 480, false);
    // Without a badge the name still starts after the badge's room (m + q + 6 = 10 + 26 + 6).
    EXPECT_NE(menu->panels_rml.find("<div class=\"cname\" style=\"left:42px;"), std::string::npos);
    EXPECT_NE(menu->panels_rml.find("cbadge word"), std::string::npos);
    EXPECT_NE(menu->panels_rml.find("cpanel right plate"), std::string::npos);
    EXPECT_EQ(overlay_element("panels")->GetNumChildren(), 2);
    // Three separate reasons for having no panels: another screen number, an area of no height,
    // and an open menu.
    const std::function<void()> clears[] = {
        [&] { menu->show_player_cards(3, false, sides, 0, 0, 640, 480, false); },
        [&] { menu->show_player_cards(1, false, sides, 0, 0, 640, 0, false); },
        [&] {
            menu_page p;
            p.items.resize(1);
            menu->open(std::move(p));
            menu->show_player_cards(1, false, sides, 0, 0, 640, 480, false);
            // Closed again so that the last check below gets its empty result from the shown flags
            // and not from the open menu.
            menu->close();
        }};
    for (const auto& clear : clears) {
        // Fills the panels anew before each case; otherwise the second and third would pass on
        // what the first had cleared.
        menu->show_player_cards(1, false, sides, 0, 0, 640, 480, false);
        clear();
        EXPECT_EQ(menu->panels_rml, "");
        EXPECT_EQ(overlay_element("panels")->GetNumChildren(), 0);
    }
    sides[0].shown = sides[1].shown = false;
    menu->show_player_cards(1, false, sides, 0, 0, 640, 480, false);
    EXPECT_EQ(menu->panels_rml, "");
}

} // namespace
