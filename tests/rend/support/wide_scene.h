// Scenes for the wide-screen stage's tests: game groups in 640 x 480 space, the
// background plane as frame drawing adds it, textures held by the cache
// itself, and the stage run and drawn on the CPU.
#pragma once

#include "rend/texture_cache.h"
#include "rend/wide_screen.h"
#include "tests/rend/support/frame_builders.h"
#include "tests/rend/support/picture.h"
#include "tests/rend/support/scene_maker.h"

#include <cstdint>
#include <functional>
#include <string>

namespace rendtest {

// Translucent, source alpha over inverse source alpha.
constexpr uint32_t kBlendTsp = (4u << 29) | (5u << 26);
// Translucent and additive: source one, destination one.
constexpr uint32_t kAdditiveTsp = (1u << 29) | (1u << 26);

struct WideScene {
    SceneMaker m;
    Regs regs;
    Vram vram;
    orvex2::rend::TexCache textures;
    orvex2::rend::WideKeep keep;
    orvex2::rend::WideSwitches switches;
    orvex2::rend::WideInputs in;
    uint32_t plane = 0xFFFFFFFFu;   // none until add_plane
    uint32_t next_texture = 0x1000100;

    WideScene();

    // A 2D (tile-accelerator) group; quarn 1 makes it a geometry-unit group.
    uint32_t group(int list, uint32_t tcw = 0, uint32_t tsp = 1u << 29, bool quarn = false);
    // A texture the cache hands out for the returned control word (a
    // renderer-made key, so no video RAM is decoded).
    uint32_t texture(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& texel);
    uint32_t flat_texture(uint32_t rgba_word, uint32_t w = 32, uint32_t h = 32);
    // The background plane as frame drawing adds it: untextured from x -256
    // to 896 (or textured with u 0..1 over the 640 columns), two triangles at
    // the front of the opaque list, after every game group.
    uint32_t add_plane(Colour c, uint32_t tcw = 0, float z = 1e-11f);

    // Runs the stage for the shape; the scene is then in picture space.
    orvex2::rend::WideResult run(int shape);
    // Draws the scene as it stands at scale 1 with the stage's side offset.
    Picture draw(const orvex2::rend::WideResult& r, uint32_t fill = 0xFF000000u);
};

// The PNG goes under dir/tests/rend/wide (dir: the build tree), for looking at.
void keep_picture(const std::string& dir, const std::string& name, const Picture& p);

} // namespace rendtest
