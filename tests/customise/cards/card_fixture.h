// A synthetic game data image whose packed archive holds sprite files drawn
// here: a blocky letter font, rank glyph sheets and record glyphs.
#pragma once

#include "customise/card_sprites.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cardfix {

// The inverse of the decoders: a picture (rows from the top) as stored data.
std::vector<uint8_t> encode_twiddled(const CardPicture& picture);
std::vector<uint8_t> encode_vq(const CardPicture& picture);  // at most 256 distinct 2 x 2 blocks

uint32_t rgba(int r, int g, int b, int a);
CardPicture blank(int w, int h);
// Draws text in a 3 x 5 block font, each dot `dot` pixels square.
void draw_text(CardPicture& p, const std::string& text, int x, int y, int dot, uint32_t colour);

struct File {
    std::string name;
    std::vector<uint8_t> data;
};
// Packs the files one after another, each after a 256-byte header.
std::vector<uint8_t> archive(const std::vector<File>& files, size_t gap_blocks = 1);

struct Sheets {
    CardPicture name{}, card{}, glyphs[3]{}, badge{};
};
// The pictures the image is made from (what the loader should find again).
Sheets sheets();
// The whole image; `card_bytes` shortens spr_card.bin.
std::vector<uint8_t> game_image(const Sheets& s, size_t card_bytes = 32768);

} // namespace cardfix
