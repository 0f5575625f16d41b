/* The busy program: a game's field with no time to spare. It never waits:
   round after round it steps a world of creatures (integer logic with
   divisions, a state machine, a random generator), turns and concatenates
   their matrices and transforms a mesh for each (FTRV, FIPR, FDIV). Once a
   field, after VBLANK-in, it sends the last round's shapes through the
   store queues as one opaque list and starts the render as soon as the
   list has ended, working on in between. */
#include "busy_layout.h"
#include "display_list.h"
#include "fw.h"

#define CREATURES 48
#define MESH 24      /* vertices per creature's mesh */
#define SHOWN 32     /* creatures drawn, one strip of four vertices each */
#define WORLD 4096   /* the world's side, in its own units */

struct creature {
    int x, y, vx, vy;
    int hp, state, timer, angle;
};

struct busy_view {
    float m[16];
    float light[4];
    float half_width, half_height;
};

void busy_transform(const struct busy_view *view, const float *in, float *out, unsigned count);
void busy_concat(const float *a, const float *b, float *out);
void busy_turn(unsigned angle, float *m);

static volatile unsigned vblanks;
static volatile unsigned eol_bits;

static struct creature creatures[CREATURES];
static float mesh[MESH][8];
static float screen[CREATURES][MESH][4];
static float camera[16], model[16];
static struct busy_view view;
static unsigned seed = 12345;
static unsigned check;

static unsigned next_random(void)
{
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

/* Out of line, tested on their arguments: the SH-4 gcc here drops tests of
   values just read (see fw.h). */
__attribute__((noinline)) static int wrap(int v)
{
    v %= WORLD;
    return v < 0 ? v + WORLD : v;
}

__attribute__((noinline)) static int toward(int from, int to, int slowness)
{
    return (to - from) / slowness;
}

__attribute__((noinline)) static unsigned shade_of(int lit) { return lit > 255 ? 255u : (unsigned)lit; }

__attribute__((noinline)) static unsigned volatile_read(volatile unsigned *word) { return *word; }

/* One step of one creature: chase the one ahead of it, run from it, wander
   or rest, by its state; it changes state when its timer runs out. The
   divisors vary, so every division is a division routine's. */
static void step(struct creature *c, const struct creature *ahead)
{
    unsigned r = next_random();
    switch (c->state) {
    case 0:
        c->vx = toward(c->x, ahead->x, 8 + (int)(r & 7));
        c->vy = toward(c->y, ahead->y, 8 + c->hp % 5);
        break;
    case 1:
        c->vx = -toward(c->x, ahead->x, 16 + (int)(r % 9));
        c->vy = -toward(c->y, ahead->y, 16 + (int)((r >> 4) & 7));
        break;
    case 2:
        c->vx = (int)(r % (17u + ((unsigned)c->hp & 15u))) - 8;
        c->vy = (int)((r >> 6) % (17u + (r & 15u))) - 8;
        break;
    default:
        c->vx /= 2;
        c->vy /= 2;
        c->hp += (100 - c->hp) / (2 + (int)(r & 3));
        break;
    }
    c->x = wrap(c->x + c->vx);
    c->y = wrap(c->y + c->vy);
    c->angle += c->vx * 64 + c->vy * 16;
    if (--c->timer <= 0) {
        c->state = (int)((unsigned)(c->state + 1) + (unsigned)c->hp / (7u + (r & 7u))) & 3;
        c->timer = 20 + (int)(r % (30u + 7u * (unsigned)c->state));
        c->hp -= (int)(r % 5);
        if (c->hp < 10)
            c->hp = 100;
    }
}

static void world_step(void)
{
    unsigned i;
    for (i = 0; i < CREATURES; ++i)
        step(&creatures[i], &creatures[(i + 1) % CREATURES]);
}

/* Every creature's model matrix (a turn at its own angle, moved to its place
   in front of the camera) and its mesh through it. */
static void transform_all(void)
{
    unsigned i;
    for (i = 0; i < CREATURES; ++i) {
        const struct creature *c = &creatures[i];
        busy_turn((unsigned)c->angle, model);
        model[12] = (float)(c->x - WORLD / 2) / 512.0f;
        model[13] = (float)(c->y - WORLD / 2) / 1024.0f;
        model[14] = 6.0f + (float)(i % 8);
        busy_concat(camera, model, view.m);
        busy_transform(&view, &mesh[0][0], &screen[i][0][0], MESH);
    }
}

static void mix(void)
{
    unsigned i;
    for (i = 0; i < CREATURES; ++i) {
        union {
            float f;
            unsigned u;
        } a = {screen[i][i % MESH][0]};
        check = (check ^ (unsigned)creatures[i].x ^ a.u) * 16777619u;
    }
    RAM32(BUSY_CHECK) = check;
}

static unsigned bits(float f)
{
    union {
        float f;
        unsigned u;
    } v = {f};
    return v.u;
}

/* The first SHOWN creatures as Gouraud strips of their first four vertices,
   lit by the light each vertex took. */
static void send_shapes(void)
{
    unsigned i, k;
    for (i = 0; i < SHOWN; ++i) {
        dl_send_words(PARA_POLYGON | LIST_OPAQUE | 2u, 6u << 29 | 1u << 23, 1u << 29 | 2u << 22, 0, 0, 0, 0, 0);
        for (k = 0; k < 4; ++k) {
            const float *v = screen[i][k];
            unsigned shade = shade_of((int)(v[3] * 200.0f) + 55);
            dl_send_words(k == 3 ? PARA_LAST_VERTEX : PARA_VERTEX, bits(v[0]), bits(v[1]), bits(v[2]), 0, 0,
                 0xFF000000u | shade << 16 | (shade / 2) << 8 | (255u - shade), 0);
        }
    }
    dl_send_words(PARA_END_OF_LIST, 0, 0, 0, 0, 0, 0, 0);
}

static void setup(void)
{
    static const struct dl_layout layout = {
        0x100000, 0x200000, 0x300000, 0x180000, 20, 15, 0x1,
    };
    unsigned i, k;
    dl_setup(&layout);
    REG32(GFX_BORDER) = 0;
    for (i = 0; i < CREATURES; ++i) {
        creatures[i].x = (int)(next_random() % WORLD);
        creatures[i].y = (int)(next_random() % WORLD);
        creatures[i].hp = 50 + (int)(next_random() % 50);
        creatures[i].state = (int)(i & 3);
        creatures[i].timer = 1 + (int)(i % 30);
    }
    /* A mesh around the origin with its normals, and a camera that looks
       down the z axis with a 90 degree field. */
    for (k = 0; k < MESH; ++k) {
        int a = (int)(k * 7 % 13) - 6, b = (int)(k * 5 % 11) - 5, c = (int)(k % 3) - 1;
        mesh[k][0] = (float)a / 8.0f;
        mesh[k][1] = (float)b / 8.0f;
        mesh[k][2] = (float)c / 4.0f;
        mesh[k][3] = 1.0f;
        mesh[k][4] = (float)a / 6.0f;
        mesh[k][5] = (float)b / 5.0f;
        mesh[k][6] = 0.5f;
        mesh[k][7] = 0.0f;
    }
    for (k = 0; k < 16; ++k)
        camera[k] = k % 5 == 0 ? 1.0f : 0.0f;
    camera[11] = 1.0f; /* w = z */
    camera[15] = 0.0f;
    view.light[0] = 0.3f;
    view.light[1] = -0.5f;
    view.light[2] = 0.8f;
    view.light[3] = 0.0f;
    view.half_width = 320.0f;
    view.half_height = 240.0f;
    REG32(MASK_LEVEL6_NORMAL) = VBLANK_IN;
    REG32(MASK_LEVEL4_NORMAL) = EOL_OPAQUE;
}

/* After a round: once VBLANK-in has come, send the shapes and note that a
   list is on its way; once its end has come, start the render. Out of line
   and tested on its arguments: the SH-4 gcc here lost the test of a local
   flag kept across the loop (see fw.h). */
__attribute__((noinline)) static unsigned frame_step(unsigned sending, unsigned *seen)
{
    if (sending) {
        if (!(volatile_read(&eol_bits) & EOL_OPAQUE))
            return 1;
        REG32(GFX_RENDER_START) = 1;
        RAM32(BUSY_FRAMES) += 1;
        return 0;
    }
    if (volatile_read(&vblanks) == *seen)
        return 0;
    *seen = volatile_read(&vblanks);
    eol_bits = 0;
    dl_open_list();
    send_shapes();
    return 1;
}

void fw_main(void)
{
    unsigned seen, sending = 0;
    RAM32(BUSY_FRAMES) = 0;
    RAM32(BUSY_ROUNDS) = 0;
    RAM32(BUSY_CHECK) = 0;
    RAM32(BUSY_EXCEPTION) = 0;
    /* The compiler's float code expects double precision as the mode it
       starts from and switches to single around its own sequences. */
    __asm__ volatile("lds %0,fpscr" : : "r"(0x00080000u));
    setup();
    seen = volatile_read(&vblanks);
    for (;;) {
        world_step();
        transform_all();
        mix();
        RAM32(BUSY_ROUNDS) += 1;
        sending = frame_step(sending, &seen);
    }
}

void fw_interrupt(void)
{
    unsigned code = REG32(INTEVT);
    if (code == INTEVT_IRL6) {
        if (dl_take_status(VBLANK_IN))
            vblanks += 1;
    } else if (code == INTEVT_IRL4) {
        eol_bits |= dl_take_status(EOL_OPAQUE);
    }
}

void fw_exception(void)
{
    RAM32(BUSY_EXCEPTION) = REG32(EXPEVT);
    for (;;) {
    }
}
