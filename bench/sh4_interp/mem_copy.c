/* Memory traffic: a 256 KB buffer copied back and forth a word at a time
   with a running checksum, as in a game's data shuffling. */
#include "start.h"

const char workload_name[] = "mem_copy";

#define WORDS (256 * 1024 / 4)
static u32 a[WORDS], b[WORDS];

u32 workload(void)
{
    for (u32 i = 0; i < WORDS; ++i)
        a[i] = i * 2654435761u;
    u32 sum = 0;
    for (int pass = 0; pass < 600; ++pass) {
        const u32* src = (pass & 1) ? b : a;
        u32* dst = (pass & 1) ? a : b;
        for (u32 i = 0; i < WORDS; i += 4) {
            u32 w0 = src[i], w1 = src[i + 1], w2 = src[i + 2], w3 = src[i + 3];
            dst[i] = w0 + 1;
            dst[i + 1] = w1;
            dst[i + 2] = w2;
            dst[i + 3] = w3 ^ w0;
            sum += w3;
        }
    }
    return sum;
}
