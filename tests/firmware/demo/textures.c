/* The demo's textures, drawn into video RAM once at start in the graphics
   chip's own formats: twiddled 16-bit textures and a vector-quantised one. */
#include "demo.h"
#include "display_list.h"
#include "fw.h"

#define VRAM64_8(offset) REG8(0xA4000000u + (offset))

static unsigned rgb565(unsigned r, unsigned g, unsigned b) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; }

/* A texel's place in a twiddled square texture of 2^bits texels a side:
   the bits of y and x interleaved, y's lowest bit lowest. */
static unsigned twiddle(unsigned x, unsigned y, unsigned bits)
{
    unsigned p = 0, i;
    for (i = 0; i < bits; ++i)
        p |= ((y >> i) & 1) << (2 * i) | ((x >> i) & 1) << (2 * i + 1);
    return p;
}

static void put(unsigned texture, unsigned x, unsigned y, unsigned bits, unsigned texel)
{
    VRAM64_16(texture + 2 * twiddle(x, y, bits)) = (unsigned short)texel;
}

/* Distance squared from the centre of a side-long square, in half texels. */
static unsigned distance2(unsigned x, unsigned y, unsigned side)
{
    int dx = (int)(2 * x + 1) - (int)side, dy = (int)(2 * y + 1) - (int)side;
    return (unsigned)(dx * dx + dy * dy);
}

/* A colour wheel: one of 256 hues. */
static unsigned hue(unsigned h)
{
    unsigned c[3], k;
    for (k = 0; k < 3; ++k) {
        unsigned v = (h + 85 * k) & 0xFF;
        c[k] = v < 128 ? 2 * v : 2 * (255 - v);
    }
    return rgb565(c[0], c[1], c[2]);
}

void make_textures(void)
{
    unsigned x, y, c, k;

    /* Background tiles: two blues in 16-texel squares with light seams. */
    for (y = 0; y < 64; ++y)
        for (x = 0; x < 64; ++x) {
            unsigned texel = ((x ^ y) & 16) ? rgb565(40, 70, 150) : rgb565(20, 40, 100);
            if ((x & 15) == 0 || (y & 15) == 0)
                texel = rgb565(120, 160, 230);
            put(TEX_BACKGROUND, x, y, 6, texel);
        }

    /* Rings, vector-quantised: a codebook of 256 codes of four texels (in
       twiddled order: top left, bottom left, top right, bottom right), then
       one index byte per 2 x 2 block, the blocks twiddled too. Each code is
       a hue with a darker bottom-right texel. */
    for (c = 0; c < 256; ++c)
        for (k = 0; k < 4; ++k)
            VRAM64_16(TEX_RINGS + 8 * c + 2 * k) = (unsigned short)(k == 3 ? (hue(c) >> 1) & 0x7BEF : hue(c));
    for (y = 0; y < 32; ++y)
        for (x = 0; x < 32; ++x)
            VRAM64_8(TEX_RINGS + 2048 + twiddle(x, y, 5)) = (unsigned char)(distance2(x, y, 32) >> 2);

    /* Checks: white and red, 4 texels a square. */
    for (y = 0; y < 32; ++y)
        for (x = 0; x < 32; ++x)
            put(TEX_CHECKS, x, y, 5, ((x ^ y) & 4) ? rgb565(255, 255, 255) : rgb565(220, 30, 30));

    /* A player: a white disc with a dark rim on grey, so that the tint its
       vertices carry shows plainly in the middle. */
    for (y = 0; y < 32; ++y)
        for (x = 0; x < 32; ++x) {
            unsigned d = distance2(x, y, 32), texel = rgb565(128, 128, 128);
            if (d < 28 * 28)
                texel = rgb565(30, 30, 30);
            if (d < 22 * 22)
                texel = rgb565(255, 255, 255);
            put(TEX_PLAYER, x, y, 5, texel);
        }

    /* A glow: white, its alpha falling from full in the middle to none at
       the rim (4444). */
    for (y = 0; y < 32; ++y)
        for (x = 0; x < 32; ++x) {
            unsigned d = distance2(x, y, 32);
            unsigned fade = (d * 15) >> 10;
            put(TEX_GLOW, x, y, 5, (fade < 15 ? 15 - fade : 0) << 12 | 0x0FFF);
        }
}
