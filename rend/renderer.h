// The picture renderer: one captured tile-accelerator frame plus video RAM in, one picture out.
#pragma once

#include "board/ta.h"
#include "rend/scene.h"
#include "rend/smooth_motion.h"
#include "rend/tex_recolour.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct SDL_GPUDevice;
struct SDL_GPUTexture;

namespace orvex2::rend {

// The owner sets the options, calls draw_frame once per picture (several
// times per frame for in-between pictures) and reads the results. Between
// calls the renderer keeps what lives from frame to frame in its State.
// All operations run on the owner's thread; none takes a lock.
class Renderer {
public:
    struct State;

    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Makes the GPU raster once, when use_gpu holds.
    void start_gpu();
    // Forgets everything that ties the next frame to earlier ones; keeps the
    // texture cache, the render-to-texture records and the GPU raster.
    void reset();
    void draw_frame(const orvex2::Ta::Frame& frame, const unsigned char* vram);
    // Every GPU picture in flight is complete when it returns.
    void finish_gpu();
    // Completes the pending render-to-texture picture, if any.
    void read_back();
    // Brings the frame-to-frame state up to a frame whose own picture was not drawn.
    void catch_up(const orvex2::Ta::Frame& frame);
    // Finishes and destroys the GPU raster; a later GPU picture makes a new one.
    void release_gpu();

    // The tile accelerator's background polygon as one group, four vertices
    // and two triangles at the front of the opaque list.
    void add_background_plane(Scene& scene, const unsigned* regs, const unsigned char* vram);
    // Completes or defers pending render-to-texture work, drops records whose
    // video RAM changed, ages them and lays them over video RAM for textures.
    void track_rtts(bool before_picture);

    uint32_t width = 640;
    uint32_t height = 480;
    std::vector<uint32_t> pixels;   // width x height RGBA8 words, red in bits 0-7
    int threads = 1;
    bool shadows = true;
    int scale = 1;
    int supersample = 1;
    int shape = 0;                  // 0 4:3, 1 16:10, 2 16:9, 3 64:27, 4 the custom ratio
    bool use_gpu = false;
    bool gpu_lighting = true;
    SDL_GPUDevice* device = nullptr;
    std::function<SDL_GPUTexture*(int, int)> make_surface;
    bool on_surface = false;        // result: the picture is in the make_surface texture, not in pixels
    bool no_gpu = false;            // result: the GPU was wanted and none could be made
    bool game_wide = false;
    float game_ratio = 0;
    bool hide_hud = false;
    bool hud_force = false;
    bool clear_volumes = false;
    float clear_p1[2] = {0, 0};
    float clear_radius = 0;
    float clear_p2[2] = {0, 0};
    float fraction = 1.0f;          // 0 the previous frame, 1 this one
    bool has_matrix = false;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    TexRecolourList tints;
    bool keep_copies = false;
    bool edges_carried = false;     // result
    bool rtt_frame = false;         // result: rendered to a texture, no picture
    bool keep_in_flight = false;
    bool hand_over = false;
    std::function<void(uint64_t)> picture_ready;
    uint64_t picture_tag = 0;
    bool handed_over = false;       // result: the GPU raster calls picture_ready for this picture
    uint64_t stat_groups = 0;
    uint64_t stat_opaque = 0;
    uint64_t stat_punch = 0;
    uint64_t stat_translucent = 0;
    uint64_t stat_verts = 0;
    uint64_t stat_mod_tris = 0;
    uint64_t stat_models = 0;
    uint64_t stat_ta_groups = 0;
    uint64_t stat_decodes = 0;
    double build_ms = 0;
    double raster_ms = 0;
    double gpu_ms = 0;
    double light_ms = 0;
    std::unique_ptr<State> state;

private:
    struct Counts {
        uint64_t mod_tris = 0;
        uint64_t models = 0;
        uint64_t ta_groups = 0;
    };

    // One frame through a scene builder; keys and tween may be null.
    Counts build_scene(Scene& target, float* projection, const orvex2::Ta::Frame& frame, FrameKeys* cur_keys,
                       const FrameKeys* prev_keys, Tween* tween);
    void draw_to_texture(const unsigned* regs, const unsigned char* vram);
    void size_picture(uint32_t w, uint32_t h);
};

} // namespace orvex2::rend
