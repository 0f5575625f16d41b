// The text tables: every key has an English text of its own, and its
// placeholders are well formed and exactly what the program's calls fill.
#include "tests/ui/translation_check.h"
#include "ui/tr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

// A text's placeholder names, each once.
Names names_in(const std::string& text)
{
    const std::multiset<std::string> found = zktest::placeholders(text);
    return Names(found.begin(), found.end());
}

// The part of a text from its first brace that is not a placeholder: a "{"
// that doesn't open a lower-case name closed by "}", or a "}" that closes
// nothing. Empty when every brace is a placeholder's.
std::string malformed(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '}')
            return text.substr(i);
        if (text[i] != '{')
            continue;
        const size_t end = text.find('}', i);
        const std::string name = end == std::string::npos ? "" : text.substr(i + 1, end - i - 1);
        if (name.empty() || !std::islower(static_cast<unsigned char>(name[0])) ||
            !std::all_of(name.begin(), name.end(), [](char c) {
                return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_';
            }))
            return text.substr(i);
        i = end;
    }
    return "";
}

// Source with its comments blanked out; string and character literals stay.
std::string without_comments(const std::string& s)
{
    std::string out = s;
    size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n')
                out[i++] = ' ';
        } else if (s.compare(i, 2, "/*") == 0) {
            size_t end = s.find("*/", i + 2);
            end = end == std::string::npos ? s.size() : end + 2;
            for (; i < end; ++i)
                out[i] = s[i] == '\n' ? '\n' : ' ';
        } else if (s[i] == '"' && i > 0 && s[i - 1] == 'R' && (i < 2 || !(std::isalnum(static_cast<unsigned char>(s[i - 2])) || s[i - 2] == '_'))) {
            size_t open = s.find('(', i);
            std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
            size_t end = s.find(close, open);
            i = end == std::string::npos ? s.size() : end + close.size();
        } else if (s[i] == '"' || s[i] == '\'') {
            char quote = s[i++];
            while (i < s.size() && s[i] != quote)
                i += s[i] == '\\' ? 2 : 1;
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

// The top-level pieces of the bracketed list that opens at `open`, split at commas.
std::vector<std::string> pieces(const std::string& s, size_t open)
{
    std::vector<std::string> out(1);
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"' || c == '\'') {
            size_t start = i++;
            while (i < s.size() && s[i] != c)
                i += s[i] == '\\' ? 2 : 1;
            out.back() += s.substr(start, i - start + 1);
            continue;
        }
        if (c == '(' || c == '{' || c == '[') {
            if (depth++ == 0)
                continue;
        } else if (c == ')' || c == '}' || c == ']') {
            if (--depth == 0)
                return out;
        } else if (c == ',' && depth == 1) {
            out.emplace_back();
            continue;
        }
        out.back() += c;
    }
    return {};
}

std::string trimmed(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool word_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The names of a literal parameter list `{{"name", value}, ...}` (or `{}`);
// false when the list is anything else (a variable, a list built elsewhere).
bool literal_names(const std::string& list, Names& names)
{
    if (list.empty() || list[0] != '{')
        return false;
    std::vector<std::string> pairs = pieces(list, 0);
    if (pairs.size() == 1 && trimmed(pairs[0]).empty())
        return true;
    for (const std::string& pair : pairs) {
        const std::string p = trimmed(pair);
        const std::string rest = p.empty() ? "" : trimmed(p.substr(1));
        if (p.empty() || p[0] != '{' || rest.empty() || rest[0] != '"')
            return false;
        names.insert(rest.substr(1, rest.find('"', 1) - 1));
    }
    return !pairs.empty();
}

struct CallSite {
    std::string key;
    Names passed;
    int line;
};

// The calls `tr::format(KEY, {{"name", ...}, ...})`, `tr::line(KEY, {...})`,
// `tr::line(KEY)` and `tr::line variable(KEY, ...)` of a source, with the names
// they fill; KEY may be an expression naming several keys (a ?: choice). Calls
// whose key is a variable, or whose parameters aren't a literal list, are left out.
std::vector<CallSite> call_sites(const std::string& source)
{
    std::vector<CallSite> sites;
    const std::string s = without_comments(source);
    for (const std::string head : {"tr::format", "tr::line"}) {
        for (size_t at = s.find(head); at != std::string::npos; at = s.find(head, at + 1)) {
            size_t i = at + head.size();
            if (i < s.size() && (word_char(s[i]) || s[i] == ':'))
                continue;
            // A declaration names its variable first: tr::line why(KEY, ...).
            while (i < s.size() && (std::isspace(static_cast<unsigned char>(s[i])) || (head == "tr::line" && word_char(s[i]))))
                ++i;
            if (i >= s.size() || s[i] != '(')
                continue;
            const std::vector<std::string> args = pieces(s, i);
            Names passed;
            if (args.empty() || args.size() > 2 || (args.size() == 2 && !literal_names(trimmed(args[1]), passed)))
                continue;
            const int line = 1 + static_cast<int>(std::count(s.begin(), s.begin() + static_cast<long>(at), '\n'));
            const std::string& key_expr = args[0];
            for (size_t k = key_expr.find("tr::"); k != std::string::npos; k = key_expr.find("tr::", k + 4)) {
                size_t end = k + 4;
                while (end < key_expr.size() && word_char(key_expr[end]))
                    ++end;
                const std::string name = key_expr.substr(k + 4, end - k - 4);
                if ((k == 0 || !word_char(key_expr[k - 1])) && !name.empty() &&
                    std::all_of(name.begin(), name.end(), [](char c) { return !std::islower(static_cast<unsigned char>(c)); }) &&
                    std::isupper(static_cast<unsigned char>(name[0])))
                    sites.push_back({name, passed, line});
            }
        }
    }
    return sites;
}

std::string joined(const Names& names)
{
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "{" : ", {") + n + "}";
    return out.empty() ? "none" : out;
}

TEST(UiTrTexts, EveryKeyHasItsOwnWellFormedEnglish)
{
    // Their English is the very word of their name.
    const Names same_as_name = {"ONLINE", "MORE", "WATCHING"};
    for (int k = 0; k < tr::kTextCount; ++k) {
        const std::string name = tr::key_names[k], text = tr::english[k];
        if (!same_as_name.count(name)) {
            EXPECT_NE(text, name) << "no English written for " << name;
        }
        EXPECT_EQ(malformed(text), "") << name << ": \"" << text << "\"";
    }
}

TEST(UiTrTexts, CallSitesAreReadWithTheNamesTheyFill)
{
    const std::string source = R"src(
        // tr::format(tr::IN_A_COMMENT, {{"x", a}})
        auto a = tr::format(tr::D_WINDOW_N, {{"n", std::to_string(n)}, {"w", w}, {"h", h}});
        auto b = tr::format(cond ? tr::D_AA_NOW_SCALE : tr::D_AA_NOW_BUSY,
                            {{"n", f("(,{")}, {"now", now}});
        tr::line c(tr::PLAYER_COULDNT_JOIN, {{"why", tr::line(tr::NET_NO_HOST, {{"host", h}})}});
        error = tr::line(tr::ROOM2_CLOSED);
        auto d = tr::format(key, {{"control", name}});
        auto e = tr::format(tr::N_MS, pairs);
        auto f = tr::format_str(text, {{"v", v}});
        tr::line g = tr::line::by_name(english, "AUTO", {});
    )src";
    std::map<std::string, Names> found;
    for (const CallSite& site : call_sites(source))
        found[site.key] = site.passed;
    const std::map<std::string, Names> expected = {
        {"D_WINDOW_N", {"n", "w", "h"}},    {"D_AA_NOW_SCALE", {"n", "now"}}, {"D_AA_NOW_BUSY", {"n", "now"}},
        {"PLAYER_COULDNT_JOIN", {"why"}}, {"NET_NO_HOST", {"host"}},       {"ROOM2_CLOSED", {}},
    };
    EXPECT_EQ(found, expected);
}

// Across the program's sources: a placeholder that no call fills shows up on
// screen as "{name}", and a parameter that the text lacks is lost.
TEST(UiTrTexts, EachTextAsksForWhatItsCallsFill)
{
    std::map<std::string, int> keys;
    for (int k = 0; k < tr::kTextCount; ++k)
        keys[tr::key_names[k]] = k;
    const fs::path root = ZK_SOURCE_DIR;
    std::vector<std::pair<std::string, CallSite>> sites;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            // Tests call texts in odd ways on purpose; builds hold no sources of ours.
            if (name[0] == '.' || name == "tests" || name.rfind("build", 0) == 0 || name == "node_modules")
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".cpp" && ext != ".h")
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (CallSite& site : call_sites(source))
            sites.emplace_back(fs::relative(it->path(), root).generic_string(), std::move(site));
    }
    ASSERT_FALSE(sites.empty()) << "no text calls found under " << root;
    for (const auto& [file, site] : sites) {
        auto key = keys.find(site.key);
        if (key == keys.end())
            continue; // a name of another enum (tr::text values are the only ones the table knows)
        EXPECT_EQ(joined(names_in(tr::english[key->second])), joined(site.passed))
            << site.key << " at " << file << ":" << site.line << ": \"" << tr::english[key->second] << "\"";
    }
}

} // namespace
