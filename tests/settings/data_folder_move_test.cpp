// Bringing the user's files beside the program, in temporary folders: files
// kept, the room test, a source that changes, an interrupted move and two
// starts at once.
#include "settings/data_folder.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using data_folder::Choice;
using data_folder::Reason;

// Gives a test two sibling folders in one temporary folder: a stands for the program's folder, u
// for the user data folder. A test fills them, calls bring() and compares the returned Reason, the
// choice and the report with what lies on disk. dir is declared first because a and u are built
// from it while the members are initialised in order.
struct Folders {
    zktest::TempDir dir;
    std::string a = dir.file("program");
    std::string u = dir.file("user");
    data_folder::App app = data_folder::App::program();
    data_folder::System system;

    Folders()
    {
        fs::create_directory(a);
        fs::create_directory(u);
        // The tests build their paths with '/' by hand, and the report quotes such paths, so the
        // code under test has to join with the same character.
        system.separator = '/';
    }

    void user_file(const std::string& name, const std::string& text)
    {
        // A name may carry a folder, as "zk4/sram.bin" does, so its parent is made first. For a
        // plain name the parent is u itself, and create_directories accepts a folder that is
        // already there.
        fs::create_directories(fs::path(u + "/" + name).parent_path());
        zktest::write_text(u + "/" + name, text);
    }

    // Both choice and report are filled by the call. Tests that need something to happen in the
    // middle of a move set system.free_bytes before calling this.
    Reason bring(Choice& choice, std::vector<std::string>& report)
    {
        return data_folder::bring_user_files(app, system, a, u, choice, report);
    }

    // Every spare copy still lying beside the program.
    std::vector<std::string> spares() const
    {
        std::vector<std::string> found;
        // The walk is recursive because files are also brought into subfolders such as zk4. Only
        // the file name is searched, so the temporary folder's own path can't cause a match.
        for (auto& e : fs::recursive_directory_iterator(a)) {
            if (e.path().filename().string().find(".copy-") != std::string::npos)
                found.push_back(e.path().string());
        }
        return found;
    }
};

// Sets the access and modification times of a file to the given number of seconds before now. An
// ASSERT macro needs a function returning void, and a failure here leaves only this function, so
// the test itself runs on.
void age(const std::string& path, int seconds)
{
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(MoveUserData, NothingToBring)
{
    {
        Folders f;
        f.user_file("settings.ini", "volume = 5\n");
        f.user_file("looks.ini", "looks\n");
        // A settings.ini beside the program is enough to call the move off: looks.ini is missing
        // there and still isn't brought.
        zktest::write_text(f.a + "/settings.ini", "own\n");
        Choice choice;
        std::vector<std::string> report;
        EXPECT_EQ(f.bring(choice, report), Reason::program_default);
        EXPECT_TRUE(report.empty());
        EXPECT_FALSE(fs::exists(f.a + "/looks.ini"));
    }
    {
        // Without settings.ini there is no user data to speak of.
        Folders f;
        f.user_file("looks.ini", "looks\n");
        f.user_file("zk4/sram.bin", "sram");
        Choice choice;
        std::vector<std::string> report;
        EXPECT_EQ(f.bring(choice, report), Reason::program_default);
        EXPECT_TRUE(report.empty());
        // An empty folder also shows that no zk4 subfolder was made ahead of the decision.
        EXPECT_TRUE(fs::is_empty(f.a));
    }
}

TEST(MoveUserData, BringsWhatIsMissingAndKeepsWhatIsThere)
{
    Folders f;
    f.user_file("settings.ini", "volume = 5\n");
    f.user_file("looks.ini", "their looks\n");
    f.user_file("zk4cart/eeprom.bin", std::string(128, 'e'));
    f.user_file("zk4cart/sram.bin", std::string(32768, 's'));
    f.user_file("log.txt", "log\n");
    // This file isn't brought, and unlike log.txt it isn't named among the files left behind in
    // the report either.
    f.user_file("data_folder.txt", "said = no_room\n");
    fs::create_directories(f.u + "/roms");
    fs::create_directories(f.u + "/Screenshots");
    zktest::write_text(f.a + "/looks.ini", "my own looks\n");

    Choice choice;
    std::vector<std::string> report;
    // The order matters because a settings.ini beside the program means there is nothing to bring.
    // Were it copied first, a move that died halfway would look finished and the saves would stay
    // behind.
    EXPECT_EQ(f.bring(choice, report), Reason::program_default);
    // Everything else first, settings.ini last.
    EXPECT_EQ(choice.brought, (std::vector<std::string>{"zk4cart/eeprom.bin", "zk4cart/sram.bin", "settings.ini"}));
    // The three brought files hold 128 + 32768 + 11 = 32907 bytes, about 0.03 MB, which prints as
    // 0.0. The names left behind are in byte order, so the capital S of Screenshots comes before
    // the small letters.
    std::vector<std::string> want = {
        "  brought from the user data folder " + f.u +
            " (0.0 MB, its own left as they were): zk4cart/eeprom.bin, zk4cart/sram.bin, settings.ini",
        "  kept the ones here already: looks.ini",
        "  left in the user data folder (not brought: the ROM copies, read there; a copy running's, logs, "
        "screenshots, others): Screenshots, log.txt, roms",
    };
    EXPECT_EQ(report, want);
    EXPECT_EQ(zktest::read_text(f.a + "/settings.ini"), "volume = 5\n");
    EXPECT_EQ(zktest::read_text(f.a + "/looks.ini"), "my own looks\n");
    EXPECT_EQ(zktest::read_text(f.a + "/zk4cart/sram.bin"), std::string(32768, 's'));
    // Copied, not moved.
    EXPECT_EQ(zktest::read_text(f.u + "/looks.ini"), "their looks\n");
    EXPECT_EQ(zktest::read_text(f.u + "/zk4cart/eeprom.bin"), std::string(128, 'e'));
    EXPECT_TRUE(f.spares().empty());
}

TEST(MoveUserData, RoomTestAtTheLimit)
{
    const std::string settings(1000, 'x');
    // The files' own 1000 bytes plus a reserve of 64 * 1024 * 1024 = 67108864 give 67109864.
    // Exactly that much is enough, one byte less is refused, and the negative answer -1 doesn't
    // stop the move.
    const std::int64_t needed = 1000 + 67108864;
    struct Case {
        std::int64_t free;
        Reason reason;
    };
    const Case cases[] = {{needed, Reason::program_default}, {needed - 1, Reason::no_room}, {-1, Reason::program_default}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        Folders f;
        f.user_file("settings.ini", settings);
        std::string asked;
        f.system.free_bytes = [&](const std::string& path) {
            asked = path;
            return c.free;
        };
        Choice choice;
        std::vector<std::string> report;
        EXPECT_EQ(f.bring(choice, report), c.reason);
        // The room has to be asked for where the copies will land, not where the user's files lie.
        EXPECT_EQ(asked, f.a);
        if (c.reason == Reason::no_room) {
            // One byte short is 67109863 bytes, which still rounds to 64.0 MB, so the line shows
            // the same figure for the reserve and for the free room although the move was refused.
            EXPECT_EQ(report, (std::vector<std::string>{"  0.0 MB to bring from " + f.u +
                                                        " and 64.0 MB to spare, 64.0 MB free beside the program"}));
            // The refusal has to come before anything is written beside the program.
            EXPECT_TRUE(fs::is_empty(f.a));
        } else {
            EXPECT_TRUE(fs::exists(f.a + "/settings.ini"));
        }
    }
}

TEST(MoveUserData, ASourceChangedWhileItWasCopied)
{
    Folders f;
    f.user_file("settings.ini", "volume = 5\n");
    f.user_file("unlocks.ini", "unlocks\n");
    // The room query comes between planning and copying: the player's game,
    // still running from the user data folder, writes its unlocks just then.
    f.system.free_bytes = [&](const std::string&) {
        // The new text has the same 8 bytes as the old one, so a comparison of sizes alone would
        // miss the change.
        zktest::write_text(f.u + "/unlocks.ini", "UNLOCKS\n");
        // Both writes can fall within one tick of the file system's clock. Setting the time 5
        // seconds back makes it differ from the one seen at planning.
        age(f.u + "/unlocks.ini", 5);
        return std::int64_t(-1);
    };
    Choice choice;
    std::vector<std::string> report;
    // One changed file fails the whole move: settings.ini didn't change, and it isn't put in place
    // either.
    EXPECT_EQ(f.bring(choice, report), Reason::copy_failed);
    EXPECT_EQ(report, (std::vector<std::string>{"  " + f.u + "/unlocks.ini changed while it was copied"}));
    EXPECT_TRUE(choice.brought.empty());
    EXPECT_TRUE(fs::is_empty(f.a));  // nothing in place, no spares
}

TEST(MoveUserData, AFailedCopyLeavesNothingBehind)
{
    Folders f;
    f.user_file("settings.ini", "volume = 5\n");
    f.user_file("zk4/eeprom.bin", "eeprom");
    // A plain file holds the name zk4, so the folder needed for eeprom.bin can't be made and the
    // move fails partway.
    zktest::write_text(f.a + "/zk4", "a file where the version's folder would go");
    Choice choice;
    std::vector<std::string> report;
    EXPECT_EQ(f.bring(choice, report), Reason::copy_failed);
    ASSERT_EQ(report.size(), 1u);
    // rfind with position 0 tests whether the line begins with this text. What follows the colon
    // is the system's own wording, so it is only printed when the test fails.
    EXPECT_EQ(report[0].rfind("  couldn't make " + f.a + "/zk4: ", 0), 0u) << report[0];
    EXPECT_FALSE(fs::exists(f.a + "/settings.ini"));
    EXPECT_TRUE(f.spares().empty());
}

TEST(MoveUserData, AnInterruptedMoveIsFinishedByTheNextStart)
{
    Folders f;
    f.user_file("settings.ini", "volume = 5\n");
    f.user_file("looks.ini", "looks\n");
    f.user_file("zk4/sram.bin", "sram");
    // The start that died had put the saves in place, not settings.ini, and
    // left spare copies: one old, one young enough to be another start's.
    fs::create_directories(f.a + "/zk4");
    zktest::write_text(f.a + "/zk4/sram.bin", "sram");
    zktest::write_text(f.a + "/settings.ini.copy-99999", "vol");
    // The two spares get ages on either side of "old", 120 and 10 seconds, so that the clearing up
    // at the end is tried on both.
    age(f.a + "/settings.ini.copy-99999", 120);
    zktest::write_text(f.a + "/looks.ini.copy-99998", "loo");
    age(f.a + "/looks.ini.copy-99998", 10);

    Choice choice;
    std::vector<std::string> report;
    EXPECT_EQ(f.bring(choice, report), Reason::program_default);
    // The save already in place isn't copied again. It goes into the line of kept files, and
    // settings.ini still comes last.
    EXPECT_EQ(choice.brought, (std::vector<std::string>{"looks.ini", "settings.ini"}));
    // Stops the test here if the size is wrong, since the next line reads report[1].
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[1], "  kept the ones here already: zk4/sram.bin");
    EXPECT_EQ(zktest::read_text(f.a + "/looks.ini"), "looks\n");
    // Once the move is complete no spare copy is left, whatever its age.
    EXPECT_TRUE(f.spares().empty());
}

TEST(MoveUserData, AnotherStartFinishesFirst)
{
    Folders f;
    f.user_file("settings.ini", "volume = 5\n");
    f.user_file("looks.ini", "looks\n");
    // While this start asks for the room, a second start runs the whole move.
    f.system.free_bytes = [&](const std::string&) {
        // A separate process runs the second start. Its System has no free_bytes hook, so the
        // child doesn't fork again from within its own move.
        pid_t child = fork();
        if (child == 0) {
            data_folder::System plain;
            plain.separator = '/';
            Choice choice;
            std::vector<std::string> report;
            Reason r = data_folder::bring_user_files(f.app, plain, f.a, f.u, choice, report);
            // _exit ends the child on the spot. A normal return would carry it on through the rest
            // of the test and run the destructors it inherited, among them the one of the
            // temporary folder both processes use. The 2 counts looks.ini and settings.ini.
            _exit(r == Reason::program_default && choice.brought.size() == 2 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return std::int64_t(-1);
    };
    Choice choice;
    std::vector<std::string> report;
    // Giving way is no failure: the reason is the same as after a move of its own, and only the
    // empty brought list and the report tell the two apart.
    EXPECT_EQ(f.bring(choice, report), Reason::program_default);
    EXPECT_EQ(report, (std::vector<std::string>{"  another copy of the game brought them meanwhile"}));
    EXPECT_TRUE(choice.brought.empty());
    EXPECT_EQ(zktest::read_text(f.a + "/settings.ini"), "volume = 5\n");
    EXPECT_EQ(zktest::read_text(f.a + "/looks.ini"), "looks\n");
    EXPECT_TRUE(f.spares().empty());
}

TEST(MoveUserData, TwoStartsAtOnce)
{
    Folders f;
    f.user_file("settings.ini", "volume = 5\n");
    f.user_file("looks.ini", "looks\n");
    f.user_file("unlocks.ini", "unlocks\n");
    // The fill letter is the fourth character of the name: 'c' for zk4cart and 'z' for zk4zam. For
    // zk4 that character is the ending zero, so 'z' is put in its place.
    for (const char* set : {"zk4", "zk4cart", "zk4zam"})
        f.user_file(std::string(set) + "/sram.bin", std::string(32768, set[3] ? set[3] : 'z'));

    // Both wait at a pipe so that they start together.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        if (child == 0) {
            // Each child has to close its own copy of the write end. While one stays open, read()
            // doesn't report the end of the pipe and the child would wait forever.
            close(gate[1]);
            char c;
            if (read(gate[0], &c, 1) != 0)
                _exit(3);
            data_folder::System plain;
            plain.separator = '/';
            Choice choice;
            std::vector<std::string> report;
            Reason r = data_folder::bring_user_files(f.app, plain, f.a, f.u, choice, report);
            // Giving way or failing is allowed; replacing a file is never.
            bool brought_settings = std::find(choice.brought.begin(), choice.brought.end(), "settings.ini") !=
                                    choice.brought.end();
            // The exit code carries the outcome to the parent: 0 brought settings.ini, 1 gave way,
            // 2 failed to copy, and 3 above means the gate didn't work.
            _exit(r == Reason::copy_failed ? 2 : brought_settings ? 0 : 1);
        }
    }
    close(gate[0]);
    // Nothing is written to the pipe. Closing the last write end makes read() return 0 in both
    // children, which lets them go at nearly the same moment.
    close(gate[1]);
    int brought = 0;
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 3);
        // The comparison adds 1 for a child that put settings.ini in place and 0 otherwise, so a
        // sum of 1 rules out both "neither" and "both".
        brought += WEXITSTATUS(status) == 0;
    }
    EXPECT_EQ(brought, 1);  // the one whose settings.ini is in place
    EXPECT_EQ(zktest::read_text(f.a + "/settings.ini"), "volume = 5\n");
    EXPECT_EQ(zktest::read_text(f.a + "/looks.ini"), "looks\n");
    EXPECT_EQ(zktest::read_text(f.a + "/zk4cart/sram.bin"), std::string(32768, 'c'));
    EXPECT_TRUE(f.spares().empty());
}

TEST(MoveUserData, WriteTest)
{
    zktest::TempDir dir;
    std::string why;
    EXPECT_TRUE(data_folder::write_test('/', dir.path().string(), why));
    // The test file made to try the folder has to be gone again afterwards.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    EXPECT_FALSE(data_folder::write_test('/', dir.file("missing"), why));
    EXPECT_EQ(why, "a test file couldn't be made there (No such file or directory)");

    // Root writes into read-only folders, so that case needs another user.
    if (geteuid() != 0) {
        fs::create_directory(dir.file("locked"));
        // Making a file needs write permission on the folder that will hold it, so read and
        // execute alone bring out the refusal.
        fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(data_folder::write_test('/', dir.file("locked"), why));
        EXPECT_EQ(why, "a test file couldn't be made there (Permission denied)");
    }
}

} // namespace
