// romset-check [FOLDER...]: looks for every supported version in the folders
// (the current folder when none is given), says which files are missing, and
// reads each set that is there as the program would load it: the BIOS
// archive beside it and every member of the set, sizes and CRCs included.
#include "board/media/bios_files.h"
#include "board/media/romset.h"
#include "board/rom_board.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* status_text(int status)
{
    switch (status) {
    case 0: return "usable";
    case 1: return "not found";
    case 2: return "not a supported set";
    case 3: return "no BIOS archive beside it";
    case 4: return "no disc image";
    }
    return "?";
}

// Loads the set as start-up does; empty when it loaded, else the reason.
std::string load_problem(const std::string& path)
{
    orvex2::BiosFiles bios;
    if (!bios.load(path))
        return bios.error;
    orvex2::RomBoard rom;
    if (!rom.load(path))
        return rom.error;
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> folders(argv + 1, argv + argc);
    if (folders.empty())
        folders.push_back(".");
    for (const auto& f : folders) {
        if (f == "-h" || f == "--help") {
            std::printf("usage: romset-check [FOLDER...]\n"
                        "  Looks for each supported version's set in the folders (the current one when\n"
                        "  none is given) and loads each set found as zk4play would: the exit status is\n"
                        "  0 when at least one set loads.\n");
            return 0;
        }
    }
    int usable = 0;
    for (const auto& version : romset::versions()) {
        romset::Check c = romset::locate(version, folders, "");
        if (c.status != 0) {
            std::printf("%-9s %-26s %s", version.set, version.title, status_text(c.status));
            if (!c.missing.empty())
                std::printf(" (needs %s)", c.missing.c_str());
            std::printf("\n");
            continue;
        }
        const std::string problem = load_problem(c.path);
        if (problem.empty()) {
            ++usable;
            std::printf("%-9s %-26s usable: %s, every file read\n", version.set, version.title, c.path.c_str());
        } else {
            std::printf("%-9s %-26s not usable: %s: %s\n", version.set, version.title, c.path.c_str(),
                        problem.c_str());
        }
    }
    return usable > 0 ? 0 : 1;
}
