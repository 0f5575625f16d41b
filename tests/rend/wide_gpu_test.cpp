// Wide pictures on the GPU rasteriser: the widened scene, its side fills and
// the made side textures come out as on the CPU.
#include "rend/gpu_raster.h"
#include "rend/renderer.h"
#include "tests/rend/gpu/gpu_fixture.h"

#include "tests/rend/support/frame_maker.h"
#include "tests/rend/support/wide_scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using orvex2::rend::Renderer;
using rendtest::rgba;

void expect_agree(const rendtest::Picture& gpu, const rendtest::Picture& cpu, const char* name)
{
    auto agree = rendgpu::compare(gpu, cpu, rendgpu::kChannelTolerance);
    if (agree.beyond)
        ADD_FAILURE() << agree.beyond << " pixels disagree; pictures in " << rendgpu::keep_pictures(name, gpu, cpu);
}

// A bar, a textured square and a plane, 16:9 at scale 2; once with the
// game's usual clip and once with a clip that leaves the side bands to the
// border colour.
TEST(WideGpu, AWideFrameAsOnTheCpu)
{
    GPU_DEVICE_OR_SKIP(device);
    for (int clip_right : {639, 0}) {
        SCOPED_TRACE(clip_right);
        rendtest::Regs regs;
        rendtest::Vram vram;
        rendtest::flat_background(regs, vram, 0xFF203040u);
        regs.clip(0, clip_right, 479);
        regs.border(0x00804020);
        rendtest::TaWriter ta;
        ta.header(rendtest::Pcw{}, rendtest::isp_word(7), rendtest::Tsp{}.word());
        std::vector<rendtest::Vert> bar(4);
        for (int k = 0; k < 4; k++) {
            bar[k].x = k & 1 ? 640.0f : 0.0f;
            bar[k].y = k & 2 ? 40.0f : 0.0f;
            bar[k].packed = 0xFF000000u;
        }
        ta.strip(bar);
        rendtest::textured_square(ta, 0x200000);
        auto frame = rendtest::make_frame(regs, ta.params);

        Renderer cpu, gpu;
        for (Renderer* r : {&cpu, &gpu}) {
            r->shape = 2;
            r->scale = 2;
        }
        gpu.use_gpu = true;
        gpu.device = device;
        cpu.draw_frame(*frame, vram.data());
        gpu.draw_frame(*frame, vram.data());
        gpu.finish_gpu();
        ASSERT_EQ(gpu.width, 1708u);
        rendtest::Picture a{int(gpu.width), int(gpu.height), gpu.pixels};
        rendtest::Picture b{int(cpu.width), int(cpu.height), cpu.pixels};
        expect_agree(a, b, clip_right ? "wide_frame" : "wide_frame_sides");
        uint32_t side = clip_right ? rgba(0x20, 0x30, 0x40) : rgba(0x80, 0x40, 0x20);
        EXPECT_EQ(gpu.pixels[size_t(600) * gpu.width + 5], side);
        gpu.release_gpu();
    }
}

// The title's made sides are textures of the cache's own, under reserved keys.
TEST(WideGpu, MadeSideTexturesAsOnTheCpu)
{
    GPU_DEVICE_OR_SKIP(device);
    rendtest::WideScene w;
    struct Rect {
        float x0, y0, x1, y1;
    } rects[] = {{0, 0, 640, 384}, {0, 224, 640, 480}};
    for (const Rect& r : rects) {
        // Texels a whole number of pixels tall and wide: no pixel centre lies
        // on a texel boundary, where the two rasterisers may round apart.
        uint32_t tex = w.texture(64, 64, [&](uint32_t tx, uint32_t ty) {
            float x = r.x0 + (float(tx) + 0.5f) / 64 * (r.x1 - r.x0);
            float y = r.y0 + (float(ty) + 0.5f) / 64 * (r.y1 - r.y0);
            float d = std::hypot((x - 320) / 330, (y - 240) / 250);
            uint32_t g = uint32_t(250 - 110 * std::clamp((d - 0.5f) / 0.45f, 0.0f, 1.0f));
            return rgba(g, g, g);
        });
        w.m.rect(w.group(2, tex, rendtest::kBlendTsp), r.x0, r.y0, r.x1, r.y1, 1);
    }
    w.add_plane(rendtest::Colour{1, 1, 1, 1});
    auto result = w.run(2);
    ASSERT_TRUE(w.textures.made.count(orvex2::rend::kMadeLeft));
    rendtest::Picture cpu = w.draw(result);

    auto raster = rendgpu::raster_on(device);
    ASSERT_TRUE(raster);
    rendtest::Picture gpu = cpu;
    orvex2::rend::RasterOptions o;
    o.x_offset = result.side;
    o.force_opaque = 1;
    o.border = 0xFF000000u;
    ASSERT_TRUE(raster->draw(w.m.scene, w.regs.data(), w.vram.data(), w.textures, gpu.pixels.data(), gpu.width,
                             gpu.height, o));
    raster->collect_all();
    expect_agree(gpu, cpu, "made_sides");
}

} // namespace
