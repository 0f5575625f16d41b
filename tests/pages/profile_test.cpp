// The Profile page: its rows by version, the card fields' rings, the two
// rows that act on their second press, and the Progress table's markup.
#include "pages/profile.h"
#include "tests/game/game_fixture.h"
#include "tests/pages/pages_fixture.h"

#include <cstring>

namespace {

using pagestest::Pages;
using pagestest::S;

// Finds a version by its exact set name and returns null when none matches.
// ItsRowsFollowTheVersion reads version->title without a check, so the names in its cases must be
// real sets.
const romset::Version* version_named(const char* set)
{
    for (const romset::Version& v : romset::versions())
        if (std::strcmp(v.set, set) == 0)
            return &v;
    return nullptr;
}

class ProfilePage : public Pages {
protected:
    void SetUp() override
    {
        Pages::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before rig is used. TearDown still runs after a skip and then finds context empty.
        if (IsSkipped())
            return;
        // A board whose game lists items for fighters 0 and 5 only.
        board.reset(new orvex2::Board(std::vector<unsigned char>(2 << 20), {}, {}));
        gametest::set_game(*board, gametest::id_of(orvex2::EditionKind::zk4halvn), true);
        const orvex2::Edition& ed = orvex2::edition(orvex2::EditionKind::zk4halvn);
        // A fighter's entry is 16 bytes, with a count at 0 and a pointer at 4, so fighter 5's
        // starts at part_tables + 80. Both fighters point at the same list of three records.
        for (std::uint32_t f : {0u, 5u}) {
            gametest::put32(*board, ed.part_tables + 16 * f, 3);
            gametest::put32(*board, ed.part_tables + 16 * f + 4, gametest::ptr(0x2E0000));
        }
        // The records are 12 bytes apart, at 0x2E0000, 0x2E000C and 0x2E0018; each gets its index
        // in the first byte and 1 in the word at offset 4.
        for (std::uint32_t i = 0; i < 3; ++i) {
            gametest::put8(*board, 0x2E0000 + 12 * i, static_cast<std::uint8_t>(i));
            gametest::put32(*board, 0x2E0000 + 12 * i + 4, 1);
        }
        // The callback only counts its calls in cards, which lets the tests tell which presses
        // count as a card change.
        context = std::make_unique<pages::ProfileContext>(pages::ProfileContext{
            rig->profiles, progress, version, rig->s, board, *menu, rig->changed, rig->profiles_changed,
            unlocks_changed, [this] { ++cards; }, {}});
    }
    void TearDown() override
    {
        // The context was built from rig and menu, so it goes before the base class takes its own
        // state down.
        context.reset();
        Pages::TearDown();
    }
    // Sets the version before building the page, because the rows and the title depend on it.
    void open(const char* set)
    {
        version = version_named(set);
        open_on(pages::profile_page(*context));
    }

    ProgressTable progress{};
    // Null until open picks a set.
    const romset::Version* version = nullptr;
    std::unique_ptr<orvex2::Board> board;
    bool unlocks_changed = false;
    int cards = 0;
    std::unique_ptr<pages::ProfileContext> context;
};

TEST_F(ProfilePage, ItsRowsFollowTheVersion)
{
    // Labels count fighters from 1, so indexes 0 and 5 read as 1 and 6.
    const std::string fighters[2] = {"Fighter 1", "Fighter 6"};  // the listed order: 0 before 5
    struct Case {
        const char* set;
        std::vector<std::string> card_rows;
    } cases[] = {
        {"zk4cart", {}},
        {"zk4zam", {S(tr::PR_COMMENT)}},
        {"zk4halvn", {S(tr::PR_COMMENT), S(tr::PR_TEAM), S(tr::PR_EMBLEM), S(tr::PR_TITLE)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        open(c.set);
        // The expected list is put together in page order: the profile row, the version's card
        // rows, then the fixed rows. The empty string stands for the table's heading row, which
        // has no label and shows its content through html().
        std::vector<std::string> want = {S(tr::CU_PROFILE)};
        want.insert(want.end(), c.card_rows.begin(), c.card_rows.end());
        for (const std::string& s : {S(tr::PR_RESET), S(tr::PR_DELETE), std::string(), fighters[0], fighters[1],
                                     S(tr::BACK)})
            want.push_back(s);
        EXPECT_EQ(labels(), want);
        const bool halvane = std::strcmp(c.set, "zk4halvn") == 0;
        // The heading comes after the profile, card, reset and delete rows, so its index is the
        // card rows plus 3: 3 for zk4cart, 4 for zk4zam and 7 for zk4halvn.
        EXPECT_EQ(row(int(c.card_rows.size()) + 3).html(), pages::progress_heading_html(halvane));
        EXPECT_EQ(top().title, S(tr::M_PROGRESS) + "  \u00B7  " + version->title);
    }
}

TEST_F(ProfilePage, ProfileEmblemAndTitleStepRoundTheirRings)
{
    rig->profiles.side_profile[0] = 0;
    open("zk4halvn");
    menu->select(0);
    left();
    // Left from profile 0 wraps to 3, so the ring holds four profiles.
    EXPECT_EQ(pages::shown_profile(), 3);
    EXPECT_EQ(value(0), "PROFILE 3");
    right();
    EXPECT_EQ(pages::shown_profile(), 0);

    const int emblem = index_of(S(tr::PR_EMBLEM)), title = index_of(S(tr::PR_TITLE));
    menu->select(emblem);
    left();
    // Emblem 174 and no emblem are neighbours on the ring: left from none gives 174, and right
    // goes back to none.
    EXPECT_EQ(rig->profiles.profiles[0].emblem, 174);
    EXPECT_EQ(value(emblem), tr::format(tr::PR_EMBLEM_N, {{"n", "174"}}));
    right();
    EXPECT_EQ(value(emblem), S(tr::PR_EMBLEM_NONE));
    // The title is written straight into the profile to start at the ring's end; one step right
    // then wraps to the highest-title choice.
    rig->profiles.profiles[0].title = 8;
    menu->select(title);
    right();
    EXPECT_EQ(value(title), S(tr::PR_TITLE_HIGHEST));
    EXPECT_TRUE(rig->profiles_changed);
    EXPECT_TRUE(rig->changed);
    // Two emblem steps and one title step make three; the two profile switches at the start don't
    // count.
    EXPECT_EQ(cards, 3);
}

TEST_F(ProfilePage, ResetAndDeleteActOnlyOnTheirSecondPress)
{
    rig->profiles.side_profile[0] = 2;
    pages::profile_page(*context);  // a page built before may have left another profile shown
    open("zk4cart");
    // The shown profile lives outside the context and can outlast a test, so the test steps to
    // profile 2 instead of assuming it. With four profiles on the ring this takes at most three
    // presses.
    while (pages::shown_profile() != 2) {
        menu->select(0);
        right();
    }
    // One value goes into the progress table and one into the profile's looks, because a delete
    // has to clear both.
    progress[2][5].wins = 4;
    rig->profiles.profiles[2].looks[5][1].name = "KEPT?";
    const int reset = index_of(S(tr::PR_RESET)), remove = index_of(S(tr::PR_DELETE));

    menu->select(reset);
    enter();
    EXPECT_EQ(value(reset), S(tr::PR_PRESS_AGAIN));
    EXPECT_EQ(value(remove), "");
    // Pressing the other row arms that one instead; switching profile disarms.
    menu->select(remove);
    enter();
    EXPECT_EQ(value(reset), "");
    EXPECT_EQ(value(remove), S(tr::PR_PRESS_AGAIN));
    // Right then left ends on profile 2 again, yet the armed row must be forgotten. The next Enter
    // therefore only arms Delete anew, and the wins are still 4.
    menu->select(0);
    right();
    left();
    menu->select(remove);
    enter();
    EXPECT_EQ(progress[2][5].wins, 4);
    EXPECT_FALSE(unlocks_changed);

    // The second press in a row on the same profile is the one that deletes.
    enter();
    EXPECT_EQ(progress[2][5], FighterProgress{});
    EXPECT_TRUE(unlocks_changed);
    EXPECT_TRUE(rig->profiles_changed);
    // The deleted profile gets a default name counted from 1, so index 2 becomes PLAYER 3, while
    // its neighbour keeps the name the fixture gave it.
    EXPECT_EQ(rig->profiles.profiles[2].name, "PLAYER 3");
    EXPECT_TRUE(rig->profiles.profiles[2].looks[5][1].empty());
    EXPECT_EQ(rig->profiles.profiles[1].name, "PROFILE 1");
    EXPECT_EQ(cards, 1);
}

TEST(ProgressTable, RowMarkupBarsTagsAndEscaping)
{
    // The bar is the whole percentage, rounded down: 3 of 7 is 42.86 and shows 42, and 1 of 3
    // shows 33. A total of 0 must give 0% without dividing. Points 19 and 20 lie on either side of
    // the step where the kyu class goes and the ZK1 tag lights up.
    struct Case {
        int points, earned, total;
        std::string mark, bar, tags;
    } cases[] = {
        {19, 3, 7, "<span class=\"pk kyu\">\xE7\xB4\x9A</span>", "width: 42%;",
         "<span class=\"tag off\">ZK1</span><span class=\"tag\">M2</span>"},
        {20, 7, 7, "<span class=\"pk\">\xE6\xAE\xB5</span>", "width: 100%;",
         "<span class=\"tag\">ZK1</span><span class=\"tag\">M2</span>"},
        {17, 0, 0, "<span class=\"pk kyu\">", "width: 0%;",
         "<span class=\"tag off\">ZK1</span><span class=\"tag off\">M2</span>"},
        {480, 1, 3, "<span class=\"pk title\">", "width: 33%;", "<span class=\"tag\">ZK1</span>"},
    };
    for (const Case& c : cases) {
        pages::ProgressLine line;
        line.progress.rank_points = c.points;
        line.progress.wins = 12;
        line.progress.losses = 3;
        line.level = rank_level(c.points);
        line.earned = c.earned;
        line.total = c.total;
        line.unlocks = true;
        line.name = "<A&B>";
        const std::string html = pages::progress_row_html(line);
        // The mark must open the markup, so its position is compared with 0; the other pieces may
        // stand anywhere.
        EXPECT_EQ(html.find(c.mark), 0u) << html;
        EXPECT_NE(html.find(c.bar), std::string::npos) << html;
        EXPECT_NE(html.find(c.tags), std::string::npos) << html;
        EXPECT_NE(html.find("<span class=\"pn\">&lt;A&amp;B&gt;</span>"), std::string::npos) << html;
        EXPECT_NE(html.find(std::to_string(c.earned) + "/" + std::to_string(c.total) + "</span>"), std::string::npos);
        EXPECT_NE(html.find("<span class=\"pw\">12</span><span class=\"pw\">3</span>"), std::string::npos);
        // The same line is drawn again without unlocks, so the missing pt cell can only come from
        // this switch.
        line.unlocks = false;
        EXPECT_EQ(pages::progress_row_html(line).find("class=\"pt\""), std::string::npos);
    }
    EXPECT_EQ(pages::progress_heading_html(false).find("pt"), std::string::npos);
    EXPECT_NE(pages::progress_heading_html(true).find("<span class=\"pt\">" + S(tr::PR_COL_UNLOCKS) + "</span>"),
              std::string::npos);
}

} // namespace
