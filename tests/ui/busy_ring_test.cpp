#include "ui/busy_ring.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

float angle_of(const SDL_Vertex& v)
{
    float a = std::atan2(v.position.y, v.position.x);
    return a < 0 ? a + 6.2831853f : a;
}

TEST(BusyRing, ThreeQuartersOfATurnWithFadedEndsAndSoftRims)
{
    const BusyRingMesh m = busy_ring_mesh(0, 0, 20, 4, 0);
    ASSERT_EQ(m.vertices.size(), 388u);
    ASSERT_EQ(m.indices.size(), 576u * 3);
    for (int index : m.indices)
        ASSERT_LT(static_cast<size_t>(index), m.vertices.size());
    // At t = 0 the arc runs from 0 to 270 degrees.
    EXPECT_NEAR(angle_of(m.vertices.front()), 0.0f, 1e-4f);
    EXPECT_NEAR(angle_of(m.vertices.back()), 4.712389f, 1e-3f);
    // Both ends are faded out; the middle is solid between soft rims.
    const size_t middle = 48 * 4;
    for (size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(m.vertices[r].color.a, 0);
        EXPECT_EQ(m.vertices[m.vertices.size() - 4 + r].color.a, 0);
        EXPECT_EQ(m.vertices[middle + r].color.a, (r == 1 || r == 2) ? 255 : 0) << r;
    }
    EXPECT_NEAR(std::hypot(m.vertices[middle].position.x, m.vertices[middle].position.y), 15.25f, 1e-3f);
    EXPECT_NEAR(std::hypot(m.vertices[middle + 3].position.x, m.vertices[middle + 3].position.y), 20.75f, 1e-3f);
    // A quarter of a second later it has turned a quarter.
    EXPECT_NEAR(angle_of(busy_ring_mesh(0, 0, 20, 4, 1250).vertices.front()), 1.5707963f, 1e-4f);
}

} // namespace
