/* The demo program's own parts, shared by its SH-4 files: the state that
   a field's inputs change and a frame draws, the textures it makes, and
   the conversions its display lists need. */
#ifndef DEMO_H
#define DEMO_H

struct player {
    int x, y;        /* centre, pixels */
    unsigned colour; /* ARGB */
};

struct demo_state {
    unsigned frame;  /* 1 for the first */
    struct player players[2];
    unsigned coins[2];
};

/* Textures in video RAM, as byte offsets of its 64-bit view: clear of the
   list memory, which the 32-bit view puts in the lower 8 MB. */
#define TEX_BACKGROUND 0xC00000u /* 64 x 64, 565, twiddled */
#define TEX_RINGS 0xC02000u      /* 64 x 64, 565, vector-quantised */
#define TEX_CHECKS 0xC03000u     /* 32 x 32, 565, twiddled */
#define TEX_PLAYER 0xC03800u     /* 32 x 32, 565, twiddled */
#define TEX_GLOW 0xC04000u       /* 32 x 32, 4444, twiddled */

void make_textures(void);
/* The Quarn's list of the spinning cube, written once into its RAM. */
void make_model(void);

/* The frame's lists, each ended by its end-of-list block. */
void draw_background(const struct demo_state *s);
void draw_opaque(const struct demo_state *s);
void draw_shadows(const struct demo_state *s);
void draw_translucent(const struct demo_state *s);
/* Has the Quarn draw the cube, turned for this frame. */
void draw_model(const struct demo_state *s);

/* The IEEE single-precision bits of n / 2^shift. */
unsigned float_bits(int n, int shift);

#endif
