// The language tables, lookups, placeholder filling and the choice of language.
#include "ui/tr.h"
#include "ui/tr_lists.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace tr {

// Turns a text key into a string of the language in use and works out which language that should
// be. The first lookup builds a row of pointers for each language: the English row is copied for
// every translation, then that language's overrides are laid over it. Lookups read
// current_language at each call, so a change shows from the next one on. Each index equals its
// row's position here, and the override array, parse_language and the locale results all count on
// that order.
const language languages[kLanguageCount] = {
    {0, "en", "English", false},
    {1, "ko", "한국어", true},
    {2, "ja", "日本語", true},
    {3, "zh-Hans", "简体中文", true},
    {4, "zh-Hant", "繁體中文", true},
    {5, "es", "Español", false},
    {6, "pt-BR", "Português (Brasil)", false},
    {7, "fr", "Français", false},
    {8, "ru", "Русский", false},
    {9, "de", "Deutsch", false},
    {10, "it", "Italiano", false},
    {11, "pl", "Polski", false},
    {12, "tr", "Türkçe", false},
    {13, "pseudo", "Pseudo", false},
};

int current_language = 0;

namespace {

// The twelve translations' override lists, by language index 1..12.
const override_list* const overrides[kLanguageCount - 2] = {
    &ko_overrides, &ja_overrides, &zh_hans_overrides, &zh_hant_overrides, &es_overrides, &pt_br_overrides,
    &fr_overrides, &ru_overrides, &de_overrides, &it_overrides, &pl_overrides, &tr_overrides,
};

// Rows 0 to 12 borrow their pointers from the English array and the override lists. Row 13 points
// into the strings that pseudo owns, so pseudo must not change while the rows are in use.
struct Tables {
    const char* ptr[kLanguageCount][kTextCount];
    std::vector<std::string> pseudo;
};
// Null until build_once has finished. The once flag stays spent after free_tables, so no text may
// be looked up after that call.
Tables* tables = nullptr;
std::once_flag tables_once;

void build_once()
{
    auto* t = new Tables;
    for (int k = 0; k < kTextCount; ++k)
        t->ptr[0][k] = english[k];
    for (int lang = 1; lang <= 12; ++lang) {
        std::memcpy(t->ptr[lang], t->ptr[0], sizeof t->ptr[0]);
        const override_list& list = *overrides[lang - 1];
        for (int i = 0; i < list.count; ++i) {
            const translation& e = list.entries[i];
            // An entry with an out-of-range key or an empty text is skipped and leaves the English
            // in place; of two entries for one key the later wins.
            if (e.key < kTextCount && e.text && *e.text)
                t->ptr[lang][e.key] = e.text;
        }
    }
    t->pseudo.reserve(kTextCount);
    for (int k = 0; k < kTextCount; ++k)
        t->pseudo.push_back(pseudo_text(english[k]));
    // The pointers are taken only when the vector has stopped growing, since a reallocation would
    // move the strings and could leave them dangling.
    for (int k = 0; k < kTextCount; ++k)
        t->ptr[kPseudo][k] = t->pseudo[k].c_str();
    tables = t;
    std::atexit(free_tables);
}

// A language out of range falls back to English, a key out of range to an empty string.
const char* lookup(text key)
{
    build_tables();
    int lang = current_language;
    if (lang < 0 || lang >= kLanguageCount)
        lang = 0;
    return key < kTextCount ? tables->ptr[lang][key] : "";
}

} // namespace

void build_tables()
{
    std::call_once(tables_once, build_once);
}

void free_tables()
{
    delete tables;
    tables = nullptr;
}

const char* const* table(int language)
{
    build_tables();
    return tables->ptr[(language >= 0 && language < kLanguageCount) ? language : 0];
}

std::string str(text key)
{
    return lookup(key);
}

const char* c_str(text key)
{
    return lookup(key);
}

const char* c_str_ref(text key)
{
    return lookup(key);
}

std::string format(text key, std::initializer_list<arg> args)
{
    return format_str(lookup(key), args);
}

std::string format_str(const std::string& text, std::initializer_list<arg> args)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(args.size());
    for (const arg& a : args)
        pairs.emplace_back(a.name ? a.name : "", a.value);
    return fill(text, pairs);
}

// Works in one pass, so braces inside an inserted value aren't filled in turn. With only n = 3
// given, "{n} of {m}" becomes "3 of {m}": a name without a value stays as written, and so does a
// brace that is never closed. If values holds a name twice, the first counts.
std::string fill(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('{', pos);
        if (open == std::string::npos)
            break;
        size_t close = text.find('}', open);
        if (close == std::string::npos)
            break;
        std::string name = text.substr(open + 1, close - open - 1);
        out.append(text, pos, open - pos);
        bool found = false;
        for (const auto& v : values)
            if (v.first == name) {
                out += v.second;
                found = true;
                break;
            }
        if (!found)
            out.append(text, open, close - open + 1);
        pos = close + 1;
    }
    if (pos < text.size())
        out.append(text, pos, std::string::npos);
    return out;
}

// Copies each {name} untouched, so that fill still finds it afterwards, and neither accents nor
// counts it.
std::string pseudo_text(const std::string& e)
{
    static const char* const lower[26] = {"á", "b", "ç", "đ", "é", "ƒ", "ğ", "ĥ", "í", "ĵ", "ķ", "ĺ", "m",
                                          "ñ", "ö", "p", "q", "ŕ", "š", "ţ", "ü", "v", "ŵ", "x", "ý", "ž"};
    static const char* const upper[26] = {"Á", "B", "Ç", "Đ", "É", "F", "Ğ", "Ĥ", "Í", "Ĵ", "Ķ", "Ĺ", "M",
                                          "Ñ", "Ö", "P", "Q", "Ŕ", "Š", "Ţ", "Ü", "V", "Ŵ", "X", "Ý", "Ž"};
    std::string out = "[";
    int count = 0;
    for (size_t i = 0; i < e.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(e[i]);
        if (c == '{') {
            size_t close = e.find('}', i);
            if (close != std::string::npos) {
                out.append(e, i, close - i + 1);
                i = close;
                continue;
            }
            out += '{';
            ++count;
        } else if (c >= 'a' && c <= 'z') {
            out += lower[c - 'a'];
            ++count;
        } else if (c >= 'A' && c <= 'Z') {
            out += upper[c - 'A'];
            ++count;
        } else {
            out += char(c);
            // Counts characters rather than bytes: UTF-8 continuation bytes (0x80 to 0xBF) and
            // control characters are copied but left out.
            if (c >= 0x20 && !(c >= 0x80 && c <= 0xBF))
                ++count;
        }
    }
    // The padding grows with the text. "OK {n}" has a count of 3, so g is 21, n is 2 and one tilde
    // follows the space: "[ÖĶ {n} ~]". A count of 2 gives 17, and only the space is added.
    int g = 4 * count + 9;
    if (count >= 1) {
        out += ' ';
        if (g > 19) {
            int n = g / 10;
            for (int j = 1; j <= n - 1; ++j)
                out += (j % 5 == 0) ? ' ' : '~';
        }
    }
    out += ']';
    return out;
}

// Ignores case and surrounding blanks and takes '_' for '-', so " PT_br " matches row 6 and gives
// 7. The added 1 keeps 0 free for "auto".
void parse_language(const std::string& setting, unsigned& value)
{
    size_t b = setting.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return;
    size_t e = setting.find_last_not_of(" \t\r\n");
    std::string s = setting.substr(b, e - b + 1);
    auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
    if (s.size() == 4) {
        bool is_auto = true;
        for (size_t i = 0; i < 4; ++i)
            if (lower(s[i]) != "auto"[i])
                is_auto = false;
        if (is_auto) {
            value = 0;
            return;
        }
    }
    // Stops before the pseudo language, which a setting therefore can't name; ZK_LANG can, as
    // choose_language compares it with every row.
    for (int row = 0; row <= 12; ++row) {
        const char* code = languages[row].code;
        if (std::strlen(code) != s.size())
            continue;
        bool match = true;
        for (size_t i = 0; i < s.size() && match; ++i) {
            char c = s[i] == '_' ? '-' : s[i];
            match = lower(c) == lower(code[i]);
        }
        if (match) {
            value = unsigned(row + 1);
            return;
        }
    }
}

// The first entry whose main part is supported decides, in the list's order: "sv" then "de" gives
// 9. No usable entry gives English.
int language_of_locales(const std::vector<locale_entry>& locales)
{
    static const char* const supported[] = {"en", "ko", "ja", "zh", "es", "pt", "fr", "ru", "de", "it", "pl", "tr"};
    const locale_entry* chosen = nullptr;
    for (const locale_entry& l : locales) {
        if (!l.language)
            continue;
        std::string lang = l.language;
        std::string part = lang.substr(0, lang.find_first_of("-_"));
        for (const char* s : supported)
            if (part == s)
                chosen = &l;
        if (chosen)
            break;
    }
    if (!chosen)
        return 0;
    std::string L = chosen->language;
    std::string C = chosen->country ? chosen->country : "";
    // A script part outranks the region: "zh-Hans" with country "HK" splits into "hans" and "hk"
    // and gives 3, while plain "zh" with "TW" gives 4.
    if (L == "zh" || L.rfind("zh-", 0) == 0 || L.rfind("zh_", 0) == 0) {
        std::string s = L.substr(2) + "-" + C;
        std::vector<std::string> parts;
        std::string cur;
        for (char ch : s + "-") {
            if (ch == '-' || ch == '_') {
                if (!cur.empty())
                    parts.push_back(cur);
                cur.clear();
            } else {
                cur += char(std::tolower(static_cast<unsigned char>(ch)));
            }
        }
        for (const std::string& p : parts)
            if (p.size() == 4 && (p == "hant" || p == "hans"))
                return p == "hant" ? 4 : 3;
        for (const std::string& p : parts)
            if (p == "tw" || p == "hk" || p == "mo")
                return 4;
        return 3;
    }
    if (L == "pt" || L == "pt-BR")
        return 6;
    static const std::pair<const char*, int> two[] = {{"en", 0}, {"ko", 1}, {"ja", 2}, {"es", 5}, {"fr", 7},
                                                      {"ru", 8}, {"de", 9}, {"it", 10}, {"pl", 11}, {"tr", 12}};
    for (const auto& t : two)
        if (L == t.first)
            return t.second;
    return 0;
}

int system_language()
{
    SDL_Locale* list = SDL_GetPreferredLocales();
    if (!list)
        return 0;
    std::vector<locale_entry> entries;
    for (SDL_Locale* l = list; l->language; ++l)
        entries.push_back({l->language, l->country});
    // The entries only point into SDL's list, so they must be read before it is freed.
    int result = language_of_locales(entries);
    SDL_free(list);
    return result;
}

// ZK_LANG has to match a code exactly, case included; otherwise it is passed over. Subtracting 1
// undoes parse_language's offset, so a setting of 7 gives index 6.
int choose_language(int value)
{
    if (const char* env = std::getenv("ZK_LANG"); env && *env)
        for (const language& l : languages)
            if (std::strcmp(env, l.code) == 0)
                return l.index;
    if (value != 0)
        return value - 1;
    return system_language();
}

} // namespace tr
