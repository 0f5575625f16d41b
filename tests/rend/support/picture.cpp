// PNG files, hashes and difference pictures for renderer tests.
#include "tests/rend/support/picture.h"

#include "rend/fp_env.h"
#include "tests/rend/support/frame_builders.h"
#include "rend/scene_builder.h"
#include "rend/texture_cache.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace rendtest {

namespace {

// Renders scenes into pictures and then stores, hashes or compares them. build_scene turns
// parameters into a scene, render rasterises that into a Picture, and the result goes on to
// picture_hash, difference or write_png. Pixels are 32-bit words with red in the low byte, and the
// shifts by 8 * k rely on that. File closes its handle when the scope ends, also when write_png
// leaves by an exception.
struct File {
    FILE* f;
    ~File()
    {
        if (f)
            fclose(f);
    }
};

} // namespace

void write_png(const std::string& path, const Picture& p)
{
    File file{fopen(path.c_str(), "wb")};
    if (!file.f)
        throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // Reached when either allocation failed; libpng accepts a pointer to a null png here.
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("libpng: out of memory");
    }
    // With no error handlers given, libpng reports a failure by jumping back here, where setjmp
    // then returns non-zero.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed on " + path);
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(p.width) * 4);
    for (int y = 0; y < p.height; y++) {
        for (int x = 0; x < p.width; x++) {
            uint32_t c = p.at(x, y);
            // Shifting the bytes out gives R, G, B, A order whatever the host's byte order:
            // 0xFF0000FF is written as FF 00 00 FF, opaque red.
            for (int k = 0; k < 4; k++)
                row[size_t(x) * 4 + k] = uint8_t(c >> (8 * k));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

Picture read_png(const std::string& path)
{
    // The simplified read API needs a zeroed struct with its version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("cannot read " + path);
    // Has libpng convert other colour types to four bytes a pixel, so one uint32_t holds one
    // pixel.
    image.format = PNG_FORMAT_RGBA;
    Picture p;
    p.width = int(image.width);
    p.height = int(image.height);
    p.pixels.resize(size_t(p.width) * p.height);
    if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr))
        throw std::runtime_error("cannot decode " + path);
    return p;
}

uint64_t picture_hash(const Picture& p)
{
    uint64_t h = 0xCBF29CE484222325ull;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 0x100000001B3ull;
    };
    // The size goes in first, so the same pixels laid out as 2 x 8 and as 4 x 4 do not feed the
    // same bytes.
    for (int k = 0; k < 4; k++) {
        mix(uint8_t(p.width >> (8 * k)));
        mix(uint8_t(p.height >> (8 * k)));
    }
    for (uint32_t c : p.pixels)
        for (int k = 0; k < 4; k++)
            mix(uint8_t(c >> (8 * k)));
    return h;
}

Picture difference(const Picture& a, const Picture& b)
{
    Picture d;
    d.width = a.width;
    d.height = a.height;
    d.pixels.resize(a.pixels.size());
    for (size_t i = 0; i < a.pixels.size(); i++) {
        // Past the end of b the inverse of ca stands in. c and 255 - c differ by at least 1, so a
        // missing pixel counts as different.
        uint32_t ca = a.pixels[i], cb = i < b.pixels.size() ? b.pixels[i] : ~ca;
        int worst = 0;
        // Covers all four channels, so a difference in alpha alone shows too.
        for (int k = 0; k < 32; k += 8) {
            int diff = std::abs(int((ca >> k) & 0xFF) - int((cb >> k) & 0xFF));
            worst = std::max(worst, diff);
        }
        if (worst == 0) {
            uint32_t r = (ca & 0xFF) / 4, g = ((ca >> 8) & 0xFF) / 4, bl = ((ca >> 16) & 0xFF) / 4;
            d.pixels[i] = rgba(r, g, bl);
        } else {
            // Starting at 128 keeps small differences visible: 1 gives 129, and 127 or more gives
            // 255.
            d.pixels[i] = rgba(uint32_t(std::min(255, 128 + worst)), 0, 0);
        }
    }
    return d;
}

orvex2::rend::Scene build_scene(const std::vector<Param>& params)
{
    orvex2::rend::Scene scene;
    float projection[4] = {};
    orvex2::rend::SceneBuilder builder(scene, projection);
    for (const auto& p : params)
        builder.add_param(p.data());
    return scene;
}

Picture render(const orvex2::rend::Scene& scene, const unsigned* regs, const unsigned char* vram, int width, int height,
               const orvex2::rend::RasterOptions& options, uint32_t fill)
{
    // Held until the function returns, so that the raster call runs under it.
    orvex2::rend::ScopedFpMode mode;
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.assign(size_t(width) * height, fill);
    // A new cache for each call, so nothing cached from other video RAM carries over.
    orvex2::rend::TexCache cache;
    orvex2::rend::raster(scene, regs, vram, cache, p.pixels.data(), width, height, options);
    return p;
}

uint32_t pack_channel(float c)
{
    // Written this way round so that NaN also gives 0; converting it to an integer would be
    // undefined.
    if (!(c > 0))
        return 0;
    if (c >= 1)
        return 255;
    // Adding 0.5 turns truncation into rounding: c = 0.5 gives 127.5 + 0.5 = 128.
    return uint32_t(c * 255.0f + 0.5f);
}

} // namespace rendtest
