// zk4play started as a new user starts it, run as processes on SDL's dummy
// drivers with the hidden-window hook: which set it plays and how it is
// remembered, a settings file it could not read cleanly, and a home whose
// user data folder can't be made.
#include "tests/app/run_program.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

const std::string kDemo = ZK_BINARY_DIR "/fixtures/demo";

// Runs the program from the folder `cwd` for a few fields.
apptest::Run play(const zktest::TempDir& dir, const std::string& program, const std::string& cwd,
                  std::vector<std::string> args, Env env)
{
    // env -C enters this folder before it starts the program and fails if the folder is missing,
    // so it is made first.
    fs::create_directories(cwd);
    // The prefix goes in front of the caller's arguments: env switches the folder for the started
    // program alone, and the test process stays where it is. What the caller gave follows
    // --no-sound on the command line.
    args.insert(args.begin(), {"env", "-C", cwd, program, "--fields", "20", "--no-sound"});
    apptest::add_headless(env);
    // emplace adds this entry only if the caller's env has none under that name, so a test can
    // still give its own.
    env.emplace("ZK4_UPDATE_URL", std::nullopt);
    return apptest::run_program(args, env, dir.file("said.txt"), 120);
}

// A folder of ROM sets: the demo set under each given name, its BIOS beside.
std::string sets(const zktest::TempDir& dir, const std::vector<std::string>& names)
{
    // One fixed folder in each TempDir: copy_file throws when its target exists, so call this once
    // per dir and with distinct names.
    const std::string folder = dir.file("sets");
    fs::create_directories(folder);
    fs::copy_file(kDemo + "/orvex2.zip", folder + "/orvex2.zip");
    // The copies have the same contents, so only the file name tells one game's set from
    // another's.
    for (const std::string& name : names)
        fs::copy_file(kDemo + "/zk4cart.zip", folder + "/" + name + ".zip");
    return folder;
}

// Matches whole lines only: "game = zk4cart" is not found in "game = zk4cart2". The newline put in
// front lets the first line match too; a last line without its newline does not count.
bool has_line(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(FirstStarts, TheSetOfTheGameSettingIsPlayedFirstElseTheFirstInTheTable)
{
    struct Case {
        const char* what;
        std::string settings;  // settings.ini before the start, empty for none
        std::string played;    // the start's line about the game
        std::string game;      // the game setting afterwards
    } cases[] = {
        {"a first start takes the default game's set", "", "zk4play: Vorrath 4 Zamirel (", "zk4zamct"},
        {"the game setting's set", "game = zk4cart\n", "zk4play: Vorrath 4 (", "zk4cart"},
        {"a game whose set isn't there: the first in the table", "game = zk4halvn\n", "zk4play: Vorrath 4 Zamirel (",
         "zk4zamct"},
    };
    // Each case gets its own TempDir, so no settings or sets carry over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zktest::TempDir dir;
        const std::string roms = sets(dir, {"zk4cart", "zk4zamct"});
        const std::string data = dir.file("data");
        fs::create_directories(data);
        // An empty string writes no file at all, so the first case starts with a data folder that
        // has no settings.ini.
        if (!c.settings.empty())
            zktest::write_text(data + "/settings.ini", c.settings);
        const apptest::Run run = play(dir, ZK_BINARY_DIR "/app/zk4play", dir.file("cwd"), {"--roms", roms, "--interp"},
                                      {{"ZK4_DATA", data}});
        ASSERT_FALSE(run.timed_out);
        ASSERT_EQ(run.status, 0) << run.output;
        // The opening bracket in c.played ends the game's name, so "Vorrath 4 (" can't match the
        // line of "Vorrath 4 Zamirel (". The folder after it shows that the set came from --roms.
        EXPECT_NE(run.output.find(c.played + roms + "/"), std::string::npos) << run.output;
        // In the third case the setting itself changes: zk4halvn is replaced by zk4zamct, the game
        // that was played.
        EXPECT_TRUE(has_line(zktest::read_text(data + "/settings.ini"), "game = " + c.game));
    }
}

// The path is relative to cwd, which lies beside the sets folder, so ../sets/zk4cart.zip leads to
// the copy. The setting must hold the folder's full path with a closing slash, without the "..".
TEST(FirstStarts, ASetGivenByARelativePathIsRememberedByItsWholePath)
{
    zktest::TempDir dir;
    const std::string roms = sets(dir, {"zk4cart"});
    const std::string data = dir.file("data");
    const apptest::Run run =
        play(dir, ZK_BINARY_DIR "/app/zk4play", dir.file("cwd"), {"../sets/zk4cart.zip"}, {{"ZK4_DATA", data}});
    ASSERT_FALSE(run.timed_out);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has_line(zktest::read_text(data + "/settings.ini"), "roms = " + roms + "/"))
        << zktest::read_text(data + "/settings.ini");
}

TEST(FirstStarts, SettingsItCouldNotReadCleanlyAreKeptAsTheBackupAndLogged)
{
    zktest::TempDir dir;
    const std::string roms = sets(dir, {"zk4cart"});
    const std::string data = dir.file("data");
    fs::create_directories(data);
    const std::string original = "# turned down for the night\nvolume = 1e309\np1_key_left = NotAKey\n";
    zktest::write_text(data + "/settings.ini", original);
    const apptest::Run run =
        play(dir, ZK_BINARY_DIR "/app/zk4play", dir.file("cwd"), {roms + "/zk4cart.zip"}, {{"ZK4_DATA", data}});
    ASSERT_FALSE(run.timed_out);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string ini = data + "/settings.ini";
    for (const std::string& line : {"settings: " + ini + " line 1 (# turned down for the night): a comment, which the "
                                                         "program does not write back",
                                    "settings: " + ini + " line 2 (volume = 1e309): not a whole number: the default is kept",
                                    "settings: " + ini + " line 3 (p1_key_left = NotAKey): no key or button of that "
                                                         "name: the default binding is kept"})
        EXPECT_TRUE(has_line(run.output, line)) << line << "\n" << run.output;
    // The backup must equal the old text exactly, with the comment and both bad values that the
    // rewritten file loses.
    EXPECT_EQ(zktest::read_text(ini + ".bak"), original);
    const std::string written = zktest::read_text(ini);
    EXPECT_TRUE(has_line(written, "volume = 100"));
    EXPECT_TRUE(has_line(written, "p1_key_left = Left"));
}

TEST(FirstStarts, WithoutAUserDataFolderTheProgramsFolderHoldsTheDataNeverTheWorkingOne)
{
    // The user data folder would be made under a file, which can't be; the
    // program's copy lies in bin, and it is started from cwd.
    zktest::TempDir dir;
    const std::string roms = sets(dir, {"zk4cart"});
    zktest::write_text(dir.file("home"), "a file, not a folder");
    fs::create_directories(dir.file("bin"));
    // Running a copy makes bin the program's folder, so the data lands in the TempDir and not in
    // the build tree.
    fs::copy_file(ZK_BINARY_DIR "/app/zk4play", dir.file("bin/zk4play"));
    const apptest::Run run = play(dir, dir.file("bin/zk4play"), dir.file("cwd"), {roms + "/zk4cart.zip"},
                                  {{"ZK4_DATA", std::nullopt},
                                   {"ZK4_SYSTEM_DATA", std::nullopt},
                                   {"HOME", dir.file("home")},
                                   {"XDG_DATA_HOME", dir.file("home/share")}});
    ASSERT_FALSE(run.timed_out);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has_line(run.output, "  no user data folder could be made: the program's folder holds the data instead"))
        << run.output;
    EXPECT_TRUE(fs::exists(dir.file("bin/settings.ini")));
    EXPECT_TRUE(fs::exists(dir.file("bin/zk4cart/sram.bin")));
    // play made this folder, so is_empty has something to look at; the captured output and the
    // sets lie beside it, not in it.
    EXPECT_TRUE(fs::is_empty(dir.file("cwd")));
}

} // namespace
