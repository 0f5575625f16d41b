// The emblem sheet: the three texel formats, where each emblem lands (turned
// upright), and the images that give no sheet.
#include "customise/emblems.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr size_t kTable = 3282532;

void put16(std::vector<uint8_t>& v, size_t at, unsigned x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

// An image with a well-formed table; emblem j's texel at stored row 0,
// column 0 is j + 1 in format `format`, every other texel 0.
std::vector<uint8_t> emblem_image(size_t size, int format)
{
    std::vector<uint8_t> image(size, 0);
    const size_t header = (kTable + 174 * 16 + 255) / 256 * 256;
    put16(image, header + 12, 174 * 2048 & 0xFFFF);
    put16(image, header + 14, 174 * 2048 >> 16);
    std::memcpy(image.data() + header + 128, "spr_emb.bin", 12);
    for (size_t j = 0; j < 174; ++j) {
        const size_t e = kTable + 16 * j;
        put16(image, e, 32);
        put16(image, e + 2, 32);
        image[e + 4] = static_cast<uint8_t>(format);
        image[e + 5] = 1;
        const uint32_t texture = 0x1000 + 2048 * static_cast<uint32_t>(j);
        put16(image, e + 8, texture & 0xFFFF);
        put16(image, e + 10, texture >> 16);
        put16(image, header + 256 + 2048 * j, static_cast<unsigned>(j + 1));
    }
    return image;
}

TEST(Emblems, TexelFormats)
{
    struct Case {
        uint16_t texel;
        int format;
        uint32_t pixel;  // red in the low byte
    } cases[] = {
        {0xFFFF, 1, 0xFFFFFFFF}, {0x7FFF, 0, 0x00FFFFFF}, {0x8000, 0, 0xFF000000}, {0xFC00, 0, 0xFF0000FF},
        {0x001F, 1, 0xFFFF0000}, {0x07E0, 1, 0xFF00FF00}, {0xF00F, 2, 0xFFFF0000}, {0x1200, 2, 0x11000022},
    };
    for (const Case& c : cases)
        EXPECT_EQ(emblem_texel(c.texel, c.format), c.pixel) << std::hex << c.texel << " " << c.format;
}

TEST(Emblems, EachEmblemLandsInItsSquareTurnedUpright)
{
    const std::vector<uint8_t> image = emblem_image(kTable + 174 * 16 + 256 + 174 * 2048 + 512, 2);
    const std::vector<uint32_t> sheet = emblem_pixels(image, "zk4halvn");
    ASSERT_EQ(sheet.size(), 512u * 352u);
    // Stored row 0 is the picture's bottom row: emblem j's first texel sits at
    // the bottom left of its square; emblem 174 (j 173) at x 416, y 320.
    for (int j : {0, 1, 16, 173}) {
        const size_t x = static_cast<size_t>(j % 16 * 32), y = static_cast<size_t>(j / 16 * 32) + 31;
        EXPECT_EQ(sheet[y * 512 + x], emblem_texel(static_cast<uint16_t>(j + 1), 2)) << j;
        EXPECT_EQ(sheet[(y - 31) * 512 + x], 0u) << j;
    }
}

TEST(Emblems, ImagesWithoutAWholeTableGiveNoSheet)
{
    const size_t size = kTable + 174 * 16 + 256 + 174 * 2048 + 512;
    EXPECT_TRUE(emblem_pixels(emblem_image(size, 1), "zk4zam").empty());
    EXPECT_TRUE(emblem_pixels(emblem_image(size, 3), "zk4halvn").empty());  // no such format
    std::vector<uint8_t> gap = emblem_image(size, 1);
    gap[kTable + 16 * 100 + 8] ^= 1;  // one texture out of its row
    EXPECT_TRUE(emblem_pixels(gap, "zk4halvn").empty());
    // The file's data must lie inside the image, and the table must fit.
    std::vector<uint8_t> cut = emblem_image(size, 1);
    cut.resize(size - 1024);
    EXPECT_TRUE(emblem_pixels(cut, "zk4halvn").empty());
    EXPECT_TRUE(emblem_pixels(std::vector<uint8_t>(3285315, 0), "zk4halvn").empty());
    EXPECT_FALSE(emblem_pixels(emblem_image(size, 1), "zk4halvn").empty());
}

} // namespace
