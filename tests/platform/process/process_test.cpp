// The process calls: a started program inherits no descriptor but 0, 1 and
// 2; and the crash reporter's three ends, each reported once.
#include "platform/process/process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Polls for a file that another process writes; bounded.
bool wait_for_file(const std::string& path)
{
    // At most 500 waits of 10 ms, about five seconds. A shell redirection creates the file before
    // writing to it, so existing is not enough: it must also have content.
    for (int i = 0; i < 500; ++i) {
        if (access(path.c_str(), F_OK) == 0 && !zktest::read_text(path).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Spawn, TheNewProgramGetsOnlyTheStandardDescriptors)
{
    zktest::TempDir dir;
    // An inheritable descriptor of ours that must not reach the child.
    const int leaked = open(dir.file("ours").c_str(), O_WRONLY | O_CREAT, 0644);
    // Below 3 it would be one of the standard descriptors the child is meant to have; a failed
    // open, -1, stops here too.
    ASSERT_GE(leaked, 3);
    const std::string out = dir.file("fds.txt");
    const std::string done = dir.file("done");
    // The shell looks itself up under /proc/$$/fd and prints each number that is open. After -c
    // and the script, the next arguments become $0 and $1, here out and done. The done file is
    // written last, so once it has content the list is complete.
    const std::string script = "for fd in 0 1 2 " + std::to_string(leaked) +
                               "; do [ -e /proc/$$/fd/$fd ] && echo $fd; done > \"$0\"; echo x > \"$1\"";
    ASSERT_TRUE(proc::spawn("/bin/sh", {"sh", "-c", script, out, done}));
    ASSERT_TRUE(wait_for_file(done));
    // Kept open until the child has looked; closed earlier, its absence there would prove nothing.
    close(leaked);
    EXPECT_EQ(zktest::read_text(out), "0\n1\n2\n");
    // An empty path and an empty argument list are each refused.
    EXPECT_FALSE(proc::spawn("", {"x"}));
    EXPECT_FALSE(proc::spawn("/bin/sh", {}));
}

TEST(Process, TerminalsNullDeviceAndOwnPath)
{
    const int null = open(proc::null_device(), O_WRONLY);
    ASSERT_GE(null, 0);
    EXPECT_FALSE(proc::is_terminal(null));
    close(null);
    const std::string self = proc::program_path();
    EXPECT_NE(self.find("platform_process_test"), std::string::npos) << self;
}

// If the program could not be started, both defaults remain: -1 and 0 match neither a normal exit
// nor a signal.
struct Probe {
    int exit_code = -1;    // when it exited
    int signal = 0;        // when a signal ended it
    std::string said;
};

Probe probe(const char* what, const std::string& out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's descriptor 2 becomes the file, so whatever it writes to stderr can be read back
    // afterwards.
    posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {const_cast<char*>(CRASH_PROBE), const_cast<char*>(what), nullptr};
    pid_t pid = 0;
    Probe p;
    if (posix_spawn(&pid, CRASH_PROBE, &actions, nullptr, argv, nullptr) != 0)
        return p;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Waiting for the end first means the report is fully written before it is read.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        p.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        p.signal = WTERMSIG(status);
    p.said = zktest::read_text(out);
    return p;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search moves on by one character, so overlapping matches count: "aa" is found twice in
    // "aaa", at 0 and at 1.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(CrashReport, EachEndIsReportedOnceWithItsWalk)
{
    zktest::TempDir dir;
    const Probe fault = probe("fault", dir.file("fault.txt"));
    // The fault still ends the process as the fault would have.
    EXPECT_EQ(fault.signal, SIGSEGV) << fault.said;
    // Exactly one, since a handler that ran again while the fault was being passed on would print
    // a second report.
    EXPECT_EQ(count(fault.said, "crash: signal 11"), 1u) << fault.said;
    EXPECT_NE(fault.said.find("(writing 0x0)"), std::string::npos) << fault.said;
    EXPECT_NE(fault.said.find("crash:   at "), std::string::npos) << fault.said;
    EXPECT_NE(fault.said.find("crash-probe+0x"), std::string::npos) << fault.said;

    const Probe abort = probe("abort", dir.file("abort.txt"));
    // Unlike the fault, an abort ends as an ordinary exit with code 3, not as death by SIGABRT.
    EXPECT_EQ(abort.exit_code, 3) << abort.said;
    EXPECT_EQ(count(abort.said, "crash: abort"), 1u) << abort.said;

    const Probe thrown = probe("throw", dir.file("throw.txt"));
    EXPECT_EQ(thrown.exit_code, 3) << thrown.said;
    // The text of the exception must come through to the report, up to the line's end.
    EXPECT_NE(thrown.said.find("crash: uncaught exception: the probe's own\n"), std::string::npos) << thrown.said;

    // The control case: with the handlers installed but no crash, nothing is added to the output
    // and the exit code stays 0.
    const Probe quiet = probe("quiet", dir.file("quiet.txt"));
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.said, "no crash\n");
}

} // namespace
