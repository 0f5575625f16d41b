// The pause menu's two forms, its update row, the Cheats help and Quit.
#include "tests/pages/pages_fixture.h"

namespace {

using pagestest::Pages;
using pagestest::S;

// Each case sets all three switches on the shared rig, so none carries over from the case before.
// Phases 3 and 4 give the match form, and so does online_board alone at phase 0; phases 1 and 2,
// and rooms2 alone, keep the long form.
TEST_F(Pages, PauseFormFollowsTheOnlinePhaseAndBoard)
{
    const std::vector<std::string> match = {S(tr::M_RESUME), "match rows", S(tr::P_DISPLAY), S(tr::P_SOUND),
                                            S(tr::P_CONTROLS)};
    struct Case {
        int phase;
        bool rooms2, online_board, match_form;
    } cases[] = {
        {3, false, false, true}, {4, false, false, true}, {1, false, false, false},
        {2, false, false, false}, {0, true, false, false}, {0, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase);
        rig->phase = c.phase;
        rig->rooms2 = c.rooms2;
        rig->online_board = c.online_board;
        menu_page page = pages::pause_page(rig->pause);
        std::vector<std::string> got;
        for (const menu_item& r : page.items)
            got.push_back(r.label);
        if (c.match_form) {
            EXPECT_EQ(got, match);
            EXPECT_EQ(page.items[0].help, S(tr::M_RESUME_MATCH_HELP));
        } else {
            // The long form is checked only by its count and last row here;
            // PauseOfflineRowsOpenTheirPages compares its labels in full.
            EXPECT_EQ(got.size(), 11u);
            EXPECT_EQ(got.back(), S(tr::M_QUIT));
        }
    }
}

TEST_F(Pages, PauseOfflineRowsOpenTheirPages)
{
    open_on(pages::pause_page(rig->pause));
    const std::vector<std::string> want = {S(tr::M_RESUME), S(tr::P_DISPLAY), S(tr::P_SOUND), S(tr::P_GAME),
                                           S(tr::G_CUSTOMISE), S(tr::M_PROGRESS), S(tr::M_ARCADE), S(tr::P_ONLINE),
                                           S(tr::P_CONTROLS), S(tr::P_CHEATS), S(tr::M_QUIT)};
    EXPECT_EQ(labels(), want);
    EXPECT_EQ(value(4), S(tr::CU_NOT_HERE));  // no game the editions know
    // The numbers are positions in the list above. Titles are given apart from labels because they
    // can differ: row 6 is labelled M_ARCADE but its page is titled P_ARCADE.
    const std::pair<int, tr::text> opened[] = {{1, tr::P_DISPLAY}, {2, tr::P_SOUND}, {3, tr::P_GAME},
                                               {6, tr::P_ARCADE}, {8, tr::P_CONTROLS}, {9, tr::P_CHEATS}};
    for (auto [at, title] : opened) {
        menu->select(at);
        enter();
        EXPECT_EQ(menu->top_title(), S(title));
        // Escape has to drop back to the pause page with the same row selected, or the next select
        // would act on the page just opened.
        send(SDL_SCANCODE_ESCAPE);
        EXPECT_EQ(menu->selected, at);
    }
    menu->select(0);
    enter();
    EXPECT_FALSE(menu->is_open);
    // The count runs from the start of the test, so the six pages opened above and Resume together
    // may add up to just one audio call.
    EXPECT_EQ(rig->audio_calls, 1);
}

TEST_F(Pages, UpdateRowIsPointedAtOnceAndDropsOneLeadingV)
{
    EXPECT_EQ(pages::update_label("V2.0"), tr::format(tr::UPD_OUT, {{"v", "2.0"}}));
    EXPECT_EQ(pages::update_label("2.0"), tr::format(tr::UPD_OUT, {{"v", "2.0"}}));
    EXPECT_EQ(pages::update_label("vv3"), tr::format(tr::UPD_OUT, {{"v", "v3"}}));

    rig->newer = true;
    rig->s.update_tag = "v2.0";
    // Building the page is what marks the tag as seen: it writes update_seen and sets changed. The
    // extra row makes twelve and sits at 10, before Quit, and start points at it.
    menu_page first = pages::pause_page(rig->pause);
    ASSERT_EQ(first.items.size(), 12u);
    EXPECT_EQ(first.start, 10);
    EXPECT_EQ(first.items[10].value(), S(tr::UPD_GET));
    EXPECT_EQ(rig->s.update_seen, "v2.0");
    EXPECT_TRUE(rig->changed);
    menu_page second = pages::pause_page(rig->pause);
    // The tag now equals update_seen, so the second build leaves start at -1, though the update is
    // still out.
    EXPECT_EQ(second.start, -1);

    // Only this program's release pages go to the system's opener.
    rig->s.update_url = "file:///etc/passwd";
    // Row 10 is selected explicitly, since start no longer leads to it.
    open_on(pages::pause_page(rig->pause), 10);
    testing::internal::CaptureStderr();
    enter();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("couldn't open file:///etc/passwd: not a release page"),
              std::string::npos);
    EXPECT_TRUE(menu->is_open);
}

TEST_F(Pages, CheatsHelpNamesTheCheatsThatAreOn)
{
    EXPECT_EQ(pages::cheats_help(rig->s), S(tr::M_CHEATS_ZK4_HELP));
    rig->s.cheat_ferrith = 2;
    EXPECT_EQ(pages::cheats_help(rig->s), S(tr::C_FERRITH) + ": " + S(tr::P_PLAYER_2) + ". " + S(tr::M_CHEATS_ZK4_HELP));
    // The first cheat is cleared again so that the expected text names just one cheat at a time.
    rig->s.cheat_ferrith = 0;
    rig->s.all_items = true;
    EXPECT_EQ(pages::cheats_help(rig->s), S(tr::C_ALL_ITEMS) + ": " + S(tr::ON) + ". " + S(tr::M_CHEATS_ZK4_HELP));
}

TEST_F(Pages, QuitConfirmsAndBackKeepsTheRow)
{
    open_on(pages::pause_page(rig->pause), 10);
    enter();
    EXPECT_EQ(menu->top_title(), S(tr::M_QUIT));
    // The confirmation opens on Back, so pressing Enter twice by accident returns to the pause
    // page and leaves the program running.
    EXPECT_EQ(menu->selected, 0);
    enter();  // Back
    EXPECT_EQ(menu->pages.size(), 1u);
    EXPECT_EQ(menu->selected, 10);
    EXPECT_TRUE(rig->running);
    enter();
    menu->select(1);
    enter();
    EXPECT_FALSE(rig->running);
    EXPECT_TRUE(menu->is_open);  // the shell's loop ends; the row itself closes nothing
}

TEST_F(Pages, ReopenOnGamePageRebuildsWithTheGamePageOnTop)
{
    open_on(pages::pause_page(rig->pause), 3);
    enter();
    // The selection on the old Game page must survive the rebuild: 11 is carried to the new page
    // on top, while the pause page below keeps row 3, which Escape then shows.
    menu->select(11);
    pages::reopen_on_game_page(*menu, rig->pause, rig->game);
    ASSERT_EQ(menu->pages.size(), 2u);
    EXPECT_EQ(menu->top_title(), S(tr::P_GAME));
    EXPECT_EQ(menu->selected, 11);
    send(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(menu->selected, 3);
}

} // namespace
