// Emptying and moving scenes.
#include "rend/scene.h"

#include <cmath>
#include <utility>

namespace orvex2::rend {

namespace {

template <class V>
void take(V& to, V& from)
{
    // The standard leaves a moved-from vector valid but unspecified, so the source is emptied
    // explicitly and no stale entries stay behind.
    to = std::move(from);
    from.clear();
}

} // namespace

Scene::Scene(Scene&& other) noexcept
{
    *this = std::move(other);
}

Scene& Scene::operator=(Scene&& other) noexcept
{
    // Without this test a self-move would have take() clear the scene's own vectors.
    if (this == &other)
        return *this;
    take(verts, other.verts);
    take(groups, other.groups);
    for (int i = 0; i < 5; i++)
        take(tris[i], other.tris[i]);
    take(mod_tris, other.mod_tris);
    take(mods[0], other.mods[0]);
    take(mods[1], other.mods[1]);
    // The flag is copied, so the emptied source keeps its own setting, just as clear() does.
    defer_lighting = other.defer_lighting;
    take(vert_lights, other.vert_lights);
    take(gpu_lights, other.gpu_lights);
    take(light_sets, other.light_sets);
    return *this;
}

void Scene::clear()
{
    verts.clear();
    groups.clear();
    for (auto& t : tris)
        t.clear();
    mod_tris.clear();
    mods[0].clear();
    mods[1].clear();
    vert_lights.clear();
    gpu_lights.clear();
    light_sets.clear();
}

float tri_depth(float z0, float z1, float z2)
{
    // Comparisons with NaN are false, so the minimum below would depend on which corner held it;
    // the fixed key avoids that.
    if (std::isnan(z0) || std::isnan(z1) || std::isnan(z2))
        return -1e30f;
    float d = z0 < z1 ? z0 : z1;
    return d < z2 ? d : z2;
}

} // namespace orvex2::rend
