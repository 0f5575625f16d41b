// Two of the game's pictures in video RAM changed for the card texts: accented
// letters drawn into five spare cells of the game's font, and (Halvane) the
// card-stats labels redrawn in English with the game's own letters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace orvex2 {

class Board;

// A picture found in video RAM by its hashes (find_vram_block).
struct VramPicture {
    uint32_t length;
    uint32_t anchor;
    uint32_t prefilter;
    uint64_t anchor_hash;
    uint64_t block_hash;
};

inline constexpr VramPicture kFontPicture = {0x1800, 0xB80, 0x5267D102, 0x5A2AD38E5DF82F8B, 0x8E470361D7F97D45};
inline constexpr VramPicture kLabelPicture = {0x8000, 0x260, 0x18BCBAF8, 0xE25983EC4663E101, 0xDA033943594A4010};

inline constexpr size_t kFontSize = 0x1800;
inline constexpr size_t kLabelSize = 0x8000;
// The five characters whose glyphs are redrawn, in the order they are handed out.
inline constexpr char kSpareGlyphs[5] = {'`', '{', '}', '|', '~'};

int64_t find_picture(const Board& board, const VramPicture& picture);

// The index of texel (x, v) of a twiddled 128 x 128 picture.
uint32_t twiddle(uint32_t x, uint32_t v);

// A glyph cell, row 0 at the top: true where the glyph has ink.
using GlyphGrid = std::array<std::array<bool, 8>, 16>;

// The font picture is VQ-compressed: 256 codebook entries of four 16-bit
// texels, then one index byte per 2 x 2 block. Characters 32-159.
GlyphGrid read_glyph(const uint8_t* font, int character);
// Per ink pattern of a 2 x 2 block, the first codebook entry that draws it;
// false when the codebook lacks one.
bool pattern_table(const uint8_t* font, std::array<uint8_t, 16>& table);
void write_glyph(uint8_t* font, int character, const GlyphGrid& glyph, const std::array<uint8_t, 16>& table);

struct AccentEntry {
    uint32_t code_point;
    char base;
    uint32_t kind;
};
// The last entry for the code point, or null.
const AccentEntry* find_accent(uint32_t code_point);
// The base letter's glyph with the mark of `kind` added.
GlyphGrid add_mark(GlyphGrid glyph, char base, uint32_t kind);

// Draws each code point's letter into its spare character's cell; false
// (the font untouched or half drawn; the caller drops it) when a pattern or
// a letter is missing.
bool draw_spare_glyphs(std::vector<uint8_t>& font, const std::map<uint32_t, char>& slots);
// Erases the Japanese labels and draws the English ones with the font's glyphs.
void draw_labels(std::vector<uint8_t>& label, const uint8_t* font);

} // namespace orvex2
