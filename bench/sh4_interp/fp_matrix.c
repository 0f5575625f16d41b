/* Single-precision geometry: 4x4 matrices times vectors and matrix products.
   The compiler keeps double precision as the default mode and switches to
   single around the float code. */
#include "start.h"

const char workload_name[] = "fp_matrix";

static float m[4][4], n[4][4], v[64][4];

u32 workload(void)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            m[i][j] = (float)(i * 4 + j) * 0.002f + (i == j ? 0.9f : 0.0f);
            n[i][j] = (i == j) ? 0.999f : 0.0005f * (float)(i - j);
        }
    for (int k = 0; k < 64; ++k)
        for (int j = 0; j < 4; ++j)
            v[k][j] = (float)(k + j) * 0.25f;
    float acc = 0;
    for (int round = 0; round < 36000; ++round) {
        for (int k = 0; k < 64; ++k) {
            float x = v[k][0], y = v[k][1], z = v[k][2], w = v[k][3];
            for (int i = 0; i < 4; ++i)
                v[k][i] = m[i][0] * x + m[i][1] * y + m[i][2] * z + m[i][3] * w;
            acc += v[k][0];
        }
        float p[4][4];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                p[i][j] = m[i][0] * n[0][j] + m[i][1] * n[1][j] + m[i][2] * n[2][j] +
                          m[i][3] * n[3][j];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[i][j] = p[i][j];
    }
    union {
        float f;
        u32 u;
    } bits = {acc};
    return bits.u;
}
