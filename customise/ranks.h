// Rank levels from rank points, and the texts that name them.
#pragma once

#include <functional>
#include <string>

namespace ranks {

// The texts the rank names are made of, by their keys in the text tables
// (1012 "{n} kyu", 1013 "{n} dan", 1014 "1st dan", 1015..1025 the titles,
// 1038 "KYU", 1039 "DAN", 1040 "1"), in the language of index `language`
// (0 English ... 13 pseudo). The menus hand in their tables.
struct Texts {
    int language = 0;
    std::function<std::string(int key)> text;
};

} // namespace ranks

// 0..30: ten kyu ranks, ten dan ranks, eleven titles.
int rank_level(int points);
// The points at which a level begins (level clamped to 0..30).
int rank_start(int level);

std::string ordinal_text(unsigned n, const ranks::Texts& texts);
std::string rank_name(int level, const ranks::Texts& texts);
// The rank-up card's number and unit.
void rank_parts(int level, std::string& number, std::string& unit, bool& is_title, const ranks::Texts& texts);
