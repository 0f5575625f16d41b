// Decoding of tile-accelerator parameters into scene records.
#include "rend/scene_builder.h"

#include "tests/rend/support/ta_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using orvex2::rend::Scene;
using orvex2::rend::SceneBuilder;
using rendtest::bits_of;

// The top three bits of a parameter's first word give its type. The tests also write 0 for end of
// list, 1 for user clip, 2 for object list set and 5 for a sprite header.
constexpr uint32_t kHeader = 4u << 29;
constexpr uint32_t kVertex = 7u << 29;
// Marks the last vertex of a strip, or a sprite's vertex parameter.
constexpr uint32_t kEnd = 1u << 28;

// The builder writes into the scene beside it, so scene and projection must stay declared before
// builder, and a Build should not be copied: the copy's builder would still be tied to the first
// one's scene.
struct Build {
    Scene scene;
    float projection[4] = {};
    SceneBuilder builder{scene, projection};

    // Hands over 8 words at a time. A 64-byte parameter therefore arrives in two calls, and the
    // builder has to remember that a second half is due. The assertion leaves this function alone,
    // not the calling test.
    void feed(std::vector<uint32_t> words)
    {
        ASSERT_EQ(words.size() % 8, 0u);
        for (size_t i = 0; i < words.size(); i += 8)
            builder.add_param(&words[i]);
    }
};

std::vector<uint32_t> cat(std::vector<std::vector<uint32_t>> parts)
{
    std::vector<uint32_t> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Fills up with zero words, but would also cut a longer list, so n must be at least the number of
// words given.
std::vector<uint32_t> pad(std::vector<uint32_t> w, size_t n)
{
    w.resize(n, 0);
    return w;
}

// A vertex at (x, 10, 0.5) with the rest of its words as given.
std::vector<uint32_t> vertex_words(float x, std::vector<uint32_t> rest, bool end, size_t size)
{
    // Word 0 is the control word and words 1 to 3 are the position, so rest starts at word 4.
    std::vector<uint32_t> w = {kVertex | (end ? kEnd : 0), bits_of(x), bits_of(10.0f), bits_of(0.5f)};
    w.insert(w.end(), rest.begin(), rest.end());
    return pad(w, size);
}

// Expected colours are in the order red, green, blue, alpha, while the input has alpha first:
// packed 0x80FF4020 becomes 1, 0x40/255, 0x20/255, 0x80/255.
struct VertexCase {
    const char* what;
    std::vector<uint32_t> header;   // 8 or 16 words
    std::vector<uint32_t> rest;     // vertex words from word 4 on
    size_t vertex_size;             // 8 or 16
    // A 16-bit pair holds the upper halves of two floats, u in the high half: 0x3E804000 gives
    // 0x3E800000 = 0.25 and 0x40000000 = 2.0.
    float u, v;
    float col[4];
    float spc[4];
};

// An intensity is cut to a whole number from 0 to 255 and then divided by 256, so full intensity
// falls just short of 1. For 0.5 the product 127.5 becomes 127, hence k127.
constexpr float k255 = 255.0f / 256.0f;
constexpr float k127 = 127.0f / 256.0f;

TEST(SceneBuilder, DecodesEveryVertexType)
{
    // Red, green and blue differ within both faces, so swapped channels show up in the result.
    // Where a case has no offset face of its own, its offset intensity multiplies white.
    const uint32_t face_a = bits_of(0.5f), face_r = bits_of(1.0f), face_g = bits_of(0.5f), face_b = bits_of(0.25f);
    const uint32_t offs_a = bits_of(1.0f), offs_r = bits_of(0.25f), offs_g = bits_of(0.75f), offs_b = bits_of(0.0f);
    // PCW bits: 3 texture, 2 offset, 1 Gouraud, 0 16-bit UV, 4-5 colour type, 6 two volumes.
    std::vector<VertexCase> cases = {
        {"0 packed", {kHeader | 0x02}, {0, 0, 0x80FF4020u}, 8, 0, 0,
         {1, 0x40 / 255.f, 0x20 / 255.f, 0x80 / 255.f}, {0, 0, 0, 0}},
        {"1 floating", {kHeader | 0x12}, {bits_of(0.25f), bits_of(0.5f), bits_of(0.75f), bits_of(1.0f)}, 8, 0, 0,
         {0.5f, 0.75f, 1, 0.25f}, {0, 0, 0, 0}},
        {"2 intensity", {kHeader | 0x22, 0, 0, 0, face_a, face_r, face_g, face_b}, {0, 0, bits_of(0.5f)}, 8, 0, 0,
         {k127, 0.5f * k127, 0.25f * k127, 0.5f}, {0, 0, 0, 0}},
        {"3 textured packed", {kHeader | 0x0E}, {bits_of(0.25f), bits_of(0.75f), 0xFF000000u, 0x40102030u}, 8, 0.25f,
         0.75f, {0, 0, 0, 1}, {0x10 / 255.f, 0x20 / 255.f, 0x30 / 255.f, 0x40 / 255.f}},
        {"4 textured packed 16-bit uv", {kHeader | 0x0B}, {0x3E804000u, 0, 0xFFFFFFFFu, 0}, 8, 0.25f, 2.0f,
         {1, 1, 1, 1}, {0, 0, 0, 0}},
        {"5 textured floating", {kHeader | 0x1E}, {bits_of(0.5f), bits_of(0.125f), 0, 0, bits_of(1.0f), bits_of(0.5f),
          bits_of(0.25f), bits_of(0.0f), bits_of(0.5f), bits_of(1.0f), bits_of(0.75f), bits_of(0.25f)}, 16, 0.5f,
         0.125f, {0.5f, 0.25f, 0, 1}, {1, 0.75f, 0.25f, 0.5f}},
        {"6 textured floating 16-bit uv", {kHeader | 0x1F}, {0x3F800000u, 0, 0, 0, bits_of(1.0f), bits_of(1.0f),
          bits_of(1.0f), bits_of(1.0f), 0, 0, 0, 0}, 16, 1.0f, 0.0f, {1, 1, 1, 1}, {0, 0, 0, 0}},
        {"7 textured intensity with offset",
         {kHeader | 0x2E, 0, 0, 0, 0, 0, 0, 0, face_a, face_r, face_g, face_b, offs_a, offs_r, offs_g, offs_b},
         {bits_of(0.5f), bits_of(0.5f), bits_of(1.0f), bits_of(0.5f)}, 8, 0.5f, 0.5f,
         {k255, 0.5f * k255, 0.25f * k255, 0.5f}, {0.25f * k127, 0.75f * k127, 0, 1}},
        {"8 textured intensity 16-bit uv", {kHeader | 0x2B, 0, 0, 0, face_a, face_r, face_g, face_b},
         {0x3F803F80u, 0, bits_of(1.0f), bits_of(0.5f)}, 8, 1.0f, 1.0f, {k255, 0.5f * k255, 0.25f * k255, 0.5f},
         {k127, k127, k127, 1}},
        {"9 two volumes packed", {kHeader | 0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF00FF00u, 0xFFFFFFFFu}, 8, 0, 0,
         {0, 1, 0, 1}, {0, 0, 0, 0}},
        {"10 two volumes intensity",
         {kHeader | 0x62, 0, 0, 0, 0, 0, 0, 0, face_a, face_r, face_g, face_b, 0, 0, 0, 0}, {bits_of(0.5f), 0}, 8,
         0, 0, {k127, 0.5f * k127, 0.25f * k127, 0.5f}, {0, 0, 0, 0}},
        {"11 two volumes textured packed", {kHeader | 0x4E}, {bits_of(0.25f), bits_of(0.5f), 0xFFFF0000u, 0x80000080u},
         16, 0.25f, 0.5f, {1, 0, 0, 1}, {0, 0, 0x80 / 255.f, 0x80 / 255.f}},
        {"12 two volumes textured 16-bit uv", {kHeader | 0x4F}, {0x40003E80u, 0, 0xFF0000FFu, 0}, 16, 2.0f, 0.25f,
         {0, 0, 1, 1}, {0, 0, 0, 0}},
        {"13 two volumes textured intensity",
         {kHeader | 0x6E, 0, 0, 0, 0, 0, 0, 0, face_a, face_r, face_g, face_b, 0, 0, 0, 0},
         {bits_of(0.75f), bits_of(0.25f), bits_of(0.5f), bits_of(0.5f)}, 16, 0.75f, 0.25f,
         {k127, 0.5f * k127, 0.25f * k127, 0.5f}, {k127, k127, k127, 1}},
        {"14 two volumes textured intensity 16-bit uv",
         {kHeader | 0x6F, 0, 0, 0, 0, 0, 0, 0, face_a, face_r, face_g, face_b, 0, 0, 0, 0},
         {0x3F800000u, 0, bits_of(1.0f), bits_of(0.0f)}, 16, 1.0f, 0.0f, {k255, 0.5f * k255, 0.25f * k255, 0.5f},
         {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Build b;
        // A header list longer than 8 words stands for a 64-byte header and is filled to 16; the
        // others take one 32-byte parameter.
        b.feed(pad(c.header, c.header.size() > 8 ? 16 : 8));
        b.feed(cat({vertex_words(0, c.rest, false, c.vertex_size), vertex_words(20, c.rest, false, c.vertex_size),
                    vertex_words(0, c.rest, true, c.vertex_size)}));
        // Also proves the vertex size: if the builder took a 64-byte vertex for a 32-byte one, or
        // the reverse, it would read the following words as the wrong parameters and the counts
        // would not come out.
        ASSERT_EQ(b.scene.verts.size(), 3u);
        ASSERT_EQ(b.scene.tris[0].size(), 1u);
        const Scene::Vertex& v = b.scene.verts[0];
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 10.0f);
        EXPECT_EQ(v.z, 0.5f);
        EXPECT_EQ(v.u, c.u);
        EXPECT_EQ(v.v, c.v);
        // Positions and texture coordinates must match exactly, but colours involve divisions and
        // products, so they get a tolerance of a few units in the last place.
        for (int k = 0; k < 4; k++) {
            EXPECT_FLOAT_EQ(v.col[k], c.col[k]) << "col " << k;
            EXPECT_FLOAT_EQ(v.spc[k], c.spc[k]) << "spc " << k;
        }
    }
}

TEST(SceneBuilder, ClampsFloatingColoursAndIntensities)
{
    // NaN counts as full value on both paths. The 0.002 row separates them: a floating channel
    // keeps it, while an intensity gives 0.002 x 255 = 0.51, cut to 0.
    struct Case {
        float in;
        float floating;    // a floating channel's value
        float intensity;   // the factor an intensity applies
    } cases[] = {
        {NAN, 1.0f, k255},  {-0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, k127},
        {1.0f, 1.0f, k255}, {2.0f, 1.0f, k255},  {0.002f, 0.002f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        Build b;
        b.feed({kHeader | 0x12, 0, 0, 0, 0, 0, 0, 0});
        // The value under test is the red channel, as word 4 is alpha. A strip of one vertex makes
        // no triangle, but its vertex stays in the scene for the checks.
        b.feed(vertex_words(0, {bits_of(1.0f), bits_of(c.in), bits_of(0.25f), bits_of(0.25f)}, true, 8));
        // An all-ones face makes the resulting red equal to the intensity factor itself.
        b.feed({kHeader | 0x22, 0, 0, 0, bits_of(1.0f), bits_of(1.0f), bits_of(1.0f), bits_of(1.0f)});
        b.feed(vertex_words(0, {0, 0, bits_of(c.in)}, true, 8));
        ASSERT_EQ(b.scene.verts.size(), 2u);
        EXPECT_EQ(b.scene.verts[0].col[0], c.floating);
        EXPECT_EQ(b.scene.verts[1].col[0], c.intensity);
        EXPECT_EQ(b.scene.verts[1].col[3], 1.0f);  // intensity leaves the face alpha alone
    }
}

TEST(SceneBuilder, TurnsStripsIntoTrianglesOfAlternatingWinding)
{
    Build b;
    b.feed({kHeader | 0x02, 0, 0, 0, 0, 0, 0, 0});
    // Two vertices ending a strip make nothing and leave no strip behind.
    b.feed(cat({vertex_words(0, {}, false, 8), vertex_words(1, {}, true, 8)}));
    EXPECT_TRUE(b.scene.tris[0].empty());
    EXPECT_TRUE(b.builder.strip.empty());
    // A triangle's depth is its smallest z, here 0.25 for the first. The NaN belongs to the second
    // and third triangles, as the last corner of one and the middle corner of the other, and both
    // get -1e30.
    std::vector<float> z = {0.5f, 0.25f, 0.75f, NAN, 1.0f};
    for (int i = 0; i < 5; i++) {
        auto w = vertex_words(float(i), {}, i == 4, 8);
        w[3] = bits_of(z[i]);
        b.feed(w);
    }
    const auto& t = b.scene.tris[0];
    ASSERT_EQ(t.size(), 3u);
    // Indices begin at 2 because the broken-off strip left its two vertices in the scene. The
    // second triangle would be 3, 4, 5 in strip order; its first two corners change places to keep
    // the winding the same.
    uint32_t expect[3][3] = {{2, 3, 4}, {4, 3, 5}, {4, 5, 6}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(t[i].v[0], expect[i][0]);
        EXPECT_EQ(t[i].v[1], expect[i][1]);
        EXPECT_EQ(t[i].v[2], expect[i][2]);
        EXPECT_EQ(t[i].group, 0u);
    }
    EXPECT_EQ(t[0].depth, 0.25f);
    EXPECT_EQ(t[1].depth, -1e30f);
    EXPECT_EQ(t[2].depth, -1e30f);
}

TEST(SceneBuilder, BuildsSpritesWithTheFourthCornerOnThePlane)
{
    struct Case {
        const char* what;
        float a[3], b[3], c[3], d[2];
        uint32_t uv[3];
        // In the rectangle D = A + C - B, so z = 0.5 + 1.0 - 0.5 = 1.0 and the coordinates are 0
        // and 1. In the collinear case D's x of 5 is half way from A to B, so z is half way from
        // 0.25 to 0.75 and u half way from 0 to 2.
        float dz, du, dv;
    } cases[] = {
        // A rectangle: D completes the parallelogram.
        {"rectangle", {10, 10, 0.5f}, {30, 10, 0.5f}, {30, 20, 1.0f}, {10, 20}, {0x00000000u, 0x3F800000u, 0x3F803F80u},
         1.0f, 0.0f, 1.0f},
        // A, B, C on one line: tc = 0 and D lies on the line through A and B.
        {"collinear", {0, 0, 0.25f}, {10, 0, 0.75f}, {20, 0, 1.0f}, {5, 7}, {0x00000000u, 0x40000000u, 0},
         0.5f, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Build b;
        // Sprite header in list 2, with the texture bit 0x08 and the shadow bit 0x80, which the
        // group checks below read back.
        uint32_t pcw = (5u << 29) | (2u << 24) | 0x08 | 0x80;
        // Words 4 and 5 are the sprite's base and offset colours; the vertex parameter carries
        // none, so all four corners share them.
        b.feed({pcw, rendtest::isp_word(7, 2), 0x1234u, 0x5678u, 0x80FF0000u, 0x00000040u, 0, 0});
        // A sprite is one 64-byte parameter, and the split falls inside corner C: its x ends this
        // half, its y and z open the next.
        b.feed({kVertex | kEnd, bits_of(c.a[0]), bits_of(c.a[1]), bits_of(c.a[2]), bits_of(c.b[0]), bits_of(c.b[1]),
                bits_of(c.b[2]), bits_of(c.c[0])});
        // D comes with x and y alone, and texture coordinates are given for A, B and C; the
        // builder has to work out the rest of D.
        b.feed({bits_of(c.c[1]), bits_of(c.c[2]), bits_of(c.d[0]), bits_of(c.d[1]), 0, c.uv[0], c.uv[1], c.uv[2]});
        const Scene& s = b.scene;
        ASSERT_EQ(s.groups.size(), 1u);
        // The stored triangles run the other way round from A-B-C: in the rectangle the cross
        // product is +200 for A-B-C and -200 for D-C-A. Without turning the culling bit as well,
        // the opposite side would be culled.
        EXPECT_EQ(s.groups[0].isp, rendtest::isp_word(7, 3));  // culling bit 27 turned round
        EXPECT_EQ(s.groups[0].list, 2);
        EXPECT_EQ(s.groups[0].tex, 1);
        EXPECT_EQ(s.groups[0].shadow, 1);
        ASSERT_EQ(s.verts.size(), 4u);
        // Order D, C, A, B.
        EXPECT_EQ(s.verts[0].x, c.d[0]);
        EXPECT_EQ(s.verts[0].y, c.d[1]);
        EXPECT_FLOAT_EQ(s.verts[0].z, c.dz);
        EXPECT_FLOAT_EQ(s.verts[0].u, c.du);
        EXPECT_FLOAT_EQ(s.verts[0].v, c.dv);
        EXPECT_EQ(s.verts[1].x, c.c[0]);
        EXPECT_EQ(s.verts[2].x, c.a[0]);
        EXPECT_EQ(s.verts[3].x, c.b[0]);
        for (const auto& v : s.verts) {
            EXPECT_EQ(v.col[0], 1.0f);
            EXPECT_EQ(v.col[3], 0x80 / 255.0f);
            EXPECT_EQ(v.spc[2], 0x40 / 255.0f);
        }
        if (std::string(c.what) == "rectangle") {
            // The four corners follow the strip rule, 0-1-2 and then 2-1-3, so both halves have
            // the same winding.
            ASSERT_EQ(s.tris[2].size(), 2u);
            EXPECT_EQ(s.tris[2][0].v[0], 0u);  // D-C-A
            EXPECT_EQ(s.tris[2][0].v[1], 1u);
            EXPECT_EQ(s.tris[2][0].v[2], 2u);
            EXPECT_EQ(s.tris[2][1].v[0], 2u);  // A-C-B
            EXPECT_EQ(s.tris[2][1].v[1], 1u);
            EXPECT_EQ(s.tris[2][1].v[2], 3u);
        }
    }
}

TEST(SceneBuilder, ModifierVolumesFillTheirOwnRecords)
{
    Build b;
    rendtest::TaWriter w;
    rendtest::Vert p0{0, 0, 1}, p1{10, 0, 1}, p2{0, 10, 1};
    // List 1 volumes end up in mods[0] and list 3 volumes in mods[1]. The second argument is the
    // ISP word expected back in the record.
    w.volume_header(1, 1u << 29);
    w.volume_triangle(p0, p1, p2);
    w.volume_triangle(p1, p2, p0);
    w.volume_header(1, 2u << 29, true);
    w.volume_triangle(p0, p1, p2);
    w.end_list();
    w.volume_triangle(p0, p1, p2);   // no volume in force: dropped
    w.volume_header(3, 0);
    w.volume_triangle(p2, p1, p0);
    w.end_list();
    for (const auto& p : w.params)
        b.builder.add_param(p.data());
    const Scene& s = b.scene;
    for (const auto& t : s.tris)
        EXPECT_TRUE(t.empty());
    // Five triangles go in and four stay. Both lists share this one array, and the records find
    // their part by first and count: 0 and 2, 2 and 1, then 3 and 1.
    ASSERT_EQ(s.mod_tris.size(), 4u);
    ASSERT_EQ(s.mods[0].size(), 2u);
    EXPECT_EQ(s.mods[0][0].isp, 1u << 29);
    EXPECT_EQ(s.mods[0][0].first, 0u);
    EXPECT_EQ(s.mods[0][0].count, 2u);
    EXPECT_EQ(s.mods[0][1].volume, 1u);
    EXPECT_EQ(s.mods[0][1].first, 2u);
    EXPECT_EQ(s.mods[0][1].count, 1u);
    ASSERT_EQ(s.mods[1].size(), 1u);
    EXPECT_EQ(s.mods[1][0].first, 3u);
    EXPECT_EQ(s.mods[1][0].count, 1u);
    // Triangle 3 was sent as p2, p1, p0, so its first corner is (0, 10); this shows that the
    // dropped triangle took no place before it.
    EXPECT_EQ(s.mod_tris[3].x[0], 0.0f);
    EXPECT_EQ(s.mod_tris[3].y[0], 10.0f);
    EXPECT_EQ(s.mod_tris[1].x[0], 10.0f);
}

TEST(SceneBuilder, ListTypesClipsAndDroppedInput)
{
    Build b;
    auto tri = [&] {
        b.feed(cat({vertex_words(0, {}, false, 8), vertex_words(9, {}, false, 8), vertex_words(0, {}, true, 8)}));
    };
    tri();                                                    // before any header: dropped
    b.feed({2u << 29, 0, 0, 0, 0, 0, 0, 0});                  // object list set: ignored
    // The ISP words 11 to 15 are labels that tell which headers became groups. Bits 16 and 17 of
    // the control word are the clip mode.
    b.feed({kHeader | (2u << 24) | (2u << 16) | 0x02, 11, 0, 0, 0, 0, 0, 0});
    tri();
    b.feed({1u << 29, 0, 0, 0, 2, 1, 5, 3});                  // user clip: columns 2-5, rows 1-3
    b.feed({kHeader | (4u << 24) | (3u << 16) | 0x02, 12, 0, 0, 0, 0, 0, 0});  // list bits ignored now
    tri();
    // Its vertices must vanish too, not join the group of header 12, which was in force until now.
    b.feed({kHeader | 0x52, 13, 0, 0, 0, 0, 0, 0});           // two volumes, floating: no vertex type
    tri();
    b.feed({0, 0, 0, 0, 0, 0, 0, 0});                         // end of list
    b.feed({kHeader | (6u << 24) | 0x02, 14, 0, 0, 0, 0, 0, 0});  // list type 6: ignored
    tri();
    // List 4 is accepted here, so the ignored header of type 6 did not open a list that would hold
    // back this one's list bits.
    b.feed({kHeader | (4u << 24) | 0x02, 15, 0, 0, 0, 0, 0, 0});
    tri();
    const Scene& s = b.scene;
    ASSERT_EQ(s.groups.size(), 3u);
    EXPECT_EQ(s.groups[0].isp, 11u);
    EXPECT_EQ(s.groups[0].list, 2);
    // The mode sits from bit 28 up, above first column, last column, first row and last row at
    // bits 0, 6, 12 and 17. The default is columns 0-39 and rows 0-14: 39 << 6 = 0x9C0 and 14 <<
    // 17 = 0x1C0000.
    EXPECT_EQ(s.groups[0].clip, 0x201C09C0u);    // default tiles, mode 2
    EXPECT_EQ(s.groups[1].isp, 12u);
    EXPECT_EQ(s.groups[1].list, 2);
    EXPECT_EQ(s.groups[1].clip, 0x30000000u | 2u | (5u << 6) | (1u << 12) | (3u << 17));
    EXPECT_EQ(s.groups[2].isp, 15u);
    EXPECT_EQ(s.groups[2].list, 4);
    EXPECT_EQ(s.tris[2].size(), 2u);
    EXPECT_EQ(s.tris[4].size(), 1u);
    // Three accepted strips of three vertices; the dropped strips leave no unused vertices behind.
    EXPECT_EQ(s.verts.size(), 9u);
    EXPECT_EQ(b.builder.ta_groups, 3u);
}

TEST(SceneBuilder, SixtyFourByteHeadersTakeTheirSecondHalf)
{
    Build b;
    // Reads the builder's face colours directly, so this test needs no vertices: a header alone
    // makes the group and sets the faces.
    auto face = [&b](const float* expect_col, const float* expect_spc) {
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(b.builder.face_col[k], expect_col[k]) << k;
            EXPECT_EQ(b.builder.face_spc[k], expect_spc[k]) << k;
        }
    };
    // Two volumes with a new face colour: volume 1's words, the face colour at word 8.
    b.feed({kHeader | 0x6A, 1, 2, 3, 4, 5, 0, 0});
    // This half has no control word. Taken for a new parameter, its first word 0x3F800000 would
    // have 1 in the top three bits and pass for a user clip.
    b.feed({bits_of(1.0f), bits_of(0.5f), bits_of(0.25f), bits_of(1.0f), 0, 0, 0, 0});
    // Words 8 to 11 hold alpha first, so 1, 0.5, 0.25, 1 turns into red 0.5, green 0.25, blue 1,
    // alpha 1. The header brings no offset face, which stays white.
    const float col0[4] = {0.5f, 0.25f, 1, 1}, white[4] = {1, 1, 1, 1};
    face(col0, white);
    // Textured with offset, new face colour: base face at word 8, offset face at word 12.
    b.feed({kHeader | 0x2E, 6, 7, 8, 0, 0, 0, 0});
    b.feed({bits_of(1.0f), bits_of(1.0f), bits_of(1.0f), bits_of(0.0f), bits_of(0.5f), bits_of(0.0f),
            bits_of(1.0f), bits_of(0.0f)});
    const float col1[4] = {1, 1, 0, 1}, spc1[4] = {0, 1, 0, 0.5f};
    face(col1, spc1);
    const Scene& s = b.scene;
    ASSERT_EQ(s.groups.size(), 2u);
    // With two volumes, words 4 and 5 of the first half are the second volume's TSP and texture
    // control words, which is why the face colour has to wait for word 8.
    EXPECT_EQ(s.groups[0].tsp1, 4u);
    EXPECT_EQ(s.groups[0].tcw1, 5u);
    EXPECT_EQ(s.groups[0].two, 1);
    EXPECT_EQ(s.groups[1].isp, 6u);
    EXPECT_EQ(s.groups[1].tsp1, 0u);
    EXPECT_EQ(s.groups[1].off, 1);
}

} // namespace
