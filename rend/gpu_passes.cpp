// The GPU rasteriser's draw passes in the chip's order, the stencil scheme
// that carries the modifier volumes, and the graphics pipelines by key.
#include "rend/gpu_passes.h"

#include <algorithm>
#include <cstdio>

namespace orvex2::rend::gpu {

namespace {

// Draws one picture's triangle runs into an open render pass and turns polygon state into cached
// SDL GPU pipelines. draw_picture pushes the shared uniforms, draws lists 0 and 1, then the
// volumes and the shadow pass, then list 2, and ends the pass. The order matters: the first two
// lists leave the depth and stencil bit 7 that the shadow work tests, and list 2 comes later so
// that shadows don't darken it. Pipelines::get supplies each pipeline by key, and draws whose
// pipeline is null are skipped. Stencil references, scissors and blend constants are set at draw
// time and so stay out of the key.
SDL_GPUCompareOp compare_op(int depth_mode)
{
    // The index works as a bit set: 1 accepts less, 2 equal, 4 greater. Mode 6 = 4 + 2 is
    // therefore greater-or-equal and mode 7 accepts everything.
    static const SDL_GPUCompareOp ops[8] = {
        SDL_GPU_COMPAREOP_NEVER,   SDL_GPU_COMPAREOP_LESS,      SDL_GPU_COMPAREOP_EQUAL,
        SDL_GPU_COMPAREOP_LESS_OR_EQUAL, SDL_GPU_COMPAREOP_GREATER, SDL_GPU_COMPAREOP_NOT_EQUAL,
        SDL_GPU_COMPAREOP_GREATER_OR_EQUAL, SDL_GPU_COMPAREOP_ALWAYS,
    };
    return ops[depth_mode & 7];
}

// The chip's source factors: zero, one, destination colour and its
// complement, source alpha and complement, destination alpha and complement.
SDL_GPUBlendFactor source_factor(int code)
{
    static const SDL_GPUBlendFactor f[8] = {
        SDL_GPU_BLENDFACTOR_ZERO,      SDL_GPU_BLENDFACTOR_ONE,
        SDL_GPU_BLENDFACTOR_DST_COLOR, SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_COLOR,
        SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
        SDL_GPU_BLENDFACTOR_DST_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA,
    };
    return f[code & 7];
}

// The destination's: the same, with the source colour in place of the destination's.
SDL_GPUBlendFactor destination_factor(int code)
{
    static const SDL_GPUBlendFactor f[8] = {
        SDL_GPU_BLENDFACTOR_ZERO,      SDL_GPU_BLENDFACTOR_ONE,
        SDL_GPU_BLENDFACTOR_SRC_COLOR, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_COLOR,
        SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
        SDL_GPU_BLENDFACTOR_DST_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA,
    };
    return f[code & 7];
}

// Fills in the stencil half of a pipeline from a StencilMode. The reference value is not part of
// it: the drawing code must set it before any mode that compares or replaces.
void stencil_mode_state(int mode, SDL_GPUDepthStencilState& ds)
{
    struct Mode {
        SDL_GPUCompareOp compare;
        uint8_t compare_mask, write_mask;
        SDL_GPUStencilOp pass;
    };
    // Rows follow the order of StencilMode. With reference 3, row 4 compares only bit 1 (mask
    // 0x02), then replaces only bit 0 (mask 0x01), so shadow is set where the parity is set and
    // the other bits survive.
    static const Mode modes[8] = {
        {SDL_GPU_COMPAREOP_ALWAYS, 0xFF, 0x80, SDL_GPU_STENCILOP_REPLACE},
        {SDL_GPU_COMPAREOP_ALWAYS, 0xFF, 0x00, SDL_GPU_STENCILOP_KEEP},   // the test is off
        {SDL_GPU_COMPAREOP_ALWAYS, 0xFF, 0x02, SDL_GPU_STENCILOP_INVERT},
        {SDL_GPU_COMPAREOP_ALWAYS, 0xFF, 0x02, SDL_GPU_STENCILOP_REPLACE},
        {SDL_GPU_COMPAREOP_EQUAL, 0x02, 0x01, SDL_GPU_STENCILOP_REPLACE},
        {SDL_GPU_COMPAREOP_EQUAL, 0x02, 0x01, SDL_GPU_STENCILOP_ZERO},
        {SDL_GPU_COMPAREOP_ALWAYS, 0xFF, 0x02, SDL_GPU_STENCILOP_ZERO},
        {SDL_GPU_COMPAREOP_EQUAL, 0x81, 0x00, SDL_GPU_STENCILOP_KEEP},
    };
    const Mode& m = modes[mode & 7];
    // The order is stencil fail, pass, depth fail, compare. A pixel that fails either test keeps
    // its stencil, which is what limits parity changes to surfaces that pass the depth test.
    SDL_GPUStencilOpState s{SDL_GPU_STENCILOP_KEEP, m.pass, SDL_GPU_STENCILOP_KEEP, m.compare};
    // Both faces act alike because entry and exit surfaces of a volume must change the parity in
    // the same way.
    ds.front_stencil_state = s;
    ds.back_stencil_state = s;
    ds.compare_mask = m.compare_mask;
    ds.write_mask = m.write_mask;
    ds.enable_stencil_test = mode != kStencilOff;
}

void whole_target_scissor(const PassInputs& in)
{
    SDL_Rect all{0, 0, in.target_w, in.target_h};
    SDL_SetGPUScissor(in.pass, &all);
}

// Gives the texture to bind for a polygon. Each draw binds the sampler slot, so an untextured
// polygon or one whose texture has no entry gets the placeholder instead of null.
SDL_GPUTexture* texture_for(const PassInputs& in, const Poly& p)
{
    if (!p.texture)
        return in.placeholder;
    auto it = in.textures->find(p.texture->serial);
    if (it == in.textures->end())
        return in.placeholder;
    // Marks the entry as used in this picture; the map is reached through a pointer, so it can
    // change although the inputs are const.
    it->second.last_used = in.frame;
    return it->second.texture;
}

void draw_list(const PassInputs& in, int list)
{
    // Bound afresh for each list because modifier_volumes puts its own buffer in vertex slot 0
    // before list 2 is drawn.
    SDL_GPUBufferBinding vertex[2] = {{in.vertices, 0}, {in.lighting, 0}};
    SDL_BindGPUVertexBuffers(in.pass, 0, vertex, 2);
    SDL_BindGPUVertexStorageBuffers(in.pass, 0, &in.light_sets, 1);
    SDL_GPUBufferBinding index{in.indices, 0};
    SDL_BindGPUIndexBuffer(in.pass, &index, SDL_GPU_INDEXELEMENTSIZE_32BIT);
    SDL_GPUGraphicsPipeline* bound = nullptr;
    bool scissored = false;
    for (const Run& r : *in.runs[list]) {
        Poly& p = (*in.polys)[r.poly];
        p.pass = list;
        // Only the opaque list follows the polygon's own depth settings. The others compare
        // greater-or-equal; punch-through always writes depth and translucent never does.
        int depth_mode = list == 0 ? p.depth_mode : 6;
        bool depth_write = list == 0 ? p.depth_write : list == 1;
        int stencil = list == 2 ? kStencilOff : kStencilShadowBit;
        SDL_GPUGraphicsPipeline* pipeline =
            in.pipelines->get(kScenePipeline, p.src_instr, p.dst_instr, p.plain_write, depth_mode, depth_write, stencil);
        // Skipping before any other state is touched keeps bound and scissored true to what the
        // pass really has.
        if (!pipeline)
            continue;
        if (pipeline != bound) {
            SDL_BindGPUGraphicsPipeline(in.pass, pipeline);
            bound = pipeline;
        }
        // The replace operation writes 128 or 0 through mask 0x80, so a polygon without shadows
        // also clears the bit left by one drawn earlier at the same pixel.
        if (list != 2)
            SDL_SetGPUStencilReference(in.pass, p.shadow ? 128 : 0);
        // Cuts the rectangle to the target. For x0 = 64, x1 = 704 and a target 640 wide, the
        // scissor starts at 64 and is 576 wide.
        if (p.clip_mode == 2) {
            int x = std::max(0, p.x0), y = std::max(0, p.y0);
            SDL_Rect r{x, y, std::min(p.x1, in.target_w) - x, std::min(p.y1, in.target_h) - y};
            SDL_SetGPUScissor(in.pass, &r);
            // The scissor stays in force for later draws, so the next unclipped run has to put the
            // whole target back.
            scissored = true;
        } else if (scissored) {
            whole_target_scissor(in);
            scissored = false;
        }
        // Copies the leading kPolyUniformBytes of the record as they lie in memory, so the order
        // of Poly's first fields must agree with the shader's uniform block.
        SDL_PushGPUFragmentUniformData(in.cmd, 0, &p, uint32_t(kPolyUniformBytes));
        SDL_GPUTextureSamplerBinding t{texture_for(in, p), in.sampler};
        SDL_BindGPUFragmentSamplers(in.pass, 0, &t, 1);
        // Indices already count from the start of the vertex buffer, hence vertex offset 0. With
        // one instance from 0, lighting data stepped per instance stays on record 0.
        SDL_DrawGPUIndexedPrimitives(in.pass, r.count, 1, r.first, 0, 0);
    }
    if (scissored)
        whole_target_scissor(in);
}

// Draws the kept triangles of [first, first + count) in stretches.
void draw_volume_triangles(const PassInputs& in, uint64_t first, uint64_t count, uint32_t cull_mode)
{
    const auto& tris = in.scene->mod_tris;
    // Cuts the range to the triangles that exist; a start beyond them leaves the loop nothing to
    // do.
    uint64_t end = std::min<uint64_t>(first + count, tris.size());
    uint64_t run = first;
    // The extra step at i == end flushes the last stretch. With five triangles from 0 and number 2
    // rejected, this draws 6 vertices from 0 and then 6 from 9.
    for (uint64_t i = first; i <= end; i++) {
        if (i < end && volume_triangle_kept(tris[i], cull_mode))
            continue;
        if (i > run)
            SDL_DrawGPUPrimitives(in.pass, uint32_t(3 * (i - run)), 1, uint32_t(3 * run), 0);
        run = i + 1;
    }
}

// Binds a pipeline that never writes depth, for volumes and the shadow pass. On false the previous
// pipeline is still bound, so the caller must not draw.
bool bind(const PassInputs& in, int kind, int depth_mode, int stencil_mode)
{
    SDL_GPUGraphicsPipeline* p = in.pipelines->get(kind, 0, 0, false, depth_mode, false, stencil_mode);
    if (p)
        SDL_BindGPUGraphicsPipeline(in.pass, p);
    return p != nullptr;
}

// A volume is a run of records closed by one of mode 1 (inclusion) or 2
// (exclusion). Its surfaces in front of the scene flip the parity bit, so
// the bit ends up set inside; the close folds it into the shadow bit and
// clears it again.
void modifier_volumes(const PassInputs& in)
{
    SDL_GPUBufferBinding vertex{in.volumes, 0};
    SDL_BindGPUVertexBuffers(in.pass, 0, &vertex, 1);
    // Negative means that no volume is open; otherwise it is the first triangle of the open one.
    int64_t start = -1;
    for (const Scene::ModVolume& rec : in.scene->mods[0]) {
        // An empty record is passed over before its mode is read, so it neither opens nor closes a
        // volume.
        if (rec.count == 0)
            continue;
        uint32_t mode = rec.isp >> 29;
        if (start < 0)
            start = rec.first;
        // Toggling makes two surfaces over a pixel cancel out, while setting leaves the bit on
        // however many there are.
        int parity = mode != 0 && rec.volume == 0 ? kStencilSetParity : kStencilToggleParity;
        if (bind(in, kVolumePipeline, 4, parity)) {
            SDL_SetGPUStencilReference(in.pass, 2);
            draw_volume_triangles(in, rec.first, rec.count, (rec.isp >> 27) & 3);
        }
        if (mode != 1 && mode != 2)
            continue;
        // The close covers the whole volume, not just its last record: records at 10 with 4
        // triangles and at 14 with 2 give from = 10 and count = 6.
        uint64_t end = uint64_t(rec.first) + rec.count;
        uint64_t from = uint64_t(start);
        uint64_t count = end > from ? end - from : 0;
        // Depth is ignored and no face is culled, so every pixel the parity draws could have
        // touched is reached. Overlapping triangles do no harm, as setting or clearing bit 0 twice
        // changes nothing.
        if (bind(in, kVolumePipeline, 7, mode == 1 ? kStencilInclude : kStencilExclude)) {
            // Both references carry bit 1 for the parity test; only 3 also has bit 0, the value
            // that inclusion writes.
            SDL_SetGPUStencilReference(in.pass, mode == 1 ? 3 : 2);
            draw_volume_triangles(in, from, count, 0);
        }
        // Without this, leftover parity would leak into the next volume. The operation writes
        // zero, so the reference doesn't matter.
        if (bind(in, kVolumePipeline, 7, kStencilClearParity))
            draw_volume_triangles(in, from, count, 0);
        start = -1;
    }
    // Pixels whose polygon takes shadows (bit 7) and lie in shadow (bit 0)
    // get their colour times the shadow intensity; alpha is kept.
    if (bind(in, kFullScreenPipeline, 7, kStencilShadowPass)) {
        SDL_SetGPUStencilReference(in.pass, 0x81);
        float s = in.shadow_scale;
        SDL_SetGPUBlendConstants(in.pass, SDL_FColor{s, s, s, 1.0f});
        SDL_DrawGPUPrimitives(in.pass, 3, 1, 0, 0);
    }
}

} // namespace

// Packs kind in bits 0-1, source 2-4, destination 5-7, plain 8, depth mode 9-11, depth write 12
// and stencil 13-15. A scene pipeline with factors 4 and 5, depth mode 6, no depth write and
// stencil 1 gives 0x2CB0.
uint64_t Pipelines::key(int kind, int src, int dst, bool plain, int depth_mode, bool depth_write, int stencil_mode,
                        bool lighting)
{
    uint64_t k = uint64_t(kind & 3) | uint64_t(src & 7) << 2 | uint64_t(dst & 7) << 5 | uint64_t(plain) << 8 |
                 uint64_t(depth_mode & 7) << 9 | uint64_t(depth_write) << 12 | uint64_t(stencil_mode & 7) << 13;
    // Lighting changes only the scene's vertex input, so the other kinds share one pipeline for
    // both settings.
    if (kind == kScenePipeline && lighting)
        k |= 1ull << 24;
    return k;
}

SDL_GPUGraphicsPipeline* Pipelines::get(int kind, int src, int dst, bool plain, int depth_mode, bool depth_write,
                                        int stencil_mode)
{
    uint64_t k = key(kind, src, dst, plain, depth_mode, depth_write, stencil_mode, lighting);
    auto it = cache.find(k);
    if (it != cache.end())
        return it->second;
    SDL_GPUGraphicsPipeline* p = make(kind, src, dst, plain, depth_mode, depth_write, stencil_mode);
    if (!p)
        std::fprintf(stderr, "sdl gpu: pipeline: %s\n", SDL_GetError());
    // Failures are stored too, so a pipeline that can't be made is tried and reported once, not at
    // every draw.
    cache.emplace(k, p);
    return p;
}

void Pipelines::release_all()
{
    for (auto& [k, p] : cache)
        if (p)
            SDL_ReleaseGPUGraphicsPipeline(device, p);
    // The handles are dead after release; emptying the cache makes the next get create new ones.
    cache.clear();
}

// Builds a pipeline from its key's values plus the shaders, device and depth format. Those members
// are not in the key, so changing them calls for release_all first.
SDL_GPUGraphicsPipeline* Pipelines::make(int kind, int src, int dst, bool plain, int depth_mode, bool depth_write,
                                         int stencil_mode) const
{
    SDL_GPUGraphicsPipelineCreateInfo info{};
    SDL_GPUColorTargetDescription colour{};
    colour.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    SDL_GPUColorTargetBlendState& blend = colour.blend_state;
    blend.color_blend_op = SDL_GPU_BLENDOP_ADD;
    blend.alpha_blend_op = SDL_GPU_BLENDOP_ADD;

    SDL_GPUVertexBufferDescription buffers[2] = {};
    SDL_GPUVertexAttribute attributes[8] = {};
    if (kind == kScenePipeline) {
        info.vertex_shader = scene_vertex;
        info.fragment_shader = scene_fragment;
        // 52 bytes are position 12, texture coordinates 8 and two four-float values of 16 each;
        // the attribute offsets below must follow the same layout.
        buffers[0] = {0, 52, SDL_GPU_VERTEXINPUTRATE_VERTEX, 0};
        // Without GPU lighting every vertex reads the one record that switches it off.
        buffers[1] = {1, 32, lighting ? SDL_GPU_VERTEXINPUTRATE_VERTEX : SDL_GPU_VERTEXINPUTRATE_INSTANCE, 0};
        attributes[0] = {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 0};
        attributes[1] = {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 12};
        attributes[2] = {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 20};
        attributes[3] = {3, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 36};
        attributes[4] = {4, 1, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 0};
        attributes[5] = {5, 1, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 12};
        attributes[6] = {6, 1, SDL_GPU_VERTEXELEMENTFORMAT_UINT, 24};
        attributes[7] = {7, 1, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT, 28};
        info.vertex_input_state = {buffers, 2, attributes, 8};
        if (!plain) {
            blend.enable_blend = true;
            // One code drives colour and alpha alike, so the target's alpha is blended too and
            // later destination-alpha factors see the result.
            blend.src_color_blendfactor = blend.src_alpha_blendfactor = source_factor(src);
            blend.dst_color_blendfactor = blend.dst_alpha_blendfactor = destination_factor(dst);
        }
    } else if (kind == kVolumePipeline) {
        info.vertex_shader = volume_vertex;
        info.fragment_shader = volume_fragment;
        buffers[0] = {0, 12, SDL_GPU_VERTEXINPUTRATE_VERTEX, 0};
        attributes[0] = {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 0};
        info.vertex_input_state = {buffers, 1, attributes, 1};
        // The mask counts only when enabled; a zero mask then lets volumes change the stencil
        // without touching the picture.
        blend.enable_color_write_mask = true;
        blend.color_write_mask = 0;
    } else {
        info.vertex_shader = fullscreen_vertex;
        info.fragment_shader = black_fragment;
        blend.enable_blend = true;
        blend.src_color_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
        // The shader's output is multiplied by zero and the target by the blend constant: at 0.5 a
        // channel of 200 becomes 100.
        blend.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_CONSTANT_COLOR;
        blend.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ZERO;
        blend.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    }
    info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
    // Culling has already been done on the CPU, by add_runs and volume_triangle_kept.
    info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
    info.rasterizer_state.front_face = SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE;
    info.rasterizer_state.enable_depth_clip = false;
    info.multisample_state.sample_count = SDL_GPU_SAMPLECOUNT_1;
    info.depth_stencil_state.enable_depth_test = true;
    info.depth_stencil_state.enable_depth_write = depth_write;
    info.depth_stencil_state.compare_op = compare_op(depth_mode);
    stencil_mode_state(stencil_mode, info.depth_stencil_state);
    info.target_info.color_target_descriptions = &colour;
    info.target_info.num_color_targets = 1;
    info.target_info.depth_stencil_format = depth_format;
    info.target_info.has_depth_stencil_target = true;
    return SDL_CreateGPUGraphicsPipeline(device, &info);
}

void draw_picture(const PassInputs& in)
{
    whole_target_scissor(in);
    SDL_PushGPUVertexUniformData(in.cmd, 0, &in.vuni, sizeof(VUni));
    // Fragment slot 1 holds for the whole picture; slot 0 is left to the Poly that draw_list
    // pushes for each run.
    SDL_PushGPUFragmentUniformData(in.cmd, 1, in.funi, sizeof(FUni));
    draw_list(in, 0);
    draw_list(in, 1);
    // The translucent modifier volumes are not drawn.
    if (in.shadows && !in.scene->mods[0].empty())
        modifier_volumes(in);
    draw_list(in, 2);
    SDL_EndGPURenderPass(in.pass);
}

} // namespace orvex2::rend::gpu
