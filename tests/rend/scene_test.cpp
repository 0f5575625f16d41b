// Emptying, moving and the depth key of scenes.
#include "rend/scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using orvex2::rend::Scene;

// Fills a scene with entries, empties it by clear or by a move, and compares total sizes before
// and after. The two helpers work as a pair: a list has to be both filled and counted, or a
// failure to empty it would go unnoticed.
Scene filled()
{
    Scene s;
    s.verts.resize(3);
    s.groups.resize(1);
    for (auto& t : s.tris)
        t.resize(2);
    s.mod_tris.resize(4);
    s.mods[0].resize(1);
    s.mods[1].resize(1);
    s.vert_lights.resize(3);
    s.gpu_lights.resize(336);
    s.light_sets.resize(1);
    s.defer_lighting = true;
    return s;
}

size_t total_size(const Scene& s)
{
    size_t n = s.verts.size() + s.groups.size() + s.mod_tris.size() + s.mods[0].size() + s.mods[1].size() +
               s.vert_lights.size() + s.gpu_lights.size() + s.light_sets.size();
    for (const auto& t : s.tris)
        n += t.size();
    return n;
}

TEST(Scene, ClearKeepsCapacityAndTheLightingFlag)
{
    Scene s = filled();
    // Taken before the clear, as the later comparison needs the old value to show that the memory
    // was kept.
    size_t capacity = s.gpu_lights.capacity();
    s.clear();
    EXPECT_EQ(total_size(s), 0u);
    EXPECT_TRUE(s.defer_lighting);
    EXPECT_EQ(s.gpu_lights.capacity(), capacity);
    // Clearing a scene that is already empty must also work.
    s.clear();
    EXPECT_EQ(total_size(s), 0u);
}

TEST(Scene, MoveLeavesTheSourceEmpty)
{
    Scene a = filled();
    size_t n = total_size(a);
    Scene b;
    // Assignment into an existing scene; the construction of c below takes a separate path.
    b = std::move(a);
    EXPECT_EQ(total_size(b), n);
    EXPECT_TRUE(b.defer_lighting);
    EXPECT_EQ(total_size(a), 0u);  // the emptied source is the point
    Scene c(std::move(b));
    EXPECT_EQ(total_size(c), n);
    EXPECT_EQ(total_size(b), 0u);
}

TEST(Scene, DepthKeyIsTheFarthestCornerOrMinusHugeForNaN)
{
    EXPECT_EQ(orvex2::rend::tri_depth(0.5f, 0.25f, 0.75f), 0.25f);
    // NaN compares false with everything, so a plain minimum would depend on corner order; a fixed
    // key is expected instead.
    EXPECT_EQ(orvex2::rend::tri_depth(0.5f, NAN, 0.75f), -1e30f);
}

} // namespace
