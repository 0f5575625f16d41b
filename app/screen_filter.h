// The screen filter: dark lines between the monitor's rows ("Scanlines"),
// or those with red, green and blue stripes and darker corners ("CRT"), as a
// texture laid over the picture that keeps its average brightness.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

// The filter's texels for a W x H picture rectangle, kind 1 Scanlines or 2
// CRT, ARGB8888. With `doubling` the texture is blended as twice source
// times destination (a texel of one half leaves the picture as it is);
// without it, it only darkens.
std::vector<std::uint32_t> filter_texels(int w, int h, int kind, bool doubling);

class ScreenFilter {
public:
    ~ScreenFilter();
    void draw(SDL_Renderer* renderer, int kind, float x, float y, float w, float h);
    void release();

private:
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0, made_for = 0;
};
