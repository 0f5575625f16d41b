// PNG files of SDL surfaces, written whole through a temporary name.
#include "platform/sdl/sdl3.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

namespace sdl3 {

namespace {

// Converts a surface to RGBA, encodes it into a byte vector in memory and only then touches the
// disk, so an encoding failure leaves no file behind. libpng hands its output to this callback
// piece by piece, and the io pointer carries the vector that encode was given.
void append(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Must be passed although it does nothing: given a null flush function, libpng falls back to its
// own, which treats the io pointer as a FILE*.
void no_flush(png_structp) {}

// Rows of 4-byte RGBA pixels (R first in memory) into PNG bytes.
bool encode(std::vector<std::uint8_t>& out, const SDL_Surface* rgba)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports errors by jumping back here. `png` and `info` are set before setjmp and not
    // changed until they are destroyed, so both still hold their values after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append, no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rgba->w), static_cast<png_uint_32>(rgba->h), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are stepped by pitch, which may be larger than w * 4.
    for (int y = 0; y < rgba->h; ++y)
        png_write_row(png, static_cast<png_bytep>(rgba->pixels) + static_cast<size_t>(y) * rgba->pitch);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_whole(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the data, so each round goes on from `done`; an
        // interrupted one is simply repeated.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // The data is synced before the rename, so that the final name is not given to a file whose
    // contents have yet to reach the disk.
    bool ok = done == bytes.size() && ::fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even when an earlier
    // step failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

bool save_png(SDL_Surface* surface, const char* path)
{
    if (!surface || !path || surface->w <= 0 || surface->h <= 0) {
        SDL_SetError("no picture to save");
        return false;
    }
    // ABGR8888 holds R, G, B, A in that order in memory on a little-endian host.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
    if (!rgba)
        return false;
    std::vector<std::uint8_t> bytes;
    bool locked = SDL_LockSurface(rgba) == 0;
    bool encoded = locked && encode(bytes, rgba);
    if (locked)
        SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    if (!encoded) {
        SDL_SetError("couldn't make the PNG picture");
        return false;
    }
    if (!write_whole(path, bytes)) {
        SDL_SetError("couldn't write %s: %s", path, std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace sdl3
