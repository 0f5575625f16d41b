// zk4play's menus under a virtual X display: the pause menu opened with
// Escape and closed again over the demo set's picture, F3 restarting the game
// in place, settings changed in the pages and kept for the next start, a key
// set in the keys page playing the game, a newer release's row, and a value
// text that tells why a setting isn't in force.
#include "tests/app/zk4play_run.h"
#include "tests/support/files.h"
#include "tests/support/lobby/lobby.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using apptest::differing;
using apptest::Zk4play;

// A window capture, as 0xRRGGBB pixels.
struct Capture {
    int w = 0, h = 0;
    std::vector<Uint32> pixels;

    explicit Capture(const std::string& path)
    {
        SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
        if (!loaded)
            return;
        SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(loaded);
        if (!s)
            return;
        w = s->w;
        h = s->h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels.push_back(static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x] & 0xFFFFFF);
        SDL_FreeSurface(s);
    }
    Uint32 at(int x, int y) const { return pixels[static_cast<size_t>(y * w + x)]; }
    // Pixels of a rectangle that differ from the other capture's.
    int differing_in(const Capture& o, int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += at(x, y) != o.at(x, y);
        return n;
    }
    // The mean x of the pixels that are plainly yellow (player 1's marker); -1 without any.
    double yellow_x() const
    {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Uint32 p = at(x, y);
                if ((p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) > 200 && (p & 0xFF) < 80) {
                    sum += x;
                    ++n;
                }
            }
        return n ? sum / n : -1;
    }
};

bool has_line(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(Zk4playMenus, PauseMenuOpensAndClosesAndF3RestartsTheGame)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    Zk4play p;
    const std::string before = p.shot("before"), open = p.shot("open"), closed = p.shot("closed");
    const apptest::Run run = p.run({"--fields", "200", "--aspect", "4:3"}, "Escape@1000,Escape@2000,F3@2600",
                                   "900:" + before + ",1500:" + open + ",2400:" + closed);
    ASSERT_FALSE(run.timed_out) << run.output;
    ASSERT_EQ(run.status, 0) << run.output << p.log;
    EXPECT_EQ(p.log.find("no menu:"), std::string::npos) << p.log;

    // The menu covers much of the picture while open and is gone when closed.
    ASSERT_TRUE(fs::exists(before) && fs::exists(open) && fs::exists(closed)) << p.log;
    const std::vector<std::uint8_t> a = zktest::read_file(before), b = zktest::read_file(open),
                                    c = zktest::read_file(closed);
    EXPECT_GT(differing(a, b), 0.05);
    EXPECT_GT(differing(c, b), 0.05);
    EXPECT_LT(differing(a, c), differing(a, b));

    // F3: the board started again, the program went on to its field limit.
    const size_t restarted = p.log.find("the game restarted\n");
    ASSERT_NE(restarted, std::string::npos) << p.log;
    EXPECT_NE(p.log.find("quitting: done\n", restarted), std::string::npos) << p.log;
}

TEST(Zk4playMenus, PicturesShapeLanguageAndVolumeSetInThePagesHoldAtTheNextStart)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    Zk4play p;
    // Pause menu; Display > Picture: shape 16:9 to 21:9; Sound: volume 100 to
    // 90; Game: Language Auto > English > Korean > Japanese; close, and the
    // field limit ends the run. The menu holds the game, so the limit is met
    // only after it closed.
    const std::string keys = "Escape@400,Down@700,Return@800,Return@900,Right@1000,Escape@1100,Escape@1200,"
                             "Down@1300,Return@1400,Left@1500,Escape@1600,"
                             "Down@1700,Return@1800,Right@1900,Right@2000,Right@2100,Escape@2300,Escape@2400";
    apptest::Run first = p.run({"--fields", "40"}, keys,
                               "300:" + p.shot("before1") + ",600:" + p.shot("open1") + ",1050:" + p.shot("picture") +
                                   ",1550:" + p.shot("sound") + ",2250:" + p.shot("game_ja"));
    ASSERT_FALSE(first.timed_out) << first.output << p.log;
    ASSERT_EQ(first.status, 0) << first.output << p.log;
    EXPECT_EQ(p.log.find("no menu:"), std::string::npos) << p.log;
    const std::string written = p.settings();
    EXPECT_TRUE(has_line(written, "shape = 21:9")) << written;
    EXPECT_TRUE(has_line(written, "volume = 90")) << written;
    EXPECT_TRUE(has_line(written, "language = ja")) << written;

    // The second start: the menu in Japanese, the picture in its new shape.
    apptest::Run second =
        p.run({"--fields", "40"}, "Escape@400,Escape@700", "300:" + p.shot("before2") + ",600:" + p.shot("open2"));
    ASSERT_FALSE(second.timed_out) << second.output << p.log;
    ASSERT_EQ(second.status, 0) << second.output << p.log;
    const Capture before1(p.shot("before1")), before2(p.shot("before2"));
    const Capture open1(p.shot("open1")), open2(p.shot("open2"));
    for (const Capture* c : {&before1, &before2, &open1, &open2})
        ASSERT_EQ(c->w, 640);
    // 16:9 fills the window's height; 21:9 leaves bands of 45 pixels above and below.
    EXPECT_NE(before1.at(320, 20), 0u);
    EXPECT_EQ(before2.at(320, 20), 0u);
    EXPECT_EQ(before2.at(320, 340), 0u);

    // The title: "PAUSED" in English, the Japanese table's text in Japanese.
    EXPECT_STRNE(tr::table(2)[tr::TITLE_PAUSED], tr::english[tr::TITLE_PAUSED]);
    EXPECT_GT(open1.differing_in(open2, 60, 30, 380, 60), 200);
}

TEST(Zk4playMenus, AKeySetInTheKeysPageMovesTheGamesPlayer)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    Zk4play p;
    // Pause menu; up to Controls (wrapping past Quit and Cheats); Player 1 >
    // Keyboard > Right; capture D; back out and close; then hold D.
    const std::string keys = "Escape@400,Up@500,Up@600,Up@700,Return@800,Return@900,Down@1000,Return@1100,"
                             "Down@1200,Down@1300,Down@1400,Return@1500,D@1600,"
                             "Escape@1700,Escape@1800,Escape@1900,Escape@2000,D@2300-3000";
    apptest::Run run = p.run({"--fields", "95"}, keys,
                             "1550:" + p.shot("capture") + ",2200:" + p.shot("still") + ",3100:" + p.shot("moved"));
    ASSERT_FALSE(run.timed_out) << run.output << p.log;
    ASSERT_EQ(run.status, 0) << run.output << p.log;
    EXPECT_TRUE(has_line(p.settings(), "p1_key_right = D")) << p.settings();
    const Capture still(p.shot("still")), moved(p.shot("moved"));
    const double x0 = still.yellow_x(), x1 = moved.yellow_x();
    ASSERT_GT(x0, 0);
    // About 40 fields at 3 game pixels each, 0.75 window pixels per game pixel.
    EXPECT_GT(x1, x0 + 40) << x0 << " " << x1;
}

TEST(Zk4playMenus, ANewerReleaseAnsweredGetsItsRowInThePauseMenu)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    Zk4play p;
    zktest::Lobby server;
    const std::string page = "https://github.com/tolvenar/zk4-ostrel/releases/tag/v1.0.1";
    server.answer("GET", "/latest",
                  zktest::Lobby::Answer{200, "{\"tag_name\":\"v1.0.1\",\"html_url\":\"" + page +
                                                 "\",\"draft\":false,\"prerelease\":false}"});
    // The browser the update row starts is a stand-in that keeps its argument.
    const std::string opened = p.dir.file("opened.txt");
    {
        std::ofstream opener(p.bin / "xdg-open");
        opener << "#!/bin/sh\necho \"$1\" > '" << opened << "'\n";
    }
    fs::permissions(p.bin / "xdg-open", fs::perms::owner_all);
    // The menu opens at once (before the answer is taken) and then, closed and
    // opened again in one turn, is built anew with the row, its cursor on it.
    const char* path = std::getenv("PATH");
    apptest::Run run = p.run({"--fields", "20"}, "Escape@16,Escape@1000,Escape@1000,Return@1100,Escape@1200",
                             "1050:" + p.shot("row"),
                             {{"ZK4_UPDATE_URL", server.url() + "/latest"},
                              {"PATH", p.bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_FALSE(run.timed_out) << run.output << p.log;
    ASSERT_EQ(run.status, 0) << run.output << p.log;
    EXPECT_EQ(server.received("/latest").size(), 1u);
    EXPECT_NE(p.log.find("updates: v1.0.1 is out (this is v1.0.0-rc1)"), std::string::npos) << p.log;
    EXPECT_NE(p.log.find("updates: opened " + page), std::string::npos) << p.log;
    EXPECT_EQ(zktest::read_text(opened), page + "\n");
    const std::string written = p.settings();
    EXPECT_TRUE(has_line(written, "update_tag = v1.0.1")) << written;
    EXPECT_TRUE(has_line(written, "update_seen = v1.0.1")) << written;
}

// The leftmost light (text-coloured) pixel of a band of rows, from x0 on; -1 without one.
int first_light_x(const Capture& c, int x0, int y0, int y1)
{
    for (int x = x0; x < c.w; ++x)
        for (int y = y0; y < y1; ++y) {
            const Uint32 p = c.at(x, y);
            if ((p >> 16 & 0xFF) > 180 && (p >> 8 & 0xFF) > 180 && (p & 0xFF) > 180)
                return x;
        }
    return -1;
}

TEST(Zk4playMenus, TheQualityPageSaysWhyAntialiasingIsNotInForce)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    Zk4play p;
    fs::create_directories(p.data);
    std::ofstream(p.data + "/settings.ini") << "antialiasing = 3\n";
    // Pause menu > Display > Quality with the 3D drawn on the CPU, which has no
    // antialiasing: the Antialiasing row's value gives the reason beside the 3x
    // asked for. Two steps left make it Off, a short value.
    const std::string keys = "Escape@400,Down@600,Return@700,Down@800,Return@900,"
                             "Down@1200,Left@1300,Left@1400,Up@1500,Escape@1800,Escape@1900,Escape@2000";
    apptest::Run run = p.run({"--fields", "40", "--cpu-render"}, keys,
                             "1100:" + p.shot("reason") + ",1700:" + p.shot("off"));
    ASSERT_FALSE(run.timed_out) << run.output << p.log;
    ASSERT_EQ(run.status, 0) << run.output << p.log;
    EXPECT_TRUE(has_line(p.settings(), "antialiasing = 1")) << p.settings();
    const Capture reason(p.shot("reason")), off(p.shot("off"));
    ASSERT_EQ(reason.w, 640);
    ASSERT_EQ(off.w, 640);
    // The second row, past its label: the reason reaches far further left than "Off".
    const int long_x = first_light_x(reason, 160, 100, 118), short_x = first_light_x(off, 160, 100, 118);
    ASSERT_GT(long_x, 0);
    EXPECT_LT(long_x + 80, short_x) << long_x << " " << short_x;
}

} // namespace
