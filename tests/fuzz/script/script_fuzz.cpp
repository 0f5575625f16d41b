// Fuzzes the reader of the --script file of timed inputs. Whatever steps it
// makes of a file, each one's buttons must be pressed on its first field.
#include "app/start_options.h"
#include "tests/fuzz/scratch_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzzing::scratch_file("script_fuzz", "script.txt");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    const std::vector<ScriptStep> steps = read_script(path);
    for (const ScriptStep& s : steps) {
        if (s.first > s.last)
            continue;
        if ((script_input(steps, s.first, 0) & s.p1) != s.p1 || (script_input(steps, s.first, 1) & s.p2) != s.p2) {
            std::fprintf(stderr, "a script step's buttons are not pressed on its first field\n");
            std::abort();
        }
    }
    return 0;
}
