// make-profile-data OUT.bin
// The data the profile set's game image carries besides its program: the
// card artwork's packed archive (the letter font, the rank and record glyph
// sheets) and the last edition's emblem table with its pictures, 174
// numbered emblems in the three texel formats, each lighter at its top so
// that a picture turned the wrong way shows.
#include "tests/customise/cards/card_fixture.h"
#include "tests/firmware/profiles/profile_layout.h"
#include "tests/support/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

constexpr int kEmblems = 174;

void put16(std::vector<uint8_t>& image, size_t at, unsigned v)
{
    image[at] = static_cast<uint8_t>(v);
    image[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& image, size_t at, uint32_t v)
{
    put16(image, at, v & 0xFFFF);
    put16(image, at + 2, v >> 16);
}

size_t twiddled(unsigned row, unsigned column)
{
    size_t t = 0;
    for (unsigned b = 0; b < 5; ++b)
        t |= static_cast<size_t>((row >> b & 1) << (2 * b) | (column >> b & 1) << (2 * b + 1));
    return t;
}

// A texel of emblem j at picture row y (0 the top), column x, in its format:
// a disc of the emblem's colour on a clear (or dark) ground, its top third
// lighter.
unsigned texel(int j, int format, int x, int y)
{
    const int dx = x - 16, dy = y - 16;
    const bool inside = dx * dx + dy * dy < 14 * 14;
    const int r = 8 + (j * 7) % 24, g = 8 + (j * 13) % 24, b = 31 - (j * 5) % 24;
    const int lift = y < 11 ? 8 : 0;
    const int rr = std::min(31, r + lift), gg = std::min(31, g + lift), bb = std::min(31, b + lift);
    switch (format) {
    case 0: return inside ? 0x8000u | rr << 10 | gg << 5 | bb : 0;
    case 1: return inside ? static_cast<unsigned>(rr << 11 | (gg * 2) << 5 | bb) : 0x0841u;
    default: return inside ? 0xF000u | (rr / 2) << 8 | (gg / 2) << 4 | (bb / 2) : 0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-profile-data OUT.bin\n");
        return 2;
    }
    try {
        const std::vector<uint8_t> cards = cardfix::game_image(cardfix::sheets());
        const size_t pictures = PROFILE_EMBLEM_FILE_AT + 256;
        std::vector<uint8_t> image(pictures + kEmblems * 2048, 0);
        if (PROFILE_ARCHIVE_AT + cards.size() > PROFILE_EMBLEM_TABLE) {
            std::fprintf(stderr, "make-profile-data: the card archive runs into the emblem table\n");
            return 1;
        }
        std::memcpy(image.data() + PROFILE_ARCHIVE_AT, cards.data(), cards.size());
        // The emblem file's header: its size at +12, its name at +128.
        put32(image, PROFILE_EMBLEM_FILE_AT + 12, kEmblems * 2048);
        std::memcpy(image.data() + PROFILE_EMBLEM_FILE_AT + 128, "spr_emb.bin", 12);
        for (int j = 0; j < kEmblems; ++j) {
            const size_t entry = PROFILE_EMBLEM_TABLE + 16 * static_cast<size_t>(j);
            const int format = j % 3;
            put16(image, entry, 32);
            put16(image, entry + 2, 32);
            image[entry + 4] = static_cast<uint8_t>(format);
            image[entry + 5] = 1;
            put32(image, entry + 8, 0x0C800000u + 2048u * static_cast<uint32_t>(j));
            const size_t data = pictures + 2048 * static_cast<size_t>(j);
            // Stored rows run from the bottom of the picture up.
            for (unsigned k = 0; k < 32; ++k)
                for (unsigned l = 0; l < 32; ++l)
                    put16(image, data + 2 * twiddled(k, l), texel(j, format, static_cast<int>(l), 31 - static_cast<int>(k)));
        }
        zktest::write_file(argv[1], image);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-profile-data: %s\n", e.what());
        return 1;
    }
    return 0;
}
