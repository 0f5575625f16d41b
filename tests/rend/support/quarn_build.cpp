// Scene builds from geometry-unit streams for renderer tests.
#include "tests/rend/support/quarn_build.h"

#include <cmath>

namespace rendtest {

// Traces scene vertices back to input vertices by undoing the test projection, (420 - 320) / 100 =
// 1, with rounding to absorb float error, and makes rows of input vertices.
int QuarnBuild::source(uint32_t vertex) const
{
    return int(std::lround((scene.verts[vertex].x - 320.0f) / 100.0f));
}

std::vector<QVert> row(int n, float z)
{
    std::vector<QVert> out(static_cast<size_t>(n));
    for (int k = 0; k < n; k++) {
        out[size_t(k)].x = float(k);
        out[size_t(k)].y = float(k % 2);
        out[size_t(k)].z = z;
    }
    // back() on an empty vector is undefined, so n = 0 returns an empty row.
    if (n > 0)
        out.back().strip_end = true;
    return out;
}

} // namespace rendtest
