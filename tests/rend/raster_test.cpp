// The rasteriser around the pixel pipeline: the translucent sort, bands and
// threads, dropped triangles, user clips, culling and modifier volumes.
#include "rend/raster.h"
#include "rend/raster_job.h"

#include "tests/rend/support/frame_builders.h"
#include "tests/rend/support/picture.h"
#include "tests/rend/support/random_scene.h"
#include "tests/rend/support/scene_maker.h"
#include "tests/rend/support/ta_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace {

using orvex2::rend::RasterOptions;
using orvex2::rend::Scene;
using rendtest::GroupSpec;
using rendtest::Picture;
using rendtest::rgba;
using rendtest::SceneMaker;

constexpr uint32_t kBlack = rgba(0, 0, 0);
constexpr uint32_t kWhite = rgba(255, 255, 255);

class RasterTest : public ::testing::Test {
protected:
    rendtest::Regs regs;
    rendtest::Vram vram;

    Picture draw(const SceneMaker& m, int w, int h, RasterOptions o = {})
    {
        return rendtest::render(m.scene, regs.data(), vram.data(), w, h, o, kBlack);
    }
    static int count(const Picture& p, uint32_t colour)
    {
        return int(std::count(p.pixels.begin(), p.pixels.end(), colour));
    }
};

TEST(SortByDepth, StableAscendingWithBothZerosEqual)
{
    std::vector<float> depths = {0.5f, -0.0f, 0.25f, 0.0f, -1e30f, 0.25f, INFINITY, -2.0f, 1e-40f, -1e-40f, 0.5f};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-4.0f, 4.0f);
    for (int i = 0; i < 5000; i++)
        depths.push_back(i % 3 == 0 ? float(i % 17) / 8.0f : any(rng));   // many equal keys
    for (size_t n : {size_t(0), size_t(1), size_t(11), depths.size()}) {
        SCOPED_TRACE(n);
        std::vector<Scene::Tri> tris, scratch;
        for (size_t i = 0; i < n; i++)
            tris.push_back({{0, 0, 0}, uint32_t(i), depths[i]});
        auto expect = tris;
        // -0 sorts with +0: compare as numbers, keeping order among equals.
        std::stable_sort(expect.begin(), expect.end(),
                         [](const Scene::Tri& a, const Scene::Tri& b) { return a.depth < b.depth; });
        orvex2::rend::sort_by_depth(tris, scratch);
        ASSERT_EQ(tris.size(), n);
        for (size_t i = 0; i < n; i++)
            ASSERT_EQ(tris[i].group, expect[i].group) << i;
    }
}

TEST_F(RasterTest, TranslucentTrianglesDrawFarToNearInSubmissionOrderAmongEquals)
{
    SceneMaker m;
    GroupSpec g;
    g.list = 2;
    struct Quad {
        float z;
        rendtest::Colour c;
    } quads[] = {{0.9f, {1, 0, 0, 1}}, {0.1f, {0, 1, 0, 1}}, {0.5f, {0, 0, 1, 1}}};
    for (const auto& q : quads)
        m.rect(m.group(g), 0, 0, 4, 4, q.z, q.c);
    m.rect(m.group(g), 4, 0, 8, 4, 0.5f, {1, 0, 0, 1});
    m.rect(m.group(g), 4, 0, 8, 4, 0.5f, {0, 1, 0, 1});
    Picture p = draw(m, 8, 4);
    EXPECT_EQ(p.at(1, 1), rgba(255, 0, 0));   // the nearest drawn last
    EXPECT_EQ(p.at(5, 1), rgba(0, 255, 0));   // equal depth: the later one last
}

TEST_F(RasterTest, EveryBandIsDrawnWhateverTheThreadCount)
{
    for (int h : {1, 16, 17, 33}) {
        SceneMaker m;
        m.rect(m.group({}), -3, -3, 40, 40, 1);
        for (int threads : {0, 1, 2, 4, 9}) {
            SCOPED_TRACE(testing::Message() << "height " << h << ", " << threads << " threads");
            Picture p = draw(m, 24, h, {.threads = threads});
            EXPECT_EQ(count(p, kWhite), 24 * h);
        }
    }
}

TEST_F(RasterTest, DropsTrianglesThatCannotBeDrawn)
{
    struct Case {
        const char* what;
        float x[3], y[3], z[3];
        bool drawn;
    } cases[] = {
        {"plain", {0, 30, 0}, {0, 0, 30}, {1, 1, 1}, true},
        {"large but finite", {-1e6f, 3e6f, -1e6f}, {-1e6f, -1e6f, 3e6f}, {1, 1, 1}, true},
        {"a corner at depth 0", {0, 30, 0}, {0, 0, 30}, {1, 0, 1}, false},
        {"a corner behind the eye", {0, 30, 0}, {0, 0, 30}, {1, 1, -1}, false},
        {"NaN depth", {0, 30, 0}, {0, 0, 30}, {NAN, 1, 1}, false},
        {"NaN x", {0, NAN, 0}, {0, 0, 30}, {1, 1, 1}, false},
        {"NaN y", {0, 30, 0}, {0, NAN, 30}, {1, 1, 1}, false},
        {"infinite y", {0, 30, 0}, {0, 0, INFINITY}, {1, 1, 1}, false},
        {"x beyond 1e25", {0, 3e25f, 0}, {0, 0, 30}, {1, 1, 1}, false},
        {"y beyond 1e25", {0, 30, 0}, {0, 0, 3e25f}, {1, 1, 1}, false},
        {"y far below -1e25", {0, 30, 0}, {-1e30f, 0, 30}, {1, 1, 1}, false},
        {"above the picture", {0, 30, 0}, {-9, -9, -1}, {1, 1, 1}, false},
        {"right of the picture", {40, 70, 40}, {0, 0, 30}, {1, 1, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int list : {0, 2, 4}) {
            SceneMaker m;
            GroupSpec g;
            g.list = list;
            uint32_t gi = m.group(g);
            m.tri(m.vertex(c.x[0], c.y[0], c.z[0]), m.vertex(c.x[1], c.y[1], c.z[1]),
                  m.vertex(c.x[2], c.y[2], c.z[2]), gi);
            Picture p = draw(m, 32, 20, {.threads = 2});
            EXPECT_EQ(count(p, kWhite) > 0, c.drawn) << "list " << list;
        }
    }
}

TEST_F(RasterTest, UserClipsDrawInsideOrOutsideTheirTiles)
{
    auto clip = [](int mode, int x0, int y0, int x1, int y1) {
        return uint32_t(x0) | uint32_t(x1) << 6 | uint32_t(y0) << 12 | uint32_t(y1) << 17 | uint32_t(mode) << 28;
    };
    struct Case {
        const char* what;
        uint32_t clip;
        int scale, x_offset;
        int x0, y0, x1, y1;   // the rectangle drawn (or left undrawn), in output pixels
        bool inside;
    } cases[] = {
        {"inside one tile", clip(2, 1, 0, 1, 0), 1, 0, 32, 0, 64, 32, true},
        {"outside one tile", clip(3, 1, 0, 1, 0), 1, 0, 32, 0, 64, 32, false},
        {"inside from column 1 on", clip(2, 1, 0, 2, 1), 1, 0, 32, 0, 96, 64, true},
        // A clip over the whole game area clips nothing, in either mode.
        {"inside the whole area", clip(2, 0, 0, 2, 1), 1, 0, 0, 0, 96, 64, true},
        {"outside the whole area", clip(3, 0, 0, 5, 4), 1, 0, 0, 0, 0, 0, false},
        {"mode 1 is no clip", clip(1, 1, 0, 1, 0), 1, 0, 0, 0, 0, 0, false},
        // Tiles are game pixels: scaled, and shifted by the side width.
        {"inside, scaled and offset", clip(2, 1, 0, 1, 0), 2, 8, 80, 0, 144, 64, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int w = c.scale * (96 + 2 * c.x_offset), h = c.scale * 64;
        SceneMaker m;
        GroupSpec g;
        g.clip = c.clip;
        m.rect(m.group(g), 0, 0, float(w), float(h), 1);
        Picture p = draw(m, w, h, {.x_offset = c.x_offset, .scale = c.scale});
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(p.at(x, y) == kWhite, in == c.inside) << x << "," << y;
            }
    }
}

TEST_F(RasterTest, CullingByWindingAndTheSmallAreaThreshold)
{
    struct Case {
        const char* what;
        int cull;
        bool clockwise;   // the doubled area is negative
        float height;     // of the right triangle over an 8-pixel base: |A| = 8 x height
        float threshold;
        int scale;
        bool drawn;
    } cases[] = {
        {"no culling ignores the threshold", 0, false, 2, 64, 1, true},
        {"area equal to the threshold", 1, false, 8, 64, 1, true},
        {"area just below it", 1, false, 7.99f, 64, 1, false},
        {"clockwise passes mode 1", 1, true, 8, 0, 1, true},
        {"mode 2 keeps positive areas", 2, false, 8, 0, 1, true},
        {"mode 2 drops negative ones", 2, true, 8, 0, 1, false},
        {"mode 3 keeps negative areas", 3, true, 8, 0, 1, true},
        {"mode 3 drops positive ones", 3, false, 8, 0, 1, false},
        {"the threshold grows with the scale", 1, false, 8, 20, 2, false},
        {"scaled area reaching it", 1, false, 8, 16, 2, true},
        {"a NaN threshold culls nothing", 1, false, 1, NAN, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        regs.cull_threshold(c.threshold);
        SceneMaker m;
        GroupSpec g;
        g.isp = rendtest::isp_word(7, c.cull);
        uint32_t gi = m.group(g);
        uint32_t a = m.vertex(0, 0, 1), b = m.vertex(8, 0, 1), d = m.vertex(0, c.height, 1);
        if (c.clockwise)
            m.tri(a, d, b, gi);
        else
            m.tri(a, b, d, gi);
        Picture p = draw(m, 16, 16, {.scale = c.scale});
        EXPECT_EQ(count(p, kWhite) > 0, c.drawn);
    }
}

class VolumeTest : public RasterTest {
protected:
    // Left half shadow-receiving, right half not, both white at depth 0.5.
    SceneMaker floor()
    {
        SceneMaker m;
        GroupSpec shadowed;
        shadowed.shadow = true;
        m.rect(m.group(shadowed), 0, 0, 16, 32, 0.5f);
        m.rect(m.group({}), 16, 0, 32, 32, 0.5f);
        return m;
    }
    static bool in(int x, int y, int x0, int y0, int x1, int y1)
    {
        return x >= x0 && x < x1 && y >= y0 && y < y1;
    }
};

constexpr uint32_t kInclusion = 1u << 29;
constexpr uint32_t kExclusion = 2u << 29;

TEST_F(VolumeTest, InclusionAndExclusionVolumesShadowOnlyShadowReceivers)
{
    regs.shadow(0x80);   // 255 x 128 / 256 = 127
    const uint32_t dark = rgba(127, 127, 127);
    struct Case {
        const char* what;
        bool exclusion;
        bool shadows;
    } cases[] = {{"inclusion", false, true}, {"exclusion inside an inclusion", true, true}, {"shadows off", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneMaker m = floor();
        if (c.exclusion) {
            m.volume_box(kInclusion, 0, 0, 0, 32, 32, 0.9f, 0.1f);
            m.volume_box(kExclusion, 0, 8, 8, 24, 24, 0.9f, 0.1f);
        } else {
            m.volume_box(kInclusion, 0, 8, 8, 24, 24, 0.9f, 0.1f);
        }
        // The translucent list's volumes never shadow.
        m.scene.mods[1].push_back({kInclusion, 0, 0, uint32_t(m.scene.mod_tris.size())});
        Picture p = draw(m, 32, 32, {.threads = 2, .shadows = uint8_t(c.shadows)});
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                bool inside = c.exclusion ? !in(x, y, 8, 8, 24, 24) : in(x, y, 8, 8, 24, 24);
                bool shadowed = c.shadows && x < 16 && inside;
                ASSERT_EQ(p.at(x, y), shadowed ? dark : kWhite) << x << "," << y;
            }
    }
}

TEST_F(VolumeTest, SurfacesToggleOrSetAndOnlyThoseInFrontCount)
{
    regs.shadow(0x40);
    const uint32_t dark = rgba(63, 63, 63);
    struct Case {
        const char* what;
        float first_z, second_z;   // two faces over the same area, in two records
        uint32_t second_volume;
        bool shadowed;
    } cases[] = {
        // Mode 0 toggles; the closing record's faces set bit 1 unless they are volume 1's.
        {"two faces in front, closing face sets", 0.9f, 0.8f, 0, true},
        {"two faces in front, volume 1 toggles back", 0.9f, 0.8f, 1, false},
        {"one in front, one behind", 0.9f, 0.2f, 1, true},
        {"both behind the floor", 0.3f, 0.2f, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneMaker m = floor();
        m.volume_face(4, 4, 12, 12, c.first_z);
        m.volume_record(0, 0, 0);
        uint32_t first = uint32_t(m.scene.mod_tris.size());
        m.volume_face(4, 4, 12, 12, c.second_z);
        m.volume_record(kInclusion, c.second_volume, first);
        Picture p = draw(m, 32, 32);
        EXPECT_EQ(p.at(8, 8), c.shadowed ? dark : kWhite);
        EXPECT_EQ(p.at(2, 2), kWhite);
    }
}

// The pixel kernels that this machine runs, widest last, so that a test
// leaves the rasteriser as it found it: the plain lanes of other hosts (0),
// then four and eight lanes.
std::vector<int> kernel_lanes()
{
    std::vector<int> widths = {0, 4};
    if (orvex2::rend::widest_raster_lanes() == 8)
        widths.push_back(8);
    return widths;
}

// Random scenes that use every option of the pipeline at once (all depth
// modes, blend factors, fog and shading modes, texture formats and
// addressing, clips, culling, volumes, vertices off the picture or not
// numbers) keep the pictures they were pinned with, on any number of band
// threads and lane widths. Odd sizes put span ends and band ends at every
// column and row.
TEST(MixedScenes, KeepTheirPicturesOnAnyNumberOfThreads)
{
    struct Case {
        uint32_t seed;
        int width, height, scale, x_offset;
        uint64_t hash;
    } cases[] = {
        {1, 160, 120, 1, 0, 0x5f878e8fd906adc5ull}, {2, 97, 61, 1, 0, 0x63828cfd3f875226ull},
        {3, 320, 240, 2, 0, 0x006c6fc0f0242778ull}, {4, 133, 47, 1, 0, 0x1defadc35312dd48ull},
        {5, 300, 120, 1, 30, 0xf8bd2bd3138fa869ull}, {6, 640, 480, 2, 0, 0x6dc24b0c45ac0f61ull},
        {7, 64, 200, 2, 0, 0x994edbc6f4fbdc29ull},  {8, 161, 121, 1, 0, 0x807ad79535c1ce0full},
    };
    auto f = std::make_unique<rendtest::RandomFrame>();
    for (const auto& c : cases) {
        *f = rendtest::RandomFrame{};
        rendtest::make_random_frame(*f, c.seed, c.width, c.height, c.scale);
        for (int lanes : kernel_lanes()) {
            orvex2::rend::limit_raster_lanes(lanes);
            for (int threads : {1, 3}) {
                SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << (lanes ? lanes : 4)
                                                << (lanes ? " lanes, " : " plain lanes, ") << threads
                                                << " threads");
                RasterOptions o{.threads = threads, .x_offset = c.x_offset, .scale = c.scale};
                Picture p =
                    rendtest::render(f->scene, f->regs.data(), f->vram.data(), c.width, c.height, o, 0xFF203040u);
                EXPECT_EQ(rendtest::picture_hash(p), c.hash);
            }
        }
    }
}

// Many layers of sloped triangles under the greater and greater-or-equal
// tests, where most of what comes later lies behind what is drawn: covers
// drawn twice in the same plane (the second passes under greater-or-equal,
// not under greater), depths a rounding apart, steep slopes, and
// punch-through and translucent layers, on every lane width and thread
// count, keep the picture they were pinned with.
TEST(StackedLayers, KeepTheirPictureWhereMostPixelsAreHidden)
{
    const int w = 203, h = 77;
    rendtest::Regs regs;
    rendtest::Vram vram;
    regs.alpha_ref(100);
    SceneMaker m;
    GroupSpec greater_equal, greater, punch, translucent;
    greater_equal.isp = 6u << 29;
    greater.isp = 4u << 29;
    punch.isp = 6u << 29;
    punch.list = 4;
    punch.tsp = 1u << 29 | 1u << 20;
    translucent.list = 2;
    translucent.tsp = 4u << 29 | 5u << 26 | 1u << 20;
    uint32_t groups[] = {m.group(greater_equal), m.group(greater), m.group(punch), m.group(translucent)};
    std::mt19937 rng(36);
    std::uniform_real_distribution<float> x(-30, float(w) + 30), y(-30, float(h) + 30), depth(0.1f, 1.0f),
        slope(-0.004f, 0.004f), colour(0, 1);
    auto vertex = [&](float px, float py, float z0, float sx, float sy) {
        return m.vertex(px, py, z0 + sx * px + sy * py, {colour(rng), colour(rng), colour(rng), colour(rng)});
    };
    for (int i = 0; i < 400; i++) {
        float z0 = depth(rng), sx = i % 7 == 0 ? slope(rng) * 40 : slope(rng), sy = slope(rng);
        uint32_t g = groups[i % 11 == 0 ? 2 : i % 13 == 0 ? 3 : i % 2];
        float cx = x(rng), cy = y(rng), r = i % 5 == 0 ? 200.0f : 40.0f;
        uint32_t a = vertex(cx - r, cy - r, z0, sx, sy), b = vertex(cx + r, cy - r * 0.3f, z0, sx, sy),
                 c = vertex(cx, cy + r, z0, sx, sy);
        m.tri(a, b, c, g);
        if (i % 9 == 0) {
            // The same plane again, and a rounding nearer.
            m.tri(a, b, c, groups[i % 2]);
            float zn = std::nextafter(z0, 2.0f);
            m.tri(vertex(cx - r, cy - r, zn, 0, 0), vertex(cx + r, cy - r * 0.3f, zn, 0, 0),
                  vertex(cx, cy + r, zn, 0, 0), groups[(i / 9) % 2]);
        }
    }
    for (int lanes : kernel_lanes()) {
        orvex2::rend::limit_raster_lanes(lanes);
        for (int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message() << (lanes ? lanes : 4) << (lanes ? " lanes, " : " plain lanes, ")
                                            << threads << " threads");
            Picture p = rendtest::render(m.scene, regs.data(), vram.data(), w, h, {.threads = threads});
            EXPECT_EQ(rendtest::picture_hash(p), 0xcfea487e7dc519b7ull);
        }
    }
}

// The steps the frame drawing takes around a picture for the screen, done
// band by band, give what they give done around the whole raster: a
// picture filled with the border, the border over the side columns
// afterwards, and every alpha 255.
TEST(PictureSteps, GiveWhatTheyGiveAroundTheWholePicture)
{
    const int w = 173, h = 70;
    const uint32_t border = 0xFF10E020u;
    auto f = std::make_unique<rendtest::RandomFrame>();
    rendtest::make_random_frame(*f, 11, w, h, 1);
    struct Case {
        bool fill;
        int left, right;
        bool opaque;
    } cases[] = {{true, 0, w, true}, {true, 21, 152, true}, {false, 0, 90, false}, {false, 40, w, true}};
    for (const Case& c : cases)
        for (int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "sides " << c.left << "-" << c.right << ", " << threads << " threads");
            RasterOptions o{.threads = threads, .border = border};
            orvex2::rend::TexCache cache;
            std::vector<uint32_t> expect(size_t(w) * h, c.fill ? border : 0x40302010u);
            orvex2::rend::raster(f->scene, f->regs.data(), f->vram.data(), cache, expect.data(), w, h, o);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    uint32_t& p = expect[size_t(y) * w + x];
                    if (x < c.left || x >= c.right)
                        p = border;
                    if (c.opaque)
                        p |= 0xFF000000u;
                }
            std::vector<uint32_t> got(size_t(w) * h, 0x40302010u);
            orvex2::rend::PictureSteps steps{.fill = c.fill, .side_left = c.left, .side_right = c.right,
                                             .opaque = c.opaque};
            orvex2::rend::raster(f->scene, f->regs.data(), f->vram.data(), cache, got.data(), w, h, o, steps);
            EXPECT_TRUE(got == expect);
        }
}

} // namespace
