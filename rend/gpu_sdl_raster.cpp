// The GPU rasteriser on the SDL GPU API: creation, the sequence of one
// picture (uploads, the render pass, the resolve, the blit or download), the
// three slots of pictures in flight and the read-back thread.
#include "rend/gpu_raster.h"

#include "platform/gpu/sdl_gpu.h"
#include "rend/gpu_passes.h"
#include "rend/gpu_prepare.h"
#include "rend/gpu_shaders.h"
#include "rend/lighting.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace orvex2::rend {

namespace {

using gpu::GpuTexture;
using gpu::Poly;
using gpu::Run;

// What one submitted picture needs until it is completed: the buffer its pixels are read back
// into, the fence that tells when the GPU is done, and the caller's destination. draw() fills a
// slot and complete() empties it, on the caller's thread or on the read-back thread. The download
// buffer stays with the slot and is reused.
struct Slot {
    SDL_GPUTransferBuffer* download = nullptr;
    uint32_t capacity = 0;
    SDL_GPUFence* fence = nullptr;
    unsigned* pixels = nullptr;
    int width = 0, height = 0;
    RasterOptions options;
    uint64_t tag = 0;
    // Taken just before the command buffer is submitted; complete() subtracts it to fill gpu_ms.
    std::chrono::steady_clock::time_point submitted;
    // Read and written under the raster's mutex. The other fields need no lock, because draw()
    // writes them before another thread can learn of the slot through read_back.
    bool busy = false;
};

// A colour and a depth texture of one size, supersampling included. Either both exist or neither
// does; choose_targets() clears the whole pair when one of them cannot be made.
struct TargetPair {
    SDL_GPUTexture* colour = nullptr;
    SDL_GPUTexture* depth = nullptr;
    uint32_t width = 0, height = 0;
    // The value of target_uses when the pair was last chosen. 0 means never used or cleared, so
    // such a pair is replaced first.
    uint64_t last_use = 0;
};

// A GPU buffer with its size in bytes. capacity is 0 whenever buffer is null, which makes grow()
// try again at the next picture.
struct Buffer {
    SDL_GPUBuffer* buffer = nullptr;
    uint32_t capacity = 0;
};

// Splits a pixel whose red is in the lowest byte: 0xFF0080FF gives red 1.0, green 128/255 and blue
// 0. The pixel's own top byte is ignored and alpha is passed in, since the render pass clears with
// the border's alpha but the blit to a surface clears with 1.
SDL_FColor colour_of(uint32_t pixel, float alpha)
{
    return {float(pixel & 0xFF) / 255.0f, float((pixel >> 8) & 0xFF) / 255.0f, float((pixel >> 16) & 0xFF) / 255.0f,
            alpha};
}

// Draws each picture with one command buffer and one of three slots. draw() and the collect
// methods belong to the caller's thread; the read-back thread runs read_back_loop() and, through
// it, complete(). The two meet in slots[].busy, read_back, announcing, stop and ready_copy, all
// guarded by the mutex.
class SdlGpuRaster : public GpuRaster {
public:
    ~SdlGpuRaster() override;

    bool draw(const Scene& scene, const unsigned* regs, const unsigned char* vram, TexCache& textures,
              unsigned* pixels, int width, int height, const RasterOptions& options) override;
    void collect_oldest() override;
    uint32_t in_flight() override { return uint32_t(flying.size()); }
    bool all_done() override;
    void collect_all() override;
    bool can_light() override { return true; }
    bool shares_device() override { return !own_device; }

    SDL_GPUDevice* device = nullptr;
    bool own_device = true;
    bool video_initialised = false;
    bool msl = false;
    SDL_GPUShader* shaders[gpu::kShaderCount] = {};
    SDL_GPUSampler* sampler = nullptr;
    SDL_GPUTexture* placeholder = nullptr;
    SDL_GPUTextureFormat depth_format = SDL_GPU_TEXTUREFORMAT_INVALID;
    // Three sizes can be kept at once, so a caller that switches between a few picture sizes does
    // not recreate its targets each time.
    TargetPair pairs[3];
    // Borrowed from the pair chosen last; the pairs own the textures, so these two are never
    // released themselves.
    SDL_GPUTexture* colour_target = nullptr;
    SDL_GPUTexture* depth_target = nullptr;
    SDL_GPUTexture* resolve = nullptr;
    uint32_t resolve_w = 0, resolve_h = 0;
    SDL_GPUGraphicsPipeline* resolve_pipeline = nullptr;
    Buffer vertex_buffer, index_buffer, volume_buffer, lighting_buffer, light_set_buffer;
    bool gpu_lighting = false;
    SDL_GPUTransferBuffer* upload = nullptr;
    uint32_t upload_capacity = 0;
    Slot slots[3];
    std::deque<int> flying;     // kept in flight, oldest first; the caller's thread only
    std::deque<int> read_back;  // handed to the read-back thread, under the mutex
    int announcing = 0;         // taken by the read-back thread, picture_ready not yet returned; under the mutex
    std::mutex mutex;
    // Shared by three kinds of waiters: take_slot(), collect_all() and the read-back thread. It is
    // therefore signalled with notify_all, as notify_one could wake a waiter whose condition has
    // not changed.
    std::condition_variable wake;
    std::thread reader;
    bool stop = false;
    // The callback the read-back thread uses, copied from picture_ready under the mutex at each
    // hand-over, so that the thread never touches the public member.
    std::function<void(uint64_t)> ready_copy;
    gpu::Pipelines pipelines;
    // Keyed by the texture's serial, and owner of the GPU textures in it. An entry must hold
    // uploaded texels, or be in created and get them from the picture being built.
    std::unordered_map<uint64_t, GpuTexture> gpu_textures;
    uint32_t frame = 0;
    uint64_t target_uses = 0;

    // Work areas, emptied per picture with their capacity kept.
    std::vector<Poly> polys;
    std::vector<uint32_t> indices;
    std::vector<Run> runs[3];
    std::vector<Scene::Tri> sorted, sort_scratch;
    std::vector<float> volume_verts;
    // A GPU texture made for the current picture whose texels are still to be sent. source points
    // at the texture cache's own data, which must stay in place until draw() has copied the texels
    // into the upload buffer.
    struct Created {
        SDL_GPUTexture* texture;
        const Texture* source;
        uint64_t serial;
    };
    std::vector<Created> created;

private:
    void make_textures();
    void forget_created();
    bool grow(Buffer& b, uint32_t need, SDL_GPUBufferUsageFlags usage);
    int take_slot();
    void complete(int slot);
    bool choose_targets(uint32_t w, uint32_t h);
    void resolve_pass(SDL_GPUCommandBuffer* cmd, int k, int width, int height);
    void read_back_loop();
};

// Shuts down in dependency order: the read-back thread first, as it uses the device and the slots,
// then everything made on the device, then the device itself if it is owned, and the video
// subsystem last. It also cleans up after make_gpu_raster() gives up halfway, hence the null
// checks.
SdlGpuRaster::~SdlGpuRaster()
{
    if (reader.joinable()) {
        collect_all();
        {
            // stop is set under the mutex so that the thread cannot test it, miss the change and
            // then sleep through the notification.
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        reader.join();
    }
    if (device) {
        // The GPU may still be working on pictures in flight; their fences are released next
        // without being waited for one by one.
        SDL_WaitForGPUIdle(device);
        for (Slot& s : slots)
            if (s.fence)
                SDL_ReleaseGPUFence(device, s.fence);
        pipelines.release_all();
        if (resolve_pipeline)
            SDL_ReleaseGPUGraphicsPipeline(device, resolve_pipeline);
        if (resolve)
            SDL_ReleaseGPUTexture(device, resolve);
        for (auto& [serial, t] : gpu_textures)
            SDL_ReleaseGPUTexture(device, t.texture);
        for (SDL_GPUShader* s : shaders)
            if (s)
                SDL_ReleaseGPUShader(device, s);
        if (placeholder)
            SDL_ReleaseGPUTexture(device, placeholder);
        if (sampler)
            SDL_ReleaseGPUSampler(device, sampler);
        for (TargetPair& p : pairs) {
            if (p.colour)
                SDL_ReleaseGPUTexture(device, p.colour);
            if (p.depth)
                SDL_ReleaseGPUTexture(device, p.depth);
        }
        for (Buffer* b : {&vertex_buffer, &index_buffer, &volume_buffer, &lighting_buffer, &light_set_buffer})
            if (b->buffer)
                SDL_ReleaseGPUBuffer(device, b->buffer);
        if (upload)
            SDL_ReleaseGPUTransferBuffer(device, upload);
        for (Slot& s : slots)
            if (s.download)
                SDL_ReleaseGPUTransferBuffer(device, s.download);
        if (own_device)
            SDL_DestroyGPUDevice(device);
    }
    if (video_initialised)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// ---- textures, buffers, slots and targets ----

void SdlGpuRaster::make_textures()
{
    created.clear();
    for (const auto& list : runs)
        for (const Run& r : list) {
            const Texture* t = polys[r.poly].texture;
            if (!t)
                continue;
            // A serial found here needs no upload. That covers textures kept from earlier pictures
            // and also a second run in this picture with the same texture, so each new texture
            // enters created only once.
            auto it = gpu_textures.find(t->serial);
            if (it != gpu_textures.end()) {
                it->second.last_used = frame;
                continue;
            }
            // A texture whose texels do not fill its levels is never sent.
            bool whole = t->levels >= 1 && t->levels <= 11;
            // Later code copies each level straight from its offset without checking again, so the
            // bounds are settled here. With an 8 x 8 level at offset 0 and a 4 x 4 level at offset
            // 64, texels must hold at least 64 + 16 = 80 entries. The sum is taken in 64 bits so
            // that it cannot wrap.
            for (uint32_t i = 0; whole && i < t->levels; i++)
                whole = uint64_t(t->level_offset[i]) + uint64_t(t->level_width[i]) * t->level_height[i] <=
                        t->texels.size();
            if (!whole)
                continue;
            SDL_GPUTextureCreateInfo info{};
            info.type = SDL_GPU_TEXTURETYPE_2D;
            // An integer format, which the shaders read texel by texel; the GPU cannot filter it.
            // The placeholder uses the same format so that either fits the binding.
            info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UINT;
            info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
            info.width = t->width;
            info.height = t->height;
            info.layer_count_or_depth = 1;
            info.num_levels = t->levels;
            info.sample_count = SDL_GPU_SAMPLECOUNT_1;
            SDL_GPUTexture* g = SDL_CreateGPUTexture(device, &info);
            if (!g)
                continue;   // drawn with the placeholder
            gpu_textures[t->serial] = {g, frame};
            created.push_back({g, t, t->serial});
        }
}

// A picture that is dropped after its textures were made never uploads
// them; they must not stay in the map as if they held texels.
void SdlGpuRaster::forget_created()
{
    for (const Created& c : created) {
        gpu_textures.erase(c.serial);
        SDL_ReleaseGPUTexture(device, c.texture);
    }
    created.clear();
}

// Makes sure b holds at least need bytes. The old contents are not carried over, which is fine
// because draw() uploads each buffer's data anew for each picture. SDL puts off freeing a released
// buffer until the command buffers using it have finished, so pictures in flight are not
// disturbed.
bool SdlGpuRaster::grow(Buffer& b, uint32_t need, SDL_GPUBufferUsageFlags usage)
{
    if (b.buffer && b.capacity >= need)
        return true;
    if (b.buffer)
        SDL_ReleaseGPUBuffer(device, b.buffer);
    // Half as much again, so that slowly growing scenes do not reallocate at each picture: 10,000
    // bytes give 15,000, and 1,000 bytes give the minimum of 4,096. The product is formed in 64
    // bits and capped before it is narrowed.
    uint32_t capacity = std::max<uint32_t>(4096, uint32_t(std::min<uint64_t>(uint64_t(need) * 3 / 2, UINT32_MAX)));
    SDL_GPUBufferCreateInfo info{usage, capacity};
    b.buffer = SDL_CreateGPUBuffer(device, &info);
    b.capacity = b.buffer ? capacity : 0;
    return b.buffer != nullptr;
}

// Returns the index of a slot that is not busy, blocking if there is none. It does not mark the
// slot; draw() does so after a successful submit. That works because only the caller's thread
// takes slots.
int SdlGpuRaster::take_slot()
{
    for (;;) {
        std::unique_lock lock(mutex);
        for (int i = 0; i < 3; i++)
            if (!slots[i].busy)
                return i;
        if (!flying.empty()) {
            // complete() locks the same mutex, which is not recursive, so it has to be free before
            // collect_oldest() is called.
            lock.unlock();
            collect_oldest();
            continue;
        }
        // Reached when all three slots are with the read-back thread. complete() signals after it
        // clears busy, and the loop then looks again.
        wake.wait(lock);
    }
}

// Finishes one submitted picture: waits for its fence, copies the pixels out unless the picture
// went to a surface, paints the side borders and frees the slot. The caller's pixels must stay
// valid until then. Exactly one thread may call it for a given submission, the one that took the
// index from flying or read_back.
void SdlGpuRaster::complete(int i)
{
    Slot& s = slots[i];
    if (s.fence) {
        SDL_WaitForGPUFences(device, true, &s.fence, 1);
        SDL_ReleaseGPUFence(device, s.fence);
        s.fence = nullptr;
    }
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - s.submitted);
    // Wall-clock milliseconds since the submit. For a picture kept in flight this includes the
    // time it lay waiting to be collected.
    gpu_ms.store(double(ns.count()) / 1000000.0);
    const RasterOptions& o = s.options;
    if (!o.surface) {
        uint32_t opaque = o.force_opaque ? 0xFF000000u : 0;
        size_t n = size_t(s.width) * size_t(s.height);
        if (auto* from = static_cast<const uint32_t*>(SDL_MapGPUTransferBuffer(device, s.download, false))) {
            // The download was laid out with rows of exactly width pixels, so the picture can be
            // copied as one run of width x height values.
            for (size_t p = 0; p < n; p++)
                s.pixels[p] = from[p] | opaque;
            SDL_UnmapGPUTransferBuffer(device, s.download);
        }
        if (o.fill_sides) {
            int64_t scale = std::max(o.scale, 1);
            int64_t left = std::min<int64_t>(s.width, int64_t(o.x_offset) * scale);
            // The game picture is 640 columns wide before scaling. With x_offset 107, scale 2 and
            // width 1708, left is 214 and right is (107 + 640) x 2 = 1494, so columns 0 to 213 and
            // 1494 to 1707 get the border colour. The limits keep both fills inside the row when
            // the offset or scale does not match the width.
            int64_t right = std::clamp<int64_t>((int64_t(o.x_offset) + 640) * scale, 0, s.width);
            uint32_t border = o.border | opaque;
            for (int y = 0; y < s.height; y++) {
                unsigned* row = s.pixels + size_t(y) * s.width;
                std::fill(row, row + std::max<int64_t>(left, 0), border);
                std::fill(row + right, row + s.width, border);
            }
        }
    }
    {
        // This comes last: once busy is false, draw() may reuse the slot at once, so nothing below
        // may read s.
        std::lock_guard lock(mutex);
        s.busy = false;
    }
    wake.notify_all();
}

// Sets colour_target and depth_target to a pair of exactly w x h, reusing one if possible and
// otherwise replacing the least recently used. On failure both are null and the pair is left
// empty.
bool SdlGpuRaster::choose_targets(uint32_t w, uint32_t h)
{
    TargetPair* pick = nullptr;
    for (TargetPair& p : pairs)
        if (p.colour && p.depth && p.width == w && p.height == h) {
            pick = &p;
            break;
        }
    if (!pick) {
        pick = &pairs[0];
        // The comparison is strict, so the first of equals wins. With last uses 5, 0 and 7 the
        // second pair is taken, the unused one.
        for (TargetPair& p : pairs)
            if (p.last_use < pick->last_use)
                pick = &p;
        if (pick->colour)
            SDL_ReleaseGPUTexture(device, pick->colour);
        if (pick->depth)
            SDL_ReleaseGPUTexture(device, pick->depth);
        SDL_GPUTextureCreateInfo info{};
        info.type = SDL_GPU_TEXTURETYPE_2D;
        info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
        info.width = w;
        info.height = h;
        info.layer_count_or_depth = 1;
        info.num_levels = 1;
        info.sample_count = SDL_GPU_SAMPLECOUNT_1;
        pick->colour = SDL_CreateGPUTexture(device, &info);
        info.format = depth_format;
        info.usage = SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET;
        pick->depth = pick->colour ? SDL_CreateGPUTexture(device, &info) : nullptr;
        if (!pick->colour || !pick->depth) {
            if (pick->colour)
                SDL_ReleaseGPUTexture(device, pick->colour);
            *pick = {};
            colour_target = depth_target = nullptr;
            return false;
        }
        pick->width = w;
        pick->height = h;
    }
    // Incremented before use, so a pair in use never has the value 0 that marks an empty one.
    pick->last_use = ++target_uses;
    colour_target = pick->colour;
    depth_target = pick->depth;
    return true;
}

// Reduces the supersampled colour target to the picture's size by drawing a full-screen triangle
// into resolve, with the factor k as its uniform. The texture is remade when the size changes and
// the pipeline is built at the first need. If either is missing it returns without drawing, and
// draw() tests the same two members to decide which image to use.
void SdlGpuRaster::resolve_pass(SDL_GPUCommandBuffer* cmd, int k, int width, int height)
{
    if (resolve && (resolve_w != uint32_t(width) || resolve_h != uint32_t(height))) {
        SDL_ReleaseGPUTexture(device, resolve);
        resolve = nullptr;
    }
    if (!resolve) {
        SDL_GPUTextureCreateInfo info{};
        info.type = SDL_GPU_TEXTURETYPE_2D;
        info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
        info.width = uint32_t(width);
        info.height = uint32_t(height);
        info.layer_count_or_depth = 1;
        info.num_levels = 1;
        info.sample_count = SDL_GPU_SAMPLECOUNT_1;
        resolve = SDL_CreateGPUTexture(device, &info);
        resolve_w = resolve ? uint32_t(width) : 0;
        resolve_h = resolve ? uint32_t(height) : 0;
    }
    if (!resolve_pipeline) {
        // No vertex input is described: the vertex shader has to produce the three corners without
        // any vertex buffer.
        SDL_GPUGraphicsPipelineCreateInfo info{};
        SDL_GPUColorTargetDescription colour{};
        colour.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        info.vertex_shader = shaders[gpu::kFullScreenVertex];
        info.fragment_shader = shaders[gpu::kResolveFragment];
        info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
        info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
        info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
        info.rasterizer_state.front_face = SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE;
        info.multisample_state.sample_count = SDL_GPU_SAMPLECOUNT_1;
        info.target_info.color_target_descriptions = &colour;
        info.target_info.num_color_targets = 1;
        resolve_pipeline = SDL_CreateGPUGraphicsPipeline(device, &info);
        if (!resolve_pipeline)
            std::fprintf(stderr, "sdl gpu: antialiasing: %s\n", SDL_GetError());
    }
    if (!resolve || !resolve_pipeline)
        return;
    SDL_GPUColorTargetInfo target{};
    target.texture = resolve;
    target.load_op = SDL_GPU_LOADOP_DONT_CARE;
    target.store_op = SDL_GPU_STOREOP_STORE;
    // An earlier picture in flight may still be reading resolve. Cycling lets SDL switch to other
    // storage instead of overwriting it, and the old contents are not needed since the triangle
    // covers the whole image.
    target.cycle = true;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &target, 1, nullptr);
    if (!pass)
        return;
    SDL_BindGPUGraphicsPipeline(pass, resolve_pipeline);
    SDL_GPUTextureSamplerBinding source{colour_target, sampler};
    SDL_BindGPUFragmentSamplers(pass, 0, &source, 1);
    gpu::RUni r{k, {0, 0, 0}};
    SDL_PushGPUFragmentUniformData(cmd, 0, &r, sizeof r);
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    SDL_EndGPURenderPass(pass);
}

// ---- one picture ----

bool SdlGpuRaster::draw(const Scene& scene, const unsigned* regs, const unsigned char* vram, TexCache& textures,
                        unsigned* pixels, int width, int height, const RasterOptions& options)
{
    // Counts each call, even one that is refused below. Texture ages are measured in this count.
    frame++;
    if (width <= 0 || height <= 0 || (!pixels && !options.surface))
        return false;
    int scale = std::max(options.scale, 1);
    int k = gpu::supersample_factor(options.supersample, width, height);
    int target_w = width * k, target_h = height * k;
    gpu::FUni funi = gpu::fragment_uniforms(regs);
    double threshold = gpu::cull_threshold(regs, scale);
    textures.begin_frame();

    polys.clear();
    // One Poly per group, in the same order, so a group's index is also its Poly's. Clip
    // rectangles are in target pixels, hence scale x k: scale 2 with k 3 makes 6 target pixels per
    // game pixel.
    for (const Scene::Group& g : scene.groups)
        polys.push_back(gpu::make_poly(g, textures, vram, regs, target_w, target_h, scale * k, options.x_offset));
    // The scene is const, so the translucent list is sorted in a copy. Sorting must come before
    // add_runs(), because runs join consecutive triangles and fix the drawing order.
    sorted = scene.tris[2];
    sort_by_depth(sorted, sort_scratch);
    indices.clear();
    for (auto& r : runs)
        r.clear();
    // The three lists share one index array, and each run remembers where in it it starts. Their
    // order here, opaque, punch-through and translucent, matches the pass numbers of Poly.
    gpu::add_runs(scene, scene.tris[0], polys, width, height, target_w, target_h, threshold, indices, runs[0]);
    gpu::add_runs(scene, scene.tris[4], polys, width, height, target_w, target_h, threshold, indices, runs[1]);
    gpu::add_runs(scene, sorted, polys, width, height, target_w, target_h, threshold, indices, runs[2]);
    volume_verts.clear();
    for (const Scene::ModTri& t : scene.mod_tris)
        for (int v = 0; v < 3; v++) {
            volume_verts.push_back(t.x[v]);
            volume_verts.push_back(t.y[v]);
            volume_verts.push_back(t.z[v]);
        }
    // Uses the picture's size and not the target's, as scene positions are picture pixels whatever
    // k is. For a width of 640 the factor is 0.003125, which maps x = 640 to 2, the full width of
    // clip space.
    gpu::VUni vuni{{2.0f / float(width), 2.0f / float(height), 1.0f,
                    soft_highlights.load(std::memory_order_relaxed) ? 1.0f : 0.0f}};
    gpu_lighting = scene.defer_lighting;
    pipelines.lighting = gpu_lighting;
    // Needs the finished runs and polys, so that only textures of triangles that will be drawn are
    // created, and it must precede the size sums below, which count the new texels.
    make_textures();

    // Sections of the upload buffer, in this order.
    auto bytes = [](const auto& v) { return uint64_t(v.size()) * sizeof(v[0]); };
    // Each section has a minimum size, so an empty list still gives a buffer that can be created,
    // uploaded to and bound.
    uint64_t vert_bytes = std::max<uint64_t>(16, bytes(scene.verts));
    uint64_t index_bytes = std::max<uint64_t>(16, bytes(indices));
    uint64_t volume_bytes = std::max<uint64_t>(16, bytes(volume_verts));
    // 32 bytes is one lighting record. With deferred lighting there is one for each vertex, even
    // if the scene supplies fewer; otherwise a single record is sent to keep the buffer filled.
    uint64_t light_bytes = gpu_lighting && !scene.verts.empty() ? 32 * uint64_t(scene.verts.size()) : 32;
    uint64_t set_bytes = std::max<uint64_t>(1344, bytes(scene.gpu_lights));
    uint64_t tex_bytes = 0;
    for (const Created& c : created)
        for (uint32_t i = 0; i < c.source->levels; i++)
            tex_bytes += uint64_t(c.source->level_width[i]) * c.source->level_height[i] * 4;
    uint64_t total = vert_bytes + index_bytes + volume_bytes + light_bytes + set_bytes + tex_bytes;
    uint64_t picture_bytes = uint64_t(width) * uint64_t(height) * 4;
    // Capping both at half the 32-bit range leaves room for the growth by one half below: three
    // quarters of the range still fits in 32 bits, as do all offsets into the upload buffer.
    if (total > UINT32_MAX / 2 || picture_bytes > UINT32_MAX / 2) {
        std::fprintf(stderr, "sdl gpu: buffers: a picture of %llu bytes of data is too big\n",
                     (unsigned long long)(total + picture_bytes));
        forget_created();
        return false;
    }
    // Each grow() runs even after one has failed, because ok stands on the right of the &&.
    // Failures are dealt with together further down.
    bool ok = grow(vertex_buffer, uint32_t(vert_bytes), SDL_GPU_BUFFERUSAGE_VERTEX);
    ok = grow(index_buffer, uint32_t(index_bytes), SDL_GPU_BUFFERUSAGE_INDEX) && ok;
    ok = grow(volume_buffer, uint32_t(volume_bytes), SDL_GPU_BUFFERUSAGE_VERTEX) && ok;
    ok = grow(lighting_buffer, uint32_t(light_bytes), SDL_GPU_BUFFERUSAGE_VERTEX) && ok;
    ok = grow(light_set_buffer, uint32_t(set_bytes), SDL_GPU_BUFFERUSAGE_GRAPHICS_STORAGE_READ) && ok;
    if (!upload || upload_capacity < total) {
        if (upload)
            SDL_ReleaseGPUTransferBuffer(device, upload);
        uint32_t capacity = std::max<uint32_t>(65536, uint32_t(total * 3 / 2));
        SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, capacity};
        upload = SDL_CreateGPUTransferBuffer(device, &info);
        upload_capacity = upload ? capacity : 0;
    }

    // The slot is not marked busy until the submit has succeeded, so the failing returns below
    // have nothing to give back. This may block until an older picture is completed.
    int si = take_slot();
    Slot& slot = slots[si];
    if (!slot.download || slot.capacity < picture_bytes) {
        if (slot.download)
            SDL_ReleaseGPUTransferBuffer(device, slot.download);
        uint32_t capacity = std::max<uint32_t>(65536, uint32_t(picture_bytes * 3 / 2));
        SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, capacity};
        slot.download = SDL_CreateGPUTransferBuffer(device, &info);
        slot.capacity = slot.download ? capacity : 0;
    }
    if (!ok || !upload || !slot.download) {
        std::fprintf(stderr, "sdl gpu: buffers: %s\n", SDL_GetError());
        forget_created();
        return false;
    }
    if (!choose_targets(uint32_t(target_w), uint32_t(target_h))) {
        std::fprintf(stderr, "sdl gpu: targets: %s\n", SDL_GetError());
        forget_created();
        return false;
    }

    // Mapped with cycling: if an earlier picture's copy from this buffer is still pending, SDL
    // supplies other storage and that data is left intact.
    auto* out = static_cast<uint8_t*>(SDL_MapGPUTransferBuffer(device, upload, true));
    if (!out) {
        forget_created();
        return false;
    }
    uint64_t at = 0;
    // Writes n bytes of data at the current position, fills the rest of the section with zeros and
    // moves on by the whole section. Without modifier volumes n is 0 and section is 16, so 16 zero
    // bytes are written and at still advances by 16, in step with the offsets used by the copy
    // pass.
    auto put = [&](const void* data, uint64_t n, uint64_t section) {
        if (n)
            std::memcpy(out + at, data, n);
        if (section > n)
            std::memset(out + at + n, 0, section - n);
        at += section;
    };
    put(scene.verts.data(), bytes(scene.verts), vert_bytes);
    put(indices.data(), bytes(indices), index_bytes);
    put(volume_verts.data(), bytes(volume_verts), volume_bytes);
    {
        // A record names a light set the GPU has, or none; anything else
        // would read outside the light-set buffer.
        uint32_t sets = uint32_t(std::min<size_t>(scene.light_sets.size(), scene.gpu_lights.size() / 336));
        // Records beyond those the scene supplies are filled with light set -1, the value of
        // kNoLightSet, so that each vertex has a valid record.
        size_t records = light_bytes / 32;
        size_t copied = gpu_lighting ? std::min(scene.vert_lights.size(), records) : 0;
        auto* l = reinterpret_cast<Scene::VertLight*>(out + at);
        for (size_t i = 0; i < records; i++) {
            if (i < copied) {
                l[i] = scene.vert_lights[i];
                uint32_t set = uint32_t(l[i].light_set);
                // The top bit is left out of the range check and kept in the record. With 5 sets
                // listed but 1,008 light entries, sets is min(5, 3) = 3: 2 and 0x80000002 are
                // kept, while 3 becomes -1.
                if (set != gpu::kNoLightSet && (set & 0x7FFFFFFFu) >= sets)
                    l[i].light_set = -1;
            } else {
                l[i] = Scene::VertLight{{0, 0, 0}, {0, 0, 0}, -1, 0};
            }
        }
        at += light_bytes;
    }
    put(scene.gpu_lights.data(), bytes(scene.gpu_lights), set_bytes);
    // Remembers where the texels start. The copy pass goes through created in the same order with
    // the same sizes, so both loops reach the same offsets.
    uint64_t tex_at = at;
    for (const Created& c : created)
        for (uint32_t i = 0; i < c.source->levels; i++) {
            uint64_t n = uint64_t(c.source->level_width[i]) * c.source->level_height[i] * 4;
            std::memcpy(out + at, c.source->texels.data() + c.source->level_offset[i], n);
            at += n;
        }
    SDL_UnmapGPUTransferBuffer(device, upload);

    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    if (!cmd) {
        forget_created();
        return false;
    }
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    // The start of each section, which must follow the order of the put() calls above. Sections of
    // 160, 48, 16, 32 and 1,344 bytes start at 0, 160, 208, 224 and 256.
    uint64_t offsets[5] = {0, vert_bytes, vert_bytes + index_bytes, vert_bytes + index_bytes + volume_bytes,
                           vert_bytes + index_bytes + volume_bytes + light_bytes};
    uint64_t sizes[5] = {vert_bytes, index_bytes, volume_bytes, light_bytes, set_bytes};
    Buffer* targets[5] = {&vertex_buffer, &index_buffer, &volume_buffer, &lighting_buffer, &light_set_buffer};
    for (int b = 0; b < 5; b++) {
        SDL_GPUTransferBufferLocation from{upload, uint32_t(offsets[b])};
        SDL_GPUBufferRegion to{targets[b]->buffer, 0, uint32_t(sizes[b])};
        // Cycled, as pictures in flight may still read the buffer's previous contents. The
        // textures below are not: they were created for this picture, and cycling between levels
        // could lose those already written.
        SDL_UploadToGPUBuffer(copy, &from, &to, true);
    }
    at = tex_at;
    for (const Created& c : created)
        for (uint32_t i = 0; i < c.source->levels; i++) {
            uint32_t w = c.source->level_width[i], h = c.source->level_height[i];
            SDL_GPUTextureTransferInfo from{upload, uint32_t(at), w, h};
            SDL_GPUTextureRegion to{c.texture, i, 0, 0, 0, 0, w, h, 1};
            SDL_UploadToGPUTexture(copy, &from, &to, false);
            at += uint64_t(w) * h * 4;
        }
    SDL_EndGPUCopyPass(copy);

    SDL_GPUColorTargetInfo colour{};
    colour.texture = colour_target;
    colour.clear_color = colour_of(options.border, float(options.border >> 24) / 255.0f);
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    // The same target pair may belong to a picture still in flight. Both textures are cleared at
    // the start of the pass, so nothing is lost by moving to other storage.
    colour.cycle = true;
    SDL_GPUDepthStencilTargetInfo depth{};
    depth.texture = depth_target;
    depth.clear_depth = 0.0f;
    depth.load_op = SDL_GPU_LOADOP_CLEAR;
    depth.store_op = SDL_GPU_STOREOP_DONT_CARE;
    depth.stencil_load_op = SDL_GPU_LOADOP_CLEAR;
    depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
    depth.cycle = true;
    depth.clear_stencil = 0;
    if (SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &colour, 1, &depth)) {
        gpu::PassInputs in;
        in.cmd = cmd;
        in.pass = pass;
        in.scene = &scene;
        in.polys = &polys;
        for (int l = 0; l < 3; l++)
            in.runs[l] = &runs[l];
        in.vertices = vertex_buffer.buffer;
        in.indices = index_buffer.buffer;
        in.volumes = volume_buffer.buffer;
        in.lighting = lighting_buffer.buffer;
        in.light_sets = light_set_buffer.buffer;
        in.textures = &gpu_textures;
        in.frame = frame;
        in.placeholder = placeholder;
        in.sampler = sampler;
        in.vuni = vuni;
        in.funi = &funi;
        in.target_w = target_w;
        in.target_h = target_h;
        in.shadows = options.shadows;
        // Takes the low byte of the register as a fraction of 256: 0x80 gives 0.5, and the largest
        // value, 0xFF, stays just below 1.
        in.shadow_scale = float(regs[0x74 / 4] & 0xFF) / 256.0f;
        in.pipelines = &pipelines;
        gpu::draw_picture(in);
    }
    SDL_GPUTexture* picture = colour_target;
    if (k > 1) {
        resolve_pass(cmd, k, width, height);
        // Without its resolve the picture is the target's top-left corner.
        if (resolve && resolve_pipeline)
            picture = resolve;
    }
    if (options.surface) {
        auto* surface = static_cast<SDL_GPUTexture*>(options.surface);
        int64_t x0 = 0, w = width;
        if (options.fill_sides) {
            // Only the game's columns are copied; the blit's clear gives the sides the border
            // colour. With x_offset 107, scale 2 and width 1708, x0 is 214 and w is 1494 - 214 =
            // 1280. This matches the borders complete() paints for pictures that go to memory.
            x0 = std::min<int64_t>(width, int64_t(options.x_offset) * scale);
            w = std::max<int64_t>(0, std::min<int64_t>(width, (int64_t(options.x_offset) + 640) * scale) - x0);
            x0 = std::max<int64_t>(0, x0);
        }
        if (w > 0) {
            SDL_GPUBlitInfo blit{};
            blit.source = {picture, 0, 0, uint32_t(x0), 0, uint32_t(w), uint32_t(height)};
            blit.destination = {surface, 0, 0, uint32_t(x0), 0, uint32_t(w), uint32_t(height)};
            blit.load_op = SDL_GPU_LOADOP_CLEAR;
            blit.clear_color = colour_of(options.border, 1.0f);
            blit.flip_mode = SDL_GPU_FLIP_NONE;
            blit.filter = SDL_GPU_FILTER_NEAREST;
            blit.cycle = false;
            SDL_BlitGPUTexture(cmd, &blit);
        }
    } else {
        SDL_GPUCopyPass* down = SDL_BeginGPUCopyPass(cmd);
        SDL_GPUTextureRegion from{picture, 0, 0, 0, 0, 0, uint32_t(width), uint32_t(height), 1};
        // Rows are packed to exactly width pixels, which the copy in complete() relies on.
        SDL_GPUTextureTransferInfo to{slot.download, 0, uint32_t(width), uint32_t(height)};
        SDL_DownloadFromGPUTexture(down, &from, &to);
        SDL_EndGPUCopyPass(down);
    }

    slot.submitted = std::chrono::steady_clock::now();
    // The fence is wanted for surface pictures too: it tells complete() when the slot may be used
    // again.
    slot.fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    if (!slot.fence) {
        std::fprintf(stderr, "sdl gpu: submit: %s\n", SDL_GetError());
        // The commands did not run, so the new textures never received their texels and have to
        // leave the map.
        forget_created();
        return false;
    }
    slot.pixels = pixels;
    slot.width = width;
    slot.height = height;
    slot.options = options;
    slot.tag = picture_tag;
    {
        std::lock_guard lock(mutex);
        // Set before the slot enters either queue. Were it set afterwards, the read-back thread
        // could complete the picture first and the slot would then stay busy for good.
        slot.busy = true;
    }

    // Handing over takes precedence over keep_in_flight and needs a callback; without one the
    // picture falls through to the other two ways. The thread is started at the first hand-over,
    // so a caller that never uses it has no extra thread.
    if (options.hand_over && picture_ready) {
        if (!reader.joinable())
            reader = std::thread(&SdlGpuRaster::read_back_loop, this);
        {
            std::lock_guard lock(mutex);
            ready_copy = picture_ready;
            read_back.push_back(si);
        }
        wake.notify_all();
    } else if (options.keep_in_flight) {
        flying.push_back(si);
    } else {
        complete(si);
    }

    // Many textures: those unused for a while go.
    if (gpu_textures.size() > 2048)
        for (auto it = gpu_textures.begin(); it != gpu_textures.end();) {
            // The unsigned difference stays right when the frame counter wraps. At frame 1000 a
            // texture last used at 759 is 241 frames old and goes, while one last used at 760
            // stays. Textures of the current picture have age 0.
            if (frame - it->second.last_used > 240) {
                SDL_ReleaseGPUTexture(device, it->second.texture);
                it = gpu_textures.erase(it);
            } else {
                ++it;
            }
        }
    return true;
}

// ---- collection and the read-back thread ----

void SdlGpuRaster::collect_oldest()
{
    if (flying.empty())
        return;
    int i = flying.front();
    flying.pop_front();
    complete(i);
}

// Only asks each fence and never blocks. It is true when nothing is kept in flight, and it says
// nothing about pictures handed to the read-back thread.
bool SdlGpuRaster::all_done()
{
    for (int i : flying)
        if (slots[i].fence && !SDL_QueryGPUFence(device, slots[i].fence))
            return false;
    return true;
}

// Must not be called from picture_ready: announcing is still raised while that call runs, so the
// read-back thread would wait for itself.
void SdlGpuRaster::collect_all()
{
    while (!flying.empty())
        collect_oldest();
    // A slot is free again before its picture_ready call is made; the owner
    // may let go of what that call touches once this returns, so the calls
    // are waited for too.
    std::unique_lock lock(mutex);
    wake.wait(lock, [this] {
        return !slots[0].busy && !slots[1].busy && !slots[2].busy && read_back.empty() && announcing == 0;
    });
}

// The read-back thread: takes handed-over pictures in order, completes each and announces it. The
// mutex is not held during complete(), which locks it itself, nor during the callback, so draw()
// can queue more pictures meanwhile.
void SdlGpuRaster::read_back_loop()
{
    for (;;) {
        int i;
        uint64_t tag;
        std::function<void(uint64_t)> ready;
        {
            std::unique_lock lock(mutex);
            while (read_back.empty()) {
                // Tested only when the queue is empty, so pictures already handed over are
                // finished before the thread ends.
                if (stop)
                    return;
                wake.wait(lock);
            }
            i = read_back.front();
            read_back.pop_front();
            // Raised under the same lock as the removal from the queue. Otherwise collect_all()
            // could find the queue empty and the slot free while the callback is still to come.
            announcing++;
            ready = ready_copy;
            // Taken now: once completed, the slot may carry the next picture.
            tag = slots[i].tag;
        }
        complete(i);
        if (ready)
            ready(tag);
        {
            std::lock_guard lock(mutex);
            announcing--;
        }
        wake.notify_all();
    }
}

// A polygon whose texture could not be made samples the placeholder: one
// opaque white texel, so it shows its own shading instead of whatever an
// unwritten image happens to hold.
bool fill_placeholder(SDL_GPUDevice* device, SDL_GPUTexture* placeholder)
{
    SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, 4};
    SDL_GPUTransferBuffer* upload = SDL_CreateGPUTransferBuffer(device, &info);
    if (!upload)
        return false;
    bool ok = false;
    if (auto* texel = static_cast<uint32_t*>(SDL_MapGPUTransferBuffer(device, upload, false))) {
        *texel = 0xFFFFFFFFu;
        SDL_UnmapGPUTransferBuffer(device, upload);
        if (SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device)) {
            SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
            SDL_GPUTextureTransferInfo from{upload, 0, 1, 1};
            SDL_GPUTextureRegion to{placeholder, 0, 0, 0, 0, 0, 1, 1, 1};
            SDL_UploadToGPUTexture(copy, &from, &to, false);
            SDL_EndGPUCopyPass(copy);
            if (SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd)) {
                // Waiting here means a failed upload is known before the raster is handed to
                // anyone; make_gpu_raster() then returns null.
                ok = SDL_WaitForGPUFences(device, true, &fence, 1);
                SDL_ReleaseGPUFence(device, fence);
            }
        }
    }
    SDL_ReleaseGPUTransferBuffer(device, upload);
    return ok;
}

} // namespace

// Builds the raster step by step: device, shader format, shaders, depth format, sampler,
// placeholder and finally the pipelines' inputs. Each early return destroys the half-built raster,
// whose destructor releases what exists so far. Pipelines themselves are not built here.
std::unique_ptr<GpuRaster> make_gpu_raster(SDL_GPUDevice* device)
{
    auto r = std::make_unique<SdlGpuRaster>();
    if (device) {
        r->device = device;
        r->own_device = false;
    } else {
        if (!SDL_WasInit(SDL_INIT_VIDEO)) {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
                // Without a usable display, SDL's offscreen driver still lets a device be created,
                // enough for drawing into memory.
                SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
                if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
                    std::fprintf(stderr, "sdl gpu: %s\n", SDL_GetError());
                    return nullptr;
                }
            }
            // Set only if this function started the subsystem, so the destructor does not shut
            // down video that someone else had running.
            r->video_initialised = true;
        }
        // Read once per process, as the other diagnostics.
        static const bool debug = std::getenv("ZK4_GPU_DEBUG") != nullptr;
        r->device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_DXIL, debug, nullptr);
        if (!r->device) {
            std::fprintf(stderr, "sdl gpu: %s\n", SDL_GetError());
            return nullptr;
        }
    }

    const char* driver = SDL_GetGPUDeviceDriver(r->device);
    SDL_GPUShaderFormat offered = SDL_GetGPUShaderFormats(r->device);
    // DXIL is chosen only on the direct3d12 driver, then SPIR-V wherever it is offered, and MSL is
    // what remains. The choice also decides the entry point's name below.
    SDL_GPUShaderFormat format = SDL_GPU_SHADERFORMAT_MSL;
    if (driver && std::strcmp(driver, "direct3d12") == 0 && (offered & SDL_GPU_SHADERFORMAT_DXIL))
        format = SDL_GPU_SHADERFORMAT_DXIL;
    else if (offered & SDL_GPU_SHADERFORMAT_SPIRV)
        format = SDL_GPU_SHADERFORMAT_SPIRV;
    r->msl = format == SDL_GPU_SHADERFORMAT_MSL;

    struct Counts {
        SDL_GPUShaderStage stage;
        uint32_t samplers, storage_buffers, uniform_buffers;
    };
    // Indexed by ShaderId, so the rows must keep that enum's order, and the counts must equal what
    // each shader declares. The second row's two uniform buffers, for example, are the Poly in
    // slot 0 and FUni in slot 1.
    static const Counts counts[gpu::kShaderCount] = {
        {SDL_GPU_SHADERSTAGE_VERTEX, 0, 1, 1},   {SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 0, 2},
        {SDL_GPU_SHADERSTAGE_VERTEX, 0, 0, 1},   {SDL_GPU_SHADERSTAGE_FRAGMENT, 0, 0, 0},
        {SDL_GPU_SHADERSTAGE_VERTEX, 0, 0, 0},   {SDL_GPU_SHADERSTAGE_FRAGMENT, 0, 0, 0},
        {SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 0, 1},
    };
    // The loop goes on after a failure so that each shader's error is printed before the function
    // gives up.
    bool all = true;
    for (int i = 0; i < gpu::kShaderCount; i++) {
        gpu::ShaderCode code = gpu::shader_code(gpu::ShaderId(i), format);
        SDL_GPUShaderCreateInfo info{};
        info.code_size = code.size;
        info.code = code.code;
        // Metal does not allow a function called main.
        info.entrypoint = r->msl ? "main0" : "main";
        info.format = format;
        info.stage = counts[i].stage;
        info.num_samplers = counts[i].samplers;
        info.num_storage_buffers = counts[i].storage_buffers;
        info.num_uniform_buffers = counts[i].uniform_buffers;
        if (!code.code) {
            // Sets SDL's error text so that the shared message below has a reason to print even
            // though SDL was never called.
            SDL_SetError("no %s code for this shader in this build",
                         format == SDL_GPU_SHADERFORMAT_DXIL ? "DXIL" : "MSL");
            r->shaders[i] = nullptr;
        } else {
            r->shaders[i] = SDL_CreateGPUShader(r->device, &info);
        }
        if (!r->shaders[i]) {
            std::fprintf(stderr, "sdl gpu: shader: %s\n", SDL_GetError());
            all = false;
        }
    }
    if (!all)
        return nullptr;

    // Takes the first supported format, preferring 32-bit float depth. Both have stencil bits,
    // which the render pass clears along with the depth.
    for (SDL_GPUTextureFormat f : {SDL_GPU_TEXTUREFORMAT_D32_FLOAT_S8_UINT, SDL_GPU_TEXTUREFORMAT_D24_UNORM_S8_UINT})
        if (SDL_GPUTextureSupportsFormat(r->device, f, SDL_GPU_TEXTURETYPE_2D,
                                         SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET)) {
            r->depth_format = f;
            break;
        }
    if (r->depth_format == SDL_GPU_TEXTUREFORMAT_INVALID) {
        std::fprintf(stderr, "sdl gpu: no depth and stencil format\n");
        return nullptr;
    }

    // The shaders read texels directly and filter themselves; the sampler
    // only satisfies the binding.
    SDL_GPUSamplerCreateInfo si{};
    si.min_filter = si.mag_filter = SDL_GPU_FILTER_NEAREST;
    si.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    si.address_mode_u = si.address_mode_v = si.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    r->sampler = SDL_CreateGPUSampler(r->device, &si);
    SDL_GPUTextureCreateInfo ti{};
    ti.type = SDL_GPU_TEXTURETYPE_2D;
    ti.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UINT;
    ti.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
    ti.width = ti.height = 1;
    ti.layer_count_or_depth = 1;
    ti.num_levels = 1;
    ti.sample_count = SDL_GPU_SAMPLECOUNT_1;
    r->placeholder = SDL_CreateGPUTexture(r->device, &ti);
    if (!r->sampler || !r->placeholder || !fill_placeholder(r->device, r->placeholder))
        return nullptr;

    // The pipelines borrow the device and the shaders; the raster keeps ownership and releases
    // them in its destructor, after pipelines.release_all().
    r->pipelines.device = r->device;
    r->pipelines.scene_vertex = r->shaders[gpu::kSceneVertex];
    r->pipelines.scene_fragment = r->shaders[gpu::kSceneFragment];
    r->pipelines.volume_vertex = r->shaders[gpu::kVolumeVertex];
    r->pipelines.volume_fragment = r->shaders[gpu::kVolumeFragment];
    r->pipelines.fullscreen_vertex = r->shaders[gpu::kFullScreenVertex];
    r->pipelines.black_fragment = r->shaders[gpu::kBlackFragment];
    r->pipelines.depth_format = r->depth_format;
    std::fprintf(stderr, "sdl gpu: %s\n", driver ? driver : "");
    return r;
}

} // namespace orvex2::rend
