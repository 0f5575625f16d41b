// Milliseconds per picture and megapixels per second of the CPU rasteriser:
// three synthetic scenes, and a captured frame drawn by the whole CPU
// renderer, at scale 1 and 2 with 1, 2 and 4 band threads.
//
//   bench_raster [--pictures N] [--scene NAME] [--shape S] [--frames DIR | FRAME_FILE...]
//
// N pictures per figure (default 20). Beside the wall-clock figure, the
// process's processor time per picture over all its threads, and the
// fastest picture's wall clock: on a shared machine they move much less
// than the mean. S is the renderer's picture shape for
// the captured frame (0 4:3, the default; 2 16:9 as the program draws it
// by default). NAME picks one synthetic scene, or
// "frame" for the captured frame alone. Frame files are what
// `board-run --rom ZIP --frames DIR` writes: they are applied in order, as
// frame-render does, and the last one is drawn; with --frames every
// frame-*.bin of DIR is taken in name order.
#include "bench/raster/frame_files.h"
#include "bench/raster/scenes.h"
#include "rend/fp_env.h"
#include "rend/raster.h"
#include "rend/renderer.h"
#include "rend/scene.h"
#include "rend/texture_cache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

using benchscenes::Frame;
using benchscenes::scaled;
using orvex2::rend::Scene;
using Clock = std::chrono::steady_clock;

double cpu_ms()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Wall-clock and processor time since it was made, and the fastest of
// the pictures timed one by one with picture().
struct Timer {
    Clock::time_point wall = Clock::now();
    double cpu = cpu_ms();
    Clock::time_point last = wall;
    double best = 1e300;
    double wall_ms() const { return std::chrono::duration<double, std::milli>(Clock::now() - wall).count(); }
    double cpu_ms_since() const { return cpu_ms() - cpu; }
    void picture()
    {
        Clock::time_point now = Clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
};

void print_line(const char* name, int scale, int threads, const Timer& t, int pictures, double pixels,
                const char* extra = "")
{
    double ms = t.wall_ms() / pictures, cpu = t.cpu_ms_since() / pictures;
    std::printf("%-12s %5d %7d %10.2f %8.1f %8.2f %8.2f%s\n", name, scale, threads, ms, pixels / ms / 1000.0, cpu,
                t.best, extra);
}

void bench_scenes(int pictures, const std::string& only)
{
    for (const auto& named : benchscenes::scenes()) {
        if (!only.empty() && only != named.name)
            continue;
        auto f = std::make_unique<Frame>();
        f->regs[0xBC / 4] = 0xFFFFFFFF;
        named.make(*f);
        for (int scale : {1, 2}) {
            Scene s = scaled(f->scene, scale);
            int w = 640 * scale, h = 480 * scale;
            std::vector<unsigned> pixels(size_t(w) * h);
            for (int threads : {1, 2, 4}) {
                orvex2::rend::TexCache cache;
                orvex2::rend::RasterOptions o;
                o.threads = threads;
                o.scale = scale;
                // One picture to decode the textures and size the buffers.
                orvex2::rend::raster(s, f->regs.data(), f->vram.data(), cache, pixels.data(), w, h, o);
                Timer t0;
                for (int i = 0; i < pictures; i++) {
                    std::fill(pixels.begin(), pixels.end(), 0xFF000000u);
                    orvex2::rend::raster(s, f->regs.data(), f->vram.data(), cache, pixels.data(), w, h, o);
                    t0.picture();
                }
                print_line(named.name, scale, threads, t0, pictures, double(w) * h);
            }
        }
    }
}

// The whole CPU renderer on the last frame: build, lighting, wide-screen
// stage and raster, as the drawing thread runs it; the raster's own share
// is given beside it.
bool bench_frame(int pictures, int shape, const std::vector<std::string>& paths)
{
    std::vector<uint8_t> video_ram;
    auto file = std::make_unique<orvex2::FrameFile>();
    if (!benchframes::load_frames(paths, *file, video_ram, "bench_raster"))
        return false;
    std::string name = std::filesystem::path(paths.back()).stem().string();
    uint32_t last_width = 0, last_height = 0;
    for (int scale : {1, 2}) {
        for (int threads : {1, 2, 4}) {
            orvex2::rend::Renderer r;
            r.threads = threads;
            r.scale = scale;
            r.shape = shape;
            r.fraction = 1.0f;
            r.draw_frame(file->frame, video_ram.data());
            if (r.rtt_frame) {
                std::fprintf(stderr, "bench_raster: %s renders to a texture: it has no picture of its own\n",
                             paths.back().c_str());
                return false;
            }
            double raster_ms = 0;
            Timer t0;
            for (int i = 0; i < pictures; i++) {
                r.draw_frame(file->frame, video_ram.data());
                raster_ms += r.raster_ms;
                t0.picture();
            }
            char extra[96];
            std::snprintf(extra, sizeof extra, "   raster %.2f ms, %llu triangles", raster_ms / pictures,
                          static_cast<unsigned long long>(r.stat_opaque + r.stat_punch + r.stat_translucent));
            print_line("frame", scale, threads, t0, pictures, double(r.width) * r.height, extra);
            last_width = r.width;
            last_height = r.height;
        }
    }
    std::printf("(frame: %s, %ux%u at scale 2)\n", name.c_str(), last_width, last_height);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    benchframes::Options o;
    if (int code = benchframes::parse_options(argc, argv, o, "bench_raster"); code >= 0)
        return code;
    const int pictures = o.pictures, shape = o.shape;
    const std::string& only = o.only;
    std::vector<std::string> paths;
    if (!benchframes::frame_paths(o.files, o.dir, paths, "bench_raster"))
        return 1;

    orvex2::rend::ScopedFpMode mode;
    std::printf("%-12s %5s %7s %10s %8s %8s %8s\n", "scene", "scale", "threads", "ms/picture", "Mpix/s", "cpu ms",
                "best ms");
    if (only != "frame")
        bench_scenes(pictures, only);
    if (paths.empty()) {
        if (only == "frame")
            std::fprintf(stderr, "bench_raster: no frame files given\n");
        return only == "frame" ? 1 : 0;
    }
    if (only.empty() || only == "frame")
        return bench_frame(pictures, shape, paths) ? 0 : 1;
    return 0;
}
