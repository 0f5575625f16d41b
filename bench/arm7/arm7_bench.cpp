// Emulated instructions per second of the ARM7 core on two workloads, and of
// qemu-arm on the same programs in the same run, as a ratio.
#include "tools/arm7-run/runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs each workload once with instruction counting to get its instruction count and its output,
// then times uncounted runs in the core and, when an executable qemu-arm is found, runs of the
// same file under it. Both speeds divide that one instruction count by the best time. Qemu runs as
// a child process, so its time includes process start-up; an empty program is timed first to
// measure that. A core failure ends the benchmark with status 1, while a qemu failure only drops
// or marks its figures.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int REPEATS = 3;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct CoreRun {
    bool ok = false;
    std::string output;
    uint64_t instructions = 0;
    double seconds = 0;
};

// One run in the core; with `count` every fetch is counted (slower).
CoreRun run_core(const std::string& elf, bool count)
{
    CoreRun result;
    arm7run::Runner runner;
    std::string error;
    if (!runner.load_file(elf, error)) {
        std::fprintf(stderr, "bench_arm7: %s\n", error.c_str());
        return result;
    }
    runner.set_output([&](int, const uint8_t* data, size_t size) {
        result.output.append(reinterpret_cast<const char*>(data), size);
    });
    runner.count_instructions(count);
    // The clock starts after the file is loaded, so the core's time covers execution only.
    Clock::time_point start = Clock::now();
    int status = runner.run();
    result.seconds = seconds_since(start);
    result.instructions = runner.instructions();
    // Both tests are needed: a zero status counts as success only when the runner reports no
    // failure text either.
    result.ok = status == 0 && runner.failure().empty();
    if (!result.ok)
        std::fprintf(stderr, "bench_arm7: %s: status %d %s\n", elf.c_str(), status,
                     runner.failure().c_str());
    return result;
}

struct QemuRun {
    bool ok = false;
    std::string output;
    double seconds = 0;
};

// One run under qemu-arm, its output read through a pipe.
QemuRun run_qemu(const std::string& qemu, const std::string& elf)
{
    QemuRun result;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in order: the write end must become its standard output
    // before the original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    std::string cpu_option = "-cpu";
    std::string cpu_name = "arm926";
    std::vector<char*> argv = {const_cast<char*>(qemu.c_str()), cpu_option.data(), cpu_name.data(),
                               const_cast<char*>(elf.c_str()), nullptr};
    pid_t pid;
    Clock::time_point start = Clock::now();
    int spawned = posix_spawn(&pid, qemu.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end before reading. While it stayed open the pipe would
    // never report end of file, and the read loop would hang after the child exits.
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t n;
    // The pipe is drained before waitpid, because a child that fills the pipe blocks in write and
    // would never exit.
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.seconds = seconds_since(start);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

double best_core_seconds(const std::string& elf)
{
    // A start value larger than a real run's time, so the first run replaces it. A failed run
    // makes the result 0, which main treats as an error.
    double best = 1e30;
    for (int i = 0; i < REPEATS; ++i) {
        CoreRun run = run_core(elf, false);
        if (!run.ok)
            return 0;
        best = std::min(best, run.seconds);
    }
    return best;
}

// Returns the fastest run whole, so its output and time belong together. The first failed run is
// returned at once with ok false, leaving the caller to decide.
QemuRun best_qemu(const std::string& qemu, const std::string& elf)
{
    QemuRun best;
    best.seconds = 1e30;
    for (int i = 0; i < REPEATS; ++i) {
        QemuRun run = run_qemu(qemu, elf);
        if (!run.ok)
            return run;
        if (run.seconds < best.seconds)
            best = run;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    std::string firmware = ZK_FIRMWARE_DIR;
    std::string qemu = argc > 1 ? argv[1] : ZK_QEMU_ARM;
    bool have_qemu = !qemu.empty() && access(qemu.c_str(), X_OK) == 0;

    double qemu_start = 0;
    if (have_qemu) {
        QemuRun empty = best_qemu(qemu, firmware + "/bench_arm7_empty.elf");
        if (!empty.ok) {
            std::fprintf(stderr, "bench_arm7: %s does not run the programs\n", qemu.c_str());
            have_qemu = false;
        }
        qemu_start = empty.seconds;
    } else {
        std::printf("qemu-arm not found: core figures only\n");
    }

    std::printf("%-10s %14s %12s %12s %14s %8s\n", "workload", "instructions", "core s",
                "core MIPS", "qemu-arm MIPS", "ratio");
    for (const char* name : {"mixer", "integer"}) {
        std::string elf = firmware + "/bench_arm7_" + name + ".elf";
        // Counting slows the core, so this run's time is ignored; only its instruction count and
        // output are used.
        CoreRun counted = run_core(elf, true);
        if (!counted.ok)
            return 1;
        double core = best_core_seconds(elf);
        if (core <= 0)
            return 1;
        // Millions of instructions per second: 200,000,000 instructions in 0.5 s give 400.
        double core_mips = static_cast<double>(counted.instructions) / core / 1e6;
        std::printf("%-10s %14llu %12.3f %12.1f", name,
                    static_cast<unsigned long long>(counted.instructions), core, core_mips);
        if (have_qemu) {
            QemuRun q = best_qemu(qemu, elf);
            // The same program executes the same instructions; only qemu's
            // start-up is taken off its time.
            double qemu_seconds = std::max(q.seconds - qemu_start, 1e-6);
            // The lower bound of 1e-6 s keeps this division finite when a run took no longer than
            // the empty program. With 200,000,000 instructions, 1.2 s measured and 0.2 s start-up,
            // the result is 200 MIPS; a core at 400 MIPS then prints 2.000x.
            double qemu_mips = static_cast<double>(counted.instructions) / qemu_seconds / 1e6;
            std::printf(" %14.1f %7.3fx", qemu_mips, core_mips / qemu_mips);
            if (!q.ok || q.output != counted.output)
                std::printf("  (outputs differ: qemu-arm \"%s\")", q.output.c_str());
        }
        std::printf("\n");
    }
    if (have_qemu)
        std::printf("ratio: core speed / qemu-arm speed; qemu-arm start-up %.3f s taken off\n",
                    qemu_start);
    return 0;
}
