// The wide-screen stage: turns a frame composed for 640 x 480 into a picture of the screen shape's width.
#pragma once

#include "rend/scene.h"
#include "rend/texture_cache.h"

#include <cstdint>
#include <cstdio>

namespace orvex2::rend {

// The stage's switches, taken from the environment once per process by
// wide_switches(); tests hand their own.
struct WideSwitches {
    bool no_rows = false;       // ZK4_WS_NOROWS: no strips in pieces
    bool no_backdrop = false;   // ZK4_WS_NOBACKDROP
    bool no_oval = false;       // ZK4_WS_NOOVAL
    bool no_flat = false;       // ZK4_WS_NOFLAT: a 2D cover of 960-1079 is not filled
    bool no_edge = false;       // ZK4_WS_NOEDGE
    bool no_card = false;       // ZK4_WS_NOCARD
    bool rims = false;          // ZK4_WS_RIMS: bottom rims carried whatever lies behind
    bool no_smear = false;      // ZK4_WS_NOSMEAR: edges_carried is never set
    bool black_sides = false;   // ZK4_WS_BLACK_SIDES: no plane sides
    int debug = 0;              // ZK4_WSDBG: 0 off, 1 set, its number when that is higher
    bool pick = false;          // ZK4_PICK
    float pick_x = 0, pick_y = 0;
    FILE* log = stderr;         // where the debug and pick lines go
};

const WideSwitches& wide_switches();

// What lives in the renderer from frame to frame: the keys of the title
// oval's analysis and the numbers of the textures it made.
struct WideKeep {
    uint64_t made_key = 0;          // the layer whose sides were made last
    uint64_t no_vignette_key = 0;   // the last layer found not to be a vignette
    uint64_t made_serial = 0x4000000000000000ull;
};

// Reserved texture-cache keys of the made side pictures.
constexpr uint32_t kMadeLeft = 0x1000000;
constexpr uint32_t kMadeRight = 0x1000001;

struct PictureWidth {
    uint32_t width = 640;
    int32_t side = 0;
};

// The picture width and side band of a shape (custom_ratio for shape 4).
PictureWidth picture_width(int shape, float custom_ratio);

struct WideInputs {
    int shape = 0;
    float custom_ratio = 16.0f / 9.0f;   // the ratio of shape 4
    float shape_ratio = 4.0f / 3.0f;     // the ratio of shape, for a game_ratio of 0
    bool hide_hud = false;
    bool hud_force = false;
    bool has_matrix = false;
    bool game_wide = false;
    float game_ratio = 0;
    uint32_t plane = 0;                  // index of the background plane group
    size_t first_quarn_mod = 0;          // first modifier-volume triangle of the geometry unit
    const unsigned* regs = nullptr;
    const unsigned char* vram = nullptr;
    TexCache* textures = nullptr;
    WideKeep* keep = nullptr;
    const WideSwitches* switches = nullptr;
};

struct WideResult {
    uint32_t width = 640;
    int32_t side = 0;
    bool edges_carried = false;
    bool full_cover = false;
    bool carried = false;
    float picture_depth = 1e30f;
};

// Hides the overlay, adapts the scene to the picture width and shifts it by
// the side width; the pick dump when asked. Positions stay unscaled.
WideResult run_wide_stage(Scene& scene, const WideInputs& in);

// Frame drawing's tail, after the scene was scaled by s: extends the
// background plane into the side bands of a fully covered 2D screen. True
// when the sides were added.
bool add_plane_sides(Scene& scene, uint32_t plane, const WideResult& wide, int s, const WideSwitches& switches);

// Whether the GPU rasteriser paints the side bands in the border colour.
bool decide_fill_sides(const WideResult& wide, bool plane_sides_added, uint32_t x_clip);

// Removes the game's small textured 2D pieces from a frame that shows 3D,
// unless they cover 40 % of the screen and neither force nor has_matrix is set.
void hide_overlay(Scene& scene, uint32_t plane, bool hud_force, bool has_matrix);

// Lists every triangle that covers the point, on out.
void pick_dump(const Scene& scene, float px, float py, FILE* out);

} // namespace orvex2::rend
