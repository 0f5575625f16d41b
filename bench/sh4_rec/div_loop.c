/* Division-heavy integer code: quotients and remainders by varying
   divisors through the division-step routines, as in a game's fixed-point
   and table arithmetic. */
#include "start.h"

const char workload_name[] = "div_loop";

u32 udiv32(u32 n, u32 d);
int sdiv32(int n, int d);

u32 workload(void)
{
    u32 x = 88172645u, acc = 0;
    for (u32 i = 0; i < 2000000; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        u32 d = (i & 1023) + 1;
        u32 q = udiv32(x, d);
        acc += q + (x - q * d);
        int s = sdiv32((int)x, (int)(d * 3) - 1501);
        acc ^= (u32)s;
    }
    return acc;
}
