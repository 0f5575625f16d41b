// SDL's two kinds of renderer for the drawing tests: the software one on a surface, and an accelerated one on an offscreen window.
//
// The accelerated renderer takes the premultiplied path of the render
// interface. It comes from SDL's offscreen video driver (Mesa's GL here);
// where the machine has none, the tests that need it report themselves skipped.
#pragma once

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace uitest {

class Renderers {
public:
    Renderers(int w, int h) : width(w), height(h)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            // No offscreen driver: the software renderer still works on a surface.
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            SDL_Init(SDL_INIT_VIDEO);
        }
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        software = SDL_CreateSoftwareRenderer(surface);
        window = SDL_CreateWindow("drawing test", 0, 0, w, h, SDL_WINDOW_HIDDEN);
        if (window)
            accelerated = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        SDL_RendererInfo info{};
        if (accelerated && (SDL_GetRendererInfo(accelerated, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE) ||
                            std::strcmp(info.name, "software") == 0)) {
            SDL_DestroyRenderer(accelerated);
            accelerated = nullptr;
        }
        if (accelerated)
            accelerated_name = info.name;
    }
    ~Renderers()
    {
        if (accelerated)
            SDL_DestroyRenderer(accelerated);
        if (window)
            SDL_DestroyWindow(window);
        SDL_DestroyRenderer(software);
        SDL_FreeSurface(surface);
        SDL_Quit();
    }
    Renderers(const Renderers&) = delete;
    Renderers& operator=(const Renderers&) = delete;

    static void clear(SDL_Renderer* r, Uint8 red, Uint8 green, Uint8 blue)
    {
        SDL_SetRenderDrawColor(r, red, green, blue, 255);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_RenderClear(r);
    }
    // The renderer's whole output, 0xRRGGBB per pixel, rows top to bottom.
    std::vector<Uint32> read(SDL_Renderer* r) const
    {
        std::vector<Uint32> px(size_t(width) * size_t(height));
        SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), width * 4);
        for (Uint32& p : px)
            p &= 0xFFFFFF;
        return px;
    }

    int width, height;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* software = nullptr;
    SDL_Window* window = nullptr;
    SDL_Renderer* accelerated = nullptr; // null where the machine has none
    std::string accelerated_name;
};

inline int channel(Uint32 c, int shift)
{
    return int(c >> shift & 255);
}

// The largest difference of a channel between two colours.
inline int colour_distance(Uint32 a, Uint32 b)
{
    int d = 0;
    for (int s : {0, 8, 16})
        d = std::max(d, std::abs(channel(a, s) - channel(b, s)));
    return d;
}

} // namespace uitest
