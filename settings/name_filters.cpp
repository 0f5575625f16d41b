// Name, code and address filters.
#include "settings/name_filters.h"

#include <cctype>

namespace online_menu {

// Cleans entered text through one shared routine, filtered(), which changes case, drops what its
// alphabet lacks and cuts at a limit. The four public filters differ only in the case, alphabet,
// limit and trimming they hand it.
const std::string code_letters = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
const std::string name_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?";
const std::string address_letters = "0123456789.:abcdefghijklmnopqrstuvwxyz-[]";
const std::string room_name_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-!?'";

namespace {

// The limit counts before trimming, so leading spaces use up room.
std::string filtered(const std::string& s, int (*convert)(int), const std::string& alphabet, size_t most,
                     bool trim)
{
    std::string out;
    for (unsigned char c : s) {
        // The C library's case functions would map bytes past ASCII by locale.
        if (c >= 0x80)
            continue;
        char converted = static_cast<char>(convert(c));
        // Dropped characters don't count towards the limit.
        if (out.size() < most && alphabet.find(converted) != std::string::npos)
            out += converted;
    }
    if (trim) {
        // Text of spaces alone has no last letter and comes back empty.
        size_t last = out.find_last_not_of(' ');
        if (last == std::string::npos)
            return {};
        out.erase(last + 1);
        out.erase(0, out.find_first_not_of(' '));
    }
    return out;
}

int upper(int c) { return std::toupper(c); }
int lower(int c) { return std::tolower(c); }

} // namespace

std::string name_filter(const std::string& s)
{
    return filtered(s, upper, room_name_letters, 16, true);
}

std::string player_name_filter(const std::string& s)
{
    // Three spaces and "Bob Smithson" fill the ten places as three spaces and "BOB SMI", which
    // trims to "BOB SMI".
    return filtered(s, upper, name_letters, 10, true);
}

std::string code_filter(const std::string& s)
{
    // "ab-10cd" gives "ABCD": the dash, 1 and 0 aren't code letters.
    return filtered(s, upper, code_letters, 6, false);
}

std::string address_filter(const std::string& s)
{
    return filtered(s, lower, address_letters, 64, false);
}

} // namespace online_menu
