/* The demo's display lists, built afresh every field: the background plane,
   the opaque list (three turning polygons, the players' squares, the coins),
   the players' shadows as modifier volumes, and a translucent sprite.
   Positions are worked out in integers and handed over as the chip's
   floats; the screen is 640 x 480 and a larger depth is nearer. */
#include "demo.h"
#include "demo_layout.h"
#include "display_list.h"
#include "fw.h"
#include "sine.h"

/* Depths, front to back: the sprite, the coins, the players, their
   shadows, the turning polygons, and the background plane far behind. */
#define Z_SPRITE 0x41800000u   /* 16 */
#define Z_COINS 0x41000000u    /* 8 */
#define Z_PLAYERS 0x40800000u  /* 4 */
#define Z_SHADOWS 0x40000000u  /* 2 */
#define Z_TURNING 0x3F800000u  /* 1 */
#define Z_BACKGROUND 0x3A800000u /* 1/1024 */
#define ONE 0x3F800000u

/* Header words: the polygon control word's flags, the depth test, how
   texels and colours combine, and where a texture is. */
#define PCW_UV16 (1u << 0)
#define PCW_GOURAUD (1u << 1)
#define PCW_TEXTURED (1u << 3)
#define PCW_SHADOWED (1u << 7)   /* the modifier volumes darken it */
#define ISP_GREATER_EQUAL (6u << 29)
#define ISP_INCLUSION (1u << 29) /* a volume record that closes the volume */
#define ISP_TEXTURED (1u << 25)
#define ISP_GOURAUD (1u << 23)
#define TSP_OPAQUE (1u << 29)                 /* source times one, nothing of what was there */
#define TSP_BLEND (4u << 29 | 5u << 26)       /* by the source's alpha */
#define TSP_USE_ALPHA (1u << 20)
#define TSP_NO_FOG (2u << 22)
#define TSP_CLAMP (3u << 15)
#define TSP_BILINEAR (1u << 13)
#define TSP_MODULATE (1u << 6)
#define TSP_SIZE(u, v) ((u) << 3 | (v))       /* 8 << n texels */
#define TCW_565 (1u << 27)
#define TCW_4444 (2u << 27)
#define TCW_VQ (1u << 30)
#define TCW_AT(offset) ((offset) >> 3)

/* Where the background plane's data lies: in the parameter memory that the
   param-base register names, at this offset from it (32-bit view). */
#define BG_AT 0x3F0000u

/* Out of line: inlined into its callers' loops, the SH-4 gcc here dropped
   the test of n against 0 and branched on a stale T bit (see fw.h). */
__attribute__((noinline)) unsigned float_bits(int n, int shift)
{
    unsigned sign = 0, m;
    int e = 127 + 23 - shift;
    if (n == 0)
        return 0;
    if (n < 0) {
        sign = 0x80000000u;
        m = (unsigned)-n;
    } else {
        m = (unsigned)n;
    }
    while (m >= 0x1000000u) {
        m >>= 1;
        ++e;
    }
    while (m < 0x800000u) {
        m <<= 1;
        --e;
    }
    return sign | (unsigned)e << 23 | (m & 0x7FFFFFu);
}

/* A coordinate given in 16ths of a pixel. */
static unsigned px16(int v) { return float_bits(v, 4); }

static void end_of_list(void) { dl_send_words(PARA_END_OF_LIST, 0, 0, 0, 0, 0, 0, 0); }

/* The corners of a square of half-side `half` pixels centred on (x, y),
   turned by `angle`, in 16ths of a pixel, in strip order: top left, top
   right, bottom left, bottom right. */
static void corners(int x, int y, int half, unsigned angle, int cx[4], int cy[4])
{
    static const int sx[4] = {-1, 1, -1, 1}, sy[4] = {-1, -1, 1, 1};
    int c = cosine(angle), s = sine(angle), k;
    for (k = 0; k < 4; ++k) {
        int dx = sx[k] * half, dy = sy[k] * half;
        cx[k] = 16 * x + ((dx * c - dy * s) >> 10);
        cy[k] = 16 * y + ((dx * s + dy * c) >> 10);
    }
}

/* A textured square as a strip of four vertices with packed colours. */
static void textured_square(int x, int y, int half, unsigned angle, unsigned z, const unsigned colours[4])
{
    static const unsigned u[4] = {0, ONE, 0, ONE}, v[4] = {0, 0, ONE, ONE};
    int cx[4], cy[4], k;
    corners(x, y, half, angle, cx, cy);
    for (k = 0; k < 4; ++k)
        dl_send_words(k == 3 ? PARA_LAST_VERTEX : PARA_VERTEX, px16(cx[k]), px16(cy[k]), z, u[k], v[k], colours[k], 0);
}

static void plain_square(int x, int y, int half, unsigned z, unsigned colour)
{
    int cx[4], cy[4], k;
    corners(x, y, half, 0, cx, cy);
    for (k = 0; k < 4; ++k)
        dl_send_words(k == 3 ? PARA_LAST_VERTEX : PARA_VERTEX, px16(cx[k]), px16(cy[k]), z, 0, 0, colour, 0);
}

/* The ISP word repeats the control word's texture and shading flags. */
static void textured_header(unsigned pcw, unsigned size, unsigned tcw)
{
    dl_send_words(PARA_POLYGON | LIST_OPAQUE | PCW_TEXTURED | pcw,
         ISP_GREATER_EQUAL | ISP_TEXTURED | (pcw & PCW_GOURAUD ? ISP_GOURAUD : 0),
         TSP_OPAQUE | TSP_NO_FOG | TSP_BILINEAR | TSP_MODULATE | size, tcw, 0, 0, 0, 0);
}

/* Three polygons turning at their own speeds, Gouraud-shaded: a square of
   vector-quantised rings, a square of twiddled checks the other way round,
   and an untextured triangle. */
static void turning(unsigned frame)
{
    static const unsigned rings[4] = {0xFFFFFFFFu, 0xFFFF8080u, 0xFF80FF80u, 0xFF8080FFu};
    static const unsigned checks[4] = {0xFFFFFFFFu, 0xFF4040FFu, 0xFFFFFF40u, 0xFF40FF40u};
    static const unsigned triangle[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    unsigned k;

    textured_header(PCW_GOURAUD | PCW_SHADOWED, TSP_SIZE(3, 3), TCW_VQ | TCW_565 | TCW_AT(TEX_RINGS));
    textured_square(140, 240, 60, frame, Z_TURNING, rings);

    textured_header(PCW_GOURAUD | PCW_SHADOWED, TSP_SIZE(2, 2), TCW_565 | TCW_AT(TEX_CHECKS));
    textured_square(320, 240, 50, -2 * frame, Z_TURNING, checks);

    dl_send_words(PARA_POLYGON | LIST_OPAQUE | PCW_GOURAUD | PCW_SHADOWED, ISP_GREATER_EQUAL | ISP_GOURAUD,
         TSP_OPAQUE | TSP_NO_FOG, 0, 0, 0, 0, 0);
    for (k = 0; k < 3; ++k) {
        unsigned a = 3 * frame + 85 * k;
        dl_send_words(k == 2 ? PARA_LAST_VERTEX : PARA_VERTEX, px16(16 * 500 + (cosine(a) * 70 >> 10)),
             px16(16 * 240 + (sine(a) * 70 >> 10)), Z_TURNING, 0, 0, triangle[k], 0);
    }
}

/* The players' squares, each in its colour; flat, so the colour is the
   last vertex's. */
static void players(const struct demo_state *s)
{
    unsigned p, k, colours[4];
    textured_header(0, TSP_SIZE(2, 2), TCW_565 | TCW_AT(TEX_PLAYER));
    for (p = 0; p < 2; ++p) {
        for (k = 0; k < 4; ++k)
            colours[k] = s->players[p].colour;
        textured_square(s->players[p].x, s->players[p].y, DEMO_PLAYER_HALF, 0, Z_PLAYERS, colours);
    }
}

/* A row of `count` gold squares (up to 16) from x, `step` pixels apart.
   Out of line, so that the loop's first test is made on an argument: the
   SH-4 gcc here dropped it when inlined (see fw.h). */
__attribute__((noinline)) static void coin_row(unsigned count, int x, int step)
{
    unsigned i;
    if (count > 16)
        count = 16;
    for (i = 0; i < count; ++i, x += step)
        plain_square(x, 20, 6, Z_COINS, 0xFFFFD040u);
}

/* One square per coin counted: slot 1 from the top left, slot 2 from the
   top right. */
static void coins(const struct demo_state *s)
{
    dl_send_words(PARA_POLYGON | LIST_OPAQUE, ISP_GREATER_EQUAL, TSP_OPAQUE | TSP_NO_FOG, 0, 0, 0, 0, 0);
    coin_row(s->coins[0], 20, 18);
    coin_row(s->coins[1], 620, -18);
}

void draw_opaque(const struct demo_state *s)
{
    turning(s->frame);
    players(s);
    coins(s);
    end_of_list();
}

/* Each player's shadow: a flat volume of two triangles below and to the
   right of its square, between the square and everything behind it, so
   that what lies behind inside its outline is darkened and the square
   itself is not. */
void draw_shadows(const struct demo_state *s)
{
    unsigned p;
    for (p = 0; p < 2; ++p) {
        int cx[4], cy[4];
        corners(s->players[p].x + 10, s->players[p].y + 12, DEMO_PLAYER_HALF, 0, cx, cy);
        dl_send_words(PARA_POLYGON | LIST_OPAQUE_VOLUME, ISP_INCLUSION, 0, 0, 0, 0, 0, 0);
        dl_send_words(PARA_VERTEX, px16(cx[0]), px16(cy[0]), Z_SHADOWS, px16(cx[1]), px16(cy[1]), Z_SHADOWS, px16(cx[2]));
        dl_send_words(px16(cy[2]), Z_SHADOWS, 0, 0, 0, 0, 0, 0);
        dl_send_words(PARA_LAST_VERTEX, px16(cx[1]), px16(cy[1]), Z_SHADOWS, px16(cx[3]), px16(cy[3]), Z_SHADOWS,
             px16(cx[2]));
        dl_send_words(px16(cy[2]), Z_SHADOWS, 0, 0, 0, 0, 0, 0);
    }
    end_of_list();
}

/* A glowing sprite drifting across the top of the screen, blended by its
   texture's alpha. A sprite gives three corners (top left, top right,
   bottom right) with 16-bit texture coordinates, and the fourth corner's
   position. */
void draw_translucent(const struct demo_state *s)
{
    const int half = 48;
    int x = 320 + (sine(2 * s->frame) * 250 >> 14), y = 100 + (sine(3 * s->frame) * 40 >> 14);
    unsigned left = px16(16 * (x - half)), right = px16(16 * (x + half));
    unsigned top = px16(16 * (y - half)), bottom = px16(16 * (y + half));
    dl_send_words(PARA_SPRITE | LIST_TRANSLUCENT | PCW_TEXTURED | PCW_UV16, ISP_GREATER_EQUAL,
         TSP_BLEND | TSP_USE_ALPHA | TSP_NO_FOG | TSP_CLAMP | TSP_BILINEAR | TSP_MODULATE | TSP_SIZE(2, 2),
         TCW_4444 | TCW_AT(TEX_GLOW), 0xFFFFE0A0u, 0, 0, 0);
    dl_send_words(PARA_LAST_VERTEX, left, top, Z_SPRITE, right, top, Z_SPRITE, right);
    dl_send_words(bottom, Z_SPRITE, left, bottom, 0, 0, 0x3F800000u, 0x3F803F80u);
    end_of_list();
}

/* The background plane: a textured quad from its three corners (top left,
   top right, bottom left) with a Gouraud shade from top to bottom, its
   texture scrolling half a texel a field. It is drawn behind everything
   and takes the shadows. */
void draw_background(const struct demo_state *s)
{
    /* Each vertex: x, y, z, u, v, colour: three words after x, y and z. */
    static const unsigned xs[3] = {0, 640, 0}, ys[3] = {0, 0, 480};
    static const unsigned colours[3] = {0xFFA0B0FFu, 0xFFA0B0FFu, 0xFF404060u};
    unsigned scroll = s->frame & 0x3FF, k, at = BG_AT + 12;
    VRAM32(BG_AT) = ISP_TEXTURED | ISP_GOURAUD;
    VRAM32(BG_AT + 4) = TSP_OPAQUE | TSP_NO_FOG | TSP_BILINEAR | TSP_MODULATE | TSP_SIZE(3, 3);
    VRAM32(BG_AT + 8) = TCW_565 | TCW_AT(TEX_BACKGROUND);
    for (k = 0; k < 3; ++k, at += 24) {
        VRAM32(at) = float_bits((int)xs[k], 0);
        VRAM32(at + 4) = float_bits((int)ys[k], 0);
        VRAM32(at + 8) = Z_BACKGROUND;
        /* 10 texture widths across, 7.5 down. */
        VRAM32(at + 12) = float_bits((int)(scroll + (k == 1 ? 1280 : 0)), 7);
        VRAM32(at + 16) = float_bits((int)(scroll + (k == 2 ? 960 : 0)), 7);
        VRAM32(at + 20) = colours[k];
    }
    REG32(GFX_PARAM_BASE) = BG_AT & 0xF00000u;
    /* Shadowed, three words after each vertex's position, first vertex 0. */
    REG32(GFX_BG_TAG) = 1u << 27 | 3u << 24 | ((BG_AT & 0xFFFFFu) >> 2) << 3;
    REG32(GFX_BG_DEPTH) = Z_BACKGROUND;
}
