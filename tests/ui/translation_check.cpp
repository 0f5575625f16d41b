// The checks every translation's override list must pass.
#include "tests/ui/translation_check.h"

#include "ui/tr.h"

#include <cstring>

namespace zktest {

// Checks each language's text table against the English one, key by key, and reports faults as
// text, so an empty result means a pass. The check of one language compares placeholders through
// the parser here, and the overload for a list of languages runs it per case and joins the
// results.
std::multiset<std::string> placeholders(const std::string& text)
{
    std::multiset<std::string> found;
    // The search resumes just past the "{", not past the "}", so "{a{b}" yields both "a{b" and
    // "b".
    for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        size_t close = text.find('}', open + 1);
        if (close == std::string::npos)
            break;
        found.insert(text.substr(open + 1, close - open - 1));
    }
    return found;
}

std::vector<std::string> translation_faults(int lang, const std::set<std::string>& same_as_english)
{
    std::vector<std::string> faults;
    const char* const* texts = tr::table(lang);
    for (int k = 0; k < tr::kTextCount; ++k) {
        const std::string key = tr::key_names[k];
        const char* text = texts[k];
        const std::string english = tr::english[k];
        // The later checks build strings from the text, which a null pointer must not reach.
        if (!text || !*text) {
            faults.push_back(key + ": empty");
            continue;
        }
        if (key == text)
            faults.push_back(key + ": shows its key name");
        // Order is free but repeats count: "{n} of {n}" differs from "{n}".
        if (placeholders(text) != placeholders(english))
            faults.push_back(key + ": placeholders differ from the English \"" + english + "\": \"" + text + "\"");
        if (text == english && !same_as_english.count(key))
            faults.push_back(key + ": same as English \"" + english + "\"");
    }
    return faults;
}

std::set<std::string> with_shared(const std::set<std::string>& shared, std::set<std::string> own)
{
    own.insert(shared.begin(), shared.end());
    return own;
}

std::string translation_faults(const std::vector<LanguageCase>& languages)
{
    std::string all;
    // Each fault starts its own line, as in "\n  CODE: KEY: empty".
    for (const LanguageCase& c : languages)
        for (const std::string& fault : translation_faults(c.lang, c.same_as_english))
            all += std::string("\n  ") + c.code + ": " + fault;
    return all;
}

}  // namespace zktest
