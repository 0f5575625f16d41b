// The renderer drawing through the GPU rasteriser: a frame rendered into a
// texture on the GPU, completed at once or kept in flight, is what a later
// frame's textures see, as on the CPU.
#include "rend/renderer.h"
#include "tests/rend/gpu/gpu_fixture.h"

#include "tests/rend/support/frame_maker.h"
#include "tests/rend/support/ta_writer.h"

#include <gtest/gtest.h>

namespace {

using orvex2::rend::Renderer;
using rendtest::rgba;

constexpr uint32_t kTarget = 0x200000;

struct Frames {
    rendtest::Regs regs;
    rendtest::Vram vram;
    rendtest::TaWriter textured;

    Frames()
    {
        // A 32 x 32 565 texture read from the target, decal over a square.
        rendtest::textured_square(textured, kTarget);
    }
    // A 32 x 32 target of 565 pixels whose picture is the background plane in one colour.
    void render_target(Renderer& r, uint32_t argb)
    {
        rendtest::flat_background(regs, vram, argb);
        rendtest::Regs rr = regs;
        rr.frame_buffer(kTarget, true, 1, 0);
        rr.tile_clip(1, 1);
        rr.clip(0, 31, 31);
        auto f = rendtest::make_frame(rr);
        r.fraction = 1.0f;
        r.draw_frame(*f, vram.data());
        EXPECT_TRUE(r.rtt_frame);
    }
    void screen(Renderer& r)
    {
        rendtest::flat_background(regs, vram, 0xFF000000u);
        auto f = rendtest::make_frame(regs, textured.params);
        r.fraction = 1.0f;
        r.draw_frame(*f, vram.data());
    }
};

TEST(GpuRenderer, ARenderToATextureOnTheGpuIsWhatLaterTexturesSee)
{
    GPU_DEVICE_OR_SKIP(device);
    Frames frames;
    Renderer cpu;
    frames.render_target(cpu, 0xFF00FF00u);
    frames.screen(cpu);
    ASSERT_EQ(cpu.pixels[150 * 640 + 150], rgba(0, 255, 0));

    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept in flight" : "completed at once");
        Renderer gpu;
        gpu.use_gpu = true;
        gpu.device = device;
        gpu.keep_in_flight = keep;
        frames.render_target(gpu, 0xFF00FF00u);
        frames.screen(gpu);
        gpu.finish_gpu();
        EXPECT_FALSE(gpu.no_gpu);
        rendtest::Picture a{640, 480, gpu.pixels}, b{640, 480, cpu.pixels};
        auto agree = rendgpu::compare(a, b, rendgpu::kChannelTolerance);
        if (agree.beyond)
            ADD_FAILURE() << agree.beyond << " pixels disagree; pictures in "
                          << rendgpu::keep_pictures(keep ? "rtt_kept" : "rtt", a, b);
        EXPECT_EQ(gpu.pixels[150 * 640 + 150], rgba(0, 255, 0));
        gpu.release_gpu();
    }
}

} // namespace
