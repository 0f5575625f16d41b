// The renderer's life cycle and frame drawing: scene build or in-between, background plane,
// picture size and scale, texture cache set-up, and the raster on the GPU or the CPU.
#include "rend/renderer.h"

#include "rend/fp_env.h"
#include "rend/raster.h"
#include "rend/register_words.h"
#include "rend/renderer_state.h"
#include "rend/scene_builder.h"
#include "rend/wide_screen.h"

#include "game/patches.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace orvex2::rend {

static_assert(std::endian::native == std::endian::little, "frames are read as little-endian words in place");

namespace {

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count()) / 1e6;
}

// The frame keeps its register block as bytes; the stages read aligned words.
void copy_regs(const orvex2::Ta::Frame& frame, std::array<uint32_t, 8192>& out)
{
    static_assert(sizeof(frame.regs) == sizeof(out), "the register block is 32 KB");
    std::memcpy(out.data(), frame.regs.data(), sizeof(out));
}

template <class V>
size_t byte_size(const V& v)
{
    return v.size() * sizeof(*v.data());
}

// ZK4_HIDE_RTT: unset, or a leading number other than 0, lets the clearing
// near points apply to frames rendered into textures too.
bool clear_in_rtt_frames()
{
    static const bool applies = [] {
        const char* text = std::getenv("ZK4_HIDE_RTT");
        if (!text)
            return true;
        char* end = nullptr;
        long v = std::strtol(text, &end, 10);
        return end != text && v != 0;
    }();
    return applies;
}

} // namespace

Renderer::Renderer() : pixels(size_t(640) * 480, 0), state(std::make_unique<State>())
{
}

Renderer::~Renderer()
{
    // The raster may still reference pixel storage and the texture cache.
    if (state)
        state->gpu.reset();
}

void Renderer::start_gpu()
{
    State& s = *state;
    if (!use_gpu || s.gpu_tried)
        return;
    s.gpu_tried = true;
    s.gpu.reset();
    s.gpu = make_gpu_raster(device);
    if (!s.gpu)
        std::fprintf(stderr, "No GPU (Vulkan) device: drawing on the CPU\n");
    no_gpu = !s.gpu;
}

void Renderer::reset()
{
    State& s = *state;
    s.projection = kStartProjection;
    s.next_projection = kStartProjection;
    s.prev_keys = FrameKeys{};
    s.cur_keys = FrameKeys{};
    s.have_prev = false;
    s.prebuilt = nullptr;
    s.scene.clear();
    s.next_scene.clear();
}

void Renderer::finish_gpu()
{
    read_back();
    if (state->gpu)
        state->gpu->collect_all();
}

void Renderer::release_gpu()
{
    State& s = *state;
    if (!s.gpu)
        return;
    read_back();
    s.gpu->collect_all();
    s.gpu.reset();
    s.gpu_tried = false;
}

Renderer::Counts Renderer::build_scene(Scene& target, float* projection, const orvex2::Ta::Frame& frame,
                                       FrameKeys* cur_keys, const FrameKeys* prev_keys, Tween* tween)
{
    Counts c;
    SceneBuilder builder(target, projection);
    builder.cur_keys = cur_keys;
    builder.prev_keys = prev_keys;
    builder.tween = tween;
    builder.view = has_matrix ? matrix : nullptr;
    uint32_t write_address;
    std::memcpy(&write_address, frame.regs.data() + 0x60, 4);
    bool rtt = write_address & (1u << 24);
    builder.clear_volumes = clear_volumes && (!rtt || clear_in_rtt_frames());
    std::memcpy(builder.clear_p1, clear_p1, sizeof clear_p1);
    builder.clear_radius = clear_radius;
    std::memcpy(builder.clear_p2, clear_p2, sizeof clear_p2);
    const auto* params = reinterpret_cast<const unsigned char*>(frame.params.data());
    size_t size = byte_size(frame.params);
    uint32_t words[8];
    for (size_t at = 0; at + 32 <= size; at += 32) {
        std::memcpy(words, params + at, 32);
        builder.add_param(words);
    }
    c.mod_tris = target.mod_tris.size();
    if (!frame.quarn_stream.empty())
        builder.walk_lists(frame.quarn_stream.data(), frame.quarn_stream.size());
    builder.finish();
    c.models = builder.models;
    c.ta_groups = builder.ta_groups;
    return c;
}

void Renderer::catch_up(const orvex2::Ta::Frame& frame)
{
    State& s = *state;
    if (s.prebuilt != &frame) {
        ScopedFpMode fp;
        s.next_scene.clear();
        // Never drawn, so its lighting is never evaluated.
        s.next_scene.defer_lighting = true;
        s.cur_keys.clear();
        build_scene(s.next_scene, s.projection.data(), frame, &s.cur_keys, nullptr, nullptr);
    } else {
        s.projection = s.next_projection;
    }
    s.prev_keys.swap(s.cur_keys);
    s.have_prev = true;
    s.prebuilt = nullptr;
    for (RttRecord& r : s.rtts)
        r.age = r.age < INT32_MAX ? r.age + 1 : r.age;
}

void Renderer::size_picture(uint32_t w, uint32_t h)
{
    // The owner swaps pixels out and hands a vector back; one of the wrong
    // length is replaced rather than drawn past.
    if (width == w && height == h && pixels.size() == size_t(w) * h)
        return;
    width = w;
    height = h;
    pixels.assign(size_t(w) * h, 0);
}

void Renderer::draw_frame(const orvex2::Ta::Frame& frame, const unsigned char* vram)
{
    assert(vram);
    ScopedFpMode fp;
    auto t0 = std::chrono::steady_clock::now();
    State& s = *state;
    s.vram = vram;
    rend::light_ms = 0;
    copy_regs(frame, s.regs);
    const unsigned* regs = s.regs.data();
    bool rtt = reg(regs, 0x60) & (1u << 24);
    // A NaN fraction draws the frame itself.
    bool whole = !(fraction < 1.0f);
    edges_carried = false;
    handed_over = false;
    rtt_frame = rtt;

    Counts counts;
    if (whole && !rtt && s.prebuilt == &frame) {
        // Its in-betweens were drawn before: the build is already there.
        std::swap(s.scene, s.next_scene);
        start_gpu();
        s.prebuilt = nullptr;
        s.projection = s.next_projection;
        counts = {s.prebuilt_mod_tris, s.prebuilt_models, s.prebuilt_ta_groups};
        s.prev_keys.swap(s.cur_keys);
        s.have_prev = true;
    } else {
        s.scene.clear();
        start_gpu();
        bool light = gpu_lighting && use_gpu && s.gpu && s.gpu->can_light();
        s.scene.defer_lighting = light;
        if (whole || rtt)
            s.prebuilt = nullptr;
        if (!whole && !rtt) {
            if (s.prebuilt != &frame) {
                s.next_projection = s.projection;
                s.next_scene.clear();
                s.next_scene.defer_lighting = light;
                s.cur_keys.clear();
                s.tween.clear();
                Counts c = build_scene(s.next_scene, s.next_projection.data(), frame, &s.cur_keys,
                                       s.have_prev ? &s.prev_keys : nullptr, &s.tween);
                s.prebuilt = &frame;
                s.prebuilt_mod_tris = c.mod_tris;
                s.prebuilt_models = c.models;
                s.prebuilt_ta_groups = c.ta_groups;
            }
            // A cut (models that moved much at least a third as many as those
            // that held still) is shown without blending, as is a frame with
            // nothing before it.
            const Tween& t = s.tween;
            bool cut = t.moved != 0 && 4 * t.moved >= t.steady + t.moved;
            float f = (!s.have_prev || cut) ? 1.0f : std::max(fraction, 0.0f);
            SceneBuilder::between(s.next_scene, s.tween, f, s.scene);
            counts = {s.prebuilt_mod_tris, s.prebuilt_models, s.prebuilt_ta_groups};
        } else {
            FrameKeys* keys = rtt ? nullptr : &s.cur_keys;
            if (keys)
                keys->clear();
            counts = build_scene(s.scene, s.projection.data(), frame, keys, nullptr, nullptr);
            if (keys) {
                s.prev_keys.swap(s.cur_keys);
                s.have_prev = true;
            }
        }
    }

    uint32_t plane_index = uint32_t(s.scene.groups.size());
    add_background_plane(s.scene, regs, vram);

    if (rtt) {
        draw_to_texture(regs, vram);
        return;
    }

    // The wide-screen stage edits the scene in 640 x 480 game space and
    // shifts it right by the side width.
    uint32_t sc = uint32_t(std::max(scale, 1));
    const WideSwitches& switches = wide_switches();
    WideInputs wi;
    wi.shape = shape;
    wi.custom_ratio = orvex2::shape_aspect(4);
    wi.shape_ratio = orvex2::shape_aspect(shape);
    wi.hide_hud = hide_hud;
    wi.hud_force = hud_force;
    wi.has_matrix = has_matrix;
    wi.game_wide = game_wide;
    wi.game_ratio = game_ratio;
    wi.plane = plane_index;
    wi.first_quarn_mod = size_t(counts.mod_tris);
    wi.regs = regs;
    wi.vram = vram;
    wi.textures = &s.textures;
    wi.keep = &s.wide;
    wi.switches = &switches;
    WideResult wide = run_wide_stage(s.scene, wi);
    edges_carried = wide.edges_carried;
    uint32_t side_width = uint32_t(wide.side);
    size_picture(wide.width * sc, 480 * sc);

    if (sc > 1) {
        float f = float(sc);
        for (Scene::Vertex& v : s.scene.verts) {
            v.x *= f;
            v.y *= f;
        }
        for (Scene::ModTri& t : s.scene.mod_tris)
            for (int k = 0; k < 3; k++) {
                t.x[k] *= f;
                t.y[k] *= f;
            }
    }
    auto t_built = std::chrono::steady_clock::now();

    track_rtts(true);

    TexCache& textures = s.textures;
    if (textures.tints.get() != tints.get()) {
        textures.tints = tints;
        textures.tint_salt++;
    }
    textures.keep_copies = keep_copies;
    uint64_t decodes_before = textures.decodes;

    uint32_t b = reg(regs, 0x40);
    uint32_t border = ((b >> 16) & 0xFF) | (b & 0xFF00) | ((b & 0xFF) << 16) | 0xFF000000u;
    RasterOptions o;
    o.threads = threads;
    o.shadows = shadows;
    o.supersample = supersample;
    o.x_offset = int32_t(side_width);
    o.scale = int32_t(sc);
    o.border = border;
    bool plane_sides = add_plane_sides(s.scene, plane_index, wide, int(sc), switches);
    bool fill_sides = decide_fill_sides(wide, plane_sides, reg(regs, 0x68));

    start_gpu();
    on_surface = false;
    bool drawn = false;
    if (use_gpu && s.gpu) {
        GpuRaster& gpu = *s.gpu;
        o.force_opaque = 1;
        o.fill_sides = fill_sides;
        o.keep_in_flight = keep_in_flight;
        o.hand_over = hand_over && picture_ready && gpu.can_hand_over();
        SDL_GPUTexture* surface = nullptr;
        if (make_surface && gpu.shares_device())
            surface = make_surface(int(width), int(height));
        o.surface = surface;
        gpu.picture_ready = picture_ready;
        gpu.picture_tag = picture_tag;
        drawn = gpu.draw(s.scene, regs, vram, textures, pixels.data(), int(width), int(height), o);
        // A picture that was not made is neither handed over nor on the
        // surface: the owner must not wait for it nor show the texture.
        if (drawn && s.rtt_pending && o.keep_in_flight && !o.hand_over)
            s.rtt_after++;
        handed_over = drawn && o.hand_over;
        on_surface = drawn && surface;
        gpu_ms = gpu.gpu_ms.load();
    }
    // A picture the GPU could not make is drawn here instead: the buffer
    // still holds an older picture, which must not be shown as this one.
    // The band threads fill the picture with the border, draw it, put the
    // border over the side columns and make it opaque, band by band.
    if (!drawn) {
        s.scene.apply_lighting();
        PictureSteps steps{.fill = true, .side_left = 0, .side_right = int(width), .opaque = true};
        if (fill_sides) {
            steps.side_left = int(std::min(side_width * sc, width));
            steps.side_right = int(std::max(std::min((side_width + 640) * sc, width), uint32_t(steps.side_left)));
        }
        raster(s.scene, regs, vram, textures, pixels.data(), int(width), int(height), o, steps);
    }

    stat_groups = s.scene.groups.size();
    stat_opaque = s.scene.tris[0].size();
    stat_punch = s.scene.tris[4].size();
    stat_translucent = s.scene.tris[2].size();
    stat_verts = s.scene.verts.size();
    stat_mod_tris = s.scene.mod_tris.size();
    stat_models = counts.models;
    stat_ta_groups = counts.ta_groups;
    stat_decodes = textures.decodes - decodes_before;
    auto t_end = std::chrono::steady_clock::now();
    build_ms = ms_between(t0, t_built);
    light_ms = rend::light_ms;
    raster_ms = ms_between(t_built, t_end);
}

} // namespace orvex2::rend
