// Milliseconds per picture and megapixels per second of the CPU rasteriser:
// three synthetic scenes, and a captured frame drawn by the whole CPU
// renderer, at scale 1 and 2 with 1, 2 and 4 band threads.
//
//   bench_raster [--pictures N] [--scene NAME] [--shape S] [--frames DIR | FRAME_FILE...]
//
// N pictures per figure (default 20). S is the renderer's picture shape for
// the captured frame (0 4:3, the default; 2 16:9 as the program draws it
// by default). NAME picks one synthetic scene, or
// "frame" for the captured frame alone. Frame files are what
// `board-run --rom ZIP --frames DIR` writes: they are applied in order, as
// frame-render does, and the last one is drawn; with --frames every
// frame-*.bin of DIR is taken in name order.
#include "bench/raster/scenes.h"
#include "board/frame_file.h"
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

namespace {

using benchscenes::Frame;
using benchscenes::scaled;
using orvex2::rend::Scene;
using Clock = std::chrono::steady_clock;

void usage(FILE* to)
{
    std::fprintf(to, "usage: bench_raster [--pictures N] [--scene NAME] [--shape S] [--frames DIR | FRAME_FILE...]\n");
}

double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void print_line(const char* name, int scale, int threads, double ms, double pixels, const char* extra = "")
{
    std::printf("%-12s %5d %7d %10.2f %8.1f%s\n", name, scale, threads, ms, pixels / ms / 1000.0, extra);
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
                auto t0 = Clock::now();
                for (int i = 0; i < pictures; i++) {
                    std::fill(pixels.begin(), pixels.end(), 0xFF000000u);
                    orvex2::rend::raster(s, f->regs.data(), f->vram.data(), cache, pixels.data(), w, h, o);
                }
                print_line(named.name, scale, threads, ms_since(t0) / pictures, double(w) * h);
            }
        }
    }
}

// The frame files in the order given, or every frame-*.bin of a folder.
bool frame_paths(const std::vector<std::string>& args, const std::string& dir, std::vector<std::string>& out)
{
    out = args;
    if (dir.empty())
        return true;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("frame-", 0) == 0 && entry.path().extension() == ".bin")
            out.push_back(entry.path().string());
    }
    if (ec) {
        std::fprintf(stderr, "bench_raster: %s: %s\n", dir.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(out.begin() + std::ptrdiff_t(args.size()), out.end());
    return true;
}

// The whole CPU renderer on the last frame: build, lighting, wide-screen
// stage and raster, as the drawing thread runs it; the raster's own share
// is given beside it.
bool bench_frame(int pictures, int shape, const std::vector<std::string>& paths)
{
    std::vector<uint8_t> video_ram(size_t(orvex2::kFramePages) * orvex2::kFramePageSize, 0);
    auto file = std::make_unique<orvex2::FrameFile>();
    for (const std::string& path : paths) {
        std::string error;
        if (!orvex2::read_frame_file(path, *file, error)) {
            std::fprintf(stderr, "bench_raster: %s: %s\n", path.c_str(), error.c_str());
            return false;
        }
        orvex2::apply_frame_pages(*file, video_ram.data());
    }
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
            auto t0 = Clock::now();
            for (int i = 0; i < pictures; i++) {
                r.draw_frame(file->frame, video_ram.data());
                raster_ms += r.raster_ms;
            }
            char extra[96];
            std::snprintf(extra, sizeof extra, "   raster %.2f ms, %llu triangles", raster_ms / pictures,
                          static_cast<unsigned long long>(r.stat_opaque + r.stat_punch + r.stat_translucent));
            print_line("frame", scale, threads, ms_since(t0) / pictures, double(r.width) * r.height, extra);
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
    int pictures = 20, shape = 0;
    std::string only, dir;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if ((a == "--pictures" || a == "--scene" || a == "--shape" || a == "--frames") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--pictures")
                pictures = std::max(1, std::atoi(v.c_str()));
            else if (a == "--shape")
                shape = std::clamp(std::atoi(v.c_str()), 0, 4);
            else if (a == "--scene")
                only = v;
            else
                dir = v;
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            usage(stderr);
            return 2;
        } else {
            files.push_back(a);
        }
    }
    std::vector<std::string> paths;
    if (!frame_paths(files, dir, paths))
        return 1;

    orvex2::rend::ScopedFpMode mode;
    std::printf("%-12s %5s %7s %10s %8s\n", "scene", "scale", "threads", "ms/picture", "Mpix/s");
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
