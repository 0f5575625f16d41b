// zk4play's window as a new user first sees it, under a virtual X display of
// a laptop's size: the first window fits the screen and stays on it, a data
// folder that can't be written is said in the window and never reported as
// saved, P shows that the game is paused, and F12 works over the menu.
#include "tests/app/run_program.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

constexpr int kScreenW = 1280, kScreenH = 800;

// zk4play copied beside an assets folder of its own, on the demo set in
// lockstep (60 turns a second of the test clock).
struct Zk4play {
    zktest::TempDir dir;
    fs::path bin = dir.file("bin");
    std::string data = dir.file("data");

    Zk4play()
    {
        fs::create_directories(bin);
        fs::copy_file(ZK_BINARY_DIR "/app/zk4play", bin / "zk4play");
        uitest::make_assets(bin / "assets");
    }

    apptest::Run run(std::vector<std::string> options, Env more = {})
    {
        std::vector<std::string> argv = {"xvfb-run", "-a", "-s",
                                         "-screen 0 " + std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24",
                                         (bin / "zk4play").string(), "--game", ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip",
                                         "--scale", "1", "--no-sound"};
        argv.insert(argv.end(), options.begin(), options.end());
        Env env = {{"ZK4_DATA", data},
                   {"SDL_VIDEODRIVER", std::nullopt},
                   {"ZK4PLAY_LOCKSTEP", "1"},
                   {"ZK4PLAY_NO_DIALOGS", "1"},
                   {"ZK4PLAY_NO_RELAUNCH", "1"},
                   {"ZK4PLAY_NO_LOG_FILE", "1"},
                   {"ZK4PLAY_HIDDEN", std::nullopt},
                   {"ZK4PLAY_SIZE", std::nullopt},
                   {"ZK4_UPDATE_URL", std::nullopt},
                   {"ZK_LANG", std::nullopt}};
        for (auto& [name, value] : more)
            env[name] = value;
        return apptest::run_program(argv, env, dir.file("said.txt"), 240);
    }
};

// The value of a settings line "key = N".
int setting(const std::string& text, const std::string& key)
{
    const size_t at = ("\n" + text).find("\n" + key + " = ");
    return at == std::string::npos ? -99999 : std::stoi(text.substr(at + key.size() + 3));
}

bool has_line(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The window as the settings remember it lies wholly on the screen, with
// room for a frame above it.
void expect_on_screen(const std::string& settings)
{
    const int x = setting(settings, "window_x"), y = setting(settings, "window_y");
    const int w = setting(settings, "window_w"), h = setting(settings, "window_h");
    EXPECT_GE(x, 0) << settings;
    EXPECT_GE(y, 0) << settings;
    EXPECT_GT(w, 0) << settings;
    EXPECT_LE(x + w, kScreenW) << settings;
    EXPECT_LE(y + h, kScreenH) << settings;
}

TEST(Zk4playWindow, TheFirstWindowFitsTheScreenAndARememberedOneOffItComesBack)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    Zk4play p;
    // A fresh data folder: the 16:9 default, 1708 x 960, is larger than the screen.
    apptest::Run run = p.run({"--fields", "30"});
    ASSERT_FALSE(run.timed_out) << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("the window: 1248 x 701 (the default 1708 x 960 is larger than the screen's 1280 x 800)"),
              std::string::npos)
        << run.output;
    expect_on_screen(zktest::read_text(p.data + "/settings.ini"));

    // A window last left on a screen that is gone: centred on this one.
    std::string settings = zktest::read_text(p.data + "/settings.ini");
    settings += "window_x = -3000\nwindow_y = -40\nwindow_w = 1708\nwindow_h = 960\n";
    zktest::write_text(p.data + "/settings.ini", settings);
    run = p.run({"--fields", "30"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("the window as last left: 1248 x 736 at 16, 32 (centred: not all on a screen now)"),
              std::string::npos)
        << run.output;
    expect_on_screen(zktest::read_text(p.data + "/settings.ini"));
}

// The longest horizontal run of the toast's border colour in the lower half
// of a capture: the toast's box has long straight edges, the game's picture
// only small patches of that colour.
int toast_edge(const std::string& path)
{
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (!loaded)
        return -1;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    int longest = 0;
    for (int y = s->h / 2; y < s->h; ++y) {
        int run = 0;
        for (int x = 0; x < s->w; ++x) {
            const Uint32 c = static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x];
            const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
            run = std::abs(r - 0xf2) < 24 && std::abs(g - 0xd1) < 24 && std::abs(b - 0x4b) < 24 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    SDL_FreeSurface(s);
    return longest;
}

TEST(Zk4playWindow, ADataFolderThatCantBeWrittenIsSaidInTheWindowAndNeverSaved)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    // A folder inside a file: nothing can be made or written there, for
    // any user, root included.
    Zk4play p;
    zktest::write_text(p.dir.file("locked"), "a file");
    p.data = p.dir.file("locked/data");
    const std::string shot = p.dir.file("notice.bmp");
    const apptest::Run run = p.run({"--fields", "60", "--aspect", "4:3"},
                                   {{"ZK4PLAY_SIZE", "640x480"}, {"ZK4PLAY_SHOTS", "40:" + shot}});
    ASSERT_FALSE(run.timed_out) << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("data folder: " + p.data + " can't be written ("), std::string::npos) << run.output;
    EXPECT_TRUE(has_line(run.output, "the notice: Settings and saves can't be written to " + p.data +
                                         ": what changes now isn't kept."))
        << run.output;
    EXPECT_GT(toast_edge(shot), 40);
    EXPECT_FALSE(has_line(run.output, "quitting: saved")) << run.output;
    EXPECT_TRUE(has_line(run.output, "quitting: not saved: eeprom.bin, sram.bin, settings.ini (in " + p.data + ")"))
        << run.output;
}

TEST(Zk4playWindow, PausingShowsAndAScreenshotIsTakenOverTheMenu)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    Zk4play p;
    const std::string before = p.dir.file("before.bmp"), paused = p.dir.file("paused.bmp");
    const apptest::Run run = p.run({"--fields", "400", "--aspect", "4:3"},
                                   {{"ZK4PLAY_SIZE", "640x480"},
                                    {"ZK4PLAY_KEYS", "P@300,P@600,Escape@700,F12@800,Escape@900"},
                                    {"ZK4PLAY_SHOTS", "250:" + before + ",400:" + paused}});
    ASSERT_FALSE(run.timed_out) << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has_line(run.output, "zk4play: paused")) << run.output;
    EXPECT_LT(toast_edge(before), 20);
    EXPECT_GT(toast_edge(paused), 40);
    // F12 while the pause menu was open.
    EXPECT_TRUE(fs::exists(p.data + "/Screenshots/zk4_0001.png")) << run.output;
}

TEST(Zk4playWindow, AStartFromALauncherShowsWhyItEnded)
{
    // The X tools list the screen's windows; without them the box can't be seen.
    if (std::system("command -v xwininfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xwininfo (x11-utils) is not installed";
    // Standard error is a file, as from a launcher: only a box tells the
    // user. The program waits in it until the box is seen and it is stopped,
    // and the stop ends it there, before or after its display was opened.
    zktest::TempDir dir;
    fs::create_directories(dir.file("a folder"));
    zktest::write_text(dir.file("other.zip"), "not a zip");
    const struct {
        const char* what;
        std::string game;
    } cases[] = {
        {"a file that isn't there", dir.file("nofile.zip")},
        {"a folder given as the game", dir.file("a folder")},
        {"a file that isn't one of the game's sets", dir.file("other.zip")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a box, what the screen held and which processes ran say why.
        const std::string script =
            "\"$0\" \"$1\" >\"$2\" 2>&1 </dev/null & program=$!; box=; "
            "for i in $(seq 600); do "
            "if xwininfo -root -tree | grep -q '\"Vorrath 4 Ostrel\"'; then box=yes; echo 'a box is up'; break; fi; "
            "sleep 0.1; done; "
            "if [ -z \"$box\" ]; then echo \"no box after $SECONDS s\"; xwininfo -root -tree; ps -ef; fi; "
            "kill $program; wait $program; echo \"the program ended with $?\"; exit 0";
        const apptest::Run run = apptest::run_program(
            {"xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "bash", "-c", script, ZK_BINARY_DIR "/app/zk4play", c.game,
             dir.file("program.txt")},
            {{"ZK4_DATA", dir.file("data")},
             {"SDL_VIDEODRIVER", std::nullopt},
             {"ZK4PLAY_NO_DIALOGS", std::nullopt},
             {"ZK4PLAY_NO_LOG_FILE", "1"},
             {"ZK4PLAY_HIDDEN", std::nullopt}},
            dir.file("said.txt"), 120);
        ASSERT_FALSE(run.timed_out) << run.output;
        EXPECT_TRUE(has_line(run.output, "a box is up"))
            << run.output << zktest::read_text(dir.file("program.txt"));
        EXPECT_TRUE(has_line(run.output, "the program ended with 143")) << run.output;
    }
}

} // namespace
