/* The demo's ARM7 sound driver. It writes the waves into sound RAM (the
   tone's at the top, above the music/effects split, the effect's below
   it), keys the tone on channel 0, and runs timer A: at every one of its
   ticks (every 256 samples) it takes the SH-4's wishes from the mailbox,
   the tone's pitch and an effect on channel 1 for each asked for since. */
#include "demo_layout.h"
#include "sine.h"
#include "sound_chip.h"

#define REG(o) (*(volatile unsigned int *)(ARM_SOUND_REGS + (o)))
#define WORD(a) (*(volatile unsigned int *)(a))

static const struct snd_voice tone = {
    DEMO_MUSIC_WAVE, 0, DEMO_TONE_SAMPLES, DEMO_TONE_LOW,
    0x1F,          /* fastest attack, no decay */
    0x3C00 | 0x1F, /* no key scaling, fast release */
    0x0F00,        /* direct level 15, centre */
};
static const struct snd_voice effect = {
    DEMO_EFFECT_WAVE, 0, DEMO_EFFECT_SAMPLES, 0, /* pitch 0: one sample per output sample */
    20 << 6 | 0x1F,          /* fastest attack, then decay 1 at rate 20: about 170 ms */
    0x3C00 | 31 << 5 | 0x1F, /* down to the last decay level, where it stays silent */
    0x0D00,                  /* direct level 13, centre */
};

/* What the driver last took from the mailbox. The start code clears no
   memory: arm_main sets them. */
static unsigned int pitch, effects;

void arm_enable_fiq(void);

void arm_fiq(void)
{
    if (REG(SND_ARM_PENDING) & SND_INT_TIMER_A) {
        REG(SND_ARM_RESET) = SND_INT_TIMER_A;
        WORD(DEMO_SOUND_TICKS) += 1;
        if (WORD(DEMO_SOUND_PITCH) != pitch) {
            pitch = WORD(DEMO_SOUND_PITCH);
            REG(SND_CH(0, 0x18)) = pitch;
        }
        if (WORD(DEMO_SOUND_EFFECTS) != effects) {
            effects = WORD(DEMO_SOUND_EFFECTS);
            /* Keyed off first, so that a coin during the last effect
               starts it again. */
            snd_release(ARM_SOUND_REGS, 1, &effect);
            snd_play(ARM_SOUND_REGS, 1, &effect);
        }
    }
    REG(SND_FIQ_ACK) = 1;
}

void arm_main(void)
{
    int i;
    /* Two samples a word: this processor has no halfword stores. */
    for (i = 0; i < DEMO_TONE_SAMPLES; i += 2) {
        unsigned int a = (unsigned int)(sine(4 * i) * DEMO_TONE_AMPLITUDE >> 14);
        unsigned int b = (unsigned int)(sine(4 * i + 4) * DEMO_TONE_AMPLITUDE >> 14);
        WORD(DEMO_MUSIC_WAVE + 2 * i) = (a & 0xFFFF) | b << 16;
    }
    for (i = 0; i < DEMO_EFFECT_SAMPLES; i += 2) {
        unsigned int s = i < DEMO_EFFECT_SAMPLES / 2 ? DEMO_EFFECT_AMPLITUDE : (unsigned int)-DEMO_EFFECT_AMPLITUDE;
        WORD(DEMO_EFFECT_WAVE + 2 * i) = (s & 0xFFFF) | s << 16;
    }
    pitch = tone.pitch;
    effects = WORD(DEMO_SOUND_EFFECTS);

    REG(SND_MIX) = 15; /* master volume */
    snd_play(ARM_SOUND_REGS, 0, &tone);
    REG(SND_TIMER_A) = 0; /* prescale 0: its count wraps every 256 samples */
    REG(SND_ARM_ENABLE) = SND_INT_TIMER_A;
    arm_enable_fiq();
    for (;;) {
    }
}
