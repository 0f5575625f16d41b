// Texts in the UI's languages: keys, the per-language tables, placeholders, translatable lines.
#pragma once

#include "ui/tr_keys.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tr {

inline constexpr int kLanguageCount = 14;
inline constexpr int kPseudo = 13;

extern const char* const key_names[kTextCount];
extern const char* const english[kTextCount];

// One entry of a language's override list.
struct translation {
    std::uint16_t key;
    const char* text;
};

struct language {
    int index;
    const char* code;
    const char* native_name;
    bool cjk;
};

extern const language languages[kLanguageCount];

// Index (0..13) of the language in use; written on the main thread only.
extern int current_language;

struct arg {
    const char* name;
    std::string value;
};

// The tables, built on first use (thread-safe) and released at exit.
void build_tables();
void free_tables();
// The table of one language (0..13), kTextCount pointers.
const char* const* table(int language);

std::string str(text key);
const char* c_str(text key);
const char* c_str_ref(text key);
std::string format(text key, std::initializer_list<arg> args);
std::string format_str(const std::string& text, std::initializer_list<arg> args);
std::string fill(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values);

// The pseudo language's form of an English text.
std::string pseudo_text(const std::string& english_text);

// "auto" gives 0, a language code its index + 1; anything else leaves `value`.
void parse_language(const std::string& setting, unsigned& value);
// The preferred language of the user's system, from SDL's locale list (0..12).
int system_language();
// The language index of a locale list, as system_language reads it; for tests.
struct locale_entry {
    const char* language; // may be null
    const char* country;  // may be null
};
int language_of_locales(const std::vector<locale_entry>& locales);
// ZK_LANG first, then the setting value (0: the system's).
int choose_language(int value);

// A text in the current language: a key with named parameters, or literal English.
class line {
public:
    line() = default;
    line(const char* literal) : text(literal ? literal : "") {}
    line(std::string literal) : text(std::move(literal)) {}
    line(tr::text key, std::initializer_list<std::pair<const char*, line>> params = {});

    static line by_name(const std::string& english, const char* name,
                        std::initializer_list<std::pair<const char*, line>> params = {});

    void clear();
    bool is_literal() const { return key == -1; }
    bool empty() const { return key == -1 && text.empty(); }

    int key = -1;
    std::string text;
    std::vector<std::pair<std::string, line>> params;
};

std::string render_in(const line& l, int language);
std::string render(const line& l);
std::string render_english(const line& l);

} // namespace tr
