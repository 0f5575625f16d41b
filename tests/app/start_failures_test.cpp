// zk4play's start-up failures, run as processes with SDL's dummy drivers (no
// display): each gives its message, naming what is wrong, and its exit code,
// and none writes the settings or the saves.
#include "tests/app/run_program.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string kProgram = ZK_BINARY_DIR "/app/zk4play";
const std::string kDemo = ZK_BINARY_DIR "/fixtures/demo";

struct Start {
    const char* what;
    std::vector<std::string> args;  // after the program; "@" stands for the case's folder
    int status;
    std::string said;               // a line of what it wrote
    std::string not_said = {};      // what it must not say instead
};

apptest::Run start(const zktest::TempDir& dir, std::vector<std::string> args,
                   std::map<std::string, std::optional<std::string>> env = {})
{
    for (std::string& a : args)
        if (a.rfind("@", 0) == 0)
            a = dir.path().string() + a.substr(1);
    args.insert(args.begin(), kProgram);
    env.emplace("ZK4_DATA", dir.file("data"));
    apptest::add_headless(env);
    return apptest::run_program(args, env, dir.file("said.txt"), 60);
}

TEST(StartFailures, EachEndsWithItsMessageAndCode)
{
    const std::vector<Start> cases = {
        {"help", {"--help"}, 0, "usage: zk4play [GAME.zip]"},
        {"an unknown option", {"--bogus"}, 2, "unknown option --bogus"},
        {"no such file", {"@/none.zip"}, 2, "none.zip: no such file (options start with --)"},
        {"a folder as the game", {"@/alone"}, 2, "alone: a folder, not a game's zip: give the zip in it"},
        {"no such file after --game", {"--game", "@/none.zip"}, 1, "none.zip\n\nnone.zip wasn't found."},
        {"a folder after --game", {"--game", "@/alone"}, 1, "alone\n\nThis is a folder, not a game's zip"},
        {"no ROM set anywhere", {"--roms", "@/empty"}, 1, "zk4play: no usable ROM set, and no dialog to ask for one"},
        {"no BIOS beside the set", {"--game", "@/alone/zk4cart.zip"}, 1, "orvex2.zip (the ORVEX 2 BIOS) isn't beside it."},
        {"not a supported set", {"--game", "@/other/zk9.zip"}, 1, "zk9.zip\n\n"},
        {"a BIOS archive without the BIOS", {"--game", "@/nobios/zk4cart.zip"}, 1,
         "zk4play: Could not load the game: "},
        {"a broken set", {"--game", "@/broken/zk4cart.zip"}, 1, "placeholder-cart-b-program.bin not found in "},
        // Its first chip is there but damaged: said so, not taken for another layout's missing chip.
        {"a damaged set", {"--game", "@/damaged/zk4cart.zip"}, 1, "zk4play: placeholder-cart-a-", "not found"},
    };
    for (const Start& c : cases) {
        SCOPED_TRACE(c.what);
        zktest::TempDir dir;
        std::filesystem::create_directories(dir.file("empty"));
        for (const char* folder : {"alone", "other", "nobios", "broken", "damaged"})
            std::filesystem::create_directories(dir.file(folder));
        std::filesystem::copy_file(kDemo + "/zk4cart.zip", dir.file("alone/zk4cart.zip"));
        std::filesystem::copy_file(kDemo + "/zk4cart.zip", dir.file("other/zk9.zip"));
        std::filesystem::copy_file(kDemo + "/orvex2.zip", dir.file("other/orvex2.zip"));
        std::filesystem::copy_file(kDemo + "/zk4cart.zip", dir.file("nobios/zk4cart.zip"));
        zktest::write_file(dir.file("nobios/orvex2.zip"),
                           zktest::make_zip({{"main_eeprom.bin", std::vector<uint8_t>(128), false}}));
        std::filesystem::copy_file(kDemo + "/orvex2.zip", dir.file("broken/orvex2.zip"));
        zktest::write_file(dir.file("broken/zk4cart.zip"),
                           zktest::make_zip({{"readme.txt", {'n', 'o'}, false}}));
        std::filesystem::copy_file(kDemo + "/orvex2.zip", dir.file("damaged/orvex2.zip"));
        std::vector<uint8_t> damaged = zktest::read_file(kDemo + "/zk4cart.zip");
        const size_t name = damaged[26] | damaged[27] << 8, size = damaged[18] | damaged[19] << 8 | damaged[20] << 16;
        for (size_t i = 0; i < 3; ++i)
            damaged[30 + name + size / 2 + i] ^= 0x55;
        zktest::write_file(dir.file("damaged/zk4cart.zip"), damaged);

        const apptest::Run run = start(dir, c.args);
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        if (!c.not_said.empty())
            EXPECT_EQ(run.output.find(c.not_said), std::string::npos) << run.output;
        // A set is remembered only once it loaded, so the next start looks
        // again (or asks); the saves are never written.
        EXPECT_FALSE(std::filesystem::exists(dir.file("data/settings.ini")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("data/zk4cart")));
    }
}

TEST(StartFailures, SdlsStandInDisplayIsNoDisplayToPlayOn)
{
    // Without a display SDL falls back on a driver that draws nowhere: the
    // program says so and ends instead of playing unseen.
    zktest::TempDir dir;
    const apptest::Run run =
        start(dir, {"--game", kDemo + "/zk4cart.zip"}, {{"SDL_VIDEODRIVER", "offscreen"}, {"ZK4PLAY_HIDDEN", std::nullopt}});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("zk4play: no display to open the window on (SDL's offscreen driver)"), std::string::npos)
        << run.output;
}

TEST(StartFailures, NoDisplayEndsWithSdlsReason)
{
    zktest::TempDir dir;
    const apptest::Run run = start(dir, {"--game", kDemo + "/zk4cart.zip"}, {{"SDL_VIDEODRIVER", "x11"}});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("zk4play: "), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("data/settings.ini")));
}

} // namespace
