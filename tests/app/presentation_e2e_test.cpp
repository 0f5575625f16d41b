// The presentation's passes in the whole program: the same field of the demo
// in a 1280 x 960 window plain and with the CRT colours, the Scanlines filter
// and the sharp upscaling, and the plain picture where the renderer has no GL
// (SDL's software renderer, chosen or taken in place of OpenGL on the CPU).
#include "tests/app/run_program.h"
#include "tests/app/window_shot.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Capture = apptest::WindowShot;

Capture load(const std::string& path)
{
    return apptest::load_window_shot(path);
}

std::string play(const zktest::TempDir& dir, const std::string& name, const std::string& settings,
                 std::optional<std::string> render_driver)
{
    const std::string data = dir.file(name);
    std::filesystem::create_directories(data);
    std::ofstream(data + "/settings.ini") << settings;
    const apptest::Run run = apptest::run_program(
        {"xvfb-run", "-a", "-s", "-screen 0 1600x1200x24", ZK_BINARY_DIR "/app/zk4play", "--game",
         ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip", "--fields", "75", "--scale", "1", "--aspect", "4:3",
         "--show-boot", "--cpu-render"},
        {{"ZK4_DATA", data},
         {"SDL_AUDIODRIVER", "dummy"},
         {"SDL_VIDEODRIVER", std::nullopt},
         {"SDL_RENDER_DRIVER", render_driver},
         {"ZK4PLAY_SIZE", "1280x960"},
         {"ZK4PLAY_LOCKSTEP", "1"},
         {"ZK4PLAY_NO_DIALOGS", "1"},
         {"ZK4PLAY_NO_LOG_FILE", std::nullopt},
         {"ZK4PLAY_SHOTS", "1000:" + data + "/window.bmp"}},
        dir.file(name + ".said"), 240);
    EXPECT_EQ(run.status, 0) << run.output;
    return zktest::read_text(data + "/log.txt");
}

TEST(Zk4playPresentation, ColoursFilterAndSharpeningChangeTheWindowAsTheySay)
{
    zktest::TempDir dir;
    const std::string plain_log = play(dir, "plain", "", std::nullopt);
    const std::string log = play(dir, "processed", "crt_colours = 1\nscreen_filter = 1\nupscale_sharp = 1\n", std::nullopt);
    EXPECT_EQ(log.find("not on this renderer"), std::string::npos) << log;
    // Xvfb's OpenGL is Mesa's on the CPU: the plain run presents through
    // SDL's software renderer, the processed one keeps OpenGL for its passes.
    EXPECT_NE(plain_log.find("SDL's software renderer shows the pictures"), std::string::npos) << plain_log;
    EXPECT_NE(plain_log.find("zk4play: renderer software"), std::string::npos) << plain_log;
    EXPECT_NE(log.find("kept: sharp upscaling or the colour processing is on, and only OpenGL draws them"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("zk4play: renderer opengl"), std::string::npos) << log;
    // The virtual screen gives no refresh rate: nothing to wait for, so the
    // presents don't, and the pacing clock alone sets the turns.
    EXPECT_NE(plain_log.find("vsync on: no refresh to wait for, presented without waiting"), std::string::npos)
        << plain_log;
    const Capture plain = load(dir.file("plain") + "/window.bmp");
    const Capture done = load(dir.file("processed") + "/window.bmp");
    ASSERT_EQ(plain.w, 1280) << plain_log;
    ASSERT_EQ(done.w, 1280) << log;
    // 960 rows are two a game line: every other row at 0.8 of its neighbour.
    double even = 0, odd = 0, plain_even = 0, plain_odd = 0;
    for (int y = 0; y + 1 < 960; y += 2) {
        even += done.row_sum(y);
        odd += done.row_sum(y + 1);
        plain_even += plain.row_sum(y);
        plain_odd += plain.row_sum(y + 1);
    }
    EXPECT_NEAR(even / odd, 0.8, 0.02);
    EXPECT_NEAR(plain_even / plain_odd, 1.0, 0.01);
    // The arcade monitor's colours: its matrix takes red from green and
    // blue, and lifts blue, over the demo's blue background.
    double red = 0, blue = 0, plain_red = 0, plain_blue = 0;
    for (size_t i = 0; i < plain.rgb.size(); i += 3) {
        red += done.rgb[i];
        blue += done.rgb[i + 2];
        plain_red += plain.rgb[i];
        plain_blue += plain.rgb[i + 2];
    }
    EXPECT_GT(blue / red, 1.1 * plain_blue / plain_red);
}

TEST(Zk4playPresentation, ARendererWithoutGlSaysSoAndDrawsThePicturePlain)
{
    zktest::TempDir dir;
    const std::string log =
        play(dir, "software", "crt_colours = 2\nscreen_filter = 2\nupscale_sharp = 1\n", std::string("software"));
    EXPECT_NE(log.find("Upscaling, Sharp: not on this renderer (software)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("CRT colours, brightness and gamma: not on this renderer (software)\n"), std::string::npos) << log;
    const Capture c = load(dir.file("software") + "/window.bmp");
    ASSERT_EQ(c.w, 1280) << log;
    double sum = 0;
    for (std::uint8_t v : c.rgb)
        sum += v;
    EXPECT_GT(sum / double(c.rgb.size()), 20.0);
}

} // namespace
