/* The synthetic BIOS's C part: it starts timer channel 0, lets VBLANK in
   through the system chip, counts both interrupts, and idles. */
#include "bios_layout.h"
#include "fw.h"

void fw_main(void)
{
    /* The timer first: its start time sets when the first underflow comes. */
    REG32(TCOR0) = BIOS_TIMER_COUNT;
    REG32(TCNT0) = BIOS_TIMER_COUNT;
    REG16(TCR0) = TCR_UNIE | BIOS_TIMER_TPSC;
    REG8(TSTR) = 1;

    RAM32(BIOS_FIELDS) = 0;
    RAM32(BIOS_TIMER) = 0;
    RAM32(BIOS_IDLE) = 0;
    RAM32(BIOS_EXCEPTION) = 0;
    REG16(IPRA) = BIOS_TIMER_LEVEL << 12;
    REG32(MASK_LEVEL6_NORMAL) = VBLANK_IN;

    /* An idle loop rather than SLEEP: SLEEP keeps the board running past
       the end of a field until an interrupt comes. */
    for (;;)
        RAM32(BIOS_IDLE) += 1;
}

void fw_interrupt(void)
{
    unsigned int code = REG32(INTEVT);
    if (code == INTEVT_IRL6) {
        if (REG32(STATUS_NORMAL) & VBLANK_IN) {
            REG32(STATUS_NORMAL) = VBLANK_IN; /* write 1 to clear */
            RAM32(BIOS_FIELDS) += 1;
        }
    } else if (code == INTEVT_TUNI0) {
        REG16(TCR0) = REG16(TCR0) & ~TCR_UNF;
        RAM32(BIOS_TIMER) += 1;
    }
}

void fw_exception(void)
{
    RAM32(BIOS_EXCEPTION) = REG32(EXPEVT);
    for (;;) {
    }
}
