// Texts and lines: the tables, placeholders, the pseudo language, the language choice and the network's reasons.
#include "ui/tr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Checks how a text is found by key, filled with values and shown in another language, and how the
// language itself is chosen. Lookups such as tr::str, tr::format and tr::render follow the global
// tr::current_language, so a test that changes it holds a Language, which puts English (0) back at
// the end of the scope. render_in and table take the language as an argument and need no guard.
// Tables are numbered from 0 for English to 12 for Turkish, with 13 for the pseudo language, while
// the saved setting is one higher because its 0 means Auto.
struct Language {
    explicit Language(int index) { tr::current_language = index; }
    // Goes back to 0 and not to the language before, so nested guards would not restore the outer
    // one.
    ~Language() { tr::current_language = 0; }
};

TEST(UiTr, TablesAndLookups)
{
    EXPECT_EQ(tr::str(tr::ON), "On");
    // A number outside the table gives an empty text. CU_RECORD is 1046, and the very next number
    // is already outside.
    EXPECT_EQ(tr::str(tr::text(1047)), "");
    EXPECT_EQ(tr::str(tr::text(65535)), "");
    EXPECT_STREQ(tr::c_str(tr::text(2000)), "");
    EXPECT_STREQ(tr::c_str(tr::TITLE_PAUSED), "PAUSED");
    // Keys keep their numbers: the shell names some by number.
    EXPECT_EQ(int(tr::CANCEL), 10);
    EXPECT_EQ(int(tr::CTL_RESET), 332);
    EXPECT_EQ(int(tr::CU_PROFILE), 979);
    EXPECT_EQ(int(tr::DATA_COPIED), 1026);
    EXPECT_EQ(int(tr::UN_PANEL_RECORD), 1041);
    EXPECT_EQ(int(tr::CU_RECORD), 1046);
    // A set drops duplicates, so its size equals kTextCount only if no two keys share a name.
    std::set<std::string> names;
    for (int k = 0; k < tr::kTextCount; ++k) {
        EXPECT_TRUE(tr::english[k] && *tr::english[k]) << tr::key_names[k];
        names.insert(tr::key_names[k]);
    }
    EXPECT_EQ(names.size(), size_t(tr::kTextCount));
    EXPECT_STREQ(tr::english[tr::NET_DESYNC_AT], "The match went out of step (a desync) at frame {frame}.");
    EXPECT_STREQ(tr::english[tr::ROMS_CANT_ZK4], "{why}\n\nChoose another, or Cancel to quit.");
    // A translation's texts take the English keys' places; the pseudo language is made.
    Language de(9);
    EXPECT_EQ(tr::str(tr::BACK_HELP), "Zurück zur vorigen Seite.");
    // Set directly, since the guard above still resets it to 0 when the test ends.
    tr::current_language = 13;
    EXPECT_EQ(tr::str(tr::BACK_HELP), "[Báçķ ţö ţĥé pŕévíöüš páğé. ~~~~ ~~~~ ]");
}

TEST(UiTr, FillAndFormat)
{
    using P = std::vector<std::pair<std::string, std::string>>;
    // Filling is a single pass: a value put in is not searched again, so {a} replaced by "{b}"
    // stays "{b}" even though b has a value. A name runs to the first closing brace, the first of
    // two equal names wins, and a placeholder without a value or a closing brace stays as written.
    const struct {
        const char* text;
        P values;
        const char* out;
    } cases[] = {
        {"{a} and {a}", {{"a", "x"}}, "x and x"},
        {"{a", {{"a", "x"}}, "{a"},
        {"{}", {{"a", "x"}}, "{}"},
        {"{}", {{"", "e"}}, "e"},
        {"{a}{b}", {{"a", "{b}"}, {"b", "y"}}, "{b}y"},
        {"{a{b}", {{"a{b", "z"}}, "z"},
        {"no place", {{"n", "1"}}, "no place"},
        {"{missing}!", {}, "{missing}!"},
        {"{n}{n}", {{"n", "1"}, {"n", "2"}}, "11"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tr::fill(c.text, c.values), c.out) << c.text;
    EXPECT_EQ(tr::format(tr::AUTO_N, {{"n", "3"}}), "Auto (3)");
    EXPECT_EQ(tr::format(tr::ON, {{"n", "3"}}), "On");
}

TEST(UiTr, PseudoTexts)
{
    // The padding is one tilde for every three characters outside placeholders, rounded down:
    // "Auto ()" has seven and gets two, "On" gets none. An unclosed brace counts as ordinary text,
    // so "a{b" has three characters and gets one.
    const std::pair<const char*, const char*> cases[] = {
        {"", "[]"},
        {"{n}%", "[{n}% ]"},
        {"On", "[Öñ ]"},
        {"Auto ({n})", "[Áüţö ({n}) ~~]"},
        {"fF", "[ƒF ]"},
        {"a{b", "[á{b ~]"},
        {"é\n", "[é\n ]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tr::pseudo_text(c.first), c.second) << c.first;
}

TEST(UiTr, ParsingTheLanguageSetting)
{
    const struct {
        const char* text;
        unsigned out;
    } cases[] = {{"Auto", 0}, {" PT_br ", 7}, {"zh_hant", 5}, {"en", 1}, {"tr", 13}, {"\tDE\n", 10},
                 {"pseudo", 99}, {"", 99}, {"xx", 99}, {"autos", 99}};
    for (const auto& c : cases) {
        // 99 is no valid setting, so finding it afterwards shows that the text was refused and the
        // value left alone.
        unsigned v = 99;
        tr::parse_language(c.text, v);
        EXPECT_EQ(v, c.out) << c.text;
    }
}

TEST(UiTr, SystemLocales)
{
    using L = std::vector<tr::locale_entry>;
    // Entries are tried in order, and one with an unknown or null language is passed over. For
    // Chinese a script in the tag beats the region: zh-Hans with HK gives 3, while plain zh with
    // TW gives 4 and with no region 3.
    const struct {
        L locales;
        int out;
    } cases[] = {
        {{{"zh", "TW"}}, 4},      {{{"zh-Hant", nullptr}}, 4}, {{{"zh-Hans", "HK"}}, 3},
        {{{"zh", "CN"}}, 3},      {{{"zh", nullptr}}, 3},      {{{"pt", "PT"}}, 6},
        {{{"pt-BR", nullptr}}, 6}, {{{"xx", "XX"}, {"de", "DE"}}, 9}, {{{"fr-CA", "CA"}, {"de", nullptr}}, 0},
        {{}, 0},                  {{{nullptr, "US"}, {"ja", nullptr}}, 2}, {{{"zh_MO", nullptr}}, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tr::language_of_locales(c.locales), c.out) << (c.locales.empty() || !c.locales[0].language
                                                                     ? "-"
                                                                     : c.locales[0].language);
}

TEST(UiTr, ChoosingTheLanguage)
{
    // The variable overrides the saved setting: 3 alone would give table 2, but the pseudo
    // language's 13 comes back.
    setenv("ZK_LANG", "pseudo", 1);
    EXPECT_EQ(tr::choose_language(3), 13);
    setenv("ZK_LANG", "PT-BR", 1); // codes match exactly
    EXPECT_EQ(tr::choose_language(7), 6);
    setenv("ZK_LANG", "", 1);
    EXPECT_EQ(tr::choose_language(1), 0);
    // The environment belongs to the whole process, so the variable is removed before the last
    // check, where setting 13 alone gives table 12.
    unsetenv("ZK_LANG");
    EXPECT_EQ(tr::choose_language(13), 12);
}

TEST(UiTrLine, KeyedLinesNestAndCopyDeeply)
{
    tr::line inner(tr::N_MS, {{"n", "24"}});
    // The inner line is rendered first, to "24 ms", and then fills {what}. The outer n has no
    // place in AUTO_IS and does not reach the inner line.
    tr::line outer(tr::AUTO_IS, {{"what", inner}, {"n", "ignored"}});
    EXPECT_EQ(tr::render(outer), "Auto (24 ms)");
    // Each parameter is rendered in the same language, then put in whole.
    std::string inner13 = tr::fill(tr::table(13)[tr::N_MS], {{"n", "24"}});
    EXPECT_EQ(tr::render_in(outer, 13), tr::fill(tr::table(13)[tr::AUTO_IS], {{"what", inner13}}));
    tr::line copy = outer;
    // Clearing the copy must leave the outer line and its nested parameter whole, which the
    // English rendering below confirms.
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(tr::render_english(outer), "Auto (24 ms)");
    EXPECT_EQ(tr::render(tr::line(tr::text(5000), {{"x", "y"}})), "");
    // An unknown key name keeps the fallback text and drops the parameters, so the line reads the
    // same in every language. With a known name the key's text is used instead of the fallback.
    tr::line named = tr::line::by_name("The fallback.", "NO_SUCH_KEY", {{"a", "b"}});
    EXPECT_EQ(named.key, -1);
    EXPECT_TRUE(named.params.empty());
    EXPECT_EQ(tr::render_in(named, 9), "The fallback.");
    tr::line by = tr::line::by_name("x", "N_FRAMES", {{"n", "3"}});
    EXPECT_EQ(tr::render(by), "3 frames");
}

// The network's English reasons are recognised outside English; the pseudo
// language shows which key and which parts were found.
TEST(UiTrLine, NetworkReasonsAreRecognised)
{
    auto pseudo = [](const char* text) { return tr::render_in(tr::line(text), 13); };
    // A reason must match its whole English pattern: without the final full stop the desync text
    // comes back unchanged. An empty version is refused too, but an empty cause after the socket
    // text is accepted. A cause that is itself a known reason, like the Winsock one, is translated
    // before it is put in, while "busy" stays as it is.
    const struct {
        const char* text;
        std::string out;
    } cases[] = {
        {"Couldn't find example.", tr::fill(tr::table(13)[tr::NET_NO_HOST], {{"host", "example"}})},
        {"Your opponent has 1.2, you have 1.3: you both need the same version.",
         tr::fill(tr::table(13)[tr::NET_OPPONENT_VERSION], {{"theirs", "1.2"}, {"mine", "1.3"}})},
        {"The host has 2, you have 3: you both need the same version.",
         tr::fill(tr::table(13)[tr::NET_HOST_VERSION], {{"theirs", "2"}, {"mine", "3"}})},
        {"Your opponent has , you have 1.3: you both need the same version.",
         "Your opponent has , you have 1.3: you both need the same version."},
        {"The match went out of step (a desync) at frame 1200.",
         tr::fill(tr::table(13)[tr::NET_DESYNC_AT], {{"frame", "1200"}})},
        {"The match went out of step (a desync) at frame 1200", "The match went out of step (a desync) at frame 1200"},
        {"Couldn't open a UDP socket: ", tr::fill(tr::table(13)[tr::NET_NO_SOCKET], {{"why", ""}})},
        {"Couldn't open a port: Couldn't start the network (Winsock).",
         tr::fill(tr::table(13)[tr::NET_NO_PORT], {{"why", tr::table(13)[tr::NET_WINSOCK]}})},
        {"Couldn't use port 7000 (another program may have it): busy",
         tr::fill(tr::table(13)[tr::NET_PORT_TAKEN], {{"port", "7000"}, {"why", "busy"}})},
        {"Connection interrupted", tr::table(13)[tr::NET_INTERRUPTED]},
        {"Something else.", "Something else."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pseudo(c.text), c.out) << c.text;
    EXPECT_EQ(tr::render_in(tr::line("Couldn't find example."), 0), "Couldn't find example.");
    EXPECT_EQ(tr::render_in(tr::line("Couldn't find example."), 9), "example nicht gefunden.");
}

} // namespace
