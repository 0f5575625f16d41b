// The device: Vulkan instance and device, memory, submission, fences, and the
// retiring of finished command buffers that carries deferred release.
#include "platform/gpu/vk_device.h"

#include <SDL2/SDL_hints.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sdlgpu {

// Formats the message into SDL's error slot and always returns false, so a bool function can write
// `return fail(...)`. Functions that return a pointer call it and then return nullptr themselves.
// Text beyond 511 characters is cut off by vsnprintf, which still terminates the string.
bool fail(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s" because SDL_SetError takes a format itself; a percent
    // sign in a driver name would otherwise be read as a conversion.
    SDL_SetError("%s", text);
    return false;
}

bool fail_vk(const char* what, VkResult result)
{
    return fail("%s failed (Vulkan error %d)", what, int(result));
}

// Makes every earlier GPU write visible to all later GPU work and to host reads. It is a global
// memory barrier, so it changes no image layouts; those need image barriers.
void full_barrier(VkCommandBuffer cmd)
{
    VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    // Only writes are named as the source: a write that follows a read needs just the ordering of
    // the stages, which the ALL_COMMANDS masks give.
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT | VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &b, 0, nullptr, 0,
                         nullptr);
}

// VK_FORMAT_UNDEFINED is the answer for every format not listed. SDL_GPUTextureSupportsFormat
// relies on it to refuse such formats, so a new format has to be added here before it can be
// reported as supported.
VkFormat vk_format(SDL_GPUTextureFormat format)
{
    switch (format) {
    case SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM: return VK_FORMAT_R8G8B8A8_UNORM;
    case SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM: return VK_FORMAT_B8G8R8A8_UNORM;
    case SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UINT: return VK_FORMAT_R8G8B8A8_UINT;
    case SDL_GPU_TEXTUREFORMAT_D16_UNORM: return VK_FORMAT_D16_UNORM;
    case SDL_GPU_TEXTUREFORMAT_D32_FLOAT: return VK_FORMAT_D32_SFLOAT;
    case SDL_GPU_TEXTUREFORMAT_D24_UNORM_S8_UINT: return VK_FORMAT_D24_UNORM_S8_UINT;
    case SDL_GPU_TEXTUREFORMAT_D32_FLOAT_S8_UINT: return VK_FORMAT_D32_SFLOAT_S8_UINT;
    default: return VK_FORMAT_UNDEFINED;
    }
}

// A combined depth and stencil format yields both aspect bits. Everything not listed counts as
// color, including formats that vk_format turns down, so a new depth format must be added in both
// switches.
VkImageAspectFlags aspect_of(SDL_GPUTextureFormat format)
{
    switch (format) {
    case SDL_GPU_TEXTUREFORMAT_D16_UNORM:
    case SDL_GPU_TEXTUREFORMAT_D32_FLOAT: return VK_IMAGE_ASPECT_DEPTH_BIT;
    case SDL_GPU_TEXTUREFORMAT_D24_UNORM_S8_UINT:
    case SDL_GPU_TEXTUREFORMAT_D32_FLOAT_S8_UINT: return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    default: return VK_IMAGE_ASPECT_COLOR_BIT;
    }
}

namespace {

bool has_layer(const char* name)
{
    // The usual Vulkan two-step: the first call with a null array fetches the count, the second
    // fills a vector of that size.
    uint32_t n = 0;
    vkEnumerateInstanceLayerProperties(&n, nullptr);
    std::vector<VkLayerProperties> layers(n);
    vkEnumerateInstanceLayerProperties(&n, layers.data());
    for (const auto& l : layers)
        if (std::strcmp(l.layerName, name) == 0)
            return true;
    return false;
}

bool has_instance_extension(const char* name)
{
    uint32_t n = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> ext(n);
    vkEnumerateInstanceExtensionProperties(nullptr, &n, ext.data());
    for (const auto& e : ext)
        if (std::strcmp(e.extensionName, name) == 0)
            return true;
    return false;
}

VKAPI_ATTR VkBool32 VKAPI_CALL debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                             VkDebugUtilsMessageTypeFlagsEXT, const VkDebugUtilsMessengerCallbackDataEXT* data,
                                             void*)
{
    // The severity bits grow in value from verbose to error, so a plain comparison keeps warnings
    // and errors and drops the rest.
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
        std::fprintf(stderr, "gpu: validation: %s\n", data->pMessage);
    // VK_FALSE tells the layer to let the Vulkan call that caused the message go on; VK_TRUE would
    // abort it.
    return VK_FALSE;
}

// Real GPUs before software ones.
int device_rank(VkPhysicalDeviceType type)
{
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    // Rank 0 still beats the starting value of -1 in open_device, so a device of an unlisted type
    // is chosen when nothing better exists.
    default: return 0;
    }
}

// Finds the first queue family that can do graphics. The family argument is written only on
// success, so it must not be read after a false return.
bool graphics_queue(VkPhysicalDevice p, uint32_t& family)
{
    uint32_t n = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(p, &n, nullptr);
    std::vector<VkQueueFamilyProperties> q(n);
    vkGetPhysicalDeviceQueueFamilyProperties(p, &n, q.data());
    for (uint32_t i = 0; i < n; i++)
        if (q[i].queueCount > 0 && (q[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) {
            family = i;
            return true;
        }
    return false;
}

// Builds the instance, the optional messenger, the device and its queue, storing each in d as soon
// as it exists. A failure returns at once without undoing anything; SDL_CreateGPUDevice then calls
// close_device, which copes with a half-opened device.
bool open_device(SDL_GPUDevice* d, bool debug)
{
    uint32_t version = VK_API_VERSION_1_0;
    vkEnumerateInstanceVersion(&version);
    if (version < VK_API_VERSION_1_1)
        return fail("the Vulkan loader offers no Vulkan 1.1");

    std::vector<const char*> layers, extensions;
    if (debug) {
        // A missing layer is only reported, not treated as an error, since naming an absent layer
        // would make vkCreateInstance fail. Debug mode then runs without validation.
        if (has_layer("VK_LAYER_KHRONOS_validation")) {
            layers.push_back("VK_LAYER_KHRONOS_validation");
            if (has_instance_extension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME))
                extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        } else {
            std::fprintf(stderr, "gpu: debug mode: no Vulkan validation layer is installed\n");
        }
    }
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "zk4play";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ici.pApplicationInfo = &app;
    ici.enabledLayerCount = uint32_t(layers.size());
    ici.ppEnabledLayerNames = layers.data();
    ici.enabledExtensionCount = uint32_t(extensions.size());
    ici.ppEnabledExtensionNames = extensions.data();
    VkResult r = vkCreateInstance(&ici, nullptr, &d->instance);
    if (r != VK_SUCCESS)
        return fail_vk("vkCreateInstance", r);
    // The debug utils extension is the only one ever added, so a non-empty list means it was
    // enabled and the messenger may be created.
    if (!extensions.empty()) {
        // Extension functions have to be fetched at run time through the instance. If the lookup
        // gives null, the messenger is simply left out.
        auto make = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(d->instance, "vkCreateDebugUtilsMessengerEXT"));
        VkDebugUtilsMessengerCreateInfoEXT mi{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
        mi.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
        mi.pfnUserCallback = debug_message;
        if (make)
            make(d->instance, &mi, nullptr, &d->messenger);
    }

    uint32_t n = 0;
    vkEnumeratePhysicalDevices(d->instance, &n, nullptr);
    std::vector<VkPhysicalDevice> all(n);
    vkEnumeratePhysicalDevices(d->instance, &n, all.data());
    // The strict comparison below keeps the first device among equals. With an integrated GPU (3),
    // a discrete one (4) and a second discrete one (4), best goes from -1 to 3 to 4 and the second
    // discrete GPU is passed over.
    int best = -1;
    for (VkPhysicalDevice p : all) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(p, &props);
        uint32_t family;
        // graphics_queue runs only when the version is high enough, and a device passes this test
        // only if it returned true, so family is set wherever it is used below.
        if (props.apiVersion < VK_API_VERSION_1_1 || !graphics_queue(p, family))
            continue;
        int rank = device_rank(props.deviceType);
        if (rank > best) {
            best = rank;
            d->physical = p;
            d->queue_family = family;
            d->properties = props;
        }
    }
    if (!d->physical)
        return fail("no Vulkan 1.1 device with graphics");
    vkGetPhysicalDeviceMemoryProperties(d->physical, &d->memory_properties);
    VkPhysicalDeviceFeatures have;
    vkGetPhysicalDeviceFeatures(d->physical, &have);
    // Starts with every feature off, so the device enables only what is switched on here. Using
    // another optional feature means checking it in have and copying it over in the same way.
    VkPhysicalDeviceFeatures want{};
    // Pipelines without depth clipping clamp depth instead.
    want.depthClamp = have.depthClamp;
    d->depth_clamp = have.depthClamp;

    float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qci.queueFamilyIndex = d->queue_family;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    // No device extensions are listed, so only core Vulkan 1.1 functions may be used on this
    // device. A swapchain, for one, would need its extension enabled here.
    VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.pEnabledFeatures = &want;
    r = vkCreateDevice(d->physical, &dci, nullptr, &d->device);
    if (r != VK_SUCCESS)
        return fail_vk("vkCreateDevice", r);
    vkGetDeviceQueue(d->device, d->queue_family, 0, &d->queue);
    return true;
}

// Undoes open_device in reverse: the instance has to outlive both the device and the messenger.
// Each handle is tested because opening may have stopped partway. Everything made from the device
// must already be gone, which is the work of teardown.
void close_device(SDL_GPUDevice* d)
{
    if (d->device)
        vkDestroyDevice(d->device, nullptr);
    if (d->messenger) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(d->instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy)
            destroy(d->instance, d->messenger, nullptr);
    }
    if (d->instance)
        vkDestroyInstance(d->instance, nullptr);
}

// Submits the pending image layout changes on their own, for the waits that
// must also cover them.
void flush_setup_locked(SDL_GPUDevice* d)
{
    // The setup buffer is shared by the whole device and exists only while layout changes are
    // waiting. Null means nothing is pending.
    SDL_GPUCommandBuffer* s = d->setup;
    if (!s)
        return;
    // Detached before it is submitted, so the next call to setup_locked starts a new buffer
    // instead of recording into one that has ended.
    d->setup = nullptr;
    vkEndCommandBuffer(s->cmd);
    s->recording = false;
    s->fence = d->new_fence_locked();
    if (!s->fence) {
        // Nothing to wait on: finish the work the slow way.
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.commandBufferCount = 1;
        si.pCommandBuffers = &s->cmd;
        vkQueueSubmit(d->queue, 1, &si, VK_NULL_HANDLE);
        vkQueueWaitIdle(d->queue);
        // Retiring needs no fence here: the queue is idle, and retire_locked skips a null one.
        d->retire_locked(s);
        return;
    }
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &s->cmd;
    vkQueueSubmit(d->queue, 1, &si, s->fence->fence);
    // Sent on its own, the setup buffer has its own fence and its own entry in the list. One that
    // goes along with a caller's buffer has neither and is retired through that buffer's setup
    // field.
    d->submitted.push_back(s);
}

} // namespace

} // namespace sdlgpu

using sdlgpu::fail;
using sdlgpu::fail_vk;

// ---- memory ----

int SDL_GPUDevice::memory_type(uint32_t bits, VkMemoryPropertyFlags want, VkMemoryPropertyFlags prefer) const
{
    // Remembers the first type that has all the wanted flags, but returns at once on one that has
    // the preferred flags too. If types 1 and 2 are both host visible and only 2 is also device
    // local, preferring device local gives 2; when bits rules out 2, the answer is 1. With no
    // preference the first match wins, and -1 means none fits.
    int fallback = -1;
    for (uint32_t i = 0; i < memory_properties.memoryTypeCount; i++) {
        VkMemoryPropertyFlags f = memory_properties.memoryTypes[i].propertyFlags;
        if (!(bits & (1u << i)) || (f & want) != want)
            continue;
        if ((f & prefer) == prefer)
            return int(i);
        if (fallback < 0)
            fallback = int(i);
    }
    return fallback;
}

// Makes one Vulkan allocation per call, with no sharing of blocks, so each call counts against the
// device's limit on the number of allocations. Memory is mapped only if host visibility is in
// want; having it in prefer alone leaves mapped unset.
bool SDL_GPUDevice::allocate(const VkMemoryRequirements& need, VkMemoryPropertyFlags want,
                             VkMemoryPropertyFlags prefer, sdlgpu::Memory& out)
{
    int type = memory_type(need.memoryTypeBits, want, prefer);
    if (type < 0)
        return fail("no fitting memory type");
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = need.size;
    ai.memoryTypeIndex = uint32_t(type);
    VkResult r = vkAllocateMemory(device, &ai, nullptr, &out.memory);
    if (r != VK_SUCCESS)
        return fail_vk("vkAllocateMemory", r);
    if (want & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
        // The mapping stays for the life of the memory. There is no unmap in free, as vkFreeMemory
        // ends the mapping by itself.
        r = vkMapMemory(device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped);
        if (r != VK_SUCCESS) {
            vkFreeMemory(device, out.memory, nullptr);
            out.memory = VK_NULL_HANDLE;
            return fail_vk("vkMapMemory", r);
        }
    }
    return true;
}

void SDL_GPUDevice::free(sdlgpu::Memory& m)
{
    if (m.memory)
        vkFreeMemory(device, m.memory, nullptr);
    // Clearing the handle and the mapped pointer turns a second call on the same object into a
    // no-op.
    m = {};
}

// ---- command buffers, fences and retiring ----

void SDL_GPUCommandBuffer::use(sdlgpu::Resource* r)
{
    // Every call adds one count and one entry, even for a resource already in the list. Using a
    // texture twice gives two of each, and retire_locked takes both back, so the two must stay in
    // step. The count is atomic because this method takes no lock itself.
    r->users.fetch_add(1, std::memory_order_relaxed);
    used.push_back(r);
}

// Hands out an unsignalled fence with one hold, which belongs to the submission and is given back
// when its command buffer retires. As with the other methods ending in _locked, the caller must
// hold the device lock. New fences also go into all_fences, from which teardown destroys them.
SDL_GPUFence* SDL_GPUDevice::new_fence_locked()
{
    SDL_GPUFence* f;
    if (!idle_fences.empty()) {
        f = idle_fences.back();
        idle_fences.pop_back();
    } else {
        f = new SDL_GPUFence;
        VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        VkResult r = vkCreateFence(device, &fi, nullptr, &f->fence);
        if (r != VK_SUCCESS) {
            delete f;
            fail_vk("vkCreateFence", r);
            return nullptr;
        }
        all_fences.insert(f);
    }
    f->holds = 1;
    return f;
}

// Resets and recycles the fence when its last hold goes. A fence acquired by the caller starts at
// 2: retiring takes it to 1, SDL_ReleaseGPUFence to 0, in either order. The submission's hold also
// keeps the reset away from a fence the GPU has yet to signal, which Vulkan forbids.
void SDL_GPUDevice::unhold_fence_locked(SDL_GPUFence* f)
{
    if (--f->holds > 0)
        return;
    vkResetFences(device, 1, &f->fence);
    idle_fences.push_back(f);
}

// Takes an idle command buffer or makes one, and returns it already recording. Each has a Vulkan
// pool to itself, so resetting that pool touches no other buffer and different buffers can be
// recorded on different threads.
SDL_GPUCommandBuffer* SDL_GPUDevice::new_command_buffer_locked()
{
    SDL_GPUCommandBuffer* cb;
    if (!idle_command_buffers.empty()) {
        cb = idle_command_buffers.back();
        idle_command_buffers.pop_back();
    } else {
        cb = new SDL_GPUCommandBuffer;
        cb->device = this;
        VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        // The pool lacks the flag for resetting single command buffers, so recordings are cleared
        // by resetting the whole pool in retire_locked.
        pi.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        pi.queueFamilyIndex = queue_family;
        VkResult r = vkCreateCommandPool(device, &pi, nullptr, &cb->pool);
        if (r == VK_SUCCESS) {
            VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
            ai.commandPool = cb->pool;
            ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
            ai.commandBufferCount = 1;
            r = vkAllocateCommandBuffers(device, &ai, &cb->cmd);
        }
        if (r != VK_SUCCESS) {
            if (cb->pool)
                vkDestroyCommandPool(device, cb->pool, nullptr);
            delete cb;
            fail_vk("making a command buffer", r);
            return nullptr;
        }
        // Registered for its whole life, so teardown also finds a buffer that was acquired and
        // never submitted.
        all_command_buffers.insert(cb);
    }
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkResult r = vkBeginCommandBuffer(cb->cmd, &bi);
    if (r != VK_SUCCESS) {
        idle_command_buffers.push_back(cb);
        fail_vk("vkBeginCommandBuffer", r);
        return nullptr;
    }
    // From here on all state left by the previous use is cleared. A newly begun Vulkan buffer has
    // nothing bound, so remembered bindings must not survive into it.
    cb->recording = true;
    cb->pass = SDL_GPUCommandBuffer::Pass::none;
    cb->uniforms = {};
    cb->uniform_used = 0;
    // Descriptor sets of the last use went with its pools.
    for (int s = 0; s < 2; s++) {
        cb->resource_sets[s] = cb->uniform_sets[s] = VK_NULL_HANDLE;
        cb->resource_set_layouts[s] = cb->uniform_set_layouts[s] = VK_NULL_HANDLE;
        cb->resources_dirty[s] = true;
    }
    for (auto& b : cb->bound_with)
        b = VK_NULL_HANDLE;
    cb->is_setup = false;
    cb->setup = nullptr;
    return cb;
}

SDL_GPUCommandBuffer* SDL_GPUDevice::setup_locked()
{
    // Made on first need and then shared by all layout changes until a submission or
    // flush_setup_locked takes it. If creation fails the result is null, and the next call tries
    // again.
    if (!setup) {
        setup = new_command_buffer_locked();
        if (setup)
            setup->is_setup = true;
    }
    return setup;
}

void SDL_GPUDevice::drop_use_locked(sdlgpu::Resource* r)
{
    // fetch_sub returns the value before the subtraction, so 1 means this was the last use. The
    // resource goes only if it was released as well; otherwise the caller still owns it and may
    // use it again.
    if (r->users.fetch_sub(1, std::memory_order_relaxed) == 1 && r->released) {
        r->destroy(this);
        alive.erase(r);
        delete r;
    }
}

// The other half of drop_use_locked: whichever comes last, the release or the final use, destroys
// the resource. Released with two uses outstanding, it lives until the second of those command
// buffers retires. The caller must not touch it after this call.
void SDL_GPUDevice::release_locked(sdlgpu::Resource* r)
{
    r->released = true;
    if (r->users.load(std::memory_order_relaxed) == 0) {
        r->destroy(this);
        alive.erase(r);
        delete r;
    }
}

// Gives back everything a command buffer held and makes it idle. It may be called only when the
// GPU has finished with the buffer or never received it, because destroying framebuffers and
// resetting pools in use is invalid.
void SDL_GPUDevice::retire_locked(SDL_GPUCommandBuffer* cb)
{
    // Framebuffers first: they name views of the images that may go next.
    for (VkFramebuffer fb : cb->framebuffers)
        vkDestroyFramebuffer(device, fb, nullptr);
    cb->framebuffers.clear();
    for (sdlgpu::Resource* r : cb->used)
        drop_use_locked(r);
    cb->used.clear();
    for (VkDescriptorPool p : cb->descriptor_pools) {
        // Resetting the pool frees all its descriptor sets at once, so it can serve any later
        // command buffer.
        vkResetDescriptorPool(device, p, 0);
        idle_descriptor_pools.push_back(p);
    }
    cb->descriptor_pools.clear();
    for (auto& b : cb->uniform_blocks)
        idle_uniform_blocks.push_back(b);
    cb->uniform_blocks.clear();
    vkResetCommandPool(device, cb->pool, 0);
    // The fence is null for a buffer that was never submitted and for a setup buffer that shared
    // another's submission.
    if (cb->fence) {
        unhold_fence_locked(cb->fence);
        cb->fence = nullptr;
    }
    // The setup buffer went out in the same submission and so finished with this one. Its own
    // setup field is null, so the recursion is one level deep.
    if (cb->setup) {
        retire_locked(cb->setup);
        cb->setup = nullptr;
    }
    // Failed submissions and attached setup buffers were never in this list, so not finding the
    // entry is normal.
    auto it = std::find(submitted.begin(), submitted.end(), cb);
    if (it != submitted.end())
        submitted.erase(it);
    cb->recording = false;
    idle_command_buffers.push_back(cb);
}

void SDL_GPUDevice::retire_locked()
{
    // Backwards, as retiring removes the entry.
    for (size_t i = submitted.size(); i-- > 0;) {
        SDL_GPUCommandBuffer* cb = submitted[i];
        // Only asks for the fence's state and never blocks; a buffer still running stays in the
        // list for a later call.
        if (vkGetFenceStatus(device, cb->fence->fence) == VK_SUCCESS)
            retire_locked(cb);
    }
}

// ---- the device ----

SDL_GPUDevice* SDL_CreateGPUDevice(SDL_GPUShaderFormat format_flags, bool debug_mode, const char* name)
{
    // Without a name the driver comes from the hint, as SDL3 picks it.
    if (!name) {
        const char* hint = SDL_GetHint("SDL_GPU_DRIVER");
        // An empty hint counts as no hint, and with no name at all Vulkan is used.
        name = hint && *hint ? hint : nullptr;
    }
    if (name && std::strcmp(name, "vulkan") != 0) {
        fail("no GPU driver named \"%s\" (this build has \"vulkan\" only)", name);
        return nullptr;
    }
    // The flags are a mask of what the caller can supply, so SPIR-V only has to be among them.
    if (!(format_flags & SDL_GPU_SHADERFORMAT_SPIRV)) {
        fail("no GPU driver takes the shader formats asked for (this build takes SPIR-V only)");
        return nullptr;
    }
    auto* d = new SDL_GPUDevice;
    if (!sdlgpu::open_device(d, debug_mode)) {
        sdlgpu::close_device(d);
        delete d;
        return nullptr;
    }
    return d;
}

bool SDL_WaitForGPUIdle(SDL_GPUDevice* d)
{
    if (!d)
        return fail("no device");
    // Waits for what has been submitted up to now, and does so outside the lock so that other
    // threads can go on submitting. The extra hold on each fence stops another thread that retires
    // the same buffers from resetting a fence during the wait.
    std::vector<SDL_GPUFence*> fences;
    {
        std::lock_guard lock(d->lock);
        sdlgpu::flush_setup_locked(d);
        for (SDL_GPUCommandBuffer* cb : d->submitted) {
            cb->fence->holds++;
            fences.push_back(cb->fence);
        }
    }
    bool ok = true;
    if (!fences.empty()) {
        std::vector<VkFence> vk;
        for (SDL_GPUFence* f : fences)
            vk.push_back(f->fence);
        VkResult r = vkWaitForFences(d->device, uint32_t(vk.size()), vk.data(), VK_TRUE, UINT64_MAX);
        if (r != VK_SUCCESS)
            ok = fail_vk("vkWaitForFences", r);
    }
    std::lock_guard lock(d->lock);
    // Dropping these holds comes before retiring but cannot reset a fence whose buffer is still
    // listed, since the submission's hold remains. retire_locked therefore still sees it
    // signalled.
    for (SDL_GPUFence* f : fences)
        d->unhold_fence_locked(f);
    d->retire_locked();
    return ok;
}

namespace {

// Everything on the device, after the GPU has gone idle.
void teardown(SDL_GPUDevice* d)
{
    std::lock_guard lock(d->lock);
    // This set includes the idle buffers, and all_fences likewise includes the idle fences.
    // Descriptor pools and uniform blocks have no such master set, so they are collected both here
    // and from the idle lists below.
    for (SDL_GPUCommandBuffer* cb : d->all_command_buffers) {
        for (VkFramebuffer fb : cb->framebuffers)
            vkDestroyFramebuffer(d->device, fb, nullptr);
        for (VkDescriptorPool p : cb->descriptor_pools)
            vkDestroyDescriptorPool(d->device, p, nullptr);
        for (auto& b : cb->uniform_blocks) {
            vkDestroyBuffer(d->device, b.buffer, nullptr);
            d->free(b.memory);
        }
        vkDestroyCommandPool(d->device, cb->pool, nullptr);
        delete cb;
    }
    // Whatever the caller left alive goes now.
    for (sdlgpu::Resource* r : d->alive) {
        // Use counts and the released flag no longer matter: the lists of uses went with the
        // command buffers, and alive holds each resource once.
        r->destroy(d);
        delete r;
    }
    d->alive.clear();
    for (SDL_GPUTransferBuffer* t : d->transfer_buffers)
        delete t;
    for (SDL_GPUShader* s : d->shaders) {
        vkDestroyShaderModule(d->device, s->module, nullptr);
        delete s;
    }
    for (SDL_GPUFence* f : d->all_fences) {
        vkDestroyFence(d->device, f->fence, nullptr);
        delete f;
    }
    for (VkDescriptorPool p : d->idle_descriptor_pools)
        vkDestroyDescriptorPool(d->device, p, nullptr);
    for (auto& b : d->idle_uniform_blocks) {
        vkDestroyBuffer(d->device, b.buffer, nullptr);
        d->free(b.memory);
    }
    {
        // The cache lock is taken while the device lock is held. Code that needs both must follow
        // the same order, or the two threads can deadlock.
        std::lock_guard caches(d->cache_lock);
        for (auto& [k, p] : d->render_passes)
            vkDestroyRenderPass(d->device, p, nullptr);
        for (auto& [k, l] : d->pipeline_layouts)
            vkDestroyPipelineLayout(d->device, l, nullptr);
        for (auto& [k, l] : d->set_layouts)
            vkDestroyDescriptorSetLayout(d->device, l, nullptr);
    }
}

} // namespace

void SDL_DestroyGPUDevice(SDL_GPUDevice* d)
{
    if (!d)
        return;
    // The first wait flushes pending setup work and retires finished buffers in the normal way;
    // vkDeviceWaitIdle then covers the queue as a whole. Only after that may teardown destroy
    // objects, and the device itself goes last. Pointers to its command buffers, fences and
    // resources are invalid afterwards.
    SDL_WaitForGPUIdle(d);
    vkDeviceWaitIdle(d->device);
    teardown(d);
    sdlgpu::close_device(d);
    delete d;
}

const char* SDL_GetGPUDeviceDriver(SDL_GPUDevice* d)
{
    return d ? "vulkan" : nullptr;
}

SDL_GPUShaderFormat SDL_GetGPUShaderFormats(SDL_GPUDevice* d)
{
    return d ? SDL_GPU_SHADERFORMAT_SPIRV : SDL_GPU_SHADERFORMAT_INVALID;
}

bool SDL_GPUTextureSupportsFormat(SDL_GPUDevice* d, SDL_GPUTextureFormat format, SDL_GPUTextureType type,
                                  SDL_GPUTextureUsageFlags usage)
{
    VkFormat f = sdlgpu::vk_format(format);
    if (!d || f == VK_FORMAT_UNDEFINED || type != SDL_GPU_TEXTURETYPE_2D)
        return false;
    VkFormatProperties p;
    vkGetPhysicalDeviceFormatProperties(d->physical, f, &p);
    // Each requested usage adds the feature it depends on, and all of them must be present for
    // optimal tiling. A depth texture that is also sampled needs both the depth attachment and the
    // sampled bit.
    VkFormatFeatureFlags need = 0;
    if (usage & SDL_GPU_TEXTUREUSAGE_SAMPLER)
        need |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    if (usage & SDL_GPU_TEXTUREUSAGE_COLOR_TARGET)
        need |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    if (usage & SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET)
        need |= VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    return (p.optimalTilingFeatures & need) == need;
}

SDL_GPUCommandBuffer* SDL_AcquireGPUCommandBuffer(SDL_GPUDevice* d)
{
    if (!d) {
        fail("no device");
        return nullptr;
    }
    std::lock_guard lock(d->lock);
    // A good moment to let finished work go.
    d->retire_locked();
    // Because retiring ran first, a buffer that has just finished can be handed straight out again
    // instead of a new one being made.
    return d->new_command_buffer_locked();
}

namespace {

// Ends and submits a command buffer, with the device's pending layout
// changes in front of it. Under the lock.
SDL_GPUFence* submit_locked(SDL_GPUCommandBuffer* cb)
{
    SDL_GPUDevice* d = cb->device;
    // A submitted buffer is no longer recording, so sending it twice is refused here. The setup
    // buffer goes out only along with others or through flush_setup_locked. This check and the
    // next change nothing, so a caller can close the open pass and submit again.
    if (!cb->recording || cb->is_setup) {
        fail("the command buffer is not being recorded");
        return nullptr;
    }
    if (cb->pass != SDL_GPUCommandBuffer::Pass::none) {
        fail("a pass of the command buffer is still open");
        return nullptr;
    }
    VkResult r = vkEndCommandBuffer(cb->cmd);
    cb->recording = false;
    // If this fails, the device's setup buffer has not been touched and stays pending for the next
    // submission.
    SDL_GPUFence* f = r == VK_SUCCESS ? d->new_fence_locked() : nullptr;
    if (!f) {
        if (r != VK_SUCCESS)
            fail_vk("vkEndCommandBuffer", r);
        d->retire_locked(cb);   // nothing ran: drop its uses now
        return nullptr;
    }
    // Setup comes first so that images are in their expected layouts before the caller's commands
    // use them. One fence covers both buffers.
    VkCommandBuffer cmds[2];
    uint32_t n = 0;
    SDL_GPUCommandBuffer* setup = d->setup;
    if (setup) {
        vkEndCommandBuffer(setup->cmd);
        setup->recording = false;
        cmds[n++] = setup->cmd;
    }
    cmds[n++] = cb->cmd;
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = n;
    si.pCommandBuffers = cmds;
    r = vkQueueSubmit(d->queue, 1, &si, f->fence);
    if (r != VK_SUCCESS) {
        // Only a lost or exhausted device refuses work; what was recorded is dropped.
        d->unhold_fence_locked(f);
        // The buffer's fence and setup fields are not filled in yet, so retiring it releases
        // neither; that is why both are given back by hand here.
        d->retire_locked(cb);
        if (setup) {
            d->setup = nullptr;
            d->retire_locked(setup);
        }
        fail_vk("vkQueueSubmit", r);
        return nullptr;
    }
    // From now on retiring this buffer also returns the fence's hold and the setup buffer.
    cb->fence = f;
    cb->setup = setup;
    d->setup = nullptr;
    d->submitted.push_back(cb);
    return f;
}

} // namespace

bool SDL_SubmitGPUCommandBuffer(SDL_GPUCommandBuffer* cb)
{
    if (!cb)
        return fail("no command buffer");
    std::lock_guard lock(cb->device->lock);
    return submit_locked(cb) != nullptr;
}

SDL_GPUFence* SDL_SubmitGPUCommandBufferAndAcquireFence(SDL_GPUCommandBuffer* cb)
{
    if (!cb) {
        fail("no command buffer");
        return nullptr;
    }
    std::lock_guard lock(cb->device->lock);
    SDL_GPUFence* f = submit_locked(cb);
    // Added while the lock is still held, so no other thread can retire the buffer and recycle the
    // fence before the caller's hold counts.
    if (f)
        f->holds++;   // the caller's, until SDL_ReleaseGPUFence
    return f;
}

bool SDL_WaitForGPUFences(SDL_GPUDevice* d, bool wait_all, SDL_GPUFence* const* fences, uint32_t num_fences)
{
    if (!d || (num_fences && !fences))
        return fail("no device or fences");
    if (num_fences == 0)
        return true;
    // Up to eight handles fit on the stack; only longer lists cost a heap allocation.
    VkFence few[8];
    std::vector<VkFence> many;
    VkFence* vk = few;
    if (num_fences > 8) {
        many.resize(num_fences);
        vk = many.data();
    }
    for (uint32_t i = 0; i < num_fences; i++) {
        if (!fences[i])
            return fail("a null fence");
        vk[i] = fences[i]->fence;
    }
    // The caller holds these fences, so none of them can be recycled meanwhile.
    VkResult r = vkWaitForFences(d->device, num_fences, vk, wait_all ? VK_TRUE : VK_FALSE, UINT64_MAX);
    // The lock is taken only after the wait, so other threads are not held up by it. Finished
    // buffers are retired even when the wait reports an error.
    std::lock_guard lock(d->lock);
    d->retire_locked();
    return r == VK_SUCCESS ? true : fail_vk("vkWaitForFences", r);
}

bool SDL_QueryGPUFence(SDL_GPUDevice* d, SDL_GPUFence* f)
{
    if (!d || !f)
        return false;
    // Read without the lock, relying on the caller's hold to keep the fence from being recycled.
    // An error from Vulkan also reads as not finished.
    if (vkGetFenceStatus(d->device, f->fence) != VK_SUCCESS)
        return false;
    std::lock_guard lock(d->lock);
    // A caller that only polls fences still gets its finished buffers retired and its released
    // resources destroyed.
    d->retire_locked();
    return true;
}

void SDL_ReleaseGPUFence(SDL_GPUDevice* d, SDL_GPUFence* f)
{
    if (!d || !f)
        return;
    std::lock_guard lock(d->lock);
    // The GPU need not be done: the submission keeps its own hold until it retires. Afterwards the
    // pointer is no longer the caller's, as the same object may serve another submission.
    d->unhold_fence_locked(f);
}
