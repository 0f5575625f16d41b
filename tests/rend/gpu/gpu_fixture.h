// What the GPU tests share: the binary's one Vulkan device (or the reason to
// skip), and pictures compared with the CPU rasteriser's and kept beside the
// test output when they differ.
#pragma once

#include "platform/gpu/sdl_gpu.h"
#include "rend/gpu_raster.h"
#include "rend/raster.h"
#include "rend/scene.h"
#include "tests/rend/support/picture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace rendgpu {

// Made on first use and destroyed at the end of the run; null when this
// machine has no Vulkan device.
SDL_GPUDevice* shared_device();

// A GPU test without a device is skipped, never passed.
#define GPU_DEVICE_OR_SKIP(name)                                                                   \
    SDL_GPUDevice* name = ::rendgpu::shared_device();                                              \
    if (!name)                                                                                     \
    GTEST_SKIP() << "no Vulkan device here: " << SDL_GetError()

// A raster on the shared device.
std::unique_ptr<orvex2::rend::GpuRaster> raster_on(SDL_GPUDevice* device);

// How close the GPU's pictures must come to the CPU's: each channel within
// kChannelTolerance of 255 (the GPU blends in 8-bit steps and rounds its
// own way), and positions within kShift pixels (the GPU snaps vertices to
// 1/256 pixel and interpolates in its own order, which decides pixels whose
// centres lie on an edge or on a texel boundary).
inline constexpr int kChannelTolerance = 2;
inline constexpr float kShift = 1.0f / 128;

struct Agreement {
    int64_t pixels = 0;
    int64_t beyond = 0;   // pixels further off than the tolerance
    int worst = 0;        // the largest channel difference at pixels that agree
};
Agreement compare(const rendtest::Picture& a, const rendtest::Picture& b, int tolerance);

// The CPU rasteriser's picture of the scene, over fill.
rendtest::Picture cpu_picture(const orvex2::rend::Scene& scene, const unsigned* regs, const unsigned char* vram,
                              int width, int height, const orvex2::rend::RasterOptions& options, uint32_t fill);

// Compares a GPU picture with the CPU's pictures of the scene as it is and
// moved by kShift left, right, up and down: a pixel agrees when it is within
// kChannelTolerance of one of them.
Agreement compare_with_cpu(const rendtest::Picture& gpu, const orvex2::rend::Scene& scene, const unsigned* regs,
                           const unsigned char* vram, const orvex2::rend::RasterOptions& options, uint32_t fill,
                           rendtest::Picture* unmoved = nullptr);

// Writes NAME.gpu.png, NAME.cpu.png and NAME.diff.png into the build tree's
// tests/rend/gpu folder; returns where.
std::string keep_pictures(const std::string& name, const rendtest::Picture& gpu, const rendtest::Picture& cpu);

// A texture of the device read back into a picture (4-byte texels, red low).
rendtest::Picture read_texture(SDL_GPUDevice* device, SDL_GPUTexture* texture, int width, int height);

} // namespace rendgpu
