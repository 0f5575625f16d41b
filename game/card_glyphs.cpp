// The accented glyphs drawn into the game's font and the English labels of
// the card-stats picture.
#include "game/card_glyphs.h"

#include "board/board.h"
#include "game/patches.h"

#include <algorithm>
#include <string_view>

namespace orvex2 {

namespace {

// Redraws letters in a compressed font picture and paints English labels into a second,
// uncompressed one. A glyph travels through a GlyphGrid: read_glyph unpacks a cell, add_mark
// changes the grid, write_glyph packs it back. Packing picks existing codebook entries through
// pattern_table, so only index bytes change and the table stays valid from letter to letter. Both
// pictures are twiddled and count v from the bottom, hence the 127 - y. draw_labels takes its
// letters from the font through read_glyph too.
constexpr size_t kIndexBytes = 2048;

// Kinds: 0 acute, 1 grave, 2 circumflex, 3 diaeresis, 4 tilde, 5 ring,
// 6 (unused), 7 breve, 8 dot above, 9 cedilla, 10 ogonek, 11 stroke,
// 12 dotless, 13 sharp s, 14 turned.
constexpr AccentEntry kAccents[] = {
    {0xE1, 'a', 0},   {0xE9, 'e', 0},   {0xED, 'i', 0},   {0xF3, 'o', 0},   {0xFA, 'u', 0},
    {0x107, 'c', 0},  {0x144, 'n', 0},  {0x15B, 's', 0},  {0x17A, 'z', 0},  {0xC1, 'A', 0},
    {0xC9, 'E', 0},   {0xCD, 'I', 0},   {0xD3, 'O', 0},   {0xDA, 'U', 0},   {0x15A, 'S', 0},
    {0xE0, 'a', 1},   {0xE8, 'e', 1},   {0xEC, 'i', 1},   {0xF2, 'o', 1},   {0xF9, 'u', 1},
    {0xC0, 'A', 1},   {0xC8, 'E', 1},
    {0xE2, 'a', 2},   {0xEA, 'e', 2},   {0xEE, 'i', 2},   {0xF4, 'o', 2},   {0xFB, 'u', 2},
    {0xC2, 'A', 2},   {0xCA, 'E', 2},   {0xD4, 'O', 2},
    {0xE4, 'a', 3},   {0xEB, 'e', 3},   {0xEF, 'i', 3},   {0xF6, 'o', 3},   {0xFC, 'u', 3},
    {0xC4, 'A', 3},   {0xD6, 'O', 3},   {0xDC, 'U', 3},
    {0xE3, 'a', 4},   {0xF5, 'o', 4},   {0xF1, 'n', 4},   {0xC3, 'A', 4},   {0xD5, 'O', 4},
    {0xD1, 'N', 4},
    {0xE5, 'a', 5},
    {0x11F, 'g', 7},  {0x11E, 'G', 7},
    {0x17C, 'z', 8},  {0x17B, 'Z', 8},  {0x130, 'I', 8},
    {0xE7, 'c', 9},   {0x15F, 's', 9},  {0xC7, 'C', 9},   {0x15E, 'S', 9},
    {0x105, 'a', 10}, {0x119, 'e', 10},
    {0x142, 'l', 11}, {0x141, 'L', 11},
    {0x131, 'i', 12},
    {0xDF, 's', 13},
    {0xBF, '?', 14},  {0xA1, '!', 14},
};
static_assert(std::size(kAccents) == 62);

// Up to three rows per mark, "#" ink.
constexpr std::string_view kMarks[9][3] = {
    {"....##..", "...##..."},
    {"..##....", "...##..."},
    {"..###...", ".##.##.."},
    {".##.##..", ".##.##.."},
    {".###.##.", "##.###.."},
    {"..###...", "..#.#...", "..###..."},
    {".##.##..", "..###..."},
    {".#...#..", "..###..."},
    {"...##...", "...##..."},
};
constexpr std::string_view kStroke[2] = {"..####..", "####...."};
constexpr std::string_view kSharpS[16] = {
    "........", ".####...", "##..##..", "##..##..", "##.##...", "##.##...", "##..##..", "##...##.",
    "##...##.", "##...##.", "##...##.", "##..##..", "##.##...", "##......", "##......", "........",
};

// Only adds ink, so a mark merges with what the row already holds; callers clear rows first where
// that is unwanted.
void ink_row(std::array<bool, 8>& row, std::string_view picture)
{
    for (size_t c = 0; c < 8 && c < picture.size(); ++c)
        if (picture[c] == '#')
            row[c] = true;
}

// kind must be 0 to 8, the rows of kMarks. Marks of two rows leave the third text empty, and it is
// skipped.
void put_mark(GlyphGrid& g, uint32_t kind, int first_row)
{
    for (int k = 0; k < 3; ++k)
        if (!kMarks[kind][k].empty() && first_row + k < 16)
            ink_row(g[first_row + k], kMarks[kind][k]);
}

void clear_rows(GlyphGrid& g, int from, int to)
{
    for (int r = from; r <= to; ++r)
        g[r].fill(false);
}

// Room for a mark over a capital: up to three rows taken out where two
// neighbouring rows of the upper half repeat, the top moving down.
void squeeze(GlyphGrid& g)
{
    int gained = 0;
    auto pass = [&](int lowest) {
        for (int k = 7; k >= lowest && gained < 3; --k) {
            if (g[k - 1] != g[k])
                continue;
            // Row k is taken out by moving the rows above it down one. Going from k upward reads
            // each row before it is overwritten.
            for (int r = k; r >= 1; --r)
                g[r] = g[r - 1];
            g[0].fill(false);
            ++gained;
        }
    };
    // The first walk ends with rows 2 and 3. Only if it gains too little does a second one start
    // again from row 7 and also try rows 1 and 2.
    pass(3);
    if (gained < 3)
        pass(2);
}

// The texel number within a codebook entry and the index byte's offset.
uint32_t block_index(uint32_t x, uint32_t v)
{
    // The 256 codebook entries of 8 bytes fill the first 2048 bytes. One index byte covers 2 x 2
    // texels, so 64 x 64 of them follow and end at 6144, the 0x1800 of kFontSize.
    return static_cast<uint32_t>(kIndexBytes) + twiddle(x / 2, v / 2);
}

uint16_t font_texel(const uint8_t* font, uint32_t x, uint32_t v)
{
    uint32_t entry = font[block_index(x, v)];
    // Within an entry v counts first, as in twiddle: x 5 and v 2 give texel 2, at bytes 4 and 5 of
    // the entry.
    uint32_t n = 2 * (x % 2) + (v % 2);
    const uint8_t* t = font + entry * 8 + 2 * n;
    return static_cast<uint16_t>(t[0] | (t[1] << 8));
}

void cell_origin(int character, uint32_t& x, uint32_t& y)
{
    int c = std::clamp(character, 32, 159) - 32;
    x = 8 * (c % 16);
    y = 16 * (c / 16);
}

void put_texel(std::vector<uint8_t>& label, int x, int y, uint16_t value)
{
    if (x < 0 || x > 127 || y < 0 || y > 127)
        return;
    uint32_t i = twiddle(static_cast<uint32_t>(x), static_cast<uint32_t>(127 - y));
    label[2 * i] = static_cast<uint8_t>(value);
    label[2 * i + 1] = static_cast<uint8_t>(value >> 8);
}

struct LabelRect {
    int x0, y0, x1, y1;
    std::string_view text;
};

constexpr LabelRect kLabels[] = {
    {41, 0, 101, 14, "GAMES"}, {105, 0, 117, 14, ""},  {41, 16, 87, 30, "EXP"}, {93, 16, 123, 30, "AVG"},
    {41, 32, 86, 46, "GAMES"}, {93, 32, 122, 46, "GM"}, {41, 48, 85, 62, "WINS"}, {89, 48, 103, 62, "W"},
    {105, 48, 118, 62, "L"},   {69, 64, 108, 79, "PLAYS"},
};

} // namespace

int64_t find_picture(const Board& board, const VramPicture& p)
{
    return find_vram_block(board, p.length, p.anchor, p.prefilter, p.anchor_hash, p.block_hash);
}

uint32_t twiddle(uint32_t x, uint32_t v)
{
    uint32_t i = 0;
    // The bits of v go to the even places and those of x to the odd ones: x 3 and v 1 give 2 + 8 +
    // 1 = 11.
    for (int k = 0; k < 7; ++k) {
        i |= ((v >> k) & 1) << (2 * k);
        i |= ((x >> k) & 1) << (2 * k + 1);
    }
    return i;
}

GlyphGrid read_glyph(const uint8_t* font, int character)
{
    GlyphGrid g{};
    uint32_t cx, cy;
    cell_origin(character, cx, cy);
    for (uint32_t l = 0; l < 16; ++l)
        for (uint32_t c = 0; c < 8; ++c)
            g[l][c] = (font_texel(font, cx + c, 127 - (cy + l)) & 0x8000) != 0;
    return g;
}

bool pattern_table(const uint8_t* font, std::array<uint8_t, 16>& table)
{
    std::array<bool, 16> seen{};
    for (uint32_t e = 0; e < 256; ++e) {
        uint32_t pattern = 0;
        // Bit n of the pattern is bit 15, the ink, of texel n. write_glyph numbers its texels the
        // same way, and the two must stay alike.
        for (uint32_t n = 0; n < 4; ++n)
            if (font[e * 8 + 2 * n + 1] & 0x80)
                pattern |= 1u << n;
        if (!seen[pattern]) {
            seen[pattern] = true;
            table[pattern] = static_cast<uint8_t>(e);
        }
    }
    return std::all_of(seen.begin(), seen.end(), [](bool s) { return s; });
}

void write_glyph(uint8_t* font, int character, const GlyphGrid& glyph, const std::array<uint8_t, 16>& table)
{
    uint32_t cx, cy;
    cell_origin(character, cx, cy);
    uint32_t v_top = 127 - cy;  // the cell's row 0
    for (uint32_t x = cx; x < cx + 8; x += 2) {
        // cy is a multiple of 16, so v_top - 15 is even and the steps of 2 fall on whole index
        // blocks. For cy 32, v runs from 80 to 95, starting with the glyph's bottom rows, 15 and
        // 14.
        for (uint32_t v = v_top - 15; v <= v_top; v += 2) {
            uint32_t pattern = 0;
            for (uint32_t dx = 0; dx < 2; ++dx)
                for (uint32_t dv = 0; dv < 2; ++dv)
                    if (glyph[v_top - (v + dv)][x + dx - cx])
                        pattern |= 1u << (2 * dx + dv);
            font[block_index(x, v)] = table[pattern];
        }
    }
}

const AccentEntry* find_accent(uint32_t code_point)
{
    const AccentEntry* found = nullptr;
    for (const AccentEntry& e : kAccents)
        if (e.code_point == code_point)
            found = &e;
    return found;
}

GlyphGrid add_mark(GlyphGrid g, char base, uint32_t kind)
{
    bool capital = base >= 'A' && base <= 'Z';
    if (kind <= 8) {
        // The ring sits a row higher than the other marks.
        int lift = kind == 5 ? 1 : 0;
        if (base == 'i') {
            clear_rows(g, 0, 7);
            put_mark(g, kind, 2 - lift);
        } else if (capital) {
            // The squeeze must come first: it moves the letter's top down before rows 0 to 2 are
            // wiped.
            squeeze(g);
            clear_rows(g, 0, 2);
            put_mark(g, kind, 1 - lift);
        } else {
            put_mark(g, kind, 2 - lift);
        }
        return g;
    }
    switch (kind) {
    case 9:
    case 10:
        g[15].fill(false);
        g[15][kind == 9 ? 3 : 5] = g[15][kind == 9 ? 4 : 6] = true;
        break;
    case 11: {
        int row = capital ? 6 : 8;
        ink_row(g[row], kStroke[0]);
        ink_row(g[row + 1], kStroke[1]);
        break;
    }
    case 12:
        clear_rows(g, 0, 7);
        break;
    case 13:
        for (int r = 0; r < 16; ++r) {
            g[r].fill(false);
            ink_row(g[r], kSharpS[r]);
        }
        break;
    case 14: {
        // The half turn needs a second grid, as rows still to be read would otherwise be
        // overwritten. Row 1 takes row 14 and column 0 takes column 6; rows 0 and 15 stay blank.
        GlyphGrid t{};
        for (int k = 1; k <= 14; ++k) {
            for (int c = 0; c <= 6; ++c)
                t[k][c] = g[15 - k][6 - c];
            t[k][7] = g[15 - k][0];
        }
        g = t;
        break;
    }
    default:
        break;
    }
    return g;
}

bool draw_spare_glyphs(std::vector<uint8_t>& font, const std::map<uint32_t, char>& slots)
{
    if (font.size() < kFontSize)
        return false;
    std::array<uint8_t, 16> table;
    if (!pattern_table(font.data(), table))
        return false;
    for (const auto& [code_point, spare] : slots) {
        const AccentEntry* accent = find_accent(code_point);
        if (!accent)
            return false;
        GlyphGrid g = add_mark(read_glyph(font.data(), accent->base), accent->base, accent->kind);
        write_glyph(font.data(), static_cast<unsigned char>(spare), g, table);
    }
    return true;
}

void draw_labels(std::vector<uint8_t>& label, const uint8_t* font)
{
    if (label.size() < kLabelSize)
        return;
    // All areas are erased before any text, since text may run 2 columns past its area: 103 + 2
    // reaches 105, where the area of the L begins.
    for (const LabelRect& r : kLabels)
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x)
                put_texel(label, x, y, 0x0FFF);
    for (const LabelRect& r : kLabels) {
        int x = r.x0;
        for (char ch : r.text) {
            GlyphGrid g = read_glyph(font, static_cast<unsigned char>(ch));
            // Finds the first and last inked columns, so letters are set by their real width.
            // Without ink, last stays -1 and the text moves on 5 columns.
            int first = 8, last = -1;
            for (int l = 0; l < 16; ++l)
                for (int c = 0; c < 8; ++c)
                    if (g[l][c]) {
                        first = std::min(first, c);
                        last = std::max(last, c);
                    }
            if (last < 0) {
                x += 5;
                continue;
            }
            for (int l = 0; l < 16; ++l) {
                // Glyph row 14 lands on the area's bottom row; row 15 falls one below it.
                int y = r.y1 - 14 + l;
                for (int c = first; c <= last; ++c) {
                    int px = x + (c - first);
                    if (g[l][c] && px <= r.x1 + 2)
                        put_texel(label, px, y, 0xFFFF);
                }
            }
            // Ink in columns 1 to 5 advances x by 6: five columns and one blank.
            x += last - first + 2;
        }
    }
}

} // namespace orvex2
