// How one pixel is made: coverage, depth, colours, texturing, combining,
// clamping, fog, the alpha test and blending. Expected values are worked out
// by hand or by the chip's formula written out here.
#include "rend/raster.h"

#include "tests/rend/support/frame_builders.h"
#include "tests/rend/support/picture.h"
#include "tests/rend/support/scene_maker.h"
#include "tests/rend/support/ta_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using rendtest::Colour;
using rendtest::GroupSpec;
using rendtest::Picture;
using rendtest::rgba;
using rendtest::SceneMaker;

constexpr uint32_t kBlack = rgba(0, 0, 0);

uint32_t red_of(uint32_t c)
{
    return c & 0xFF;
}

uint32_t pack4(float r, float g, float b, float a)
{
    using rendtest::pack_channel;
    return pack_channel(r) | pack_channel(g) << 8 | pack_channel(b) << 16 | pack_channel(a) << 24;
}

uint32_t tsp_of(rendtest::Tsp t)
{
    return t.word();
}

class PixelTest : public ::testing::Test {
protected:
    rendtest::Regs regs;
    rendtest::Vram vram;

    Picture draw(const SceneMaker& m, int w, int h, uint32_t fill = kBlack, orvex2::rend::RasterOptions o = {})
    {
        return rendtest::render(m.scene, regs.data(), vram.data(), w, h, o, fill);
    }
};

TEST_F(PixelTest, SharedEdgesDrawEveryPixelCentreExactlyOnce)
{
    // Additive blending: a pixel drawn twice would show twice the red.
    GroupSpec add;
    add.tsp = tsp_of({.src = 1, .dst = 1});
    add.gouraud = false;
    Colour c{16 / 255.0f, 0, 0, 1};
    struct Shape {
        const char* what;
        bool around_centre;   // fan from an inner point, else from the first corner
        std::vector<std::pair<float, float>> points;   // centre (when around it), then the convex rim in order
    } shapes[] = {
        // The diagonal runs through pixel centres (k + 0.5, k + 0.5).
        {"square split on its diagonal", false, {{0, 0}, {16, 0}, {16, 16}, {0, 16}}},
        // Six triangles around a pixel centre, rim off the centres.
        {"fan round a pixel centre", true,
         {{8.5f, 8.5f}, {15.3f, 8.1f}, {12.2f, 14.7f}, {4.9f, 15.1f}, {1.3f, 8.9f}, {5.1f, 2.2f}, {12.7f, 1.9f}}},
        // A shared edge along a row of pixel centres (y = 8.5).
        {"kite split along a row of centres", false, {{0, 8.5f}, {8.3f, 0.1f}, {16, 8.5f}, {8.7f, 15.9f}}},
        // Long thin slivers meeting at shallow angles.
        {"slivers", false, {{0.1f, 0.2f}, {15.5f, 3.5f}, {15.7f, 4.5f}, {15.8f, 9.5f}, {15.85f, 15.7f}}},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.what);
        SceneMaker m;
        uint32_t g = m.group(add);
        std::vector<std::pair<float, float>> rim(s.points.begin() + (s.around_centre ? 1 : 0), s.points.end());
        uint32_t hub = m.vertex(s.points[0].first, s.points[0].second, 1, c);
        size_t n = rim.size(), count = s.around_centre ? n : n - 1;
        for (size_t i = s.around_centre ? 0 : 1; i < count; i++) {
            uint32_t a = m.vertex(rim[i].first, rim[i].second, 1, c);
            uint32_t b = m.vertex(rim[(i + 1) % n].first, rim[(i + 1) % n].second, 1, c);
            // Alternate the winding: the rule may not depend on it.
            if (i & 1)
                m.tri(hub, a, b, g);
            else
                m.tri(b, a, hub, g);
        }
        Picture p = draw(m, 20, 20);
        // Inside the polygon (strictly, since the rim avoids pixel centres)
        // means drawn once, outside not at all.
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 20; x++) {
                double px = x + 0.5, py = y + 0.5;
                bool inside = true;
                for (size_t i = 0; i < rim.size(); i++) {
                    auto [ax, ay] = rim[i];
                    auto [bx, by] = rim[(i + 1) % rim.size()];
                    double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
                    if (cross <= 0)
                        inside = false;
                }
                ASSERT_EQ(red_of(p.at(x, y)), inside ? 16u : 0u) << x << "," << y;
            }
    }
}

TEST_F(PixelTest, TopEdgeExcludesCentresOnItLeftEdgeIncludesThem)
{
    SceneMaker m;
    GroupSpec g;
    g.gouraud = false;
    uint32_t gi = m.group(g);
    m.tri(m.vertex(2.5f, 2.5f, 1), m.vertex(10.5f, 2.5f, 1), m.vertex(2.5f, 10.5f, 1), gi);
    Picture p = draw(m, 12, 12);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            // Row 2 lies on the top edge, column 2 on the left edge; the
            // hypotenuse (a right edge) excludes centres with x + y = 12.
            bool in = x >= 2 && y >= 3 && x + y < 12;
            ASSERT_EQ(p.at(x, y), in ? rgba(255, 255, 255) : kBlack) << x << "," << y;
        }
}

TEST_F(PixelTest, DepthModesCompareWithTheStoredDepth)
{
    std::function<bool(float, float)> compare[8] = {
        [](float, float) { return false; },          [](float z, float d) { return z < d; },
        [](float z, float d) { return z == d; },     [](float z, float d) { return z <= d; },
        [](float z, float d) { return z > d; },      [](float z, float d) { return z != d; },
        [](float z, float d) { return z >= d; },     [](float, float) { return true; },
    };
    const uint32_t red = rgba(255, 0, 0), green = rgba(0, 255, 0), blue = rgba(0, 0, 255);
    for (int mode = 0; mode < 8; mode++)
        for (float z : {0.25f, 0.5f, 0.75f})
            for (bool write : {true, false}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", z " << z << (write ? "" : ", no write"));
                SceneMaker m;
                GroupSpec first;
                m.rect(m.group(first), 0, 0, 4, 4, 0.5f, {1, 0, 0, 1});
                GroupSpec second;
                second.isp = rendtest::isp_word(mode, 0, !write);
                m.rect(m.group(second), 0, 0, 4, 4, z, {0, 1, 0, 1});
                // A probe that passes only where the depth buffer holds z.
                GroupSpec probe;
                probe.isp = rendtest::isp_word(2);
                m.rect(m.group(probe), 0, 0, 4, 4, z, {0, 0, 1, 1});
                Picture p = draw(m, 4, 4);
                bool pass = compare[mode](z, 0.5f);
                float stored = pass && write ? z : 0.5f;
                uint32_t expect = z == stored ? blue : pass ? green : red;
                EXPECT_EQ(p.at(1, 1), expect);
            }
}

TEST_F(PixelTest, PunchThroughAndTranslucentPassOnlyAtOrInFront)
{
    struct Case {
        int list;
        float z;
        bool drawn;
    } cases[] = {{4, 0.25f, false}, {4, 0.5f, true}, {4, 0.75f, true},
                 {2, 0.25f, false}, {2, 0.5f, true}, {2, 0.75f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "list " << c.list << ", z " << c.z);
        SceneMaker m;
        m.rect(m.group({}), 0, 0, 4, 4, 0.5f, {1, 0, 0, 1});
        GroupSpec g;
        g.list = c.list;
        g.isp = rendtest::isp_word(0);   // the depth mode is not theirs to choose
        m.rect(m.group(g), 0, 0, 4, 4, c.z, {0, 1, 0, 1});
        uint32_t under = c.drawn ? rgba(0, 255, 0) : rgba(255, 0, 0);
        EXPECT_EQ(draw(m, 4, 4).at(2, 2), under);
        // A translucent probe at 0.6: after a punch-through square it tests
        // the depth that square wrote; beside a translucent one, the two are
        // drawn far to near.
        GroupSpec probe;
        probe.list = 2;
        m.rect(m.group(probe), 0, 0, 4, 4, 0.6f, {0, 0, 1, 1});
        Picture p = draw(m, 4, 4);
        // Either way the probe shows unless the square was drawn at a z beyond 0.6.
        bool probe_shows = !c.drawn || c.z <= 0.6f;
        EXPECT_EQ(p.at(2, 2), probe_shows ? rgba(0, 0, 255) : under);
    }
}

TEST_F(PixelTest, EveryBlendFactorPair)
{
    const float s[4] = {0.2f, 0.6f, 1.0f, 0.4f};
    const uint32_t dst = rgba(200, 100, 50, 128);
    const float d[4] = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 128 / 255.0f};
    auto factor = [&](int f, int c, bool source) {
        const float* other = source ? d : s;
        switch (f) {
        case 0: return 0.0f;
        case 1: return 1.0f;
        case 2: return other[c];
        case 3: return 1.0f - other[c];
        case 4: return s[3];
        case 5: return 1.0f - s[3];
        case 6: return d[3];
        default: return 1.0f - d[3];
        }
    };
    for (int src = 0; src < 8; src++)
        for (int dstf = 0; dstf < 8; dstf++) {
            SCOPED_TRACE(testing::Message() << "factors " << src << ", " << dstf);
            SceneMaker m;
            GroupSpec g;
            g.list = 2;
            g.gouraud = false;
            g.tsp = tsp_of({.src = src, .dst = dstf, .use_alpha = true});
            m.rect(m.group(g), 0, 0, 2, 2, 1, {s[0], s[1], s[2], s[3]});
            Picture p = draw(m, 2, 2, dst);
            float out[4];
            for (int c = 0; c < 4; c++)
                out[c] = s[c] * factor(src, c, true) + d[c] * factor(dstf, c, false);
            EXPECT_EQ(p.at(0, 0), pack4(out[0], out[1], out[2], out[3]));
        }
    // Source alpha and its inverse: half a black source over white gives 128.
    SceneMaker m;
    GroupSpec g;
    g.list = 2;
    g.tsp = tsp_of({.src = 4, .dst = 5, .use_alpha = true});
    m.rect(m.group(g), 0, 0, 2, 2, 1, {0, 0, 0, 0.5f});
    EXPECT_EQ(draw(m, 2, 2, rgba(255, 255, 255)).at(1, 1) & 0xFFFFFF, rgba(128, 128, 128) & 0xFFFFFF);
}

TEST_F(PixelTest, FogTableEndsInterpolationVertexFogAndFogAsColour)
{
    regs.fog_density(128, 0);   // density 1: the table index follows z itself
    regs.fog_entry(0, 16, 32);
    regs.fog_entry(16, 64, 128);
    regs.fog_entry(127, 224, 240);
    regs.fog_colours(0x0000FF, 0x000000);
    struct Case {
        const char* what;
        int fog;
        float z;
        float offset_alpha;
        uint32_t red;
    } cases[] = {
        // White moves towards the fog colour by fog(z).
        {"below the table: word 0, fraction 0", 0, 0.5f, 0, 255 - 16},
        {"word 16 halfway between its bytes", 0, 2.0625f, 0, 255 - 96},
        {"above the table: word 127 near its second byte", 0, 300.0f, 0, 15},
        {"vertex fog by the offset alpha", 1, 0.5f, 0.25f, 191},
        {"no fog", 2, 300.0f, 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneMaker m;
        GroupSpec g;
        g.off = true;
        g.tsp = tsp_of({.fog = c.fog});
        m.rect(m.group(g), 0, 0, 2, 2, c.z, {1, 1, 1, 1}, 0, 0, 1, 1, {0, 0, 0, c.offset_alpha});
        uint32_t px = draw(m, 2, 2).at(0, 0);
        EXPECT_EQ(red_of(px), c.red);
        // Blue: the table fog colour is blue itself, the vertex fog colour black.
        EXPECT_EQ((px >> 16) & 0xFF, c.fog == 1 ? 191u : 255u);
    }

    // Fog mode 3 makes the base colour the fog colour and its alpha fog(z).
    std::vector<uint16_t> texels(64, rendtest::enc4444(255, 0, 0, 136));   // alpha 136
    vram.twiddled16(0x1000, 8, 8, texels);
    for (int shading : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "fog as colour, shading " << shading);
        SceneMaker m;
        GroupSpec g;
        g.tex = true;
        g.tcw = rendtest::tcw_word(0x1000, 2);
        g.tsp = tsp_of({.fog = 3, .use_alpha = true, .shading = shading});
        m.rect(m.group(g), 0, 0, 2, 2, 0.5f);
        uint32_t px = draw(m, 2, 2).at(0, 0);
        float ta = 136 / 255.0f;
        uint32_t expect = shading == 0 ? rgba(255, 0, 0, 136)
                                       : pack4(0 + (1 - 0) * ta, 0, 1 + (0 - 1) * ta, 16 / 255.0f);
        EXPECT_EQ(px, expect);
    }
}

TEST_F(PixelTest, PunchThroughAlphaTestQuantisesAndSkipsTheWholePixel)
{
    regs.alpha_ref(128);
    struct Case {
        float alpha;
        bool drawn;
    } cases[] = {{0.498f, false}, {0.5f, true}, {0.0f, false}, {1.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        SceneMaker m;
        GroupSpec g;
        g.list = 4;
        g.tsp = tsp_of({.src = 4, .dst = 5, .use_alpha = true});
        m.rect(m.group(g), 0, 0, 2, 2, 0.5f, {0, 1, 0, c.alpha});
        // Where the pixel was discarded the depth buffer still holds 0, so
        // this farther translucent square shows.
        GroupSpec probe;
        probe.list = 2;
        m.rect(m.group(probe), 0, 0, 2, 2, 0.25f, {0, 0, 1, 1});
        uint32_t px = draw(m, 2, 2).at(1, 0);
        // A pixel that passes is written with alpha 1: full green over black.
        EXPECT_EQ(px, c.drawn ? rgba(0, 255, 0, 255) : rgba(0, 0, 255, 255));
    }
}

class TextureTest : public PixelTest {
protected:
    std::vector<uint16_t> words;

    void SetUp() override
    {
        // Texel (i, j): red 8 i, green 8 j in 565 (5-bit red i, 6-bit green 2 j).
        words.resize(64);
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++)
                words[j * 8 + i] = uint16_t((i << 11) | ((2 * j) << 5));
        vram.twiddled16(0x2000, 8, 8, words);
    }
    uint32_t texel(int i, int j) const
    {
        uint16_t v = words[j * 8 + i];
        uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        return rgba((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
    }
};

TEST_F(TextureTest, WrapFlipAndClampAddressing)
{
    for (int mode = 0; mode < 3; mode++) {
        SCOPED_TRACE(mode == 0 ? "wrap" : mode == 1 ? "flip" : "clamp");
        SceneMaker m;
        GroupSpec g;
        g.tex = true;
        g.tcw = rendtest::tcw_word(0x2000, 1);
        rendtest::Tsp t{.shading = 0};
        t.flip_u = t.flip_v = mode == 1;
        t.clamp_u = t.clamp_v = mode == 2;
        g.tsp = t.word();
        // U = x - 7.5 across 24 columns, V = y - 7.5 likewise: columns -8 to 15.
        m.rect(m.group(g), 0, 0, 24, 24, 1, {}, -1, -1, 2, 2);
        Picture p = draw(m, 24, 24);
        auto address = [mode](int i) {
            if (mode == 0)
                return i & 7;
            if (mode == 1) {
                int k = i & 15;
                return k >= 8 ? 15 - k : k;
            }
            return std::clamp(i, 0, 7);
        };
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 24; x++)
                ASSERT_EQ(p.at(x, y), texel(address(x - 8), address(y - 8))) << x << "," << y;
        // U = -0.5 at column 7: flip folds 15 to 0, wrap gives 7, clamp 0.
        EXPECT_EQ(p.at(7, 8), texel(mode == 0 ? 7 : 0, 0));
    }
}

TEST_F(TextureTest, BilinearFilteringMixesFourTexelsIn256ths)
{
    for (bool clamp : {false, true}) {
        SCOPED_TRACE(clamp ? "clamp" : "wrap");
        SceneMaker m;
        GroupSpec g;
        g.tex = true;
        g.tcw = rendtest::tcw_word(0x2000, 1);
        g.tsp = tsp_of({.clamp_u = clamp, .clamp_v = clamp, .filter = 1, .shading = 0});
        // U = 1.25 (x + 0.5) across 8 columns; V = 2.75 on every row.
        m.rect(m.group(g), 0, 0, 8, 1, 1, {}, 0, 0.34375f, 1.25f, 0.34375f);
        Picture p = draw(m, 8, 1);
        for (int x = 0; x < 8; x++) {
            float U = (x + 0.5f) * 1.25f - 0.5f;
            int raw = int(std::floor(U));
            uint32_t fu = uint32_t((U - std::floor(U)) * 256.0f), fv = 64;   // V - 0.5 = 2.25
            int i0, i1;
            if (clamp) {
                i0 = std::min(raw, 7);   // past the edge both samples are the edge texel
                i1 = std::min(raw + 1, 7);
            } else {
                i0 = raw & 7;
                i1 = (raw + 1) & 7;
            }
            auto mix = [&](int shift) {
                auto ch = [&](int i, int j) { return (texel(i, j) >> shift) & 0xFF; };
                uint32_t top = (ch(i0, 2) * (256 - fu) + ch(i1, 2) * fu) >> 8;
                uint32_t bottom = (ch(i0, 3) * (256 - fu) + ch(i1, 3) * fu) >> 8;
                return ((top * (256 - fv) + bottom * fv) >> 8) << shift;
            };
            EXPECT_EQ(p.at(x, 0), mix(0) | mix(8) | mix(16) | 0xFF000000u) << x;
        }
    }
}

TEST_F(PixelTest, MipLevelFollowsTheFootprint)
{
    // Every level one flat colour: level k has red 64 k.
    std::vector<std::vector<uint16_t>> levels;
    for (uint32_t s = 8, k = 0; s >= 1; s /= 2, k++)
        levels.push_back(std::vector<uint16_t>(s * s, rendtest::enc565(int(64 * k), 0, 0)));
    vram.mip16(0x4000, 8, levels);
    struct Case {
        int size;       // pixels the whole texture covers
        int lod_bias;   // the field: 3 is -1
        int filter;
        int level;
    } cases[] = {{8, 0, 1, 0}, {4, 0, 1, 1}, {2, 0, 1, 2}, {1, 0, 1, 3}, {2, 3, 1, 1}, {2, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " pixels, bias " << c.lod_bias << ", filter " << c.filter);
        SceneMaker m;
        GroupSpec g;
        g.tex = true;
        g.tcw = rendtest::tcw_word(0x4000, 1, true, true);
        g.tsp = tsp_of({.filter = c.filter, .lod_bias = c.lod_bias, .shading = 0});
        m.rect(m.group(g), 0, 0, float(c.size), float(c.size), 1);
        uint32_t r = 64 * c.level;
        EXPECT_EQ(red_of(draw(m, 8, 8).at(0, 0)), std::min(255u, (r >> 3 << 3) | (r >> 5)));
    }
}

TEST_F(PixelTest, ShadingModesCombineTextureAndBase)
{
    std::vector<uint16_t> texels(64, rendtest::enc4444(255, 136, 68, 136));
    vram.twiddled16(0x1000, 8, 8, texels);
    const float t[4] = {1, 136 / 255.0f, 68 / 255.0f, 136 / 255.0f};
    const float base[4] = {0.5f, 0.25f, 0.8f, 0.3f};
    for (int shading = 0; shading < 4; shading++)
        for (bool ignore_alpha : {false, true}) {
            SCOPED_TRACE(testing::Message() << "shading " << shading << (ignore_alpha ? ", texture alpha ignored" : ""));
            SceneMaker m;
            GroupSpec g;
            g.tex = true;
            g.tcw = rendtest::tcw_word(0x1000, 2);
            g.tsp = tsp_of({.use_alpha = true, .ignore_tex_alpha = ignore_alpha, .shading = shading});
            m.rect(m.group(g), 0, 0, 2, 2, 1, {base[0], base[1], base[2], base[3]});
            float ta = ignore_alpha ? 1.0f : t[3];
            float out[4];
            for (int c = 0; c < 3; c++)
                out[c] = shading == 0 ? t[c] : shading == 2 ? base[c] + (t[c] - base[c]) * ta : t[c] * base[c];
            out[3] = shading == 2 ? base[3] : shading == 3 ? ta * base[3] : ta;
            EXPECT_EQ(draw(m, 2, 2).at(0, 0), pack4(out[0], out[1], out[2], out[3]));
        }
}

TEST_F(PixelTest, FlatAndGouraudColours)
{
    // Flat shading takes the third vertex's colour.
    SceneMaker flat;
    GroupSpec g;
    g.gouraud = false;
    uint32_t gi = flat.group(g);
    flat.tri(flat.vertex(0, 0, 1, {1, 0, 0, 1}), flat.vertex(8, 0, 1, {0, 1, 0, 1}),
             flat.vertex(0, 8, 1, {0, 0, 1, 1}), gi);
    EXPECT_EQ(draw(flat, 8, 8).at(1, 1), rgba(0, 0, 255));

    // Gouraud: red from 0 at the left edge to 1 at the right, at equal depth
    // linear in x; with depth falling to the right, perspective-correct.
    for (float right_z : {1.0f, 0.25f}) {
        SCOPED_TRACE(right_z);
        SceneMaker m;
        uint32_t gg = m.group({});
        uint32_t a = m.vertex(0, 0, 1, {0, 0, 0, 1}), b = m.vertex(8, 0, right_z, {1, 0, 0, 1});
        uint32_t c = m.vertex(0, 8, 1, {0, 0, 0, 1}), d = m.vertex(8, 8, right_z, {1, 0, 0, 1});
        m.tri(a, b, c, gg);
        m.tri(c, b, d, gg);
        Picture p = draw(m, 8, 8);
        for (int x = 0; x < 8; x++) {
            double t = (x + 0.5) / 8, z = 1 - (1 - right_z) * t;
            double red = t * right_z / z;
            if (right_z == 1.0f)
                EXPECT_EQ(red_of(p.at(x, 3)), rendtest::pack_channel(float(red))) << x;
            else
                EXPECT_NEAR(double(red_of(p.at(x, 3))), red * 255, 0.51) << x;
        }
    }
}

TEST_F(PixelTest, ColourClampAndOffsetColour)
{
    regs.colour_clamp(0x20304050u, 0xC0B0A090u);
    const Colour base{0.05f, 0.5f, 0.95f, 1.0f};
    for (bool clamp : {false, true}) {
        SCOPED_TRACE(clamp);
        SceneMaker m;
        GroupSpec g;
        g.tsp = tsp_of({.colour_clamp = clamp, .use_alpha = true});
        m.rect(m.group(g), 0, 0, 2, 2, 1, base);
        // Clamped each channel into [min, max]: red up to 0x30, blue down to
        // 0x90, alpha down to 0xC0, green (0.5) inside.
        EXPECT_EQ(draw(m, 2, 2).at(0, 0), clamp ? rgba(0x30, 128, 0x90, 0xC0) : rgba(13, 128, 242, 255));
    }

    // The offset colour adds to a textured colour only, alpha aside.
    std::vector<uint16_t> texels(64, rendtest::enc4444(136, 136, 136, 255));
    vram.twiddled16(0x1000, 8, 8, texels);
    regs.colour_clamp(0, 0xFFFFFFFFu);
    const Colour spc{0.25f, 0.5f, 0.0f, 0.9f};
    for (bool textured : {true, false}) {
        SCOPED_TRACE(textured ? "textured" : "untextured");
        SceneMaker m;
        GroupSpec g;
        g.off = true;
        g.tex = textured;
        g.tcw = rendtest::tcw_word(0x1000, 2);
        g.tsp = tsp_of({.use_alpha = true, .shading = 1});
        m.rect(m.group(g), 0, 0, 2, 2, 1, {0.5f, 0.5f, 0.5f, 0.5f}, 0, 0, 1, 1, spc);
        float tv = 136 / 255.0f;
        uint32_t expect = textured ? pack4(tv * 0.5f + 0.25f, tv * 0.5f + 0.5f, tv * 0.5f + 0.0f, 1.0f)
                                   : pack4(0.5f, 0.5f, 0.5f, 0.5f);
        EXPECT_EQ(draw(m, 2, 2).at(0, 0), expect);
    }
}

} // namespace
