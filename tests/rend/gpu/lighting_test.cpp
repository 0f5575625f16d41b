// The scene vertex shader lights vertices as the CPU's light() does: a scene
// whose lighting is left to the GPU draws like the same scene lit by
// Scene::apply_lighting and drawn by the CPU rasteriser.
#include "rend/lighting.h"
#include "tests/rend/gpu/gpu_fixture.h"

#include "tests/rend/support/frame_builders.h"
#include "tests/rend/support/scene_maker.h"
#include "tests/rend/support/ta_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using orvex2::rend::LightSet;
using orvex2::rend::RasterOptions;
using orvex2::rend::Scene;
using rendtest::Picture;

// Builds a grid of small quads, one for each light set, and draws it twice: the GPU gets the raw
// light data and lights the vertices itself, while the CPU path lights a copy first and then
// rasterises it. The pictures are compared pixel by pixel, once for each kind of highlight. Light
// sets, packed lights and vertex lights are tied together by index, so their orders must match.
constexpr int kCell = 16, kColumns = 8;

LightSet::Light directional(float r, float g, float b, float x, float y, float z)
{
    LightSet::Light l;
    l.directional = 1;
    l.colour[0] = r, l.colour[1] = g, l.colour[2] = b;
    l.direction[0] = x, l.direction[1] = y, l.direction[2] = z;
    l.diffuse = 1;
    return l;
}

// Starts from a directional light to get its colour and diffuse flag, then clears directional and
// sets a position.
LightSet::Light point(float r, float g, float b, float x, float y, float z)
{
    LightSet::Light l = directional(r, g, b, 0, 0, 0);
    l.directional = 0;
    l.position[0] = x, l.position[1] = y, l.position[2] = z;
    return l;
}

// The offset ambient is set in red only, so a mix-up of its channels would show.
LightSet one(LightSet::Light l, float ambient = 0.1f)
{
    LightSet s;
    s.count = 1;
    s.lights[0] = l;
    s.ambient_base[0] = s.ambient_base[1] = s.ambient_base[2] = ambient;
    s.ambient_offs[0] = 0.05f;
    return s;
}

// Light sets that between them take every path of the evaluation.
std::vector<LightSet> light_sets()
{
    std::vector<LightSet> sets;
    LightSet ambient;
    ambient.ambient_base[0] = 0.3f, ambient.ambient_base[1] = 0.5f, ambient.ambient_base[2] = 0.7f;
    ambient.ambient_offs[1] = 0.4f;
    sets.push_back(ambient);
    // The same ambient colours again, now with both material flags set, so the two quads differ by
    // the flags alone.
    ambient.ambient_base_mat = ambient.ambient_offs_mat = 1;
    sets.push_back(ambient);
    sets.push_back(one(directional(0.8f, 0.6f, 0.4f, 0, 0.6f, 0.8f)));
    // This direction runs against the normals built in lit_scene, whose z is positive, so the dot
    // product is negative at every vertex. Both dmode values are tried on it.
    LightSet::Light both = directional(0.9f, 0.9f, 0.5f, 0, 0, -1);
    both.dmode = 1;
    sets.push_back(one(both));
    both.dmode = 2;
    sets.push_back(one(both));
    LightSet::Light linear = point(1, 0.7f, 0.3f, 0, 2, 0);
    linear.atten_linear = 1;
    linear.atten[0] = 1.2f, linear.atten[1] = -0.1f;
    sets.push_back(one(linear));
    LightSet::Light inverse = point(1, 1, 1, 1, 1, -2);
    inverse.atten[0] = 0, inverse.atten[1] = 1.5f;
    sets.push_back(one(inverse));
    LightSet::Light spot = point(0.2f, 1, 0.6f, 0, 0, 0);
    spot.spot_dir[2] = -1;
    spot.spot[0] = 2, spot.spot[1] = -6;
    sets.push_back(one(spot));
    LightSet::Light off = point(1, 1, 1, 0, 0, 0);
    off.atten[0] = 0, off.atten[1] = 0;   // a factor of 0 puts it out
    sets.push_back(one(off));
    // Each smode goes once to the offset colour and once with routing 0, which makes six sets.
    for (uint32_t smode : {0u, 1u, 2u}) {
        LightSet::Light shiny = directional(1, 0.9f, 0.8f, 0, 0.3f, 0.95f);
        shiny.diffuse = 0;
        shiny.specular = 1;
        shiny.smode = smode;
        shiny.routing = 1;   // to the offset colour
        sets.push_back(one(shiny));
        shiny.routing = 0;
        sets.push_back(one(shiny));
    }
    LightSet::Light subtract = directional(0.5f, 0.5f, 0.5f, 0, 0.6f, 0.8f);
    subtract.routing = 8;
    LightSet minus = one(subtract, 0.9f);
    sets.push_back(minus);
    LightSet::Light to_alpha = directional(0.4f, 0, 0, 0, 0.6f, 0.8f);
    to_alpha.specular = 1;
    to_alpha.routing = 4;
    sets.push_back(one(to_alpha));
    // The red and green strengths of 3 and 2 go well past 1, so the sums leave the normal range;
    // the set is added with overflow on and then off.
    LightSet bright = one(directional(3, 2, 0.5f, 0, 0.6f, 0.8f), 0.4f);
    bright.overflow = 1;
    sets.push_back(bright);
    bright.overflow = 0;
    sets.push_back(bright);
    // The light with neither term sits in the middle, so packing has to skip it and still bring
    // the third light along.
    LightSet many;
    many.count = 3;
    many.lights[0] = directional(0.3f, 0, 0, 1, 0, 0);
    many.lights[1] = point(0, 0.3f, 0, 0, 0, 0);
    many.lights[1].diffuse = 0;   // neither term: not packed
    many.lights[2] = directional(0, 0, 0.6f, 0, 0, 1);
    sets.push_back(many);
    return sets;
}

// One quad per light set; the vertices lie on a tilted plane in front of
// the eye, so positions, normals and so the light vary over each quad.
Scene lit_scene(const std::vector<LightSet>& sets, uint32_t tcw)
{
    rendtest::SceneMaker m;
    rendtest::Tsp tsp;
    tsp.use_alpha = true;
    uint32_t g = m.group({.tsp = tsp.word(), .tcw = tcw, .tex = true, .off = true});
    Scene& s = m.scene;
    for (size_t i = 0; i < sets.size(); i++) {
        // Quads fill rows of eight cells: set 9 lands in column 1 of row 1, at (16, 16).
        float x0 = float(int(i) % kColumns * kCell), y0 = float(int(i) / kColumns * kCell);
        m.rect(g, x0, y0, x0 + kCell, y0 + kCell, 1, {0.9f, 0.7f, 0.5f, 0.6f}, 0, 0, 1, 1, {0.3f, 0.2f, 0.6f, 0.4f});
        for (uint32_t k = 0; k < 4; k++) {
            float fx = float(k & 1), fy = float(k >> 1);
            Scene::VertLight l{};
            // The corners run from (-1, 1, -3) at k = 0 to (1, -1, -4) at k = 3.
            l.pos[0] = -1 + 2 * fx;
            l.pos[1] = 1 - 2 * fy;
            l.pos[2] = -3 - fx;
            // nz is chosen to give unit length: nx is at most 0.15 and ny at most 0.2 in size, so
            // the root is of 0.9375 and never of a negative number.
            float nx = 0.3f * (fx - 0.5f), ny = 0.4f * (0.5f - fy), nz = std::sqrt(1 - nx * nx - ny * ny);
            l.normal[0] = nx, l.normal[1] = ny, l.normal[2] = nz;
            // Some vertices keep their offset colour apart.
            l.light_set = int32_t(i) | (k == 3 ? int32_t(0x80000000u) : 0);
            // Every third set gets a power of 0, so that exponent is covered as well as an
            // ordinary one.
            l.power = i % 3 == 0 ? 0.0f : 6.0f;
            s.vert_lights.push_back(l);   // parallel to the vertices
        }
    }
    // An unlit vertex, and one naming a light set that does not exist.
    s.vert_lights[1].light_set = -1;
    // Four vertices to a quad, so index 5 is the second vertex of quad 1. The number lies past the
    // last set, and both sides must treat it alike.
    s.vert_lights[5].light_set = int32_t(sets.size() + 3);
    s.light_sets = sets;
    // One block of fixed size for each set, placed by the set's index, which is the number the
    // vertices carry.
    s.gpu_lights.resize(sets.size() * orvex2::rend::kGpuLightFloats);
    for (size_t i = 0; i < sets.size(); i++)
        orvex2::rend::pack_gpu_lights(sets[i], s.gpu_lights.data() + i * orvex2::rend::kGpuLightFloats);
    s.defer_lighting = true;
    return s;
}

TEST(GpuLighting, TheVertexShaderLightsAsTheCpuDoes)
{
    GPU_DEVICE_OR_SKIP(device);
    rendtest::Regs regs;
    rendtest::Vram vram;
    // Every texel is the same, so a difference in texture sampling cannot be mistaken for one in
    // lighting.
    vram.twiddled16(0x1000, 8, 8, std::vector<uint16_t>(64, 0xFFFF));
    auto sets = light_sets();
    Scene deferred = lit_scene(sets, rendtest::tcw_word(0x1000, 1));
    Scene lit = deferred;
    // Rounded up to whole rows: 20 sets in 8 columns give 3 rows, so the picture is 128 x 48.
    const int w = kColumns * kCell, h = int((sets.size() + kColumns - 1) / kColumns) * kCell;
    auto raster = rendgpu::raster_on(device);
    ASSERT_NE(raster, nullptr);
    ASSERT_TRUE(raster->can_light());

    bool was = orvex2::rend::soft_highlights.load();
    for (bool soft : {false, true}) {
        SCOPED_TRACE(soft ? "soft highlights" : "arcade highlights");
        // Set before either side does its lighting, so both work with the same kind of highlight.
        orvex2::rend::soft_highlights = soft;
        // A new copy in each round, because apply_lighting changes the scene and the second round
        // must start from unlit vertices.
        Scene cpu_scene = lit;
        cpu_scene.apply_lighting();
        Picture gpu;
        gpu.width = w;
        gpu.height = h;
        // Cleared to 0, the same fill the comparison gives the CPU pictures, so the empty cells of
        // the last row agree.
        gpu.pixels.assign(size_t(w) * h, 0);
        orvex2::rend::TexCache cache;
        RasterOptions o;
        o.border = 0;
        ASSERT_TRUE(raster->draw(deferred, regs.data(), vram.data(), cache, gpu.pixels.data(), w, h, o));
        Picture cpu;
        // The scene passed here is already lit, so the small moves shift only the positions and
        // leave the vertex colours as they are.
        auto a = rendgpu::compare_with_cpu(gpu, cpu_scene, regs.data(), vram.data(), {}, 0, &cpu);
        std::string name = soft ? "lighting_soft" : "lighting";
        // A failure here does not end the test, so the other kind of highlight is still checked,
        // and its pictures go under their own name.
        if (a.beyond)
            ADD_FAILURE() << a.beyond << " of " << a.pixels << " pixels disagree; pictures in "
                          << rendgpu::keep_pictures(name, gpu, cpu);
    }
    orvex2::rend::soft_highlights = was;
}

} // namespace
