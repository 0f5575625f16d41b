/* What the demo program, its ARM7 sound driver and the host tests that run
   the demo set agree on: where the program keeps its counters, where its
   shapes start and how they answer the controls, and how its sound is laid
   out in sound RAM. Shared by SH-4, ARM7 and host code. */
#ifndef DEMO_LAYOUT_H
#define DEMO_LAYOUT_H

/* Counters in system RAM (offsets from 0x8C000000), above the boot
   firmware's record. */
#define DEMO_FRAMES 0x300     /* display lists submitted, one per field */
#define DEMO_POLLS 0x304      /* JVS polls whose input reply was well-formed */
#define DEMO_BAD_POLLS 0x308  /* polls whose reply was not */
#define DEMO_ERRORS 0x30C     /* waits for an end of list that ran out */
#define DEMO_EXCEPTION 0x310  /* EXPEVT of an unexpected exception, else 0 */
#define DEMO_COINS 0x314      /* coins counted: slot 1 in bits 0-15, slot 2 in 16-31 */
#define DEMO_PLAYER1 0x318    /* player 1's square, its centre: x in bits 0-15, y in 16-31 */
#define DEMO_PLAYER2 0x31C
#define DEMO_SWITCHES 0x320  /* player 1's switch bytes of the last poll, first byte in bits 8-15 */
/* The JVS command table and its answers. */
#define DEMO_JVS_TABLE 0x1000
#define DEMO_JVS_ANSWERS 0x2000

/* The players' squares: where they start (centres, pixels), how far they
   move per field while the joystick is held, and their colours (ARGB)
   while no button is held. Punch, kick and guard turn on red, green and
   blue instead. */
#define DEMO_PLAYER_HALF 24
#define DEMO_PLAYER_SPEED 3
#define DEMO_PLAYER1_X 200
#define DEMO_PLAYER2_X 440
#define DEMO_PLAYER_Y 392
#define DEMO_PLAYER1_COLOUR 0xFFFFFF00u
#define DEMO_PLAYER2_COLOUR 0xFF00FFFFu

/* The spinning cube that the Quarn draws: its projection's focal length
   in pixels, and its centre in the Quarn's eye space, 2 (4 halves) below
   the eye and 6 in front of it; its sides are 1 long. The view matrix of a free camera moves it;
   nothing else drawn does. */
#define DEMO_MODEL_FOCAL 400
#define DEMO_MODEL_DOWN_HALVES 4
#define DEMO_MODEL_DISTANCE 6

/* Sound RAM. The driver's mailbox, which the SH-4 writes once a field and
   the driver reads at every tick of its timer: */
#define DEMO_SOUND_PITCH 0x8000   /* the tone's pitch register value */
#define DEMO_SOUND_EFFECTS 0x8004 /* effects asked for so far */
#define DEMO_SOUND_TICKS 0x8008   /* timer ticks the driver has taken */
/* Music lies at or above the split, effects below it, as the game keeps
   its music at the top of sound RAM so that the two can be given volumes
   of their own. */
#define DEMO_SPLIT 0x400000u
#define DEMO_MUSIC_WAVE 0x700000u
#define DEMO_EFFECT_WAVE 0x100000u
/* The music: a 64-sample sine looped on channel 0 at octave -1; frequency
   number 0x11C (a step of 654/1024 samples per output sample, 440.1 Hz),
   or 0x3AA while player 1 holds start (981/1024, 660.1 Hz: a fifth up). */
#define DEMO_TONE_SAMPLES 64
#define DEMO_TONE_AMPLITUDE 12000
#define DEMO_TONE_LOW (15u << 11 | 0x11Cu)
#define DEMO_TONE_HIGH (15u << 11 | 0x3AAu)
#define DEMO_TONE_LOW_STEP 654
#define DEMO_TONE_HIGH_STEP 981
/* The effect, played for every coin: a 32-sample square wave on channel 1
   at one sample per output sample (1,378 Hz), dying away in about 170 ms. */
#define DEMO_EFFECT_SAMPLES 32
#define DEMO_EFFECT_AMPLITUDE 6000

#endif
