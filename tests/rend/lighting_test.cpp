// Per-vertex lighting: one vertex against hand-computed values, the GPU's
// table of light sets, and the build's lighting at once or deferred.
#include "rend/lighting.h"
#include "rend/scene_builder.h"
#include "rend/worker_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace {

using orvex2::rend::LightRequest;
using orvex2::rend::LightSet;
using orvex2::rend::Scene;
using orvex2::rend::SceneBuilder;

// NaN fails every ordered comparison, so a check for "at or below 0" alone would let it through.
// The attenuation cases use it for that.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Restores the process-wide switch however a test ends.
struct SoftHighlights {
    // The destructor stores false and not the value it found, so a nested guard would switch the
    // outer one off early.
    explicit SoftHighlights(bool on) { orvex2::rend::soft_highlights = on; }
    ~SoftHighlights() { orvex2::rend::soft_highlights = false; }
};

// The three colour channels differ, so a swapped channel shows up in the results. The direction is
// stored as given: callers pass unit vectors. Attenuation and spot keep their defaults of (1, 0),
// which multiply the light by 1.
LightSet::Light directional(float x, float y, float z, bool diffuse = true, bool specular = false)
{
    LightSet::Light l;
    l.directional = 1;
    l.direction[0] = x;
    l.direction[1] = y;
    l.direction[2] = z;
    l.colour[0] = 0.5f;
    l.colour[1] = 0.25f;
    l.colour[2] = 0.1f;
    l.diffuse = diffuse;
    l.specular = specular;
    return l;
}

// The direction is left at zero, since lighting derives it from the position and the vertex. With
// the vertex at (0, 0, -1), a light at (0, 0, 1) is 2 away along N.
LightSet::Light point(float x, float y, float z)
{
    LightSet::Light l = directional(0, 0, 0);
    l.directional = 0;
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    return l;
}

LightSet one(const LightSet::Light& l)
{
    LightSet s;
    s.lights[0] = l;
    s.count = 1;
    return s;
}

struct Case {
    const char* what;
    LightSet set;
    // Lighting works in place: these arrays hold the material going in and the result coming out,
    // so a case can be run only once per copy.
    float col[4];   // the material colours in, the lit colours expected
    float spc[4];
    float want_col[4];
    float want_spc[4];
    float power = 1;
    bool soft = false;
};

// The vertex lies at (0, 0, -1) facing the eye: N = (0, 0, 1), and the
// reflected view ray R = (0, 0, 1).
std::vector<Case> cases()
{
    std::vector<Case> out;
    // Takes std::array so that a case can be written with braced lists, and copies the values into
    // the plain arrays of Case.
    auto add = [&](const char* what, LightSet s, std::array<float, 4> col, std::array<float, 4> spc,
                   std::array<float, 4> want_col, std::array<float, 4> want_spc, float power = 1,
                   bool soft = false) {
        Case c{what, s, {}, {}, {}, {}, power, soft};
        for (int i = 0; i < 4; i++) {
            c.col[i] = col[i];
            c.spc[i] = spc[i];
            c.want_col[i] = want_col[i];
            c.want_spc[i] = want_spc[i];
        }
        out.push_back(c);
    };
    // Red in mb differs from green and blue, so a missing material factor is seen. The alphas 1
    // and 0.2 pass through to the results unless a light is routed to alpha.
    const std::array<float, 4> mb = {0.5f, 1, 1, 1}, mo = {0.5f, 0.5f, 0.5f, 0.2f}, none = {0, 0, 0, 0};

    LightSet ambient;
    ambient.ambient_base[0] = 0.2f;
    ambient.ambient_base[1] = 0.4f;
    ambient.ambient_base[2] = 0.6f;
    ambient.ambient_base_mat = 1;
    for (float& c : ambient.ambient_offs)
        c = 0.1f;
    // Red: 0.2 x 0.5 = 0.1. The offset term is not flagged for the material and stays 0.1. Both
    // alphas come straight from the material.
    add("no lights: the ambient terms, base times the material", ambient, {0.5f, 0.5f, 0.5f, 0.7f},
        {0.3f, 0.3f, 0.3f, 0.3f}, {0.1f, 0.2f, 0.3f, 0.7f}, {0.1f, 0.1f, 0.1f, 0.3f});
    ambient.ambient_offs_mat = 1;
    add("offset ambient times the material", ambient, {0.5f, 0.5f, 0.5f, 0.7f}, {0.3f, 0.3f, 0.3f, 0.3f},
        {0.1f, 0.2f, 0.3f, 0.7f}, {0.03f, 0.03f, 0.03f, 0.3f});

    // Diffuse is 2 x light x material x (N . L): red 2 x 0.5 x 0.5 = 0.5, green 2 x 0.25 x 1 =
    // 0.5, blue 2 x 0.1 x 1 = 0.2. Most results below are this one scaled.
    add("diffuse, facing the light", one(directional(0, 0, 1)), mb, none, {0.5f, 0.5f, 0.2f, 1}, none);
    add("diffuse, facing away", one(directional(0, 0, -1)), mb, none, {0, 0, 0, 1}, none);
    // N . L is -0.8, so mode 0 would give nothing, while the absolute value gives 0.8 of the full
    // term: 0.4, 0.4, 0.16.
    LightSet::Light l = directional(0, 0.6f, -0.8f);
    l.dmode = 1;
    add("diffuse mode 1 takes the angle's absolute value", one(l), mb, none, {0.4f, 0.4f, 0.16f, 1}, none);
    l = directional(1, 0, 0);
    l.dmode = 2;
    add("diffuse mode 2 ignores the angle", one(l), mb, none, {0.5f, 0.5f, 0.2f, 1}, none);
    l = directional(0, 0, 1);
    l.routing = 2;
    add("diffuse to the offset colour", one(l), mb, none, {0, 0, 0, 1}, {0.5f, 0.5f, 0.2f, 0});
    l.routing = 4;
    // Alpha gains 2 x the light's red with no material factor: 0.25 + 1 = 1.25, clamped to 1. This
    // hides the sum, so the next case uses red 0.1 to show it: 0.25 + 0.2 = 0.45.
    add("diffuse to the base alpha", one(l), {0.5f, 1, 1, 0.25f}, none, {0, 0, 0, 1}, none);
    l.colour[0] = 0.1f;
    add("diffuse to the base alpha, red only", one(l), {0.5f, 1, 1, 0.25f}, none, {0, 0, 0, 0.45f}, none);

    // Routing 8 takes the term away from the ambient 0.8: red 0.8 - 2 x 0.25 = 0.3, green the
    // same, blue 0.8 - 1 = -0.2, which is clamped to 0.
    LightSet sub = one(directional(0, 0, 1));
    sub.lights[0].routing = 8;
    sub.lights[0].colour[0] = 0.25f;
    sub.lights[0].colour[2] = 0.5f;
    for (float& c : sub.ambient_base)
        c = 0.8f;
    add("a subtracting light, clamped at 0", sub, {1, 1, 1, 1}, none, {0.3f, 0.3f, 0, 1}, none);

    // The distance is 0, so dividing by it would give NaN. The direction has to count as zero,
    // which leaves no diffuse in mode 1 either.
    l = point(0, 0, -1);
    add("a point light at the vertex: no direction, no diffuse", one(l), mb, none, {0, 0, 0, 1}, none);
    l.dmode = 1;
    add("the same in mode 1", one(l), mb, none, {0, 0, 0, 1}, none);

    l = point(0, 0, 1);   // two away, straight in front
    // At distance 2 this is 0 + 1 / 2. The linear case reaches the same 0.5 as 0 + 0.25 x 2, so
    // both expect half of the plain diffuse result.
    l.atten[0] = 0;
    l.atten[1] = 1;
    add("attenuation a0 + a1 / d = 0.5", one(l), mb, none, {0.25f, 0.25f, 0.1f, 1}, none);
    l.atten[1] = 0.25f;
    l.atten_linear = 1;
    add("linear attenuation a0 + a1 d = 0.5", one(l), mb, none, {0.25f, 0.25f, 0.1f, 1}, none);
    // With a1 at 0 the factor is a0 itself. A factor of -1 let through would darken instead of
    // light, and NaN would spread into the colour.
    for (float a0 : {0.0f, -1.0f, kNaN}) {
        l.atten[0] = a0;
        l.atten[1] = 0;
        add("an attenuation of 0, below 0 or NaN puts the light out", one(l), mb, none, {0, 0, 0, 1}, none);
    }
    l = point(0, 0, 1);
    // The axis points against L, so the dot product is -1 and max makes it 0: 0.25 + 0.25 x 1 =
    // 0.5. With s1 = -0.25 the same sum is 0.
    l.spot_dir[2] = -1;
    l.spot[0] = 0.25f;
    l.spot[1] = 0.25f;
    add("spot s0 + s1 (1 - max(0, axis . L)) = 0.5", one(l), mb, none, {0.25f, 0.25f, 0.1f, 1}, none);
    l.spot[1] = -0.25f;
    add("a spot factor of 0 puts the light out", one(l), mb, none, {0, 0, 0, 1}, none);

    // Specular is also doubled, times the offset material: 2 x 0.5 x 0.5 = 0.5 in red. With
    // routing 0 it joins the base colour, and the offset keeps only its alpha.
    add("specular along the reflection, to the base", one(directional(0, 0, 1, false, true)), mb, mo,
        {0.5f, 0.25f, 0.1f, 1}, {0, 0, 0, 0.2f});
    l = directional(0, 0, 1, false, true);
    l.routing = 1;
    add("specular to the offset colour", one(l), mb, mo, {0, 0, 0, 1}, {0.5f, 0.25f, 0.1f, 0.2f});
    add("specular to the offset colour, soft: halved", one(l), mb, mo, {0, 0, 0, 1}, {0.25f, 0.125f, 0.05f, 0.2f},
        1, true);
    l = directional(1, 0, 0, false, true);
    // R . L is 0 here, and 0 to the power 0 counts as 1. With exponent 2 the same angle gives
    // nothing.
    add("exponent 0 at a right angle: the full term", one(l), mb, mo, {0.5f, 0.25f, 0.1f, 1}, {0, 0, 0, 0.2f}, 0);
    add("a positive exponent at a right angle: none", one(l), mb, mo, {0, 0, 0, 1}, {0, 0, 0, 0.2f}, 2);
    l.smode = 2;
    add("specular mode 2 ignores the angle", one(l), mb, mo, {0.5f, 0.25f, 0.1f, 1}, {0, 0, 0, 0.2f}, 5);
    l = directional(0, 0, -1, false, true);
    add("specular mode 0 behind: none", one(l), mb, mo, {0, 0, 0, 1}, {0, 0, 0, 0.2f});
    l.smode = 1;
    add("specular mode 1 takes the absolute value", one(l), mb, mo, {0.5f, 0.25f, 0.1f, 1}, {0, 0, 0, 0.2f});
    // The direction has length 1, as 0.75 + 0.25 = 1, and R . L is 0.5. Squared, that is 0.25 of
    // the full term: 0.5 x 0.25 = 0.125 in red.
    l = directional(0, std::sqrt(0.75f), 0.5f, false, true);
    add("R . L = 0.5 to the power 2", one(l), mb, mo, {0.125f, 0.0625f, 0.025f, 1}, {0, 0, 0, 0.2f}, 2);
    l = directional(0, 0, 1, false, true);
    // The same bit as for diffuse, but a specular term goes to the offset alpha: 0.2 + 2 x 0.1 =
    // 0.4, again without the material.
    l.routing = 4;
    l.colour[0] = 0.1f;
    add("specular to the offset alpha", one(l), mb, mo, {0, 0, 0, 1}, {0, 0, 0, 0.4f});

    // What lies above 1 in the base moves to the offset: red 1.5 leaves 1 and spills 0.5. Green
    // sits exactly at 1 and spills nothing.
    LightSet over;
    over.overflow = 1;
    over.ambient_base[0] = 1.5f;
    over.ambient_base[1] = 1.0f;
    over.ambient_base[2] = 0.5f;
    add("overflow into the offset colour", over, mb, none, {1, 1, 0.5f, 1}, {0.5f, 0, 0, 0});
    // The expected curve: unchanged up to 0.8, then bending towards 1 without reaching it. For 1.0
    // it gives 0.8 + 0.2 x (1 - 1/e) = 0.9264.
    auto soft = [](float x) { return x <= 0.8f ? x : 0.8f + 0.2f * (1 - std::exp(-(x - 0.8f) / 0.2f)); };
    // The spill is measured before the roll-off and then halved: 0.5 becomes 0.25. Green rolls off
    // to 0.9264 but still spills nothing.
    add("overflow, soft", over, mb, none, {soft(1.5f), soft(1.0f), 0.5f, 1}, {0.25f, 0, 0, 0}, 1, true);
    LightSet bright;
    bright.ambient_base[0] = 0.8f;
    bright.ambient_base[1] = 1.0f;
    bright.ambient_base[2] = 3.0f;
    // An ambient offset is not halved in soft mode, only clamped: halving would give 0.75 here
    // instead of 1.
    bright.ambient_offs[0] = 1.5f;
    add("soft highlights roll bright base colours off; offsets clamp hard", bright, mb, none,
        {0.8f, 0.9264241f, soft(3.0f), 1}, {1, 0, 0, 0}, 1, true);
    add("arcade highlights clamp", bright, mb, none, {0.8f, 1, 1, 1}, {1, 0, 0, 0});

    // The second light would add (0.5, 0.5, 0.2) if the count of 1 were ignored.
    LightSet quiet = one(directional(0, 0, 1, false, false));
    quiet.lights[1] = directional(0, 0, 1);
    add("lights with no term on, and slots past the count, are skipped", quiet, mb, none, {0, 0, 0, 1}, none);
    return out;
}

TEST(Lighting, OneVertexAgainstHandComputedValues)
{
    const float pos[3] = {0, 0, -1}, normal[3] = {0, 0, 1};
    // The case is taken by value because light() overwrites its colours. The guard inside the loop
    // resets the switch before the next case.
    for (Case c : cases()) {
        SCOPED_TRACE(c.what);
        SoftHighlights soft(c.soft);
        orvex2::rend::light(c.set, c.col, c.spc, pos, normal, c.power);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(c.col[i], c.want_col[i], 1e-6) << "col " << i;
            EXPECT_NEAR(c.spc[i], c.want_spc[i], 1e-6) << "spc " << i;
        }
    }
}

TEST(Lighting, TheGpuTablePacksTheLightsThatContribute)
{
    LightSet s;
    s.count = 3;
    s.lights[0] = directional(0, 0, 1);
    s.lights[0].routing = 3;
    s.lights[0].dmode = 1;
    // Neither diffuse nor specular is on, so this light gets no entry and the third light moves up
    // to the second place.
    s.lights[1] = directional(0, 1, 0, false, false);
    s.lights[2] = point(1, 2, 3);
    s.lights[2].diffuse = 0;
    s.lights[2].specular = 1;
    s.lights[2].atten_linear = 1;
    s.lights[2].smode = 2;
    s.lights[2].spot_dir[1] = -1;
    s.lights[2].atten[0] = 0.5f;
    s.lights[2].spot[1] = 0.75f;
    s.overflow = 1;
    s.ambient_offs_mat = 1;
    s.ambient_base[1] = 0.25f;
    s.ambient_offs[2] = 0.125f;
    // Filled with -1 so that a float the packing leaves unwritten differs from the zeros expected.
    std::vector<float> t(orvex2::rend::kGpuLightFloats, -1.0f);
    orvex2::rend::pack_gpu_lights(s, t.data());

    // 336 is a header of 16 floats and room for 16 lights of 20 floats. Header float 0 is the
    // number of lights packed, 2 here, and not the set's count of 3.
    std::vector<float> want(336, 0.0f);
    want[0] = 2;
    want[1] = 1;
    want[3] = 1;
    want[5] = 0.25f;
    want[10] = 0.125f;
    // In each entry floats 0-2 are the colour, 3 the routing, 4-6 the direction, 8-10 the
    // position, 12-14 the spot axis, 16-17 the attenuation and 18-19 the spot factors. Float 15 is
    // a sum of flag bits stored as a float.
    float first[20] = {0.5f, 0.25f, 0.1f, 3, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1 | 2, 1, 0, 1, 0};
    float second[20] = {0.5f, 0.25f, 0.1f, 0, 0, 0, 0, 0, 1, 2, 3, 2, 0, -1, 0, 4 | 8, 0.5f, 0, 1, 0.75f};
    for (int i = 0; i < 20; i++) {
        want[size_t(16 + i)] = first[i];
        want[size_t(36 + i)] = second[i];
    }
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(t[i], want[i]) << i;
}

// Three vertices with their materials, and requests of every kind.
struct Requests {
    Scene scene;
    float projection[4] = {};
    // Members are built in the order they are declared, so scene and projection have to stand
    // before the builder that is given them.
    SceneBuilder builder{scene, projection};

    explicit Requests(bool defer)
    {
        scene.defer_lighting = defer;
        if (defer) {
            // A set of an earlier build: this build's sets come after it.
            scene.light_sets.emplace_back();
            // The packed table runs parallel to light_sets at 336 floats per set, so the earlier
            // set needs its block too. Without it the new set's floats would start at 0 and not at
            // 336.
            scene.gpu_lights.assign(336, 0.0f);
        }
        for (int i = 0; i < 5; i++) {
            Scene::Vertex v{};
            for (int c = 0; c < 4; c++) {
                v.col[c] = 0.5f;
                v.spc[c] = 0.25f;
            }
            scene.verts.push_back(v);
        }
        LightSet s = one(directional(0, 0, 1));
        // This offset makes the kept and the added cases differ: red is 0.5 + 0.5 = 1 when added
        // and 0.5 when kept apart.
        s.ambient_offs[0] = 0.5f;
        builder.light_sets.push_back(s);
        auto request = [&](uint32_t vertex, uint32_t set, uint8_t unlit, uint8_t keep) {
            builder.requests.push_back({vertex, set, {0, 0, -1}, {0, 0, 1}, 1.0f, unlit, keep});
        };
        request(0, 0, 0, 0);   // lit, offset added
        request(1, 0, 0, 1);   // lit, offset kept apart
        request(2, 0, 1, 0);   // unlit, offset added
        request(3, 0, 1, 1);   // unlit, kept: untouched
        request(4, 7, 0, 0);   // no such set: as unlit
    }
};

TEST(Lighting, ABuildLightsAtOnceOrLeavesTheSameForLater)
{
    Requests now(false), later(true);
    now.builder.finish();
    later.builder.finish();
    EXPECT_TRUE(now.builder.requests.empty());
    EXPECT_TRUE(later.builder.requests.empty());

    // Deferred: the inputs wait in the Scene.
    const Scene& d = later.scene;
    ASSERT_EQ(d.light_sets.size(), 2u);
    ASSERT_EQ(d.gpu_lights.size(), 2u * 336);
    EXPECT_EQ(d.gpu_lights[336], 1.0f);   // the new set's light count
    ASSERT_EQ(d.vert_lights.size(), 5u);
    // The request named set 0 of the builder. The Scene already held one set, so the index is
    // moved up by 1.
    EXPECT_EQ(d.vert_lights[0].light_set, 1);
    // The top bit marks a vertex whose offset colour stays apart, and the lower bits hold the set
    // index. The value -1 below has that bit too, so it must be told apart before the bit is read.
    EXPECT_EQ(uint32_t(d.vert_lights[1].light_set), 0x80000001u);
    for (int i = 2; i < 5; i++)
        EXPECT_EQ(d.vert_lights[size_t(i)].light_set, -1) << i;
    EXPECT_EQ(d.vert_lights[0].pos[2], -1.0f);
    EXPECT_EQ(d.vert_lights[0].normal[2], 1.0f);
    // Unlit vertices had their offset added at once; lit ones wait.
    EXPECT_EQ(d.verts[0].col[0], 0.5f);
    EXPECT_EQ(d.verts[2].col[0], 0.75f);
    EXPECT_EQ(d.verts[4].col[0], 0.75f);

    // Applying the lighting uses up the per-vertex inputs and clears the flag, but the light sets
    // stay in the Scene.
    later.scene.apply_lighting();
    EXPECT_FALSE(later.scene.defer_lighting);
    EXPECT_TRUE(later.scene.vert_lights.empty());
    EXPECT_EQ(later.scene.light_sets.size(), 2u);

    // Lit by hand: diffuse 2 x light x material, the offset the ambient 0.5
    // with the material's alpha.
    const float lit_col[4] = {0.5f, 0.25f, 0.1f, 0.5f}, lit_spc[4] = {0.5f, 0, 0, 0.25f};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        const Scene::Vertex& a = now.scene.verts[size_t(i)];
        const Scene::Vertex& b = later.scene.verts[size_t(i)];
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(a.col[c], b.col[c]);
            EXPECT_EQ(a.spc[c], b.spc[c]);
            // Vertex 0 has both colours summed, alpha included: 0.5 + 0.25 = 0.75. Vertex 1 keeps
            // them apart, vertex 3 is the bare material, and vertices 2 and 4 are 0.5 + 0.25.
            float want_col = i == 0 ? lit_col[c] + lit_spc[c] : i == 1 ? lit_col[c] : i == 3 ? 0.5f : 0.75f;
            float want_spc = i <= 1 ? lit_spc[c] : 0.25f;
            EXPECT_NEAR(a.col[c], want_col, 1e-6) << c;
            EXPECT_NEAR(a.spc[c], want_spc, 1e-6) << c;
        }
    }
}

TEST(Lighting, ManyRequestsSpreadOverThePoolGiveTheSameColours)
{
    // 8,192 requests: four threads of the pool. Built on a thread of its own
    // so that its pool starts empty.
    std::thread([] {
        Scene scene;
        float projection[4] = {};
        SceneBuilder b(scene, projection);
        LightSet s = one(directional(0, 0.6f, 0.8f, true, true));
        s.lights[0].routing = 1;
        b.light_sets.push_back(s);
        const int n = 8192;
        for (int i = 0; i < n; i++) {
            Scene::Vertex v{};
            // Materials repeat every 7 vertices, the keep flag every 2, and the normal turns a
            // little each time, so neighbours differ and a result written to the wrong vertex is
            // noticed.
            v.col[0] = v.col[1] = v.col[2] = v.col[3] = float(i % 7) / 7.0f;
            v.spc[3] = 0.5f;
            scene.verts.push_back(v);
            float a = float(i) * 0.001f;
            b.requests.push_back({uint32_t(i), 0, {0, 0, -2}, {std::sin(a), 0, std::cos(a)}, 4.0f, 0, uint8_t(i & 1)});
        }
        // The expected colours are worked out one after another on a copy. This must come before
        // finish(), which lights the vertices in place and empties the requests.
        std::vector<Scene::Vertex> want = scene.verts;
        for (int i = 0; i < n; i++) {
            const LightRequest& q = b.requests[size_t(i)];
            orvex2::rend::light(s, want[size_t(i)].col, want[size_t(i)].spc, q.pos, q.normal, q.power);
            if (!q.keep_spc)
                for (int c = 0; c < 4; c++)
                    want[size_t(i)].col[c] += want[size_t(i)].spc[c];
        }
        b.finish();
        // Three workers, with the calling thread as the fourth.
        EXPECT_EQ(orvex2::rend::thread_pool().worker_count(), 3u);
        for (int i = 0; i < n; i++)
            for (int c = 0; c < 4; c++) {
                // Compared exactly: splitting the work must not change a single result. A failed
                // ASSERT here leaves only the lambda, and join() still waits for the thread.
                ASSERT_EQ(scene.verts[size_t(i)].col[c], want[size_t(i)].col[c]) << i;
                ASSERT_EQ(scene.verts[size_t(i)].spc[c], want[size_t(i)].spc[c]) << i;
            }
    }).join();
}

TEST(Lighting, TheLightingPassCoversOnlyWhatItHas)
{
    Scene s;
    s.defer_lighting = true;
    s.verts.resize(3);
    for (auto& v : s.verts)
        v.col[0] = 0.5f;
    s.light_sets.push_back(one(directional(0, 0, 1)));
    // With the helper's red of 0.5 the lit value would be 2 x 0.5 x 0.5 = 0.5, the same as the
    // unlit material. 0.25 makes the two differ.
    s.light_sets[0].lights[0].colour[0] = 0.25f;
    // Vertex 0 with a set that does not exist, vertex 1 lit, vertex 2 past the end.
    s.vert_lights.push_back({{0, 0, -1}, {0, 0, 1}, 5, 1});
    s.vert_lights.push_back({{0, 0, -1}, {0, 0, 1}, 0, 1});
    s.apply_lighting();
    EXPECT_EQ(s.verts[0].col[0], 0.5f);
    EXPECT_FLOAT_EQ(s.verts[1].col[0], 0.25f * 2 * 0.5f);
    EXPECT_EQ(s.verts[2].col[0], 0.5f);
    EXPECT_FALSE(s.defer_lighting);
    // Once more: nothing is deferred, nothing changes.
    s.apply_lighting();
    // A second pass over the lit colour would give 2 x 0.25 x 0.25 = 0.125.
    EXPECT_FLOAT_EQ(s.verts[1].col[0], 0.25f);
}

} // namespace
