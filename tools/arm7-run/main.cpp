// arm7-run: runs a static freestanding ARMv4 ELF program in the project's ARM7 core.
#include "tools/arm7-run/runner.h"

#include <cstdio>
#include <cstring>
#include <string>

// Runs the one program named on the command line and passes its exit status on, with 2 for wrong
// usage or a failed load.
int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr,
                     "usage: arm7-run PROGRAM.elf\n"
                     "Runs the program in the ARM7 core with flat memory and the Linux EABI\n"
                     "calls exit (1) and write (4); exits with the program's status.\n");
        return 2;
    }
    arm7run::Runner runner;
    std::string error;
    if (!runner.load_file(argv[1], error)) {
        std::fprintf(stderr, "arm7-run: %s\n", error.c_str());
        return 2;
    }
    int status = runner.run();
    // A program may itself exit with 139, the status of an unmapped access; only the failure text
    // tells them apart.
    if (!runner.failure().empty())
        std::fprintf(stderr, "arm7-run: %s\n", runner.failure().c_str());
    return status;
}
