// The supported versions of the game and the checks that tell the user
// precisely which file is missing.
#pragma once

#include <string>
#include <vector>

namespace romset {

struct Version {
    const char* set;    // the ROM set name, also the zip's name without ".zip"
    const char* title;  // shown to the player
    bool disc;          // runs from a disc image on the DIMM board
};

struct Check {
    std::string path;     // the set file that passed; empty unless status is 0
    int status = 1;       // 0 usable, 1 set file missing or unreadable,
                          // 2 not a supported set, 3 no orvex2.zip, 4 no disc image
    std::string missing;  // the file the user must supply
};

const std::vector<Version>& versions();
const Version* find_version(const std::string& name);

// The path up to and including its last '\' or '/'; "./" when it has neither.
std::string folder_of(const std::string& path);
// The file name with a final ".zip" or ".ZIP" removed (names longer than four).
std::string set_name_from_path(const std::string& path);

Check check(const std::string& path, const Version*& version);
Check locate(const Version& version, const std::vector<std::string>& folders, const std::string& given);

} // namespace romset

namespace orvex2 {

struct DiscSet {
    const char* set;    // the ROM set name
    const char* image;  // the disc image's file name without ".chd"
};

// Three revisions of each of the three disc versions; the first of each three
// is the one in romset::versions().
extern const DiscSet disc_sets[9];
const DiscSet* find_disc_set(const std::string& set);

// The set name the loader goes by; the same rule as romset::set_name_from_path,
// so a check and a load never disagree about a file.
std::string rom_set_name(const std::string& path);

} // namespace orvex2
