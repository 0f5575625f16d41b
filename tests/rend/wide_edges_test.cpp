// Edge panels carried to the new picture edges, the picture check along a
// carried edge, bottom rims, and a player card's tiles and side fills.
#include "rend/wide_screen.h"

#include "tests/rend/support/wide_scene.h"

#include <gtest/gtest.h>

namespace {

using orvex2::rend::Scene;
using orvex2::rend::WideResult;
using rendtest::Colour;
using rendtest::rgba;
using rendtest::WideScene;

constexpr Colour kBlack{0, 0, 0, 1};

size_t tris_of(const Scene& s, uint32_t g)
{
    size_t n = 0;
    for (const auto& l : s.tris)
        for (const auto& t : l)
            n += t.group == g;
    return n;
}

// A 2D screen that fills the side bands: a grey picture over the whole
// screen, overhanging it by 20 pixels so that it is not carried itself.
uint32_t fill_screen(WideScene& w)
{
    uint32_t g = w.group(0, w.flat_texture(rgba(128, 128, 128)));
    w.m.rect(g, -20, 0, 660, 480, 0.5f);
    return g;
}

// Column 0 red, the rest green.
uint32_t edge_texture(WideScene& w)
{
    return w.texture(32, 32, [](uint32_t x, uint32_t) { return x == 0 ? rgba(255, 0, 0) : rgba(0, 255, 0); });
}

TEST(WideEdgePanels, APanelIsSmearedToTheEdgeWhenTheSidesAreFilled)
{
    WideScene w;
    fill_screen(w);
    uint32_t panel = w.group(0, edge_texture(w));
    w.m.rect(panel, 0, 100, 200, 300, 1);
    w.add_plane(kBlack);
    WideResult r = w.run(2);
    EXPECT_EQ(tris_of(w.m.scene, panel), 4u);
    EXPECT_TRUE(r.carried);
    auto p = w.draw(r);
    rendtest::keep_picture(ZK_BINARY_DIR, "edge_panel", p);
    // The panel's edge column goes on to the picture's left edge.
    EXPECT_EQ(p.at(0, 200), rgba(255, 0, 0));
    EXPECT_EQ(p.at(100, 200), rgba(255, 0, 0));
    EXPECT_EQ(p.at(107 + 100, 200), rgba(0, 255, 0));
    EXPECT_EQ(p.at(107 + 300, 50), rgba(128, 128, 128));
    EXPECT_FALSE(r.edges_carried);   // one colour along the edge: no picture
}

TEST(WideEdgePanels, WhatIsNotCarried)
{
    struct Case {
        const char* name;
        bool fill;
        float x0, x1;
        float ya, yb;   // the left edge's two corners; the right ones span 100..300
        bool carried;
    } cases[] = {
        {"a 3D frame without fill keeps its panel", false, 0, 200, 100, 300, false},
        {"more than 16 pixels outside", true, -20, 200, 100, 300, false},
        {"a sliver at the edge", true, 0, 200, 150, 151, false},
        {"carried with fill", true, 0, 200, 100, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WideScene w;
        if (c.fill)
            fill_screen(w);
        else
            w.m.rect(w.group(0, 0, 1u << 29, true), 300, 100, 400, 200, 2);
        uint32_t panel = w.group(0, edge_texture(w));
        uint32_t a = w.m.vertex(c.x0, c.ya, 1, {}, 0, 0);
        uint32_t b = w.m.vertex(c.x1, 100, 1, {}, 1, 0);
        uint32_t d = w.m.vertex(c.x0, c.yb, 1, {}, 0, 1);
        uint32_t e = w.m.vertex(c.x1, 300, 1, {}, 1, 1);
        w.m.tri(a, b, d, panel);
        w.m.tri(d, b, e, panel);
        w.add_plane(kBlack);
        WideResult r = w.run(2);
        EXPECT_EQ(tris_of(w.m.scene, panel), c.carried ? 4u : 2u);
        EXPECT_EQ(r.carried, c.carried);
    }
}

TEST(WideEdgePanels, ABarPulledToTheEdgesIsNotCarriedAgain)
{
    WideScene w;
    fill_screen(w);
    uint32_t bar = w.group(0, edge_texture(w));
    w.m.rect(bar, 0, 0, 640, 40, 1);
    w.add_plane(kBlack);
    WideResult r = w.run(2);
    EXPECT_EQ(tris_of(w.m.scene, bar), 2u);
    EXPECT_FALSE(r.carried);
    EXPECT_EQ(w.m.scene.verts[4].x, 0.0f);   // pulled to the new edge
}

// Column 0 holds a picture-like run of greys with the given number of strong
// jumps among the 32 rows sampled.
uint32_t jumpy_texture(WideScene& w, int jumps)
{
    return w.texture(32, 32, [jumps](uint32_t x, uint32_t y) {
        if (x != 0)
            return rgba(90, 90, 90);
        // Row k differs from row k - 1 for k = 1 .. jumps.
        uint32_t level = (std::min<int>(int(y), jumps) & 1) ? 250 : 10;
        return rgba(level, level, level);
    });
}

TEST(WideEdgePanels, ManyStrongJumpsAlongACarriedEdgeMeanAPicture)
{
    for (int jumps : {7, 8, 10, 22, 23}) {
        SCOPED_TRACE(jumps);
        WideScene w;
        fill_screen(w);
        uint32_t panel = w.group(0, jumpy_texture(w, jumps));
        w.m.rect(panel, 0, 100, 200, 300, 1);
        w.add_plane(kBlack);
        WideResult r = w.run(2);
        EXPECT_EQ(r.edges_carried, jumps >= 8 && jumps <= 22);

        WideScene quiet;
        quiet.switches.no_smear = true;
        fill_screen(quiet);
        quiet.m.rect(quiet.group(0, jumpy_texture(quiet, jumps)), 0, 100, 200, 300, 1);
        quiet.add_plane(kBlack);
        EXPECT_FALSE(quiet.run(2).edges_carried);
    }
}

// A bottom rim in front of a panel on the same side: carried only when the
// panel behind it does not hold it.
TEST(WideEdgePanels, BottomRims)
{
    struct Case {
        const char* name;
        float rim0, rim1, panel0, panel1;
        bool rims_switch;
        bool carried;
    } cases[] = {
        {"overlap of 60", 420, 500, 410, 480, false, true},
        {"overlap of 70", 410, 500, 400, 480, false, false},
        {"the panel starts higher and reaches below the screen", 420, 500, 300, 490, false, false},
        {"with the switch", 410, 500, 400, 480, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WideScene w;
        w.switches.rims = c.rims_switch;
        fill_screen(w);
        uint32_t panel = w.group(0, edge_texture(w));
        w.m.rect(panel, 0, c.panel0, 300, c.panel1, 0.8f);
        uint32_t rim = w.group(0, edge_texture(w));
        w.m.rect(rim, 0, c.rim0, 200, c.rim1, 1);
        w.add_plane(kBlack);
        w.run(2);
        EXPECT_EQ(tris_of(w.m.scene, rim), c.carried ? 4u : 2u);
    }
}

TEST(WideEdgePanels, ABigGlowIsCarriedWithoutFillFromBeyondTheOldEdges)
{
    WideScene w;
    uint32_t glow = w.group(2, w.flat_texture(rgba(60, 60, 120, 255)), rendtest::kAdditiveTsp);
    w.m.rect(glow, -50, 0, 690, 480, 1);
    w.m.rect(w.group(0, 0, 1u << 29, true), 300, 100, 400, 200, 2);
    w.add_plane(kBlack);
    WideResult r = w.run(2);
    EXPECT_EQ(tris_of(w.m.scene, glow), 6u);
    EXPECT_TRUE(r.carried);
    // Carried out to the new edges from its own.
    float lo = 1e9f, hi = -1e9f;
    for (const auto& t : w.m.scene.tris[2])
        if (t.group == glow)
            for (uint32_t v : t.v) {
                lo = std::min(lo, w.m.scene.verts[v].x);
                hi = std::max(hi, w.m.scene.verts[v].x);
            }
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 854.0f);
}

// A player card: saturated blue tiles along both edges and one transparent
// corner piece.
class WideCard : public ::testing::Test {
protected:
    WideScene w;
    uint32_t blue = 0;
    std::vector<uint32_t> tiles;
    void build(bool fill)
    {
        if (fill)
            fill_screen(w);
        blue = w.flat_texture(rgba(20, 40, 230));
        const float rows[3][2] = {{100, 160}, {160, 220}, {220, 280}};
        for (int k = 0; k < 3; k++) {
            tiles.push_back(w.group(0, blue));
            w.m.rect(tiles.back(), 0, rows[k][0], 120, rows[k][1], 1 + 0.1f * k);
        }
        for (int k = 0; k < 2; k++) {
            tiles.push_back(w.group(0, blue));
            w.m.rect(tiles.back(), 520, rows[k][0], 640, rows[k][1], 1);
        }
        uint32_t corner = w.group(2, w.flat_texture(rgba(0, 0, 0, 0)), rendtest::kBlendTsp);
        w.m.rect(corner, 0, 280, 60, 340, 1);
        w.add_plane(kBlack);
    }
};

TEST_F(WideCard, FillsBothSideBandsBetweenItsTopAndBottom)
{
    build(false);
    size_t groups = w.m.scene.groups.size();
    WideResult r = w.run(2);
    ASSERT_EQ(w.m.scene.groups.size(), groups + 1);
    const Scene::Group& g = w.m.scene.groups.back();
    EXPECT_EQ(g.list, 2);
    EXPECT_EQ(g.tex, 0);
    const auto& quad = w.m.scene.tris[2];
    ASSERT_GE(quad.size(), 4u);
    EXPECT_FLOAT_EQ(quad.back().depth, 1.2f);   // the card's nearest vertex
    auto p = w.draw(r);
    rendtest::keep_picture(ZK_BINARY_DIR, "card", p);
    EXPECT_EQ(p.at(5, 100), rgba(20, 40, 230));
    EXPECT_EQ(p.at(850, 339), rgba(20, 40, 230));
    EXPECT_EQ(p.at(850, 99), rgba(0, 0, 0));
    EXPECT_EQ(p.at(5, 341), rgba(0, 0, 0));
}

TEST_F(WideCard, TilesCarriedWithFillAreFlatQuadsOfTheCardColour)
{
    build(true);
    WideResult r = w.run(2);
    EXPECT_TRUE(r.carried);
    EXPECT_FALSE(r.edges_carried);
    size_t flat = 0;
    for (const auto& t : w.m.scene.tris[0]) {
        const Scene::Group& g = w.m.scene.groups[t.group];
        if (g.tex == 0 && g.tcw == blue) {
            flat++;
            for (uint32_t v : t.v)
                EXPECT_NEAR(w.m.scene.verts[v].col[2], 230.0f / 255.0f, 1e-5f);
        }
    }
    EXPECT_EQ(flat, 10u);   // five tiles, two triangles each
}

TEST_F(WideCard, WithoutTheCardAnalysisTheTilesAreSmearedLikeAnyPanel)
{
    w.switches.no_card = true;
    build(true);
    size_t groups = w.m.scene.groups.size();
    w.run(2);
    EXPECT_EQ(w.m.scene.groups.size(), groups);
    for (uint32_t t : tiles)
        EXPECT_EQ(tris_of(w.m.scene, t), 4u);
}

} // namespace
