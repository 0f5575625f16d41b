// PNG files of the renderer's pictures.
#include "tools/frame-render/picture_file.h"

#include "settings/atomic_save.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace frame_render {

namespace {

// Turns 32-bit pixels into a PNG held in memory and only then hands the finished bytes to the
// atomic save, so an encoding error never touches the target file. libpng delivers its output
// piece by piece through a callback that appends to a vector. FramePictures keeps one renderer
// across calls: draw fills its picture and tells whether it is one to keep, and save encodes what
// the renderer holds at that time.
void append(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The output goes to memory, so there is nothing to flush.
void no_flush(png_structp) {}

bool encode(std::vector<uint8_t>& out, const uint32_t* pixels, uint32_t width, uint32_t height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null info covers both failures, since it is also null when png is.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Built before setjmp, so a libpng error that jumps back there finds the row alive and it is
    // freed on return.
    std::vector<uint8_t> row(size_t(width) * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append, no_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; y++) {
        const uint32_t* line = pixels + size_t(y) * width;
        // The lowest byte of a pixel is red and the highest alpha: 0xFF336699 is stored as 99 66
        // 33 FF. Shifting keeps this order on any host.
        for (uint32_t x = 0; x < width; x++)
            for (int k = 0; k < 4; k++)
                row[size_t(x) * 4 + size_t(k)] = uint8_t(line[x] >> (8 * k));
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool write_png(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height, std::string& error)
{
    std::vector<uint8_t> bytes;
    // An empty picture is refused here, as PNG allows no zero width or height.
    if (width == 0 || height == 0 || !encode(bytes, pixels, width, height)) {
        error = "couldn't make the PNG picture for " + path;
        return false;
    }
    if (!::save_file_atomically(path, bytes.data(), bytes.size())) {
        // errno is that of the save only if no other call comes in between.
        error = "couldn't write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

FramePictures::FramePictures()
{
    renderer.threads = 4;
}

bool FramePictures::draw(const orvex2::Ta::Frame& frame, const uint8_t* video_ram)
{
    renderer.fraction = 1.0f;
    renderer.draw_frame(frame, video_ram);
    return !renderer.rtt_frame;
}

// Call it after a draw that returned true; the pixels are read as height rows of width values
// without gaps.
bool FramePictures::save(const std::string& path, std::string& error) const
{
    return write_png(path, renderer.pixels.data(), renderer.width, renderer.height, error);
}

} // namespace frame_render
