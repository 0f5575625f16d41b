// Footers, flags, letter boxes and the on-screen keyboard.
#include "online_menu/online_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

namespace {

using namespace online_menu;

// Each hint holds the pad's name, the keyboard's name and the text. hint_foot() picks the first
// name and hint_foot_2() the second, while foot() takes the choice as its first argument. An empty
// list still gives the footer's element.
TEST(Foot, ShowsTheNamesOfTheDeviceInUseOnly)
{
    tr::current_language = 0;
    EXPECT_EQ(foot(true, {}), "<div class=\"foot\"></div>");
    EXPECT_EQ(hint_foot({{"A", "Enter", tr::HINT_CREATE}, {"B", "Esc", tr::HINT_BACK}}),
              "<div class=\"foot\"><div class=\"hint\"><div class=\"key\">A</div><div>create</div></div>"
              "<div class=\"hint\"><div class=\"key\">B</div><div>back</div></div></div>");
    // A hint without a name for the device is left out; no hint shows both names.
    const std::string pad = hint_foot({{"A", "", tr::HINT_TYPE}, {nullptr, nullptr, tr::HINT_BACK}});
    const std::string kb = hint_foot_2({{"A", "", tr::HINT_TYPE}, {nullptr, "Esc", tr::HINT_BACK}});
    EXPECT_EQ(pad, "<div class=\"foot\"><div class=\"hint\"><div class=\"key\">A</div><div>type</div></div></div>");
    EXPECT_EQ(kb, "<div class=\"foot\"><div class=\"hint\"><div class=\"key\">Esc</div><div>back</div></div></div>");
    // Texts are escaped for element content; quotes pass.
    EXPECT_NE(foot(false, {{nullptr, "<&>", tr::line("a \"b\" < & c")}}).find(
                  "<div class=\"key\">&lt;&amp;&gt;</div><div>a \"b\" &lt; &amp; c</div>"),
              std::string::npos);
}

TEST(Flags, ListHasEveryCodeInOrderAndMatchesOnlyLetterPairs)
{
    const std::string codes = flag_codes;
    // Codes are two letters with a space between them, so n codes take 3n - 1 characters: 257 * 3
    // - 1 = 770. The last five take 14, which is where the tail check below starts.
    ASSERT_EQ(codes.size(), 770u);
    EXPECT_EQ(codes.substr(0, 23), "ad ae af ag ai al am ao");
    EXPECT_EQ(codes.substr(codes.size() - 14), "ye yt za zm zw");
    for (std::size_t i = 0; i < codes.size(); i += 3) {
        ASSERT_TRUE(std::islower(codes[i]) && std::islower(codes[i + 1])) << i;
        // The last code has no space after it, so the separator is checked only where one can
        // follow.
        if (i + 2 < codes.size()) {
            ASSERT_EQ(codes[i + 2], ' ');
        }
        if (i > 0) {
            // Compares each pair with the one three characters before it. Strictly rising order
            // also rules out duplicates.
            ASSERT_LT(codes.compare(i - 3, 2, codes, i, 2), 0) << codes.substr(i, 2);
        }
    }
    // The refused inputs are ones that a plain search or a careless change of case could let
    // through. An empty text is found in any string, "a " occurs where a code ending in a meets
    // its separator, and the bytes 0x01 and 0x13 turn into "as" once their letter bits are set. UK
    // is a letter pair, but not in the list.
    const struct {
        const char* code;
        const char* want;
    } cases[] = {
        {"US", "<img class=\"flag\" sprite=\"flag-us\"/>"},
        {"us", "<img class=\"flag\" sprite=\"flag-us\"/>"},
        {"Xk", "<img class=\"flag\" sprite=\"flag-xk\"/>"},
        {"EU", "<img class=\"flag\" sprite=\"flag-eu\"/>"},
        {"UK", ""}, {"", ""}, {"U", ""}, {"USA", ""}, {"U1", ""}, {"@@", ""}, {"\x01\x13", ""}, {"a ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flag_img(c.code, "flag"), c.want) << c.code;
    EXPECT_EQ(flag_img("gb", "flag s hb"), "<img class=\"flag s hb\" sprite=\"flag-gb\"/>");
}

// The caret stands in the first free box, which is also the one marked on. The filled class goes
// on boxes that hold a character, and the box class nm also adds name to the row.
TEST(Boxes, CaretDashAndEscaping)
{
    EXPECT_EQ(text_boxes("", 3, "", true, false, ""),
              "<div class=\"codes\"><div class=\"box on\"><div class=\"caret\"></div></div><div class=\"box\"></div>"
              "<div class=\"box\"></div></div>");
    EXPECT_EQ(text_boxes("AB", 4, "nm", true, false, "set"),
              "<div class=\"codes name\"><div class=\"box nm set\">A</div><div class=\"box nm set\">B</div>"
              "<div class=\"box nm on\"><div class=\"caret\"></div></div><div class=\"box nm\"></div></div>");
    // Full or overfull: no caret, extra characters not shown.
    EXPECT_EQ(text_boxes("ABCD", 3, "", true, false, ""),
              "<div class=\"codes\"><div class=\"box\">A</div><div class=\"box\">B</div><div class=\"box\">C</div></div>");
    EXPECT_EQ(text_boxes("A", 3, "", false, false, "").find(" on"), std::string::npos);
    // Asks for the dash with three boxes and gets none. In the six boxes of a code it comes after
    // the third, as the next check shows.
    EXPECT_EQ(text_boxes("ABC", 3, "", false, true, "").find("dash"), std::string::npos);
    EXPECT_EQ(code_boxes("KXQ4", "big", true, true, "set"),
              "<div class=\"codes\"><div class=\"box big set\">K</div><div class=\"box big set\">X</div>"
              "<div class=\"box big set\">Q</div><div class=\"dash y\"></div><div class=\"box big set\">4</div>"
              "<div class=\"box big on\"><div class=\"caret\"></div></div><div class=\"box big\"></div></div>");
    EXPECT_EQ(text_boxes("<&>", 3, "", false, false, ""),
              "<div class=\"codes\"><div class=\"box\">&lt;</div><div class=\"box\">&amp;</div><div class=\"box\">&gt;</div></div>");
}

// The number of keys in each keyboard row.
std::vector<int> row_sizes(const std::string& rml)
{
    std::vector<int> sizes;
    std::size_t at = 0;
    while ((at = rml.find("<div class=\"kbrow\">", at)) != std::string::npos) {
        // The search starts one past the current mark, or it would find the same row again. The
        // last row has no mark after it and runs to the end of the markup.
        std::size_t end = rml.find("<div class=\"kbrow\">", at + 1);
        std::string row = rml.substr(at, end == std::string::npos ? std::string::npos : end - at);
        int n = 0;
        // The pattern leaves out the closing quote, so that it also counts keys with more classes,
        // such as DELETE, OK and the selected one. It can't match the row's own kbrow class.
        for (std::size_t p = 0; (p = row.find("class=\"row k", p)) != std::string::npos; ++p)
            ++n;
        sizes.push_back(n);
        at += 1;
    }
    return sizes;
}

// The sizes fit DELETE taking two places and OK one. The 39 name keys leave 11 in the third row,
// and 11 + 3 = 14 just fits; the 40 room name keys leave 12, so the special keys get a row of
// their own. Without OK two places are enough, as with the code letters: 9 + 2 = 11.
TEST(Keyboard, LayoutsOfThePagesKeySets)
{
    tr::current_language = 0;
    const struct {
        std::string keys;
        std::size_t per_row;
        bool ok;
        std::vector<int> rows; // special keys counted in
    } cases[] = {
        {name_keys, 14, true, {14, 14, 13}},
        {room_name_keys, 14, true, {14, 14, 12, 2}},
        {address_keys, 14, true, {14, 14, 13, 2}},
        {code_letters, 11, false, {11, 11, 10}},
        {comment_keys, 19, true, {19, 19, 19, 15}},
        {hex_keys, 8, true, {8, 8, 2}},
        {"", 3, true, {2}},
        {"", 3, false, {1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row_sizes(keyboard(c.keys, c.per_row, -1, c.ok, "name")), c.rows) << c.keys;
}

// Ids run on through the rows: the characters first, then DELETE at keys.size() and OK right after
// it. Pages find their rows by these numbers. A space is drawn as a middle dot, since an empty key
// would show nothing.
TEST(Keyboard, KeysAreRowsWithTheSelectionAndLabels)
{
    tr::current_language = 0;
    // One place left after the last character: too few for DELETE and OK, so they get a row.
    const std::string kb = keyboard("A <", 2, 1, true, "code");
    EXPECT_EQ(kb, "<div class=\"kb code\"><div class=\"kbrow\"><div class=\"row k\" id=\"r0\">A</div>"
                  "<div class=\"row k selected\" id=\"r1\">\xC2\xB7</div></div><div class=\"kbrow\">"
                  "<div class=\"row k\" id=\"r2\">&lt;</div></div><div class=\"kbrow\">"
                  "<div class=\"row k wide\" id=\"r3\">DELETE</div>"
                  "<div class=\"row k ok\" id=\"r4\">OK</div></div></div>");
    // Five keys have the ids 0 to 4, so -1, 5 and 100 lie outside and must mark no key.
    for (int sel : {-1, 5, 100})
        EXPECT_EQ(keyboard("A <", 2, sel, true, "code").find("selected"), std::string::npos) << sel;
    EXPECT_NE(keyboard("A <", 2, 4, true, "code").find("class=\"row k ok selected\" id=\"r4\""), std::string::npos);
}

} // namespace
