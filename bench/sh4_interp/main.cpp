// Interpreter speed on three freestanding workloads, and the same programs'
// run time under qemu-sh4 for comparison. Prints figures; asserts nothing.
//
//   sh4_interp_bench [FIRMWARE_DIR]
#include "tools/sh4-run/process.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs each workload ELF in-process on the interpreter, then as a child under qemu-sh4, and prints
// one table row for it. main takes the instruction and slice counts from the finished Process and
// sets its wall time against what qemu_seconds returns. A workload that fails to load or to exit
// gets a message in place of its figures, and the loop goes on to the next.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall time of `qemu-sh4 elf` with its output discarded, or a negative
// value when qemu-sh4 cannot be started.
double qemu_seconds(const std::string& elf)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = {const_cast<char*>("qemu-sh4"), const_cast<char*>(elf.c_str()),
                               nullptr};
    auto start = Clock::now();
    pid_t pid;
    int rc = posix_spawnp(&pid, "qemu-sh4", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // A child killed by a signal or exiting nonzero gives no time either, which also covers a
    // failed exec that shows up only as exit status 127.
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return seconds_since(start);
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : SH4_BENCH_FIRMWARE_DIR;
    const char* workloads[] = {"int_loop", "mem_copy", "fp_matrix"};
    std::printf("%-10s %14s %9s %11s %16s %9s %12s\n", "workload", "instructions", "seconds",
                "Minstr/s", "s per 1e9 cyc", "qemu s", "interp/qemu");
    for (const char* name : workloads) {
        std::string elf = dir + "/bench_" + std::string(name) + ".elf";
        auto process = std::make_unique<sh4run::Process>();
        std::string result;
        process->output = [&](int, const uint8_t* data, size_t size) {
            result.append(reinterpret_cast<const char*>(data), size);
        };
        std::string error;
        if (!process->load(elf, {elf}, {}, error)) {
            std::printf("%-10s %s\n", name, error.c_str());
            continue;
        }
        // Timing starts after load, so this figure leaves out reading the ELF, while the qemu one
        // includes process start-up and loading.
        auto start = Clock::now();
        sh4run::Outcome outcome = process->run();
        double seconds = seconds_since(start);
        if (outcome.how != sh4run::Outcome::Exited) {
            std::printf("%-10s did not exit normally\n", name);
            continue;
        }
        double instructions = static_cast<double>(process->cpu.instructions);
        double cycles = static_cast<double>(process->slices) * sh4::SLICE_CYCLES;
        double qemu = qemu_seconds(elf);
        // 200 million instructions in 4 s print as 50.0 Minstr/s. The row has no newline yet;
        // either branch below ends it.
        std::printf("%-10s %14.0f %9.3f %11.1f %16.3f", name, instructions, seconds,
                    instructions / seconds / 1e6, seconds / cycles * 1e9);
        // The ratio is interpreter time over qemu time: 3 s against 1.5 s prints 2.00, so larger
        // means a slower interpreter.
        if (qemu > 0)
            std::printf(" %9.3f %12.2f\n", qemu, seconds / qemu);
        else
            std::printf(" %9s %12s\n", "-", "no qemu-sh4");
    }
    return 0;
}
