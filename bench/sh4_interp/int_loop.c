/* Integer work: a xorshift generator, multiplies, shifts, compares and
   branches in a counted loop, as in game logic. */
#include "start.h"

const char workload_name[] = "int_loop";

u32 workload(void)
{
    u32 x = 2463534242u, acc = 0, hits = 0;
    for (u32 i = 0; i < 6000000; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        u32 v = (x & 0xFFFF) * 37 + (x >> 20);
        if (v & 0x100)
            acc += v;
        else
            acc ^= v << 3;
        if ((int)acc < 0)
            ++hits;
    }
    return acc ^ hits;
}
