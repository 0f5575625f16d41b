// zk4play's profiles under a virtual X display: versus games that the
// profile set's script plays in RAM reach the profiles through the running
// shell, show their unlock card and are in unlocks.ini after the quit; the
// card panels with the set's card sprites and with letters; the Profile
// page from the pause menu on the demo set and on the profile set, where a
// team name typed on its text page is kept for the next start and the
// emblem page shows the game's emblems.
#include "tests/app/zk4play_run.h"
#include "tests/firmware/profiles/profile_layout.h"
#include "tests/support/files.h"
#include "tests/ui/ui_fixture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char kProfileSet[] = ZK_BINARY_DIR "/fixtures/profiles/zk4halvn.zip";
const char kDemoSet[] = ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip";

using apptest::Capture;

// Pixels of a strong colour: the emblems' discs, not the menu's text.
int coloured(const Capture& c)
{
    int n = 0;
    for (Uint32 p : c.pixels) {
        const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
        n += std::max({r, g, b}) - std::min({r, g, b}) > 60;
    }
    return n;
}

// zk4play on a 4:3 picture in a 640x480 window, with the fixed test clock
// and the card panels' letters unasked.
class Zk4play : public apptest::Zk4play {
public:
    Zk4play()
    {
        size = "640x480";
        // A disc set's first start runs its boot unseen for half a minute
        // of fields; the saves of an earlier start skip that.
        fs::create_directories(data + "/zk4halvn");
        zktest::write_file(data + "/zk4halvn/sram.bin", std::vector<uint8_t>(32768, 0));
    }
    apptest::Run run(const char* set, int fields, const std::string& keys, const std::string& shots,
                     std::map<std::string, std::optional<std::string>> more = {})
    {
        more.emplace("ZK4_CLOCK", "fixed");
        more.emplace("ZK4PLAY_CARD_LETTERS", std::nullopt);
        game = set;
        return apptest::Zk4play::run({"--aspect", "4:3", "--fields", std::to_string(fields)}, keys, shots, more);
    }
    std::string file(const std::string& name) const { return zktest::read_text(data + "/" + name); }
    // The front end draws the panels itself on every edition (the game's own
    // would need the real game).
    void panels_by_the_front_end() { zktest::write_text(data + "/settings.ini", "card_style = 2\n"); }
};

bool has_line(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line) != std::string::npos;
}

// The test clock (ms) of a field of the script's first game: the first
// picture comes on the first turns, a field a turn after it.
std::string at_field(int field)
{
    return std::to_string(field * 1000 / 60);
}

TEST(Zk4playProfiles, AVersusGameEarnsRankItemsAndItsCardsAndIsSavedAtTheQuit)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    Zk4play p;
    p.panels_by_the_front_end();
    const apptest::Run run =
        p.run(kProfileSet, PROFILE_END_AT + 150, "",
              at_field(100) + ":" + p.shot("select") + "," + at_field(300) + ":" + p.shot("fight") + "," +
                  at_field(PROFILE_END_AT + 60) + ":" + p.shot("unlocked"));
    ASSERT_FALSE(run.timed_out) << run.output;
    ASSERT_EQ(run.status, 0) << run.output << p.log;

    // Player 1's profile won with fighter 3 against a person: 2 points, a
    // rank up and two items; player 2's profile lost with fighter 7.
    EXPECT_NE(p.log.find("Items: player 1 (profile 1) won against a person as fighter 3: 2 points, rank 0 to 1, 2 items\n"),
              std::string::npos)
        << p.log;
    EXPECT_NE(p.log.find("Items: player 2 (profile 2) lost against a person as fighter 7: 0 points, rank 0 to 0, 0 items\n"),
              std::string::npos)
        << p.log;
    const std::string unlocks = p.file("unlocks.ini");
    EXPECT_TRUE(has_line(unlocks, "fighter = 0 3 2 1 0 ")) << unlocks;
    EXPECT_TRUE(has_line(unlocks, "fighter = 1 7 0 0 1 ")) << unlocks;
    // Items 1..8 are the last three digits (four items a digit, item 0 in
    // the last one's lowest bit); two of them earned.
    const size_t line = unlocks.find("fighter = 0 3 2 1 0 ");
    ASSERT_NE(line, std::string::npos);
    const std::string digits = unlocks.substr(line + 20, 64);
    EXPECT_EQ(digits.substr(0, 61), std::string(61, '0'));
    const int bits = std::stoi(digits.substr(61), nullptr, 16);
    EXPECT_EQ(__builtin_popcount(static_cast<unsigned>(bits)), 2) << digits;
    EXPECT_EQ(bits & 1, 0);  // item 0 is no item

    // The card panels drew with the set's sprites on the select screen and in
    // the fight; the unlock card slid in over the picture's right side.
    const Capture select(p.shot("select")), fight(p.shot("fight")), unlocked(p.shot("unlocked"));
    ASSERT_EQ(select.w, 640) << p.log;
    ASSERT_EQ(unlocked.w, 640);
    EXPECT_GT(unlocked.differing_in(fight, 320, 0, 640, 480), 2000);
}

TEST(Zk4playProfiles, CardPanelsInLettersWhenAsked)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    Zk4play sprites, letters;
    for (Zk4play* p : {&sprites, &letters})
        p->panels_by_the_front_end();
    const std::string when = at_field(100);
    ASSERT_EQ(sprites.run(kProfileSet, 140, "", when + ":" + sprites.shot("select")).status, 0) << sprites.log;
    ASSERT_EQ(letters.run(kProfileSet, 140, "", when + ":" + letters.shot("select"), {{"ZK4PLAY_CARD_LETTERS", "1"}})
                  .status,
              0)
        << letters.log;
    const Capture a(sprites.shot("select")), b(letters.shot("select"));
    ASSERT_EQ(a.w, 640);
    ASSERT_EQ(b.w, 640);
    // The same panels, the rank and record drawn apart: glyphs or letters.
    EXPECT_GT(a.differing_in(b, 0, 0, 640, 120), 50);
    EXPECT_LT(a.differing_in(b, 0, 200, 640, 480), 200);
}

TEST(Zk4playProfiles, TheProfilePageOnTheDemoSet)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    Zk4play p;
    // Pause menu, down to Progress, open it.
    const apptest::Run run = p.run(kDemoSet, 60, "Escape@900,Down@1000,Down@1050,Down@1100,Down@1150,Down@1200,Return@1300,"
                                   "Escape@1700,Escape@1800",
                                   "1500:" + p.shot("profile"));
    ASSERT_FALSE(run.timed_out) << run.output;
    ASSERT_EQ(run.status, 0) << run.output << p.log;
    EXPECT_EQ(p.log.find("no menu:"), std::string::npos) << p.log;
    const Capture page(p.shot("profile"));
    ASSERT_EQ(page.w, 640) << p.log;
}

TEST(Zk4playProfiles, ATeamNameTypedOnItsPageIsKeptAndTheEmblemsShow)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    Zk4play p;
    // Pause menu, Progress; Team (third row), type ZED and Enter; Emblem,
    // one step right (No. 1), then its page.
    const std::string keys = "Escape@900,Down@1000,Down@1050,Down@1100,Down@1150,Down@1200,Return@1300,"
                             "Down@1500,Down@1550,Return@1600,Z@1800,E@1850,D@1900,Return@2000,"
                             "Down@2200,Right@2300,Return@2500,Escape@2900,Escape@3000,Escape@3100";
    const apptest::Run first = p.run(kProfileSet, 60, keys,
                                     "1700:" + p.shot("team_page") + ",2100:" + p.shot("profile") + ",2700:" +
                                         p.shot("emblems"));
    ASSERT_FALSE(first.timed_out) << first.output;
    ASSERT_EQ(first.status, 0) << first.output << p.log;
    std::string looks = p.file("looks.ini");
    EXPECT_TRUE(has_line(looks, "team = ZED\n")) << looks;
    EXPECT_TRUE(has_line(looks, "emblem = 1\n")) << looks;

    // The next start shows it on the page.
    const apptest::Run second =
        p.run(kProfileSet, 60,
              "Escape@900,Down@1000,Down@1050,Down@1100,Down@1150,Down@1200,Return@1300,Escape@1700,Escape@1800",
              "1500:" + p.shot("again"));
    ASSERT_EQ(second.status, 0) << second.output << p.log;
    looks = p.file("looks.ini");
    EXPECT_TRUE(has_line(looks, "team = ZED\n")) << looks;
    // The emblem page drew the set's 174 emblems beside their numbers; the
    // naming page, with no pictures, colours only its gold title and key
    // badges (about 3,000 pixels).
    const Capture team(p.shot("team_page")), emblems(p.shot("emblems")), again(p.shot("again"));
    ASSERT_EQ(emblems.w, 640);
    ASSERT_EQ(again.w, 640);
    EXPECT_LT(coloured(team), 4000);
    EXPECT_GT(coloured(emblems), 5000);
}

} // namespace
