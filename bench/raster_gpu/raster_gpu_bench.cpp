// Milliseconds per picture of the GPU rasteriser beside the CPU rasteriser,
// on the raster benchmark's three synthetic scenes at scale 1 and 2: the CPU
// with 1, 2 and 4 band threads, the GPU completing each picture in draw, and
// the GPU with up to three pictures in flight. Given a captured frame, the
// whole frame as the program draws and shows it, with either renderer: the
// drawing thread's render (scene build, raster, the GPU's read-back) and
// the presentation of its picture (the upload into the window's streaming
// texture, the copy and the present, through SDL's own renderer).
//
//   bench_raster_gpu [--pictures N] [--scene NAME] [--shape S] [--frames DIR | FRAME_FILE...]
//
// The options are bench_raster's; "frame" as NAME measures the captured
// frame alone. The presentation needs a display (xvfb-run gives one).
#include "bench/raster/frame_files.h"
#include "bench/raster/scenes.h"
#include "platform/gpu/sdl_gpu.h"
#include "rend/fp_env.h"
#include "rend/gpu_raster.h"
#include "rend/raster.h"
#include "rend/renderer.h"
#include "rend/scene.h"
#include "rend/texture_cache.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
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

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A window that shows pictures as the main loop does a new one: uploaded
// into a streaming texture, copied over the window and presented, without
// the program's colour pass, filter or menus.
class Window {
public:
    ~Window()
    {
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        if (video)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool open()
    {
        video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (video)
            window = SDL_CreateWindow("bench_raster_gpu", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
        if (window)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        return renderer != nullptr;
    }
    void present(const uint32_t* pixels, int w, int h)
    {
        if (!texture || w != tw || h != th) {
            if (texture)
                SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, w, h);
            tw = w;
            th = h;
        }
        SDL_UpdateTexture(texture, nullptr, pixels, w * 4);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
    const char* name() const
    {
        SDL_RendererInfo info{};
        return renderer && SDL_GetRendererInfo(renderer, &info) == 0 ? info.name : "none";
    }

private:
    bool video = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int tw = 0, th = 0;
};

// The captured frame through the whole renderer, on the CPU with 2 and 4
// band threads and on the GPU, then presented: milliseconds of each part
// per picture.
bool bench_whole_frame(SDL_GPUDevice* device, const benchframes::Options& o, const std::vector<std::string>& paths)
{
    std::vector<uint8_t> video_ram;
    auto file = std::make_unique<orvex2::FrameFile>();
    if (!benchframes::load_frames(paths, *file, video_ram, "bench_raster_gpu"))
        return false;
    Window window;
    const bool shown = window.open();
    if (!shown)
        std::printf("(no display: %s; the presentation is not measured)\n", SDL_GetError());
    std::printf("\n%-12s %5s %-14s %10s %11s %9s\n", "frame", "scale", "renderer", "render ms", "present ms",
                "whole ms");
    struct Way {
        const char* name;
        bool gpu;
        int threads;
    } const ways[] = {{"cpu 2 threads", false, 2}, {"cpu 4 threads", false, 4}, {"gpu", true, 1}};
    for (int scale : {1, 2})
        for (const Way& way : ways) {
            orvex2::rend::Renderer r;
            r.threads = way.threads;
            r.scale = scale;
            r.shape = o.shape;
            r.use_gpu = way.gpu;
            r.device = device;
            r.start_gpu();
            r.draw_frame(file->frame, video_ram.data());
            r.finish_gpu();
            if (r.rtt_frame) {
                std::fprintf(stderr, "bench_raster_gpu: %s renders to a texture: it has no picture of its own\n",
                             paths.back().c_str());
                return false;
            }
            if (r.no_gpu) {
                std::printf("%-12s %5d %-14s (no GPU rasteriser)\n", "frame", scale, way.name);
                continue;
            }
            if (shown)
                window.present(r.pixels.data(), int(r.width), int(r.height));
            double render = 0, present = 0;
            for (int i = 0; i < o.pictures; i++) {
                auto t0 = std::chrono::steady_clock::now();
                r.draw_frame(file->frame, video_ram.data());
                r.finish_gpu();
                auto t1 = std::chrono::steady_clock::now();
                if (shown)
                    window.present(r.pixels.data(), int(r.width), int(r.height));
                auto t2 = std::chrono::steady_clock::now();
                render += ms_between(t0, t1);
                present += ms_between(t1, t2);
            }
            render /= o.pictures;
            present /= o.pictures;
            std::printf("%-12s %5d %-14s %10.2f %11.2f %9.2f\n", "frame", scale, way.name, render, present,
                        render + present);
        }
    std::printf("(frame: %s, presented by SDL's %s renderer)\n",
                std::filesystem::path(paths.back()).stem().string().c_str(), window.name());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    benchframes::Options o;
    if (int code = benchframes::parse_options(argc, argv, o, "bench_raster_gpu"); code >= 0)
        return code;
    const int pictures = o.pictures;
    std::vector<std::string> paths;
    if (!benchframes::frame_paths(o.files, o.dir, paths, "bench_raster_gpu"))
        return 1;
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
        if (!o.only.empty() && o.only != named.name)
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
    bool fine = true;
    if (!paths.empty() && (o.only.empty() || o.only == "frame"))
        fine = bench_whole_frame(device, o, paths);
    else if (o.only == "frame")
        std::fprintf(stderr, "bench_raster_gpu: no frame files given\n");
    gpu.reset();
    SDL_DestroyGPUDevice(device);
    return fine && !(paths.empty() && o.only == "frame") ? 0 : 1;
}
