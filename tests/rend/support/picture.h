// Pictures for renderer tests: PNG files, hashes, difference pictures, and a
// one-call render of tile-accelerator parameters.
#pragma once

#include "rend/raster.h"
#include "rend/scene.h"
#include "tests/rend/support/ta_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rendtest {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;   // RGBA8, red in the low byte
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Throws on failure: a picture that cannot be written is a broken test.
void write_png(const std::string& path, const Picture& picture);
Picture read_png(const std::string& path);

// FNV-1a over the pixels' bytes, with the size mixed in.
uint64_t picture_hash(const Picture& picture);

// Black where two pictures agree, the stronger channel difference in red
// elsewhere, over a dimmed copy of the first picture.
Picture difference(const Picture& a, const Picture& b);

// Every parameter through a fresh builder.
orvex2::rend::Scene build_scene(const std::vector<Param>& params);

// Fills a picture with fill, then rasterises the scene into it.
Picture render(const orvex2::rend::Scene& scene, const unsigned* regs, const unsigned char* vram, int width,
               int height, const orvex2::rend::RasterOptions& options = {}, uint32_t fill = 0xFF000000);

// Where the pixels that `keep` picks (given a pixel's RGBA8 word) lie
// within columns x0..x1 and rows y0..y1 (ends excluded; -1 for the
// picture's edge): their number and centroid, at pixel centres.
struct Spot {
    size_t pixels = 0;
    double x = 0, y = 0;
};
template <class Keep>
Spot find_spot(const Picture& p, Keep keep, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1)
{
    Spot s;
    for (int y = y0; y < (y1 < 0 ? p.height : y1); ++y)
        for (int x = x0; x < (x1 < 0 ? p.width : x1); ++x)
            if (keep(p.at(x, y))) {
                ++s.pixels;
                s.x += x + 0.5;
                s.y += y + 0.5;
            }
    if (s.pixels) {
        s.x /= double(s.pixels);
        s.y /= double(s.pixels);
    }
    return s;
}

// The colour as the pixel pipeline packs a channel: trunc(c x 255 + 0.5) within 0-255.
uint32_t pack_channel(float c);

} // namespace rendtest
