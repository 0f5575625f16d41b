/* The sound chip as the synthetic programs drive it, from the SH-4 and from
   the ARM7 alike: register offsets within its 32 KB register area, where
   each processor sees it, and playing a voice. Registers are written as
   whole words only: the ARM7 programs avoid halfword stores. */
#ifndef SOUND_CHIP_H
#define SOUND_CHIP_H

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

/* Channel register 0: key-on execution, key on, looping, 16-bit PCM and
   bits 16-22 of the start address. */
#define SND_EXECUTE 0x8000u
#define SND_KEY_ON 0x4000u
#define SND_LOOP 0x0200u

/* A voice of 16-bit samples: its start (a byte address in sound RAM), its
   loop in samples from the start, pitch (octave << 11 | frequency number),
   envelope (register 0x10: rates of decay 2, decay 1 and attack), decay
   (register 0x14: key scaling, decay level, release rate) and level
   (register 0x24: direct level and pan). Total level 0, no filter. */
struct snd_voice {
    unsigned int start;
    unsigned int loop_start;
    unsigned int loop_end;
    unsigned int pitch;
    unsigned int envelope;
    unsigned int decay;
    unsigned int level;
};

static inline void snd_write(unsigned int regs, unsigned int offset, unsigned int value)
{
    *(volatile unsigned int *)(regs + offset) = value;
}

/* Programs channel `n` of the chip at `regs` and keys it on, looping. */
static inline void snd_play(unsigned int regs, unsigned int n, const struct snd_voice *v)
{
    snd_write(regs, SND_CH(n, 0x04), v->start & 0xFFFF);
    snd_write(regs, SND_CH(n, 0x08), v->loop_start);
    snd_write(regs, SND_CH(n, 0x0C), v->loop_end);
    snd_write(regs, SND_CH(n, 0x10), v->envelope);
    snd_write(regs, SND_CH(n, 0x14), v->decay);
    snd_write(regs, SND_CH(n, 0x18), v->pitch);
    snd_write(regs, SND_CH(n, 0x24), v->level);
    snd_write(regs, SND_CH(n, 0x28), 0x20);
    snd_write(regs, SND_CH(n, 0x00), SND_EXECUTE | SND_KEY_ON | SND_LOOP | (v->start >> 16));
}

/* Keys channel `n` off: it goes into its release. */
static inline void snd_release(unsigned int regs, unsigned int n, const struct snd_voice *v)
{
    snd_write(regs, SND_CH(n, 0x00), SND_EXECUTE | SND_LOOP | (v->start >> 16));
}

/* From the SH-4: holds the ARM7 in reset and copies its program to the
   start of sound RAM. Writing 0 to SND_ARM_HOLD then starts it at 0. */
static inline void snd_load_arm7(const unsigned int *image, unsigned int words)
{
    unsigned int i;
    snd_write(SH4_SOUND_REGS, SND_ARM_HOLD, 1);
    for (i = 0; i < words; ++i)
        *(volatile unsigned int *)(SH4_SOUND_RAM + 4 * i) = image[i];
}

#endif
