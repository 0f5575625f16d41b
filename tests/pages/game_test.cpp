// The Game page, the Version page and its switch, and the Arcade settings and Cheats pages.
#include "tests/pages/pages_fixture.h"

#include "game/edition.h"

namespace {

using pagestest::Pages;
using pagestest::S;

TEST_F(Pages, LanguageRingStoresCodesAndSwitchesTheTexts)
{
    // One step on the ring of language codes, which starts with auto and en and ends with tr. An
    // unknown code steps right as auto does, to en, so a damaged setting cannot hold the row fast.
    struct Case {
        const char* from;
        int d;
        const char* to;
    } cases[] = {{"auto", 1, "en"}, {"auto", -1, "tr"}, {"tr", 1, "auto"}, {"de", 1, "it"}, {"garbage", 1, "en"}};
    for (const Case& c : cases)
        EXPECT_EQ(pages::next_language(c.from, c.d), c.to) << c.from;

    // The variable overrides the setting, so one left over from the shell running the tests would
    // keep the texts from following the row.
    unsetenv("ZK_LANG");
    int reopened = 0;
    rig->game.reopen = [&reopened] { ++reopened; };
    rig->s.language = "es";
    open_on(pages::game_page(rig->game), 0);
    EXPECT_EQ(value(0), "Español");
    // The first step passes pt-BR and the second reaches fr. Each one reopens the page, because
    // the texts already on it are in the old language.
    send(SDL_SCANCODE_RIGHT);
    send(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(rig->s.language, "fr");
    EXPECT_EQ(tr::current_language, 7);
    // The card has its own numbering: French is 7 for the menu and 3 for the card.
    EXPECT_EQ(rig->card_language.load(), 3);
    EXPECT_EQ(reopened, 2);

    setenv("ZK_LANG", "fr", 1);
    left();
    // Cleared right after the step, so that it does not leak into later tests. The step itself has
    // already read it.
    unsetenv("ZK_LANG");
    EXPECT_EQ(rig->s.language, "pt-BR");
    EXPECT_EQ(tr::current_language, 7);  // ZK_LANG wins
}

TEST_F(Pages, ProfilesNeverShareAndOnlineProfileWraps)
{
    // Player 1 holds profile 2 and player 2 holds 3. A step right from 2 therefore skips 3 and
    // reaches No card, and the next one wraps to 0.
    rig->profiles.side_profile[0] = 2;
    rig->profiles.side_profile[1] = 3;
    open_on(pages::game_page(rig->game), 4);
    right();
    EXPECT_TRUE(rig->s.no_card_p1);
    EXPECT_EQ(value(4), S(tr::G_NO_CARD));
    right();
    EXPECT_FALSE(rig->s.no_card_p1);
    EXPECT_EQ(rig->profiles.side_profile[0], 0);
    EXPECT_EQ(value(4), "PROFILE 0");
    left();
    left();  // No card, then 3 is player 2's: skipped
    EXPECT_EQ(rig->profiles.side_profile[0], 2);
    EXPECT_TRUE(rig->profiles_changed && rig->changed);
    // One fill for each of the four steps, those to and from No card included.
    EXPECT_EQ(rig->cards_filled, 4);

    // No card is a flag beside the stored profile and not a profile number. Leaving it to the
    // right starts at profile 0, whatever was stored before.
    rig->s.no_card_p1 = rig->s.no_card_p2 = true;
    menu->select(5);
    right();
    EXPECT_FALSE(rig->s.no_card_p2);
    EXPECT_EQ(rig->profiles.side_profile[1], 0);

    // The online ring has -1 before profiles 0 to 3, so 3 and -1 are neighbours in both
    // directions.
    EXPECT_EQ(pages::next_online_profile(3, 1), -1);
    EXPECT_EQ(pages::next_online_profile(-1, -1), 3);
    EXPECT_EQ(pages::next_online_profile(-1, 1), 0);
    // 9 is beyond the last profile. The row shows the nearest valid one, 3, instead of reading
    // past the end of the list.
    rig->s.online_profile = 9;
    EXPECT_EQ(pages::game_page(rig->game).items[6].value(), "PROFILE 3");
}

TEST_F(Pages, RestartingRowsUseTheShellRestartOrRelaunch)
{
    // With a restart callback the three rows restart the game inside the running program, one call
    // for each change.
    int restarts = 0;
    rig->game.restart_game = [&restarts] { ++restarts; };
    open_on(pages::game_page(rig->game), 1);
    right();
    EXPECT_TRUE(rig->s.arcade);
    menu->select(2);
    right();
    EXPECT_EQ(rig->s.cabinet_players, 1);
    menu->select(7);
    enter();
    EXPECT_EQ(restarts, 3);
    EXPECT_TRUE(rig->running);

    // The page was opened while the callback was set, and its rows still notice that it is gone:
    // they look it up when pressed. Without it the whole program has to end and start again, hence
    // running turns false.
    rig->game.restart_game = nullptr;
    enter();
    EXPECT_TRUE(rig->restart_wanted);
    EXPECT_FALSE(rig->running);
}

TEST_F(Pages, RedFaceAndTogglesHandTheirValuesOn)
{
    open_on(pages::game_page(rig->game), 3);
    right();
    EXPECT_TRUE(rig->red_face.load());
    int reopened = 0;
    // Log is a plain toggle and leaves the page as it is. The update check changes what the page
    // shows, so only that row asks for a reopen.
    rig->game.reopen = [&reopened] { ++reopened; };
    menu->select(10);
    enter();
    EXPECT_FALSE(rig->s.log);
    EXPECT_EQ(reopened, 0);
    menu->select(11);
    enter();
    EXPECT_FALSE(rig->s.update_check);
    EXPECT_EQ(reopened, 1);
}

TEST_F(Pages, AddVersionShowsThePendingChoiceAndStatus)
{
    rig->add_pending = std::make_shared<pages::AddVersionJob>();
    rig->add_status = "not a set";
    // A second owner keeps the job alive, so a replacement could not get the same address and pass
    // the comparison below.
    auto before = rig->add_pending;
    open_on(pages::game_page(rig->game), 9);
    EXPECT_EQ(value(9), S(tr::G_CHOOSING));
    EXPECT_EQ(row(9).status(), "not a set");
    enter();  // a choice is pending: no second dialog
    EXPECT_EQ(rig->add_pending, before);
    rig->add_pending.reset();
    EXPECT_EQ(value(9), "");
}

TEST_F(Pages, VersionPageListsEveryVersionAndOnlyFoundOnesAct)
{
    open_on(pages::game_page(rig->game), 8);
    EXPECT_EQ(value(8), rig->version->title);
    right();
    ASSERT_EQ(menu->top_title(), S(tr::G_VERSION));
    const auto& all = romset::versions();
    // One row for each known version, and Back at the end.
    ASSERT_EQ(top().items.size(), all.size() + 1);
    EXPECT_EQ(menu->selected, 0);
    EXPECT_EQ(value(0), S(tr::G_PLAYING));
    EXPECT_EQ(row(0).help, S(tr::G_VERSION_HELP));
    // The Rig plays version 0, so the others start at 1. No file is known for them, and a row
    // without an action cannot begin a switch that has nothing to load.
    for (size_t i = 1; i < all.size(); ++i) {
        EXPECT_EQ(row(int(i)).label, all[i].title);
        EXPECT_EQ(value(int(i)), S(tr::G_MISSING));
        EXPECT_FALSE(row(int(i)).help.empty());
        EXPECT_FALSE(row(int(i)).action);
    }
    EXPECT_FALSE(row(0).action);
    for (const auto& v : all)
        EXPECT_EQ(rig->s.zips.count(v.set), 1u);  // empty entries added
}

TEST_F(Pages, SwitchConfirmationStartsOnCancelAndSwitchRecordsTheChoice)
{
    open_on(pages::version_page(rig->versions), 0);
    const romset::Version& target = romset::versions()[2];
    // The question opens with the cursor on row 1, Cancel, so an Enter pressed once too often only
    // goes back to the list, where the cursor is still on row 0.
    pages::switch_version_page(rig->versions, target, "/roms/x.zip");
    EXPECT_EQ(menu->top_title(), tr::format(tr::G_SWITCH_Q, {{"game", target.title}}));
    EXPECT_EQ(menu->selected, 1);
    enter();
    EXPECT_EQ(menu->top_title(), S(tr::G_VERSION));
    EXPECT_EQ(menu->selected, 0);

    pages::switch_version_page(rig->versions, target, "/roms/x.zip");
    // Row 0 confirms. The choice has to be in the settings before the program stops, because the
    // next start finds the game through them.
    menu->select(0);
    enter();
    EXPECT_EQ(rig->s.game, target.set);
    EXPECT_EQ(rig->s.zips[target.set], "/roms/x.zip");
    EXPECT_TRUE(rig->changed && rig->restart_wanted);
    EXPECT_FALSE(rig->running);
    // Checks the text form as well, as that is what outlives the restart: the key is zip_ followed
    // by the set name.
    EXPECT_NE(Settings::file_text(rig->s).find(std::string("zip_") + target.set + " = /roms/x.zip\n"), std::string::npos);
}

TEST_F(Pages, ArcadeSettingsWithoutSavedSettings)
{
    pages::arcade_page(*menu, rig->arcade);  // no board: nothing to read
    EXPECT_FALSE(rig->valid);
    EXPECT_EQ(labels(), (std::vector<std::string>{S(tr::A_NOT_YET), S(tr::A_SERVICE), S(tr::BACK)}));
    EXPECT_TRUE(row(0).info);
    EXPECT_TRUE(top().note.empty());
}

TEST_F(Pages, ArcadeRowsClampAndMarkPending)
{
    rig->pending = rig->valid = true;  // an edited copy stays while pending
    // Chosen to sit at the ends: difficulty is at its top, 4, and rounds_cpu at its bottom, 1, so
    // the first press on either row must change nothing.
    rig->copy = {4, 0, 3, 1, 3, 2, 0, 0, 1};
    open_on(pages::pause_page(rig->pause), 6);
    enter();
    ASSERT_EQ(top().items.size(), 11u);
    EXPECT_EQ(top().note, S(tr::A_RESTART_NOTE));
    // Cleared by hand so that the checks below see who sets it again. A press stopped at the end
    // of a range must not ask for a restart, while a real change must.
    rig->pending = false;
    menu->select(0);
    right();  // Difficulty 4 stays 4
    EXPECT_EQ(rig->copy.difficulty, 4);
    EXPECT_FALSE(rig->pending);
    menu->select(1);
    left();
    EXPECT_EQ(rig->copy.rounds_cpu, 1);
    EXPECT_FALSE(rig->pending);
    right();
    EXPECT_EQ(rig->copy.rounds_cpu, 2);
    EXPECT_TRUE(rig->pending);

    EXPECT_EQ(value(3), "180");
    EXPECT_EQ(value(4), "240");
    EXPECT_EQ(value(5), tr::format(tr::N_SECONDS, {{"n", "60"}}));
    EXPECT_EQ(value(7), S(tr::ON));
    // One win has a text of its own, as the counted form would read wrongly for 1.
    const std::pair<int, std::string> finishes[] = {
        {0, S(tr::OFF)}, {1, S(tr::N_ONE_WIN)}, {2, tr::format(tr::N_WINS, {{"n", "2"}})}};
    for (const auto& [v, text] : finishes) {
        rig->copy.versus_finish = v;
        EXPECT_EQ(value(8), text);
    }
    // 7 is none of the known limits. The row shows a dash and a step leaves the value alone, so a
    // number it does not understand is never turned into a guess.
    rig->copy.time_limit = 7;  // damaged backup memory
    EXPECT_EQ(value(5), "-");
    menu->select(5);
    left();
    EXPECT_EQ(rig->copy.time_limit, 7);

    // The service menu runs inside the game, so the row closes the menu and ends the pause before
    // it can be seen. The sound is updated once for the new state.
    menu->select(9);
    enter();  // Service menu
    EXPECT_FALSE(menu->is_open);
    EXPECT_FALSE(rig->paused);
    EXPECT_TRUE(rig->service);
    EXPECT_EQ(rig->audio_calls, 1);
}

// Marks a board's game ROM with a game id, on a cartridge or a disc.
void mark_game(orvex2::Board& board, uint32_t id, bool disc)
{
    // Starts from 512 zero bytes each time, so no earlier id stays behind. The id goes to bytes
    // 308 to 311, lowest byte first.
    board.rom_board.game_image.assign(512, 0);
    for (int i = 0; i < 4; ++i)
        board.rom_board.game_image[308 + i] = uint8_t(id >> (8 * i));
    board.rom_board.disc = disc;
}

TEST_F(Pages, CheatsFollowTheEditionAndWrapTheSides)
{
    open_on(pages::pause_page(rig->pause));
    pages::cheats_page(*menu, rig->cheats);
    EXPECT_EQ(labels(), (std::vector<std::string>{S(tr::C_FERRITH), S(tr::C_ALL_ITEMS), S(tr::BACK)}));
    // The values 0 to 3 form a ring, so right from 3 gives Off. Each step goes to the setting and
    // to the atomic copy as well.
    rig->s.cheat_ferrith = 3;
    right();
    EXPECT_EQ(rig->s.cheat_ferrith, 0);
    EXPECT_EQ(value(0), S(tr::OFF));
    left();
    EXPECT_EQ(rig->s.cheat_ferrith, 3);
    EXPECT_EQ(rig->ferrith.load(), 3);
    EXPECT_EQ(value(0), S(tr::C_FERRITH_BOTH));
    menu->select(1);
    enter();
    EXPECT_TRUE(rig->s.all_items);
    EXPECT_EQ(rig->cards_filled, 1);

    // The row counts include Back. The same id gives 3 rows on a cartridge and 4 on a disc, so
    // both the id and the medium decide which cheats are offered.
    struct Case {
        uint32_t id;
        bool disc;
        size_t rows;
    } cases[] = {{orvex2::placeholder::kZamirelId, false, 3},
                 {orvex2::placeholder::kFirstGameId, true, 3},
                 {orvex2::placeholder::kZamirelId, true, 4},
                 {orvex2::placeholder::kHalvaneId, true, 5}};
    rig->board = std::make_unique<orvex2::Board>(std::vector<unsigned char>(2 * 1024 * 1024),
                                                 std::vector<unsigned char>{}, std::vector<unsigned char>{});
    for (const Case& c : cases) {
        mark_game(*rig->board, c.id, c.disc);
        // Called again for each case, because the rows are chosen from the board when the page is
        // made.
        pages::cheats_page(*menu, rig->cheats);
        EXPECT_EQ(top().items.size(), c.rows) << std::hex << c.id << " disc " << c.disc;
    }
    // The page still open is that of the last case, with five rows. Row 1 is a different cheat
    // here than on the short page above, and left from 0 on row 2 wraps to 3.
    menu->select(1);
    enter();
    EXPECT_TRUE(rig->inf_time.load());
    menu->select(2);
    left();
    EXPECT_EQ(rig->s.inf_energy, 3);
    EXPECT_EQ(rig->inf_energy.load(), 3);
}

} // namespace
