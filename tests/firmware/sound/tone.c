/* The SH-4 alone makes a tone: it writes a sine into sound RAM, programs
   channel 0 and keys it on; the ARM7 stays held. */
#include "fw.h"
#include "sound_chip.h"
#include "sound_layout.h"

static const short sine[TONE_SAMPLES] = {
    0, 1568, 3121, 4645, 6123, 7542, 8889, 10150,
    11314, 12368, 13304, 14111, 14782, 15311, 15693, 15923,
    16000, 15923, 15693, 15311, 14782, 14111, 13304, 12368,
    11314, 10150, 8889, 7542, 6123, 4645, 3121, 1568,
    0, -1568, -3121, -4645, -6123, -7542, -8889, -10150,
    -11314, -12368, -13304, -14111, -14782, -15311, -15693, -15923,
    -16000, -15923, -15693, -15311, -14782, -14111, -13304, -12368,
    -11314, -10150, -8889, -7542, -6123, -4645, -3121, -1568,
};

void fw_main(void)
{
    static const struct snd_voice tone = {
        TONE_WAVE, 0, TONE_SAMPLES, TONE_PITCH,
        0x1F,          /* fastest attack, no decay */
        0x3C00 | 0x1F, /* no key scaling, fast release */
        0x0F00,        /* direct level 15, centre */
    };
    RAM32(SH4_STARTED) = 0;
    RAM32(SH4_EXCEPTION) = 0;
    for (int i = 0; i < TONE_SAMPLES; ++i)
        REG16(SH4_SOUND_RAM + TONE_WAVE + 2 * i) = (unsigned short)sine[i];

    snd_write(SH4_SOUND_REGS, SND_MIX, 15); /* master volume */
    snd_play(SH4_SOUND_REGS, 0, &tone);
    RAM32(SH4_STARTED) = 1;

    for (;;)
        RAM32(SH4_IDLE) += 1;
}

void fw_interrupt(void) {}

void fw_exception(void)
{
    RAM32(SH4_EXCEPTION) = REG32(EXPEVT);
    for (;;) {
    }
}
