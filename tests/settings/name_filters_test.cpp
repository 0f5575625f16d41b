// The filters applied to names, codes and addresses wherever they enter.
#include "settings/name_filters.h"

#include <gtest/gtest.h>

namespace {

// Both the output and a second pass over it are compared, so a filter that cut or trimmed in the
// wrong order and needed two passes would fail here.
TEST(NameFilters, CleanEachKindOfText)
{
    using Filter = std::string (*)(const std::string&);
    // The inputs are std::string because some rows are built by repeating a character.
    struct Case {
        const char* what;
        Filter filter;
        std::string in;
        std::string want;
    };
    // The length limit applies before trimming for room names: 16 blanks fill it, "late" is cut
    // off, and trimming leaves nothing. In "abc-d2l0" the dash, the l and the 0 go, leaving
    // "ABCD2". An accented letter is two bytes in UTF-8 and both are dropped.
    const Case cases[] = {
        {"player name: capitals, trimmed", online_menu::player_name_filter, "  kai  ", "KAI"},
        {"player name: ten at most", online_menu::player_name_filter, "abcdefghijkl", "ABCDEFGHIJ"},
        {"player name: no apostrophe", online_menu::player_name_filter, "it's", "ITS"},
        {"room name keeps an apostrophe and inner blanks", online_menu::name_filter, "joe's  room", "JOE'S  ROOM"},
        {"room name: leading blanks use up room", online_menu::name_filter, std::string(16, ' ') + "late", ""},
        {"code drops its dash and unclear letters", online_menu::code_filter, "abc-d2l0", "ABCD2"},
        {"code: six at most", online_menu::code_filter, "ABCDEFGH", "ABCDEF"},
        {"address: lower case, brackets and colons", online_menu::address_filter, "[FE80::1]:7700", "[fe80::1]:7700"},
        {"address: 64 at most", online_menu::address_filter, std::string(70, 'a') + "b", std::string(64, 'a')},
        {"no byte past ASCII ever passes", online_menu::player_name_filter, "\xc3\x89T\xc3\xa9", "T"},
        {"line breaks never pass", online_menu::address_filter, "a\r\nb", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = c.filter(c.in);
        EXPECT_EQ(out, c.want);
        EXPECT_EQ(c.filter(out), out);  // a clean text stays as it is
    }
}

} // namespace
