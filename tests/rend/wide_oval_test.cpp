// The title's see-through layer: finding it, its key, the vignette test and
// the side pictures made to continue it.
#include "rend/wide_screen.h"

#include "tests/rend/support/wide_scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using orvex2::rend::kMadeLeft;
using orvex2::rend::kMadeRight;
using orvex2::rend::Scene;
using orvex2::rend::WideResult;
using rendtest::Colour;
using rendtest::rgba;
using rendtest::WideScene;

// A bright screen whose edges darken in an oval (wider than high). dim is
// how far the edges fall, in grey levels.
float vignette(float x, float y, float top, float dim)
{
    float dx = (x - 320) / 330, dy = (y - 240) / 250;
    float r = std::sqrt(dx * dx + dy * dy);
    return top - dim * std::clamp((r - 0.5f) / 0.45f, 0.0f, 1.0f);
}

struct Title {
    float top = 250, dim = 110;
    Colour plane{1, 1, 1, 1};
    int tiles = 2;
};

// The layer: see-through tiles at one depth, the first big enough that the
// layer is no backdrop, both taller than half the screen (so neither is a
// bar pulled to the edges), each texture sampling the screen where it lies.
std::vector<uint32_t> build_title(WideScene& w, const Title& t)
{
    struct Rect {
        float x0, y0, x1, y1;
    };
    std::vector<Rect> rects = {{0, 0, 640, 360}, {0, 200, 640, 480}};
    if (t.tiles == 9) {
        rects.clear();
        for (int k = 0; k < 9; k++)
            rects.push_back({0, 0, 640, 480});
    }
    std::vector<uint32_t> groups;
    for (const Rect& r : rects) {
        uint32_t tex = w.texture(128, 128, [&](uint32_t tx, uint32_t ty) {
            float x = r.x0 + (float(tx) + 0.5f) / 128 * (r.x1 - r.x0);
            float y = r.y0 + (float(ty) + 0.5f) / 128 * (r.y1 - r.y0);
            uint32_t g = uint32_t(std::lround(vignette(x, y, t.top, t.dim)));
            return rgba(g, g, g, 255);
        });
        groups.push_back(w.group(2, tex, rendtest::kBlendTsp));
        w.m.rect(groups.back(), r.x0, r.y0, r.x1, r.y1, 1);
    }
    w.add_plane(t.plane);
    return groups;
}

float grey_at(const rendtest::Picture& p, int x, int y)
{
    uint32_t v = p.at(x, y);
    return float((v & 0xFF) + (v >> 8 & 0xFF) + (v >> 16 & 0xFF)) / 3.0f;
}

TEST(WideTitleOval, AVignetteGoesOnIntoMadeSides)
{
    WideScene w;
    auto groups = build_title(w, Title{});
    const Scene::Tri first = w.m.scene.tris[2][0];
    size_t n_groups = w.m.scene.groups.size();
    WideResult r = w.run(2);
    EXPECT_TRUE(r.carried);
    ASSERT_EQ(w.m.scene.groups.size(), n_groups + 2);
    const Scene::Group& left = w.m.scene.groups[n_groups];
    const Scene::Group& right = w.m.scene.groups[n_groups + 1];
    EXPECT_EQ(left.tcw, kMadeLeft);
    EXPECT_EQ(right.tcw, kMadeRight);
    // U size 128, V size 512, source one, destination zero.
    EXPECT_EQ(left.tsp & 0x3F, (4u << 3) | 6u);
    EXPECT_EQ(left.tsp >> 26, 0x08u);
    ASSERT_TRUE(w.textures.made.count(kMadeLeft));
    const orvex2::rend::Texture& t = w.textures.made[kMadeLeft];
    EXPECT_EQ(t.width, 128u);
    EXPECT_EQ(t.height, 512u);
    // The layer itself stays where it is.
    EXPECT_EQ(w.m.scene.verts[0].x, 107.0f);

    // The made tiles wind like the layer's first triangle.
    auto winding = [&](const Scene::Tri& tri) {
        const auto &A = w.m.scene.verts[tri.v[0]], &B = w.m.scene.verts[tri.v[1]], &C = w.m.scene.verts[tri.v[2]];
        return (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x) > 0;
    };
    EXPECT_EQ(winding(w.m.scene.tris[2].back()), winding(first));

    auto p = w.draw(r);
    rendtest::keep_picture(ZK_BINARY_DIR, "title_oval", p);

    // Left and right bands start at the screen's own edge colour and get no
    // brighter outwards; the middle stays bright.
    for (int y : {120, 240, 360}) {
        SCOPED_TRACE(y);
        float edge_l = grey_at(p, 107, y), edge_r = grey_at(p, 746, y);
        EXPECT_NEAR(grey_at(p, 106, y), edge_l, 12);
        EXPECT_NEAR(grey_at(p, 747, y), edge_r, 12);
        EXPECT_LE(grey_at(p, 2, y), edge_l + 6);
        EXPECT_LE(grey_at(p, 851, y), edge_r + 6);
        EXPECT_GT(grey_at(p, 427, y), 200);
    }
    (void)groups;
}

TEST(WideTitleOval, TheSameTitleIsAnalysedOnce)
{
    WideScene w;
    build_title(w, Title{});
    Scene title = w.m.scene;
    w.run(2);
    uint64_t key = w.keep.made_key;
    uint64_t serial = w.textures.made[kMadeLeft].serial;
    std::vector<uint32_t> texels = w.textures.made[kMadeLeft].texels;
    w.m.scene = title;
    size_t groups = title.groups.size();
    w.run(2);
    EXPECT_EQ(w.m.scene.groups.size(), groups + 2);
    EXPECT_EQ(w.keep.made_key, key);
    EXPECT_EQ(w.textures.made[kMadeLeft].serial, serial);

    // Another screen makes them again, with the same content for the same title.
    WideScene again;
    build_title(again, Title{});
    again.run(2);
    EXPECT_EQ(again.textures.made[kMadeLeft].texels, texels);
}

TEST(WideTitleOval, WhatIsNoVignette)
{
    struct Case {
        const char* name;
        Title title;
        bool remembered;   // analysed and found to be none
    } cases[] = {
        {"a darker background", {250, 110, {0.8f, 0.75f, 0.75f, 1}, 2}, false},
        {"a middle grey of 190", {190, 60, {1, 1, 1, 1}, 2}, true},
        {"edges too little darker", {250, 20, {1, 1, 1, 1}, 2}, true},
        {"nine tiles", {250, 110, {1, 1, 1, 1}, 9}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WideScene w;
        build_title(w, c.title);
        Scene title = w.m.scene;
        size_t groups = title.groups.size();
        w.run(2);
        EXPECT_EQ(w.m.scene.groups.size(), groups);
        EXPECT_FALSE(w.textures.made.count(kMadeLeft));
        EXPECT_EQ(w.keep.no_vignette_key != 0, c.remembered);
        uint64_t key = w.keep.no_vignette_key;
        w.m.scene = title;
        w.run(2);
        EXPECT_EQ(w.keep.no_vignette_key, key);
    }
}

TEST(WideTitleOval, WiderPicturesUseWiderTiles)
{
    WideScene w;
    build_title(w, Title{});
    w.run(3);   // 1138 wide, sides of 249
    const orvex2::rend::Texture& t = w.textures.made[kMadeRight];
    ASSERT_EQ(t.width, 256u);
    for (uint32_t y : {0u, 100u, 300u, 479u, 511u})
        for (uint32_t x = 249; x < 256; x++)
            EXPECT_EQ(t.texels[y * 256 + x], t.texels[y * 256 + 248]) << x << "," << y;
    // The right tile's last corner: u runs to the side width over the tile size.
    const Scene::Tri& last = w.m.scene.tris[2].back();
    ASSERT_EQ(w.m.scene.groups[last.group].tcw, kMadeRight);
    float umax = 0;
    for (uint32_t v : last.v)
        umax = std::max(umax, w.m.scene.verts[v].u);
    EXPECT_FLOAT_EQ(umax, 249.0f / 256.0f);
}

} // namespace
