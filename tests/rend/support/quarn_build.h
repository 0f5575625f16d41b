// One scene build from a geometry-unit record stream, for renderer tests.
#pragma once

#include "rend/scene_builder.h"
#include "tests/rend/support/quarn_writer.h"

#include <vector>

namespace rendtest {

// fx = fy = -100 around the picture's centre: an eye-space point (x, y, -1)
// lands at (320 + 100 x, 240 - 100 y).
inline constexpr float kTestProjection[4] = {-100.0f, 320.0f, -100.0f, 240.0f};

struct QuarnBuild {
    orvex2::rend::Scene scene;
    float projection[4] = {kTestProjection[0], kTestProjection[1], kTestProjection[2], kTestProjection[3]};
    orvex2::rend::SceneBuilder builder{scene, projection};

    // Walks the stream; finish lights it (and clears the requests).
    void walk(const QuarnWriter& q, bool finish = true)
    {
        builder.walk_lists(q.bytes.data(), q.bytes.size());
        if (finish)
            builder.finish();
    }
    // The input vertex a scene vertex came from, for models drawn at z = -1
    // whose vertex k lies at x = k (no matrix): its screen x is 320 + 100 k.
    int source(uint32_t vertex) const;
};

// A row of n vertices at z = -1 with vertex k at (k, k % 2, -1), the last
// one ending the strip.
std::vector<QVert> row(int n, float z = -1.0f);

} // namespace rendtest
