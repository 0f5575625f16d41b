/* What the synthetic BIOS and the tests that run it agree on: where it keeps
   its counters in system RAM and how it programs timer channel 0. Shared by
   the SH-4 program and the host tests. */
#ifndef BIOS_LAYOUT_H
#define BIOS_LAYOUT_H

/* Counters, as offsets into system RAM (SH-4 address 0x8C000000 + offset). */
#define BIOS_FIELDS 0x100     /* VBLANK interrupts taken */
#define BIOS_TIMER 0x104      /* timer 0 underflow interrupts taken */
#define BIOS_IDLE 0x108       /* turns of the idle loop */
#define BIOS_EXCEPTION 0x10C  /* EXPEVT of an unexpected exception, else 0 */

/* Timer channel 0: count and reload, clock select (TPSC 2: one count every
   256 CPU cycles) and interrupt priority. It is started within the first
   256 cycles after reset, so its first underflow comes at
   (BIOS_TIMER_COUNT + 1) x 256 cycles. */
#define BIOS_TIMER_COUNT 699
#define BIOS_TIMER_TPSC 2
#define BIOS_TIMER_LEVEL 8

/* VBLANK-in (normal status bit 3) is taken at IRL level 6. */
#define BIOS_VBLANK_LEVEL 6

#endif
