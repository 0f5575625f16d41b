// The glyph atlas: packing per face and size, uploads only of changed pages, and the least recently used pages freed over budget.
#include "tests/ui/render_recorder.h"
#include "ui/rml_atlas.h"
#include "ui/rml_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using uitest::RenderRecorder;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class GlyphAtlasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kFont))
            GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
        std::string error;
        ASSERT_TRUE(fonts.load_face(kFont, 0, "", std::nullopt, Rml::Style::FontWeight::Auto, false, error)) << error;
        face = fonts.match("DejaVu Sans", Rml::Style::FontWeight::Normal, Rml::Style::FontStyle::Normal);
        ASSERT_NE(face, nullptr);
    }
    // The face's glyph index of each character of `text`.
    std::vector<std::uint32_t> indices(const std::string& text)
    {
        std::vector<Rml::ShapedGlyph> shaped;
        fonts.shape(text, face, Rml::Style::FontWeight::Normal, Rml::Style::FontStyle::Normal, 20, shaped);
        std::vector<std::uint32_t> out;
        for (const Rml::ShapedGlyph& g : shaped)
            out.push_back(g.index);
        return out;
    }
    // The coverage byte at (x, y) of the page's texture as last uploaded.
    int coverage(const ui::AtlasPage* page, int x, int y)
    {
        const RenderRecorder::Texture& t = r.textures.at(page->texture());
        return t.bytes.at((size_t(y) * size_t(t.size.x) + size_t(x)) * 4 + 3);
    }
    int ink(const ui::AtlasPage* page, const ui::AtlasGlyph& g)
    {
        int n = 0;
        for (int y = g.y; y < g.y + g.height; ++y)
            for (int x = g.x; x < g.x + g.width; ++x)
                n += coverage(page, x, y) != 0;
        return n;
    }

    Rml::FontEngine fonts;
    const Rml::FontFace* face = nullptr;
    RenderRecorder r;
};

TEST_F(GlyphAtlasTest, GlyphsOfOneSizeShareAPageThatIsMadeAgainOnlyWhenItGains)
{
    ui::GlyphAtlas atlas(r);
    const std::vector<std::uint32_t> ab = indices("AB"), c = indices("C");
    atlas.begin_frame();
    ui::AtlasGlyph a = atlas.glyph(face, ab[0], 20), b = atlas.glyph(face, ab[1], 20);
    ui::AtlasGlyph big_a = atlas.glyph(face, ab[0], 30);
    ASSERT_NE(a.page, nullptr);
    EXPECT_EQ(a.page, b.page);
    EXPECT_NE(a.page, big_a.page); // each size has pages of its own
    EXPECT_GT(big_a.height, a.height);
    EXPECT_TRUE(a.x + a.width < b.x || b.x + b.width < a.x || a.y + a.height < b.y || b.y + b.height < a.y)
        << "glyphs keep a clear texel between them";
    atlas.upload();
    EXPECT_EQ(r.generated, 2);
    EXPECT_GT(ink(a.page, a), a.width * a.height / 4);
    EXPECT_EQ(coverage(a.page, a.x - 1, a.y), 0);

    // Texture coordinates are texels until the draw, then fractions of the page.
    ui::GeometryBatcher batcher;
    ui::Geometry g;
    const Rml::Vertex v[4] = {{{0, 0}, {255, 255, 255, 255}, {float(a.x), float(a.y)}},
                              {{10, 0}, {255, 255, 255, 255}, {float(a.x + a.width), float(a.y)}},
                              {{10, 10}, {255, 255, 255, 255}, {float(a.x + a.width), float(a.y + a.height)}},
                              {{0, 10}, {255, 255, 255, 255}, {float(a.x), float(a.y + a.height)}}};
    g.quad(v);
    ui::DrawState s;
    s.page = a.page;
    batcher.add(s, g);
    batcher.flush(r);
    ASSERT_EQ(r.draws.size(), 1u);
    EXPECT_EQ(r.draws[0].texture, a.page->texture());
    EXPECT_FLOAT_EQ(r.draws[0].vertices[2].tex_coord.x, float(a.x + a.width) / float(a.page->width()));
    EXPECT_FLOAT_EQ(r.draws[0].vertices[2].tex_coord.y, float(a.y + a.height) / float(a.page->height()));
    atlas.end_frame();

    // The same glyphs again make nothing; a new one remakes its own page only, keeping what it held.
    atlas.begin_frame();
    EXPECT_EQ(atlas.glyph(face, ab[0], 20).x, a.x);
    atlas.upload();
    EXPECT_EQ(r.generated, 2);
    int a_ink = ink(a.page, a);
    ui::AtlasGlyph cg = atlas.glyph(face, c[0], 20);
    EXPECT_EQ(cg.page, a.page);
    atlas.upload();
    EXPECT_EQ(r.generated, 3);
    EXPECT_EQ(r.released, 1);
    EXPECT_EQ(ink(a.page, a), a_ink);
    EXPECT_GT(ink(cg.page, cg), 0);
    atlas.end_frame();
}

TEST_F(GlyphAtlasTest, OverBudgetTheLeastRecentlyUsedPagesGoButNeverOneOfTheFrame)
{
    const std::uint32_t a = indices("A")[0];
    // Room for one page of these sizes (512 x 64 texels).
    ui::GlyphAtlas atlas(r, 40000);
    auto frame = [&](std::vector<float> sizes) {
        atlas.begin_frame();
        for (float s : sizes)
            EXPECT_NE(atlas.glyph(face, a, s).page, nullptr) << s;
        atlas.upload();
        atlas.end_frame();
    };
    frame({20});
    EXPECT_EQ(atlas.page_count(), 1u);
    frame({21});
    EXPECT_EQ(atlas.page_count(), 1u); // the size of the frame before went
    EXPECT_EQ(r.textures.size(), 1u);
    frame({22, 23});
    EXPECT_EQ(atlas.page_count(), 2u); // over budget, but both were drawn in this frame
    EXPECT_GT(atlas.texels(), 40000u);
    frame({23});
    EXPECT_EQ(atlas.page_count(), 1u);
    EXPECT_EQ(r.textures.size(), 1u);
    int made = r.generated;
    frame({20}); // freed long ago: made again
    EXPECT_EQ(r.generated, made + 1);
    EXPECT_EQ(r.textures.size(), 1u);

    // Many sizes one after another: the pages stay within the budget.
    for (int s = 0; s < 40; ++s)
        frame({20.0f + float(s) * 0.075f});
    EXPECT_LE(atlas.texels(), 40000u);
    EXPECT_EQ(r.textures.size(), atlas.page_count());
    atlas.release();
    EXPECT_TRUE(r.textures.empty());
}

TEST_F(GlyphAtlasTest, APageGrowsDownwardsWithItsGlyphsInPlace)
{
    const std::vector<std::uint32_t> many =
        indices("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789&@#%$?!"
                "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞßàáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿ");
    ui::GlyphAtlas atlas(r);
    atlas.begin_frame();
    ui::AtlasGlyph first = atlas.glyph(face, many[0], 40);
    atlas.upload();
    const int first_ink = ink(first.page, first);
    const int first_height = first.page->height();
    std::vector<ui::AtlasGlyph> placed;
    for (std::uint32_t i : many)
        placed.push_back(atlas.glyph(face, i, 40));
    atlas.upload();
    EXPECT_GT(first.page->height(), first_height);
    EXPECT_EQ(ink(first.page, first), first_ink);
    std::set<std::pair<int, int>> corners;
    for (const ui::AtlasGlyph& g : placed) {
        ASSERT_NE(g.page, nullptr);
        EXPECT_LE(g.x + g.width, g.page->width());
        EXPECT_LE(g.y + g.height, g.page->height());
        corners.insert({g.x, g.y});
    }
    EXPECT_EQ(corners.size(), std::set<std::uint32_t>(many.begin(), many.end()).size());
    atlas.end_frame();
}

} // namespace
