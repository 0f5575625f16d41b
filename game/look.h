// A fighter's look: the game's own customisation choices for two costumes,
// plus free colours of the player's own.
#pragma once

#include <cstdint>

namespace orvex2 {

// Free colours are 0 for none, else 0x1000000 + 0xRRGGBB (so black is a
// colour too); only the low 24 bits reach the game and the renderer.
struct Zk4Look {
    uint8_t items[4] = {};    // costume A's item per place, 0 none
    uint8_t colours[4] = {};  // costume A's colour choice per part
    uint8_t hair = 0;
    uint8_t eyes = 0;
    uint8_t zk1 = 0;          // shown as the first game's model (both costumes)
    uint8_t moves = 0;        // bits 0-1: the two changed moves (both costumes)
    uint32_t rgb[4] = {};     // own colours per part
    uint32_t hair_rgb = 0;
    uint32_t eye_rgb = 0;
    uint8_t own_b = 0;        // costume B has a look of its own, below
    uint8_t b_items[4] = {};
    uint8_t b_colours[4] = {};
    uint8_t b_hair = 0;
    uint8_t b_eyes = 0;
    uint32_t b_rgb[4] = {};
    uint32_t b_hair_rgb = 0;
    uint32_t b_eye_rgb = 0;

    bool operator==(const Zk4Look&) const = default;
};
// The fields in their order at their natural alignment.
static_assert(sizeof(Zk4Look) == 72);

} // namespace orvex2
