// Milliseconds per picture of the GPU rasteriser beside the CPU rasteriser,
// on the raster benchmark's three synthetic scenes at scale 1 and 2: the CPU
// with 1, 2 and 4 band threads, the GPU completing each picture in draw, and
// the GPU with up to three pictures in flight.
//
//   bench_raster_gpu [PICTURES [SCENE]]   (pictures per figure, default 20; one scene by name)
#include "bench/raster/scenes.h"
#include "platform/gpu/sdl_gpu.h"
#include "rend/fp_env.h"
#include "rend/gpu_raster.h"
#include "rend/raster.h"
#include "rend/scene.h"
#include "rend/texture_cache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using benchscenes::Frame;
using benchscenes::scaled;
using orvex2::rend::Scene;

template <class F>
double ms_per_picture(int pictures, F&& draw)
{
    draw();   // textures, buffers and pipelines made here
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < pictures; i++)
        draw();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / pictures;
}

} // namespace

int main(int argc, char** argv)
{
    int pictures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    SDL_GPUDevice* device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
    if (!device) {
        std::printf("no Vulkan device: %s\n", SDL_GetError());
        return 0;
    }
    auto gpu = orvex2::rend::make_gpu_raster(device);
    if (!gpu) {
        std::printf("no GPU rasteriser on this device\n");
        SDL_DestroyGPUDevice(device);
        return 0;
    }
    orvex2::rend::ScopedFpMode mode;
    std::printf("%-12s %5s %12s %13s %13s %10s %13s\n", "scene", "scale", "cpu 1 thread", "cpu 2 threads",
                "cpu 4 threads", "gpu", "gpu 3 flying");
    for (const auto& named : benchscenes::scenes()) {
        if (argc > 2 && std::strcmp(argv[2], named.name) != 0)
            continue;
        Frame f;
        f.regs[0xBC / 4] = 0xFFFFFFFF;
        named.make(f);
        for (int scale : {1, 2}) {
            Scene s = scaled(f.scene, scale);
            int w = 640 * scale, h = 480 * scale;
            std::vector<unsigned> pixels(size_t(w) * h);
            double cpu[3];
            int threads[3] = {1, 2, 4};
            for (int t = 0; t < 3; t++) {
                orvex2::rend::TexCache cache;
                orvex2::rend::RasterOptions o;
                o.threads = threads[t];
                o.scale = scale;
                cpu[t] = ms_per_picture(pictures, [&] {
                    std::fill(pixels.begin(), pixels.end(), 0xFF000000u);
                    orvex2::rend::raster(s, f.regs.data(), f.vram.data(), cache, pixels.data(), w, h, o);
                });
            }
            orvex2::rend::TexCache cache;
            orvex2::rend::RasterOptions o;
            o.scale = scale;
            double sync = ms_per_picture(pictures, [&] {
                gpu->draw(s, f.regs.data(), f.vram.data(), cache, pixels.data(), w, h, o);
            });
            // Three destinations, so pictures in flight never share one; the
            // last ones are collected inside the timing.
            std::vector<std::vector<unsigned>> out(3, std::vector<unsigned>(size_t(w) * h));
            int next = 0;
            o.keep_in_flight = 1;
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < pictures; i++) {
                gpu->draw(s, f.regs.data(), f.vram.data(), cache, out[size_t(next)].data(), w, h, o);
                next = (next + 1) % 3;
            }
            gpu->collect_all();
            double flying =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / pictures;
            std::printf("%-12s %5d %12.2f %13.2f %13.2f %10.2f %13.2f\n", named.name, scale, cpu[0], cpu[1], cpu[2],
                        sync, flying);
        }
    }
    gpu.reset();
    SDL_DestroyGPUDevice(device);
    return 0;
}
