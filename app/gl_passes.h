// The presentation's shader passes: the colour processing (a monitor's
// colours, brightness in linear light and a gamma) and the sharpening
// upscaler. SDL2's renderers take no shaders of ours, so both run as small GL
// programs of their own between SDL's draws on its OpenGL renderers; on any
// other renderer they say once that they can't and the picture is drawn plain.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <memory>

struct ColourPreset {
    const char* name;
    float decode_gamma;  // 0: the sRGB curve
    float m[9];          // by rows
};
extern const ColourPreset kColourPresets[6];

// The 48-byte uniform block: three rows of the preset's matrix times the
// brightness in linear light, the decoding exponent in the first row's fourth.
using ColourUniforms = std::array<float, 12>;
ColourUniforms colour_uniforms(int preset, int brightness, int gamma);
// What the colour shader makes of one pixel (channels 0..1).
void colour_pixel(const ColourUniforms& u, const float in[3], float out[3]);

struct GlState;

class GlPasses {
public:
    GlPasses();
    ~GlPasses();
    GlPasses(const GlPasses&) = delete;
    GlPasses& operator=(const GlPasses&) = delete;

    // Draws the source over the whole current target, colour-processed;
    // the result of the final SDL_RenderCopy.
    int colour_pass(SDL_Renderer* renderer, SDL_Texture* source, int preset, int brightness, int gamma);
    // Whether the colour processing was given up on this renderer.
    bool colour_given_up(SDL_Renderer* renderer) const;
    // Draws the picture (pw x ph texels) sharpened into dst; false when this
    // renderer can't, and the caller draws it plain. `clip` limits the draw
    // (render-output pixels) when not null.
    bool sharp_draw(SDL_Renderer* renderer, SDL_Texture* picture, int pw, int ph, const SDL_FRect& dst,
                    const SDL_Rect* clip);
    // Lets go of the programs and the colour pass's target (before the renderer goes).
    void release();

private:
    std::unique_ptr<GlState> gl;
};
