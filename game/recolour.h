// The fighters' own colours in the running game: written into the game's
// colour entries and fighter records, and handed to the renderer as texel
// masks with their colours. The mask table and the base colours are shared
// by the whole process.
#pragma once

#include "game/look.h"
#include "rend/tex_recolour.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace orvex2 {

class Board;

// Per fighter, variant (costume A or B, swapped for some fighters) and
// colour part: the texture's own base colour as 0x00RRGGBB, -1 unknown.
extern std::atomic<int32_t> base_colours[16][2][4];
// Incremented whenever a mask list or a base colour changes.
extern std::atomic<uint64_t> tex_colour_changes;

// Slot 0 the hair, 1 the eyes, 2-5 the look's four colours.
void make_tex_masks(int fighter, int variant, int slot, std::vector<TexMask> masks);
// A copy of the installed list.
std::vector<std::shared_ptr<const TexMask>> tex_masks(int fighter, int variant, int slot);
// Sets one base colour; counts a change.
void set_base_colour(int fighter, int variant, int part, int32_t colour);
// Empties every mask list and makes every base colour unknown (a table made
// for another game version).
void reset_tex_masks();

// The variant that holds costume `costume_b` of the fighter.
int costume_variant(int fighter, bool costume_b);

// `looks_1` and `looks_2` are null or 16 looks, one per fighter. Without
// `looks_1` every change is taken back.
void recolour_textures(Board& board, const Zk4Look* looks_1, const Zk4Look* looks_2, bool plain);

// The colour entry's shifts for a wanted colour over a base colour (-1
// unknown); `plain_entry` for an entry that holds a plain colour, `masked`
// when the renderer tints the texture itself.
struct ColourShifts {
    int lightness = 0, saturation = 0, hue = 0;
};
ColourShifts colour_shifts(uint32_t wanted, int32_t base, bool plain_entry, bool masked);

} // namespace orvex2
