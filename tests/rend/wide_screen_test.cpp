// The wide-screen stage: picture widths, the 3D stretch and the shift, bars and
// strips, the cover, backdrops, the card of 3D figures, plane sides, hiding
// the overlay and the pick dump.
#include "rend/wide_screen.h"

#include "tests/rend/support/wide_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using orvex2::rend::Scene;
using orvex2::rend::WideResult;
using rendtest::Colour;
using rendtest::rgba;
using rendtest::WideScene;

// Collects what the stage writes to its log.
class Log {
public:
    Log() { file = open_memstream(&buf, &size); }
    ~Log()
    {
        std::fclose(file);
        std::free(buf);
    }
    FILE* file = nullptr;
    std::string text()
    {
        std::fflush(file);
        return std::string(buf, size);
    }

private:
    char* buf = nullptr;
    size_t size = 0;
};

constexpr Colour kBlack{0, 0, 0, 1};
constexpr Colour kWhite{1, 1, 1, 1};

// The 2D cover as the stage's log gives it.
int cover_of(const std::string& log)
{
    size_t at = log.find("ws: 2D cover ");
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 13);
}

TEST(WideScreen, PictureWidthsByShape)
{
    struct Case {
        int shape;
        float custom;
        uint32_t width;
        int32_t side;
    } cases[] = {
        {0, 16.0f / 9.0f, 640, 0},     {1, 16.0f / 9.0f, 768, 64},    {2, 16.0f / 9.0f, 854, 107},
        {3, 16.0f / 9.0f, 1138, 249},  {5, 16.0f / 9.0f, 640, 0},     {-1, 16.0f / 9.0f, 640, 0},
        // 853.3 rounds to 853, bit 0 cleared: two pixels narrower than shape 2.
        {4, 16.0f / 9.0f, 852, 106},   {4, 2.0f, 960, 160},
        // Narrower than 4:3, or no number, draws 4:3.
        {4, 1.0f, 640, 0},             {4, NAN, 640, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " custom " << c.custom);
        auto p = orvex2::rend::picture_width(c.shape, c.custom);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.side, c.side);
    }
}

TEST(WideScreen, FourThreeLeavesTheSceneAloneUnlessTheGameDrawsWide)
{
    WideScene w;
    uint32_t g2 = w.group(0, w.flat_texture(rgba(255, 0, 0)));
    w.m.rect(g2, 0, 0, 100, 100, 1);
    uint32_t g3 = w.group(0, 0, 1u << 29, true);
    // Two 3D triangles sharing vertices: each vertex is stretched once.
    w.m.rect(g3, 200, 100, 440, 300, 2);
    w.add_plane(kBlack);
    Scene before = w.m.scene;

    WideResult r = w.run(0);
    EXPECT_EQ(r.width, 640u);
    ASSERT_EQ(w.m.scene.verts.size(), before.verts.size());
    for (size_t i = 0; i < before.verts.size(); i++)
        EXPECT_EQ(w.m.scene.verts[i].x, before.verts[i].x) << i;

    // Exactly 4:3 is not stretched.
    w.in.game_wide = true;
    w.in.game_ratio = 4.0f / 3.0f;
    w.run(0);
    EXPECT_EQ(w.m.scene.verts[4].x, 200.0f);

    w.in.game_ratio = 16.0f / 9.0f;
    w.run(0);
    float f = (16.0f / 9.0f) / 1.3333334f;
    EXPECT_FLOAT_EQ(w.m.scene.verts[4].x, 320 + f * (200 - 320));
    EXPECT_FLOAT_EQ(w.m.scene.verts[7].x, 320 + f * (440 - 320));
    EXPECT_FLOAT_EQ(w.m.scene.verts[5].x, 320 + f * (440 - 320));   // in both triangles
    EXPECT_EQ(w.m.scene.verts[0].x, 0.0f);   // 2D stays
}

TEST(WideScreen, WidePicturesStretchThe3DByTheShapeRatioAndShiftEverything)
{
    WideScene w;
    uint32_t g2 = w.group(0);
    w.m.rect(g2, 0, 100, 50, 150, 1);   // not full width: kept
    uint32_t g3 = w.group(0, 0, 1u << 29, true);
    w.m.rect(g3, 200, 100, 640, 300, 2);
    w.add_plane(kBlack);
    // A geometry-unit modifier volume after one of the tile accelerator.
    w.m.volume_face(100, 0, 200, 50, 1);
    w.m.volume_face(200, 0, 440, 50, 1);
    w.in.first_quarn_mod = 2;
    w.in.game_wide = true;
    w.in.shape_ratio = 16.0f / 9.0f;

    WideResult r = w.run(2);
    EXPECT_EQ(r.width, 854u);
    EXPECT_EQ(r.side, 107);
    const auto& v = w.m.scene.verts;
    // Kept 2D: only the shift.
    EXPECT_EQ(v[0].x, 107.0f);
    EXPECT_EQ(v[1].x, 157.0f);
    float f = (16.0f / 9.0f) / 1.3333334f;
    EXPECT_FLOAT_EQ(v[4].x, 107 + 320 + f * (200 - 320));
    EXPECT_FLOAT_EQ(v[5].x, 107 + 320 + f * (640 - 320));
    const auto& mt = w.m.scene.mod_tris;
    EXPECT_FLOAT_EQ(mt[0].x[0], 107 + 100.0f);   // the tile accelerator's: shifted only
    EXPECT_FLOAT_EQ(mt[2].x[0], 107 + 320 + f * (200 - 320));
}

TEST(WideScreen, FullWidthBarsReachTheNewEdgesAndTheRestKeepsItsPlace)
{
    WideScene w;
    uint32_t bar = w.group(0);
    w.m.rect(bar, 0, 0, 640, 40, 1, Colour{1, 0, 0, 1});
    uint32_t box = w.group(0);
    w.m.rect(box, 100, 200, 200, 260, 1, Colour{0, 1, 0, 1});
    w.add_plane(Colour{0, 0, 1, 1});
    WideResult r = w.run(2);
    auto p = w.draw(r);
    rendtest::keep_picture(ZK_BINARY_DIR, "bars", p);
    EXPECT_EQ(p.at(0, 20), rgba(255, 0, 0));
    EXPECT_EQ(p.at(853, 20), rgba(255, 0, 0));
    EXPECT_EQ(p.at(107 + 150, 230), rgba(0, 255, 0));
    EXPECT_EQ(p.at(150, 230), rgba(0, 0, 255));
}

// Rows of textured pieces: which form a strip that is stretched as one.
TEST(WideScreen, StripsInPieces)
{
    struct Piece {
        float x0, x1;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        float height;
        bool strip;
    } cases[] = {
        {"two halves and a piece inside", {{0, 320}, {320, 640}, {100, 200}}, 64, true},
        {"a gap of a pixel", {{0, 300}, {301, 640}}, 64, false},
        {"three pieces across", {{0, 200}, {200, 400}, {400, 640}}, 64, false},
        {"too high", {{0, 320}, {320, 640}}, 81, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WideScene w;
        uint32_t tex = w.flat_texture(rgba(200, 200, 0));
        for (const Piece& p : c.pieces)
            w.m.rect(w.group(0, tex), p.x0, 100, p.x1, 100 + c.height, 1);
        w.add_plane(kBlack);
        w.run(2);
        const auto& v = w.m.scene.verts;
        float k = 854.0f / 640.0f;
        for (size_t i = 0; i < c.pieces.size(); i++) {
            float x0 = c.pieces[i].x0;
            float want = c.strip ? 107 + 320 + (x0 - 320) * k : 107 + x0;
            EXPECT_FLOAT_EQ(v[4 * i].x, want) << "piece " << i;
        }
        // With the switch off nothing is a strip.
        WideScene off;
        off.switches.no_rows = true;
        for (const Piece& p : c.pieces)
            off.m.rect(off.group(0, off.flat_texture(rgba(1, 1, 1))), p.x0, 100, p.x1, 100 + c.height, 1);
        off.run(2);
        EXPECT_FLOAT_EQ(off.m.scene.verts[0].x, 107 + c.pieces[0].x0);
    }
}

TEST(WideScreen, CoverCountsLargeTexturedPicturesOnly)
{
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
        bool textured;
        int cover;
    } cases[] = {
        {"a full-screen picture", 0, 0, 640, 480, true, 1200},
        {"one cell exactly", 0, 0, 16, 16, true, 1},
        {"15 wide", 0, 0, 15, 480, true, 0},
        {"untextured", 0, 0, 640, 480, false, 0},
        // The second row of cells is three quarters covered (192), then less.
        {"192 of a cell", 0, 0, 32, 28, true, 4},
        {"176 of a cell", 0, 0, 32, 27, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WideScene w;
        Log log;
        w.switches.debug = 1;
        w.switches.log = log.file;
        uint32_t g = w.group(0, c.textured ? w.flat_texture(rgba(9, 9, 9)) : 0);
        w.m.rect(g, c.x0, c.y0, c.x1, c.y1, 0.5f);
        w.add_plane(kBlack);
        WideResult r = w.run(2);
        EXPECT_EQ(cover_of(log.text()), c.cover) << log.text();
        bool large = c.textured && c.x1 - c.x0 >= 16 && c.y1 - c.y0 >= 16;
        EXPECT_EQ(r.picture_depth, large ? 0.5f : 1e30f);
    }
}

TEST(WideScreen, AGlowTallerThanHalfTheScreenIsKeptAndALowerOneIsPulled)
{
    for (float h : {300.0f, 200.0f}) {
        SCOPED_TRACE(h);
        WideScene w;
        w.switches.no_edge = true;
        uint32_t g = w.group(2, w.flat_texture(rgba(90, 90, 90, 128)), rendtest::kAdditiveTsp);
        w.m.rect(g, 0, 100, 640, 100 + h, 1);
        w.add_plane(kBlack);
        w.run(2);
        EXPECT_EQ(w.m.scene.verts[0].x, h > 240 ? 107.0f : 0.0f);
    }
}

// A menu over a backdrop of tiles: the backdrop spreads over the picture
// width, the buttons in front keep their places.
class WideBackdrop : public ::testing::Test {
protected:
    WideScene w;
    uint32_t tile_tex = 0;
    void SetUp() override
    {
        tile_tex = w.texture(64, 64, [](uint32_t x, uint32_t y) {
            return ((x / 8 + y / 8) & 1) ? rgba(40, 40, 160) : rgba(80, 80, 200);
        });
    }
    void tiles(float z, float gap_x = -1)
    {
        for (int ty = 0; ty < 8; ty++)
            for (int tx = 0; tx < 10; tx++) {
                float x0 = tx * 64.0f;
                if (gap_x >= x0 && gap_x < x0 + 64)
                    continue;
                w.m.rect(w.group(0, tile_tex), x0, ty * 60.0f, x0 + 64, ty * 60.0f + 60, z);
            }
    }
    uint32_t button()
    {
        uint32_t g = w.group(0, w.flat_texture(rgba(250, 250, 0)));
        w.m.rect(g, 200, 200, 440, 260, 2);
        return uint32_t(w.m.scene.verts.size() - 4);
    }
};

TEST_F(WideBackdrop, IsWidenedAndTheButtonsAreNot)
{
    tiles(1);
    uint32_t b = button();
    w.add_plane(kBlack);
    WideResult r = w.run(2);
    const auto& v = w.m.scene.verts;
    float k = 854.0f / 640.0f;
    EXPECT_FLOAT_EQ(v[0].x, 107 + 320 - 320 * k);      // tile at x 0
    EXPECT_FLOAT_EQ(v[b].x, 107 + 200.0f);
    EXPECT_FALSE(r.full_cover);   // something was widened
    auto p = w.draw(r);
    rendtest::keep_picture(ZK_BINARY_DIR, "backdrop", p);
    EXPECT_NE(p.at(5, 100), rgba(0, 0, 0));
    EXPECT_NE(p.at(850, 400), rgba(0, 0, 0));
    EXPECT_EQ(p.at(107 + 210, 230), rgba(250, 250, 0));
}

TEST_F(WideBackdrop, WithAGapIsNotWidenedAndHoldsBackTheLayersInFrontOfIt)
{
    tiles(1, 330);   // tiles over 320..384 missing
    tiles(1.5f);     // full, in front of the broken layer
    tiles(0.5f);     // full, behind it
    button();
    w.add_plane(kBlack);
    w.run(2);
    // The first tile of each layer starts at x 0: 72 tiles of the broken
    // layer, then 80 of each full one.
    const auto& v = w.m.scene.verts;
    ASSERT_EQ(v[0].z, 1.0f);
    ASSERT_EQ(v[4 * 72].z, 1.5f);
    ASSERT_EQ(v[4 * 152].z, 0.5f);
    EXPECT_EQ(v[0].x, 107.0f);
    EXPECT_EQ(v[4 * 72].x, 107.0f);
    EXPECT_FLOAT_EQ(v[4 * 152].x, 107 + 320 - 320 * (854.0f / 640.0f));
}

TEST_F(WideBackdrop, TwoFullLayersAreBothWidenedAndOneBigPictureIsNot)
{
    tiles(0.5f);
    tiles(1);
    button();
    w.add_plane(kBlack);
    w.run(2);
    float k = 854.0f / 640.0f;
    EXPECT_FLOAT_EQ(w.m.scene.verts[0].x, 107 + 320 - 320 * k);
    EXPECT_FLOAT_EQ(w.m.scene.verts[320].x, 107 + 320 - 320 * k);

    WideScene big;
    big.m.rect(big.group(0, big.flat_texture(rgba(1, 2, 3))), 0, 0, 640, 480, 1);
    big.add_plane(kBlack);
    WideResult r = big.run(2);
    EXPECT_EQ(big.m.scene.verts[0].x, 107.0f);
    EXPECT_TRUE(r.full_cover);
}

TEST_F(WideBackdrop, UntexturedTrianglesGoWithTheirLayerOrStay)
{
    tiles(1);
    uint32_t with = w.group(0);
    w.m.rect(with, 0, 0, 100, 100, 1);
    uint32_t alone = w.group(0);
    w.m.rect(alone, 0, 0, 100, 100, 0.7f);
    w.add_plane(kBlack);
    w.run(2);
    const auto& v = w.m.scene.verts;
    size_t a = 320, b = 324;
    EXPECT_FLOAT_EQ(v[a].x, 107 + 320 - 320 * (854.0f / 640.0f));
    EXPECT_EQ(v[b].x, 107.0f);
}

TEST(WideScreen, ACoverJustBelowNinetyPercentWidensNoBackdrop)
{
    WideScene w;
    uint32_t tex = w.flat_texture(rgba(10, 200, 10));
    // 26 full rows of cells and 39 cells of the next: 1,079.
    for (int tx = 0; tx < 10; tx++)
        w.m.rect(w.group(0, tex), tx * 64.0f, 0, tx * 64.0f + 64, 416, 1);
    w.m.rect(w.group(0, tex), 0, 416, 624, 432, 1);
    Log log;
    w.switches.debug = 1;
    w.switches.log = log.file;
    w.add_plane(kBlack);
    w.run(2);
    EXPECT_EQ(cover_of(log.text()), 1079) << log.text();
    EXPECT_EQ(log.text().find("ws: backdrop"), std::string::npos);
}

// Black figures on a red card between black bars: the red goes on into the
// side bands between the bars.
void figures_card(WideScene& w, Colour plane, float figure_channel)
{
    uint32_t top = w.group(0);
    w.m.rect(top, 0, 0, 640, 40, 5, kBlack);
    uint32_t bottom = w.group(0);
    w.m.rect(bottom, 0, 440, 640, 480, 5, kBlack);
    uint32_t fig = w.group(0, 0, 1u << 29, true);
    w.m.rect(fig, 250, 100, 390, 400, 3, Colour{figure_channel, 0, 0, 1});
    w.add_plane(plane);
}

TEST(WideFiguresCard, FillsTheSidesBetweenTheBarsInFrontOfTheFigures)
{
    WideScene w;
    figures_card(w, Colour{1, 0.1f, 0.1f, 1}, 0);
    WideResult r = w.run(2);
    auto p = w.draw(r);
    rendtest::keep_picture(ZK_BINARY_DIR, "figures_card", p);
    uint32_t red = rgba(255, 26, 26);
    EXPECT_EQ(p.at(0, 240), red);
    EXPECT_EQ(p.at(853, 41), red);
    EXPECT_EQ(p.at(853, 439), red);
    EXPECT_EQ(p.at(0, 20), rgba(0, 0, 0));     // the bars reach the edges
    EXPECT_EQ(p.at(853, 460), rgba(0, 0, 0));
    EXPECT_EQ(p.at(107 + 320, 240), rgba(0, 0, 0));
    const Scene::Tri& last = w.m.scene.tris[2].back();
    EXPECT_EQ(last.depth, 5.0f);   // the nearest depth of the frame
}

TEST(WideFiguresCard, NeedsDarkFiguresAndAStrongUntexturedColour)
{
    struct Case {
        const char* name;
        Colour plane;
        float figure;
    } cases[] = {
        {"a lit figure", {1, 0.1f, 0.1f, 1}, 0.2f},
        {"a pale plane", {0.8f, 0.7f, 0.7f, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WideScene w;
        figures_card(w, c.plane, c.figure);
        size_t groups = w.m.scene.groups.size();
        w.run(2);
        EXPECT_EQ(w.m.scene.groups.size(), groups);
    }
    WideScene t;
    uint32_t fig = t.group(0, 0, 1u << 29, true);
    t.m.rect(fig, 250, 100, 390, 400, 3, kBlack);
    t.add_plane(Colour{1, 0, 0, 1}, t.flat_texture(rgba(255, 0, 0)));
    size_t groups = t.m.scene.groups.size();
    t.run(2);
    EXPECT_EQ(t.m.scene.groups.size(), groups) << "a textured plane";
}

// A full-screen 2D picture over a plane whose colour runs from left to right:
// the plane goes on behind the picture into both side bands. The picture
// overhangs the screen by 20 pixels, so no edge of it is carried.
class WidePlaneSides : public ::testing::Test {
protected:
    WideScene w;
    void build()
    {
        uint32_t pic = w.group(0, w.flat_texture(rgba(128, 128, 128)));
        w.m.rect(pic, -20, 0, 660, 480, 1);
        w.add_plane(kBlack);
        // Red 0 at x = -256, 1 at x = 896 (as the game's colours would be).
        auto& v = w.m.scene.verts;
        for (size_t i = v.size() - 4; i < v.size(); i++)
            v[i].col[0] = (v[i].x + 256) / 1152;
    }
};

TEST_F(WidePlaneSides, ContinueThePlaneIntoTheSideBands)
{
    build();
    WideResult r = w.run(2);
    ASSERT_TRUE(r.full_cover);
    ASSERT_FALSE(r.carried);
    EXPECT_TRUE(orvex2::rend::add_plane_sides(w.m.scene, w.plane, r, 1, w.switches));
    EXPECT_FALSE(orvex2::rend::decide_fill_sides(r, true, 639u << 16));
    auto p = w.draw(r);
    rendtest::keep_picture(ZK_BINARY_DIR, "plane_sides", p);
    EXPECT_EQ(p.at(107 + 320, 240), rgba(128, 128, 128));
    // The plane was pulled to the picture's edges, its colours kept: the
    // sides continue its red from 0 at the left edge to 1 at the right.
    const Scene::Vertex& A = w.m.scene.verts[w.m.scene.tris[0][0].v[0]];
    EXPECT_EQ(A.x, 0.0f);
    uint32_t left = p.at(3, 200) & 0xFF, right = p.at(850, 200) & 0xFF;
    EXPECT_LT(left, right);
    EXPECT_EQ(p.at(3, 200) >> 8 & 0xFFFF, 0u);
}

TEST_F(WidePlaneSides, SpanTheScaledBandsAndStayOffWithBlackSides)
{
    build();
    WideResult r = w.run(2);
    for (auto& v : w.m.scene.verts) {
        v.x *= 2;
        v.y *= 2;
    }
    size_t verts = w.m.scene.verts.size();
    ASSERT_TRUE(orvex2::rend::add_plane_sides(w.m.scene, w.plane, r, 2, w.switches));
    const auto& v = w.m.scene.verts;
    EXPECT_EQ(v[verts].x, 0.0f);
    EXPECT_EQ(v[verts + 1].x, 214.0f);
    EXPECT_EQ(v[verts + 3].y, 960.0f);
    EXPECT_EQ(v[verts + 4].x, 1494.0f);
    EXPECT_EQ(v[verts + 5].x, 1708.0f);
    EXPECT_FLOAT_EQ(v[verts].z, 1 * 0.99999f);

    w.m.scene = Scene{};
    build();
    w.switches.black_sides = true;
    WideResult r2 = w.run(2);
    EXPECT_FALSE(orvex2::rend::add_plane_sides(w.m.scene, w.plane, r2, 1, w.switches));
    EXPECT_TRUE(orvex2::rend::decide_fill_sides(r2, false, 639u << 16));
}

TEST(WideScreen, FillSidesDecision)
{
    struct Case {
        const char* name;
        uint32_t width;
        bool full, carried, sides;
        uint32_t x_clip;
        bool fill;
    } cases[] = {
        {"4:3", 640, true, false, false, 0, false},
        {"full cover without plane sides", 854, true, false, false, 639u << 16, true},
        {"3D with the usual clip", 854, false, false, false, 639u << 16, false},
        {"3D clipped short", 854, false, false, false, 600u << 16, true},
        {"clip starting inside", 854, false, false, false, 8 | (639u << 16), true},
        {"plane sides added", 854, true, false, true, 639u << 16, false},
        {"carried", 854, true, true, false, 639u << 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WideResult r;
        r.width = c.width;
        r.full_cover = c.full;
        r.carried = c.carried;
        EXPECT_EQ(orvex2::rend::decide_fill_sides(r, c.sides, c.x_clip), c.fill);
    }
}

// A fight: 3D, small textured life bars and a timer, a full-width textured
// letterbox, a full-width fade and an untextured box.
class WideOverlay : public ::testing::Test {
protected:
    WideScene w;
    uint32_t bars = 0, letterbox = 0, boxes = 0, fig = 0;
    void build(float bar_height = 30)
    {
        uint32_t tex = w.flat_texture(rgba(255, 255, 0));
        bars = w.group(2, tex, rendtest::kBlendTsp);
        w.m.rect(bars, 20, 20, 300, 20 + bar_height, 1);
        w.m.rect(bars, 340, 20, 620, 20 + bar_height, 1);
        letterbox = w.group(0, tex);
        w.m.rect(letterbox, 0, 440, 640, 480, 1);
        boxes = w.group(2, 0, rendtest::kBlendTsp);
        w.m.rect(boxes, 280, 60, 360, 90, 1);
        fig = w.group(0, 0, 1u << 29, true);
        w.m.rect(fig, 250, 100, 390, 400, 0.5f);
        w.add_plane(kBlack);
    }
    size_t count(uint32_t g)
    {
        size_t n = 0;
        for (const auto& l : w.m.scene.tris)
            for (const auto& t : l)
                n += t.group == g;
        return n;
    }
};

TEST_F(WideOverlay, SmallTexturedPiecesGoInA3DFrame)
{
    build();
    orvex2::rend::hide_overlay(w.m.scene, w.plane, false, false);
    EXPECT_EQ(count(bars), 0u);
    EXPECT_EQ(count(letterbox), 2u);
    EXPECT_EQ(count(boxes), 2u);
    EXPECT_EQ(count(fig), 2u);
    EXPECT_EQ(count(w.plane), 2u);
}

TEST_F(WideOverlay, AMenuOverTheSceneStaysUnlessForcedOrAMatrixComes)
{
    // 60 % of the screen in textured 2D.
    build(270);
    Scene kept = w.m.scene;
    orvex2::rend::hide_overlay(w.m.scene, w.plane, false, false);
    EXPECT_EQ(count(bars), 4u);
    orvex2::rend::hide_overlay(w.m.scene, w.plane, false, true);
    EXPECT_EQ(count(bars), 0u);
    w.m.scene = kept;
    orvex2::rend::hide_overlay(w.m.scene, w.plane, true, false);
    EXPECT_EQ(count(bars), 0u);
}

TEST_F(WideOverlay, A2DFrameIsUntouchedAndTheStageRunsItFor4x3Too)
{
    build();
    w.m.scene.groups[fig].quarn = 0;
    orvex2::rend::hide_overlay(w.m.scene, w.plane, true, true);
    EXPECT_EQ(count(bars), 4u);

    w.m.scene.groups[fig].quarn = 1;
    w.in.hide_hud = true;
    w.run(0);
    EXPECT_EQ(count(bars), 0u);
}

TEST_F(WideOverlay, ThinTrianglesMarkTheWholeWidthOfTheirGroup)
{
    // One group: a tall thin sliver at each end of a wide span, 300 rows high.
    uint32_t tex = w.flat_texture(rgba(255, 255, 0));
    uint32_t g = w.group(2, tex, rendtest::kBlendTsp);
    w.m.rect(g, 10, 0, 12, 300, 1);
    w.m.rect(g, 600, 0, 602, 300, 1);
    uint32_t f = w.group(0, 0, 1u << 29, true);
    w.m.rect(f, 250, 100, 390, 400, 0.5f);
    w.add_plane(kBlack);
    // Columns 0 to 37 by rows 0 to 18: 722 cells, so it stays.
    orvex2::rend::hide_overlay(w.m.scene, w.plane, false, false);
    EXPECT_EQ(count(g), 4u);
}

TEST(WideScreen, PickListsTheTrianglesUnderThePointInPictureSpace)
{
    WideScene w;
    Log log;
    w.switches.pick = true;
    w.switches.pick_x = 320;
    w.switches.pick_y = 240;
    w.switches.log = log.file;
    uint32_t g = w.group(0);
    // Game x 213 is picture x 320; the diagonal of this square passes there.
    w.m.rect(g, 113, 140, 313, 340, 0.25f);
    w.add_plane(kBlack);
    w.run(2);
    std::string text = log.text();
    EXPECT_NE(text.find("pick list 0 poly 0 quarn 0 tex 0"), std::string::npos) << text;
    // The two halves of the square share the point, the plane covers it too.
    size_t n = 0;
    for (size_t at = 0; (at = text.find("pick list", at)) != std::string::npos; at++)
        n++;
    EXPECT_EQ(n, 3u) << text;
    EXPECT_NE(text.find("z 0.25"), std::string::npos);
    EXPECT_NE(text.find("     verts (220 140 0.25) (420 140 0.25) (220 340 0.25)"), std::string::npos) << text;
}

} // namespace
