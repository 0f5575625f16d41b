// Reading unlocks.ini.
#include "app/profile_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

// Reads unlocks.ini line by line into the progress table, writes the table back, clears the main
// loop's write flags and keeps the two sides off one profile. Each line is tried as a titles line
// first, then as a fighter line. Both parsers check the profile (0 to 3) and the fighter (0 to 15)
// before they index the table, and clamp the counts they store.
bool read_titles(const char* line, ProgressTable& table)
{
    int at = -1;
    std::sscanf(line, " titles = %n", &at);
    if (at < 0)
        return false;
    // Profile, fighter, versus games, title shown, ninth title, then 8 levels from v[5] and 24
    // points from v[13]. All 37 are read before the table is touched, so a short line changes
    // nothing.
    long v[37];
    const char* p = line + at;
    for (long& n : v) {
        char* end = nullptr;
        errno = 0;
        n = std::strtol(p, &end, 10);
        if (end == p)
            return true;  // too few numbers: the line is passed over
        p = end;
    }
    if (v[0] < 0 || v[0] > 3 || v[1] < 0 || v[1] > 15)
        return true;
    FighterProgress& t = table[static_cast<size_t>(v[0])][static_cast<size_t>(v[1])];
    t.versus_games = static_cast<std::uint8_t>(std::clamp(v[2], 0L, 255L));
    t.title_shown = static_cast<std::uint8_t>(std::clamp(v[3], 0L, 1L));
    t.ninth_title = v[4] != 0;
    for (int k = 0; k < 8; ++k)
        t.title_levels[k] = static_cast<std::uint8_t>(std::clamp(v[5 + k], 0L, 7L));
    for (int k = 0; k < 24; ++k)
        t.title_points[k] = static_cast<std::uint16_t>(std::clamp(v[13 + k], 0L, 65535L));
    return true;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void read_progress(const char* line, ProgressTable& table)
{
    int profile = 0, fighter = 0, points = 0, wins = 0, losses = 0, at = -1;
    if (std::sscanf(line, " fighter = %d %d %d %d %d %n", &profile, &fighter, &points, &wins, &losses, &at) < 5)
        return;
    if (profile < 0 || profile > 3 || fighter < 0 || fighter > 15)
        return;
    FighterProgress& f = table[static_cast<size_t>(profile)][static_cast<size_t>(fighter)];
    f.rank_points = std::max(points, 0);
    f.wins = std::max(wins, 0);
    f.losses = std::max(losses, 0);
    // The line replaces the earned items whole: without digits, none stay earned.
    std::fill(std::begin(f.earned), std::end(f.earned), 0u);
    if (at < 0)
        return;  // the line ends right after the fifth number
    // The digits carry item 255 first: the k-th digit from the end holds
    // items 4k + 3 .. 4k. Fewer than 64 digits are the highest items.
    const char* digits = line + at;
    // The limit of 64 digits keeps low_item at 0 or above.
    int count = 0;
    while (count < 64 && hex_value(digits[count]) >= 0)
        ++count;
    for (int d = 0; d < count; ++d) {
        int value = hex_value(digits[d]);
        // An 'a' (binary 1010) as the first digit sets items 253 and 255, bits 29 and 31 of
        // earned[7].
        int low_item = 252 - 4 * d;
        for (int b = 0; b < 4; ++b)
            if (value >> b & 1)
                f.earned[(low_item + b) / 32] |= 1u << ((low_item + b) % 32);
    }
}

} // namespace

void read_unlocks(const std::string& path, ProgressTable& table)
{
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        // A titles line counts as handled even when its numbers are bad, so it never reaches
        // read_progress.
        if (!read_titles(line, table))
            read_progress(line, table);
    }
    std::fclose(f);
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
    // The members are references, so this changes the caller's flag: it stays raised when the
    // write fails.
    if (flags.looks)
        flags.looks = !looks();
    if (flags.unlocks)
        flags.unlocks = !unlocks();
    // settings() runs on every call, whatever its flag says, and after the other two, whose flags
    // by now show what is still unwritten.
    const bool all = settings() && !flags.looks && !flags.unlocks;
    if (all)
        flags.settings = false;
    return all;
}

bool separate_side_profiles(std::array<int, 2>& choices, bool no_card_p1, bool no_card_p2)
{
    if (choices[0] != choices[1] || no_card_p1 || no_card_p2)
        return false;
    // Profile 3 wraps round: choices 3, 3 become 3, 0, while 1, 1 become 1, 2.
    choices[1] = choices[0] == 3 ? 0 : choices[0] + 1;
    return true;
}
