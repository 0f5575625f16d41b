// The players' cards drawn over the game's picture with the game's own
// letters and glyphs, in a virtual 640 x 480 screen on the picture's 4:3 part.
#pragma once

#include "customise/card_sprites.h"

#include <SDL2/SDL.h>

#include <string>
#include <vector>

struct CardPanelInfo {
    bool present = false;
    std::string name;
    int rank = -1;          // rank level 0..30, -1 for none
    std::string rank_name;  // for letters mode
    int wins = 0;
    int losses = 0;
    bool panels = true;     // full cards, or only the win streak
    int streak = 0;
};

using CardSpriteRun = std::vector<const CardSprite*>;

// Both cards. `mode` 1 the card panels, 2 the fight strips; without
// `use_sprites` every text is drawn in the letter font.
void draw_card_panels(const CardSprites& state, SDL_Renderer* renderer, int mode, bool rank_panel,
                      const CardPanelInfo cards[2], const SDL_FRect& picture, bool edition_flag, bool use_sprites);

// A run of sprites from virtual (x, y) at `size` units per cell height;
// returns its width in virtual units.
float draw_card_sprites(const CardSprites& state, SDL_Renderer* renderer, const CardSpriteRun& run, float x, float y,
                        float size, float scale, SDL_FPoint origin, bool right_aligned, float spacing, bool centred);
float draw_card_name_text(const CardSprites& state, SDL_Renderer* renderer, const std::string& text, float x, float y,
                          float size, float scale, SDL_FPoint origin, bool right_aligned);
void draw_card_record_text(const CardSprites& state, SDL_Renderer* renderer, const std::string& text, float x,
                           float y, float size, float scale, SDL_FPoint origin, bool right_aligned);
// The rank-name glyphs of a rank level.
CardSpriteRun card_rank_glyphs(const CardSprites& state, int rank);
// The sprite numbers of card_rank_glyphs, for a level.
std::vector<int> card_rank_glyph_numbers(int rank);
// The percentage of wins, rounded: 2 wins and 1 loss give 67.
int card_win_percent(int wins, int losses);
