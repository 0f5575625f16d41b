// zk4play end to end under a virtual X display: the demo set in its window,
// a key through player 1's bindings, a screenshot of the game's picture, its
// sound through the audio stream, and a clean quit with the saves written.
#include "tests/app/run_program.h"
#include "tests/firmware/demo/demo_layout.h"
#include "tests/rend/support/picture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using rendtest::Spot;

Spot find(const rendtest::Picture& p, std::uint32_t rgba)
{
    return rendtest::find_spot(p, [rgba](std::uint32_t c) { return c == rgba; });
}

std::uint32_t rgba(std::uint32_t argb)
{
    return (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16 | 0xFF000000u;
}

// The left channel of a raw 16-bit stereo recording.
std::vector<double> left_channel(const std::vector<std::uint8_t>& raw)
{
    std::vector<double> out;
    for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
        std::int16_t s;
        std::memcpy(&s, raw.data() + i, 2);
        out.push_back(s);
    }
    return out;
}

// The stretches of sound between runs of 64 silent samples (the device
// plays silence where the stream ran dry, as it does between the fields of a
// loaded machine in lockstep), each at least 256 samples long.
std::vector<std::vector<double>> sounding_stretches(const std::vector<double>& x)
{
    std::vector<std::vector<double>> out;
    std::vector<double> current;
    size_t silent = 0;
    for (double v : x) {
        silent = v == 0 ? silent + 1 : 0;
        current.push_back(v);
        if (silent >= 64) {
            current.resize(current.size() - 64);
            if (current.size() >= 256)
                out.push_back(current);
            current.clear();
            silent = 0;
        }
    }
    if (current.size() >= 256)
        out.push_back(current);
    return out;
}

// Zero crossings over all stretches: a window's expected count does not
// depend on where it starts, so the stretches' edges average out.
double crossing_frequency(const std::vector<std::vector<double>>& stretches)
{
    double crossings = 0, samples = 0;
    for (const std::vector<double>& x : stretches) {
        for (size_t i = 1; i < x.size(); ++i)
            if ((x[i - 1] < 0) != (x[i] < 0))
                ++crossings;
        samples += static_cast<double>(x.size() - 1);
    }
    return crossings / 2.0 / (samples / 44100.0);
}

TEST(Zk4playE2e, PlaysTheDemoSetInItsWindowAndQuitsCleanly)
{
    zktest::TempDir dir;
    const std::string data = dir.file("data");
    const std::string sound = dir.file("sound.raw");
    // Lockstep: one field a turn, each drawn before the next, and a test
    // clock of 60 turns a second, so the key holds exactly turns 30 to 59.
    const apptest::Run run = apptest::run_program(
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", ZK_BINARY_DIR "/app/zk4play", "--game",
         ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip", "--fields", "150", "--scale", "1", "--aspect", "4:3"},
        {{"ZK4_DATA", data},
         {"SDL_AUDIODRIVER", "disk"},
         {"SDL_DISKAUDIOFILE", sound},
         {"SDL_VIDEODRIVER", std::nullopt},
         {"ZK4PLAY_SIZE", "640x480"},
         {"ZK4PLAY_LOCKSTEP", "1"},
         {"ZK4PLAY_NO_DIALOGS", "1"},
         {"ZK4PLAY_NO_LOG_FILE", std::nullopt},
         {"ZK4PLAY_KEYS", "Right@500-1000,F12@2000"}},
        dir.file("said.txt"), 240);
    ASSERT_FALSE(run.timed_out) << run.output;
    const std::string log = zktest::read_text(data + "/log.txt");
    ASSERT_EQ(run.status, 0) << run.output << log;

    // The log: the banner first, the game, the renderer, the quit's end.
    EXPECT_EQ(log.rfind("Vorrath 4 Ostrel v1.0.0-rc1 (2026-12-10, ", 0), 0u) << log;
    EXPECT_EQ(log.find("; online zk4-online-27)\n"), 48u) << log;
    EXPECT_NE(log.find("zk4play: Vorrath 4 ("), std::string::npos) << log;
    EXPECT_NE(log.find("zk4play: renderer "), std::string::npos) << log;
    EXPECT_NE(log.find("quitting: saved\n"), std::string::npos) << log;
    EXPECT_NE(log.find("quitting: done\n"), std::string::npos) << log;

    // The saves and the settings, with what the command line changed.
    EXPECT_EQ(std::filesystem::file_size(data + "/zk4cart/eeprom.bin"), 128u);
    EXPECT_EQ(std::filesystem::file_size(data + "/zk4cart/sram.bin"), 32768u);
    const std::string ini = zktest::read_text(data + "/settings.ini");
    EXPECT_NE(ini.find("\ngame = zk4cart\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\nscale = 1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\nshape = 4:3\n"), std::string::npos) << ini;

    // The screenshot of turn 120 shows the demo's picture with player 1's
    // square walked right for 30 fields and player 2's where it started.
    const std::string shot = data + "/Screenshots/zk4_0001.png";
    ASSERT_TRUE(std::filesystem::exists(shot)) << log;
    const rendtest::Picture picture = rendtest::read_png(shot);
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    const Spot p1 = find(picture, rgba(DEMO_PLAYER1_COLOUR));
    const Spot p2 = find(picture, rgba(DEMO_PLAYER2_COLOUR));
    ASSERT_GT(p1.pixels, 300u);
    EXPECT_EQ(p2.pixels, p1.pixels);
    EXPECT_NEAR(p1.x, DEMO_PLAYER1_X + 30 * DEMO_PLAYER_SPEED, 0.5);
    EXPECT_NEAR(p1.y, DEMO_PLAYER_Y, 0.5);
    EXPECT_NEAR(p2.x, DEMO_PLAYER2_X, 0.5);

    // The sound device played the demo's tone: start was never held. In
    // lock-step the game runs as fast as the machine lets it while the disk
    // device takes sound at its own pace and drops what overflows, so how
    // much of the tone reaches the file, and in how many stretches, depends
    // on the machine (one unbroken stretch when nothing overflowed); more
    // than eight fields' worth is enough for the checks below.
    const std::vector<std::vector<double>> sounding = sounding_stretches(left_channel(zktest::read_file(sound)));
    size_t tone = 0;
    for (const std::vector<double>& x : sounding)
        tone += x.size();
    ASSERT_GT(tone, 8u * 735) << sounding.size() << " stretch(es)";
    double peak = 0;
    for (const std::vector<double>& x : sounding)
        for (double v : x)
            peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, DEMO_TONE_AMPLITUDE, 0.02 * DEMO_TONE_AMPLITUDE);
    EXPECT_NEAR(crossing_frequency(sounding), 44100.0 * DEMO_TONE_LOW_STEP / 1024 / DEMO_TONE_SAMPLES, 10.0);
}

// The CPU renderer at twice the game's resolution, as a machine without a
// GPU draws by default: the screenshot is the 1280 x 960 picture with both
// squares where the 640 x 480 one has them, each twice as wide and high.
TEST(Zk4playE2e, DrawsOnTheCpuAtTwiceTheResolution)
{
    zktest::TempDir dir;
    const std::string data = dir.file("data");
    const apptest::Run run = apptest::run_program(
        {"xvfb-run", "-a", "-s", "-screen 0 1600x1200x24", ZK_BINARY_DIR "/app/zk4play", "--game",
         ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip", "--fields", "90", "--scale", "2", "--aspect", "4:3",
         "--cpu-render"},
        {{"ZK4_DATA", data},
         {"SDL_AUDIODRIVER", "dummy"},
         {"SDL_VIDEODRIVER", std::nullopt},
         {"ZK4PLAY_SIZE", "1280x960"},
         {"ZK4PLAY_LOCKSTEP", "1"},
         {"ZK4PLAY_NO_DIALOGS", "1"},
         {"ZK4PLAY_NO_LOG_FILE", std::nullopt},
         {"ZK4PLAY_KEYS", "Right@500-1000,F12@1400"}},
        dir.file("said.txt"), 240);
    ASSERT_FALSE(run.timed_out) << run.output;
    const std::string log = zktest::read_text(data + "/log.txt");
    ASSERT_EQ(run.status, 0) << run.output << log;
    EXPECT_NE(log.find("quitting: done\n"), std::string::npos) << log;

    const std::string shot = data + "/Screenshots/zk4_0001.png";
    ASSERT_TRUE(std::filesystem::exists(shot)) << log;
    const rendtest::Picture picture = rendtest::read_png(shot);
    ASSERT_EQ(picture.width, 1280);
    ASSERT_EQ(picture.height, 960);
    const Spot p1 = find(picture, rgba(DEMO_PLAYER1_COLOUR));
    const Spot p2 = find(picture, rgba(DEMO_PLAYER2_COLOUR));
    ASSERT_GT(p1.pixels, 4 * 300u);
    EXPECT_EQ(p2.pixels, p1.pixels);
    EXPECT_NEAR(p1.x, 2 * (DEMO_PLAYER1_X + 30 * DEMO_PLAYER_SPEED), 1.0);
    EXPECT_NEAR(p1.y, 2 * DEMO_PLAYER_Y, 1.0);
    EXPECT_NEAR(p2.x, 2 * DEMO_PLAYER2_X, 1.0);
}

// SDL turns SIGTERM into its quit event, as closing the window does: the
// program, running freely (no field limit, no lockstep), takes it in the next
// turn and quits with its threads stopped and its files written.
TEST(Zk4playE2e, TheQuitEventEndsARunningGameCleanly)
{
    zktest::TempDir dir;
    const std::string data = dir.file("data");
    // The shell waits (bounded) until the main loop runs, then sends the signal.
    const std::string script =
        "\"$0\" --game \"$1\" --scale 1 & pid=$!\n"
        "for i in $(seq 600); do\n"
        "  grep -q '^display ' \"$2/log.txt\" 2>/dev/null && break\n"
        "  sleep 0.1\n"
        "done\n"
        "sleep 1\n"
        "kill -TERM $pid\n"
        "wait $pid\n";
    const apptest::Run run = apptest::run_program(
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "sh", "-c", script, ZK_BINARY_DIR "/app/zk4play",
         ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip", data},
        {{"ZK4_DATA", data},
         {"SDL_AUDIODRIVER", "dummy"},
         {"SDL_VIDEODRIVER", std::nullopt},
         {"ZK4PLAY_NO_DIALOGS", "1"},
         {"ZK4PLAY_NO_LOG_FILE", std::nullopt}},
        dir.file("said.txt"), 240);
    ASSERT_FALSE(run.timed_out) << run.output;
    const std::string log = zktest::read_text(data + "/log.txt");
    EXPECT_EQ(run.status, 0) << run.output << log;
    const size_t closed = log.find("the window was closed (quit event)\n");
    EXPECT_NE(closed, std::string::npos) << log;
    EXPECT_NE(log.find("quitting: the game's threads stopped\n"), std::string::npos) << log;
    const size_t done = log.find("quitting: done\n");
    ASSERT_NE(done, std::string::npos) << log;
    EXPECT_GT(done, closed) << log;
    EXPECT_EQ(std::filesystem::file_size(data + "/zk4cart/sram.bin"), 32768u);
    EXPECT_TRUE(std::filesystem::exists(data + "/settings.ini"));
}

} // namespace

// The demo set with the recompiler, one field a turn: the game's program
// is found from its entry and compiled, the log says so with the build and
// the native share, and the statistics line carries "[recompiled]"; the
// compiled game answers the joystick.
TEST(Zk4playE2e, TheLogSaysWhetherTheGameRunsCompiled)
{
    zktest::TempDir dir;
    const std::string data = dir.file("data");
    const apptest::Run run = apptest::run_program(
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", ZK_BINARY_DIR "/app/zk4play", "--game",
         ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip", "--fields", "600", "--scale", "1", "--aspect", "4:3"},
        {{"ZK4_DATA", data},
         {"SDL_AUDIODRIVER", "dummy"},
         {"SDL_VIDEODRIVER", std::nullopt},
         {"ZK4PLAY_SIZE", "640x480"},
         {"ZK4PLAY_LOCKSTEP", "1"},
         {"ZK4PLAY_NO_DIALOGS", "1"},
         {"ZK4PLAY_NO_LOG_FILE", std::nullopt},
         {"ZK4PLAY_KEYS", "Right@500-1000,F12@9000"}},
        dir.file("said.txt"), 400);
    ASSERT_FALSE(run.timed_out) << run.output;
    const std::string log = zktest::read_text(data + "/log.txt");
    ASSERT_EQ(run.status, 0) << run.output << log;

    EXPECT_NE(log.find(", recompiled\n"), std::string::npos) << log;
    const size_t stats = log.find("600 fields, ");
    ASSERT_NE(stats, std::string::npos) << log;
    const size_t built = log.find("zk4play: compiled: build 1, ");
    EXPECT_LT(built, stats) << log;
    EXPECT_EQ(log.find("zk4play: nothing compiled"), std::string::npos) << log;
    EXPECT_EQ(log.compare(log.rfind('\n', stats) + 1, 13, "[recompiled] "), 0) << log;
    EXPECT_NE(log.find("of the last 600 fields' instructions, ", stats), std::string::npos) << log;

    // The screenshot of turn 540: player 1's square walked right for 30
    // fields, player 2's where it started.
    const std::string shot = data + "/Screenshots/zk4_0001.png";
    ASSERT_TRUE(std::filesystem::exists(shot)) << log;
    const rendtest::Picture picture = rendtest::read_png(shot);
    const Spot p1 = find(picture, rgba(DEMO_PLAYER1_COLOUR));
    const Spot p2 = find(picture, rgba(DEMO_PLAYER2_COLOUR));
    ASSERT_GT(p1.pixels, 300u);
    EXPECT_NEAR(p1.x, DEMO_PLAYER1_X + 30 * DEMO_PLAYER_SPEED, 0.5);
    EXPECT_NEAR(p2.x, DEMO_PLAYER2_X, 0.5);
}
