/* What the synthetic sound programs and the host tests that run them agree
   on: the sound chip's registers as both processors reach them, where the
   programs keep their waves and counters, and the tone they play. Shared by
   the SH-4 programs, the ARM7 program and the host tests. */
#ifndef SOUND_LAYOUT_H
#define SOUND_LAYOUT_H

/* Register offsets within the chip's 32 KB register area. */
#define SND_CH(n, r) (0x80u * (n) + (r))
#define SND_MIX 0x2800u
#define SND_TIMER_A 0x2890u
#define SND_ARM_ENABLE 0x289Cu
#define SND_ARM_PENDING 0x28A0u
#define SND_ARM_RESET 0x28A4u
#define SND_ARM_LEVEL0 0x28A8u
#define SND_ARM_LEVEL1 0x28ACu
#define SND_ARM_LEVEL2 0x28B0u
#define SND_SH4_ENABLE 0x28B4u
#define SND_SH4_PENDING 0x28B8u
#define SND_SH4_RESET 0x28BCu
#define SND_ARM_HOLD 0x2C00u
#define SND_FIQ_LEVEL 0x2D00u
#define SND_FIQ_ACK 0x2D04u
#define SND_INT_SOFTWARE 0x20u
#define SND_INT_TIMER_A 0x40u

/* Where each processor sees the chip. */
#define SH4_SOUND_REGS 0xA0700000u
#define SH4_SOUND_RAM 0xA0800000u
#define ARM_SOUND_REGS 0x00800000u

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
