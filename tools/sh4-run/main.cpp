// sh4-run [--max-instructions N] [--trace] [--rec] PROGRAM [ARGS...]: runs a
// freestanding SH-4 Linux program in the interpreter (or the recompiler) and
// exits with the program's status.
#include "sh4rec/rec.h"
#include "tools/sh4-run/process.h"
#include "tools/sh4-run/symbols.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Turns the command line into a loaded process, may compile its code first, runs it and maps the
// outcome to an exit status. Options end at the first argument without a dash; it and the rest
// become the program's arguments, and the host's environment is passed along. Loading must come
// before the recompiler is set up, which takes the entry from cpu.pc, and the build before the
// run. A bad command line or failed load gives 2, the instruction limit 124.
extern char** environ;

namespace {

// Hands back the status it is given, so a caller can print and return in one line: help goes to
// standard output with 0, mistakes to standard error with 2.
int usage(std::FILE* out, int status)
{
    std::fprintf(out,
                 "usage: sh4-run [--max-instructions N] [--trace] [--rec] PROGRAM [ARGS...]\n"
                 "  Runs a static SH-4 Linux program that uses only the exit and write\n"
                 "  calls, writing its output to standard output.\n"
                 "  --max-instructions N  stop at the first slice end after N instructions\n"
                 "  --trace               print each instruction's address, opcode and\n"
                 "                        disassembly on standard error (interpreted\n"
                 "                        instructions only)\n"
                 "  --rec                 compile the program in system RAM before it starts,\n"
                 "                        seeded by its entry and its function symbols\n");
    return status;
}

// The status of a program stopped by an exception, as a shell reports a
// process killed by the matching signal.
int fault_status(uint32_t expevt)
{
    // An illegal instruction gives 132, in a delay slot or not; codes not listed give 136.
    switch (expevt) {
    case sh4::EXC_ILLEGAL:
    case sh4::EXC_SLOT_ILLEGAL: return 128 + 4;   // SIGILL
    case sh4::EXC_ADDRESS_FETCH: return 128 + 7;  // SIGBUS
    case sh4::EXC_TRAPA: return 128 + 5;          // SIGTRAP
    default: return 128 + 8;                      // SIGFPE
    }
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t max_instructions = 0;
    bool trace = false;
    bool rec = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string a = argv[i];
        // Without a value after it, the option fails this test and ends in the usage text.
        if (a == "--max-instructions" && i + 1 < argc) {
            char* end = nullptr;
            // strtoull reports overflow through errno but doesn't clear it on success, so an old
            // error would look like a new one.
            errno = 0;
            unsigned long long n = std::strtoull(argv[++i], &end, 10);
            // strtoull accepts a minus sign and wraps the number round, so "-5" has to be caught
            // in the text. An empty value reads as 0 and is refused with it.
            if (errno != 0 || *end != '\0' || argv[i][0] == '-' || n == 0) {
                std::fprintf(stderr, "sh4-run: --max-instructions needs a positive number\n");
                return 2;
            }
            max_instructions = n;
        } else if (a == "--trace") {
            trace = true;
        } else if (a == "--rec") {
            rec = true;
        } else if (a == "-h" || a == "--help") {
            return usage(stdout, 0);
        } else if (a == "--") {
            // The break skips the loop's own increment, so "--" is stepped over here; the
            // program's name may then begin with a dash.
            ++i;
            break;
        } else {
            return usage(stderr, 2);
        }
    }
    if (i >= argc)
        return usage(stderr, 2);

    std::vector<std::string> args(argv + i, argv + argc);
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);

    auto process = std::make_unique<sh4run::Process>();
    std::string error;
    if (!process->load(args[0], args, env, error)) {
        std::fprintf(stderr, "sh4-run: %s: %s\n", args[0].c_str(), error.c_str());
        return 2;
    }
    if (trace)
        process->trace_to(stderr);
    // The recompiler's seeds for a program: its function symbols and its
    // entry, all in the RAM window at 0x0C000000.
    std::vector<uint32_t> seed_addresses;
    // The seeds and the recompiler are declared outside the block below because the CPU holds a
    // plain pointer to the recompiler, which must live until the run is over.
    sh4rec::Seeds seeds;
    std::unique_ptr<sh4rec::Rec> recompiler;
    if (rec) {
        seed_addresses = sh4run::function_addresses(args[0]);
        seed_addresses.push_back(process->cpu.pc);
        // unique drops only equal neighbours, so the list is sorted first; the entry may also be
        // among the function symbols.
        std::sort(seed_addresses.begin(), seed_addresses.end());
        seed_addresses.erase(std::unique(seed_addresses.begin(), seed_addresses.end()), seed_addresses.end());
        // Taken after the last change to the vector, since growing it could move its data.
        seeds.program = seed_addresses.data();
        seeds.program_count = seed_addresses.size();
        recompiler = sh4rec::make(&seeds);
        process->cpu.rec = recompiler.get();
        recompiler->build(process->cpu);
    }
    sh4run::Outcome outcome = process->run(max_instructions);
    switch (outcome.how) {
    case sh4run::Outcome::Exited:
        return outcome.status;
    case sh4run::Outcome::Stopped:
        std::fprintf(stderr, "sh4-run: stopped after %llu instructions\n",
                     static_cast<unsigned long long>(process->cpu.instructions));
        return 124;
    case sh4run::Outcome::Faulted:
        std::fprintf(stderr, "sh4-run: exception 0x%03X at %08X\n", outcome.expevt,
                     outcome.address);
        return fault_status(outcome.expevt);
    }
    return 1;
}
