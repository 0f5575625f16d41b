// zk4play's start-up failures, run as processes with SDL's dummy drivers (no
// display): each gives its message and exit code, and none writes the saves.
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

// The build passes ZK_BINARY_DIR as a string literal, which the compiler joins with the path after
// it.
const std::string kProgram = ZK_BINARY_DIR "/app/zk4play";
const std::string kDemo = ZK_BINARY_DIR "/fixtures/demo";

struct Start {
    const char* what;
    std::vector<std::string> args;  // after the program; "@" stands for the case's folder
    int status;
    std::string said;               // a line of what it wrote
    bool accepted = false;          // the set passed its check: the settings record it
};

// Runs the program with its data folder inside the case's own folder, so no run touches a player's
// real settings or saves.
apptest::Run start(const zktest::TempDir& dir, std::vector<std::string> args,
                   std::map<std::string, std::optional<std::string>> env = {})
{
    // Only a leading @ is replaced: "@/none.zip" becomes the folder's path followed by
    // "/none.zip". The program's path is put in front afterwards and is never rewritten.
    for (std::string& a : args)
        if (a.rfind("@", 0) == 0)
            a = dir.path().string() + a.substr(1);
    args.insert(args.begin(), kProgram);
    // emplace leaves a key that is already there alone, so a test's own env wins over these
    // defaults. NoDisplayEndsWithSdlsReason relies on this for its video driver.
    env.emplace("ZK4_DATA", dir.file("data"));
    env.emplace("SDL_VIDEODRIVER", "dummy");
    env.emplace("SDL_AUDIODRIVER", "dummy");
    env.emplace("DISPLAY", std::nullopt);
    env.emplace("ZK4PLAY_NO_DIALOGS", "1");
    env.emplace("ZK4PLAY_NO_LOG_FILE", "1");
    return apptest::run_program(args, env, dir.file("said.txt"), 60);
}

TEST(StartFailures, EachEndsWithItsMessageAndCode)
{
    // Mistakes on the command line end with 2, a set that can't be found or used with 1. The
    // message is searched for as a part of the output, so "zk4play: " alone asks only that a
    // reason is announced.
    const std::vector<Start> cases = {
        {"help", {"--help"}, 0, "usage: zk4play [GAME.zip]"},
        {"an unknown option", {"--bogus"}, 2, "unknown option --bogus"},
        {"no such file", {"@/none.zip"}, 2, "none.zip: no such file (options start with --)"},
        {"no ROM set anywhere", {"--roms", "@/empty"}, 1, "zk4play: no usable ROM set, and no dialog to ask for one"},
        {"no BIOS beside the set", {"--game", "@/alone/zk4cart.zip"}, 1, "zk4play: "},
        {"not a supported set", {"--game", "@/other/zk9.zip"}, 1, "zk9.zip\n\n"},
        {"a BIOS archive without the BIOS", {"--game", "@/nobios/zk4cart.zip"}, 1,
         "zk4play: Could not load the game: ", true},
        {"a broken set", {"--game", "@/broken/zk4cart.zip"}, 1, "zk4play: ", true},
    };
    for (const Start& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case: settings written by an accepted set would otherwise be found
        // by the next case.
        zktest::TempDir dir;
        std::filesystem::create_directories(dir.file("empty"));
        for (const char* folder : {"alone", "other", "nobios", "broken"})
            std::filesystem::create_directories(dir.file(folder));
        std::filesystem::copy_file(kDemo + "/zk4cart.zip", dir.file("alone/zk4cart.zip"));
        // The demo set under another name, with the BIOS archive beside it, so that a missing BIOS
        // can't be what turns it down.
        std::filesystem::copy_file(kDemo + "/zk4cart.zip", dir.file("other/zk9.zip"));
        std::filesystem::copy_file(kDemo + "/orvex2.zip", dir.file("other/orvex2.zip"));
        std::filesystem::copy_file(kDemo + "/zk4cart.zip", dir.file("nobios/zk4cart.zip"));
        // A readable archive under the BIOS's name that holds only a 128-byte EEPROM image. The
        // failure then comes from the contents, after the set was accepted.
        zktest::write_file(dir.file("nobios/orvex2.zip"),
                           zktest::make_zip({{"main_eeprom.bin", std::vector<uint8_t>(128), false}}));
        std::filesystem::copy_file(kDemo + "/orvex2.zip", dir.file("broken/orvex2.zip"));
        // The right name with the wrong contents: it still gets as far as the settings and fails
        // only when loaded.
        zktest::write_file(dir.file("broken/zk4cart.zip"),
                           zktest::make_zip({{"readme.txt", {'n', 'o'}, false}}));

        const apptest::Run run = start(dir, c.args);
        // Stops here on a timeout, because the status and output of a run that was cut off prove
        // nothing.
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        // The settings are written only once a set is accepted; the saves never.
        EXPECT_EQ(std::filesystem::exists(dir.file("data/settings.ini")), c.accepted);
        if (c.accepted) {
            // The newlines on both sides make this match a whole line and not a part of another
            // key or value.
            EXPECT_NE(zktest::read_text(dir.file("data/settings.ini")).find("\ngame = zk4cart\n"), std::string::npos);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("data/zk4cart/eeprom.bin")));
    }
}

TEST(StartFailures, NoDisplayEndsWithSdlsReason)
{
    zktest::TempDir dir;
    const apptest::Run run = start(dir, {"--game", kDemo + "/zk4cart.zip"}, {{"SDL_VIDEODRIVER", "x11"}});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("zk4play: "), std::string::npos) << run.output;
    // The set itself is good, yet nothing is recorded: the video failure ends the start before the
    // settings are written.
    EXPECT_FALSE(std::filesystem::exists(dir.file("data/settings.ini")));
}

} // namespace
