// zk4play's look editor under a virtual X display, on a copy of the preview
// demo set (the demo that plays the way to a fight) whose header carries a
// known edition's game id: the Customize row opens the page,
// stepping a fighter, a colour chip and a hair chip changes the look shown,
// each as a new request of the preview board, and the Options page renames a
// look, copies it to the next, and moves it by share code onto a third; the
// looks are in looks.ini after quit; the picture box shows the busy ring
// while the preview boots, and the demo's picture once it stands in a fight.
#include "game/edition.h"
#include "tests/app/zk4play_run.h"
#include "tests/customise/preview/demo_sets.h"
#include "tests/support/files.h"
#include "tests/ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using apptest::Capture;
using apptest::Zk4play;

// The "(test) look shown:" lines of the log: the fighter, costume and share
// code, and the preview's request number that will show it.
struct Shown {
    std::string look;
    unsigned long long request = 0;
};
std::vector<Shown> looks_shown(const std::string& log)
{
    std::vector<Shown> out;
    std::istringstream in(log);
    const std::string mark = "(test) look shown: ", request = " request ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(mark, 0) != 0)
            continue;
        size_t at = line.rfind(request);
        if (at == std::string::npos)
            continue;
        out.push_back({line.substr(mark.size(), at - mark.size()), std::stoull(line.substr(at + request.size()))});
    }
    return out;
}

// Keys pressed one after another from `start`, `step` ms apart.
std::string presses(const std::vector<std::string>& keys, int start, int step)
{
    std::string out;
    for (size_t i = 0; i < keys.size(); ++i)
        out += (out.empty() ? "" : ",") + keys[i] + "@" + std::to_string(start + step * static_cast<int>(i));
    return out;
}

// Test-clock time for the preview to walk to the pasted look and show it.
constexpr int kRestMs = 12000;

TEST(Zk4playCustomise, TheEditorChangesTheLookAndItsOptionsReachTheLooksFile)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    Zk4play p;
    p.game = previewtest::set_with_id(previewtest::preview_demo_folder(), orvex2::placeholder::kZamirelId);
    const std::string opened = p.shot("opened"), colours = p.shot("colours"), options = p.shot("options"),
                      pasted = p.shot("pasted");
    const std::vector<std::string> keys = {
        "Escape", "Down", "Down", "Down", "Down", "Return",  // the pause menu's Customize row
        "E",                                                 // the next fighter
        "Down", "Down", "Down", "Down", "Right", "Right", "Return",  // Colors: color 1's first choice
        "Left", "Left", "Down", "Right", "Right", "Return",          // Hair & eyes: hair 1
        "Up", "Up", "Up", "Up", "Up", "Up", "Up",                    // up to the tabs, along them onto the looks
        "Right", "Right", "Right", "Right", "Right", "Right",        // along the looks to Options
        "Return", "Return", "R", "E", "D", "Return",                 // Options > Rename: "RED"
        "Return", "Down", "Return",                                  // Options > Copy to next look
        "Return", "Down", "Down", "Return",                          // Options > Copy share code
        "Left", "Left", "Left", "Left", "Return",                    // look 3
        "Right", "Right", "Right", "Right", "Return", "Down", "Down", "Down", "Return",  // Options > Paste
    };
    // A data folder that has met this version before: its swatch cache holds
    // every fighter's colours (none measured), so the swatch book's own
    // preview has nothing to make and leaves the machine to the picture's.
    fs::create_directories(p.data);
    std::string cache = "swatches 4\n";
    for (int key = 0; key < 32; ++key) {
        cache += std::to_string(key / 2) + " " + std::to_string(key % 2);
        for (int v = 0; v < 4 * 16 + 7; ++v)
            cache += " -";
        cache += "\n";
    }
    zktest::write_text(p.data + "/swatches.txt", cache);

    // The page rests on the pasted look while the preview walks to it.
    const int rest = 400 + 150 * static_cast<int>(keys.size()) + kRestMs;
    // The page as it opened, on Hair & eyes, the Options page, and the pasted look's picture.
    auto after = [](int press) { return std::to_string(400 + 150 * press + 100) + ":"; };
    // A virtual pad's right stick tilts the camera for a second and a half;
    // its times count the program's turns, 60 a second.
    auto turn = [](int ms) { return std::to_string(ms * 60 / 1000); };
    const apptest::Run run =
        p.run({"--fields", "60"}, presses(keys, 400, 150) + "," + presses({"Escape", "Escape"}, rest, 150),
              after(6) + opened + "," + after(19) + colours + "," + after(33) + options + "," +
                  std::to_string(rest - 100) + ":" + pasted,
              {{"ZK4PLAY_TEST_LOG", "1"},
               {"ZK4PLAY_HIDDEN", "1"},
               {"ZK4PLAY_PREVIEW_SCALE", "1"},
               {"ZK4PLAY_PAD", "righty=1@" + turn(rest - 5000) + ",righty=0@" + turn(rest - 3500)},
               // The virtual display's window never has the focus.
               {"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1"},
               // No Vulkan device: the game and the preview are drawn on the CPU,
               // far cheaper here than the GPU rasteriser on a software device.
               {"VK_ICD_FILENAMES", "/nonexistent.json"}});
    ASSERT_FALSE(run.timed_out) << run.output << p.log;
    ASSERT_EQ(run.status, 0) << run.output << p.log;

    // The looks the picture was asked to show: the first fighter's on opening,
    // the next fighter's, a colour chip and a hair chip tried on and kept,
    // and after the paste onto look 3 the kept look once more.
    // Each one became a new request of the preview.
    const std::vector<Shown> shown = looks_shown(p.log);
    ASSERT_GE(shown.size(), 4u) << p.log;
    EXPECT_EQ(shown[0].look.rfind("fighter 0 costume 0 ", 0), 0u) << shown[0].look;
    EXPECT_EQ(shown[1].look.rfind("fighter 5 costume 0 ", 0), 0u) << shown[1].look;
    std::set<std::string> distinct;
    for (size_t i = 0; i < shown.size(); ++i) {
        distinct.insert(shown[i].look);
        EXPECT_GT(shown[i].request, i ? shown[i - 1].request : 0) << p.log;
    }
    EXPECT_GE(distinct.size(), 4u) << p.log;
    const std::string kept = shown.back().look;
    EXPECT_NE(kept, shown[1].look);
    int kept_times = 0;
    for (const Shown& s : shown)
        kept_times += s.look == kept;
    EXPECT_GE(kept_times, 2) << p.log;

    // The stick raised the camera well above every tab's framing: the
    // picture's middle followed it.
    float highest = 0;
    std::istringstream lines(p.log);
    for (std::string line; std::getline(lines, line);)
        if (size_t at = line.find(" mid "); line.rfind("(test) picture:", 0) == 0 && at != std::string::npos)
            highest = std::max(highest, std::stof(line.substr(at + 5)));
    EXPECT_GT(highest, 0.8f) << p.log;

    // Look 1 renamed and copied to look 2, the share code pasted onto look 3,
    // which is worn: colour 1's first choice and hair 1 on all three.
    const std::string looks = zktest::read_text(p.data + "/looks.ini");
    EXPECT_NE(looks.find("\nslot = 5 0 0 0 0 0 1 0 0 0 1 0 RED\n"), std::string::npos) << looks;
    EXPECT_NE(looks.find("\nslot = 5 1 0 0 0 0 1 0 0 0 1 0 RED\n"), std::string::npos) << looks;
    EXPECT_NE(looks.find("\nslot = 5 2 0 0 0 0 1 0 0 0 1 0 \n"), std::string::npos) << looks;
    EXPECT_NE(looks.find("\nactive = 0 0 0 0 0 2 0"), std::string::npos) << looks;

    // The page took the screen. While the preview boots, the picture box
    // holds the drawer's fill with the busy ring turning above the wait
    // text; resting on the pasted look, the preview walked to its fight and
    // the box shows the demo's picture.
    const Capture before(opened), options_page(options), picture(pasted);
    ASSERT_EQ(before.w, 640);
    ASSERT_EQ(picture.w, 640);
    EXPECT_EQ(before.at(60, 60), 0x0B1026u);
    auto ring_pixels = [](const Capture& c) {
        int n = 0;
        for (int y = 135; y < 176; ++y)
            for (int x = 130; x < 171; ++x) {
                Uint32 px = c.at(x, y);
                n += (px >> 16) > 0xC0 && ((px >> 8) & 0xFF) > 0xA0 && (px & 0xFF) < 0x70;
            }
        return n;
    };
    EXPECT_GT(ring_pixels(before), 40);
    EXPECT_GT(before.differing_in(options_page, 0, 0, 640, 360), 640 * 360 / 4);
    EXPECT_NE(p.log.find("(test) preview: to Ready"), std::string::npos) << p.log;
    // The box (20..280 x 35..315 at this size) no longer holds the fill.
    int filled = 0;
    for (int y = 35; y < 315; ++y)
        for (int x = 20; x < 280; ++x)
            filled += picture.at(x, y) == 0x0B1026u;
    EXPECT_LT(filled, 260 * 280 / 10);
    EXPECT_GT(picture.differing_in(before, 20, 35, 280, 315), 260 * 280 / 2);
    if (const char* keep = std::getenv("ZK_KEEP_SHOTS"))
        for (const std::string& s : {opened, colours, options, pasted})
            fs::copy_file(s, fs::path(keep) / fs::path(s).filename(), fs::copy_options::overwrite_existing);
}

} // namespace
