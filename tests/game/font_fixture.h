// A synthetic font picture in the game's VQ layout: codebook entry e (0-15)
// draws the 2 x 2 ink pattern e, so every pattern is there; glyphs are drawn
// from 16-row pictures of "#" and ".".
#pragma once

#include "game/card_glyphs.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace gametest {

inline orvex2::GlyphGrid grid(std::initializer_list<std::string_view> rows)
{
    orvex2::GlyphGrid g{};
    int r = 0;
    for (std::string_view row : rows) {
        for (size_t c = 0; c < 8 && c < row.size(); ++c)
            g[r][c] = row[c] == '#';
        ++r;
    }
    return g;
}

inline std::vector<uint8_t> blank_font()
{
    std::vector<uint8_t> font(orvex2::kFontSize);
    for (int e = 0; e < 16; ++e)
        for (int n = 0; n < 4; ++n)
            font[e * 8 + 2 * n + 1] = (e >> n & 1) ? 0x80 : 0;
    return font;
}

inline void draw(std::vector<uint8_t>& font, int character, const orvex2::GlyphGrid& g)
{
    std::array<uint8_t, 16> table;
    orvex2::pattern_table(font.data(), table);
    orvex2::write_glyph(font.data(), character, g, table);
}

} // namespace gametest
