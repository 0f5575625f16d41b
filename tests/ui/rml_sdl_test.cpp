// The SDL backend's two paths: premultiplied colours and textures on an accelerated renderer, straight alpha on the software one.
#include "tests/support/temp_dir.h"
#include "tests/ui/renderers.h"
#include "ui/rml_sdl.h"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

namespace {

using uitest::colour_distance;
using uitest::Renderers;

// What the library hands over (premultiplied) must land on screen as the
// same colour whichever path draws it.
TEST(UiRenderInterfaceSdl, BothPathsDrawPremultipliedColoursAndTexturesAlike)
{
    Renderers screens(64, 64);
    if (!screens.accelerated)
        GTEST_SKIP() << "no accelerated renderer here";
    zktest::TempDir dir;
    // A straight-alpha PNG pixel (200, 100, 0, 128) in a 2 x 2 image.
    const std::string png = dir.file("half.png");
    {
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 4; ++i)
            px.insert(px.end(), {200, 100, 0, 128});
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        img.width = img.height = 2;
        img.format = PNG_FORMAT_RGBA;
        ASSERT_NE(png_image_write_to_file(&img, png.c_str(), 0, px.data(), 0, nullptr), 0);
    }
    const struct {
        const char* what;
        SDL_Renderer* renderer;
        bool software;
        std::vector<int> vertex_bytes; // the converted vertex colour of (128, 64, 0, 128)
    } paths[] = {
        {"software", screens.software, true, {255, 128, 0, 128}},
        {"accelerated", screens.accelerated, false, {128, 64, 0, 128}},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.what);
        RenderInterface_SDL r(p.renderer);
        EXPECT_EQ(r.software, p.software);
        EXPECT_EQ(r.blend_mode, p.software ? SDL_BLENDMODE_BLEND : premultiplied_blend_mode());
        auto quad = [&](float x, float y, Rml::ColourbPremultiplied c, Rml::TextureHandle tex,
                        Rml::ColourbPremultiplied right = {1, 1, 1, 1}) {
            if (right.alpha == 1)
                right = c;
            std::vector<Rml::Vertex> v = {{{x, y}, c, {0, 0}}, {{x + 16, y}, right, {1, 0}},
                                          {{x + 16, y + 16}, right, {1, 1}}, {{x, y + 16}, c, {0, 1}}};
            std::vector<int> idx = {0, 1, 2, 0, 2, 3};
            auto g = r.CompileGeometry({v.data(), v.size()}, {idx.data(), idx.size()});
            r.RenderGeometry(g, {0, 0}, tex);
            r.ReleaseGeometry(g);
        };
        Renderers::clear(p.renderer, 255, 255, 255);
        SDL_Rect black{0, 32, 64, 32};
        SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
        SDL_RenderFillRect(p.renderer, &black);
        SDL_SetRenderDrawBlendMode(p.renderer, r.blend_mode);

        // A half-transparent vertex colour over white.
        quad(0, 0, {128, 64, 0, 128}, 0);
        SDL_Color c = r.vertex_scratch[0].color;
        EXPECT_EQ((std::vector<int>{c.r, c.g, c.b, c.a}), p.vertex_bytes);
        // A generated texel (100, 50, 0, 100), premultiplied, over white and over black.
        std::vector<std::uint8_t> texel = {100, 50, 0, 100};
        Rml::TextureHandle generated = r.GenerateTexture({texel.data(), texel.size()}, {1, 1});
        ASSERT_NE(generated, 0u);
        quad(20, 0, {255, 255, 255, 255}, generated);
        quad(20, 40, {255, 255, 255, 255}, generated);
        // The PNG's straight pixel over black.
        Rml::Vector2i size;
        Rml::TextureHandle loaded = r.LoadTexture(size, png);
        ASSERT_NE(loaded, 0u);
        EXPECT_EQ(size, (Rml::Vector2i{2, 2}));
        quad(40, 40, {255, 255, 255, 255}, loaded);
        // Red fading out to the right over black: half-way it is half red, not darker.
        quad(0, 40, {255, 0, 0, 255}, 0, {0, 0, 0, 0});

        std::vector<Uint32> px = screens.read(p.renderer);
        auto at = [&](int x, int y) { return px[size_t(y) * 64 + size_t(x)]; };
        EXPECT_LE(colour_distance(at(8, 8), 0xFFBF7F), 2) << std::hex << at(8, 8);
        EXPECT_LE(colour_distance(at(28, 8), 0xFFCD9B), 2) << std::hex << at(28, 8);
        EXPECT_LE(colour_distance(at(28, 48), 0x643200), 2) << std::hex << at(28, 48);
        EXPECT_LE(colour_distance(at(48, 48), 0x643200), 2) << std::hex << at(48, 48);
        EXPECT_LE(colour_distance(at(8, 48), 0x780000), 12) << std::hex << at(8, 48);
        r.ReleaseTexture(generated);
        r.ReleaseTexture(loaded);
        EXPECT_EQ(r.live_textures, 0);
    }
}

} // namespace
