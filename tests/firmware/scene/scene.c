/* The synthetic scene program: after every VBLANK it opens a display list,
   has the Quarn copy a texture and call a list, sends an opaque list, a
   modifier volume and a translucent list through the store queues, waiting
   for each list's end-of-list interrupt, and starts a render. Timer channel
   0 measures how long each interrupt takes to come. */
#include "fw.h"
#include "gfx_regs.h"
#include "scene.h"

#define WAIT_LIMIT 100000u

static volatile unsigned vblanks;
static volatile unsigned eol_bits;
static volatile unsigned eol_sent_at;
static volatile unsigned render_started_at;
static unsigned blocks[SCENE_MAX_BLOCKS][8];
static unsigned window[SCENE_WINDOW_COMMANDS][8];

static unsigned timer(void) { return REG32(TCNT0); }

static void send(const unsigned *b, int last)
{
    volatile unsigned *sq = (volatile unsigned *)STORE_QUEUE;
    unsigned i;
    for (i = 0; i < 8; ++i)
        sq[i] = b[i];
    if (last)
        eol_sent_at = timer();
    __asm__ volatile("pref @%0" : : "r"(sq) : "memory");
}

/* Spins until the word has one of the bits; a wait that runs out is an
   error. */
static void wait_for(volatile unsigned *word, unsigned bits)
{
    unsigned n;
    for (n = 0; n < WAIT_LIMIT; ++n)
        if (*word & bits)
            return;
    RAM32(SCENE_ERRORS) += 1;
}

static void send_list(unsigned frame, int list, unsigned eol)
{
    unsigned n = scene_list(frame, list, blocks), i;
    for (i = 0; i < n; ++i)
        send(blocks[i], i + 1 == n);
    wait_for(&eol_bits, eol);
}

static void quarn(unsigned frame)
{
    unsigned k, c, i;
    for (k = 0; k < SCENE_TEXTURE_WORDS; ++k)
        QUARN_RAM32(SCENE_QUARN_TEXTURE + 4 * k) = scene_texel(frame, k);
    scene_window(frame, window);
    for (c = 0; c < SCENE_WINDOW_COMMANDS; ++c)
        for (i = 0; i < 8; ++i)
            REG32(QUARN_WINDOW + 4 * i) = window[c][i];
    wait_for((volatile unsigned *)QUARN_STATUS, QUARN_COPY_DONE);
    REG32(QUARN_STATUS) = REG32(QUARN_STATUS);
}

static void draw(unsigned frame)
{
    REG32(GFX_BORDER) = scene_border(frame);
    REG32(GFX_INTAKE_RESET) = 1;
    REG32(GFX_LIST_INIT) = 0x80000000u;
    quarn(frame);
    eol_bits = 0;
    send_list(frame, SCENE_OPAQUE, SCENE_EOL_OPAQUE);
    send_list(frame, SCENE_VOLUME, SCENE_EOL_VOLUME);
    send_list(frame, SCENE_TRANSLUCENT, SCENE_EOL_TRANSLUCENT);
    render_started_at = timer();
    REG32(GFX_RENDER_START) = 1;
    RAM32(SCENE_RENDERS) += 1;
}

static void setup(void)
{
    unsigned list[SCENE_QUARN_LIST_BLOCKS][8];
    unsigned t, i;

    /* Free-running: one count every 16 cycles, no interrupt. */
    REG32(TCOR0) = 0xFFFFFFFFu;
    REG32(TCNT0) = 0xFFFFFFFFu;
    REG16(TCR0) = 0;
    REG8(TSTR) = 1;
    REG32(QACR0) = QACR_PARAMETERS;
    REG32(QACR1) = QACR_PARAMETERS;

    scene_quarn_list(list);
    for (t = 0; t < SCENE_QUARN_LIST_BLOCKS; ++t)
        for (i = 0; i < 8; ++i)
            QUARN_RAM32(SCENE_QUARN_LIST + 32 * t + 4 * i) = list[t][i];

    /* One region entry per tile: its opaque, opaque volume and translucent
       blocks, no translucent volume; the last entry says so. */
    for (t = 0; t < SCENE_TILE_COUNT; ++t) {
        unsigned entry = SCENE_REGIONS + 20 * t;
        VRAM32(entry) = ((t >> 1) << 8) | ((t & 1) << 2) | (t + 1 == SCENE_TILE_COUNT ? 0x80000000u : 0);
        VRAM32(entry + 4) = SCENE_OBJECT_LISTS + 32 * t;
        VRAM32(entry + 8) = SCENE_OBJECT_LISTS + 32 * SCENE_TILE_COUNT + 32 * t;
        VRAM32(entry + 12) = SCENE_OBJECT_LISTS + 64 * SCENE_TILE_COUNT + 64 * t;
        VRAM32(entry + 16) = 0x80000000u;
    }
    REG32(GFX_REGION_ARRAY) = SCENE_REGIONS;
    REG32(GFX_OBJECT_LISTS) = SCENE_OBJECT_LISTS;
    REG32(GFX_PARAM_START) = SCENE_PARAM_START;
    REG32(GFX_BLOCK_START) = SCENE_BLOCK_START;
    REG32(GFX_TILES) = SCENE_TILES;
    REG32(GFX_LIST_SIZES) = SCENE_LIST_SIZES;

    REG32(MASK_LEVEL6_NORMAL) = VBLANK_IN;
    REG32(MASK_LEVEL4_NORMAL) = SCENE_EOL_OPAQUE | SCENE_EOL_VOLUME | SCENE_EOL_TRANSLUCENT;
    REG32(MASK_LEVEL2_NORMAL) = SCENE_RENDER_DONE_BITS;
}

void fw_main(void)
{
    unsigned frame = 0, seen = 0;
    RAM32(SCENE_RENDERS) = 0;
    RAM32(SCENE_END_OF_LIST) = 0;
    RAM32(SCENE_RENDER_DONE) = 0;
    RAM32(SCENE_EOL_DELAY_MAX) = 0;
    RAM32(SCENE_RENDER_DELAY_MIN) = 0xFFFFFFFFu;
    RAM32(SCENE_RENDER_DELAY_MAX) = 0;
    RAM32(SCENE_ERRORS) = 0;
    RAM32(SCENE_EXCEPTION) = 0;
    setup();
    /* An idle loop rather than SLEEP, which would run the board past the
       end of a field. */
    for (;;) {
        if (vblanks == seen)
            continue;
        seen = vblanks;
        draw(++frame);
    }
}

/* Both normal status words hold the list and render bits: clear both.
   Kept out of line: inlined, the SH-4 gcc here merges the caller's test of
   the result into the `and #imm` that made it, which leaves T as it was,
   and branches on a stale T bit. */
static unsigned __attribute__((noinline)) take(unsigned bits)
{
    unsigned got = REG32(STATUS_NORMAL) & bits;
    REG32(STATUS_NORMAL) = got;
    REG32(STATUS_NORMAL_2) = got;
    return got;
}

void fw_interrupt(void)
{
    unsigned code = REG32(INTEVT), now = timer(), got;
    if (code == INTEVT_IRL6) {
        if (take(VBLANK_IN))
            vblanks += 1;
    } else if (code == INTEVT_IRL4) {
        got = take(SCENE_EOL_OPAQUE | SCENE_EOL_VOLUME | SCENE_EOL_TRANSLUCENT);
        if (!got)
            RAM32(SCENE_ERRORS) += 1;
        eol_bits |= got;
        RAM32(SCENE_END_OF_LIST) += 1;
        if (eol_sent_at - now > RAM32(SCENE_EOL_DELAY_MAX))
            RAM32(SCENE_EOL_DELAY_MAX) = eol_sent_at - now;
    } else if (code == INTEVT_IRL2) {
        if (take(SCENE_RENDER_DONE_BITS) != SCENE_RENDER_DONE_BITS)
            RAM32(SCENE_ERRORS) += 1;
        RAM32(SCENE_RENDER_DONE) += 1;
        if (render_started_at - now < RAM32(SCENE_RENDER_DELAY_MIN))
            RAM32(SCENE_RENDER_DELAY_MIN) = render_started_at - now;
        if (render_started_at - now > RAM32(SCENE_RENDER_DELAY_MAX))
            RAM32(SCENE_RENDER_DELAY_MAX) = render_started_at - now;
    }
}

void fw_exception(void)
{
    RAM32(SCENE_EXCEPTION) = REG32(EXPEVT);
    for (;;) {
    }
}
