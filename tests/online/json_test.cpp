/*
 * Runs zknet::json over tables of texts and checks what its reader, its lookups and its writers
 * give back. The texts go through read, which uses the pointer-and-length form of parse, and the
 * outcome lands in a Value whose type is a plain number: 0 null, 1 boolean, 2 number, 3 string, 4
 * array, 5 object. The tests share no state, so they can run in any order. The writers are checked
 * both by their exact text and by reading a quoted string back.
 */
#include "online/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using zknet::json::Value;

bool read(const std::string& text, Value& v) { return zknet::json::parse(text.data(), text.size(), v); }

// Wraps inner in depth brackets, so nested(2, "1") is [[1]]. The reader takes 32 levels and the
// innermost value counts as one: 32 empty arrays pass, while 32 arrays around a 1 make 33 and
// fail.
std::string nested(int depth, const std::string& inner)
{
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

TEST(Json, ReadsEveryKindAndRefusesWhatIsBroken)
{
    struct Case {
        std::string text;
        bool ok;
        int type;
    } cases[] = {
        {"", false, 0},
        {" \t\r\n", false, 0},
        {"  null ", true, 0},
        {"true", true, 1},
        {"truex", true, 1},  // what follows a value is not looked at
        {"tru", false, 0},
        {"nul", false, 0},
        {"false", true, 1},
        {"[ ]", true, 4},
        {"{ }", true, 5},
        {"[", false, 0},
        {"{", false, 0},
        {"[1,]", false, 0},
        {"{\"a\":1,}", false, 0},
        {"{\"a\" 1}", false, 0},
        {"{'a':1}", false, 0},
        {"{}x", true, 5},
        {"\"abc", false, 0},
        {"\f1", false, 0},  // form feed is no white space here
        {"-", false, 0},
        {".", false, 0},
        {"1e999", false, 0},
        {"1e-999", true, 2},
        {"[" + std::string(40, '7') + "]", false, 0},
        {std::string(40, '7'), true, 2},
        {nested(32, ""), true, 4},
        {nested(33, ""), false, 0},
        {nested(32, "1"), false, 0},
        {nested(31, "1"), true, 4},
        {"{\"a\":" + nested(31, "") + "}", true, 5},
        {"{\"a\":" + nested(32, "") + "}", false, 0},
    };
    for (const Case& c : cases) {
        Value v;
        EXPECT_EQ(read(c.text, v), c.ok) << c.text;
        // The type in a refused row is only a filler: what a failed read leaves in v is not
        // checked.
        if (c.ok) {
            EXPECT_EQ(v.type, c.type) << c.text;
        }
    }
}

TEST(Json, NumbersFollowStrtod)
{
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"+5", 5}, {"007", 7}, {".5", 0.5}, {"5.", 5}, {"2e3", 2000}, {"-12.25", -12.25}, {"0x10", 0}, {"1 2", 1},
        {"1e-999", 0},
    };
    for (const Case& c : cases) {
        Value v;
        ASSERT_TRUE(read(c.text, v)) << c.text;
        ASSERT_EQ(v.type, 2) << c.text;
        EXPECT_EQ(v.number, c.value) << c.text;
    }
    // Only the first 32 characters of a number are read. Alone, the other eight sevens are just
    // text after the value; inside an array they stand where a comma or bracket must be, so the
    // bracketed case above is refused.
    Value v;
    ASSERT_TRUE(read(std::string(40, '7'), v));
    EXPECT_EQ(v.number, std::strtod(std::string(32, '7').c_str(), nullptr));
}

TEST(Json, StringEscapes)
{
    struct Case {
        std::string text;
        bool ok;
        std::string value;
    } cases[] = {
        {R"("a\u0041b")", true, "aAb"},
        {R"("\u00e9")", true, "?"},
        {R"("\ud83d\ude00")", true, "??"},  // halves of a pair are not combined
        {R"("\u0000")", false, ""},
        {R"("\u004)", false, ""},
        {R"("\q\/\\\"")", true, "q/\\\""},
        {R"("\b\f\n\r\t")", true, "\b\f\n\r\t"},
        {"\"line\nfeed\"", true, "line\nfeed"},
        {"\"caf\xc3\xa9\"", true, "caf\xc3\xa9"},  // UTF-8 passes through
        {"\"\\", false, ""},
    };
    for (const Case& c : cases) {
        Value v;
        EXPECT_EQ(read(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v.type, 3);
            EXPECT_EQ(v.text, c.value) << c.text;
        }
    }
}

TEST(Json, MembersAreFoundWithoutEverFailing)
{
    Value v;
    ASSERT_TRUE(read(R"({"servers":[{"host":"h","port":3478}],"country":"DE","n":1,"n":"x"})", v));
    EXPECT_EQ(v.get("servers").items.at(0).get("port").number, 3478);
    EXPECT_EQ(v.get("country").text, "DE");
    // A repeated name reads into the member already there: the kind changes.
    EXPECT_EQ(v.get("n").type, 3);
    // The 1 from the first n stays in number after the second n made it a string, so type has to
    // be looked at before a value is used.
    EXPECT_EQ(v.get("n").number, 1);
    EXPECT_EQ(v.get("missing").get("deeper").type, 0);
    EXPECT_EQ(v.members.size(), 3u);

    Value number;
    ASSERT_TRUE(read("12", number));
    // get on a number or an array gives a null Value and no error, so lookups can be chained
    // without a check at each step.
    EXPECT_EQ(number.get("a").type, 0);
    EXPECT_EQ(number.number, 12);
    Value list;
    ASSERT_TRUE(read(R"([1,"a",null,"b"])", list));
    EXPECT_EQ(list.get("a").type, 0);
    EXPECT_EQ(zknet::json::strings(list), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(zknet::json::strings(v).empty());

    // Parsing again starts from null.
    ASSERT_TRUE(read("[]", v));
    EXPECT_TRUE(v.members.empty());
}

TEST(Json, Writers)
{
    EXPECT_EQ(zknet::json::quote("a\"b\\c\nd"), "\"a\\\"b\\\\c\\u000ad\"");
    // Of these four bytes only 0x01 is escaped: 0x7f and the two UTF-8 bytes are written as they
    // are.
    EXPECT_EQ(zknet::json::quote(std::string("\x7f\x01\xc3\xa9", 4)), "\"\x7f\\u0001\xc3\xa9\"");
    EXPECT_EQ(zknet::json::array({}), "[]");
    EXPECT_EQ(zknet::json::array({"x", "y"}), "[\"x\",\"y\"]");
    // What is written reads back.
    std::string odd = std::string("tab\there \"q\" \\ ") + char(31);
    Value v;
    ASSERT_TRUE(zknet::json::parse(zknet::json::quote(odd), v));
    EXPECT_EQ(v.text, odd);
}

} // namespace
