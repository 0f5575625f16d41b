// Drawing the players' cards.
#include "customise/card_drawing.h"

#include <cstdint>

namespace {

// Glyph g of glyph sheet s (0..2) is sprite 96 + 25 s + g.
constexpr int glyph(int sheet, int g) { return 96 + 25 * sheet + g; }

// The titles' glyphs, levels 20 to 30.
const std::vector<int>& title_glyphs(int t)
{
    // Entry t belongs to level 20 + t, so t must lie in 0..10; card_rank_glyph_numbers clamps the
    // upper end. Entry 0 starts with glyph(2, 7), which is sprite 96 + 50 + 7 = 153.
    static const std::vector<int> titles[11] = {
        {glyph(2, 7), glyph(2, 5)},  {glyph(2, 6), glyph(2, 5)},  {glyph(0, 17), glyph(2, 5)},
        {glyph(0, 16), glyph(2, 3)}, {glyph(2, 1), glyph(2, 3)},  {glyph(0, 23), glyph(2, 3)},
        {glyph(0, 15), glyph(2, 2)}, {glyph(2, 0), glyph(2, 2)},  {glyph(0, 21), glyph(2, 2)},
        {glyph(1, 15), glyph(0, 12), glyph(0, 17)},               {glyph(0, 12), glyph(0, 17)},
    };
    return titles[t];
}

// Maps the virtual 640 x 480 screen to the renderer: a virtual point v lands at origin + v * k.
// The origin is already in renderer units and must not be scaled again.
struct Screen {
    float k;
    SDL_FPoint origin;
};

struct Colour {
    Uint8 r, g, b, a;
};

// Blending has to be switched on here, because SDL fills without it by default and a colour with
// alpha 200 would cover the picture completely.
void fill_box(SDL_Renderer* renderer, const Screen& s, float x, float y, float w, float h, Colour c)
{
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
    SDL_FRect r{s.origin.x + x * s.k, s.origin.y + y * s.k, w * s.k, h * s.k};
    SDL_RenderFillRectF(renderer, &r);
}

// Rounds a fraction in 0..1 to a byte: 0.85 gives 217.25, cut to 217, and 1.0 gives 255.5, cut to
// 255, so the top end does not wrap.
Uint8 unit(float f) { return static_cast<Uint8>(f * 255.0f + 0.5f); }

// The two forms differ because the glyph font has its own sprite for 'R': 3 wins and 1 loss give
// "3W 1L R75%" for glyphs and "3W 1L 75%" for letters.
std::string record_text(int wins, int losses, bool glyphs)
{
    return std::to_string(wins) + "W " + std::to_string(losses) + (glyphs ? "L R" : "L ") +
           std::to_string(card_win_percent(wins, losses)) + "%";
}

std::string streak_text(int streak)
{
    return std::to_string(streak) + (streak == 1 ? " WIN" : " WINS");
}

// Lays out one card at a time in virtual units. It keeps the sprite state by reference and is
// built afresh for each draw_card_panels call, so it must not outlive that state.
class CardPainter {
public:
    CardPainter(const CardSprites& state, SDL_Renderer* renderer, Screen screen, bool sprites)
        : state(state), renderer(renderer), s(screen), sprites(sprites)
    {
    }

    // The returned width, in virtual units, lets card_mode_2 put the rank right after the name.
    float name(const std::string& text, float x, float y, float size, bool right)
    {
        return draw_card_name_text(state, renderer, text, x, y, size, s.k, s.origin, right);
    }

    // Falls back to the letter font when the record sheet was not loaded, since
    // draw_card_record_text draws nothing in that case.
    void record(int wins, int losses, float x, float y, float size, bool right)
    {
        if (state.record_glyphs && sprites)
            draw_card_record_text(state, renderer, record_text(wins, losses, true), x, y, size, s.k, s.origin, right);
        else
            name(record_text(wins, losses, false), x, y, size, right);
    }

    // A rank plate: a black shadow, then the glyphs in white.
    void plate(int rank, float x, float y, float size, float spacing, bool right)
    {
        // The shadow reuses the glyphs themselves: colour modulation of 0 blackens the texels but
        // keeps their alpha. The modulation must go back to 255 afterwards, because it sticks to
        // the atlas, which also holds the record glyphs.
        CardSpriteRun run = card_rank_glyphs(state, rank);
        SDL_Texture* atlas = state.textures[kCardAtlas];
        if (atlas)
            SDL_SetTextureColorMod(atlas, 0, 0, 0);
        draw_card_sprites(state, renderer, run, x + 1.2f, y + 1.2f, size, s.k, s.origin, right, spacing, true);
        if (atlas)
            SDL_SetTextureColorMod(atlas, 255, 255, 255);
        draw_card_sprites(state, renderer, run, x, y, size, s.k, s.origin, right, spacing, true);
    }

    // With edition_flag no box is drawn and only the text positions change; without it the card
    // brings its own 241 x 62 box with a 4-unit colour strip on the outer edge.
    void card_mode_1(int side, const CardPanelInfo& card, bool edition_flag)
    {
        float top, name_x, name_y, right_edge;
        if (!edition_flag) {
            float left = side == 0 ? 6 : 392;
            top = 26;
            fill_box(renderer, s, left, top, 241, 62, {11, 20, 48, 200});
            fill_box(renderer, s, side == 0 ? left : left + 237, top, 4, 62,
                     side == 0 ? Colour{232, 53, 43, 255} : Colour{58, 92, 255, 255});
            // The text keeps clear of the strip, which lies at the left end of the left card and
            // at the right end of the right one; hence 10 against 6 here and 235 against 231 for
            // the right edge.
            name_x = side == 0 ? left + 10 : left + 6;
            name_y = top + 6;
            right_edge = side == 0 ? left + 235 : left + 231;
        } else {
            top = 5;
            name_y = 11;
            name_x = side == 0 ? 30 : 390;
            right_edge = side == 0 ? 249 : 609;
        }
        name(card.name, name_x, name_y, 22, false);
        // Letters mode puts the rank name on the left and the record on the right of the same row.
        // A negative rank leaves out only the rank.
        if (!sprites) {
            if (card.rank >= 0)
                name(card.rank_name, name_x + 2, top + 42, 13, false);
            record(card.wins, card.losses, right_edge, top + 43, 12, true);
            return;
        }
        // A plate's y is its vertical centre, so size 32 at top + 16 fills the band from top to
        // top + 32.
        if (card.rank >= 0)
            plate(card.rank, right_edge, top + 16, 32, 1.0f, true);
        // This form puts the number of games in front, as in "4M 3W 1L R75%", and needs the glyph
        // font for its 'M'.
        if (edition_flag && state.record_glyphs) {
            std::string text = std::to_string(card.wins + card.losses) + "M " + record_text(card.wins, card.losses, true);
            draw_card_record_text(state, renderer, text, name_x + 2, top + 43, 14, s.k, s.origin, false);
        } else {
            record(card.wins, card.losses, name_x + 2, top + 41, 17, false);
        }
    }

    // Puts the rank 6 units past the inner end of the name. With width 100 the left side gives 8 +
    // 100 + 6 = 114 and the right side 632 - 100 - 6 = 526. The heights differ because a plate is
    // centred on its y while letters hang from theirs: 82 + 11 / 2 is close to 88.
    void name_line_rank(int side, const CardPanelInfo& card, float x, float width)
    {
        float at = side == 0 ? x + width + 6 : x - width - 6;
        if (sprites)
            plate(card.rank, at, 88, 17, 0.5f, side == 1);
        else
            name(card.rank_name, at, 82, 11, side == 1);
    }

    void rank_panel(int side, const CardPanelInfo& card)
    {
        float p = side == 0 ? 8 : 382;
        fill_box(renderer, s, p, 372, 250, 26, {70, 74, 84, 170});
        if (side == 0)
            record(card.wins, card.losses, p + 8, 377, 15, false);
        else
            record(card.wins, card.losses, p + 242, 377, 15, true);

        // The bar fades from the outer end to the inner one.
        float outer = side == 0 ? 8 : 632, inner = side == 0 ? 258 : 382;
        // The inner colours have alpha 0, so the bar melts into the picture instead of ending in
        // an edge.
        SDL_Color oc = side == 0 ? SDL_Color{unit(0.85f), unit(0.08f), unit(0.05f), unit(0.95f)}
                                 : SDL_Color{unit(0.15f), unit(0.35f), unit(1.0f), unit(0.95f)};
        SDL_Color ic = side == 0 ? SDL_Color{unit(1.0f), unit(0.8f), unit(0.1f), 0}
                                 : SDL_Color{unit(0.3f), unit(0.9f), unit(1.0f), 0};
        auto at = [&](float u, float v) { return SDL_FPoint{s.origin.x + u * s.k, s.origin.y + v * s.k}; };
        // Corners run outer top, inner top, outer bottom, inner bottom. The two triangles share
        // the diagonal from corner 1 to corner 2, and SDL blends the corner colours across them.
        SDL_Vertex v[4] = {{at(outer, 404), oc, {0, 0}},
                           {at(inner, 404), ic, {0, 0}},
                           {at(outer, 436), oc, {0, 0}},
                           {at(inner, 436), ic, {0, 0}}};
        const int indices[6] = {0, 1, 2, 1, 3, 2};
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(renderer, nullptr, v, 4, indices, 6);

        // Sheet 5 is optional, so its texture may be null. The rank keeps its place at 56 or 584
        // either way, 8 units clear of the 40-unit badge.
        if (SDL_Texture* badge = state.textures[5]) {
            SDL_FRect r{s.origin.x + (side == 0 ? 8 : 592) * s.k, s.origin.y + 400 * s.k, 40 * s.k, 40 * s.k};
            SDL_RenderCopyF(renderer, badge, nullptr, &r);
        }
        float x = side == 0 ? 56 : 584;
        if (sprites)
            plate(card.rank, x, 420, 34, 3.0f, side == 1);
        else
            name(card.rank_name, x, 408, 24, side == 1);
    }

    // The flag alone decides where the rank goes: into the panel when set, beside the name when
    // not. A streak adds its own line at y 97 only while the flag is clear.
    void card_mode_2(int side, const CardPanelInfo& card, bool rank_panel_flag)
    {
        float x = side == 0 ? 8 : 632;
        bool right = side == 1;
        float width = name(card.name, x, 81, 13, right);
        if (card.streak > 0 && !rank_panel_flag) {
            name(streak_text(card.streak), x, 97, 13, right);
            if (card.rank >= 0)
                name_line_rank(side, card, x, width);
        } else if (card.streak > 0) {
            if (card.rank >= 0)
                rank_panel(side, card);
        } else if (card.rank >= 0) {
            if (rank_panel_flag)
                rank_panel(side, card);
            else
                name_line_rank(side, card, x, width);
        }
    }

private:
    const CardSprites& state;
    SDL_Renderer* renderer;
    Screen s;
    bool sprites;
};

} // namespace

// Adding half the divisor rounds to nearest, with halves going up: 1 win and 7 losses give (100 +
// 4) / 8 = 13. The sum and the product are made in 64 bits so large counts cannot overflow, and no
// games give 0 instead of a division by zero.
int card_win_percent(int wins, int losses)
{
    long long games = static_cast<long long>(wins) + losses;
    if (games == 0)
        return 0;
    return static_cast<int>((100LL * wins + games / 2) / games);
}

// Measures the whole run first, because right alignment needs the width before the first sprite is
// placed. Each sprite is scaled by size / cell, so sprites cut from different cell sizes can share
// a run; cell must not be 0.
float draw_card_sprites(const CardSprites& state, SDL_Renderer* renderer, const CardSpriteRun& run, float x, float y,
                        float size, float scale, SDL_FPoint origin, bool right_aligned, float spacing, bool centred)
{
    float width = 0;
    for (const CardSprite* s : run)
        width += s->w * (size / s->cell) + spacing;
    // Spacing belongs between sprites only, so the one after the last is taken off again.
    if (!run.empty())
        width -= spacing;
    float pen = right_aligned ? x - width : x;
    for (const CardSprite* s : run) {
        float t = size / s->cell;
        SDL_Texture* texture = s->texture >= 0 && s->texture < kCardTextureCount ? state.textures[s->texture] : nullptr;
        // Blanks have no height or no texture; they are not drawn, yet the pen still moves past
        // them and keeps their room.
        if (s->h > 0 && texture) {
            SDL_Rect src{static_cast<int>(s->x), static_cast<int>(s->y), static_cast<int>(s->w), static_cast<int>(s->h)};
            // Centring uses the height of each sprite's own ink, whereas the other case keeps the
            // sprite's offset within its cell, so letters stay on one line.
            float top = centred ? y - 0.5f * s->h * t : y + s->top * t;
            SDL_FRect dst{origin.x + pen * scale, origin.y + top * scale, s->w * t * scale, s->h * t * scale};
            SDL_RenderCopyF(renderer, texture, &src, &dst);
        }
        pen += s->w * t + spacing;
    }
    return width;
}

float draw_card_name_text(const CardSprites& state, SDL_Renderer* renderer, const std::string& text, float x, float y,
                          float size, float scale, SDL_FPoint origin, bool right_aligned)
{
    CardSpriteRun run;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // Lower case shares the capitals' sprites: 'a' is 97 - 64 = 33, and so is 'A' with 65 -
        // 32. Bytes outside 32..127 become sprite 0, so a multi-byte UTF-8 character shows as
        // several of them. The unsigned cast keeps high bytes from turning negative.
        int sprite = c >= 'a' && c <= 'z' ? c - 64 : c >= 32 && c <= 127 ? c - 32 : 0;
        run.push_back(&state.sprites[sprite]);
    }
    // The negative spacing pulls letters together, by 0.88 units at size 22.
    return draw_card_sprites(state, renderer, run, x, y, size, scale, origin, right_aligned, size * -0.04f, false);
}

void draw_card_record_text(const CardSprites& state, SDL_Renderer* renderer, const std::string& text, float x,
                           float y, float size, float scale, SDL_FPoint origin, bool right_aligned)
{
    if (!state.record_glyphs)
        return;
    // Stands in for each character without a glyph, the space included. It is static because the
    // run holds only pointers.
    static const CardSprite space{-1, 0, 0, 4, 0, 0, 15};
    CardSpriteRun run;
    for (char c : text) {
        // These numbers must follow the order of kRecordBoxes, whose box i becomes sprite 171 + i;
        // '7' is 176 + 7 = 183.
        int sprite = c == 'W' ? 171 : c == 'L' ? 172 : c == 'R' ? 173 : c == '%' ? 174 : c == 'M' ? 175
                   : c >= '0' && c <= '9' ? 176 + (c - '0') : -1;
        run.push_back(sprite < 0 ? &space : &state.sprites[sprite]);
    }
    draw_card_sprites(state, renderer, run, x, y, size, scale, origin, right_aligned, 0.5f, false);
}

// Levels 0 to 9 count down and 11 to 19 count up: level 0 uses numeral 10 (sprite 105), level 9
// numeral 1 (96), level 11 numeral 2 (97) and level 19 numeral 10 again. Level 10 has a glyph of
// its own in place of a numeral, and levels above 30 take the last title.
std::vector<int> card_rank_glyph_numbers(int rank)
{
    if (rank < 0)
        return {};
    auto numeral = [](int n) { return glyph(0, n - 1); };
    if (rank <= 9)
        return {numeral(10 - rank), glyph(0, 10)};
    if (rank == 10)
        return {glyph(0, 19), glyph(0, 11)};
    if (rank <= 19)
        return {numeral(rank - 9), glyph(0, 11)};
    return title_glyphs(std::min(rank - 20, 10));
}

// The run points into state.sprites, so it is valid only while that state lives. A negative rank
// gives an empty run, which draws nothing.
CardSpriteRun card_rank_glyphs(const CardSprites& state, int rank)
{
    CardSpriteRun run;
    for (int n : card_rank_glyph_numbers(rank))
        run.push_back(&state.sprites[n]);
    return run;
}

void draw_card_panels(const CardSprites& state, SDL_Renderer* renderer, int mode, bool rank_panel,
                      const CardPanelInfo cards[2], const SDL_FRect& picture, bool edition_flag, bool use_sprites)
{
    // SDL textures can be used only with the renderer that made them, so a state loaded for
    // another one is refused.
    if (!state.ready || state.renderer != renderer || (mode != 1 && mode != 2))
        return;
    // Height sets the scale and the 4:3 part is centred across the width: a 1920 x 1080 picture
    // gives k = 2.25, a part 1440 wide and an origin 240 to the right.
    float k = picture.h / 480.0f;
    Screen screen{k, {picture.x + (picture.w - picture.h * 4.0f / 3.0f) * 0.5f, picture.y}};
    CardPainter painter(state, renderer, screen, use_sprites);
    for (int side = 0; side < 2; ++side) {
        const CardPanelInfo& card = cards[side];
        if (!card.present)
            continue;
        // Without full cards just the streak remains, in mode 2, and it moves up to y 81 where the
        // name would have been.
        if (!card.panels) {
            if (mode == 2 && card.streak > 0 && !rank_panel)
                painter.name(streak_text(card.streak), side == 0 ? 8 : 632, 81, 13, side == 1);
            continue;
        }
        if (mode == 1)
            painter.card_mode_1(side, card, edition_flag);
        else
            painter.card_mode_2(side, card, rank_panel);
    }
}
