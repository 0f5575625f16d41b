/* What the scene program and the tests that run it agree on: where things
   lie, where the program keeps its results, and the scene itself, built by
   the same code on both sides so the host knows every byte that was sent.
   Plain C that also compiles as C++; integer arithmetic only. */
#ifndef SCENE_H
#define SCENE_H

/* Display-list memory, as 32-bit view addresses of video RAM. */
#define SCENE_OBJECT_LISTS 0x00100000u
#define SCENE_REGIONS 0x00200000u
#define SCENE_PARAM_START 0x00300000u
#define SCENE_BLOCK_START 0x00180000u
/* 2 x 2 tiles; 32-byte blocks for the opaque list and its volumes, 64-byte
   blocks for the translucent list. */
#define SCENE_COLUMNS 2u
#define SCENE_ROWS 2u
#define SCENE_TILES (((SCENE_ROWS - 1) << 16) | (SCENE_COLUMNS - 1))
#define SCENE_LIST_SIZES 0x00000211u

/* The texture the Quarn copies into video RAM every frame: from this Quarn
   RAM offset to this video RAM offset (64-bit layout), clear of the
   display-list memory above, which the 32-bit view puts below 8 MB. */
#define SCENE_QUARN_TEXTURE 0x00020000u
#define SCENE_TEXTURE 0x00C00000u
#define SCENE_TEXTURE_WORDS 64u
/* The list the Quarn is told to call, in its RAM. */
#define SCENE_QUARN_LIST 0x00010000u
#define SCENE_QUARN_LIST_BLOCKS 18u

/* Results, as offsets into system RAM (SH-4 address 0x8C000000 + offset). */
#define SCENE_RENDERS 0x100          /* render starts */
#define SCENE_END_OF_LIST 0x104      /* end-of-list interrupts taken */
#define SCENE_RENDER_DONE 0x108      /* render-done interrupts taken */
#define SCENE_EOL_DELAY_MAX 0x10C    /* timer counts from an end of list to its interrupt */
#define SCENE_RENDER_DELAY_MIN 0x110 /* timer counts from a render start to render done */
#define SCENE_RENDER_DELAY_MAX 0x114
#define SCENE_ERRORS 0x118           /* interrupts without their bits, waits that ran out */
#define SCENE_EXCEPTION 0x11C        /* EXPEVT of an unexpected exception */
/* Timer channel 0 counts down once every 16 CPU cycles. */
#define SCENE_TIMER_CYCLES 16u

/* End-of-list bits of the three lists, in the normal status word. */
#define SCENE_EOL_OPAQUE 0x080u
#define SCENE_EOL_VOLUME 0x100u
#define SCENE_EOL_TRANSLUCENT 0x200u
#define SCENE_RENDER_DONE_BITS 0x7u

enum { SCENE_OPAQUE, SCENE_VOLUME, SCENE_TRANSLUCENT, SCENE_LISTS };
#define SCENE_MAX_BLOCKS 24

#define SCENE_VERTEX 0xE0000000u
#define SCENE_LAST 0xF0000000u  /* the last vertex of a strip */
#define SCENE_COMMAND 0x08000000u  /* a Quarn command; its type in bits 8-11 */

/* The IEEE single-precision bits of a whole number below 2^24. */
static inline unsigned scene_float(unsigned v)
{
    unsigned e = 150;
    if (v == 0)
        return 0;
    while (v < 0x800000u) {
        v <<= 1;
        e--;
    }
    return (e << 23) | (v & 0x7FFFFFu);
}

static inline void scene_set(unsigned *b, unsigned w0, unsigned w1, unsigned w2, unsigned w3, unsigned w4,
                             unsigned w5, unsigned w6, unsigned w7)
{
    b[0] = w0; b[1] = w1; b[2] = w2; b[3] = w3;
    b[4] = w4; b[5] = w5; b[6] = w6; b[7] = w7;
}

/* The border colour register's value for a frame: it changes every frame. */
static inline unsigned scene_border(unsigned frame) { return (frame * 0x00010203u) & 0x00FFFFFFu; }

/* The blocks of one list of frame `frame` (1 for the first), in the order
   they are sent; returns how many. The shapes move one pixel per frame. */
static inline unsigned scene_list(unsigned frame, int list, unsigned out[][8])
{
    unsigned dx = frame % 64u, n = 0, i;
    unsigned one = scene_float(1), half = 0x3F000000u;
    unsigned texture = SCENE_TEXTURE >> 3;
    if (list == SCENE_OPAQUE) {
        /* Untextured, packed colour: 32-byte vertices. */
        scene_set(out[n++], 0x80000002u, 0x80000000u, 0x20800440u, 0, 0, 0, 0, 0);
        for (i = 0; i < 3; ++i)
            scene_set(out[n++], i == 2 ? SCENE_LAST : SCENE_VERTEX, scene_float(100 + dx + 40 * i),
                      scene_float(100 + 60 * (i & 1)), one, 0, 0, 0xFF000000u | (0x40u << (8 * i)), 0);
        /* Textured, floating colour: 64-byte vertices. */
        scene_set(out[n++], 0x8000001Au, 0x80000000u, 0x20800440u, texture, 0, 0, 0, 0);
        for (i = 0; i < 3; ++i) {
            scene_set(out[n++], i == 2 ? SCENE_LAST : SCENE_VERTEX, scene_float(300 + dx + 40 * i),
                      scene_float(100 + 60 * (i & 1)), one, i == 1 ? one : 0, i == 2 ? one : 0, 0, 0);
            scene_set(out[n++], one, one, half, half, 0, 0, 0, 0);
        }
        /* Textured intensity with an offset colour: a 64-byte header. */
        scene_set(out[n++], 0x8000002Eu, 0x80000000u, 0x20800440u, texture, 0, 0, 0, 0);
        scene_set(out[n++], one, one, one, half, 0, half, 0, 0);
        for (i = 0; i < 3; ++i)
            scene_set(out[n++], i == 2 ? SCENE_LAST : SCENE_VERTEX, scene_float(100 + dx + 40 * i),
                      scene_float(300 + 60 * (i & 1)), one, 0, 0, half, 0);
        /* A sprite: one 64-byte vertex of four corners. */
        scene_set(out[n++], 0xA0000008u, 0x80000000u, 0x20800440u, texture, 0xFFFFFFFFu, 0, 0, 0);
        scene_set(out[n++], SCENE_LAST, scene_float(400 + dx), scene_float(300), one, scene_float(460 + dx),
                  scene_float(300), one, scene_float(460 + dx));
        scene_set(out[n++], scene_float(360), one, scene_float(400 + dx), scene_float(360), 0, 0, 0x3C003C00u,
                  0x3C000000u);
    } else if (list == SCENE_VOLUME) {
        /* A modifier volume of two triangles: 64-byte volume vertices. */
        scene_set(out[n++], 0x81000000u, 0x20000000u, 0, 0, 0, 0, 0, 0);
        for (i = 0; i < 2; ++i) {
            scene_set(out[n++], i == 1 ? SCENE_LAST : SCENE_VERTEX, scene_float(80 + dx), scene_float(80 + 200 * i),
                      one, scene_float(280 + dx), scene_float(80), one, scene_float(280 + dx));
            scene_set(out[n++], scene_float(280), one, 0, 0, 0, 0, 0, 0);
        }
    } else {
        /* Translucent, packed colour: a strip of four. */
        scene_set(out[n++], 0x82000002u, 0x80000000u, 0x94800440u, 0, 0, 0, 0, 0);
        for (i = 0; i < 4; ++i)
            scene_set(out[n++], i == 3 ? SCENE_LAST : SCENE_VERTEX, scene_float(200 + dx + 50 * (i >> 1)),
                      scene_float(200 + 50 * (i & 1)), one, 0, 0, 0x80FFFFFFu, 0);
    }
    scene_set(out[n++], 0, 0, 0, 0, 0, 0, 0, 0); /* end of list */
    return n;
}

/* The list that the Quarn calls, the same every frame: a pass-through
   polygon; a model for the Quarn to transform and light (its projection, its
   matrix, a global light and a light, then the model: a triangle of three
   32-byte vertices); and one 64-byte command. Its records are 128, 32, 160,
   32, 32, 128 and 64 bytes long. */

/* The model's triangle on the screen: 320 + 20 x and 240 - 20 y of its
   vertices at x 8, 12, 10 and y -8, -8, -11, and its colour as lit: twice
   the vertex colour (one white light straight on) plus the ambient 0x20. */
#define SCENE_MODEL_COLOUR 0xFF204060u
#define SCENE_MODEL_AMBIENT 0x00202020u

static inline unsigned scene_negative(unsigned v) { return 0x80000000u | scene_float(v); }

static inline void scene_quarn_list(unsigned out[SCENE_QUARN_LIST_BLOCKS][8])
{
    unsigned one = scene_float(1), i, b;
    scene_set(out[0], 0x80000002u, 0x80000000u, 0x20800440u, 0, 0, 0, 0, 0);
    for (i = 0; i < 3; ++i)
        scene_set(out[1 + i], i == 2 ? SCENE_LAST : SCENE_VERTEX, scene_float(500 + 30 * i),
                  scene_float(50 + 30 * (i & 1)), one, 0, 0, 0xFF00FF00u, 0);
    /* Projection (fx, cx, fy, cy) = (-40, 320, -40, 240). */
    scene_set(out[4], SCENE_COMMAND | (3u << 8), 0, scene_negative(40), scene_float(320), scene_negative(40),
              scene_float(240), 0, 0);
    /* The matrix: the model two in front of the eye. Words 26-37 hold the
       transform with x and z negated, 10-18 the normal matrix, 25 near and
       38 far. */
    for (b = 5; b < 10; ++b)
        scene_set(out[b], 0, 0, 0, 0, 0, 0, 0, 0);
    out[5][0] = SCENE_COMMAND | (4u << 8);
    out[5][1] = 15;
    out[5][2] = 127;
    out[6][2] = one;                 /* word 10 */
    out[6][6] = one;                 /* word 14 */
    out[7][2] = one;                 /* word 18 */
    out[8][1] = one;                 /* word 25: near */
    out[8][2] = scene_negative(1);   /* word 26 */
    out[8][6] = one;                 /* word 30 */
    out[9][2] = scene_negative(1);   /* word 34 */
    out[9][5] = scene_float(2);      /* word 37: z = -2 */
    out[9][6] = scene_float(1000);   /* word 38: far */
    /* The global light: slot 0's diffuse term on, the ambient base colour. */
    scene_set(out[10], SCENE_COMMAND | (4u << 8), 0x10, 1, SCENE_MODEL_AMBIENT, 0, 0, 0, 0);
    /* Slot 0: white, a direction only, towards the eye (Z = -2047). */
    scene_set(out[11], SCENE_COMMAND | (4u << 8) | (1u << 20) | 1u, 0xFFFFFF00u, 0x80, 0, 0, 0, 0, 0);
    /* The model: opaque, Gouraud, format 74 (position, texture coordinates,
       colour), three vertices facing the eye. */
    scene_set(out[12], SCENE_COMMAND | (7u << 8) | 2u, 0xE0000000u, 0x20800440u, 0, 0, 0, 74, 3);
    for (i = 0; i < 3; ++i)
        scene_set(out[13 + i], (i == 2 ? 0x80000000u : 0) | 0x007F0000u, scene_float(8 + 4 * (i & 1) + 2 * (i >> 1)),
                  scene_negative(i == 2 ? 11 : 8), 0, 0, 0, SCENE_MODEL_COLOUR, 0);
    scene_set(out[16], SCENE_COMMAND | (5u << 8), 1, 2, 3, 4, 5, 6, 7);
    scene_set(out[17], 8, 9, 10, 11, 12, 13, 14, 15);
}

/* A texture word: the frame in the high half, the word's index below. */
static inline unsigned scene_texel(unsigned frame, unsigned k) { return (frame << 16) | k; }

/* The commands written to the Quarn's window each frame: a plain command,
   the texture copy from Quarn RAM, and the call of its list. */
#define SCENE_WINDOW_COMMANDS 3u
static inline void scene_window(unsigned frame, unsigned out[SCENE_WINDOW_COMMANDS][8])
{
    scene_set(out[0], SCENE_COMMAND, frame, 0x11, 0x22, 0, 0, 0, 0);
    scene_set(out[1], SCENE_COMMAND | (15u << 8), (1u << 29) | SCENE_QUARN_TEXTURE, SCENE_TEXTURE,
              SCENE_TEXTURE_WORDS * 4, 0, 0, 0, 0);
    scene_set(out[2], SCENE_COMMAND | (8u << 8), 0, 0, 0, SCENE_QUARN_LIST, 0, SCENE_QUARN_LIST_BLOCKS * 32, 0);
}

#endif
