// The progress table's file, the flagged writes and the side profiles.
#include "app/profile_files.h"

void read_progress(const std::string& path, ProgressTable& table)
{
    FighterProgress read[4][16];
    ::read_unlocks(read, path.c_str());
    for (size_t p = 0; p < 4; ++p)
        for (size_t f = 0; f < 16; ++f)
            table[p][f] = read[p][f];
}

bool write_progress(const ProgressTable& table, const std::string& path)
{
    FighterProgress copy[4][16];
    for (size_t p = 0; p < 4; ++p)
        for (size_t f = 0; f < 16; ++f)
            copy[p][f] = table[p][f];
    return write_unlocks(copy, path);
}

bool write_flagged(FilesToWrite flags, const std::function<bool()>& settings, const std::function<bool()>& looks,
                   const std::function<bool()>& unlocks)
{
    if (flags.looks)
        flags.looks = !looks();
    if (flags.unlocks)
        flags.unlocks = !unlocks();
    const bool all = settings() && !flags.looks && !flags.unlocks;
    if (all)
        flags.settings = false;
    return all;
}

bool separate_side_profiles(std::array<int, 2>& choices, bool no_card_p1, bool no_card_p2)
{
    if (choices[0] != choices[1] || no_card_p1 || no_card_p2)
        return false;
    choices[1] = choices[0] == 3 ? 0 : choices[0] + 1;
    return true;
}
