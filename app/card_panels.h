// The card panels over the picture: which drawer shows them this turn (the
// game's own card sprites, the menu layer's panels, or none because the game
// draws its own), and the sprite set with the game image it was made from.
#pragma once

#include "app/shell_menus.h"
#include "customise/card_drawing.h"
#include "customise/card_sprites.h"

#include <cstddef>
#include <cstdint>

namespace orvex2 {
struct Edition;
}

// Main thread only; the sprites' textures belong to the window's renderer.
struct CardPanelState {
    CardSprites sprites;
    const std::uint8_t* made_from = nullptr;  // the game image's bytes the sprites were cut from
    std::size_t made_from_size = 0;
    bool reload = false;   // the renderer lost its textures
    bool letters = false;  // ZK4PLAY_CARD_LETTERS: the name font everywhere
};

// The two editions whose game draws its own card panels.
bool game_draws_cards(const orvex2::Edition* edition);
// The edition whose card places leave the top of the screen to the game's
// own banner (the one that also has the ZK1 models).
bool compact_cards(const orvex2::Edition* edition);

// A side's record for the sprite drawer.
CardPanelInfo card_info(const PanelSide& side, bool panels);

// True when the sprites must be made again for this game image.
bool sprites_stale(const CardPanelState& state, const std::vector<std::uint8_t>& image);
