// The GPU rasteriser draws the renderer's reference scenes as the CPU
// rasteriser does, within the tolerance of gpu_fixture.h. A picture that
// disagrees is kept, with the CPU's and the difference, beside the test
// output (tests/rend/gpu).
#include "tests/rend/gpu/gpu_fixture.h"
#include "tests/rend/support/reference_frames.h"

#include <gtest/gtest.h>

namespace {

using orvex2::rend::RasterOptions;
using orvex2::rend::Scene;
using rendtest::Picture;

class SceneOnTheGpu : public ::testing::TestWithParam<rendtest::ReferenceScene> {};

TEST_P(SceneOnTheGpu, AgreesWithTheCpuRasteriser)
{
    GPU_DEVICE_OR_SKIP(device);
    const auto& c = GetParam();
    auto f = std::make_unique<rendtest::ReferenceFrame>();
    c.make(*f);
    Scene scene = rendtest::build_scene(f->ta.params);
    if (f->edit)
        f->edit(scene);

    auto raster = rendgpu::raster_on(device);
    ASSERT_NE(raster, nullptr);
    const int w = rendtest::kSceneWidth, h = rendtest::kSceneHeight;
    Picture gpu;
    gpu.width = w;
    gpu.height = h;
    gpu.pixels.assign(size_t(w) * h, 0);
    RasterOptions o;
    o.border = rendtest::kSceneFill;   // the GPU clears to it where the CPU starts from it
    orvex2::rend::TexCache cache;
    ASSERT_TRUE(raster->draw(scene, f->regs.data(), f->vram.data(), cache, gpu.pixels.data(), w, h, o));
    Picture cpu;
    auto a = rendgpu::compare_with_cpu(gpu, scene, f->regs.data(), f->vram.data(), {}, rendtest::kSceneFill, &cpu);
    if (a.beyond)
        ADD_FAILURE() << c.name << ": " << a.beyond << " of " << a.pixels << " pixels disagree; pictures in "
                      << rendgpu::keep_pictures(c.name, gpu, cpu);
}

INSTANTIATE_TEST_SUITE_P(Reference, SceneOnTheGpu, ::testing::ValuesIn(rendtest::reference_scenes()),
                         [](const ::testing::TestParamInfo<rendtest::ReferenceScene>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
