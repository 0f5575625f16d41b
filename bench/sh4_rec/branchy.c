/* Branchy control flow: a switch-based interpreter loop stepping through
   a small byte program, as in a game's script engine. */
#include "start.h"

const char workload_name[] = "branchy";

static const unsigned char program[32] = {
    0, 3, 1, 5, 2, 7, 4, 6, 8, 1, 0, 2, 5, 3, 7, 4, 6, 0, 8, 2, 1, 5, 7, 3, 4, 0, 6, 2, 8, 5, 1, 7,
};

static u32 run(u32 steps, u32 seed)
{
    u32 a = seed, b = 0;
    for (u32 step = 0; step < steps; ++step) {
        switch (program[step & 31]) {
        case 0: a += b; break;
        case 1: a ^= a << 3; break;
        case 2: b -= a; break;
        case 3: a = (a >> 5) | (a << 27); break;
        case 4: b ^= step; break;
        case 5: if (a & 1) b += 7; break;
        case 6: a *= 5; break;
        case 7: b = (b << 1) | (a >> 31); break;
        default: a -= 1; break;
        }
    }
    return a ^ b;
}

u32 workload(void)
{
    u32 acc = 0;
    for (u32 i = 0; i < 160; ++i)
        acc += run(200000, i * 2654435761u);
    return acc;
}
