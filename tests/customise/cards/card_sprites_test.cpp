// Finding, decoding and cutting the cards' artwork from a synthetic image.
#include "customise/card_sprites.h"

#include "tests/customise/cards/card_fixture.h"

#include <gtest/gtest.h>

namespace {

// Checks the path from a packed image to cut sprites: finding a file by name, decoding its texels,
// then cutting glyph rectangles out of the sheets. The expected numbers come from where the
// fixture draws its glyphs and how large its dots are. CutSprites builds the whole picture set
// anew for each of its tests, while the last test feeds images that are cut short or lack files.
TEST(PackedFile, MatchesWholeNamesAndChecksTheData)
{
    std::vector<uint8_t> image = cardfix::archive({{"spr_game.bin2", std::vector<uint8_t>(10, 1)},
                                                   {"a.bin", std::vector<uint8_t>(300, 2)}});
    // Starting from 7 shows that a failed search leaves the offset as it was.
    size_t offset = 7, size = 7;
    EXPECT_FALSE(find_packed_file(image.data(), image.data() + image.size(), "spr_game.bin", &offset, &size));
    EXPECT_EQ(offset, 7u);
    ASSERT_TRUE(find_packed_file(image.data(), image.data() + image.size(), "a.bin", &offset, &size));
    EXPECT_EQ(size, 300u);
    EXPECT_EQ(image[offset], 2);
    EXPECT_EQ(image[offset + 299], 2);

    // Cut the image inside the data: found, reported, refused.
    std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<long>(offset + 100));
    // Only 100 of the 300 bytes remain, yet offset and size are still filled in, so a caller has
    // to look at the result and not at the outputs.
    size_t o2 = 0, s2 = 0;
    EXPECT_FALSE(find_packed_file(cut.data(), cut.data() + cut.size(), "a.bin", &o2, &s2));
    EXPECT_EQ(o2, offset);
    EXPECT_EQ(s2, 300u);
}

TEST(CardTextures, DecodersUndoTheBoardsFormats)
{
    cardfix::Sheets s = cardfix::sheets();
    for (const CardPicture* p : {&s.name, &s.card, &s.glyphs[2], &s.badge}) {
        CardPicture back = decode_twiddled_4444(cardfix::encode_twiddled(*p).data(), p->width, p->height);
        // Exact equality is possible because the fixture's colours use only multiples of 17.
        EXPECT_EQ(back.pixels, p->pixels) << p->width << "x" << p->height;
    }
    // Taller than wide, so the square blocks are stacked downwards: four of 8 x 8. The 256 pixels
    // all differ in colour, so any misplaced one shows.
    CardPicture tall = cardfix::blank(8, 32);
    for (size_t i = 0; i < tall.pixels.size(); ++i)
        tall.pixels[i] = cardfix::rgba(static_cast<int>(i % 16) * 17, static_cast<int>(i / 16) * 17, 0, 255);
    EXPECT_EQ(decode_twiddled_4444(cardfix::encode_twiddled(tall).data(), 8, 32).pixels, tall.pixels);
    std::vector<uint8_t> vq = cardfix::encode_vq(s.glyphs[0]);
    // 2048 bytes of code book and 128 * 128 indices.
    EXPECT_EQ(vq.size(), 18432u);
    EXPECT_EQ(decode_vq_4444(vq.data(), 256, 256).pixels, s.glyphs[0].pixels);

    // One known texel: 0xF84C is alpha 15, red 8, green 4, blue 12.
    const uint8_t texel[2] = {0x4C, 0xF8};
    // Each 4-bit value is multiplied by 17: 8 gives 136, 4 gives 68, 12 gives 204 and 15 gives
    // 255.
    EXPECT_EQ(decode_twiddled_4444(texel, 1, 1).pixels[0], cardfix::rgba(136, 68, 204, 255));
}

struct CutSprites : ::testing::Test {
    cardfix::Sheets sheets = cardfix::sheets();
    CardPictures pictures;
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on filled
    // pictures.
    void SetUp() override { ASSERT_TRUE(make_card_pictures(cardfix::game_image(sheets), pictures)); }
};

TEST_F(CutSprites, LettersAreTheirInkBoxes)
{
    const CardSprite& a = pictures.sprites['A' - 32];
    EXPECT_EQ(a.texture, 0);
    EXPECT_EQ(a.x, static_cast<float>((('A' - 32) % 16) * 32 + 6));
    EXPECT_EQ(a.y, static_cast<float>((('A' - 32) / 16) * 32 + 4));
    // Three by five dots of 4 pixels, with no border added, unlike the glyphs of the rank sheets.
    EXPECT_EQ(a.w, 12);
    EXPECT_EQ(a.h, 20);
    EXPECT_EQ(a.top, 4);
    EXPECT_EQ(a.cell, 32);
    for (int i : {0, 64, 95}) {  // the space and characters 96..127 have no ink
        EXPECT_EQ(pictures.sprites[i].h, 0) << i;
        // Without ink the width is 0.4 of the 32-pixel cell, so a space still advances.
        EXPECT_FLOAT_EQ(pictures.sprites[i].w, 12.8f) << i;
    }
}

TEST_F(CutSprites, SheetGlyphsKeepAccentsDropSpecksAndMarkEmptyCells)
{
    const CardSprite& accented = pictures.sprites[121];  // sheet 1's glyph 0, with the accent above it
    EXPECT_EQ(accented.texture, kCardAtlas);
    // The total is 43.
    EXPECT_EQ(accented.h, 42 - 2 + 1 + 2);             // accent top 2 to the letter's bottom 42, grown by 1
    EXPECT_EQ(accented.top, 1);
    const CardSprite& speckled = pictures.sprites[121 + 6];
    // The letter is three dots of 7 pixels, grown by 1 on each side. The 3-pixel speck is dropped
    // while the 16-pixel accent is kept.
    EXPECT_EQ(speckled.w, 21 + 2);  // the speck beside it is left out
    // Sheet 1 starts at sprite 121, so 145 is its cell 24, the one left undrawn. It keeps a width
    // of 0.4 * 51.2.
    EXPECT_EQ(pictures.sprites[145].texture, -1);
    EXPECT_FLOAT_EQ(pictures.sprites[145].w, 20.48f);

    // Every packed glyph's pixels are in the atlas where its rectangle says.
    const CardSprite& one = pictures.sprites[96];
    int opaque = 0;
    for (int y = 0; y < static_cast<int>(one.h); ++y)
        for (int x = 0; x < static_cast<int>(one.w); ++x)
            opaque += (pictures.atlas.picture.pixels[static_cast<size_t>(one.y + y) * 512 +
                                                     static_cast<size_t>(one.x + x)] >> 24) > 64;
    // The numeral has 8 dots of 49 pixels, so a right rectangle passes by far and one over an
    // empty part of the atlas fails.
    EXPECT_GT(opaque, 20);
    // The cell is 51.2 here too, although the fixture spaces this sheet's glyphs by 48.
    EXPECT_EQ(pictures.sprites[146].cell, 51.2f);
    EXPECT_EQ(pictures.sprites[146].texture, kCardAtlas);
    EXPECT_EQ(pictures.sprites[160].cell, 0);  // 156..170 are not the loader's
}

TEST_F(CutSprites, RecordGlyphsAreTheBrightParts)
{
    ASSERT_TRUE(pictures.record_glyphs);
    const CardSprite& w = pictures.sprites[171];
    // Three by five dots of 2 pixels: the grey plate is not counted as ink, and no border is
    // added.
    EXPECT_EQ(w.w, 6);
    EXPECT_EQ(w.h, 10);
    EXPECT_EQ(w.top, 4);
    EXPECT_EQ(w.cell, 15);
    const CardSprite& one = pictures.sprites[177];  // nothing bright: the whole box
    EXPECT_EQ(one.w, 4);
    EXPECT_EQ(one.h, 13);
}

TEST(CardImage, ShortOrMissingFiles)
{
    cardfix::Sheets s = cardfix::sheets();
    CardPictures p;
    // One byte short of the full sheet: the call still succeeds and only the artwork from that
    // file is missing.
    ASSERT_TRUE(make_card_pictures(cardfix::game_image(s, 32767), p));
    EXPECT_FALSE(p.record_glyphs);
    EXPECT_TRUE(p.sheets[1].empty());
    EXPECT_FALSE(p.sheets[5].empty());

    std::vector<uint8_t> no_game = cardfix::archive({{"spr_name.bin", cardfix::encode_twiddled(s.name)}});
    EXPECT_FALSE(make_card_pictures(no_game, p));
    // 268 zero bytes hold no file name at all.
    EXPECT_FALSE(make_card_pictures(std::vector<uint8_t>(268, 0), p));
}

} // namespace
