// Fuzzes the looks.ini and unlocks.ini readers. Whatever they make of a
// file must settle once written: a text that the cleaning leaves with a
// blank at an end (a control byte before it, a cut after it) loses the
// blank when read again, so the check is that the second writing and the
// third agree.
#include "customise/profiles.h"
#include "customise/progress.h"
#include "tests/fuzz/scratch_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string scratch(const char* name)
{
    return fuzzing::scratch_file("profiles_fuzz", name);
}

void put(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string get(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = scratch("input.ini"), first = scratch("first.ini"), second = scratch("second.ini");
    put(input, data, size);

    ProfileSet set;
    default_profiles(set);
    if (!read_looks(set, input.c_str()))
        std::abort();
    write_looks(set, first);
    for (const std::string* path : {&first, &second}) {
        ProfileSet again;
        default_profiles(again);
        read_looks(again, path->c_str());
        write_looks(again, path == &first ? second : first);
    }
    if (get(first) != get(second)) {
        std::fprintf(stderr, "looks.ini written from a read file reads back differently\n");
        std::abort();
    }

    // unlocks.ini keeps no texts: one round settles it.
    static FighterProgress progress[4][16], back[4][16];
    read_unlocks(progress, input.c_str());
    write_unlocks(progress, first);
    read_unlocks(back, first.c_str());
    write_unlocks(back, second);
    if (get(first) != get(second)) {
        std::fprintf(stderr, "unlocks.ini written from a read file reads back differently\n");
        std::abort();
    }
    return 0;
}
