// The emblem sheet.
#include "customise/emblems.h"

#include "customise/card_sprites.h"

#include <cstring>

namespace {

// The table spans 174 * 16 = 2784 bytes, so an image shorter than 3285316 bytes is refused before
// the table is read.
constexpr std::size_t kTableAt = 3282532;  // 174 entries of 16 bytes
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kEmblemBytes = 2048;  // 32 x 32 texels of 16 bits

// Reads little-endian whatever the host's byte order: the hex bytes 34 12 give 0x1234.
std::uint32_t word16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t word32(const std::uint8_t* p) { return word16(p) | word16(p + 2) << 16; }

// The texel's index in twiddled order: the bits of row and column interleaved,
// the row's lowest first.
std::size_t twiddled(unsigned row, unsigned column)
{
    std::size_t t = 0;
    // Row 1, column 2 gives 1 | 8 = 9. Five bits a side cover 0 to 31, so the index stays within 0
    // to 1023.
    for (unsigned b = 0; b < 5; ++b)
        t |= static_cast<std::size_t>((row >> b & 1) << (2 * b) | (column >> b & 1) << (2 * b + 1));
    return t;
}

} // namespace

// Widens each channel so that its largest value becomes 255: a 5-bit 16 gives 16 * 255 / 31 = 131.
std::uint32_t emblem_texel(std::uint16_t d, int format)
{
    std::uint32_t r = 0, g = 0, b = 0, a = 255;
    switch (format) {
    case 0:
        r = ((d >> 10) & 31) * 255 / 31;
        g = ((d >> 5) & 31) * 255 / 31;
        b = (d & 31) * 255 / 31;
        a = d & 0x8000 ? 255 : 0;
        break;
    case 1:
        r = (d >> 11) * 255u / 31;
        g = ((d >> 5) & 63) * 255 / 63;
        b = (d & 31) * 255 / 31;
        break;
    // Multiplying by 17 maps 0..15 exactly onto 0..255. Formats other than 0 and 1 all land here,
    // so emblem_pixels refuses numbers above 2 beforehand.
    default:
        r = ((d >> 8) & 15) * 17u;
        g = ((d >> 4) & 15) * 17u;
        b = (d & 15) * 17u;
        a = (d >> 12) * 17u;
        break;
    }
    return r | g << 8 | b << 16 | a << 24;
}

std::vector<std::uint32_t> emblem_pixels(const std::vector<std::uint8_t>& image, const char* set_name)
{
    if (!set_name || std::strcmp(set_name, "zk4halvn") != 0 || image.size() < kTableAt + kEmblemCount * kEntrySize)
        return {};
    std::size_t data = 0, size = 0;
    // The lookup answers true only for data wholly inside the image, so every
    // emblem read below stays inside it.
    if (!find_packed_file(image.data(), image.data() + image.size(), "spr_emb.bin", &data, &size) ||
        size < kEmblemCount * kEmblemBytes)
        return {};
    // At 16 a row, 174 emblems need 11 rows, or 352 pixels; the last two squares stay zero, fully
    // transparent.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kEmblemSheetWidth) * kEmblemSheetHeight, 0);
    const std::uint8_t* table = image.data() + kTableAt;
    const std::uint32_t first_texture = word32(table + 8);
    for (int j = 0; j < kEmblemCount; ++j) {
        const std::uint8_t* e = table + kEntrySize * static_cast<std::size_t>(j);
        const int format = e[4];
        // Entry j's texture address has to lie j * 2048 past the first one's, which is what lets
        // the texels be found by index in the packed file. One entry that differs rejects the
        // whole sheet.
        if (word16(e) != 32 || word16(e + 2) != 32 || format > 2 || e[5] != 1 ||
            word32(e + 8) != first_texture + kEmblemBytes * static_cast<std::uint32_t>(j))
            return {};
        const std::uint8_t* texels = image.data() + data + kEmblemBytes * static_cast<std::size_t>(j);
        for (unsigned k = 0; k < 32; ++k)
            for (unsigned l = 0; l < 32; ++l) {
                // Subtracting k turns the picture over: for j = 17, texel row 0 goes to sheet row
                // 32 + 31 = 63, and the columns begin at 32.
                const std::size_t y = static_cast<std::size_t>(j / 16 * 32) + 31 - k;
                const std::size_t x = static_cast<std::size_t>(j % 16 * 32) + l;
                pixels[y * kEmblemSheetWidth + x] =
                    emblem_texel(static_cast<std::uint16_t>(word16(texels + 2 * twiddled(k, l))), format);
            }
    }
    return pixels;
}

bool draw_emblem(EmblemSheet& sheet, SDL_Renderer* renderer, const std::vector<std::uint8_t>& image,
                 const char* set_name, int emblem, const SDL_FRect& box)
{
    // The image is recognised by address and size, not by content. Both are noted before the
    // pixels are made, so a failed attempt is not repeated on each draw.
    if (sheet.first_use || sheet.made_from != image.data() || sheet.made_from_size != image.size()) {
        release_emblem_sheet(sheet);
        sheet.made_from = image.data();
        sheet.made_from_size = image.size();
        sheet.first_use = false;
        const std::vector<std::uint32_t> pixels = renderer ? emblem_pixels(image, set_name) : std::vector<std::uint32_t>{};
        if (!pixels.empty()) {
            sheet.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                              kEmblemSheetWidth, kEmblemSheetHeight);
            if (sheet.texture) {
                SDL_UpdateTexture(sheet.texture, nullptr, pixels.data(), kEmblemSheetWidth * 4);
                SDL_SetTextureBlendMode(sheet.texture, SDL_BLENDMODE_BLEND);
                SDL_SetTextureScaleMode(sheet.texture, SDL_ScaleModeLinear);
            }
        }
    }
    if (!sheet.texture || emblem < 1 || emblem > kEmblemCount)
        return false;
    const int j = emblem - 1;
    // Emblem 18 is j = 17, so its source square starts at 32, 32.
    const SDL_Rect source{j % 16 * 32, j / 16 * 32, 32, 32};
    SDL_RenderCopyF(renderer, sheet.texture, &source, &box);
    return true;
}

void release_emblem_sheet(EmblemSheet& sheet)
{
    if (sheet.texture)
        SDL_DestroyTexture(sheet.texture);
    // Clearing the pointer makes a second release do nothing and lets draw_emblem answer false
    // instead of using a destroyed texture.
    sheet.texture = nullptr;
}
