// Emulated instructions per second of the recompiler beside the interpreter
// on the interpreter benchmark's three workloads, and their ratio. Prints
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

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    bool ok = false;
    double seconds = 0;
    double instructions = 0;
    double build_ms = 0;
    std::string output;
};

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
    seeds_list.push_back(process->cpu.pc);
    std::sort(seeds_list.begin(), seeds_list.end());
    seeds_list.erase(std::unique(seeds_list.begin(), seeds_list.end()), seeds_list.end());
    sh4rec::Seeds seeds;
    seeds.program = seeds_list.data();
    seeds.program_count = seeds_list.size();
    std::unique_ptr<sh4rec::Rec> rec;
    auto start = Clock::now();
    if (compiled) {
        rec = sh4rec::make(&seeds);
        process->cpu.rec = rec.get();
        rec->build(process->cpu);
        r.build_ms = rec->build_ms;
    }
    sh4run::Outcome outcome = process->run();
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    process->cpu.rec = nullptr;
    r.ok = outcome.how == sh4run::Outcome::Exited;
    r.instructions = static_cast<double>(process->cpu.instructions);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : SH4_BENCH_FIRMWARE_DIR;
    const char* workloads[] = {"int_loop", "mem_copy", "fp_matrix"};
    std::printf("%-10s %14s %12s %12s %10s %9s %7s\n", "workload", "instructions", "interp Mi/s", "rec Mi/s",
                "build ms", "rec/interp", "same");
    for (const char* name : workloads) {
        std::string elf = dir + "/bench_" + std::string(name) + ".elf";
        Run interp = run(elf, false);
        Run rec = run(elf, true);
        if (!interp.ok || !rec.ok) {
            std::printf("%-10s did not exit normally\n", name);
            continue;
        }
        double a = interp.instructions / interp.seconds / 1e6, b = rec.instructions / rec.seconds / 1e6;
        std::printf("%-10s %14.0f %12.1f %12.1f %10.1f %9.2f %7s\n", name, interp.instructions, a, b, rec.build_ms,
                    b / a, interp.output == rec.output && interp.instructions == rec.instructions ? "yes" : "NO");
    }
    return 0;
}
