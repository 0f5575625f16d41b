/* The synthetic scene program: after every VBLANK it opens a display list,
   has the Quarn copy a texture and call a list, sends an opaque list, a
   modifier volume and a translucent list through the store queues, waiting
   for each list's end-of-list interrupt, and starts a render. Timer channel
   0 measures how long each interrupt takes to come. */
#include "display_list.h"
#include "fw.h"
#include "quarn_regs.h"
#include "scene.h"

static volatile unsigned vblanks;
static volatile unsigned eol_bits;
static volatile unsigned eol_sent_at;
static volatile unsigned render_started_at;
static unsigned blocks[SCENE_MAX_BLOCKS][8];
static unsigned window[SCENE_WINDOW_COMMANDS][8];

static unsigned timer(void) { return REG32(TCNT0); }

/* A wait that runs out is an error. */
static void wait_for(volatile unsigned *word, unsigned bits)
{
    if (!dl_wait(word, bits))
        RAM32(SCENE_ERRORS) += 1;
}

static void send_list(unsigned frame, int list, unsigned eol)
{
    unsigned n = scene_list(frame, list, blocks), i;
    for (i = 0; i < n; ++i) {
        if (i + 1 == n)
            eol_sent_at = timer();
        dl_send(blocks[i]);
    }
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
    dl_open_list();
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
    static const struct dl_layout layout = {
        SCENE_OBJECT_LISTS, SCENE_REGIONS, SCENE_PARAM_START, SCENE_BLOCK_START,
        SCENE_COLUMNS,      SCENE_ROWS,    SCENE_LIST_SIZES,
    };
    unsigned list[SCENE_QUARN_LIST_BLOCKS][8];
    unsigned t, i;

    /* Free-running: one count every 16 cycles, no interrupt. */
    REG32(TCOR0) = 0xFFFFFFFFu;
    REG32(TCNT0) = 0xFFFFFFFFu;
    REG16(TCR0) = 0;
    REG8(TSTR) = 1;

    scene_quarn_list(list);
    for (t = 0; t < SCENE_QUARN_LIST_BLOCKS; ++t)
        for (i = 0; i < 8; ++i)
            QUARN_RAM32(SCENE_QUARN_LIST + 32 * t + 4 * i) = list[t][i];

    dl_setup(&layout);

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

void fw_interrupt(void)
{
    unsigned code = REG32(INTEVT), now = timer(), got;
    if (code == INTEVT_IRL6) {
        if (dl_take_status(VBLANK_IN))
            vblanks += 1;
    } else if (code == INTEVT_IRL4) {
        got = dl_take_status(SCENE_EOL_OPAQUE | SCENE_EOL_VOLUME | SCENE_EOL_TRANSLUCENT);
        if (!got)
            RAM32(SCENE_ERRORS) += 1;
        eol_bits |= got;
        RAM32(SCENE_END_OF_LIST) += 1;
        if (eol_sent_at - now > RAM32(SCENE_EOL_DELAY_MAX))
            RAM32(SCENE_EOL_DELAY_MAX) = eol_sent_at - now;
    } else if (code == INTEVT_IRL2) {
        if (dl_take_status(SCENE_RENDER_DONE_BITS) != SCENE_RENDER_DONE_BITS)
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
