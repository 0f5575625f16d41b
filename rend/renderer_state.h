// The renderer's private state: scenes, texture cache, render-to-texture records, GPU raster.
#pragma once

#include "rend/gpu_raster.h"
#include "rend/renderer.h"
#include "rend/scene.h"
#include "rend/smooth_motion.h"
#include "rend/texture_cache.h"
#include "rend/wide_screen.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvex2::rend {

// A picture the game rendered into video RAM, as the game would find it
// there, kept while the video RAM under it still holds what it held then.
struct RttRecord {
    uint32_t address = 0;
    std::vector<uint8_t> picture;   // 16-bit pixels, rows at the frame's stride
    std::vector<uint8_t> under;     // video RAM at address when it was drawn
    int32_t age = 0;                // frames drawn since
};

// The geometry unit's screen projection: fx, cx, fy, cy.
using Projection = std::array<float, 4>;

// 240 / tan 22.5 degrees (0x4410DA51), the projection before the game's first command.
constexpr float kStartFocal = 579.41119f;
constexpr Projection kStartProjection = {kStartFocal, -320.0f, -kStartFocal, -240.0f};

struct Renderer::State {
    Scene scene;
    Projection projection = kStartProjection;
    TexCache textures;

    std::vector<RttRecord> rtts;
    uint64_t overlays_logged = 0;
    std::vector<uint32_t> rtt_pixels;
    bool rtt_pending = false;
    int32_t rtt_width = 0;
    int32_t rtt_height = 0;
    uint32_t rtt_format = 0;
    int32_t rtt_stride = 0;
    uint32_t rtt_address = 0;
    std::vector<uint8_t> rtt_picture;
    std::vector<uint8_t> rtt_under;
    int32_t rtt_age = 0;
    int32_t rtt_after = 0;

    FrameKeys prev_keys;   // the models of the last frame completed
    FrameKeys cur_keys;    // filled by the build under way
    // A frame has been completed (drawn whole or caught up) since the last
    // reset, so the next in-betweens have a frame to lead from.
    bool have_prev = false;
    Scene next_scene;
    Projection next_projection = kStartProjection;
    Tween tween;   // how next_scene's in-betweens are placed
    const orvex2::Ta::Frame* prebuilt = nullptr;   // compared, never read through
    uint64_t prebuilt_mod_tris = 0;
    uint64_t prebuilt_models = 0;
    uint64_t prebuilt_ta_groups = 0;

    std::unique_ptr<GpuRaster> gpu;
    bool gpu_tried = false;

    // The video RAM and aligned register words of the call under way.
    const unsigned char* vram = nullptr;
    std::array<uint32_t, 8192> regs{};
    // The wide-screen stage's title analysis and the numbers of the side textures it made.
    WideKeep wide;
};

} // namespace orvex2::rend
