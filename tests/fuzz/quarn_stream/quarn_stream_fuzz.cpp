// Fuzzes the geometry unit's stream walk: any record stream builds a Scene
// whose indices all lie inside it, twice in a row so that the second build
// pairs its models with the first, and in-between pictures of it place and
// light without leaving it. The first byte chooses the builder's options.
#include "rend/scene_builder.h"

#include <cstdint>
#include <cstdlib>

namespace {

using orvex2::rend::FrameKeys;
using orvex2::rend::Scene;
using orvex2::rend::SceneBuilder;
using orvex2::rend::Tween;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void check_scene(const Scene& s)
{
    for (int l = 0; l < 5; l++)
        for (const Scene::Tri& t : s.tris[l]) {
            check(t.group < s.groups.size() && s.groups[t.group].list == l);
            for (uint32_t v : t.v)
                check(v < s.verts.size());
        }
    check(s.tris[1].empty() && s.tris[3].empty());
    for (const auto& list : s.mods)
        for (const Scene::ModVolume& m : list)
            check(uint64_t(m.first) + m.count <= s.mod_tris.size());
    check(s.vert_lights.empty() || s.vert_lights.size() == s.verts.size());
    check(s.gpu_lights.size() == s.light_sets.size() * orvex2::rend::kGpuLightFloats);
    for (const Scene::VertLight& l : s.vert_lights)
        check(l.light_set == -1 || (uint32_t(l.light_set) & 0x7FFFFFFFu) < s.light_sets.size());
}

// A sixth of a turn about y, then 3 away from the eye.
const float kView[16] = {0.5f, 0, -0.8660254f, 0, 0, 1, 0, 0, 0.8660254f, 0, 0.5f, 0, 0, 0, -3, 1};

void build(Scene& scene, float projection[4], const uint8_t* data, size_t size, uint8_t options, FrameKeys* cur,
           const FrameKeys* prev, Tween* tween)
{
    scene.clear();
    scene.defer_lighting = options & 2;
    SceneBuilder b(scene, projection);
    b.view = (options & 1) ? kView : nullptr;
    b.clear_volumes = options & 4;
    b.clear_radius = 2;
    b.clear_p2[0] = 1;
    b.cur_keys = cur;
    b.prev_keys = prev;
    b.tween = tween;
    b.walk_lists(data, size);
    b.finish();
    check_scene(scene);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t options = data[0];
    data++;
    size--;
    static FrameKeys first, second;
    static Tween tween;
    static Scene a, b, picture;
    first.clear();
    second.clear();
    tween.clear();
    float projection[4] = {-320, 320, -320, 240};
    build(a, projection, data, size, options, &first, nullptr, nullptr);
    build(b, projection, data, size, options, &second, &first, &tween);
    check(tween.unlit.size() == tween.requests.size());
    for (float f : {0.0f, 0.5f})
        SceneBuilder::between(b, tween, f, picture);
    check_scene(picture);
    picture.apply_lighting();
    check(!picture.defer_lighting && picture.vert_lights.empty());
    return 0;
}
