/* The demo game: copied into system RAM and entered by the boot firmware
   like any game. It makes its textures, starts its ARM7 sound driver, has
   the serial bus poll the JVS I/O board at every VBLANK-out, and after
   every VBLANK-in it moves the players' squares with their joysticks,
   colours them with their buttons, counts coins (one sound effect each),
   tells the driver the tone's pitch (a fifth up while player 1 holds
   start) and submits the frame's display lists, with a cube for the Quarn
   to turn, light and draw. */
#include "demo.h"
#include "demo_driver_image.h"
#include "demo_layout.h"
#include "display_list.h"
#include "fw.h"
#include "jvs_poll.h"
#include "sound_chip.h"

/* A player's JVS switch bytes: the first, then push 3 in the second. */
#define SW_START 0x80u
#define SW_UP 0x20u
#define SW_DOWN 0x10u
#define SW_LEFT 0x08u
#define SW_RIGHT 0x04u
#define SW_PUNCH 0x02u
#define SW_KICK 0x01u
#define SW_GUARD 0x80u

#define SOUND_WORD(offset) REG32(SH4_SOUND_RAM + (offset))

static volatile unsigned vblanks;
static volatile unsigned eol_bits;
/* The last poll's switch bytes (first byte in bits 8-15) and coin words,
   written by the poll's interrupt. */
static volatile unsigned switches[2];
static volatile unsigned coin_words[2];

static struct jvs_table jvs;
static unsigned input_reply;
static struct demo_state state;
static unsigned effects;

static void setup(void)
{
    /* Object lists, region array, parameters and further object-list
       blocks in the lower 4 MB of the 32-bit view; the whole screen of
       20 x 15 tiles, with 32-byte blocks for the opaque list, its volumes
       and the translucent list. */
    static const struct dl_layout layout = {
        0x100000, 0x200000, 0x300000, 0x180000, 20, 15, 0x111,
    };
    unsigned p;

    make_textures();
    make_model();
    dl_setup(&layout);
    REG32(GFX_BORDER) = 0;
    REG32(GFX_SHADOW) = 0x60; /* shadowed pixels keep 96/256 */

    jvs_table_begin(&jvs, DEMO_JVS_TABLE, DEMO_JVS_ANSWERS);
    jvs_add_send(&jvs, 0, jvs_input_request, JVS_INPUT_REQUEST_SIZE);
    input_reply = jvs_add_fetch(&jvs, 0);
    jvs_poll_every_field(&jvs);

    snd_load_arm7(demo_driver_image, DEMO_DRIVER_IMAGE_WORDS);
    SOUND_WORD(DEMO_SOUND_PITCH) = DEMO_TONE_LOW;
    SOUND_WORD(DEMO_SOUND_EFFECTS) = 0;
    SOUND_WORD(DEMO_SOUND_TICKS) = 0;
    snd_write(SH4_SOUND_REGS, SND_ARM_HOLD, 0); /* run */

    for (p = 0; p < 2; ++p) {
        state.players[p].x = p ? DEMO_PLAYER2_X : DEMO_PLAYER1_X;
        state.players[p].y = DEMO_PLAYER_Y;
    }
    REG32(MASK_LEVEL6_NORMAL) = VBLANK_IN;
    REG32(MASK_LEVEL4_NORMAL) = EOL_OPAQUE | EOL_OPAQUE_VOLUME | EOL_TRANSLUCENT | SB_DONE;
}

static int clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

/* The joystick moves the square (the I/O board has already cancelled
   opposite directions); punch, kick and guard turn on red, green and blue. */
static void steer(struct player *p, unsigned sw, unsigned colour)
{
    unsigned first = sw >> 8, tint = 0;
    if (first & SW_LEFT)
        p->x -= DEMO_PLAYER_SPEED;
    if (first & SW_RIGHT)
        p->x += DEMO_PLAYER_SPEED;
    if (first & SW_UP)
        p->y -= DEMO_PLAYER_SPEED;
    if (first & SW_DOWN)
        p->y += DEMO_PLAYER_SPEED;
    p->x = clamp(p->x, DEMO_PLAYER_HALF, 640 - DEMO_PLAYER_HALF);
    p->y = clamp(p->y, DEMO_PLAYER_HALF, 480 - DEMO_PLAYER_HALF);
    if (first & SW_PUNCH)
        tint |= 0xFF0000u;
    if (first & SW_KICK)
        tint |= 0x00FF00u;
    if (sw & SW_GUARD)
        tint |= 0x0000FFu;
    p->colour = tint ? 0xFF000000u | tint : colour;
}

static void play(struct demo_state *s)
{
    unsigned slot, count;
    steer(&s->players[0], switches[0], DEMO_PLAYER1_COLOUR);
    steer(&s->players[1], switches[1], DEMO_PLAYER2_COLOUR);
    for (slot = 0; slot < 2; ++slot) {
        count = coin_words[slot] & JVS_COIN_COUNT;
        if (count != s->coins[slot]) {
            effects += 1;
            s->coins[slot] = count;
        }
    }
    SOUND_WORD(DEMO_SOUND_PITCH) = (switches[0] >> 8) & SW_START ? DEMO_TONE_HIGH : DEMO_TONE_LOW;
    SOUND_WORD(DEMO_SOUND_EFFECTS) = effects;

    RAM32(DEMO_COINS) = s->coins[0] | s->coins[1] << 16;
    RAM32(DEMO_PLAYER1) = (unsigned)s->players[0].x | (unsigned)s->players[0].y << 16;
    RAM32(DEMO_PLAYER2) = (unsigned)s->players[1].x | (unsigned)s->players[1].y << 16;
    RAM32(DEMO_SWITCHES) = switches[0];
}

/* A wait that runs out is counted; the frame goes on. */
static void wait_for(unsigned bits)
{
    if (!dl_wait(&eol_bits, bits))
        RAM32(DEMO_ERRORS) += 1;
}

static void draw(const struct demo_state *s)
{
    draw_background(s);
    dl_open_list();
    draw_model(s);
    eol_bits = 0;
    draw_opaque(s);
    wait_for(EOL_OPAQUE);
    draw_shadows(s);
    wait_for(EOL_OPAQUE_VOLUME);
    draw_translucent(s);
    wait_for(EOL_TRANSLUCENT);
    REG32(GFX_RENDER_START) = 1;
    RAM32(DEMO_FRAMES) += 1;
}

#ifdef DEMO_FRAME_HOOK
/* A set built on the demo names a function that runs once a field. */
void DEMO_FRAME_HOOK(unsigned frame);
#endif

void fw_main(void)
{
    unsigned seen = 0;
    RAM32(DEMO_FRAMES) = 0;
    RAM32(DEMO_POLLS) = 0;
    RAM32(DEMO_BAD_POLLS) = 0;
    RAM32(DEMO_ERRORS) = 0;
    RAM32(DEMO_EXCEPTION) = 0;
    setup();
    /* An idle loop rather than SLEEP, which would run the board past the
       end of a field; a set built on the demo that runs many fields
       unwatched (the preview's) sleeps instead, so its fields cost little. */
    for (;;) {
        if (vblanks == seen) {
#ifdef DEMO_IDLE_SLEEP
            __asm__ volatile("sleep");
#endif
            continue;
        }
        seen = vblanks;
        state.frame += 1;
        play(&state);
#ifdef DEMO_FRAME_HOOK
        DEMO_FRAME_HOOK(state.frame);
#endif
        draw(&state);
    }
}

static void take_inputs(void)
{
    struct jvs_inputs in;
    unsigned p;
    if (!jvs_read_inputs(jvs_reply(&jvs, input_reply), &in)) {
        RAM32(DEMO_BAD_POLLS) += 1;
        return;
    }
    for (p = 0; p < 2; ++p) {
        switches[p] = (unsigned)in.player[p][0] << 8 | in.player[p][1];
        coin_words[p] = in.coins[p];
    }
    RAM32(DEMO_POLLS) += 1;
}

void fw_interrupt(void)
{
    unsigned code = REG32(INTEVT);
    if (code == INTEVT_IRL6) {
        if (dl_take_status(VBLANK_IN))
            vblanks += 1;
    } else if (code == INTEVT_IRL4) {
        eol_bits |= dl_take_status(EOL_OPAQUE | EOL_OPAQUE_VOLUME | EOL_TRANSLUCENT);
        if (jvs_poll_done())
            take_inputs();
    }
}

void fw_exception(void)
{
    RAM32(DEMO_EXCEPTION) = REG32(EXPEVT);
    for (;;) {
    }
}
