// A shot of the program's window as the test hooks save it (ZK4PLAY_SHOTS), read back for looking at.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace apptest {

struct WindowShot {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb; // 3 bytes a pixel, rows top to bottom; empty when the file can't be read
    // The bytes of row y added up.
    double row_sum(int y) const
    {
        double s = 0;
        for (size_t i = size_t(y) * size_t(w) * 3; i < size_t(y + 1) * size_t(w) * 3; ++i)
            s += rgb[i];
        return s;
    }
};

inline WindowShot load_window_shot(const std::string& path)
{
    WindowShot c;
    SDL_Surface* raw = SDL_LoadBMP(path.c_str());
    if (!raw)
        return c;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(raw);
    if (!s)
        return c;
    c.w = s->w;
    c.h = s->h;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch;
        c.rgb.insert(c.rgb.end(), row, row + s->w * 3);
    }
    SDL_FreeSurface(s);
    return c;
}

} // namespace apptest
