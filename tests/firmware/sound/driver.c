/* The SH-4 loads the ARM7 driver into sound RAM and releases the ARM7 through
   the chip's reset bit; then it answers every interrupt the driver raises
   towards it with a software interrupt back. */
#include "driver_image.h"
#include "fw.h"
#include "sound_chip.h"
#include "sound_layout.h"

#define SND(o) REG32(SH4_SOUND_REGS + (o))

void fw_main(void)
{
    RAM32(SH4_STARTED) = 0;
    RAM32(SH4_CHIP_INTERRUPTS) = 0;
    RAM32(SH4_EXCEPTION) = 0;

    snd_load_arm7(driver_image, DRIVER_IMAGE_WORDS);
    SND(SND_SH4_ENABLE) = SND_INT_SOFTWARE;
    REG32(MASK_LEVEL4_EXTERNAL) = EXTERNAL_SOUND;
    SND(SND_ARM_HOLD) = 0; /* run */
    RAM32(SH4_STARTED) = 1;

    for (;;)
        RAM32(SH4_IDLE) += 1;
}

void fw_interrupt(void)
{
    if (REG32(INTEVT) != INTEVT_IRL4 || !(REG32(STATUS_EXTERNAL) & EXTERNAL_SOUND))
        return;
    SND(SND_SH4_RESET) = SND_INT_SOFTWARE;
    RAM32(SH4_CHIP_INTERRUPTS) += 1;
    SND(SND_ARM_PENDING) = SND_INT_SOFTWARE;
}

void fw_exception(void)
{
    RAM32(SH4_EXCEPTION) = REG32(EXPEVT);
    for (;;) {
    }
}
