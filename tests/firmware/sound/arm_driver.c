/* The ARM7 driver: it programs timer A and the interrupt levels, keys on a
   square-wave tone, and counts the FIQs it takes, acknowledging each the way
   the chip wants: clear the pending bits, then acknowledge. */
#include "sound_chip.h"
#include "sound_layout.h"

#define REG(o) (*(volatile unsigned int *)(ARM_SOUND_REGS + (o)))
#define WORD(a) (*(volatile unsigned int *)(a))

void arm_enable_fiq(void);

void arm_fiq(void)
{
    unsigned int level = REG(SND_FIQ_LEVEL);
    unsigned int pending = REG(SND_ARM_PENDING) & REG(SND_ARM_ENABLE);
    WORD(DRIVER_FIQS) += 1;
    WORD(DRIVER_LEVELS) |= 1u << (level & 7);
    if (pending & SND_INT_TIMER_A) {
        REG(SND_ARM_RESET) = SND_INT_TIMER_A;
        WORD(DRIVER_TIMER) += 1;
        if (WORD(DRIVER_TIMER) % DRIVER_SH4_EVERY == 0)
            REG(SND_SH4_PENDING) = SND_INT_SOFTWARE;
    }
    if (pending & SND_INT_SOFTWARE) {
        REG(SND_ARM_RESET) = SND_INT_SOFTWARE;
        WORD(DRIVER_SOFTWARE) += 1;
    }
    REG(SND_FIQ_ACK) = 1;
}

/* Bit k of the three level registers gives bits 0-2 of interrupt k's level. */
static void set_level(unsigned int bit, unsigned int level)
{
    static const unsigned int regs[3] = {SND_ARM_LEVEL0, SND_ARM_LEVEL1, SND_ARM_LEVEL2};
    for (int i = 0; i < 3; ++i)
        REG(regs[i]) = (level >> i) & 1 ? REG(regs[i]) | bit : REG(regs[i]) & ~bit;
}

void arm_main(void)
{
    /* Pitch 0: one sample per output sample. */
    static const struct snd_voice square = {
        DRIVER_WAVE, 0, DRIVER_WAVE_SAMPLES, 0, 0x1F, 0x3C00 | 0x1F, 0x0F00,
    };
    for (unsigned int a = DRIVER_RESULTS; a < DRIVER_RESULTS + 0x20; a += 4)
        WORD(a) = 0;

    /* Two samples a word; halfword stores do not exist on this processor. */
    for (int i = 0; i < DRIVER_WAVE_SAMPLES; i += 2) {
        unsigned int s = i < DRIVER_WAVE_SAMPLES / 2 ? DRIVER_AMPLITUDE : (unsigned int)-DRIVER_AMPLITUDE;
        WORD(DRIVER_WAVE + 2 * i) = (s & 0xFFFF) | s << 16;
    }
    REG(SND_MIX) = 15;
    snd_play(ARM_SOUND_REGS, 1, &square);

    set_level(SND_INT_TIMER_A, DRIVER_TIMER_LEVEL);
    set_level(SND_INT_SOFTWARE, DRIVER_SOFTWARE_LEVEL);
    REG(SND_TIMER_A) = 0;  /* prescale 0, count from 0 */
    REG(SND_ARM_ENABLE) = SND_INT_TIMER_A | SND_INT_SOFTWARE;
    WORD(DRIVER_STARTED) = DRIVER_MAGIC;
    arm_enable_fiq();

    for (;;)
        WORD(DRIVER_IDLE) += 1;
}
