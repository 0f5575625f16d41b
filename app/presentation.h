// The picture on the screen: the turn's pictures taken from the drawing
// thread oldest first, the current one placed in the window in the shape in
// force, the side bars of a wide frame filled, and the screenshots.
#pragma once

#include "app/drawing.h"
#include "app/emu_gate.h"
#include "app/gl_passes.h"
#include "app/screen_filter.h"
#include "settings/settings.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdlib>
#include <string>

struct FRect {
    float x = 0, y = 0, w = 0, h = 0;
};

// The picture's place in an output of ow x oh: the height limited by the
// shape's ratio, the width following the picture's own proportions.
FRect picture_rect(int ow, int oh, float shape_ratio, int picture_w, int picture_h);

// The numbered screenshot files of the data folder's Screenshots folder.
class Screenshots {
public:
    explicit Screenshots(std::string folder) : folder(std::move(folder)) {}
    void request() { requested = true; }
    bool wanted() const { return requested; }
    // The next free name (the counter only grows; from 9,999 on, the number
    // is used whatever is there).
    std::string next_path();
    // Reads the picture's rectangle of the current target and saves it.
    void take(SDL_Renderer* renderer, const FRect& rect);

private:
    std::string folder;
    int counter = 0;
    bool requested = false;
};

struct Presentation {
    Presentation(EmuGate& gate, DrawShared& shared, ShellStats& stats, Screenshots& shots)
        : gate(gate), shared(shared), stats(stats), shots(shots)
    {
    }
    ~Presentation();

    // Takes the turn's pictures (the pacing holds no lock when calling).
    // Returns whether a new picture arrived.
    bool take_pictures(int due, int allowed, bool paused_alone, bool lockstep);
    // Draws the current picture; returns false when there was none to draw.
    bool present_picture(const PictureValues& values, bool upscale_sharp);
    // After a render reset: the textures are made again on first use.
    void render_reset();
    // Every texture let go (shutdown).
    void release();
    // The colour processing was given up on this renderer (the colour rows say so).
    bool colours_given_up() const { return passes.colour_given_up(renderer); }

    SDL_Renderer* renderer = nullptr;
    // The colour processing, the filter and the sharpening follow these settings.
    const Settings* settings = nullptr;
    bool withdrawn = false;
    bool new_picture = false;
    // The last turn due pictures left more waiting than it allowed.
    bool picture_waiting = false;
    FRect rect;

private:
    bool ensure_side_textures();
    void side_fill(const FRect& r);
    bool ensure_offscreen();
    void draw_picture(bool upscale_sharp);

    EmuGate& gate;
    DrawShared& shared;
    ShellStats& stats;
    Screenshots& shots;
    Picture current;
    bool have_picture = false;
    int backlog = 0;
    SDL_Texture* streaming = nullptr;
    int streaming_w = 0, streaming_h = 0;
    SDL_Texture* fill_big = nullptr;
    SDL_Texture* fill_small = nullptr;
    SDL_Texture* offscreen = nullptr;  // the turn's picture before its colour processing
    int offscreen_w = 0, offscreen_h = 0;
    GlPasses passes;
    ScreenFilter filter;
    bool split = std::getenv("ZK4PLAY_UPSCALE_SPLIT") != nullptr;
};
