/* Benchmark workload: a sound driver's inner work. 16 voices with 16.16
   positions, linear interpolation, envelopes, volume and pan, saturated to
   16-bit stereo. Prints a checksum. */
#include "suite.h"

/* Builds one triangle wave, gives 16 voices different pitches, decays, volumes and pans, and mixes
   them frame by frame into a left and right sum. Each clamped pair enters a rolling hash, so every
   frame affects the printed checksum. */
#define VOICES 16
#define FRAMES 400000
#define WAVE 256

typedef struct {
    u32 position, step;
    int envelope, decay;
    int volume, pan;
} Voice;

static int wave[WAVE + 1];

static int clamp16(int v)
{
    return v > 32767 ? 32767 : v < -32768 ? -32768 : v;
}

int suite_main(void)
{
    /* The extra entry at 256 repeats entry 0, so interpolation can read index + 1 from the last
       position without wrapping. */
    for (int i = 0; i <= WAVE; ++i) {
        int x = i & (WAVE - 1);
        wave[i] = (x < WAVE / 2 ? x : WAVE - x) * 512 - 32768;
    }
    Voice voices[VOICES];
    for (int v = 0; v < VOICES; ++v) {
        voices[v].position = (u32)v << 20;
        voices[v].step = 0x8000u + (u32)v * 0x1234u;
        voices[v].envelope = 0xFFFF;
        voices[v].decay = 1 + v;
        voices[v].volume = 96 + v * 9;
        voices[v].pan = v * 16;
    }
    u32 hash = 0;
    for (int f = 0; f < FRAMES; ++f) {
        int left = 0, right = 0;
        for (int v = 0; v < VOICES; ++v) {
            Voice* voice = &voices[v];
            u32 index = (voice->position >> 16) & (WAVE - 1);
            /* The fraction is cut to 15 bits to match the shift below: 0x8000 becomes 0x4000,
               which moves exactly halfway from a to b. */
            int frac = (int)(voice->position & 0xFFFF) >> 1;
            int a = wave[index], b = wave[index + 1];
            int s = a + (((b - a) * frac) >> 15);
            s = (s * (voice->envelope >> 8)) >> 8;
            s = (s * voice->volume) >> 8;
            left += (s * (255 - voice->pan)) >> 8;
            right += (s * voice->pan) >> 8;
            voice->position += voice->step;
            voice->envelope -= voice->decay;
            /* Restarting here keeps the envelope within 0x1000 to 0xFFFF, a gain of 16 to 255 out
               of 256. */
            if (voice->envelope < 0x1000)
                voice->envelope = 0xFFFF;
        }
        hash = (hash << 3 | hash >> 29) ^ ((u32)clamp16(left) & 0xFFFF) ^ ((u32)clamp16(right) << 16);
    }
    put_str("mixer ");
    put_hex(hash);
    put_char('\n');
    return 0;
}
