// Where standard error goes: the rotation of log.txt's generations, the
// console left alone, logging off, and the banner as the log's first line.
// Each start runs in a child process, whose standard error it redirects.
#include "app/log_file.h"
#include "settings/build_info.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// start() forks a child, points its standard error at a pseudo-terminal or at /dev/null, and there
// opens the log and writes the banner and one line. The parent waits, then the test judges the run
// by the text read from the terminal or by the files in its temporary folder. Successive starts on
// one folder build up the generations, so their order matters.
enum class Stderr { file, terminal };

// One start in a child: open the log, the banner, one line of its own.
// Returns what reached the terminal when standard error was one.
std::string start(const std::string& folder, bool log_on, Stderr to, const char* line,
                  std::map<std::string, std::string> vars = {})
{
    int master = -1, slave = -1;
    if (to == Stderr::terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return "no pty";
    // Text still buffered at the fork would be copied into the child and could be written twice.
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (to == Stderr::terminal) {
            dup2(slave, STDERR_FILENO);
        } else {
            // Even when the tests run from a console, the child must not see a terminal here, or
            // open_log would leave the files alone.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
        }
        // Lookups see only vars, so a variable set in the tester's shell can't reach open_log
        // through env.
        Environment env = [vars](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end())
                return std::nullopt;
            return it->second;
        };
        open_log(folder, log_on, env);
        write_banner();
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
        // _exit keeps the child from returning into the test and running its TempDir destructor;
        // it flushes no stdio, hence the fflush before it.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string seen;
    if (to == Stderr::terminal) {
        close(slave);
        // The child has ended, so all its output is already waiting; without O_NONBLOCK a read of
        // the drained terminal could hang.
        fcntl(master, F_SETFL, O_NONBLOCK);
        char buffer[512];
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
            seen.append(buffer, static_cast<size_t>(n));
        close(master);
    }
    return seen;
}

const std::string kBanner =
    std::string("Vorrath 4 Ostrel v1.0.0-rc1 (2026-12-10, ") + build_info::kCommit + "; online zk4-online-27)\n";

TEST(LogFile, EachStartMovesTheOlderLogsOneGenerationBack)
{
    zktest::TempDir dir;
    const std::string d = dir.path().string();
    start(d, true, Stderr::file, "run 1");
    EXPECT_EQ(zktest::read_text(d + "/log.txt"), kBanner + "run 1\n");
    EXPECT_FALSE(std::filesystem::exists(d + "/log.1.txt"));
    start(d, true, Stderr::file, "run 2");
    EXPECT_EQ(zktest::read_text(d + "/log.1.txt"), kBanner + "run 1\n");
    // Run 1 is in log.1.txt by now; runs 3 and 4 push it to log.2.txt and log.3.txt, and run 5
    // drops it.
    for (const char* run : {"run 3", "run 4", "run 5"})
        start(d, true, Stderr::file, run);
    // Four starts are kept; the oldest is gone.
    EXPECT_EQ(zktest::read_text(d + "/log.txt"), kBanner + "run 5\n");
    EXPECT_EQ(zktest::read_text(d + "/log.1.txt"), kBanner + "run 4\n");
    EXPECT_EQ(zktest::read_text(d + "/log.2.txt"), kBanner + "run 3\n");
    EXPECT_EQ(zktest::read_text(d + "/log.3.txt"), kBanner + "run 2\n");
    EXPECT_FALSE(std::filesystem::exists(d + "/log.4.txt"));
}

TEST(LogFile, AMissingGenerationIsPassedOver)
{
    zktest::TempDir dir;
    const std::string d = dir.path().string();
    zktest::write_text(d + "/log.txt", "newest\n");
    zktest::write_text(d + "/log.2.txt", "older\n");
    // Called in the test process without open_log, so no new log.txt appears. The gap at 1 moves
    // along to 2.
    rotate_logs(d);
    EXPECT_FALSE(std::filesystem::exists(d + "/log.txt"));
    EXPECT_EQ(zktest::read_text(d + "/log.1.txt"), "newest\n");
    EXPECT_FALSE(std::filesystem::exists(d + "/log.2.txt"));
    EXPECT_EQ(zktest::read_text(d + "/log.3.txt"), "older\n");
}

TEST(LogFile, AConsoleOrTheTestSwitchLeavesTheFilesAlone)
{
    zktest::TempDir dir;
    const std::string d = dir.path().string();
    zktest::write_text(d + "/log.txt", "before\n");
    const std::string console = start(d, true, Stderr::terminal, "to the console");
    // A terminal turns \n into \r\n by default, so the text is searched for, not compared whole.
    EXPECT_NE(console.find("to the console"), std::string::npos) << console;
    EXPECT_NE(console.find("Vorrath 4 Ostrel v1.0.0-rc1"), std::string::npos) << console;
    start(d, true, Stderr::file, "no file", {{"ZK4PLAY_NO_LOG_FILE", ""}});
    EXPECT_EQ(zktest::read_text(d + "/log.txt"), "before\n");
    EXPECT_FALSE(std::filesystem::exists(d + "/log.1.txt"));
}

TEST(LogFile, LoggingOffReachesNothingNotEvenAConsole)
{
    zktest::TempDir dir;
    const std::string d = dir.path().string();
    // A failed openpty returns "no pty", which fails this comparison instead of passing as
    // silence.
    EXPECT_EQ(start(d, false, Stderr::terminal, "hidden"), "");
    EXPECT_FALSE(std::filesystem::exists(d + "/log.txt"));
}

} // namespace
