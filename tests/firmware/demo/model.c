/* The demo's 3D model: a spinning cube that the Quarn transforms and lights.
   Its list lives in Quarn RAM: the projection, the model matrix (rewritten
   every field as the cube turns), one ambient term and one light, then the
   model command with its six faces. Each field the command window calls
   that list, so the cube takes whatever view the renderer is given. */
#include "demo.h"
#include "demo_layout.h"
#include "fw.h"
#include "quarn_regs.h"
#include "sine.h"

#define COMMAND 0x08000000u       /* a Quarn command; its type in bits 8-11 */
#define TYPE(t) ((unsigned)(t) << 8)
#define STRIP_END 0x80000000u     /* a vertex's control word: the strip's last */
#define LIGHT_DIRECTION 0x100000u /* a light record with a direction only */

/* Quarn RAM offsets of the list and of its parts, in 32-byte blocks. */
#define LIST 0x10000u
#define AT_PROJECTION 0
#define AT_MATRIX 1       /* five blocks */
#define AT_AMBIENT 6
#define AT_LIGHT 7
#define AT_MODEL 8
#define AT_VERTICES 9
#define FACES 6
#define VERTEX_WORDS 6    /* format 66: control word, x, y, z, colour, unused */
#define LIST_BYTES (32 * AT_VERTICES + 4 * VERTEX_WORDS * 4 * FACES)

#define WORD(block, i) QUARN_RAM32(LIST + 32 * (block) + 4 * (i))
/* Word i of the 40-word matrix command. */
#define MATRIX(i) WORD(AT_MATRIX, i)

/* The faces, each a strip of four around its outward normal n, with the
   two other axes u and v (0 x, 1 y, 2 z) and a warm colour of its own,
   none of them as lit the menus' gold. */
static const struct {
    int n[3];
    unsigned u, v;
    unsigned colour;
} faces[FACES] = {
    {{1, 0, 0}, 1, 2, 0xFFFF8020u},  {{-1, 0, 0}, 1, 2, 0xFFE04030u}, {{0, 1, 0}, 0, 2, 0xFFFF9040u},
    {{0, -1, 0}, 0, 2, 0xFFC06020u}, {{0, 0, 1}, 0, 1, 0xFFFF6060u},  {{0, 0, -1}, 0, 1, 0xFFD09030u},
};

static unsigned normal_byte(int n) { return (unsigned)(n * 127) & 0xFFu; }

static void write_faces(void)
{
    static const int su[4] = {-1, 1, -1, 1}, sv[4] = {-1, -1, 1, 1};
    unsigned f, k, at = 32 * AT_VERTICES;
    for (f = 0; f < FACES; ++f)
        for (k = 0; k < 4; ++k, at += 4 * VERTEX_WORDS) {
            /* The cube's corners, half a unit from its centre. */
            int p[3], i;
            for (i = 0; i < 3; ++i)
                p[i] = faces[f].n[i];
            p[faces[f].u] = su[k];
            p[faces[f].v] = sv[k];
            QUARN_RAM32(LIST + at) = (k == 3 ? STRIP_END : 0) | normal_byte(faces[f].n[2]) << 16 |
                                     normal_byte(faces[f].n[1]) << 8 | normal_byte(faces[f].n[0]);
            for (i = 0; i < 3; ++i)
                QUARN_RAM32(LIST + at + 4 + 4 * i) = float_bits(p[i], 1);
            QUARN_RAM32(LIST + at + 16) = faces[f].colour;
            QUARN_RAM32(LIST + at + 20) = 0;
        }
}

void make_model(void)
{
    unsigned b, i;
    for (b = 0; b < AT_VERTICES; ++b)
        for (i = 0; i < 8; ++i)
            WORD(b, i) = 0;

    /* Screen x = 320 + f x / -z, y = 240 - f y / -z. */
    WORD(AT_PROJECTION, 0) = COMMAND | TYPE(3);
    WORD(AT_PROJECTION, 2) = float_bits(-DEMO_MODEL_FOCAL, 0);
    WORD(AT_PROJECTION, 3) = float_bits(320, 0);
    WORD(AT_PROJECTION, 4) = float_bits(-DEMO_MODEL_FOCAL, 0);
    WORD(AT_PROJECTION, 5) = float_bits(240, 0);

    MATRIX(0) = COMMAND | TYPE(4);
    MATRIX(1) = 15;
    MATRIX(2) = 127;
    MATRIX(25) = 0x3E800000u; /* near: 0.25 */
    MATRIX(38) = float_bits(1000, 0);

    /* The ambient term takes the faces' own colours at 5/16; slot 0 lights
       volume 0's diffuse term. */
    WORD(AT_AMBIENT, 0) = COMMAND | TYPE(4);
    WORD(AT_AMBIENT, 1) = 0x10u | 0x20u;
    WORD(AT_AMBIENT, 2) = 1;
    WORD(AT_AMBIENT, 3) = 0x505050u;
    /* Slot 0: grey light from above, a little to the left and in front:
       the direction (X, Y, Z) = (512, -1024, -512) in signed bytes of
       sixteenths, so the light falls along (-1, 2, 1). */
    WORD(AT_LIGHT, 0) = COMMAND | TYPE(4) | LIGHT_DIRECTION;
    WORD(AT_LIGHT, 1) = 0x70707000u;
    WORD(AT_LIGHT, 2) = 0x20u << 16 | 0xC0u << 8 | 0xE0u;

    /* Opaque, depth-tested (greater or equal) and Gouraud-shaded. */
    WORD(AT_MODEL, 0) = COMMAND | TYPE(7) | 2u;
    WORD(AT_MODEL, 1) = 6u << 29 | 1u << 23;
    WORD(AT_MODEL, 2) = 1u << 29 | 2u << 22;
    WORD(AT_MODEL, 6) = 66;
    WORD(AT_MODEL, 7) = 4 * FACES;
    write_faces();
}

/* The cube turns about its upright axis once in 256 fields, 2 below the
   eye and 6 in front of it. The matrix command gives the transform with x
   and z negated (words 26-37, a column at a time) and the normal matrix
   row by row (words 10-18). */
static void turn_model(unsigned frame)
{
    unsigned c = float_bits(cosine(frame), 14), s = float_bits(sine(frame), 14);
    unsigned minus_c = c ^ 0x80000000u, minus_s = s ^ 0x80000000u, one = float_bits(1, 0);
    if (!c)
        minus_c = 0;
    if (!s)
        minus_s = 0;
    MATRIX(10) = c;
    MATRIX(12) = s;
    MATRIX(14) = one;
    MATRIX(16) = minus_s;
    MATRIX(18) = c;

    MATRIX(26) = minus_c;
    MATRIX(28) = s;
    MATRIX(30) = one;
    MATRIX(32) = minus_s;
    MATRIX(34) = minus_c;
    MATRIX(36) = float_bits(-DEMO_MODEL_DOWN_HALVES, 1);
    MATRIX(37) = float_bits(DEMO_MODEL_DISTANCE, 0);
}

void draw_model(const struct demo_state *s)
{
    /* The call: bit 27 of word 1 keeps the model's culling bit as given. */
    const unsigned call[8] = {COMMAND | TYPE(8), 1u << 27, 0, 0, LIST, 0, LIST_BYTES, 0};
    unsigned i;
    turn_model(s->frame);
    for (i = 0; i < 8; ++i)
        REG32(QUARN_WINDOW + 4 * i) = call[i];
}
