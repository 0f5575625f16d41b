/* What the synthetic sound programs and the host tests that run them agree
   on: where the programs keep their waves and counters, and the tones they
   play (the chip's registers are in tests/firmware/common/sound_chip.h).
   Shared by the SH-4 programs, the ARM7 program and the host tests. */
#ifndef SOUND_LAYOUT_H
#define SOUND_LAYOUT_H

/* The SH-4-only tone: a 64-sample sine of amplitude TONE_AMPLITUDE at
   TONE_WAVE, looped on channel 0 at octave -1, frequency number 0x11C: a
   step of 654/1024 samples per output sample, 440.1 Hz at 44,100 Hz. */
#define TONE_WAVE 0x10000u
#define TONE_SAMPLES 64
#define TONE_AMPLITUDE 16000
#define TONE_PITCH (15u << 11 | 0x11Cu)
#define TONE_STEP 654

/* The ARM7 driver's counters in sound RAM (32-bit words). */
#define DRIVER_RESULTS 0x8000u
#define DRIVER_STARTED 0x8000u   /* DRIVER_MAGIC once it runs */
#define DRIVER_FIQS 0x8004u      /* FIQs taken */
#define DRIVER_TIMER 0x8008u     /* timer A interrupts */
#define DRIVER_SOFTWARE 0x800Cu  /* software interrupts raised by the SH-4 */
#define DRIVER_LEVELS 0x8010u    /* bit n: a FIQ with level n was seen */
#define DRIVER_IDLE 0x8014u      /* turns of its idle loop */
#define DRIVER_MAGIC 0xA7D71E55u
/* Timer A: one count per sound tick, an interrupt every 256 ticks, taken
   at FIQ level 3; the software interrupt at level 5. Every 8th timer
   interrupt the driver raises the SH-4's software interrupt. */
#define DRIVER_TIMER_LEVEL 3
#define DRIVER_SOFTWARE_LEVEL 5
#define DRIVER_SH4_EVERY 8
/* The driver's tone: a 32-sample square wave at DRIVER_WAVE on channel 1,
   one sample per output sample: 1,378 Hz. */
#define DRIVER_WAVE 0x20000u
#define DRIVER_WAVE_SAMPLES 32
#define DRIVER_AMPLITUDE 8000

/* The SH-4 side's counters in system RAM (offsets from 0x8C000000). */
#define SH4_STARTED 0x100u       /* 1 once the chip is programmed */
#define SH4_CHIP_INTERRUPTS 0x104u
#define SH4_EXCEPTION 0x108u
#define SH4_IDLE 0x10Cu

/* The SH-4 takes the chip's line (external status bit 1) at level 4. */
#define SH4_SOUND_LEVEL 4
#define MASK_LEVEL4_EXTERNAL 0xA05F6924u
#define EXTERNAL_SOUND 0x02u

#endif
