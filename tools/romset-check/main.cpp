// romset-check [FOLDER...]: looks for every supported version in the folders
// (the current folder when none is given) and says which files are usable and
// which are missing, then reads orvex2.zip beside each usable set.
#include "board/media/bios_files.h"
#include "board/media/romset.h"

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

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> folders(argv + 1, argv + argc);
    if (folders.empty())
        folders.push_back(".");
    for (const auto& f : folders) {
        if (f == "-h" || f == "--help") {
            std::printf("usage: romset-check [FOLDER...]\n");
            return 0;
        }
    }
    int usable = 0;
    for (const auto& version : romset::versions()) {
        romset::Check c = romset::locate(version, folders, "");
        std::printf("%-9s %-26s %s", version.set, version.title, status_text(c.status));
        if (!c.missing.empty())
            std::printf(" (needs %s)", c.missing.c_str());
        if (c.status == 0) {
            orvex2::BiosFiles bios;
            if (bios.load(c.path)) {
                ++usable;
                std::printf(": %s, BIOS archive read\n", c.path.c_str());
            } else {
                std::printf(": %s, but %s\n", c.path.c_str(), bios.error.c_str());
            }
        } else {
            std::printf("\n");
        }
    }
    return usable > 0 ? 0 : 1;
}
