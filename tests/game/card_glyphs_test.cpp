// The font picture's layout, the accented glyphs and the English labels.
#include "game/card_glyphs.h"

#include "tests/game/font_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace gametest;
using orvex2::GlyphGrid;

TEST(FontPicture, TexelOfAGlyphCell)
{
    // Row 0, column 0 of "A": cell x 8, y 32, so texel (8, 95); its 2 x 2
    // block (4, 47) twiddles to 1141 and the texel is number 1 within it.
    std::vector<uint8_t> font(orvex2::kFontSize);
    font[2048 + 1141] = 2;
    font[2 * 8 + 2 * 1 + 1] = 0x80;
    GlyphGrid g = orvex2::read_glyph(font.data(), 'A');
    GlyphGrid expected{};
    expected[0][0] = true;
    EXPECT_EQ(g, expected);
    EXPECT_EQ(orvex2::twiddle(127, 0), 0x2AAAu);
    EXPECT_EQ(orvex2::twiddle(0, 127), 0x1555u);
}

TEST(FontPicture, PatternTableNeedsEveryPattern)
{
    std::vector<uint8_t> font = blank_font();
    std::array<uint8_t, 16> table;
    ASSERT_TRUE(orvex2::pattern_table(font.data(), table));
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(table[p], p == 0 ? 0 : p);
    font[5 * 8 + 1] = 0;  // entry 5 now draws pattern 4, which entry 4 drew first
    EXPECT_FALSE(orvex2::pattern_table(font.data(), table));

    // A glyph written through the table reads back the same.
    font = blank_font();
    GlyphGrid g = grid({"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#..", "......#.", ".......#",
                        "########", "#.#.#.#.", ".#.#.#.#", "........", "##..##..", "..##..##", "#......#", ".######."});
    draw(font, '~', g);
    EXPECT_EQ(orvex2::read_glyph(font.data(), '~'), g);
    EXPECT_EQ(orvex2::read_glyph(font.data(), '}'), GlyphGrid{});
}

const GlyphGrid kCapitalE = grid({"........", "........", "######..", "##......", "##......", "##......", "#####...",
                                  "##......", "##......", "##......", "######.."});

TEST(AccentGlyphs, CapitalIsSqueezedUnderItsMark)
{
    // Rows 4-5 repeat, then (after the move) 5-6 again, then two blank rows.
    EXPECT_EQ(orvex2::add_mark(kCapitalE, 'E', 0),
              grid({"........", "....##..", "...##...", "........", "######..", "##......", "#####...", "##......",
                    "##......", "##......", "######.."}));
    // The ring of a capital starts a row higher.
    EXPECT_EQ(orvex2::add_mark(kCapitalE, 'A', 5),
              grid({"..###...", "..#.#...", "..###...", "........", "######..", "##......", "#####...", "##......",
                    "##......", "##......", "######.."}));
}

TEST(AccentGlyphs, SmallLettersAndTheOtherMarks)
{
    const GlyphGrid i = grid({"........", "........", "...##...", "........", "........", "..###...", "...##...",
                              "...##...", "...##...", "...##...", "..####.."});
    EXPECT_EQ(orvex2::add_mark(i, 'i', 0), grid({"........", "........", "....##..", "...##...", "........", "........",
                                                 "........", "........", "...##...", "...##...", "..####.."}));
    EXPECT_EQ(orvex2::add_mark(i, 'i', 12), grid({"........", "........", "........", "........", "........",
                                                  "........", "........", "........", "...##...", "...##...",
                                                  "..####.."}));
    const GlyphGrid a = grid({"........", "........", "........", "........", "........", ".####...", "....##..",
                              ".#####..", "##..##..", ".#####.."});
    GlyphGrid ring = a;
    ring[1] = grid({"..###..."})[0];
    ring[2] = grid({"..#.#..."})[0];
    ring[3] = grid({"..###..."})[0];
    EXPECT_EQ(orvex2::add_mark(a, 'a', 5), ring);
    GlyphGrid grave = a;
    grave[2] = grid({"..##...."})[0];
    grave[3] = grid({"...##..."})[0];
    EXPECT_EQ(orvex2::add_mark(a, 'a', 1), grave);

    GlyphGrid tail = a;
    tail[15] = grid({"...##..."})[0];
    EXPECT_EQ(orvex2::add_mark(a, 'c', 9), tail);
    tail[15] = grid({".....##."})[0];
    EXPECT_EQ(orvex2::add_mark(a, 'a', 10), tail);

    GlyphGrid l{}, stroked{}, capital{};
    stroked[8] = grid({"..####.."})[0];
    stroked[9] = grid({"####...."})[0];
    EXPECT_EQ(orvex2::add_mark(l, 'l', 11), stroked);
    capital[6] = stroked[8];
    capital[7] = stroked[9];
    EXPECT_EQ(orvex2::add_mark(l, 'L', 11), capital);

    GlyphGrid s = orvex2::add_mark(a, 's', 13);
    EXPECT_EQ(s[1], grid({".####..."})[0]);
    EXPECT_EQ(s[15], GlyphGrid{}[0]);
}

TEST(AccentGlyphs, TurnedHalfATurn)
{
    GlyphGrid q{};
    q[0][3] = true;   // rows 0 and 15 fall off
    q[1][0] = true;   // to row 14, columns 6 and 7
    q[3][6] = true;   // to row 12, column 0
    q[14][5] = true;  // to row 1, column 1
    q[15][2] = true;
    GlyphGrid t{};
    t[14][6] = t[14][7] = true;
    t[12][0] = true;
    t[1][1] = true;
    EXPECT_EQ(orvex2::add_mark(q, '?', 14), t);
}

TEST(AccentGlyphs, AccentTable)
{
    struct Case {
        uint32_t code_point;
        char base;
        uint32_t kind;
    } cases[] = {{0xC9, 'E', 0}, {0xE5, 'a', 5}, {0x131, 'i', 12}, {0x130, 'I', 8}, {0xBF, '?', 14}, {0xDF, 's', 13}};
    for (const Case& c : cases) {
        const orvex2::AccentEntry* e = orvex2::find_accent(c.code_point);
        ASSERT_NE(e, nullptr) << c.code_point;
        EXPECT_EQ(e->base, c.base);
        EXPECT_EQ(e->kind, c.kind);
    }
    EXPECT_EQ(orvex2::find_accent(0x20AC), nullptr);

    std::vector<uint8_t> font = blank_font();
    draw(font, 'E', kCapitalE);
    ASSERT_TRUE(orvex2::draw_spare_glyphs(font, {{0xC9, '`'}}));
    EXPECT_EQ(orvex2::read_glyph(font.data(), '`'), orvex2::add_mark(kCapitalE, 'E', 0));
    EXPECT_EQ(orvex2::read_glyph(font.data(), 'E'), kCapitalE);
    EXPECT_FALSE(orvex2::draw_spare_glyphs(font, {{0x20AC, '{'}}));
}

uint16_t label_texel(const std::vector<uint8_t>& label, int x, int y)
{
    uint32_t i = orvex2::twiddle(x, 127 - y);
    return static_cast<uint16_t>(label[2 * i] | label[2 * i + 1] << 8);
}

TEST(LabelPicture, ErasedAndDrawnWithTheFontsLetters)
{
    // Every letter a full-width block of rows 2-14; "W" has no ink.
    std::vector<uint8_t> font = blank_font();
    GlyphGrid block{};
    for (int r = 2; r <= 14; ++r)
        block[r].fill(true);
    for (char c : std::string_view("GAMESXPVLYIN"))
        draw(font, c, block);
    std::vector<uint8_t> label(orvex2::kLabelSize);
    for (size_t k = 0; k < label.size(); k += 2)
        label[k] = 0x34, label[k + 1] = 0x12;
    orvex2::draw_labels(label, font.data());

    EXPECT_EQ(label_texel(label, 40, 5), 0x1234);    // outside every box
    EXPECT_EQ(label_texel(label, 103, 5), 0x1234);   // between two boxes
    EXPECT_EQ(label_texel(label, 117, 14), 0x0FFF);  // the box without a label
    // "GAMES" from x 41, letters 8 wide with one blank column, glyph row l at
    // y = 14 - 14 + l.
    EXPECT_EQ(label_texel(label, 41, 2), 0xFFFF);
    EXPECT_EQ(label_texel(label, 48, 14), 0xFFFF);
    EXPECT_EQ(label_texel(label, 49, 5), 0x0FFF);
    EXPECT_EQ(label_texel(label, 50, 5), 0xFFFF);
    EXPECT_EQ(label_texel(label, 41, 1), 0x0FFF);
    // "PLAYS" ends past its box: cut two columns past x1 (108).
    EXPECT_EQ(label_texel(label, 110, 79), 0xFFFF);
    EXPECT_EQ(label_texel(label, 111, 79), 0x1234);
    // "WINS": W has no ink and moves on 5 columns.
    EXPECT_EQ(label_texel(label, 45, 60), 0x0FFF);
    EXPECT_EQ(label_texel(label, 46, 60), 0xFFFF);
    EXPECT_EQ(label_texel(label, 95, 60), 0x0FFF);  // the lone "W" box stays blank
}

} // namespace
