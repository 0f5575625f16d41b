// The player cards' artwork taken from the game's own sprite files: a
// letter font, rank-name glyphs and record glyphs, cut out of the decoded
// sheets and packed into one atlas.
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// One glyph: a source rectangle in one of the seven textures (sheets 0..5,
// then the atlas as 6), and where it sits in its cell.
struct CardSprite {
    int32_t texture = 0;  // -1: nothing to draw
    float x = 0, y = 0, w = 0, h = 0;
    float top = 0;   // from the top of the glyph's cell to the top of the rectangle
    float cell = 0;  // the cell's height
};

constexpr int kCardSpriteCount = 186;
constexpr int kCardTextureCount = 7;
constexpr int kCardAtlas = 6;

// Pixels as bytes R, G, B, A in memory (a 32-bit word with red lowest),
// rows from the top.
struct CardPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    bool empty() const { return pixels.empty(); }
};

// The 512 x 512 atlas with its packing cursor: boxes go left to right in
// rows, 2 pixels apart.
struct CardAtlas {
    CardPicture picture;
    int x = 1, y = 1;
    int row_height = 0;

    CardAtlas();
};

// What the loader makes of a game image before any texture exists.
struct CardPictures {
    CardPicture sheets[6];  // empty where a sheet is absent
    CardAtlas atlas;
    CardSprite sprites[kCardSpriteCount];
    bool record_glyphs = false;
};

struct CardSprites {
    bool ready = false;
    bool record_glyphs = false;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* textures[kCardTextureCount] = {};
    CardSprite sprites[kCardSpriteCount];
};

// Looks a file up in the game data's packed archive (a 256-byte header per
// file: the data size at +12, the name at +128, the data after it). On a
// name match the offset and size are stored; true only when the data lies
// wholly inside [begin, end).
bool find_packed_file(const uint8_t* begin, const uint8_t* end, const char* name, size_t* offset, size_t* size);

// The board's texture formats, decoded to a picture (stored row y becomes
// row height - 1 - y). The data must hold the whole texture.
CardPicture decode_twiddled_4444(const uint8_t* data, int width, int height);
CardPicture decode_vq_4444(const uint8_t* data, int width, int height);

// Decodes the sheets and cuts the sprites; false when the image lacks the
// name font or the game sheets.
bool make_card_pictures(const std::vector<uint8_t>& image, CardPictures& out);

// Cuts the bright pixels of a box of sheet 1 into the atlas.
void card_sprite_glyph_box(CardSprite& sprite, const CardPicture& sheet, CardAtlas& atlas, int x0, int y0, int x1,
                           int y1);
// Cuts the glyphs of a sheet laid out as `rows` x 5 cells of side `side`.
void card_sprite_sheet_glyphs(CardAtlas& atlas, const CardPicture& sheet, CardSprite* first, int rows = 5,
                              float side = 51.2f);

// Rebuilds the state's textures for a renderer from the game data image;
// success shows in `ready`.
void load_card_sprites(CardSprites& state, SDL_Renderer* renderer, const std::vector<uint8_t>& image);
void release_card_sprites(CardSprites& state);
