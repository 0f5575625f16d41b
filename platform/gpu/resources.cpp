// Buffers, transfer buffers with cycling, textures, samplers and shaders.
#include "platform/gpu/vk_device.h"

#include <algorithm>
#include <cstring>

using sdlgpu::fail;
using sdlgpu::fail_vk;

// Creates the buffer, asks Vulkan what memory it needs, then allocates and binds that memory. The
// order is fixed, since the requirements depend on the created buffer. On success the caller owns
// both buffer and memory. If allocation or binding fails, both are given back here and buffer is
// reset to null, so the caller has just its own wrapper object to delete.
bool sdlgpu::make_buffer(SDL_GPUDevice* d, VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags want,
                 VkMemoryPropertyFlags prefer, VkBuffer& buffer, sdlgpu::Memory& memory)
{
    VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = size;
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult r = vkCreateBuffer(d->device, &bi, nullptr, &buffer);
    if (r != VK_SUCCESS)
        return fail_vk("vkCreateBuffer", r);
    VkMemoryRequirements need;
    vkGetBufferMemoryRequirements(d->device, buffer, &need);
    // When allocate fails, the bind is skipped and r still holds VK_SUCCESS. That is how the
    // branch below tells the two failures apart and reports a Vulkan result for a failed bind
    // alone.
    if (!d->allocate(need, want, prefer, memory) ||
        (r = vkBindBufferMemory(d->device, buffer, memory.memory, 0)) != VK_SUCCESS) {
        if (r != VK_SUCCESS)
            fail_vk("vkBindBufferMemory", r);
        vkDestroyBuffer(d->device, buffer, nullptr);
        d->free(memory);
        buffer = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

namespace {

// Enters a finished object into the device's alive set under the lock. Call it last, once no
// failure path remains, because the creators delete a half-built object directly without taking it
// out of the set.
template <class T>
T* track(SDL_GPUDevice* d, T* r)
{
    std::lock_guard lock(d->lock);
    d->alive.insert(r);
    return r;
}

// Shared body of the buffer, texture and sampler release calls. Null arguments are ignored. The
// object is handed to release_locked rather than deleted here, because recorded work may still use
// it; the lock must be held across that call.
template <class T>
void release(SDL_GPUDevice* d, T* r)
{
    if (!d || !r)
        return;
    std::lock_guard lock(d->lock);
    d->release_locked(r);
}

// Makes one backing buffer of the transfer buffer's full size, with the copy direction taken from
// its usage: uploads are a copy source, downloads a copy destination. The result is not registered
// anywhere, so the caller must add it to the alive set and to t.instances under the lock. Returns
// null on failure, with nothing left allocated.
sdlgpu::BufferInstance* new_instance(SDL_GPUDevice* d, const SDL_GPUTransferBuffer& t)
{
    auto* b = new sdlgpu::BufferInstance;
    bool upload = t.usage == SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    VkBufferUsageFlags usage = upload ? VK_BUFFER_USAGE_TRANSFER_SRC_BIT : VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    // Read-back wants cached memory: the CPU reads every byte of it.
    VkMemoryPropertyFlags prefer = upload ? 0 : VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    // Host-visible and coherent are both required: callers write through a pointer that stays
    // mapped, and unmapping does no flush.
    if (!sdlgpu::make_buffer(d, t.size, usage, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                     prefer, b->buffer, b->memory)) {
        delete b;
        return nullptr;
    }
    return b;
}

} // namespace

void sdlgpu::BufferInstance::destroy(SDL_GPUDevice* d)
{
    vkDestroyBuffer(d->device, buffer, nullptr);
    d->free(memory);
}

void SDL_GPUBuffer::destroy(SDL_GPUDevice* d)
{
    vkDestroyBuffer(d->device, buffer, nullptr);
    d->free(memory);
}

void SDL_GPUSampler::destroy(SDL_GPUDevice* d)
{
    vkDestroySampler(d->device, sampler, nullptr);
}

// Also used to clean up a texture whose creation failed part way, so it has to cope with missing
// views. Views go before the image they refer to, and the image before its memory.
void SDL_GPUTexture::destroy(SDL_GPUDevice* d)
{
    for (VkImageView v : target_views)
        if (v)
            vkDestroyImageView(d->device, v, nullptr);
    if (sampled_view)
        vkDestroyImageView(d->device, sampled_view, nullptr);
    vkDestroyImage(d->device, image, nullptr);
    d->free(memory);
}

// Returns the view of a single level and layer for use as a render target, creating it on first
// request and keeping it until destroy. An index out of range gives null without setting an error.
VkImageView SDL_GPUTexture::target_view(SDL_GPUDevice* d, uint32_t level, uint32_t layer)
{
    if (level >= levels || layer >= layers)
        return VK_NULL_HANDLE;
    // The table gets one null slot per level and layer the first time a view is asked for, so
    // textures that are never rendered to carry no table.
    if (target_views.empty())
        target_views.assign(size_t(levels) * layers, VK_NULL_HANDLE);
    // Slots are grouped by level. With 3 levels and 2 layers there are 6 slots, and level 1, layer
    // 1 lands at 1 * 2 + 1 = 3. The reference lets the new view be stored straight into its slot.
    VkImageView& v = target_views[size_t(level) * layers + layer];
    if (!v) {
        VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = format;
        vi.subresourceRange = {aspect, level, 1, layer, 1};
        VkResult r = vkCreateImageView(d->device, &vi, nullptr, &v);
        if (r != VK_SUCCESS) {
            fail_vk("vkCreateImageView", r);
            // Leaves the slot empty, so a later call tries again instead of returning a bad
            // handle.
            v = VK_NULL_HANDLE;
        }
    }
    return v;
}

// ---- buffers ----

SDL_GPUBuffer* SDL_CreateGPUBuffer(SDL_GPUDevice* d, const SDL_GPUBufferCreateInfo* info)
{
    if (!d || !info || info->size == 0) {
        fail("a buffer needs a device and a size");
        return nullptr;
    }
    // Both copy directions are allowed whatever the caller asked for, so uploads work without a
    // usage flag of their own.
    VkBufferUsageFlags usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (info->usage & SDL_GPU_BUFFERUSAGE_VERTEX)
        usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (info->usage & SDL_GPU_BUFFERUSAGE_INDEX)
        usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (info->usage & SDL_GPU_BUFFERUSAGE_INDIRECT)
        usage |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    if (info->usage & SDL_GPU_BUFFERUSAGE_GRAPHICS_STORAGE_READ)
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    auto* b = new SDL_GPUBuffer;
    b->size = info->size;
    // No memory property is required, but device-local memory is preferred. The CPU does not map
    // these buffers here; data reaches them through transfer buffers.
    if (!sdlgpu::make_buffer(d, info->size, usage, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, b->buffer, b->memory)) {
        delete b;
        return nullptr;
    }
    return track(d, b);
}

void SDL_ReleaseGPUBuffer(SDL_GPUDevice* d, SDL_GPUBuffer* b)
{
    release(d, b);
}

// ---- transfer buffers ----

SDL_GPUTransferBuffer* SDL_CreateGPUTransferBuffer(SDL_GPUDevice* d, const SDL_GPUTransferBufferCreateInfo* info)
{
    if (!d || !info || info->size == 0) {
        fail("a transfer buffer needs a device and a size");
        return nullptr;
    }
    auto* t = new SDL_GPUTransferBuffer;
    t->usage = info->usage;
    t->size = info->size;
    sdlgpu::BufferInstance* b = new_instance(d, *t);
    if (!b) {
        delete t;
        return nullptr;
    }
    // Taken after the backing buffer exists, so the lock covers just the bookkeeping. The instance
    // goes into the alive set and the transfer buffer into its own set, since the two have
    // different lifetimes.
    std::lock_guard lock(d->lock);
    d->alive.insert(b);
    t->instances.push_back(b);
    t->current = b;
    d->transfer_buffers.insert(t);
    return t;
}

void SDL_ReleaseGPUTransferBuffer(SDL_GPUDevice* d, SDL_GPUTransferBuffer* t)
{
    if (!d || !t)
        return;
    std::lock_guard lock(d->lock);
    // Each instance is released separately, because recorded work holds on to instances and not to
    // the wrapper. The wrapper itself can therefore be deleted right away.
    for (sdlgpu::BufferInstance* b : t->instances)
        d->release_locked(b);
    d->transfer_buffers.erase(t);
    delete t;
}

// Returns the CPU address of the current instance. With cycle false that is the same memory even
// if recorded work still uses it, so the caller must do its own waiting. With cycle true a busy
// instance is swapped for another: if A is busy, B is created and becomes current; if B is busy at
// a later map and A has finished, A is reused.
void* SDL_MapGPUTransferBuffer(SDL_GPUDevice* d, SDL_GPUTransferBuffer* t, bool cycle)
{
    if (!d || !t) {
        fail("no transfer buffer to map");
        return nullptr;
    }
    if (cycle && t->current->users.load(std::memory_order_relaxed) > 0) {
        // Still read or written by recorded work: hand out an idle instance,
        // or a new one, and leave that work its data.
        sdlgpu::BufferInstance* idle = nullptr;
        {
            std::lock_guard lock(d->lock);
            // Has to come before the scan, so that instances whose work has finished can show zero
            // users and be reused instead of growing the list.
            d->retire_locked();
            for (sdlgpu::BufferInstance* b : t->instances)
                if (b->users.load(std::memory_order_relaxed) == 0) {
                    idle = b;
                    break;
                }
        }
        if (!idle) {
            // Made outside the lock, which is taken again below to register the instance. If this
            // fails, current is unchanged and the call returns null.
            idle = new_instance(d, *t);
            if (!idle)
                return nullptr;
            std::lock_guard lock(d->lock);
            d->alive.insert(idle);
            t->instances.push_back(idle);
        }
        // Nothing is copied from the previous instance, so the caller must write all the data it
        // needs. Pointers from earlier maps still refer to the old instance.
        t->current = idle;
    }
    return t->current->memory.mapped;
}

void SDL_UnmapGPUTransferBuffer(SDL_GPUDevice*, SDL_GPUTransferBuffer*)
{
    // The memory is coherent and stays mapped; nothing to flush.
}

// ---- textures ----

SDL_GPUTexture* SDL_CreateGPUTexture(SDL_GPUDevice* d, const SDL_GPUTextureCreateInfo* info)
{
    if (!d || !info) {
        fail("no device or texture description");
        return nullptr;
    }
    VkFormat format = sdlgpu::vk_format(info->format);
    // Array textures are requested as type 2D with a layer count above 1; the separate 2D_ARRAY
    // type is refused here.
    if (info->type != SDL_GPU_TEXTURETYPE_2D || info->sample_count != SDL_GPU_SAMPLECOUNT_1 ||
        format == VK_FORMAT_UNDEFINED) {
        fail("only single-sampled 2D textures of the listed formats are supported");
        return nullptr;
    }
    // Zero counts as one for both values, so a caller may leave them unset for a plain texture.
    uint32_t layers = std::max(1u, info->layer_count_or_depth), levels = std::max(1u, info->num_levels);
    if (info->width == 0 || info->height == 0 || info->width > d->properties.limits.maxImageDimension2D ||
        info->height > d->properties.limits.maxImageDimension2D) {
        fail("texture size %ux%u is not possible here", info->width, info->height);
        return nullptr;
    }
    VkFormatProperties fp;
    vkGetPhysicalDeviceFormatProperties(d->physical, format, &fp);
    VkImageUsageFlags usage = 0;
    // Copy usage is added where the format supports it with optimal tiling, since asking for an
    // unsupported usage would make image creation invalid.
    if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT)
        usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_TRANSFER_DST_BIT)
        usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (info->usage & SDL_GPU_TEXTUREUSAGE_SAMPLER)
        usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (info->usage & SDL_GPU_TEXTUREUSAGE_COLOR_TARGET)
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (info->usage & SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET)
        usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;

    auto* t = new SDL_GPUTexture;
    t->format = format;
    t->sdl_format = info->format;
    t->aspect = sdlgpu::aspect_of(info->format);
    t->usage = info->usage;
    t->width = info->width;
    t->height = info->height;
    t->layers = layers;
    t->levels = levels;
    VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = format;
    ii.extent = {info->width, info->height, 1};
    ii.mipLevels = levels;
    ii.arrayLayers = layers;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = usage;
    ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult r = vkCreateImage(d->device, &ii, nullptr, &t->image);
    if (r != VK_SUCCESS) {
        delete t;
        fail_vk("vkCreateImage", r);
        return nullptr;
    }
    VkMemoryRequirements need;
    vkGetImageMemoryRequirements(d->device, t->image, &need);
    if (!d->allocate(need, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, t->memory) ||
        (r = vkBindImageMemory(d->device, t->image, t->memory.memory, 0)) != VK_SUCCESS) {
        if (r != VK_SUCCESS)
            fail_vk("vkBindImageMemory", r);
        // Copes with whatever exists so far: the views are still null at this point and are
        // skipped.
        t->destroy(d);
        delete t;
        return nullptr;
    }
    if (info->usage & SDL_GPU_TEXTUREUSAGE_SAMPLER) {
        VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = t->image;
        // The view type must match the shader's declaration: one layer suits a sampler2D, two or
        // more need a sampler2DArray.
        vi.viewType = layers > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
        vi.format = format;
        // A depth and stencil texture is sampled for its depth.
        VkImageAspectFlags aspect = (t->aspect & VK_IMAGE_ASPECT_DEPTH_BIT) ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                                             : t->aspect;
        vi.subresourceRange = {aspect, 0, levels, 0, layers};
        r = vkCreateImageView(d->device, &vi, nullptr, &t->sampled_view);
        if (r != VK_SUCCESS) {
            t->destroy(d);
            delete t;
            fail_vk("vkCreateImageView", r);
            return nullptr;
        }
    }

    // Every image lives in the general layout: the change from "undefined"
    // goes into the device's set-up commands, submitted before the next work.
    std::lock_guard lock(d->lock);
    // The lock stays held to the end of the function, because the set-up command buffer belongs to
    // the device and other threads may be recording into it.
    SDL_GPUCommandBuffer* setup = d->setup_locked();
    if (!setup) {
        t->destroy(d);
        delete t;
        return nullptr;
    }
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // There is no earlier access to wait for: the image is new, and leaving the undefined layout
    // discards its contents anyway.
    b.srcAccessMask = 0;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = t->image;
    // Covers the texture's full aspect, unlike the sampled view: a combined depth and stencil
    // image has to change layout for both parts together.
    b.subresourceRange = {t->aspect, 0, levels, 0, layers};
    vkCmdPipelineBarrier(setup->cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &b);
    d->alive.insert(t);
    // Marks the texture as used by the set-up commands, so releasing it straight after creation
    // does not destroy it before the barrier has run.
    setup->use(t);
    return t;
}

void SDL_ReleaseGPUTexture(SDL_GPUDevice* d, SDL_GPUTexture* t)
{
    release(d, t);
}

// ---- samplers ----

namespace {

VkSamplerAddressMode address_mode(SDL_GPUSamplerAddressMode m)
{
    switch (m) {
    case SDL_GPU_SAMPLERADDRESSMODE_MIRRORED_REPEAT: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // Plain repeat and any unknown value both end up here.
    default: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    }
}

} // namespace

SDL_GPUSampler* SDL_CreateGPUSampler(SDL_GPUDevice* d, const SDL_GPUSamplerCreateInfo* info)
{
    if (!d || !info) {
        fail("no device or sampler description");
        return nullptr;
    }
    VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    si.magFilter = info->mag_filter == SDL_GPU_FILTER_LINEAR ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    si.minFilter = info->min_filter == SDL_GPU_FILTER_LINEAR ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    si.mipmapMode = info->mipmap_mode == SDL_GPU_SAMPLERMIPMAPMODE_LINEAR ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                                           : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = address_mode(info->address_mode_u);
    si.addressModeV = address_mode(info->address_mode_v);
    si.addressModeW = address_mode(info->address_mode_w);
    si.mipLodBias = info->mip_lod_bias;
    // Anisotropy is a device feature this layer does not turn on.
    si.anisotropyEnable = VK_FALSE;
    si.compareEnable = info->enable_compare;
    si.compareOp = sdlgpu::vk_compare_op(info->compare_op);
    si.minLod = info->min_lod;
    si.maxLod = info->max_lod;
    auto* s = new SDL_GPUSampler;
    VkResult r = vkCreateSampler(d->device, &si, nullptr, &s->sampler);
    if (r != VK_SUCCESS) {
        delete s;
        fail_vk("vkCreateSampler", r);
        return nullptr;
    }
    return track(d, s);
}

void SDL_ReleaseGPUSampler(SDL_GPUDevice* d, SDL_GPUSampler* s)
{
    release(d, s);
}

// ---- shaders ----

SDL_GPUShader* SDL_CreateGPUShader(SDL_GPUDevice* d, const SDL_GPUShaderCreateInfo* info)
{
    if (!d || !info) {
        fail("no device or shader description");
        return nullptr;
    }
    // An exact comparison, not a bit test: a mask of several formats is refused even if SPIR-V is
    // among them.
    if (info->format != SDL_GPU_SHADERFORMAT_SPIRV) {
        fail("this device takes SPIR-V shaders only");
        return nullptr;
    }
    // SPIR-V is a stream of 32-bit words, so a size such as 1026 bytes, which leaves a remainder
    // of 2, cannot be a whole module.
    if (!info->code || info->code_size == 0 || info->code_size % 4 != 0) {
        fail("the shader has no SPIR-V code");
        return nullptr;
    }
    // Refused at creation, so an unbindable shader fails early with a clear message instead of at
    // pipeline creation or draw time.
    if (info->num_storage_textures != 0 ||
        (info->stage == SDL_GPU_SHADERSTAGE_VERTEX && info->num_samplers != 0) ||
        (info->stage == SDL_GPU_SHADERSTAGE_FRAGMENT && info->num_storage_buffers != 0)) {
        fail("storage textures, vertex samplers and fragment storage buffers cannot be bound here");
        return nullptr;
    }
    if (info->num_samplers > 8 || info->num_storage_buffers > 8 || info->num_uniform_buffers > 4) {
        fail("too many shader resources (8 samplers, 8 storage buffers, 4 uniform buffers)");
        return nullptr;
    }
    VkShaderModuleCreateInfo mi{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // codeSize counts bytes while pCode points to words: 1024 bytes become 256 words.
    mi.codeSize = info->code_size;
    // The code is copied: the caller's bytes need not be aligned.
    std::vector<uint32_t> words(info->code_size / 4);
    std::memcpy(words.data(), info->code, info->code_size);
    mi.pCode = words.data();
    auto* s = new SDL_GPUShader;
    VkResult r = vkCreateShaderModule(d->device, &mi, nullptr, &s->module);
    if (r != VK_SUCCESS) {
        delete s;
        fail_vk("vkCreateShaderModule", r);
        return nullptr;
    }
    s->stage = info->stage;
    s->entry = info->entrypoint ? info->entrypoint : "main";
    // Storage textures are left out because the check above has already forced their count to
    // zero.
    s->resources = {info->num_samplers, info->num_storage_buffers, info->num_uniform_buffers};
    std::lock_guard lock(d->lock);
    // Shaders are kept in a set of their own, apart from alive, because their release destroys
    // them immediately instead of going through release_locked.
    d->shaders.insert(s);
    return s;
}

void SDL_ReleaseGPUShader(SDL_GPUDevice* d, SDL_GPUShader* s)
{
    if (!d || !s)
        return;
    // Pipelines keep what they need of a shader: the module can go at once.
    std::lock_guard lock(d->lock);
    d->shaders.erase(s);
    vkDestroyShaderModule(d->device, s->module, nullptr);
    delete s;
}
