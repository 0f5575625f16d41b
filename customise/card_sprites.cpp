// Finding, decoding and cutting the cards' artwork.
#include "customise/card_sprites.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Reads a little-endian 16-bit texel with alpha in the top four bits, then red, green and blue,
// and returns red in the lowest byte, the layout make_texture names to SDL. Multiplying by 17
// spreads 0..15 evenly over 0..255: 0xF80A becomes 0xFFAA0088.
uint32_t texel_4444(const uint8_t* p)
{
    unsigned v = p[0] | p[1] << 8;
    auto expand = [](unsigned n) { return static_cast<uint32_t>(n & 15) * 17; };
    return expand(v >> 8) | expand(v >> 4) << 8 | expand(v) << 16 | expand(v >> 12) << 24;
}

// Bit 2k of the index is bit k of y, bit 2k+1 bit k of x.
size_t twiddle(unsigned x, unsigned y)
{
    // For example x = 3, y = 1 sets bits 1 and 3 from x and bit 0 from y, giving 11.
    size_t index = 0;
    for (unsigned k = 0; k < 16; ++k)
        index |= static_cast<size_t>((y >> k) & 1) << (2 * k) | static_cast<size_t>((x >> k) & 1) << (2 * k + 1);
    return index;
}

uint32_t alpha(uint32_t p) { return p >> 24; }

// Packs a w x h box of `sheet` at (sx, sy); `keep` says which pixels to copy.
template <typename Keep>
bool pack(CardAtlas& atlas, const CardPicture& sheet, int sx, int sy, int w, int h, Keep keep, CardSprite& sprite)
{
    // Sprites fill the atlas in rows. At x = 500 a box 20 wide would reach 520, so it starts a new
    // row below the tallest sprite of the current one. The gap of 2 pixels keeps linear filtering
    // from mixing in a neighbour.
    if (atlas.x + w > 511) {
        atlas.x = 1;
        atlas.y += atlas.row_height + 2;
        atlas.row_height = 0;
    }
    // On failure the sprite is left untouched, and both callers then turn it into a blank.
    if (w <= 0 || h <= 0 || atlas.y + h > 511)
        return false;
    // The test gets sheet coordinates, not box ones. Refused pixels stay at 0 in the atlas and are
    // therefore transparent.
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            if (keep(sx + col, sy + row))
                atlas.picture.pixels[static_cast<size_t>(atlas.y + row) * 512 + static_cast<size_t>(atlas.x + col)] =
                    sheet.pixels[static_cast<size_t>(sy + row) * static_cast<size_t>(sheet.width) +
                                 static_cast<size_t>(sx + col)];
    // Only the place and size are filled in here; cell and top depend on the kind of glyph and are
    // the caller's to set.
    sprite.texture = kCardAtlas;
    sprite.x = static_cast<float>(atlas.x);
    sprite.y = static_cast<float>(atlas.y);
    sprite.w = static_cast<float>(w);
    sprite.h = static_cast<float>(h);
    atlas.x += w + 2;
    atlas.row_height = std::max(atlas.row_height, h);
    return true;
}

// Both ends are inclusive, so a width is x1 - x0 + 1. The starting values make the first add set
// all four edges, and empty() relies on coordinates never being negative.
struct Box {
    int x0 = std::numeric_limits<int>::max(), y0 = std::numeric_limits<int>::max();
    int x1 = -1, y1 = -1;
    void add(int x, int y)
    {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    bool empty() const { return x1 < 0; }
};

// The name font: 32 x 32 cells, 16 a row, from character 32 up.
void cut_letters(const CardPicture& sheet, CardSprite* sprites)
{
    // The sheet is 128 pixels high and holds four rows of cells. For the last two rows, from
    // character 96 on, the clamped loop does not run and they become blanks, which is why
    // draw_card_name_text maps lower case to capitals.
    for (int i = 0; i < 96; ++i) {
        int cx = (i % 16) * 32, cy = (i / 16) * 32;
        Box box;
        for (int y = cy; y < std::min(cy + 32, sheet.height); ++y)
            for (int x = cx; x < cx + 32; ++x)
                if (alpha(sheet.pixels[static_cast<size_t>(y) * static_cast<size_t>(sheet.width) + static_cast<size_t>(x)]) >= 65)
                    box.add(x, y);
        CardSprite& s = sprites[i];
        s.texture = 0;
        s.cell = 32;
        // A cell without ink still needs a width, here 0.4 of the cell. The zero height stops
        // draw_card_sprites from drawing it.
        if (box.empty()) {
            s.x = static_cast<float>(cx);
            s.y = static_cast<float>(cy);
            s.w = 12.8f;
            s.h = 0;
            s.top = 0;
        } else {
            s.x = static_cast<float>(box.x0);
            s.y = static_cast<float>(box.y0);
            s.w = static_cast<float>(box.x1 - box.x0 + 1);
            s.h = static_cast<float>(box.y1 - box.y0 + 1);
            // Trimming removes the empty space above the letter, so its height is remembered here;
            // without it short letters would jump to the top of the line.
            s.top = static_cast<float>(box.y0 - cy);
        }
    }
}

// The record glyphs' boxes in sheet 1: W, L, R, %, M, then 0..9.
constexpr int kRecordBoxes[15][4] = {
    {89, 48, 103, 62}, {105, 48, 118, 62}, {93, 16, 123, 30}, {120, 1, 127, 14}, {41, 32, 87, 46},
    {121, 49, 127, 62}, {114, 66, 117, 78}, {121, 65, 127, 78}, {49, 89, 55, 102}, {57, 89, 63, 102},
    {65, 89, 71, 101},  {73, 81, 79, 94},   {81, 81, 87, 94},   {89, 81, 95, 94},  {97, 81, 103, 94},
};

// The sheets: file, offset, size, vector-quantised, needed bytes.
struct SheetSource {
    const char* file;
    // Counted from the start of the file's contents, after its 256-byte header.
    size_t offset;
    int width, height;
    bool vq;
    size_t bytes;
};
// The position in this table is also the texture number: 0 holds the letters, 1 the record glyphs,
// 2 to 4 the rank glyphs and 5 the badge. Sheets 2 to 4 lie back to back: 0x188800 + 18432 =
// 0x18D000.
constexpr SheetSource kSheets[6] = {
    {"spr_name.bin", 0, 512, 128, false, 131072},
    {"spr_card.bin", 0, 128, 128, false, 32768},
    {"spr_game.bin", 0x188800, 256, 256, true, 18432},
    {"spr_game.bin", 0x18D000, 256, 256, true, 18432},
    {"spr_game.bin", 0x191800, 256, 128, false, 65536},
    {"spr_nick_comm.bin", 0x4000, 64, 64, false, 8192},
};

} // namespace

// Zero is fully transparent, so gaps between packed sprites and pixels that pack leaves out stay
// invisible.
CardAtlas::CardAtlas()
{
    picture.width = picture.height = 512;
    picture.pixels.assign(512 * 512, 0);
}

// Looks for a header at each multiple of 256 bytes, with the name at +128, the size at +12 and the
// contents at +256. The first matching header decides, even if its contents turn out not to fit.
bool find_packed_file(const uint8_t* begin, const uint8_t* end, const char* name, size_t* offset, size_t* size)
{
    size_t n = static_cast<size_t>(end - begin), length = std::strlen(name);
    // Also protects the loop bound, an unsigned subtraction that would wrap to a huge value on a
    // short image.
    if (n < length + 257)
        return false;
    for (size_t h = 0; h <= n - length - 257; h += 256) {
        // The terminating zero takes part, so "spr_game.bin2" is another file.
        if (std::memcmp(begin + h + 128, name, length + 1) != 0)
            continue;
        // The size is little-endian. The top byte is widened before its shift, because as an int a
        // value of 128 or more would run into the sign bit.
        const uint8_t* w = begin + h + 12;
        uint32_t bytes = static_cast<uint32_t>(w[0] | w[1] << 8 | w[2] << 16) | static_cast<uint32_t>(w[3]) << 24;
        *offset = h + 256;
        *size = bytes;
        // Contents that run past the image give false, although offset and size have been written
        // by then; callers must go by the result.
        return *offset + bytes <= n;
    }
    return false;
}

// Needs 2 * width * height bytes of data and a shorter side that is a power of two. A picture that
// is not square is stored as square blocks along its longer side, each in twiddled order.
CardPicture decode_twiddled_4444(const uint8_t* data, int width, int height)
{
    CardPicture out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    unsigned side = static_cast<unsigned>(std::min(width, height));
    for (unsigned y = 0; y < static_cast<unsigned>(height); ++y)
        for (unsigned x = 0; x < static_cast<unsigned>(width); ++x) {
            // In a 512 x 128 sheet the side is 128, so pixel (130, 0) is in block 1 at index 16384
            // + twiddle(2, 0) = 16392.
            unsigned block = width >= height ? x / side : y / side;
            size_t index = static_cast<size_t>(side) * side * block + twiddle(x % side, y % side);
            // Rows are stored bottom up, so stored row 0 becomes the last row of the picture.
            out.pixels[static_cast<size_t>(height - 1 - static_cast<int>(y)) * static_cast<size_t>(width) + x] =
                texel_4444(data + 2 * index);
        }
    return out;
}

// The data starts with a 2048-byte table of 256 entries, each four texels of 2 bytes, followed by
// one byte per 2 x 2 block that picks an entry. A 256 x 256 sheet thus takes 2048 + 128 * 128 =
// 18432 bytes.
CardPicture decode_vq_4444(const uint8_t* data, int width, int height)
{
    CardPicture out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    unsigned side = static_cast<unsigned>(std::min(width, height)) / 2;
    for (unsigned y = 0; y < static_cast<unsigned>(height); ++y)
        for (unsigned x = 0; x < static_cast<unsigned>(width); ++x) {
            unsigned gx = x / 2, gy = y / 2;
            unsigned block = width >= height ? gx / side : gy / side;
            size_t index = 2048 + static_cast<size_t>(side) * side * block + twiddle(gx % side, gy % side);
            unsigned entry = data[index];
            // Texels in an entry run down the first column, then down the second. With entry 5, an
            // odd x and an even y, the texel is number 2, at byte 5 * 8 + 2 * 2 = 44.
            unsigned texel = (x % 2) * 2 + (y % 2);
            out.pixels[static_cast<size_t>(height - 1 - static_cast<int>(y)) * static_cast<size_t>(width) + x] =
                texel_4444(data + entry * 8 + texel * 2);
        }
    return out;
}

// Shrinks the given box to its bright, mostly opaque pixels, so dark or faint ones at the rim do
// not widen it. All pixels inside the shrunken box are copied, dark ones included.
void card_sprite_glyph_box(CardSprite& sprite, const CardPicture& sheet, CardAtlas& atlas, int x0, int y0, int x1,
                           int y1)
{
    Box box;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            uint32_t p = sheet.pixels[static_cast<size_t>(y) * static_cast<size_t>(sheet.width) + static_cast<size_t>(x)];
            unsigned brightest = std::max({p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF});
            if (alpha(p) > 128 && brightest > 160)
                box.add(x, y);
        }
    // With nothing bright enough the whole given box is used, so w and h stay positive.
    if (box.empty())
        box = {x0, y0, x1, y1};
    int w = box.x1 - box.x0 + 1, h = box.y1 - box.y0 + 1;
    sprite = CardSprite{};
    sprite.cell = 15;
    if (pack(atlas, sheet, box.x0, box.y0, w, h, [](int, int) { return true; }, sprite)) {
        // Lines up the bottoms at 14 of the cell's 15 units: a glyph 13 high starts at 1, one 15
        // high at -1.
        sprite.top = static_cast<float>(14 - h);
    } else {
        // When the atlas has no room the glyph becomes a blank 6 units wide, so the rest of the
        // text keeps its spacing.
        sprite.texture = -1;
        sprite.w = 6;
    }
}

// Cuts rows * 5 glyphs by connected ink instead of by plain grid cells, because a glyph may reach
// over its cell's edge. Pixels are grouped, groups are assigned to cells, and each cell's groups
// are packed as one sprite into first[0] onwards.
void card_sprite_sheet_glyphs(CardAtlas& atlas, const CardPicture& sheet, CardSprite* first, int rows, float side)
{
    const int w = sheet.width, h = sheet.height;
    auto opaque = [&](int x, int y) { return alpha(sheet.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]) > 64; };

    // 8-connected groups of opaque pixels; specks of 3 or fewer are noise.
    struct Component {
        std::vector<int> pixels;  // y * w + x
        double mx = 0, my = 0;
    };
    std::vector<Component> components;
    std::vector<uint8_t> seen(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (seen[static_cast<size_t>(start)] || !opaque(start % w, start / w))
            continue;
        Component c;
        stack.assign(1, start);
        // A pixel is marked when it is pushed, not when it is popped, so it cannot enter the stack
        // twice through two neighbours.
        seen[static_cast<size_t>(start)] = 1;
        while (!stack.empty()) {
            int i = stack.back();
            stack.pop_back();
            c.pixels.push_back(i);
            int x = i % w, y = i / w;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    int j = ny * w + nx;
                    if (!seen[static_cast<size_t>(j)] && opaque(nx, ny)) {
                        seen[static_cast<size_t>(j)] = 1;
                        stack.push_back(j);
                    }
                }
        }
        if (c.pixels.size() <= 3)
            continue;
        // The mean position decides which cell a group belongs to, so a stroke that pokes into the
        // next cell does not matter.
        for (int i : c.pixels) {
            c.mx += i % w;
            c.my += i / w;
        }
        c.mx /= static_cast<double>(c.pixels.size());
        c.my /= static_cast<double>(c.pixels.size());
        components.push_back(std::move(c));
    }

    // Each cell's seed is its largest component; every component joins the
    // nearest seed, so a detached accent goes with its letter.
    const int cells = rows * 5;
    std::vector<int> seed(static_cast<size_t>(cells), -1);
    for (size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        // The clamps catch groups beyond the last cell. With cells of 48 in a sheet 256 wide, a
        // centre at x = 250 gives column 5, which becomes 4.
        int row = std::min(rows - 1, static_cast<int>(std::floor(c.my / side)));
        int col = std::min(4, static_cast<int>(std::floor(c.mx / side)));
        int& s = seed[static_cast<size_t>(row * 5 + col)];
        if (s < 0 || components[static_cast<size_t>(s)].pixels.size() < c.pixels.size())
            s = static_cast<int>(i);
    }
    std::vector<std::vector<int>> groups(static_cast<size_t>(cells));
    for (const Component& c : components) {
        int best = -1;
        double best_d = 0;
        // A seed is at distance 0 from itself and so joins its own cell. Cells without a seed are
        // passed over and end up as blanks.
        for (int g = 0; g < cells; ++g) {
            int s = seed[static_cast<size_t>(g)];
            if (s < 0)
                continue;
            double dx = c.mx - components[static_cast<size_t>(s)].mx, dy = c.my - components[static_cast<size_t>(s)].my;
            double d = dx * dx + dy * dy;
            if (best < 0 || d < best_d) {
                best = g;
                best_d = d;
            }
        }
        if (best >= 0)
            groups[static_cast<size_t>(best)].insert(groups[static_cast<size_t>(best)].end(), c.pixels.begin(),
                                                     c.pixels.end());
    }

    // Limits each copy to the glyph's own pixels, since a neighbour can reach into the same
    // rectangle. One buffer serves all cells and is cleared for each.
    std::vector<uint8_t> mask(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (int g = 0; g < cells; ++g) {
        CardSprite& sprite = first[g];
        sprite = CardSprite{};
        sprite.cell = 51.2f;
        const std::vector<int>& pixels = groups[static_cast<size_t>(g)];
        bool packed = false;
        if (!pixels.empty()) {
            std::fill(mask.begin(), mask.end(), 0);
            Box box;
            // The glyph with its soft edge: the see-through pixels around it.
            for (int i : pixels) {
                int x = i % w, y = i / w;
                box.add(x, y);
                mask[static_cast<size_t>(i)] = 1;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int nx = x + dx, ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < w && ny < h && !opaque(nx, ny))
                            mask[static_cast<size_t>(ny * w + nx)] = 1;
                    }
            }
            // The box was built from opaque pixels only, so it grows by one pixel each way to take
            // in the soft edge, without leaving the sheet.
            box = {std::max(0, box.x0 - 1), std::max(0, box.y0 - 1), std::min(w - 1, box.x1 + 1),
                   std::min(h - 1, box.y1 + 1)};
            packed = pack(atlas, sheet, box.x0, box.y0, box.x1 - box.x0 + 1, box.y1 - box.y0 + 1,
                          [&](int x, int y) { return mask[static_cast<size_t>(y * w + x)] != 0; }, sprite);
            // Measured from the top of the glyph's row, which is g / 5 rows down: glyph 7
            // subtracts one side. It turns negative when the glyph rises above its cell.
            if (packed)
                sprite.top = static_cast<float>(box.y0) - std::floor(static_cast<float>(g / 5)) * side;
        }
        // Covers an empty cell as well as a full atlas. The width is 0.4 of the 51.2 cell, the
        // same share as a blank letter.
        if (!packed) {
            sprite.texture = -1;
            sprite.x = sprite.y = sprite.h = 0;
            sprite.w = 20.48f;
        }
    }
}

// Works without a renderer. It fails only if the letter or game file is missing or too short;
// sheets 1 and 5 are optional and simply stay empty.
bool make_card_pictures(const std::vector<uint8_t>& image, CardPictures& out)
{
    out = CardPictures{};
    const uint8_t* begin = image.data();
    const uint8_t* end = begin + image.size();
    size_t name_at = 0, name_size = 0, game_at = 0, game_size = 0;
    if (image.size() < 269 || !find_packed_file(begin, end, "spr_name.bin", &name_at, &name_size) ||
        !find_packed_file(begin, end, "spr_game.bin", &game_at, &game_size))
        return false;
    // The game file must reach past the end of sheet 4.
    if (name_size <= 131071 || game_size <= 1710079)
        return false;
    for (int i = 0; i < 6; ++i) {
        const SheetSource& src = kSheets[i];
        size_t at = 0, size = 0;
        if (i == 0) {
            at = name_at;
        } else if (i >= 2 && i <= 4) {
            at = game_at;
        } else {
            // The bytes needed from the start of each file: 128 * 128 * 2 for sheet 1, and 0x4000
            // + 8192 = 24576 for sheet 5.
            size_t need = i == 1 ? 32768 : 24576;
            if (!find_packed_file(begin, end, src.file, &at, &size) || size < need)
                continue;
        }
        const uint8_t* data = begin + at + src.offset;
        out.sheets[i] = src.vq ? decode_vq_4444(data, src.width, src.height)
                               : decode_twiddled_4444(data, src.width, src.height);
    }

    // Sprite numbers are fixed by their users: letters from 0, then rank glyphs from 96, 121 and
    // 146 in steps of 25 to match glyph(), and record glyphs from 171.
    cut_letters(out.sheets[0], out.sprites);
    card_sprite_sheet_glyphs(out.atlas, out.sheets[2], out.sprites + 96);
    card_sprite_sheet_glyphs(out.atlas, out.sheets[3], out.sprites + 121);
    // Sheet 4's cells are 48 pixels, but its glyphs are drawn in cells of
    // the same height as the other sheets'.
    card_sprite_sheet_glyphs(out.atlas, out.sheets[4], out.sprites + 146, 2, 48);
    if (!out.sheets[1].empty()) {
        for (int i = 0; i < 15; ++i) {
            const int* b = kRecordBoxes[i];
            card_sprite_glyph_box(out.sprites[171 + i], out.sheets[1], out.atlas, b[0], b[1], b[2], b[3]);
        }
        // Set only once sprites 171 to 185 have been filled; the drawing code checks it before
        // using them.
        out.record_glyphs = true;
    }
    return true;
}

namespace {

// The pitch is 4 bytes per pixel. SDL_UpdateTexture copies the pixels, so the picture may be
// dropped afterwards.
SDL_Texture* make_texture(SDL_Renderer* renderer, const CardPicture& picture)
{
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, picture.width,
                                       picture.height);
    if (!t)
        return nullptr;
    SDL_UpdateTexture(t, nullptr, picture.pixels.data(), 4 * picture.width);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    return t;
}

} // namespace

// Call it while the renderer still exists, because SDL destroys a renderer's textures along with
// it. Repeated calls do no harm, as each pointer is cleared.
void release_card_sprites(CardSprites& state)
{
    for (SDL_Texture*& t : state.textures) {
        if (t)
            SDL_DestroyTexture(t);
        t = nullptr;
    }
    state.renderer = nullptr;
    state.ready = false;
    state.record_glyphs = false;
}

// Drops the old textures first, then decodes and uploads. The ready flag is set last, so after a
// failure at any step draw_card_panels draws nothing.
void load_card_sprites(CardSprites& state, SDL_Renderer* renderer, const std::vector<uint8_t>& image)
{
    for (SDL_Texture*& t : state.textures) {
        if (t)
            SDL_DestroyTexture(t);
        t = nullptr;
    }
    state.renderer = renderer;
    state.ready = false;
    CardPictures pictures;
    if (!make_card_pictures(image, pictures))
        return;
    for (int i = 0; i < 6; ++i) {
        // An optional sheet that was not found keeps a null texture and is no failure, whereas a
        // texture SDL cannot create gives up the whole set.
        if (pictures.sheets[i].empty())
            continue;
        state.textures[i] = make_texture(renderer, pictures.sheets[i]);
        if (!state.textures[i]) {
            release_card_sprites(state);
            return;
        }
    }
    // Sprites refer to textures by number, so the copies stay right after the decoded pictures are
    // gone.
    std::copy(std::begin(pictures.sprites), std::end(pictures.sprites), std::begin(state.sprites));
    state.record_glyphs = pictures.record_glyphs;
    state.textures[kCardAtlas] = make_texture(renderer, pictures.atlas.picture);
    if (!state.textures[kCardAtlas]) {
        release_card_sprites(state);
        return;
    }
    state.ready = true;
}
