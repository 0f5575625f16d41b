// Rank levels and their names.
#include "customise/ranks.h"

namespace {

// Calling an empty std::function throws, so without a text source the names come out empty
// instead.
std::string text_of(const ranks::Texts& texts, int key)
{
    return texts.text ? texts.text(key) : std::string();
}

// The search resumes behind the inserted text, so an `n` that itself held "{n}" couldn't loop
// forever.
std::string fill_n(std::string pattern, const std::string& n)
{
    for (size_t at = pattern.find("{n}"); at != std::string::npos; at = pattern.find("{n}", at + n.size()))
        pattern.replace(at, 3, n);
    return pattern;
}

} // namespace

// Level 10 starts at 20 points, 11 at 18 + 2 * 3 = 24, 12 at 30 and 30 at 480. Both formulas give
// 20 at level 10.
int rank_start(int level)
{
    if (level < 0)
        level = 0;
    if (level > 30)
        level = 30;
    // Two points a level up to 1st dan; from there each level takes two
    // points more than the one before.
    return level <= 10 ? 2 * level : 18 + (level - 9) * (level - 8);
}

// Finds the first level whose successor starts above the points: 23 gives 10, 24 gives 11.
// Negative points give 0, and 480 or more give 30.
int rank_level(int points)
{
    for (int level = 0; level < 30; ++level)
        if (rank_start(level + 1) > points)
            return level;
    return 30;
}

std::string ordinal_text(unsigned n, const ranks::Texts& texts)
{
    std::string number = std::to_string(n);
    switch (texts.language) {
    case 0:
    case 13: {
        unsigned last = n % 10;
        return number + (last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th");
    }
    case 5: return number + ".\u00BA";
    case 6: return number + "\u00BA";
    case 7: return number + (n == 1 ? "er" : "e");
    case 8: return number + "-\u0439";
    case 9:
    case 11:
    case 12: return number + ".";
    case 10: return number + "\u00B0";
    default: return number;
    }
}

// Kyu count down and dan count up: level 0 is 10 kyu, 9 is 1 kyu, 11 is 2 dan, 19 is 10 dan. Level
// 10 has a text of its own. The clamp keeps title keys within 1015 to 1025.
std::string rank_name(int level, const ranks::Texts& texts)
{
    int c = level < 0 ? 0 : level > 30 ? 30 : level;
    if (level >= 20)
        return text_of(texts, 1015 + (c - 20));
    if (level == 10)
        return text_of(texts, 1014);
    if (level <= 9)
        return fill_n(text_of(texts, 1012), ordinal_text(static_cast<unsigned>(10 - c), texts));
    return fill_n(text_of(texts, 1013), ordinal_text(static_cast<unsigned>(level - 9), texts));
}

// A title has no number, so its whole name goes into `number` and `unit` is cleared of any earlier
// text.
void rank_parts(int level, std::string& number, std::string& unit, bool& is_title, const ranks::Texts& texts)
{
    int c = level < 0 ? 0 : level > 30 ? 30 : level;
    is_title = level > 19;
    if (level >= 20) {
        number = rank_name(c, texts);
        unit.clear();
    } else if (level <= 9) {
        number = std::to_string(10 - c);
        unit = text_of(texts, 1038);
    } else if (level == 10) {
        number = text_of(texts, 1040);
        unit = text_of(texts, 1039);
    } else {
        number = std::to_string(level - 9);
        unit = text_of(texts, 1039);
    }
}
