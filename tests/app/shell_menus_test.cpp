// The texts the shell puts over the picture: the window title, the frame
// rate, the card panels' contents; and where the menus' files are found.
#include "app/shell_menus.h"
#include "customise/ranks.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "ui/tr.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The rows mix in-range and out-of-range shape numbers, because the title must give a sensible
// name for either. Each row compares the whole string, so spacing and decimals count too.
TEST(WindowTitle, NamesScaleAndShape)
{
    struct Case {
        int shape;
        float ratio;
        const char* title;
    };
    // Shapes of 0 and below print the window's ratio to two decimals: 1920/1080 is 1.777..., shown
    // as 1.78. From 1 up the ratio stays out of the title, so the 2.0 in those rows must not
    // appear anywhere. Past the end the names repeat every five: 5 reads as fit and 6 as 4:3, the
    // name shape 1 has.
    const Case cases[] = {{0, 1920.0f / 1080.0f, "Game  2x  fit (1.78:1)"},
                          {-1, 4.0f / 3.0f, "Game  2x  fit (1.33:1)"},
                          {1, 2.0f, "Game  2x  4:3"},
                          {2, 2.0f, "Game  2x  16:10"},
                          {3, 2.0f, "Game  2x  16:9"},
                          {4, 2.0f, "Game  2x  21:9"},
                          {5, 2.0f, "Game  2x  fit"},
                          {6, 2.0f, "Game  2x  4:3"}};
    for (const Case& c : cases)
        EXPECT_EQ(normal_title("Game", 2, c.shape, c.ratio), c.title) << c.shape;
    // One decimal for each rate: 59.94 reads 59.9, and 60.0 keeps its zero.
    EXPECT_EQ(timings_title("Game", 3, 59.94, 60.0), "Game  3x  59.9 frames/s  60.0 pictures/s");
    // Cut at its buffer, never overrun.
    EXPECT_EQ(normal_title(std::string(300, 'x'), 2, 1, 0).size(), 127u);
}

TEST(WindowTitle, TheTimingsWindowStartsAgainAfterF9)
{
    TitleDisplay t;
    // Each field first gets a value that differs from the one expected after the restart, so a
    // field that restart_timings forgot would show up.
    t.title = "old";
    t.timings_start_field = 40;
    t.timings_pictures = 9;
    t.restart_timings(1234);
    EXPECT_TRUE(t.title.empty());
    EXPECT_EQ(t.timings_start_field, -1);
    EXPECT_EQ(t.timings_pictures, 0u);
    EXPECT_EQ(t.timings_start, 1234u);
}

TEST(FrameRate, TextOnlyWhileShown)
{
    EXPECT_EQ(fps_text(true, 60, 1.0), "60 FPS");
    // 121 pictures in 2.0 seconds are 60.5 a second and must still read 60, so rounding halves up
    // would fail here. No pictures at all is a real rate, 0 FPS; only the hidden state gives an
    // empty text.
    EXPECT_EQ(fps_text(true, 121, 2.0), "60 FPS");
    EXPECT_EQ(fps_text(true, 0, 1.0), "0 FPS");
    EXPECT_EQ(fps_text(false, 60, 1.0), "");
}

TEST(CardPanels, RecordLineRoundsTheRate)
{
    // The language is a global that another test may have changed, and the expected "7W 3L"
    // depends on it.
    tr::current_language = 0;
    EXPECT_NE(record_line(7, 3).find("70%"), std::string::npos) << record_line(7, 3);
    // 1 win in 3 games is 33.3%, shown as 33%. A record without games must give 0% and not divide
    // by zero.
    EXPECT_NE(record_line(1, 2).find("33%"), std::string::npos);
    EXPECT_NE(record_line(0, 0).find("0%"), std::string::npos);
    // rfind with position 0 matches only at the very start, so the wins and losses have to lead
    // the line.
    EXPECT_EQ(record_line(7, 3).rfind("7W 3L", 0), 0u) << record_line(7, 3);
}

// A side leads to a profile through side_profile, and that profile with the side's fighter picks
// the progress entry. The two sides use profiles 0 and 2, so mixing up side and profile numbers
// gives wrong names.
TEST(CardPanels, ShownSidesTheirNamesAndRanks)
{
    tr::current_language = 0;
    ProfileSet profiles;
    default_profiles(profiles);
    profiles.side_profile[0] = 0;
    profiles.side_profile[1] = 2;
    profiles.profiles[0].name = "ANA";
    profiles.profiles[2].name = "";
    ProgressTable progress{};
    progress[0][4].rank_points = 30;
    progress[0][4].wins = 7;
    progress[0][4].losses = 3;
    // Fighter 13 gets wins here so that the missing rank below comes from the fighter's number and
    // not from an empty record.
    progress[2][13].wins = 9;

    orvex2::GamePhase phase;
    phase.phase = 1;
    phase.joined[0] = phase.joined[1] = true;
    phase.fighter[0] = 4;
    phase.fighter[1] = 13;
    PanelSide sides[2];
    offline_panel_sides(phase, profiles, progress, sides);
    EXPECT_TRUE(sides[0].shown);
    EXPECT_EQ(sides[0].name, "ANA");
    EXPECT_TRUE(sides[0].ranked);
    EXPECT_EQ(sides[0].rank_level, rank_level(30));
    EXPECT_EQ(sides[0].wins, 7);
    EXPECT_TRUE(sides[1].shown);
    // An empty name falls back to the translated word and the profile's number counted from 1:
    // index 2 gives 3.
    EXPECT_EQ(sides[1].name, tr::str(tr::CU_PROFILE) + " 3");
    EXPECT_FALSE(sides[1].ranked);  // fighter 13: a name, no rank

    const PlayerCardPanel text = panel_text(sides[0]);
    EXPECT_EQ(text.player_name, "ANA");
    EXPECT_FALSE(text.rank_text.empty());
    EXPECT_EQ(text.record_text, record_line(7, 3));
    EXPECT_TRUE(panel_text(sides[1]).record_text.empty());

    phase.joined[1] = false;
    // 16 is one past the last fighter of the progress table. The side has still joined, so its
    // panel stays up without a rank, while the side that left loses its panel.
    phase.fighter[0] = 16;
    offline_panel_sides(phase, profiles, progress, sides);
    EXPECT_TRUE(sides[0].shown);
    EXPECT_FALSE(sides[0].ranked);
    EXPECT_FALSE(sides[1].shown);
}

// Our own record comes from the match's profile, the opponent's from what it sent. win_counts,
// indexed by side, fighter and then won (0) or lost (1), holds the games of this run that may have
// to be added on top.
TEST(CardPanels, OnlineTheOpponentsSideShowsWhatItSentAndTheTallyAddsThisRunsGames)
{
    tr::current_language = 0;
    ProfileSet profiles;
    default_profiles(profiles);
    profiles.side_profile[0] = 0;
    profiles.profiles[1].name = "BEA";
    ProgressTable progress{};
    progress[1][4].wins = 5;
    progress[1][4].losses = 1;

    orvex2::GamePhase phase;
    phase.phase = 1;
    phase.joined[0] = phase.joined[1] = true;
    phase.fighter[0] = 4;
    phase.fighter[1] = 6;
    OnlinePanels online;
    online.opponent_side = 1;
    online.opponent_name = "";
    // The rank level, then wins and losses. The level 40 is above the highest one and must come
    // out as 30.
    online.opponent_ranks[6] = {40, 2, 8};
    online.match_profile = 1;
    online.win_counts[0][4][0] = 3;  // this run: side 0 won 3, lost 1 with fighter 4
    online.win_counts[0][4][1] = 1;
    online.win_counts[1][6][0] = 1;

    struct Case {
        const char* what;
        bool watching, add_own;
        int own_wins, own_losses, their_wins;
    };
    // Our profile has 5 wins and 1 loss, this run 3 and 1. When the profile already holds these
    // games, adding them would count them twice, so 5 and 1 stay; otherwise the sums are 8 and 2.
    // The opponent's figures were sent once, so its run is added in each row: 2 + 1 = 3 wins, 8 +
    // 0 losses.
    for (const Case& c : {Case{"playing: our profile holds our games", false, false, 5, 1, 3},
                          Case{"no profile card: ours are added", false, true, 8, 2, 3},
                          Case{"watching: both are added", true, false, 8, 2, 3}}) {
        SCOPED_TRACE(c.what);
        online.watching = c.watching;
        online.add_own_results = c.add_own;
        PanelSide sides[2];
        online_panel_sides(phase, profiles, progress, online, sides);
        EXPECT_EQ(sides[0].name, "BEA");  // the match's profile, not the side's choice
        EXPECT_EQ(sides[0].wins, c.own_wins);
        EXPECT_EQ(sides[0].losses, c.own_losses);
        // Unlike an unnamed local profile, the opponent gets the bare word with no number after
        // it.
        EXPECT_EQ(sides[1].name, tr::str(tr::CU_PROFILE));  // sent no name
        EXPECT_TRUE(sides[1].ranked);
        EXPECT_EQ(sides[1].rank_level, 30);  // clamped
        EXPECT_EQ(sides[1].wins, c.their_wins);
        EXPECT_EQ(sides[1].losses, 8);
    }

    // The Rooms 2 table holder's streak shows on its side only.
    online.streak_side = 1;
    online.streak = 4;
    {
        PanelSide sides[2];
        online_panel_sides(phase, profiles, progress, online, sides);
        EXPECT_EQ(sides[0].streak, 0);
        EXPECT_EQ(sides[1].streak, 4);
    }

    // An opponent without a rank for its fighter, and fighter 13, show no record.
    online.opponent_ranks[6] = {-1, 0, 0};
    phase.fighter[0] = 13;
    PanelSide sides[2];
    online_panel_sides(phase, profiles, progress, online, sides);
    EXPECT_TRUE(sides[0].shown);
    EXPECT_FALSE(sides[0].ranked);
    EXPECT_FALSE(sides[1].ranked);
    // win_counts still has a win for this side, but without a rank the tally must not be added
    // either.
    EXPECT_EQ(sides[1].wins, 0);
}

TEST(Assets, TheFirstCandidateWithTheMenuDocument)
{
    zktest::TempDir dir;
    namespace fs = std::filesystem;
    // The trailing slash matters: candidates are appended straight to this text, as the expected
    // paths show.
    const std::string base = dir.file("a/b/bin") + "/";
    fs::create_directories(base);
    EXPECT_EQ(find_assets(base), "assets");  // none: the plain name
    fs::create_directories(dir.file("a/assets/ui"));
    zktest::write_text(dir.file("a/assets/ui/menu.rml"), "<rml/>");
    // From a/b/bin/ two steps up lead to a/assets, where the document now is. The result keeps the
    // unresolved ../.. form.
    EXPECT_EQ(find_assets(base), base + "../../assets");
    fs::create_directories(base + "assets/ui");
    zktest::write_text(base + "assets/ui/menu.rml", "<rml/>");
    // Both places now have the document, and the one beside the program has to win over the one
    // further up.
    EXPECT_EQ(find_assets(base), base + "assets");
}

TEST(AddVersion, AChosenFileIsCheckedAndOnlyAUsableSetIsRemembered)
{
    zktest::TempDir dir;
    Settings s;
    std::string status, toast;
    pages::AddVersionJob cancelled;
    // A finished job with no paths is a cancelled choice: it returns false and leaves no message,
    // since nothing went wrong.
    cancelled.done.store(true);
    EXPECT_FALSE(take_added_version(cancelled, s, status, toast));
    EXPECT_TRUE(status.empty());
    // A file that is no set of this game: the reason stays on the row, nothing is remembered.
    zktest::write_text(dir.file("zk9.zip"), "not a zip");
    pages::AddVersionJob other;
    other.paths = {dir.file("zk9.zip")};
    other.done.store(true);
    EXPECT_FALSE(take_added_version(other, s, status, toast));
    EXPECT_NE(status.find("zk9.zip"), std::string::npos) << status;
    EXPECT_TRUE(toast.empty());
    for (const auto& [set, path] : s.zips)
        EXPECT_TRUE(path.empty()) << set;
}

TEST(AssetsFolder, AMenuThatDidntStartNamesTheFileItCouldntLoad)
{
    zktest::TempDir dir;
    // The documents are there but a font is not: the font is named, not the documents.
    EXPECT_EQ(no_menu_line(dir.file("assets/fonts/BarlowCondensed-Medium.ttf")),
              "no menu: " + dir.file("assets/fonts/BarlowCondensed-Medium.ttf") + " wasn't found");
    // The file now exists but is cut short, so the line changes from "wasn't found" to "couldn't
    // be read".
    zktest::write_text(dir.file("menu.rml"), "<rml");
    EXPECT_EQ(no_menu_line(dir.file("menu.rml")), "no menu: " + dir.file("menu.rml") + " couldn't be read");
}

} // namespace

// The look editor's host: progress entries by bounds, the view's zoom.
#include "app/customise_host.h"

namespace {

TEST(CustomiseHost, ProgressOfInsideTheTableOnly)
{
    // The addresses are compared, so progress_of must point into the table itself and not at a
    // copy. The last entry, 3 and 15, and the first ones outside, 4 and 16, pin the bounds of four
    // profiles by sixteen fighters.
    ProgressTable table{};
    EXPECT_EQ(progress_of(table, 3, 15), &table[3][15]);
    EXPECT_EQ(progress_of(table, 0, 0), &table[0][0]);
    // The first pair spells out its type because the bare braces after it give the compiler
    // nothing to deduce one from.
    for (const auto& [p, f] : {std::pair{4, 0}, {0, 16}, {-1, 0}, {0, -1}})
        EXPECT_EQ(progress_of(table, p, f), nullptr) << p << " " << f;
}

TEST(CustomiseHost, TheEditorsFactsFollowTheEdition)
{
    using orvex2::EditionKind;
    namespace id = orvex2::placeholder;
    struct Case {
        EditionKind kind;
        uint32_t game_id;
        bool disc;
        int colours;
        bool hair_eyes, zk1_and_moves, own_colours, own_hair_eyes;
    } cases[] = {
        {EditionKind::zk4cart, id::kFirstGameId, false, 16, false, false, false, false},
        {EditionKind::zk4zamct, id::kZamirelId, false, 16, true, false, true, true},
        {EditionKind::zk4zam, id::kZamirelId, true, 16, true, false, true, true},
        {EditionKind::zk4halvn, id::kHalvaneId, true, 20, true, true, true, true},
        // The Halvane id's own colours need its disc.
        {EditionKind::zk4halvn, id::kHalvaneId, false, 20, true, true, false, false},
    };
    // Each row starts from a new Host, so a fact left unset can't pass on a value from the row
    // before. item_models has no column of its own, as it follows the disc flag alone, and one
    // column serves both zk1_model and change_moves.
    for (const Case& c : cases) {
        customise::Host host;
        set_edition_facts(host, orvex2::edition(c.kind), c.game_id, c.disc);
        EXPECT_EQ(host.item_models, c.disc);
        EXPECT_EQ(host.palette_size, c.colours);
        EXPECT_EQ(host.hair_and_eyes, c.hair_eyes);
        EXPECT_EQ(host.zk1_model, c.zk1_and_moves);
        EXPECT_EQ(host.change_moves, c.zk1_and_moves);
        EXPECT_EQ(host.own_part_colours, c.own_colours);
        EXPECT_EQ(host.own_hair_eyes, c.own_hair_eyes);
    }
}

} // namespace
