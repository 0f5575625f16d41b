// The presentation's passes on pixels: the colour processing's uniforms and
// its shader on a known picture, the sharpening against plain scaling, and
// the screen filter's texture. The GL cases need a display (the test runs
// under a virtual one) and skip without an OpenGL renderer.
#include "app/gl_passes.h"
#include "app/screen_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

TEST(ColourUniforms, BrightnessGammaAndThePresetsDecoding)
{
    const struct {
        int preset, brightness, gamma;
        float m00, decode;
    } cases[] = {
        {0, 100, 100, 1.0f, 0.0f},         // the sRGB curve
        {0, 120, 100, 1.49348f, 0.0f},     // 1.2^2.2 in linear light
        {0, 100, 80, 1.0f, 2.75f},         // 2.2 / 0.8 instead of the sRGB curve
        {1, 100, 100, 1.327213f, 2.5f},    // the preset's own exponent
        {2, 100, 125, 0.9241392f, 1.8f},   // 2.25 / 1.25
        {9, 100, 100, 1.0f, 0.0f},         // out of range: Off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preset << " " << c.brightness << " " << c.gamma);
        const ColourUniforms u = colour_uniforms(c.preset, c.brightness, c.gamma);
        EXPECT_NEAR(u[0], c.m00, 1e-4f);
        EXPECT_NEAR(u[3], c.decode, 1e-5f);
    }
    // Off leaves every colour as it is; brightness clips whites at 1.
    float out[3];
    const float grey[3] = {0.2f, 0.5f, 0.9f};
    colour_pixel(colour_uniforms(0, 100, 100), grey, out);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(out[k], grey[k], 1e-5f);
    const float white[3] = {1, 1, 1};
    colour_pixel(colour_uniforms(0, 120, 100), white, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    colour_pixel(colour_uniforms(0, 100, 80), grey, out);
    EXPECT_NEAR(out[1], std::pow(0.5f, 2.75f) <= 0.0031308f ? 0 : 1.055f * std::pow(std::pow(0.5f, 2.75f), 1 / 2.4f) - 0.055f,
                1e-5f);
}

std::uint8_t channel(std::uint32_t texel, int c) { return static_cast<std::uint8_t>(texel >> (16 - 8 * c)); }

TEST(ScreenFilter, LinesFadeInWithTheRowsAndKeepTheAverage)
{
    // 960 rows: every other row at 1 - 0.6/3 = 0.8 of the others.
    std::vector<std::uint32_t> t = filter_texels(8, 960, 1, true);
    EXPECT_NEAR(channel(t[0], 0) / double(channel(t[8], 0)), 0.8, 0.01);
    EXPECT_EQ(channel(t[0], 0), channel(t[0], 2));
    // The gain keeps the average near one half (the picture unchanged).
    double sum = 0;
    for (std::uint32_t v : t)
        sum += channel(v, 1);
    EXPECT_NEAR(sum / double(t.size()), 127.5, 1.5);
    // 720 rows: no lines yet, a plain grey that changes nothing.
    for (std::uint32_t v : filter_texels(5, 720, 1, true))
        ASSERT_EQ(v, 0xFF808080u);
    // Without the doubling blend the filter can only darken: the brightest is white.
    t = filter_texels(8, 960, 1, false);
    EXPECT_EQ(t[8], 0xFFFFFFFFu);
    EXPECT_EQ(channel(t[0], 0), 204);
    // CRT: the stripe's own colour at full, the others at 0.78; darker corners.
    t = filter_texels(300, 720, 2, false);
    const std::uint32_t mid = t[360 * 300 + 150];  // x mod 3 = 0: red
    EXPECT_EQ(channel(mid, 0), 255);
    EXPECT_NEAR(channel(mid, 1), 0.78 * 255, 1.0);
    EXPECT_LT(channel(t[0], 0), 0.8 * 255);
}

// A window with SDL's OpenGL renderer, or a skip.
class GlPicture : public ::testing::Test {
protected:
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    GlPasses passes;

    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << "no display: " << SDL_GetError();
        window = SDL_CreateWindow("passes", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
        SDL_RendererInfo info{};
        if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0 || std::string(info.name) != "opengl")
            GTEST_SKIP() << "no OpenGL renderer here";
    }
    void TearDown() override
    {
        passes.release();
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
    }
    SDL_Texture* picture(int w, int h, const std::vector<std::uint32_t>& abgr)
    {
        SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
        SDL_UpdateTexture(t, nullptr, abgr.data(), w * 4);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
        return t;
    }
    std::vector<std::uint32_t> read()
    {
        std::vector<std::uint32_t> out(64 * 64);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, out.data(), 64 * 4);
        return out;
    }
};

TEST_F(GlPicture, TheColourShaderMatchesItsFormula)
{
    // Rows of greys and colours, each row one value.
    std::vector<std::uint32_t> src(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            src[static_cast<size_t>(y * 64 + x)] =
                0xFF000000u | static_cast<std::uint32_t>(y * 4) | static_cast<std::uint32_t>(255 - y * 4) << 8 |
                static_cast<std::uint32_t>(y * 2 + 40) << 16;
    SDL_Texture* t = picture(64, 64, src);
    for (int preset : {1, 3, 5}) {
        SCOPED_TRACE(preset);
        SDL_RenderClear(renderer);
        ASSERT_EQ(passes.colour_pass(renderer, t, preset, 110, 90), 0);
        const std::vector<std::uint32_t> out = read();
        const ColourUniforms u = colour_uniforms(preset, 110, 90);
        for (int y = 0; y < 64; y += 7) {
            const std::uint32_t s = src[static_cast<size_t>(y * 64 + 10)];
            const float in[3] = {(s & 0xFF) / 255.0f, (s >> 8 & 0xFF) / 255.0f, (s >> 16 & 0xFF) / 255.0f};
            float want[3];
            colour_pixel(u, in, want);
            const std::uint32_t got = out[static_cast<size_t>(y * 64 + 10)];
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(int(got >> (8 * k) & 0xFF), std::lround(want[k] * 255), 2) << "row " << y << " channel " << k;
        }
    }
    EXPECT_FALSE(passes.colour_given_up(renderer));
    SDL_DestroyTexture(t);
}

TEST_F(GlPicture, SharpeningEnlargesCrisperThanLinear)
{
    // A 16 x 16 picture: dark left half, light right half, enlarged 4 times.
    std::vector<std::uint32_t> src(16 * 16);
    for (int i = 0; i < 256; ++i)
        src[static_cast<size_t>(i)] = i % 16 < 8 ? 0xFF303030u : 0xFFC0C0C0u;
    SDL_Texture* t = picture(16, 16, src);
    const SDL_FRect dst{0, 0, 64, 64};
    SDL_RenderClear(renderer);
    SDL_RenderCopyF(renderer, t, nullptr, &dst);
    const std::vector<std::uint32_t> plain = read();
    SDL_RenderClear(renderer);
    ASSERT_TRUE(passes.sharp_draw(renderer, t, 16, 16, dst, nullptr));
    const std::vector<std::uint32_t> sharp = read();
    auto grey = [](const std::vector<std::uint32_t>& p, int x, int y) { return int(p[static_cast<size_t>(y * 64 + x)] & 0xFF); };
    // Flat areas stay as they were; at the edge only the bicubic's own small
    // ringing leaves the two greys' range (the sharpening adds none).
    EXPECT_NEAR(grey(sharp, 4, 30), 0x30, 1);
    EXPECT_NEAR(grey(sharp, 60, 30), 0xC0, 1);
    int steeper = 0;
    for (int x = 0; x < 64; ++x) {
        EXPECT_GE(grey(sharp, x, 30), 0x30 - 0x12);
        EXPECT_LE(grey(sharp, x, 30), 0xC0 + 0x12);
        steeper += std::abs(grey(sharp, x, 30) - 0x78) > std::abs(grey(plain, x, 30) - 0x78);
    }
    // Near the edge the sharp picture is further from the middle grey.
    EXPECT_GE(steeper, 2);
    // Rows are not mirrored: the same picture top and bottom.
    EXPECT_EQ(grey(sharp, 20, 2), grey(sharp, 20, 61));
    SDL_DestroyTexture(t);
}

} // namespace
