// Frame drawing on the CPU: the picture, its size and scale, the floating-point
// mode, in-between pictures built once per frame, and the renderer's GPU choice.
#include "rend/renderer.h"

#include "rend/renderer_state.h"
#include "tests/rend/support/frame_maker.h"
#include "tests/rend/support/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <xmmintrin.h>

namespace {

using orvex2::rend::Renderer;
using rendtest::rgba;

constexpr uint32_t kPlane = 0xFF2040C0u;   // ARGB
constexpr uint32_t kPlanePixel = rgba(0x20, 0x40, 0xC0);
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kRed = 0xFFFF0000u;

uint32_t at(const Renderer& r, uint32_t x, uint32_t y)
{
    return r.pixels[size_t(y) * r.width + x];
}

class FrameDrawing : public ::testing::Test {
protected:
    rendtest::Regs regs;
    rendtest::Vram vram;
    Renderer r;

    void SetUp() override { rendtest::flat_background(regs, vram, kPlane); }
    std::unique_ptr<orvex2::Ta::Frame> frame(uint32_t argb = kGreen)
    {
        return rendtest::make_frame(regs, rendtest::flat_triangle(100, 100, 300, 100, 100, 300, argb));
    }
    void draw(const orvex2::Ta::Frame& f, float fraction = 1.0f)
    {
        r.fraction = fraction;
        r.draw_frame(f, vram.data());
    }
};

TEST_F(FrameDrawing, DrawsTheFrameOverItsBackgroundPlane)
{
    auto f = frame();
    draw(*f);
    EXPECT_EQ(r.width, 640u);
    EXPECT_EQ(r.height, 480u);
    ASSERT_EQ(r.pixels.size(), size_t(640) * 480);
    EXPECT_EQ(at(r, 110, 110), rgba(0, 255, 0));
    EXPECT_EQ(at(r, 295, 103), rgba(0, 255, 0));
    EXPECT_EQ(at(r, 305, 103), kPlanePixel);
    EXPECT_EQ(at(r, 0, 0), kPlanePixel);
    EXPECT_EQ(at(r, 639, 479), kPlanePixel);
    EXPECT_TRUE(std::all_of(r.pixels.begin(), r.pixels.end(), [](uint32_t p) { return (p >> 24) == 255; }));
    EXPECT_FALSE(r.rtt_frame);
    EXPECT_FALSE(r.on_surface);
    EXPECT_FALSE(r.handed_over);
    EXPECT_EQ(r.stat_groups, 2u);
    EXPECT_EQ(r.stat_opaque, 3u);
    EXPECT_EQ(r.stat_verts, 7u);
    EXPECT_EQ(r.stat_translucent, 0u);
    EXPECT_EQ(r.stat_ta_groups, 1u);
}

TEST_F(FrameDrawing, BorderShowsWhereNothingIsDrawn)
{
    // A plane blending ZERO x its colour + ONE x the pixel leaves the border
    // colour that the picture starts with.
    rendtest::flat_background(regs, vram, kPlane, 1u << 26);
    regs.border(0x00C08040);
    auto f = frame();
    draw(*f);
    EXPECT_EQ(at(r, 500, 400), rgba(0xC0, 0x80, 0x40));
    EXPECT_EQ(at(r, 110, 110), rgba(0, 255, 0));
}

TEST_F(FrameDrawing, ScaleMultipliesThePicture)
{
    struct Case {
        int scale;
        uint32_t s;
    } cases[] = {{0, 1}, {1, 1}, {3, 3}};
    auto f = frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        r.scale = c.scale;
        draw(*f);
        EXPECT_EQ(r.width, 640 * c.s);
        EXPECT_EQ(r.height, 480 * c.s);
        ASSERT_EQ(r.pixels.size(), size_t(r.width) * r.height);
        EXPECT_EQ(at(r, 295 * c.s, 103 * c.s), rgba(0, 255, 0));
        EXPECT_EQ(at(r, 305 * c.s, 103 * c.s), kPlanePixel);
        EXPECT_EQ(at(r, 103 * c.s, 295 * c.s), rgba(0, 255, 0));
        EXPECT_EQ(at(r, 103 * c.s, 305 * c.s), kPlanePixel);
    }
}

TEST_F(FrameDrawing, PixelsOfTheWrongLengthAreReplaced)
{
    auto f = frame();
    draw(*f);
    r.pixels.assign(10, 0);   // an owner handing back a vector of another size
    draw(*f);
    ASSERT_EQ(r.pixels.size(), size_t(640) * 480);
    EXPECT_EQ(at(r, 110, 110), rgba(0, 255, 0));
}

TEST_F(FrameDrawing, ComputesInItsOwnFloatingPointModeAndRestoresTheCallers)
{
    // A colour gradient, and a triangle so far away that its depth is a
    // denormal: read as zero under denormals-are-zero, it would not be drawn.
    rendtest::TaWriter ta;
    ta.header(rendtest::Pcw{}, rendtest::isp_word(7), rendtest::Tsp{}.word());
    rendtest::Vert a, b, c;
    a.x = 10, a.y = 10, a.packed = 0xFFFF0000u;
    b.x = 630, b.y = 40, b.packed = 0xFF00FF00u;
    c.x = 50, c.y = 470, c.packed = 0xFF0000FFu;
    ta.strip({a, b, c});
    ta.end_list();
    auto far = rendtest::flat_triangle(400, 300, 600, 300, 600, 460, kGreen, 1e-39f);
    ta.params.insert(ta.params.end(), far.begin(), far.end());
    auto f = rendtest::make_frame(regs, ta.params);

    draw(*f);
    rendtest::Picture plain{640, 480, r.pixels};
    // Round towards zero, flush-to-zero and denormals-are-zero, overflow unmasked.
    const uint32_t odd = (0x1F80u & ~0x0400u) | 0x6000u | 0x8000u | 0x0040u;
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(odd);
    draw(*f);
    uint32_t after = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(after & ~0x3Fu, odd & ~0x3Fu);   // the exception flags may have been raised by the caller's code
    rendtest::Picture odd_mode{640, 480, r.pixels};
    EXPECT_EQ(odd_mode.at(590, 310), rgba(0, 255, 0));
    EXPECT_EQ(rendtest::picture_hash(plain), rendtest::picture_hash(odd_mode));
}

TEST_F(FrameDrawing, InBetweensOfAFrameShareOneBuild)
{
    auto f = frame(kGreen);
    draw(*f, 0.5f);
    EXPECT_EQ(at(r, 110, 110), rgba(0, 255, 0));
    EXPECT_EQ(r.state->prebuilt, f.get());
    // The same frame object with other contents: its build is already made.
    rendtest::set_params(*f, rendtest::flat_triangle(100, 100, 300, 100, 100, 300, kRed));
    draw(*f, 0.25f);
    EXPECT_EQ(at(r, 110, 110), rgba(0, 255, 0));
    draw(*f, 1.0f);
    EXPECT_EQ(at(r, 110, 110), rgba(0, 255, 0));
    EXPECT_EQ(r.stat_ta_groups, 1u);
    EXPECT_EQ(r.stat_opaque, 3u);
    EXPECT_EQ(r.state->prebuilt, nullptr);
    EXPECT_TRUE(r.state->have_prev);
    // The final picture used the build up: the next one builds again.
    draw(*f, 1.0f);
    EXPECT_EQ(at(r, 110, 110), rgba(255, 0, 0));
}

TEST_F(FrameDrawing, FractionsOutsideZeroToOneDrawTheFrame)
{
    for (float fraction : {-0.5f, 0.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(fraction);
        Renderer fresh;
        auto f = frame();
        fresh.fraction = fraction;
        fresh.draw_frame(*f, vram.data());
        EXPECT_EQ(at(fresh, 110, 110), rgba(0, 255, 0));
        EXPECT_EQ(at(fresh, 500, 400), kPlanePixel);
    }
}

TEST_F(FrameDrawing, WhatEndsAPrebuiltFrame)
{
    // After an in-between of a frame, its final picture reuses the build,
    // unless a render to a texture, a catch-up or a reset came between.
    enum Between { kNothing, kRenderToTexture, kCatchUp, kReset };
    struct Case {
        const char* name;
        Between between;
        bool rebuilt;
    } cases[] = {{"nothing", kNothing, false},
                 {"render to a texture", kRenderToTexture, true},
                 {"catch-up of that frame", kCatchUp, true},
                 {"reset", kReset, true}};
    rendtest::Regs rtt_regs = regs;
    rtt_regs.frame_buffer(0x200000, true, 1, 0);
    rtt_regs.tile_clip(1, 1);
    rtt_regs.clip(0, 31, 31);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer fresh;
        auto f = frame(kGreen);
        auto texture_frame = rendtest::make_frame(rtt_regs);
        fresh.fraction = 0.5f;
        fresh.draw_frame(*f, vram.data());
        rendtest::set_params(*f, rendtest::flat_triangle(100, 100, 300, 100, 100, 300, kRed));
        if (c.between == kRenderToTexture) {
            fresh.fraction = 1.0f;
            fresh.draw_frame(*texture_frame, vram.data());
            EXPECT_TRUE(fresh.rtt_frame);
        } else if (c.between == kCatchUp) {
            fresh.catch_up(*f);
        } else if (c.between == kReset) {
            fresh.reset();
        }
        fresh.fraction = 1.0f;
        fresh.draw_frame(*f, vram.data());
        EXPECT_EQ(at(fresh, 110, 110), c.rebuilt ? rgba(255, 0, 0) : rgba(0, 255, 0));
    }
}

TEST_F(FrameDrawing, CatchUpBuildsAFrameItDidNotDraw)
{
    auto f = frame();
    r.catch_up(*f);
    EXPECT_TRUE(r.state->have_prev);
    EXPECT_EQ(r.state->prebuilt, nullptr);
    // Built for the frame-to-frame state only: never lit, never drawn.
    EXPECT_TRUE(r.state->next_scene.defer_lighting);
    EXPECT_EQ(r.state->next_scene.tris[0].size(), 1u);
    EXPECT_EQ(r.stat_groups, 0u);
    r.reset();
    EXPECT_FALSE(r.state->have_prev);
    EXPECT_TRUE(r.state->next_scene.verts.empty());
}

TEST_F(FrameDrawing, NeverPrintsTheNoGpuLineUnlessTheGpuIsWanted)
{
    auto f = frame();
    testing::internal::CaptureStderr();
    draw(*f);
    std::string quiet = testing::internal::GetCapturedStderr();
    EXPECT_EQ(quiet.find("No GPU"), std::string::npos);
    EXPECT_FALSE(r.no_gpu);

    // Without a GPU rasteriser the renderer says so once and draws on the CPU;
    // with one it says nothing.
    r.use_gpu = true;
    testing::internal::CaptureStderr();
    draw(*f);
    draw(*f);
    std::string said = testing::internal::GetCapturedStderr();
    const std::string line = "No GPU (Vulkan) device: drawing on the CPU\n";
    size_t first = said.find(line);
    if (rendtest::gpu_raster_available()) {
        EXPECT_EQ(first, std::string::npos) << said;
        EXPECT_FALSE(r.no_gpu);
        return;
    }
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(line, first + 1), std::string::npos);
    EXPECT_TRUE(r.no_gpu);
    EXPECT_EQ(at(r, 110, 110), rgba(0, 255, 0));
}

TEST_F(FrameDrawing, BuiltPathsSayNothingAndDrawTheFrameWide)
{
    auto f = frame();
    f->quarn_stream.assign({1, 32, 0, 0, 0});
    f->quarn_stream.resize(5 + 32);
    r.shape = 2;
    r.hide_hud = true;
    r.clear_volumes = true;
    testing::internal::CaptureStderr();
    draw(*f);
    draw(*f);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("not built"), std::string::npos) << said;
    EXPECT_EQ(said.find("geometry unit"), std::string::npos) << said;
    EXPECT_EQ(said.find("clearing"), std::string::npos) << said;
    // 16:9 with the game's 640 columns in the middle, 107 on each side.
    EXPECT_EQ(r.width, 854u);
    EXPECT_EQ(at(r, 107 + 110, 110), rgba(0, 255, 0));
}

} // namespace
