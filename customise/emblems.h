// The card emblems of the last edition: pictures in the game's own ROM image
// (a table of 174 entries and their pixels in the packed file spr_emb.bin),
// converted once into one texture, the emblem sheet, and drawn from it.
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int kEmblemCount = 174;
inline constexpr int kEmblemSheetWidth = 512;
inline constexpr int kEmblemSheetHeight = 352;

// The sheet and what it was made from; the shell keeps it for the run and
// destroys the texture with its other textures.
struct EmblemSheet {
    SDL_Texture* texture = nullptr;
    const std::uint8_t* made_from = nullptr;
    std::size_t made_from_size = 0;
    bool first_use = true;
};

// The sheet's pixels (red in the low byte, emblem j in the 32 x 32 square at
// column j % 16, row j / 16, each turned upright); empty unless the set is
// the last edition's and its image holds a whole, well-formed emblem table.
std::vector<std::uint32_t> emblem_pixels(const std::vector<std::uint8_t>& image, const char* set_name);

// One of the board's 16-bit texel formats (0 1-5-5-5, 1 5-6-5, 2 4-4-4-4) as
// a 32-bit pixel.
std::uint32_t emblem_texel(std::uint16_t texel, int format);

// Draws emblem 1..174 into the box, making the sheet first when the game
// image is new; false when nothing was drawn.
bool draw_emblem(EmblemSheet& sheet, SDL_Renderer* renderer, const std::vector<std::uint8_t>& image,
                 const char* set_name, int emblem, const SDL_FRect& box);
void release_emblem_sheet(EmblemSheet& sheet);
