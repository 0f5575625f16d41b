/* What every synthetic SH-4 firmware image shares: register access, the
   on-chip and system chip registers they all use, and the three entry
   points the common start code calls. Device-specific registers live in
   each program's own header.

   A fault of the SH-4 cross compiler here (gcc 12, at -O1 and above): its
   T-bit pass can delete a compare and branch on a stale T bit, for example
   after `and #imm` with R0 whose result is also stored, or in a loop that
   waits on a volatile flag (`while (!flag) {}` compiled without its load).
   It also drops tests against zero of values just read from memory: the
   entry test of a loop bounded by one (`for (i = 0; i < p->n; ++i)`),
   `if (n == 0)` in a function inlined into a loop, `step ? a : b`.
   Keep such reads and tests in small noinline functions (tested on their
   arguments) or loops that test at their end, and check the disassembly
   (sh4-linux-gnu-objdump -d): a conditional branch with no compare or
   test before it in its straight run is the sign. */
#ifndef FW_H
#define FW_H

#define REG8(a) (*(volatile unsigned char *)(a))
#define REG16(a) (*(volatile unsigned short *)(a))
#define REG32(a) (*(volatile unsigned int *)(a))
/* Result words at fixed offsets of system RAM, which host tests read back. */
#define RAM32(offset) REG32(0x8C000000u + (offset))

/* On-chip registers. */
#define EXPEVT 0xFF000024u
#define INTEVT 0xFF000028u
#define IPRA 0xFFD00004u
#define IPRB 0xFFD00008u
#define IPRC 0xFFD0000Cu
#define TSTR 0xFFD80004u
#define TCOR0 0xFFD80008u
#define TCNT0 0xFFD8000Cu
#define TCR0 0xFFD80010u
#define TCR_UNF 0x0100u
#define TCR_UNIE 0x0020u

/* System chip: interrupt status words and the level masks. */
#define STATUS_NORMAL 0xA05F6900u
#define STATUS_EXTERNAL 0xA05F6904u
#define STATUS_ERROR 0xA05F6908u
#define MASK_LEVEL2_NORMAL 0xA05F6910u
#define MASK_LEVEL4_NORMAL 0xA05F6920u
#define MASK_LEVEL6_NORMAL 0xA05F6930u
#define VBLANK_IN 0x08u

#define INTEVT_IRL2 0x3A0u
#define INTEVT_IRL4 0x360u
#define INTEVT_IRL6 0x320u
#define INTEVT_TUNI0 0x400u

void fw_main(void) __attribute__((noreturn));
void fw_interrupt(void);
void fw_exception(void) __attribute__((noreturn));

#endif
