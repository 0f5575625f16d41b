// Recording: uniform pushes, copy passes, render passes with their bindings
// and draws, and blits.
#include "platform/gpu/vk_device.h"

#include <algorithm>
#include <cstring>

using sdlgpu::fail;
using sdlgpu::fail_vk;

namespace {

using Pass = SDL_GPUCommandBuffer::Pass;

// Records SDL_GPU calls into a Vulkan command buffer. At most one pass is open at a time, and
// recording() checks that state for passes, the commands inside them and blits; uniform pushes
// need only a buffer being recorded. Pass commands reach the command buffer through the pass
// handle. Storage buffers, samplers and pushed uniforms are merely noted when set, and flush()
// turns them into descriptor sets just before a draw. Copies and blits address images in the
// GENERAL layout, with barriers between the steps, and cb->use() is told of the resources that
// commands refer to.
bool recording(SDL_GPUCommandBuffer* cb, Pass pass)
{
    if (!cb || !cb->recording)
        return fail("the command buffer is not being recorded");
    if (cb->pass != pass)
        return fail(pass == Pass::none ? "a pass is open" : "no pass of that kind is open");
    return true;
}

// A result of 0 makes transfer_end() return 0 as well, and the copy is then refused.
uint32_t texel_size(SDL_GPUTextureFormat f)
{
    switch (f) {
    case SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM:
    case SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM:
    case SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UINT:
    case SDL_GPU_TEXTUREFORMAT_D32_FLOAT: return 4;
    case SDL_GPU_TEXTUREFORMAT_D16_UNORM: return 2;
    default: return 0;   // depth with stencil: no single texel layout to copy
    }
}

// Halves per level, rounding down but never below 1: a size of 5 is 2 at level 1 and 1 at level 3.
// The level must be below 32 for the shift, so callers compare it with the texture's level count
// first.
uint32_t level_size(uint32_t size, uint32_t level)
{
    return std::max(1u, size >> level);
}

// The order of the tests matters: the null test guards the rest, and the level is checked before
// level_size() shifts by it. The sums are widened to 64 bits so that x + w cannot wrap. Empty
// regions are refused, while a depth of 0 passes like 1.
bool region_fits(const SDL_GPUTextureRegion& r)
{
    const SDL_GPUTexture* t = r.texture;
    return t && r.mip_level < t->levels && r.layer < t->layers && r.z == 0 && r.d <= 1 && r.w > 0 && r.h > 0 &&
           uint64_t(r.x) + r.w <= level_size(t->width, r.mip_level) &&
           uint64_t(r.y) + r.h <= level_size(t->height, r.mip_level);
}

// The bytes a texture copy touches in its transfer buffer, or 0 when the
// layout is impossible.
uint64_t transfer_end(const SDL_GPUTextureTransferInfo& info, const SDL_GPUTextureRegion& r, uint32_t texel)
{
    // Zero pixels per row means tightly packed rows.
    uint64_t row = info.pixels_per_row ? info.pixels_per_row : r.w;
    if (row < r.w || texel == 0)
        return 0;
    // The last row counts only its own texels, not the full stride. At offset 0, a 10 by 4 region
    // with rows of 16 and 4-byte texels ends at (3 * 16 + 10) * 4 = 232, not 256.
    return info.offset + ((r.h - 1) * row + r.w) * texel;
}

// Row length and image height are in texels in both APIs, and Vulkan also takes 0 as tightly
// packed, so they pass through unchanged. The single layer and depth of 1 match what region_fits()
// lets through.
VkBufferImageCopy image_copy(const SDL_GPUTextureTransferInfo& info, const SDL_GPUTextureRegion& r)
{
    VkBufferImageCopy c{};
    c.bufferOffset = info.offset;
    c.bufferRowLength = info.pixels_per_row;
    c.bufferImageHeight = info.rows_per_layer;
    c.imageSubresource = {r.texture->aspect, r.mip_level, r.layer, 1};
    c.imageOffset = {int32_t(r.x), int32_t(r.y), 0};
    c.imageExtent = {r.w, r.h, 1};
    return c;
}

VkAttachmentLoadOp load_op(SDL_GPULoadOp op)
{
    switch (op) {
    case SDL_GPU_LOADOP_CLEAR: return VK_ATTACHMENT_LOAD_OP_CLEAR;
    case SDL_GPU_LOADOP_DONT_CARE: return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    default: return VK_ATTACHMENT_LOAD_OP_LOAD;
    }
}

// Anything but STORE drops the contents. Colour targets that ask for a resolve are refused before
// they get here.
VkAttachmentStoreOp store_op(SDL_GPUStoreOp op)
{
    return op == SDL_GPU_STOREOP_STORE ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
}

// A 640 by 480 viewport at the origin becomes y 480 with height -480. Negative heights need Vulkan
// 1.1 or the maintenance1 extension.
VkViewport flipped(float x, float y, float w, float h, float min_depth, float max_depth)
{
    // NDC y up, as on the other backends: the viewport starts at the bottom
    // and runs upwards.
    return VkViewport{x, y + h, w, -h, min_depth, max_depth};
}

// Tries the command buffer's newest pool, then an idle pool of the device, then a new one. A
// failure in the first try is not reported, since it normally means the pool is full; a failure
// after that is reported and gives a null set.
VkDescriptorSet allocate_set(SDL_GPUCommandBuffer* cb, VkDescriptorSetLayout layout)
{
    SDL_GPUDevice* d = cb->device;
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!cb->descriptor_pools.empty()) {
        ai.descriptorPool = cb->descriptor_pools.back();
        if (vkAllocateDescriptorSets(d->device, &ai, &set) == VK_SUCCESS)
            return set;
    }
    VkDescriptorPool pool = VK_NULL_HANDLE;
    {
        // The idle list belongs to the device and is shared by its command buffers, so it is
        // locked, but only while a pool is taken out.
        std::lock_guard lock(d->lock);
        if (!d->idle_descriptor_pools.empty()) {
            pool = d->idle_descriptor_pools.back();
            d->idle_descriptor_pools.pop_back();
        }
    }
    if (!pool) {
        // Descriptors can run out before sets do: with 4 uniform buffers in each set, 256 sets use
        // up all 1,024 of that type.
        VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1024},
                                        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1024},
                                        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1024}};
        VkDescriptorPoolCreateInfo pi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pi.maxSets = 1024;
        pi.poolSizeCount = 3;
        pi.pPoolSizes = sizes;
        VkResult r = vkCreateDescriptorPool(d->device, &pi, nullptr, &pool);
        if (r != VK_SUCCESS) {
            fail_vk("vkCreateDescriptorPool", r);
            return VK_NULL_HANDLE;
        }
    }
    // Listed before the allocation is tried, so the command buffer still holds the pool if that
    // fails.
    cb->descriptor_pools.push_back(pool);
    ai.descriptorPool = pool;
    VkResult r = vkAllocateDescriptorSets(d->device, &ai, &set);
    if (r != VK_SUCCESS) {
        fail_vk("vkAllocateDescriptorSets", r);
        return VK_NULL_HANDLE;
    }
    return set;
}

// A fresh block for uniform pushes; false when none can be had.
bool next_uniform_block(SDL_GPUCommandBuffer* cb)
{
    SDL_GPUDevice* d = cb->device;
    sdlgpu::UniformBlock b;
    {
        std::lock_guard lock(d->lock);
        if (!d->idle_uniform_blocks.empty()) {
            b = d->idle_uniform_blocks.back();
            d->idle_uniform_blocks.pop_back();
        }
    }
    // Reached without a buffer when no idle block was found. Coherent memory lets push_uniform()
    // write through the mapping with no flush afterwards.
    if (!b.buffer &&
        !sdlgpu::make_buffer(d, sdlgpu::kUniformBlockSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                          VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0, b.buffer,
                          b.memory))
        return false;
    cb->uniform_blocks.push_back(b);
    cb->uniform_used = 0;
    return true;
}

// Copies the data to the next free place instead of overwriting the slot's previous contents, so
// draws already recorded keep the values they were recorded with. The caller may reuse its memory
// on return. The slot keeps its latest push until another replaces it.
void push_uniform(SDL_GPUCommandBuffer* cb, int stage, uint32_t slot, const void* data, uint32_t length)
{
    if (!cb || !cb->recording) {
        fail("the command buffer is not being recorded");
        return;
    }
    if (slot >= 4 || length > sdlgpu::kUniformRange || (length && !data)) {
        fail("uniform slots 0-3 take up to %u bytes", sdlgpu::kUniformRange);
        return;
    }
    // Dynamic offsets must be multiples of the device's alignment. With an alignment of 256 and
    // 300 bytes used, (300 + 255) / 256 * 256 gives 512.
    uint32_t align = std::max<uint32_t>(16, uint32_t(cb->device->properties.limits.minUniformBufferOffsetAlignment));
    uint32_t offset = (cb->uniform_used + align - 1) / align * align;
    // Every slot's descriptor covers kUniformRange bytes from its offset.
    if (cb->uniform_blocks.empty() || offset + sdlgpu::kUniformRange > sdlgpu::kUniformBlockSize) {
        if (!next_uniform_block(cb))
            return;
        offset = 0;
    }
    auto& block = cb->uniform_blocks.back();
    std::memcpy(static_cast<uint8_t*>(block.memory.mapped) + offset, data, length);
    // flush() turns the block index into a descriptor and the offset into a dynamic offset.
    cb->uniforms[stage][slot] = {int32_t(cb->uniform_blocks.size() - 1), offset};
    // Advances by the bytes pushed, not by kUniformRange, so small pushes pack closely even though
    // their descriptor ranges overlap.
    cb->uniform_used = offset + length;
}

void bind_set(SDL_GPUCommandBuffer* cb, uint32_t index, VkDescriptorSet set, uint32_t offsets,
              const uint32_t* dynamic)
{
    vkCmdBindDescriptorSets(cb->cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, cb->pipeline->layout, index, 1, &set, offsets,
                            dynamic);
    // Remembered per set index so that flush() notices when a pipeline with another layout needs
    // the resource set bound again.
    cb->bound_with[index] = cb->pipeline->layout;
}

// The descriptor sets the bound pipeline needs, made and bound when what
// they refer to changed. False (and nothing drawn) when a resource is missing.
bool flush(SDL_GPUCommandBuffer* cb)
{
    SDL_GPUGraphicsPipeline* p = cb->pipeline;
    if (!p)
        return fail("no pipeline is bound");
    // Both are bit masks by slot. A pipeline reading slots 0 and 2 has 101; with only slot 0
    // bound, 101 & ~001 leaves 100 and the draw is refused.
    if (p->vertex_slots & ~cb->vertex_bound)
        return fail("a vertex buffer the pipeline reads is not bound");
    SDL_GPUDevice* d = cb->device;
    for (int s = 0; s < 2; s++) {
        const sdlgpu::StageResources& res = s == 0 ? p->vertex : p->fragment;
        // Each stage owns two sets: 0 and 1 for vertex resources and uniforms, 2 and 3 for the
        // fragment stage.
        uint32_t rs = 2 * s, us = 2 * s + 1;
        if (res.samplers + res.storage_buffers > 0) {
            // A set fits only the set layout it was allocated with, so a pipeline with a different
            // one forces a new set even when the bindings are unchanged.
            bool remake = cb->resources_dirty[s] || cb->resource_set_layouts[s] != p->sets[rs];
            if (remake) {
                // Room for 8 samplers and 8 storage buffers, with one write for each. A pipeline's
                // counts must stay within that.
                VkDescriptorImageInfo images[8];
                VkDescriptorBufferInfo buffers[8];
                VkWriteDescriptorSet writes[16];
                uint32_t n = 0;
                VkDescriptorSet set = VK_NULL_HANDLE;
                // Samplers and storage buffers are looked up before a set is allocated, so a draw
                // refused for a missing one uses up no set.
                for (uint32_t i = 0; i < res.samplers; i++) {
                    const auto& b = cb->fragment_samplers[i];
                    if (!b.texture || !b.sampler || !b.texture->sampled_view)
                        return fail("fragment sampler %u is not bound", i);
                    images[i] = {b.sampler->sampler, b.texture->sampled_view, VK_IMAGE_LAYOUT_GENERAL};
                }
                for (uint32_t i = 0; i < res.storage_buffers; i++) {
                    SDL_GPUBuffer* b = cb->vertex_storage[i];
                    if (!b)
                        return fail("vertex storage buffer %u is not bound", i);
                    buffers[i] = {b->buffer, 0, VK_WHOLE_SIZE};
                }
                // A new set rather than an update of the old one, which draws recorded earlier may
                // still refer to; Vulkan does not allow changing it under them.
                set = allocate_set(cb, p->sets[rs]);
                if (!set)
                    return false;
                for (uint32_t i = 0; i < res.samplers; i++, n++) {
                    writes[n] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
                    writes[n].dstSet = set;
                    writes[n].dstBinding = i;
                    writes[n].descriptorCount = 1;
                    writes[n].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
                    writes[n].pImageInfo = &images[i];
                }
                // Storage buffers are numbered after the samplers: with 2 samplers the first
                // storage buffer is binding 2. n runs on from the loop above.
                for (uint32_t i = 0; i < res.storage_buffers; i++, n++) {
                    writes[n] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
                    writes[n].dstSet = set;
                    writes[n].dstBinding = res.samplers + i;
                    writes[n].descriptorCount = 1;
                    writes[n].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
                    writes[n].pBufferInfo = &buffers[i];
                }
                vkUpdateDescriptorSets(d->device, n, writes, 0, nullptr);
                cb->resource_sets[s] = set;
                cb->resource_set_layouts[s] = p->sets[rs];
                cb->resources_dirty[s] = false;
            }
            // A reused set still has to be bound again when the pipeline layout differs from the
            // one it was last bound with.
            if (remake || cb->bound_with[rs] != p->layout)
                bind_set(cb, rs, cb->resource_sets[s], 0, nullptr);
        }
        if (res.uniform_buffers > 0) {
            // The descriptors need a real buffer even if nothing was ever pushed.
            if (cb->uniform_blocks.empty() && !next_uniform_block(cb))
                return false;
            // Entries beyond the pipeline's uniform count stay 0, so the whole array can be
            // compared with the one kept from the last set.
            std::array<int32_t, 4> blocks{};
            uint32_t offsets[4] = {};
            for (uint32_t i = 0; i < res.uniform_buffers; i++) {
                const auto& u = cb->uniforms[s][i];
                // A slot never pushed reads whatever lies at the start of a block.
                blocks[i] = u.block < 0 ? 0 : u.block;
                offsets[i] = u.block < 0 ? 0 : u.offset;
            }
            // The descriptors name only the block, and the place inside it comes from the dynamic
            // offset. Another push into the same block therefore needs no new set; a change of
            // block or set layout does.
            if (!cb->uniform_sets[s] || cb->uniform_set_layouts[s] != p->sets[us] || cb->uniform_set_blocks[s] != blocks) {
                VkDescriptorSet set = allocate_set(cb, p->sets[us]);
                if (!set)
                    return false;
                VkDescriptorBufferInfo infos[4];
                VkWriteDescriptorSet writes[4];
                for (uint32_t i = 0; i < res.uniform_buffers; i++) {
                    infos[i] = {cb->uniform_blocks[size_t(blocks[i])].buffer, 0, sdlgpu::kUniformRange};
                    writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
                    writes[i].dstSet = set;
                    writes[i].dstBinding = i;
                    writes[i].descriptorCount = 1;
                    writes[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
                    writes[i].pBufferInfo = &infos[i];
                }
                vkUpdateDescriptorSets(d->device, res.uniform_buffers, writes, 0, nullptr);
                cb->uniform_sets[s] = set;
                cb->uniform_set_layouts[s] = p->sets[us];
                cb->uniform_set_blocks[s] = blocks;
            }
            // Bound for each draw, as the offsets may have moved even when the set is the same.
            // They are read in binding order, one per uniform buffer.
            bind_set(cb, us, cb->uniform_sets[s], res.uniform_buffers, offsets);
        }
    }
    return true;
}

} // namespace

// ---- uniforms ----

void SDL_PushGPUVertexUniformData(SDL_GPUCommandBuffer* cb, uint32_t slot, const void* data, uint32_t length)
{
    // Stage 0 is vertex and 1 is fragment, the same numbering flush() uses for cb->uniforms.
    push_uniform(cb, 0, slot, data, length);
}

void SDL_PushGPUFragmentUniformData(SDL_GPUCommandBuffer* cb, uint32_t slot, const void* data, uint32_t length)
{
    push_uniform(cb, 1, slot, data, length);
}

// ---- copy passes ----

SDL_GPUCopyPass* SDL_BeginGPUCopyPass(SDL_GPUCommandBuffer* cb)
{
    if (!recording(cb, Pass::none))
        return nullptr;
    // Puts the copies after work recorded earlier, which may have written what they read.
    sdlgpu::full_barrier(cb->cmd);
    cb->pass = Pass::copy;
    // The handle is a member of the command buffer, so a pass needs no allocation and must not be
    // used after its command buffer is gone.
    return &cb->copy_pass;
}

// All checks come before the first Vulkan command, so a refused upload records nothing. The
// unnamed last parameter has no effect.
void SDL_UploadToGPUTexture(SDL_GPUCopyPass* pass, const SDL_GPUTextureTransferInfo* src,
                            const SDL_GPUTextureRegion* dst, bool)
{
    // A null pass becomes a null command buffer, which recording() turns down.
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::copy) || !src || !dst || !src->transfer_buffer ||
        src->transfer_buffer->usage != SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD || !region_fits(*dst)) {
        fail("texture upload: missing or mismatched source or region");
        return;
    }
    uint64_t end = transfer_end(*src, *dst, texel_size(dst->texture->sdl_format));
    if (end == 0 || end > src->transfer_buffer->size) {
        fail("texture upload: the source lies outside its transfer buffer");
        return;
    }
    // The copy reads the instance that is current now, and use() below gets that same instance
    // rather than the transfer buffer around it.
    sdlgpu::BufferInstance* from = src->transfer_buffer->current;
    VkBufferImageCopy c = image_copy(*src, *dst);
    vkCmdCopyBufferToImage(cb->cmd, from->buffer, dst->texture->image, VK_IMAGE_LAYOUT_GENERAL, 1, &c);
    // Lets a later copy in the same pass read or overwrite this result.
    sdlgpu::full_barrier(cb->cmd);
    cb->use(from);
    cb->use(dst->texture);
}

void SDL_UploadToGPUBuffer(SDL_GPUCopyPass* pass, const SDL_GPUTransferBufferLocation* src,
                           const SDL_GPUBufferRegion* dst, bool)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::copy) || !src || !dst || !src->transfer_buffer || !dst->buffer ||
        src->transfer_buffer->usage != SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD) {
        fail("buffer upload: missing or mismatched source or region");
        return;
    }
    // Widened to 64 bits, as a 32-bit sum of 4,294,967,295 and 1 would wrap to 0 and pass.
    if (uint64_t(src->offset) + dst->size > src->transfer_buffer->size ||
        uint64_t(dst->offset) + dst->size > dst->buffer->size) {
        fail("buffer upload: the region lies outside a buffer");
        return;
    }
    // Vulkan does not allow a copy region of size 0, so an empty upload ends here without an
    // error.
    if (dst->size == 0)
        return;
    sdlgpu::BufferInstance* from = src->transfer_buffer->current;
    VkBufferCopy c{src->offset, dst->offset, dst->size};
    vkCmdCopyBuffer(cb->cmd, from->buffer, dst->buffer->buffer, 1, &c);
    sdlgpu::full_barrier(cb->cmd);
    cb->use(from);
    cb->use(dst->buffer);
}

// The mirror of the texture upload. This only records the copy: the bytes are in the transfer
// buffer once the GPU has run the command buffer, not when the call returns.
void SDL_DownloadFromGPUTexture(SDL_GPUCopyPass* pass, const SDL_GPUTextureRegion* src,
                                const SDL_GPUTextureTransferInfo* dst)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::copy) || !src || !dst || !dst->transfer_buffer ||
        dst->transfer_buffer->usage != SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD || !region_fits(*src)) {
        fail("texture download: missing or mismatched region or destination");
        return;
    }
    // The buffer layout comes from dst and the region from src here, so the helpers get the two in
    // the opposite order to an upload.
    uint64_t end = transfer_end(*dst, *src, texel_size(src->texture->sdl_format));
    if (end == 0 || end > dst->transfer_buffer->size) {
        fail("texture download: the destination lies outside its transfer buffer");
        return;
    }
    sdlgpu::BufferInstance* to = dst->transfer_buffer->current;
    VkBufferImageCopy c = image_copy(*dst, *src);
    vkCmdCopyImageToBuffer(cb->cmd, src->texture->image, VK_IMAGE_LAYOUT_GENERAL, to->buffer, 1, &c);
    sdlgpu::full_barrier(cb->cmd);
    cb->use(to);
    cb->use(src->texture);
}

void SDL_EndGPUCopyPass(SDL_GPUCopyPass* pass)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::copy))
        return;
    sdlgpu::full_barrier(cb->cmd);
    // Passes and blits ask for Pass::none, so none of them can start until this is set.
    cb->pass = Pass::none;
}

// ---- render passes ----

SDL_GPURenderPass* SDL_BeginGPURenderPass(SDL_GPUCommandBuffer* cb, const SDL_GPUColorTargetInfo* colours,
                                          uint32_t num_colours, const SDL_GPUDepthStencilTargetInfo* depth)
{
    // Targets are checked and Vulkan objects made before anything is recorded. An early return
    // leaves cb->pass at none, so there is no pass to end after a null result.
    if (!recording(cb, Pass::none))
        return nullptr;
    if (num_colours > 4 || (num_colours && !colours) || (num_colours == 0 && !depth)) {
        fail("a render pass needs 1 to 4 colour targets or a depth target");
        return nullptr;
    }
    SDL_GPUDevice* d = cb->device;
    // Holds the formats and the load and store operations that define a VkRenderPass. Sizes and
    // clear values stay out of it, as they belong to the framebuffer and to the begin call.
    sdlgpu::PassKey key;
    key.colours = num_colours;
    // Up to 4 colour targets and then the depth target, which takes the next free index n.
    VkImageView views[5];
    VkClearValue clears[5] = {};
    uint32_t n = 0, w = 0, h = 0;
    for (uint32_t i = 0; i < num_colours; i++, n++) {
        const SDL_GPUColorTargetInfo& c = colours[i];
        if (!c.texture || !(c.texture->usage & SDL_GPU_TEXTUREUSAGE_COLOR_TARGET) || c.resolve_texture ||
            c.store_op == SDL_GPU_STOREOP_RESOLVE || c.store_op == SDL_GPU_STOREOP_RESOLVE_AND_STORE) {
            fail("colour target %u is missing, not a colour target, or asks for a resolve", i);
            return nullptr;
        }
        views[n] = c.texture->target_view(d, c.mip_level, c.layer_or_depth_plane);
        if (!views[n])
            return nullptr;
        key.colour[i] = c.texture->format;
        key.colour_load[i] = load_op(c.load_op);
        key.colour_store[i] = store_op(c.store_op);
        // The clear colour is a union, and an integer format reads its integer members. A float
        // 1.0 left there would clear to 0x3f800000 instead of 1.
        if (c.texture->sdl_format == SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UINT) {
            clears[n].color.uint32[0] = uint32_t(c.clear_color.r);
            clears[n].color.uint32[1] = uint32_t(c.clear_color.g);
            clears[n].color.uint32[2] = uint32_t(c.clear_color.b);
            clears[n].color.uint32[3] = uint32_t(c.clear_color.a);
        } else {
            clears[n].color = {{c.clear_color.r, c.clear_color.g, c.clear_color.b, c.clear_color.a}};
        }
        uint32_t tw = level_size(c.texture->width, c.mip_level), th = level_size(c.texture->height, c.mip_level);
        // The framebuffer may not be larger than any attachment, so the smallest width and height
        // win: 640 by 480 with 320 by 512 gives 320 by 480.
        w = i == 0 ? tw : std::min(w, tw);
        h = i == 0 ? th : std::min(h, th);
    }
    if (depth) {
        if (!depth->texture || !(depth->texture->usage & SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET)) {
            fail("the depth target is missing or not a depth target");
            return nullptr;
        }
        views[n] = depth->texture->target_view(d, 0, 0);
        if (!views[n])
            return nullptr;
        key.depth = depth->texture->format;
        key.depth_load = load_op(depth->load_op);
        key.depth_store = store_op(depth->store_op);
        key.stencil_load = load_op(depth->stencil_load_op);
        key.stencil_store = store_op(depth->stencil_store_op);
        clears[n].depthStencil = {depth->clear_depth, depth->clear_stencil};
        // n is still 0 when there are no colour targets, and the depth texture alone then sets the
        // size. Its view is level 0, so the full size applies.
        w = n == 0 ? depth->texture->width : std::min(w, depth->texture->width);
        h = n == 0 ? depth->texture->height : std::min(h, depth->texture->height);
        n++;
    }
    VkRenderPass rp = d->render_pass(key);
    if (!rp)
        return nullptr;
    VkFramebufferCreateInfo fi{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fi.renderPass = rp;
    fi.attachmentCount = n;
    fi.pAttachments = views;
    fi.width = w;
    fi.height = h;
    fi.layers = 1;
    VkFramebuffer fb = VK_NULL_HANDLE;
    VkResult r = vkCreateFramebuffer(d->device, &fi, nullptr, &fb);
    if (r != VK_SUCCESS) {
        fail_vk("vkCreateFramebuffer", r);
        return nullptr;
    }
    // The recorded commands refer to the framebuffer until the GPU has run them, so the command
    // buffer keeps it beyond the end of the pass.
    cb->framebuffers.push_back(fb);
    for (uint32_t i = 0; i < num_colours; i++)
        cb->use(colours[i].texture);
    if (depth)
        cb->use(depth->texture);

    // Has to come before the render pass begins, since Vulkan restricts barriers inside one.
    sdlgpu::full_barrier(cb->cmd);
    VkRenderPassBeginInfo bi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    bi.renderPass = rp;
    bi.framebuffer = fb;
    bi.renderArea = {{0, 0}, {w, h}};
    bi.clearValueCount = n;
    bi.pClearValues = clears;
    vkCmdBeginRenderPass(cb->cmd, &bi, VK_SUBPASS_CONTENTS_INLINE);
    // Dynamic state would otherwise carry over from an earlier pass in the same command buffer.
    // Each pass starts with a viewport and scissor over the whole target, zero blend constants and
    // stencil reference 0.
    VkViewport vp = flipped(0, 0, float(w), float(h), 0, 1);
    vkCmdSetViewport(cb->cmd, 0, 1, &vp);
    VkRect2D all{{0, 0}, {w, h}};
    vkCmdSetScissor(cb->cmd, 0, 1, &all);
    float zero[4] = {0, 0, 0, 0};
    vkCmdSetBlendConstants(cb->cmd, zero);
    vkCmdSetStencilReference(cb->cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0);

    cb->pass = Pass::render;
    // Pipeline and buffer bindings do not outlive a pass, so the caller binds them again before
    // drawing. Pushed uniforms are not reset and stay in force.
    cb->pipeline = nullptr;
    cb->target_width = w;
    cb->target_height = h;
    cb->vertex_bound = 0;
    cb->index_bound = false;
    cb->vertex_storage = {};
    cb->fragment_samplers = {};
    // Makes the first draw build new resource sets, since the bindings they described were just
    // emptied.
    for (int s = 0; s < 2; s++) {
        cb->resources_dirty[s] = true;
        cb->resource_set_layouts[s] = VK_NULL_HANDLE;
    }
    for (auto& b : cb->bound_with)
        b = VK_NULL_HANDLE;
    return &cb->render_pass;
}

// Binds no descriptor sets. flush() compares the layouts at the next draw, so a switch between
// pipelines with the same resource set layout can keep the current set.
void SDL_BindGPUGraphicsPipeline(SDL_GPURenderPass* pass, SDL_GPUGraphicsPipeline* p)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::render) || !p) {
        fail("no render pass or pipeline");
        return;
    }
    vkCmdBindPipeline(cb->cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p->pipeline);
    cb->pipeline = p;
    cb->use(p);
}

void SDL_SetGPUViewport(SDL_GPURenderPass* pass, const SDL_GPUViewport* v)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::render) || !v)
        return;
    // Flipped like the default viewport of the pass; otherwise the picture would turn over once a
    // caller set its own.
    VkViewport vp = flipped(v->x, v->y, v->w, v->h, v->min_depth, v->max_depth);
    vkCmdSetViewport(cb->cmd, 0, 1, &vp);
}

void SDL_SetGPUScissor(SDL_GPURenderPass* pass, const SDL_Rect* s)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::render) || !s)
        return;
    // Vulkan takes no negative origin: cut the rectangle at 0.
    int64_t x0 = std::max<int64_t>(0, s->x), y0 = std::max<int64_t>(0, s->y);
    // The far corner comes from the uncut origin, so the part outside is lost, not shifted: x -10
    // with width 50 gives 0 to 40. A rectangle wholly left of or above the target becomes empty,
    // because x1 and y1 never drop below x0 and y0.
    int64_t x1 = std::max<int64_t>(x0, int64_t(s->x) + s->w), y1 = std::max<int64_t>(y0, int64_t(s->y) + s->h);
    VkRect2D r{{int32_t(x0), int32_t(y0)}, {uint32_t(x1 - x0), uint32_t(y1 - y0)}};
    vkCmdSetScissor(cb->cmd, 0, 1, &r);
}

void SDL_SetGPUBlendConstants(SDL_GPURenderPass* pass, SDL_FColor c)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::render))
        return;
    float v[4] = {c.r, c.g, c.b, c.a};
    vkCmdSetBlendConstants(cb->cmd, v);
}

// Front and back faces share the value. It holds until set again or until the next render pass
// puts it back to 0.
void SDL_SetGPUStencilReference(SDL_GPURenderPass* pass, uint8_t reference)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::render))
        return;
    vkCmdSetStencilReference(cb->cmd, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
}

void SDL_BindGPUVertexBuffers(SDL_GPURenderPass* pass, uint32_t first_slot, const SDL_GPUBufferBinding* bindings,
                              uint32_t n)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::render) || !bindings || first_slot + n > 16) {
        fail("vertex buffer bindings: no pass, no bindings or slots beyond 15");
        return;
    }
    VkBuffer buffers[16];
    VkDeviceSize offsets[16];
    // Gathers and checks the whole list before binding, so one missing buffer leaves the earlier
    // bindings as they were.
    for (uint32_t i = 0; i < n; i++) {
        if (!bindings[i].buffer) {
            fail("vertex buffer binding %u has no buffer", first_slot + i);
            return;
        }
        buffers[i] = bindings[i].buffer->buffer;
        offsets[i] = bindings[i].offset;
    }
    vkCmdBindVertexBuffers(cb->cmd, first_slot, n, buffers, offsets);
    for (uint32_t i = 0; i < n; i++) {
        // Binding 2 buffers from slot 2 sets bits 2 and 3. Bits are only added during a pass, and
        // beginning the next one clears them.
        cb->vertex_bound |= 1u << (first_slot + i);
        cb->use(bindings[i].buffer);
    }
}

void SDL_BindGPUIndexBuffer(SDL_GPURenderPass* pass, const SDL_GPUBufferBinding* binding,
                            SDL_GPUIndexElementSize size)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::render) || !binding || !binding->buffer) {
        fail("index buffer binding: no pass or no buffer");
        return;
    }
    vkCmdBindIndexBuffer(cb->cmd, binding->buffer->buffer, binding->offset,
                         size == SDL_GPU_INDEXELEMENTSIZE_16BIT ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    // Lets an indexed draw be refused when no index buffer was bound in this pass.
    cb->index_bound = true;
    cb->use(binding->buffer);
}

// A null buffer is accepted and empties its slot; flush() then refuses a draw whose pipeline reads
// that slot.
void SDL_BindGPUVertexStorageBuffers(SDL_GPURenderPass* pass, uint32_t first_slot, SDL_GPUBuffer* const* buffers,
                                     uint32_t n)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::render) || !buffers || first_slot + n > cb->vertex_storage.size()) {
        fail("vertex storage buffer bindings: no pass, no buffers or slots beyond 7");
        return;
    }
    for (uint32_t i = 0; i < n; i++) {
        cb->vertex_storage[first_slot + i] = buffers[i];
        if (buffers[i])
            cb->use(buffers[i]);
    }
    // Marked even when the same buffers are bound again, so the next draw that reads storage
    // buffers makes a new set.
    cb->resources_dirty[0] = true;
}

void SDL_BindGPUFragmentSamplers(SDL_GPURenderPass* pass, uint32_t first_slot,
                                 const SDL_GPUTextureSamplerBinding* bindings, uint32_t n)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::render) || !bindings || first_slot + n > cb->fragment_samplers.size()) {
        fail("fragment sampler bindings: no pass, no bindings or slots beyond 7");
        return;
    }
    for (uint32_t i = 0; i < n; i++) {
        auto& slot = cb->fragment_samplers[first_slot + i];
        // Binding the same pair again keeps the current descriptor set. The pair already went
        // through use() when it was first put in the slot during this pass.
        if (slot.texture == bindings[i].texture && slot.sampler == bindings[i].sampler)
            continue;
        slot = bindings[i];
        if (slot.texture)
            cb->use(slot.texture);
        if (slot.sampler)
            cb->use(slot.sampler);
        cb->resources_dirty[1] = true;
    }
}

// The noted bindings become descriptor sets only here, right before the draw. If flush() fails,
// the draw is dropped and the pass stays open, so the caller can bind what was missing and draw
// again.
void SDL_DrawGPUIndexedPrimitives(SDL_GPURenderPass* pass, uint32_t num_indices, uint32_t num_instances,
                                  uint32_t first_index, int32_t vertex_offset, uint32_t first_instance)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::render))
        return;
    if (!cb->index_bound) {
        fail("no index buffer is bound");
        return;
    }
    if (flush(cb))
        vkCmdDrawIndexed(cb->cmd, num_indices, num_instances, first_index, vertex_offset, first_instance);
}

void SDL_DrawGPUPrimitives(SDL_GPURenderPass* pass, uint32_t num_vertices, uint32_t num_instances,
                           uint32_t first_vertex, uint32_t first_instance)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::render))
        return;
    if (flush(cb))
        vkCmdDraw(cb->cmd, num_vertices, num_instances, first_vertex, first_instance);
}

void SDL_EndGPURenderPass(SDL_GPURenderPass* pass)
{
    SDL_GPUCommandBuffer* cb = pass ? pass->command_buffer : nullptr;
    if (!recording(cb, Pass::render))
        return;
    vkCmdEndRenderPass(cb->cmd);
    // Placed after the render pass has ended, so that later copies, blits or passes can use what
    // was drawn.
    sdlgpu::full_barrier(cb->cmd);
    cb->pass = Pass::none;
    cb->pipeline = nullptr;
}

// ---- blits ----

void SDL_BlitGPUTexture(SDL_GPUCommandBuffer* cb, const SDL_GPUBlitInfo* info)
{
    // Vulkan allows neither image clears nor blits inside a render pass, so no pass may be open.
    if (!recording(cb, Pass::none) || !info)
        return;
    const SDL_GPUBlitRegion& s = info->source;
    const SDL_GPUBlitRegion& t = info->destination;
    // Accepts empty rectangles, unlike region_fits(), so a call can clear without copying. Depth
    // textures are refused, because the clear and the blit below address the colour aspect.
    auto fits = [](const SDL_GPUBlitRegion& r) {
        return r.texture && r.mip_level < r.texture->levels && r.layer_or_depth_plane < r.texture->layers &&
               uint64_t(r.x) + r.w <= level_size(r.texture->width, r.mip_level) &&
               uint64_t(r.y) + r.h <= level_size(r.texture->height, r.mip_level) &&
               r.texture->aspect == VK_IMAGE_ASPECT_COLOR_BIT;
    };
    if (!fits(s) || !fits(t)) {
        fail("blit: a region lies outside its colour texture");
        return;
    }
    sdlgpu::full_barrier(cb->cmd);
    // Clears the whole mip level and layer, not just the destination rectangle. It has to come
    // first, and the barrier keeps the blit from overtaking it.
    if (info->load_op == SDL_GPU_LOADOP_CLEAR) {
        VkClearColorValue c{{info->clear_color.r, info->clear_color.g, info->clear_color.b, info->clear_color.a}};
        VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, t.mip_level, 1, t.layer_or_depth_plane, 1};
        vkCmdClearColorImage(cb->cmd, t.texture->image, VK_IMAGE_LAYOUT_GENERAL, &c, 1, &range);
        sdlgpu::full_barrier(cb->cmd);
    }
    if (s.w && s.h && t.w && t.h) {
        VkImageBlit b{};
        b.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, s.mip_level, s.layer_or_depth_plane, 1};
        b.srcOffsets[0] = {int32_t(s.x), int32_t(s.y), 0};
        // Vulkan takes two corners, not a size: x 8 with width 16 gives 8 and 24. Depth runs from
        // 0 to 1 for a single slice.
        b.srcOffsets[1] = {int32_t(s.x + s.w), int32_t(s.y + s.h), 1};
        b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, t.mip_level, t.layer_or_depth_plane, 1};
        b.dstOffsets[0] = {int32_t(t.x), int32_t(t.y), 0};
        b.dstOffsets[1] = {int32_t(t.x + t.w), int32_t(t.y + t.h), 1};
        // Swapped destination corners make Vulkan mirror the image: a target from 0 to 64 is
        // written from 64 to 0.
        if (info->flip_mode == SDL_GPU_FLIP_HORIZONTAL)
            std::swap(b.dstOffsets[0].x, b.dstOffsets[1].x);
        else if (info->flip_mode == SDL_GPU_FLIP_VERTICAL)
            std::swap(b.dstOffsets[0].y, b.dstOffsets[1].y);
        // The two rectangles may differ in size, and the filter decides how texels are scaled;
        // anything but LINEAR means nearest.
        vkCmdBlitImage(cb->cmd, s.texture->image, VK_IMAGE_LAYOUT_GENERAL, t.texture->image, VK_IMAGE_LAYOUT_GENERAL, 1,
                       &b, info->filter == SDL_GPU_FILTER_LINEAR ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
        sdlgpu::full_barrier(cb->cmd);
    }
    cb->use(s.texture);
    cb->use(t.texture);
}
