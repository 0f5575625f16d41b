// Wide pictures through frame drawing: a 4:3 frame drawn 16:9, at a scale,
// and with the stage's results in the renderer.
#include "rend/renderer.h"

#include "tests/rend/support/frame_maker.h"
#include "tests/rend/support/picture.h"
#include "tests/rend/support/wide_scene.h"

#include <gtest/gtest.h>

namespace {

using orvex2::rend::Renderer;
using rendtest::rgba;

constexpr uint32_t kTexture = 0x200000;
constexpr uint32_t kPlane = 0xFF203040u;
constexpr uint32_t kPlanePixel = rgba(0x20, 0x30, 0x40);
constexpr uint32_t kRed = rgba(255, 0, 0);
constexpr uint32_t kBlue = rgba(0, 0, 255);

// A black bar across the top and a picture, red on its left half and blue on
// its right, at 100..200 x 100..200.
class WideFrames : public ::testing::Test {
protected:
    rendtest::Regs regs;
    rendtest::Vram vram;
    Renderer r;
    std::unique_ptr<orvex2::Ta::Frame> frame;

    void SetUp() override
    {
        rendtest::flat_background(regs, vram, kPlane);
        // The game's usual clip: the whole screen.
        regs.clip(0, 639, 479);
        std::vector<uint16_t> texels(32 * 32);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
                texels[y * 32 + x] = x < 16 ? rendtest::enc565(255, 0, 0) : rendtest::enc565(0, 0, 255);
        vram.linear16(kTexture, 32, 32, 32, texels);
        rendtest::TaWriter ta;
        ta.header(rendtest::Pcw{}, rendtest::isp_word(7), rendtest::Tsp{}.word());
        std::vector<rendtest::Vert> bar(4);
        const float xs[4] = {0, 640, 0, 640}, ys[4] = {0, 0, 40, 40};
        for (int k = 0; k < 4; k++) {
            bar[k].x = xs[k];
            bar[k].y = ys[k];
            bar[k].packed = 0xFF000000u;
        }
        ta.strip(bar);
        rendtest::textured_square(ta, kTexture);
        frame = rendtest::make_frame(regs, ta.params);
    }
    uint32_t at(uint32_t x, uint32_t y) const { return r.pixels[size_t(y) * r.width + x]; }
    rendtest::Picture picture() const { return {int(r.width), int(r.height), r.pixels}; }
};

TEST_F(WideFrames, AFourThreeFrameDrawnSixteenNine)
{
    r.shape = 2;
    r.draw_frame(*frame, vram.data());
    ASSERT_EQ(r.width, 854u);
    ASSERT_EQ(r.height, 480u);
    rendtest::keep_picture(ZK_BINARY_DIR, "frame_16x9", picture());
    // The bar and the background reach both new edges; the picture keeps
    // its 4:3 place, shifted by the side band, the right way round.
    EXPECT_EQ(at(0, 20), rgba(0, 0, 0));
    EXPECT_EQ(at(853, 20), rgba(0, 0, 0));
    EXPECT_EQ(at(0, 300), kPlanePixel);
    EXPECT_EQ(at(853, 300), kPlanePixel);
    EXPECT_EQ(at(107 + 110, 150), kRed);
    EXPECT_EQ(at(107 + 190, 150), kBlue);
    EXPECT_EQ(at(107 + 95, 150), kPlanePixel);
    EXPECT_EQ(at(107 + 205, 150), kPlanePixel);
    EXPECT_FALSE(r.edges_carried);

    // Back to 4:3: the same frame as ever.
    r.shape = 0;
    r.draw_frame(*frame, vram.data());
    ASSERT_EQ(r.width, 640u);
    EXPECT_EQ(at(110, 150), kRed);
    EXPECT_EQ(at(0, 300), kPlanePixel);
}

TEST_F(WideFrames, ScaledThreeTimes)
{
    r.shape = 2;
    r.scale = 3;
    r.draw_frame(*frame, vram.data());
    ASSERT_EQ(r.width, 2562u);
    ASSERT_EQ(r.height, 1440u);
    // Game x 100 lands at (107 + 100) x 3.
    EXPECT_EQ(at(621, 450), kRed);
    EXPECT_EQ(at(620, 450), kPlanePixel);
    EXPECT_EQ(at(2561, 30), rgba(0, 0, 0));
}

TEST_F(WideFrames, TheCustomShapeTakesTheGameSRatio)
{
    r.shape = 4;
    r.draw_frame(*frame, vram.data());
    // The custom ratio starts at 16:9: 852 wide, sides of 106.
    EXPECT_EQ(r.width, 852u);
    EXPECT_EQ(at(106 + 110, 150), kRed);
}

} // namespace
