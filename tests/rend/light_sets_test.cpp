// The geometry unit's light records condensed into light sets: the fields of
// slot and global records, the kinds of light, the view, and when a set is built.
#include "rend/scene_builder.h"

#include "tests/rend/support/quarn_build.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using orvex2::rend::LightSet;
using rendtest::GlobalLight;
using rendtest::ModelHead;
using rendtest::QuarnBuild;
using rendtest::QuarnWriter;
using rendtest::row;
using rendtest::SlotLight;
using rendtest::upper_half;

// Checks the three components one by one. EXPECT_FLOAT_EQ allows a few units in the last place,
// which the divisions by 255 and 2047 need, and a failure does not stop the test.
void expect_vec(const float* got, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(got[0], x);
    EXPECT_FLOAT_EQ(got[1], y);
    EXPECT_FLOAT_EQ(got[2], z);
}

TEST(LightSets, RecordsBecomeLightsPackedInSlotOrder)
{
    QuarnWriter q;
    GlobalLight g;
    // Bits are slot numbers. Diffuse enables slots 3, 4 and 7, and the specular masks add slot 5
    // to the first specular term and slot 3 to the second, so being enabled in any one of these
    // masks is enough for a record to become a light.
    g.diffuse0 = (1 << 3) | (1 << 4) | (1 << 7);
    g.specular0 = 1 << 5;
    g.specular1 = 1 << 3;
    // The top byte is red: 0x336699 must come out as 0x33, 0x66, 0x99, each over 255.
    g.base0 = 0x336699;
    g.offs0 = 0x102030;
    g.base1 = 0xFF0000;
    g.offs1 = 0x0000FF;
    g.base_mat = g.offs_mat1 = g.overflow = true;
    q.global(g);

    SlotLight point;
    point.slot = 3;
    point.r = 255;
    point.g = 128;
    point.b = 0;
    point.dmode = 1;
    point.smode = 2;
    point.routing = 0xA;
    point.linear = true;
    point.pos[0] = 1;
    point.pos[1] = 2;
    point.pos[2] = 3;
    // These four values must survive the packing into the record unchanged, as they are compared
    // with EXPECT_EQ below.
    point.a0 = upper_half(0.5f);
    point.a1 = upper_half(0.25f);
    point.s0 = upper_half(1.5f);
    point.s1 = upper_half(-0.5f);
    // The components are scaled by 1/2047, so -2048 comes out just above 1 in size, about 1.0005.
    // That value must not be clamped.
    point.dx = 2047;
    point.dy = -2048;
    point.dz = 16;
    q.light(point);

    SlotLight only_direction;   // its diffuse mode is in the specular field
    only_direction.slot = 5;
    only_direction.direction_only = true;
    // This 5 must not show up in the result: the light is expected with diffuse mode 3, taken from
    // smode, and specular mode 0.
    only_direction.dmode = 5;
    only_direction.smode = 3;
    only_direction.linear = true;
    // The position, the attenuation and the linear flag are filled in to show that a
    // direction-only record drops them: the light must have position 0, attenuation (1, 0) and no
    // linear flag.
    only_direction.pos[0] = 4;
    only_direction.a0 = upper_half(0.5f);
    q.light(only_direction);

    SlotLight at_origin;   // no position and no attenuation or spot: directional
    at_origin.slot = 7;
    at_origin.dmode = 2;
    at_origin.smode = 1;
    q.light(at_origin);

    SlotLight disabled;   // present, but no enable bit
    disabled.slot = 9;
    q.light(disabled);
    // Slot 4 is enabled but has no record.

    q.model(ModelHead{}, 2, row(3));
    QuarnBuild b;
    b.walk(q, false);
    // ASSERT rather than EXPECT, because the lines below index into the vector.
    ASSERT_EQ(b.builder.light_sets.size(), 1u);
    const LightSet& s = b.builder.light_sets[0];
    // Slots 3, 5 and 7 land at indices 0, 1 and 2. The gaps for the recordless slot 4 and the
    // disabled slot 9 are closed up.
    ASSERT_EQ(s.count, 3);

    expect_vec(s.ambient_base, 0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f);
    expect_vec(s.ambient_offs, 0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f);
    expect_vec(s.ambient_base1, 1, 0, 0);
    expect_vec(s.ambient_offs1, 0, 0, 1);
    EXPECT_EQ(s.ambient_base_mat, 1);
    EXPECT_EQ(s.ambient_offs_mat, 0);
    EXPECT_EQ(s.ambient_base_mat1, 0);
    EXPECT_EQ(s.ambient_offs_mat1, 1);
    EXPECT_EQ(s.overflow, 1);

    const LightSet::Light& p = s.lights[0];
    EXPECT_EQ(p.directional, 0);
    expect_vec(p.colour, 1.0f, 128 / 255.0f, 0.0f);
    EXPECT_EQ(p.routing, 0xAu);
    EXPECT_EQ(p.dmode, 1u);
    EXPECT_EQ(p.smode, 2u);
    EXPECT_EQ(p.diffuse, 1);
    EXPECT_EQ(p.diffuse1, 0);
    EXPECT_EQ(p.specular, 0);
    EXPECT_EQ(p.specular1, 1);
    EXPECT_EQ(p.atten[0], 0.5f);
    EXPECT_EQ(p.atten[1], 0.25f);
    EXPECT_EQ(p.spot[0], 1.5f);
    EXPECT_EQ(p.spot[1], -0.5f);
    EXPECT_EQ(p.atten_linear, 1u);
    expect_vec(p.position, 1, 2, 3);
    // (X, Y, Z) = (2047, -2048, 16) / 2047, negated.
    float x = -1.0f, y = 2048 / 2047.0f, z = -16 / 2047.0f;
    // The spot axis keeps its raw length, here about 1.4146, while the direction used for lighting
    // is scaled to length 1.
    expect_vec(p.spot_dir, x, y, z);
    float len = std::sqrt(x * x + y * y + z * z);
    expect_vec(p.direction, x / len, y / len, z / len);

    const LightSet::Light& d = s.lights[1];
    EXPECT_EQ(d.directional, 1);
    EXPECT_EQ(d.dmode, 3u);
    EXPECT_EQ(d.smode, 0u);
    EXPECT_EQ(d.diffuse, 0);
    EXPECT_EQ(d.specular, 1);
    EXPECT_EQ(d.atten_linear, 0u);
    // Attenuation (1, 0) is a constant factor of 1, so distance has no effect on a directional
    // light.
    EXPECT_EQ(d.atten[0], 1.0f);
    EXPECT_EQ(d.atten[1], 0.0f);
    expect_vec(d.position, 0, 0, 0);

    const LightSet::Light& o = s.lights[2];
    EXPECT_EQ(o.directional, 1);
    EXPECT_EQ(o.dmode, 2u);
    EXPECT_EQ(o.smode, 1u);
    // A zero direction stays zero: nothing is divided by its length.
    expect_vec(o.direction, 0, 0, 0);
}

TEST(LightSets, TheViewTurnsDirectionsAndMovesPositions)
{
    // 90 degrees about z, then 10 along x.
    rendtest::Mat4 view = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    // Through this view the x axis becomes the y axis. The position (1, 0, 0) turns to (0, 1, 0)
    // and then moves to (10, 1, 0).
    QuarnWriter q;
    GlobalLight g;
    g.diffuse0 = 1;
    q.global(g);
    SlotLight l;
    l.pos[0] = 1;
    l.a0 = upper_half(0.5f);
    l.dx = 2047;
    q.light(l);
    q.model(ModelHead{}, 2, row(3));
    QuarnBuild b;
    // The builder is given a pointer into the array, so view has to outlive the walk and be set
    // before it.
    b.builder.view = view.data();
    b.walk(q, false);
    ASSERT_EQ(b.builder.light_sets.size(), 1u);
    const LightSet::Light& p = b.builder.light_sets[0].lights[0];
    EXPECT_EQ(p.directional, 0);
    // The record's (1, 0, 0) is negated and then turned. The translation must stay out of it, or x
    // would be 10.
    expect_vec(p.spot_dir, 0, -1, 0);
    expect_vec(p.direction, 0, -1, 0);
    expect_vec(p.position, 10, 1, 0);
}

TEST(LightSets, ASetIsBuiltOnlyWhenAModelNeedsOneAfterAChange)
{
    std::vector<rendtest::QVert> behind = row(3, 1.0f);   // behind the eye: culled
    QuarnWriter q;
    q.model(ModelHead{}, 2, row(3));   // 0: no records at all
    GlobalLight g;
    g.diffuse0 = 1;
    g.base0 = 0x808080;
    q.global(g);
    SlotLight l;
    l.dz = 100;
    q.light(l);
    q.model(ModelHead{}, 2, row(3));   // 1
    q.projection(-50, 320, -50, 240);
    q.model(ModelHead{}, 2, row(3));   // 1 again: a projection is no light change
    // Changing one colour byte is enough to call for a new set. The change stays pending across
    // the culled model and is picked up by the next one drawn.
    l.r = 10;
    q.light(l);
    q.model(ModelHead{}, 2, behind);   // culled before it needs a set
    q.model(ModelHead{}, 2, row(3));   // 2
    q.light(l, true);                  // from outside: the slot empties
    q.model(ModelHead{}, 2, row(3));   // 3
    q.reset();
    q.model(ModelHead{}, 2, row(3));   // 4

    QuarnBuild b;
    b.walk(q, false);
    EXPECT_EQ(b.builder.culled, 1u);
    const auto& sets = b.builder.light_sets;
    ASSERT_EQ(sets.size(), 5u);
    const auto& r = b.builder.requests;
    // Six models drawn, three vertices each.
    ASSERT_EQ(r.size(), 6u * 3);
    // The expected set for each drawn model. The culled model leaves no requests, so it has no
    // entry here.
    const uint32_t want[] = {0, 1, 1, 2, 3, 4};
    for (int m = 0; m < 6; m++)
        EXPECT_EQ(r[size_t(3 * m)].light_set, want[m]) << m;

    EXPECT_EQ(sets[0].count, 0);
    expect_vec(sets[0].ambient_base, 0, 0, 0);
    EXPECT_EQ(sets[1].count, 1);
    EXPECT_FLOAT_EQ(sets[1].ambient_base[0], 0x80 / 255.0f);
    EXPECT_EQ(sets[2].count, 1);
    EXPECT_FLOAT_EQ(sets[2].lights[0].colour[0], 10 / 255.0f);
    // Emptying the slot removes the light but leaves the global record in force, so the ambient
    // colour is still there. The reset before set 4 clears both.
    EXPECT_EQ(sets[3].count, 0);
    EXPECT_FLOAT_EQ(sets[3].ambient_base[0], 0x80 / 255.0f);
    EXPECT_EQ(sets[4].count, 0);
    expect_vec(sets[4].ambient_base, 0, 0, 0);
}

} // namespace
