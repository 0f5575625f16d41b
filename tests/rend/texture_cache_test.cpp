// Texture decoding for every format and layout, mip levels, keys and hashes,
// tints, overlays and eviction.
#include "rend/texture_cache.h"

#include "tests/rend/support/frame_builders.h"
#include "tests/rend/support/ta_writer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using orvex2::rend::TexCache;
using orvex2::rend::Texture;
using rendtest::rgba;
using rendtest::tcw_palette;
using rendtest::tcw_word;

// The chip's conversions, written out here independently of the decoder.
uint32_t w5(uint32_t v)
{
    // Repeats the top three bits below the five, so the ends of the range map exactly: 0 gives 0,
    // 16 gives 128 + 4 = 132, and 31 gives 248 + 7 = 255.
    return (v << 3) | (v >> 2);
}
uint32_t exp1555(uint16_t v)
{
    return rgba(w5((v >> 10) & 31), w5((v >> 5) & 31), w5(v & 31), (v & 0x8000) ? 255 : 0);
}
uint32_t exp565(uint16_t v)
{
    // Green has six bits, so its top two are repeated instead: 32 gives 128 + 2 = 130 and 63 gives
    // 255.
    uint32_t g = (v >> 5) & 63;
    return rgba(w5(v >> 11), (g << 2) | (g >> 4), w5(v & 31));
}
uint32_t exp4444(uint16_t v)
{
    // Multiplying by 17 repeats the four bits in both halves of the byte: 8 gives 136 and 15 gives
    // 255.
    return rgba(((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17, (v >> 12) * 17);
}
uint32_t exp_grey(uint16_t v)
{
    // Only the low byte counts; the high one is ignored.
    return rgba(v & 0xFF, v & 0xFF, v & 0xFF);
}
uint32_t expected16(int format, uint16_t v)
{
    switch (format) {
    case 1: return exp565(v);
    case 2: return exp4444(v);
    case 4: return exp_grey(v);
    // Formats 0 and 7 both land here and are expected to decode alike.
    default: return exp1555(v);
    }
}

std::vector<uint16_t> pattern16(size_t n, uint32_t seed)
{
    std::vector<uint16_t> out(n);
    // A linear congruential sequence fixed by the seed, so a failing texel fails again on the next
    // run.
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& v : out) {
        x = x * 1103515245u + 12345;
        // Drops the 13 lowest bits, which repeat with short periods in such a generator.
        v = uint16_t(x >> 13);
    }
    return out;
}

// Level k of a decoded texture as a row-major vector.
std::vector<uint32_t> level(const Texture& t, uint32_t k)
{
    // Level offsets count texels, not bytes, and a level's rows follow each other without padding.
    auto first = t.texels.begin() + t.level_offset[k];
    return {first, first + size_t(t.level_width[k]) * t.level_height[k]};
}

// GoogleTest builds a new fixture for each test, so registers, video RAM and cache are not shared
// between tests. That is why tests can compare cache.decodes with absolute counts such as 1 or 2.
class TexCacheTest : public ::testing::Test {
protected:
    rendtest::Regs regs;
    rendtest::Vram vram;
    TexCache cache;

    Texture* lookup(uint32_t tcw, uint32_t tsp)
    {
        return cache.lookup(tcw, tsp, vram.data(), regs.data());
    }
    static uint32_t tsp(int u_size, int v_size)
    {
        // Each size is a power step, 8 << n texels, with the U field in bits 3-5 and V in bits
        // 0-2: tsp(1, 0) is 16 x 8 and gives 8.
        return uint32_t(u_size << 3 | v_size);
    }
};

TEST_F(TexCacheTest, DecodesSixteenBitFormatsInEveryLayout)
{
    regs.texture_stride(1);   // 32 texels a row for stride textures
    struct Layout {
        const char* what;
        uint32_t w, h;
        bool twiddled, stride;
        uint32_t pitch;
    } layouts[] = {
        {"twiddled square", 8, 8, true, false, 8},
        {"twiddled wide", 32, 8, true, false, 32},
        {"twiddled tall", 8, 16, true, false, 8},
        {"linear", 16, 8, false, false, 16},
        {"stride", 16, 8, false, true, 32},
    };
    uint32_t seed = 0;
    for (int format : {0, 1, 2, 4, 7}) {
        for (const auto& l : layouts) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", " << l.what);
            // Each case gets its own 0x1000 bytes, because no new frame begins in the loop and a
            // reused address could return a texture decoded earlier. The largest case needs 32 * 8
            // * 2 = 512 bytes.
            uint32_t address = 0x10000 + seed * 0x1000;
            auto words = pattern16(size_t(l.w) * l.h, ++seed);
            if (l.twiddled)
                vram.twiddled16(address, l.w, l.h, words);
            else
                vram.linear16(address, l.pitch, l.w, l.h, words);
            // Turns a power-of-two size into its field: 8 has three trailing zeros and gives 0, 32
            // has five and gives 2.
            int us = __builtin_ctz(l.w) - 3, vs = __builtin_ctz(l.h) - 3;
            Texture* t = lookup(tcw_word(address, format, l.twiddled, false, false, l.stride), tsp(us, vs));
            ASSERT_EQ(t->width, l.w);
            ASSERT_EQ(t->height, l.h);
            ASSERT_EQ(t->levels, 1u);
            // The decoded texels are packed at the texture's own width, so the stride case, 16
            // texels wide with a pitch of 32 in memory, is compared without its padding.
            for (size_t i = 0; i < words.size(); i++)
                ASSERT_EQ(t->texels[i], expected16(format, words[i])) << "texel " << i;
        }
    }
}

TEST_F(TexCacheTest, DecodesYuvPairs)
{
    // Y0 100, U 200, Y1 50, V 60: U' = 72, V' = -68, so R = Y - 93, G = Y + 22,
    // B = Y + 123 (each truncated towards zero and clamped).
    uint16_t pair[2];
    rendtest::yuv_pair(100, 200, 50, 60, pair);
    uint16_t grey[2];
    // U and V of 128 mean no chroma, so red, green and blue all equal Y: 128 for the first texel
    // and 255 for the second.
    rendtest::yuv_pair(128, 128, 255, 128, grey);
    std::vector<uint16_t> words(64);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x += 2) {
            // Rows alternate between the coloured and the grey pair, so texels 0 and 1 below check
            // one and texels 8 and 9, at the start of row 1, the other.
            const uint16_t* p = (y & 1) ? grey : pair;
            words[y * 8 + x] = p[0];
            words[y * 8 + x + 1] = p[1];
        }
    vram.twiddled16(0x1000, 8, 8, words);
    vram.linear16(0x2000, 8, 8, 8, words);
    for (bool twiddled : {true, false}) {
        SCOPED_TRACE(twiddled ? "twiddled" : "linear");
        Texture* t = lookup(tcw_word(twiddled ? 0x1000 : 0x2000, 3, twiddled), tsp(0, 0));
        EXPECT_EQ(t->texels[0], rgba(7, 122, 223));
        // Y is 50 here: red would be 50 - 93 = -43 and clamps to 0, green is 72 and blue 173.
        EXPECT_EQ(t->texels[1], rgba(0, 72, 173));
        EXPECT_EQ(t->texels[8], rgba(128, 128, 128));
        EXPECT_EQ(t->texels[9], rgba(255, 255, 255));
    }
}

TEST_F(TexCacheTest, DecodesPalettesInEveryPaletteFormat)
{
    // Fills all 1024 entries with different words, so reading a wrong bank or entry shows up as a
    // wrong colour.
    for (int i = 0; i < 1024; i++)
        regs.palette(i, 0x12345678u * uint32_t(i + 1) ^ 0x9E3779B9u);
    std::vector<uint8_t> idx4(16 * 8), idx8(8 * 8);
    // Multiplying by 7 permutes the values 0-15, so each row of 16 uses every index once, and i /
    // 16 shifts the order from one row to the next.
    for (size_t i = 0; i < idx4.size(); i++)
        idx4[i] = uint8_t((i * 7 + i / 16) & 15);
    for (size_t i = 0; i < idx8.size(); i++)
        idx8[i] = uint8_t(i * 37 + 11);
    vram.pal4(0x3000, 16, 8, idx4);
    vram.pal8(0x4000, 8, 8, idx8);
    auto expected_entry = [&](uint32_t word, int pf) {
        switch (pf) {
        case 1: return exp565(uint16_t(word));
        case 2: return exp4444(uint16_t(word));
        case 3: return rgba((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF, word >> 24);
        default: return exp1555(uint16_t(word));
        }
    };
    for (int pf = 0; pf < 4; pf++) {
        // The palette format is part of the cache key, so the lookups below give new textures for
        // each format although no new frame begins.
        regs.palette_format(pf);
        SCOPED_TRACE(testing::Message() << "palette format " << pf);
        // Bank 63 of the 4-bit palette starts at entry 1008; bank 3 of the 8-bit one at 768.
        Texture* t4 = lookup(tcw_palette(0x3000, 5, 63), tsp(1, 0));
        ASSERT_EQ(t4->width, 16u);
        for (size_t i = 0; i < idx4.size(); i++)
            ASSERT_EQ(t4->texels[i], expected_entry(regs.at(0x1000 + 4 * (1008 + idx4[i])), pf)) << i;
        Texture* t8 = lookup(tcw_palette(0x4000, 6, 3), tsp(0, 0));
        // Bank 3's highest entry is 768 + 255 = 1023, so the mask changes nothing here; it keeps
        // the index inside the 1024 entries.
        for (size_t i = 0; i < idx8.size(); i++)
            ASSERT_EQ(t8->texels[i], expected_entry(regs.at(0x1000 + 4 * ((768 + idx8[i]) & 0x3FF)), pf)) << i;
    }
}

TEST_F(TexCacheTest, DecodesVectorQuantisedTextures)
{
    // 256 codes of four texels each make the 1024 entries.
    std::vector<uint16_t> codebook = pattern16(1024, 99);
    std::vector<uint8_t> codes(4 * 8);
    // Runs from 255 down to 100 in steps of 5, so the 32 codes all differ and a misplaced one is
    // noticed.
    for (size_t i = 0; i < codes.size(); i++)
        codes[i] = uint8_t(255 - i * 5);
    vram.vq(0x8000, codebook, 8, 16, codes);
    for (int format : {1, 2, 3}) {
        // The scan-order bit does not make a VQ texture linear.
        for (bool scan : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << format << (scan ? ", scan bit" : ""));
            Texture* t = lookup(tcw_word(0x8000, format, !scan, false, true), tsp(0, 1));
            ASSERT_EQ(t->height, 16u);
            for (uint32_t y = 0; y < 16; y++)
                for (uint32_t x = 0; x < 8; x++) {
                    uint32_t code = codes[(y / 2) * 4 + x / 2];
                    // Each code covers 2 x 2 texels, stored down first and then right. Texel (3,
                    // 4) takes codes[2 * 4 + 1] = 255 - 45 = 210, and as x is odd and y even it is
                    // entry 2 of that code, codebook[842].
                    uint16_t v = codebook[code * 4 + (((x & 1) << 1) | (y & 1))];
                    // Format 3 is expected to read its codebook as 1555, not as YUV pairs.
                    ASSERT_EQ(t->texels[y * 8 + x], expected16(format == 3 ? 0 : format, v)) << x << "," << y;
                }
        }
    }
}

TEST_F(TexCacheTest, LaysOutMipLevels)
{
    // 8 x 8 16-bit: levels 8, 4, 2, 1 at texel offsets 24, 8, 4, 3 of the data.
    std::vector<std::vector<uint16_t>> levels = {pattern16(64, 1), pattern16(16, 2), pattern16(4, 3), {0x7C1F}};
    vram.mip16(0x20000, 8, levels);
    uint32_t tcw = tcw_word(0x20000, 1, true, true);
    // V size 32 is ignored: a mipmapped texture is square.
    Texture* t = lookup(tcw, tsp(0, 2));
    ASSERT_EQ(t->levels, 4u);
    ASSERT_EQ(t->texels.size(), 85u);
    EXPECT_EQ(t->height, 8u);
    // The decoded levels run from largest to smallest, the reverse of their order in video RAM:
    // 64, 16, 4 and 1 texels give these starts and the total of 85.
    uint32_t offsets[4] = {0, 64, 80, 84};
    for (uint32_t k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(t->level_offset[k], offsets[k]);
        EXPECT_EQ(t->level_width[k], 8u >> k);
        auto got = level(*t, k);
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(got[i], exp565(levels[k][i]));
    }
    EXPECT_EQ(vram.data()[0x20000 + 48], uint8_t(levels[0][0]));   // level 8 starts 48 bytes in

    // The span is 176 bytes: the last byte is part of the texture, the next is not.
    uint64_t decodes = cache.decodes;
    // 24 texels of smaller levels and unused space plus the 64 of the largest make 88 texels, or
    // 176 bytes.
    vram.put8(0x20000 + 176, 0xAA);
    // Without a new frame the cache would not look at the bytes again, and the check would prove
    // nothing about the span.
    cache.begin_frame();
    lookup(tcw, tsp(0, 2));
    EXPECT_EQ(cache.decodes, decodes);
    vram.put8(0x20000 + 175, 0xAA);
    cache.begin_frame();
    lookup(tcw, tsp(0, 2));
    EXPECT_EQ(cache.decodes, decodes + 1);

    // Only the shape matters here, so video RAM is left as it is. U size 64 wins over V size 32,
    // and 64 halves down to 1 in seven levels.
    Texture* big = lookup(tcw_word(0x40000, 0, true, true), tsp(3, 2));
    EXPECT_EQ(big->width, 64u);
    EXPECT_EQ(big->height, 64u);
    EXPECT_EQ(big->levels, 7u);
    // A linear texture has one level whatever its mipmap bit says.
    Texture* flat = lookup(tcw_word(0x50000, 0, false, true), tsp(0, 0));
    EXPECT_EQ(flat->levels, 1u);
}

TEST_F(TexCacheTest, MipLevelsOfPaletteAndVqTextures)
{
    regs.palette_format(3);
    // The entry number is its own blue value, so a decoded texel shows directly which index was
    // read.
    for (int i = 0; i < 256; i++)
        regs.palette(i, 0xFF000000u | uint32_t(i));
    // 4-bit levels start at byte offsets 12, 4, 2 and 1 (rounded down).
    std::vector<std::vector<uint8_t>> idx = {std::vector<uint8_t>(64, 0), std::vector<uint8_t>(16, 0),
                                             std::vector<uint8_t>(4, 0), std::vector<uint8_t>(1, 9)};
    for (size_t k = 0; k < idx.size(); k++)
        for (size_t i = 0; i < idx[k].size(); i++)
            idx[k][i] = uint8_t((i + k * 3) & 15);
    vram.mip_pal4(0x60000, 8, idx);
    Texture* t4 = lookup(tcw_palette(0x60000, 5, 0, true), tsp(0, 0));
    ASSERT_EQ(t4->levels, 4u);
    for (uint32_t k = 0; k < 4; k++) {
        auto got = level(*t4, k);
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(got[i], rgba(0, 0, idx[k][i], 255)) << k << ":" << i;
    }
    // The 1 x 1 level sits in the low four bits of byte 1.
    EXPECT_EQ(vram.data()[0x60000 + 1] & 15, 9);

    std::vector<uint16_t> codebook = pattern16(1024, 5);
    std::vector<std::vector<uint8_t>> codes = {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160},
                                               {1, 2, 3, 4}, {7}, {200}};
    vram.mip_vq(0x70000, codebook, 8, codes);
    Texture* tv = lookup(tcw_word(0x70000, 2, true, true, true), tsp(0, 0));
    ASSERT_EQ(tv->levels, 4u);
    // The 1 x 1 level is left out because the formula below would pick entry 0 of its code, while
    // that level uses entry 3.
    for (uint32_t k = 0; k < 3; k++) {
        uint32_t s = 8u >> k;
        auto got = level(*tv, k);
        for (uint32_t y = 0; y < s; y++)
            for (uint32_t x = 0; x < s; x++) {
                uint32_t code = codes[k][(y / 2) * (s / 2) + x / 2];
                ASSERT_EQ(got[y * s + x], exp4444(codebook[code * 4 + (((x & 1) << 1) | (y & 1))])) << k;
            }
    }
    EXPECT_EQ(level(*tv, 3)[0], exp4444(codebook[200 * 4 + 3]));   // 1 x 1: the code's last texel
}

TEST_F(TexCacheTest, HashesOncePerFrameAndDecodesOnlyWhatChanged)
{
    vram.twiddled16(0x1000, 8, 8, pattern16(64, 4));
    uint32_t tcw = tcw_word(0x1000, 1);
    Texture* t = lookup(tcw, tsp(0, 0));
    // Saved by value, because a changed texture is decoded again into the same object and t would
    // only show the new numbers.
    uint64_t serial = t->serial, hash = t->content_hash;
    EXPECT_EQ(cache.decodes, 1u);
    // Within a frame the bytes are not looked at again.
    vram.put16(0x1000, 0xFFFF);
    EXPECT_EQ(lookup(tcw, tsp(0, 0)), t);
    EXPECT_EQ(cache.decodes, 1u);
    cache.begin_frame();
    EXPECT_EQ(lookup(tcw, tsp(0, 0)), t);
    EXPECT_EQ(cache.decodes, 2u);
    EXPECT_EQ(t->texels[0], exp565(0xFFFF));
    EXPECT_GT(t->serial, serial);
    EXPECT_NE(t->content_hash, hash);
    // The bytes are hashed again in this frame but have not changed, so the decode count stays at
    // 2.
    cache.begin_frame();
    lookup(tcw, tsp(0, 0));
    EXPECT_EQ(cache.decodes, 2u);
}

TEST_F(TexCacheTest, PaletteChangesDecodeAgain)
{
    // Every texel uses index 1, so palette entry 1 alone decides the result.
    std::vector<uint8_t> idx(64, 1);
    vram.pal4(0x1000, 8, 8, idx);
    regs.palette(1, 0x001F);   // blue in 1555 and 565
    uint32_t tcw = tcw_palette(0x1000, 5, 0);
    Texture* t = lookup(tcw, tsp(0, 0));
    EXPECT_EQ(t->texels[0], exp1555(0x001F));
    regs.palette(1, 0x7C00);
    cache.begin_frame();
    // Palette colours are not in the key, so the same object comes back, but a changed colour
    // still makes it decode again.
    EXPECT_EQ(lookup(tcw, tsp(0, 0)), t);
    EXPECT_EQ(cache.decodes, 2u);
    EXPECT_EQ(t->texels[0], exp1555(0x7C00));
    // Another palette format is another key, so another texture.
    regs.palette_format(1);
    cache.begin_frame();
    Texture* t565 = lookup(tcw, tsp(0, 0));
    EXPECT_NE(t565, t);
    // The word reads differently in the two formats, which shows which one was used: red 31 in
    // 1555, but red 15 and green 32 in 565.
    EXPECT_EQ(t565->texels[0], exp565(0x7C00));
}

TEST_F(TexCacheTest, TintsMaskedTexelsOnEveryLevel)
{
    // Grey texels have no chroma, so masked ones take the target colour exactly.
    std::vector<std::vector<uint16_t>> levels;
    // Builds the levels 8, 4, 2 and 1; halving 1 gives 0 and ends the loop.
    for (uint32_t s = 8; s >= 1; s /= 2)
        levels.push_back(std::vector<uint16_t>(s * s, 0x8080));   // grey 128 in format 4
    vram.mip16(0x1000, 8, levels);
    uint32_t tcw = tcw_word(0x1000, 4, true, true);
    Texture* t = lookup(tcw, tsp(0, 0));
    uint32_t grey = rgba(128, 128, 128);
    ASSERT_EQ(t->texels[0], grey);

    auto mask = std::make_shared<orvex2::TexMask>();
    // The hash ties the mask to this texture's content, so it has to be taken from a decode made
    // before the tint.
    mask->content_hash = t->content_hash;
    mask->width = mask->height = 8;
    mask->bytes.resize(64);
    // Masks the left four of the eight columns.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 4; x++)
            mask->bytes[y * 8 + x] = 1;
    auto list = std::make_shared<std::vector<orvex2::TexRecolour>>();
    list->push_back({mask, 0x00C04020u});
    cache.tints = list;
    // The bytes in video RAM are unchanged, so it is the new salt that makes the next frame decode
    // the texture again.
    cache.tint_salt++;
    cache.keep_copies = true;
    cache.begin_frame();
    lookup(tcw, tsp(0, 0));
    EXPECT_EQ(cache.decodes, 2u);
    uint32_t tint = rgba(0xC0, 0x40, 0x20);
    // Level 1 samples the mask at 1 + 2i, level 2 at 2 + 4i, level 3 at 4.
    uint32_t expect_row[4][8] = {{tint, tint, tint, tint, grey, grey, grey, grey},
                                 {tint, tint, grey, grey},
                                 {tint, grey},
                                 {grey}};
    for (uint32_t k = 0; k < 4; k++) {
        auto got = level(*t, k);
        uint32_t s = 8u >> k;
        for (uint32_t y = 0; y < s; y++)
            for (uint32_t x = 0; x < s; x++)
                ASSERT_EQ(got[y * s + x], expect_row[k][x]) << k << ":" << x << "," << y;
    }
    // The copy for the look editor is taken before the tints.
    ASSERT_EQ(cache.copies.size(), 1u);
    const auto& copy = cache.copies.begin()->second;
    EXPECT_EQ(copy.content_hash, t->content_hash);
    EXPECT_EQ(copy.texels->at(0), grey);

    // A new tint list decodes every texture again, matched or not.
    vram.twiddled16(0x9000, 8, 8, pattern16(64, 8));
    lookup(tcw_word(0x9000, 1), tsp(0, 0));
    // Taken after the second texture was decoded under the current list, so the one extra decode
    // below comes from the salt alone.
    uint64_t before = cache.decodes;
    cache.tint_salt++;
    cache.begin_frame();
    lookup(tcw_word(0x9000, 1), tsp(0, 0));
    EXPECT_EQ(cache.decodes, before + 1);
}

TEST_F(TexCacheTest, EvictsOnlyTexturesUnusedForMoreThan120Frames)
{
    vram.twiddled16(0, 8, 8, pattern16(64, 1));
    // The cache's key for these lookups: the control word in the upper 32 bits and zero in the
    // lower.
    auto key = [](uint32_t address) { return uint64_t(tcw_word(address, 1)) << 32; };
    cache.begin_frame();
    // The textures start 8 bytes apart and overlap in video RAM, but each address makes its own
    // key and so its own entry.
    for (uint32_t i = 0; i < 4095; i++)   // frame 1
        lookup(tcw_word(i * 8, 1), tsp(0, 0));
    cache.begin_frame();
    Texture* recent = lookup(tcw_word(0x100000, 1), tsp(0, 0));   // frame 2: 4,096 entries
    for (int f = 0; f < 119; f++)
        cache.begin_frame();
    lookup(tcw_word(0x100008, 1), tsp(0, 0));   // frame 121: 4,097 entries, all within 120 frames
    // Frame 1 is exactly 120 frames ago, which is not more than 120, so nothing has been evicted
    // yet.
    EXPECT_EQ(cache.textures.size(), 4097u);
    cache.begin_frame();
    lookup(tcw_word(0x100010, 1), tsp(0, 0));   // frame 122: frame 1 is 121 frames ago, frame 2 is 120
    // The 4095 textures of frame 1 are gone; those of frames 2, 121 and 122 remain.
    EXPECT_EQ(cache.textures.size(), 3u);
    EXPECT_EQ(cache.textures.count(key(0)), 0u);
    ASSERT_EQ(cache.textures.count(key(0x100000)), 1u);
    // Evicting others does not move a surviving texture, so a pointer to it stays valid.
    EXPECT_EQ(&cache.textures.at(key(0x100000)), recent);
}

TEST_F(TexCacheTest, WrapsReadsAtTheEndOfVideoRam)
{
    // 8 x 8 16-bit twiddled texture 32 bytes before the end: texels 16.. come from address 0.
    std::vector<uint16_t> words = pattern16(64, 3);
    uint32_t address = rendtest::Vram::kSize - 32;
    // Words are written in memory order, already twiddled, so the expected texel is found through
    // twiddle(x, y) below. The first 16 words fill the last 32 bytes.
    for (uint32_t p = 0; p < 64; p++)
        vram.put16(address + p * 2, words[p]);   // put16 wraps the same way
    Texture* t = lookup(tcw_word(address, 0), tsp(0, 0));
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 8; x++)
            ASSERT_EQ(t->texels[y * 8 + x], exp1555(words[rendtest::twiddle(x, y, 8, 8)]));
    EXPECT_EQ(vram.data()[0], uint8_t(words[16]));
}

TEST_F(TexCacheTest, OverlaysReplaceVideoRamOfLinearTextures)
{
    std::vector<uint16_t> words(64, 0x1111);
    vram.linear16(0x10000, 8, 8, 8, words);
    std::vector<uint8_t> first(32, 0x22), second(16, 0x33);
    // The entries hold pointers, so both vectors must outlive the lookup. The second overlaps the
    // first in bytes 40-47.
    cache.overlays = {{0x10000 + 16, &first}, {0x10000 + 40, &second}};
    Texture* t = lookup(tcw_word(0x10000, 1, false), tsp(0, 0));
    // Bytes 16-47 from the first overlay, 40-55 from the second where they meet.
    for (int i = 0; i < 64; i++) {
        uint32_t byte = uint32_t(i) * 2;
        // The second overlay is tested first because the later one wins where both cover a byte:
        // texel 20, at byte 40, expects 0x3333 and texel 19 expects 0x2222.
        uint16_t v = byte >= 40 && byte < 56 ? 0x3333 : byte >= 16 && byte < 48 ? 0x2222 : 0x1111;
        ASSERT_EQ(t->texels[i], exp565(v)) << i;
    }
    EXPECT_EQ(vram.data()[0x10000 + 16], 0x11);   // video RAM itself is untouched
    // Twiddled textures ignore overlays.
    vram.twiddled16(0x10000, 8, 8, words);
    // The twiddled bit makes another control word, so this is a separate entry and is decoded
    // although no new frame has begun.
    Texture* tw = lookup(tcw_word(0x10000, 1, true), tsp(0, 0));
    EXPECT_EQ(tw->texels[8], exp565(0x1111));
}

TEST_F(TexCacheTest, RendererMadeTexturesComeFirst)
{
    uint32_t key = (1u << 24) | 5;
    Texture& made = cache.made[key];
    made.width = made.height = 8;
    made.texels.assign(64, 0xFF00FF00u);
    // The address is compared because the lookup must hand back the stored entry itself, not a
    // copy or a decoded texture.
    EXPECT_EQ(lookup(key, 0), &made);
    EXPECT_EQ(cache.decodes, 0u);
    // Bit 24 without a made texture decodes from video RAM like any other.
    Texture* other = lookup(key + 1, 0);
    EXPECT_NE(other, &made);
    EXPECT_EQ(cache.decodes, 1u);
}

} // namespace
