// Milliseconds per picture and megapixels per second of the CPU rasteriser:
// three synthetic scenes at scale 1 and 2 with 1, 2 and 4 band threads.
//
//   bench_raster [PICTURES [SCENE]]   (pictures per figure, default 20; one scene by name)
#include "bench/raster/scenes.h"
#include "rend/fp_env.h"
#include "rend/raster.h"
#include "rend/scene.h"
#include "rend/texture_cache.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace {

using benchscenes::Frame;
using benchscenes::scaled;
using orvex2::rend::Scene;

} // namespace

int main(int argc, char** argv)
{
    int pictures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    orvex2::rend::ScopedFpMode mode;
    std::printf("%-12s %5s %7s %10s %8s\n", "scene", "scale", "threads", "ms/picture", "Mpix/s");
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
            for (int threads : {1, 2, 4}) {
                orvex2::rend::TexCache cache;
                orvex2::rend::RasterOptions o;
                o.threads = threads;
                o.scale = scale;
                // One picture to decode the textures and size the buffers.
                orvex2::rend::raster(s, f.regs.data(), f.vram.data(), cache, pixels.data(), w, h, o);
                auto t0 = std::chrono::steady_clock::now();
                for (int i = 0; i < pictures; i++) {
                    std::fill(pixels.begin(), pixels.end(), 0xFF000000u);
                    orvex2::rend::raster(s, f.regs.data(), f.vram.data(), cache, pixels.data(), w, h, o);
                }
                double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                            pictures;
                std::printf("%-12s %5d %7d %10.2f %8.1f\n", named.name, scale, threads, ms, double(w) * h / ms / 1000.0);
            }
        }
    }
    return 0;
}
