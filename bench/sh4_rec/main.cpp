// Emulated instructions per second of the recompiler beside the interpreter
// and beside qemu-sh4 running the same binaries (its start-up, the time of
// an empty program, taken off), with the recompiler's native share. Prints
// figures; asserts nothing.
//
//   sh4_rec_bench [FIRMWARE_DIR]
#include "sh4rec/rec.h"
#include "tools/sh4-run/process.h"
#include "tools/sh4-run/symbols.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the environment as an argument, so the parent's own is handed on to qemu.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One timed run. The defaults stand when the program does not load: ok stays false and main prints
// no figures for it. The last two numbers stay 0 for an interpreter run.
struct Run {
    bool ok = false;
    double seconds = 0;
    double instructions = 0;
    double build_ms = 0;
    double native_share = 0;
    std::string output;
};

// Loads the program into a fresh process and runs it to its end, through the recompiler when
// compiled is true and by the interpreter otherwise. Both ways share all the preparation, so their
// output and instruction counts can be compared directly.
Run run(const std::string& elf, bool compiled)
{
    Run r;
    auto process = std::make_unique<sh4run::Process>();
    process->output = [&](int, const uint8_t* data, size_t size) {
        r.output.append(reinterpret_cast<const char*>(data), size);
    };
    std::string error;
    if (!process->load(elf, {elf}, {}, error)) {
        std::printf("%s: %s\n", elf.c_str(), error.c_str());
        return r;
    }
    std::vector<uint32_t> seeds_list = sh4run::function_addresses(elf);
    // The pc after loading is a seed too, since the symbol table need not list it. When it does,
    // the sort and unique below drop the double: 0x20, 0x10, 0x10 becomes 0x10, 0x20.
    seeds_list.push_back(process->cpu.pc);
    std::sort(seeds_list.begin(), seeds_list.end());
    seeds_list.erase(std::unique(seeds_list.begin(), seeds_list.end()), seeds_list.end());
    sh4rec::Seeds seeds;
    // Only a pointer into seeds_list is stored here, so the vector must not grow or go away while
    // the seeds are in use.
    seeds.program = seeds_list.data();
    seeds.program_count = seeds_list.size();
    std::unique_ptr<sh4rec::Rec> rec;
    // Loading and reading symbols are not timed, but the build below is: the recompiler's speed
    // includes its compile time, which build_ms also gives separately.
    auto start = Clock::now();
    if (compiled) {
        rec = sh4rec::make(&seeds);
        process->cpu.rec = rec.get();
        rec->build(process->cpu);
        r.build_ms = rec->build_ms;
    }
    sh4run::Outcome outcome = process->run();
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // rec is destroyed before process, so the CPU must let go of the pointer first.
    process->cpu.rec = nullptr;
    r.ok = outcome.how == sh4run::Outcome::Exited;
    r.instructions = static_cast<double>(process->cpu.instructions);
    if (rec)
        r.native_share = static_cast<double>(rec->native_instructions) / r.instructions;
    return r;
}

// Wall-clock seconds of qemu-sh4 running the program, best of three, with
// its standard output; negative when it cannot be run.
double qemu_seconds(const std::string& elf, std::string& output)
{
    std::string qemu = SH4_BENCH_QEMU;
    // CMake leaves a value ending in NOTFOUND when its search for a program fails.
    if (qemu.empty() || qemu.find("NOTFOUND") != std::string::npos)
        return -1;
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        int out[2];
        if (pipe(out) != 0)
            return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {qemu.data(), const_cast<char*>(elf.c_str()), nullptr};
        pid_t pid;
        auto start = Clock::now();
        int spawned = posix_spawn(&pid, qemu.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's write end must be closed, or the read loop would never see end of file.
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            return -1;
        }
        std::string text;
        char buffer[256];
        ssize_t n;
        // The pipe is drained before waitpid: a child blocked on a full pipe would never exit.
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        // One failed round discards the earlier ones as well, so a returned time means that all
        // three succeeded.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
        output = text;
        // A negative best means no round has finished yet. Times of 0.52, 0.49 and 0.50 s give
        // 0.49.
        if (best < 0 || s < best)
            best = s;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : SH4_BENCH_FIRMWARE_DIR;
    const char* workloads[] = {"int_loop", "mem_copy", "fp_matrix", "div_loop", "branchy"};
    std::string ignored;
    double startup = qemu_seconds(dir + "/bench_empty.elf", ignored);
    std::printf("qemu-sh4 start-up %.3f s, taken off its times\n", startup);
    std::printf("%-10s %12s %10s %10s %10s %9s %9s %8s %7s\n", "workload", "instructions", "interp Mi/s",
                "rec Mi/s", "qemu Mi/s", "rec/qemu", "build ms", "native", "same");
    for (const char* name : workloads) {
        std::string elf = dir + "/bench_" + std::string(name) + ".elf";
        Run interp = run(elf, false);
        Run rec = run(elf, true);
        if (!interp.ok || !rec.ok) {
            std::printf("%-10s did not exit normally\n", name);
            continue;
        }
        std::string qemu_out;
        // Without a start-up time there is nothing to subtract, so qemu is skipped and its columns
        // show a dash.
        double q = startup >= 0 ? qemu_seconds(elf, qemu_out) : -1;
        double a = interp.instructions / interp.seconds / 1e6, b = rec.instructions / rec.seconds / 1e6;
        // Equal output is not enough: both engines must also count the same number of
        // instructions. qemu gives no count, so only its output is compared, and only if it ran.
        bool same = interp.output == rec.output && interp.instructions == rec.instructions &&
                    (q < 0 || qemu_out == rec.output);
        if (q >= 0) {
            // qemu is credited with the interpreter's count: 200 million instructions in 0.6 s,
            // less 0.1 s of start-up, make 400 Mi/s. The floor keeps the divisor positive when a
            // run is no slower than start-up.
            double c = interp.instructions / std::max(q - startup, 1e-6) / 1e6;
            std::printf("%-10s %12.0f %10.1f %10.1f %10.1f %9.2f %9.1f %7.1f%% %7s\n", name, interp.instructions, a, b,
                        c, b / c, rec.build_ms, 100 * rec.native_share, same ? "yes" : "NO");
        } else {
            std::printf("%-10s %12.0f %10.1f %10.1f %10s %9s %9.1f %7.1f%% %7s\n", name, interp.instructions, a, b, "-",
                        "-", rec.build_ms, 100 * rec.native_share, same ? "yes" : "NO");
        }
    }
    return 0;
}
