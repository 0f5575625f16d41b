// Players' profiles: names, card fields and six saved looks per fighter, kept
// in looks.ini.
#pragma once

#include "game/look.h"

#include <cstdint>
#include <string>

// One saved look; empty when the name is empty and the look all zero.
struct LookSlot {
    std::string name;  // at most 12 bytes of UTF-8
    orvex2::Zk4Look look;

    bool empty() const { return name.empty() && look == orvex2::Zk4Look{}; }
};

struct Profile {
    std::string name;     // at most 12 bytes
    std::string team;     // at most 16 bytes
    std::string comment;  // at most 24 bytes
    int32_t emblem = 0;   // 0..174
    int32_t title = 0;    // 0..8
    LookSlot looks[16][6];
    uint8_t active[16] = {};  // per fighter, the worn slot 0..5
};

struct ProfileSet {
    Profile profiles[4];
    int32_t side_profile[2] = {0, 1};  // player 1's and player 2's profile
};

void default_profiles(ProfileSet& set);
// False only when the file can't be opened (the set is then untouched).
bool read_looks(ProfileSet& set, const char* path);
// Through path + ".new"; a file that can't be created writes nothing.
bool write_looks(const ProfileSet& set, const std::string& path);

// Without leading and trailing TAB, LF, CR and space.
std::string trim_line_space(const std::string& text);
// Without bytes below 32 and 127, cut to 12 bytes on a UTF-8 boundary.
std::string clean_profile_name(const std::string& text);
// Without bytes below 32 and 127, cut to `limit` bytes on a UTF-8 boundary.
std::string clean_profile_text(const std::string& text, size_t limit);
