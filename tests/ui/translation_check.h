// The checks every translation's override list must pass, shared by the
// languages' own tests.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace zktest {

// The {name} placeholders of a text, each as often as it occurs.
std::multiset<std::string> placeholders(const std::string& text);

// What is wrong with language `lang` (1..12): a key with no text of its own
// or an empty one, a text that is its key's name, a text whose placeholders
// differ from its English text's, and a text identical to English whose key
// is not in `same_as_english` (names, numbers, symbols). Empty when all is well.
std::vector<std::string> translation_faults(int lang, const std::set<std::string>& same_as_english);

// One language of a test's table: its index, its code, and the keys whose
// text may read as the English does (the table's shared ones added).
struct LanguageCase {
    int lang;
    const char* code;
    std::set<std::string> same_as_english;
};

// `own` with `shared` added.
std::set<std::string> with_shared(const std::set<std::string>& shared, std::set<std::string> own);

// The faults of every language of the table, a line each, led by the
// language's code; empty when all is well.
std::string translation_faults(const std::vector<LanguageCase>& languages);

}  // namespace zktest
