// Inside the GPU layer: the Vulkan objects behind the SDL-shaped handles, and
// the bookkeeping that lets objects be released while the GPU still uses them.
#pragma once

#include "platform/gpu/sdl_gpu.h"

#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace sdlgpu {

// Sets SDL's error text and returns false, so failures read `return fail(...)`.
bool fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool fail_vk(const char* what, VkResult result);

// Anything a command buffer can use. The count says how many command buffers
// (recording or submitted and not finished) use it; a released object goes
// when the count reaches 0.
struct Resource {
    std::atomic<uint32_t> users{0};
    bool released = false;   // under the device lock
    virtual ~Resource() = default;
    virtual void destroy(SDL_GPUDevice* device) = 0;
};

struct Memory {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
};

// One Vulkan buffer with its memory, the instance a transfer buffer hands out.
struct BufferInstance : Resource {
    VkBuffer buffer = VK_NULL_HANDLE;
    Memory memory;
    void destroy(SDL_GPUDevice* device) override;
};

// The limits of the descriptor sets one shader stage needs.
struct StageResources {
    uint32_t samplers = 0;
    uint32_t storage_buffers = 0;
    uint32_t uniform_buffers = 0;
    bool operator<(const StageResources& o) const
    {
        return std::tie(samplers, storage_buffers, uniform_buffers) <
               std::tie(o.samplers, o.storage_buffers, o.uniform_buffers);
    }
};

// Render pass set-ups by formats and load and store operations; a pipeline
// is made against the one with every operation "don't care".
struct PassKey {
    std::array<VkFormat, 4> colour{};
    std::array<VkAttachmentLoadOp, 4> colour_load{};
    std::array<VkAttachmentStoreOp, 4> colour_store{};
    uint32_t colours = 0;
    VkFormat depth = VK_FORMAT_UNDEFINED;
    VkAttachmentLoadOp depth_load = {}, stencil_load = {};
    VkAttachmentStoreOp depth_store = {}, stencil_store = {};
    auto tie() const
    {
        return std::tie(colour, colour_load, colour_store, colours, depth, depth_load, stencil_load, depth_store,
                        stencil_store);
    }
    bool operator<(const PassKey& o) const { return tie() < o.tie(); }
};

// A block of host-visible memory that uniform pushes are copied into.
struct UniformBlock {
    VkBuffer buffer = VK_NULL_HANDLE;
    Memory memory;
};

struct FenceObject;

} // namespace sdlgpu

struct SDL_GPUBuffer : sdlgpu::Resource {
    VkBuffer buffer = VK_NULL_HANDLE;
    sdlgpu::Memory memory;
    uint32_t size = 0;
    void destroy(SDL_GPUDevice* device) override;
};

struct SDL_GPUTransferBuffer {
    SDL_GPUTransferBufferUsage usage;
    uint32_t size = 0;
    // Every instance made by cycling; current is the one maps and copies use.
    std::vector<sdlgpu::BufferInstance*> instances;
    sdlgpu::BufferInstance* current = nullptr;
};

struct SDL_GPUTexture : sdlgpu::Resource {
    VkImage image = VK_NULL_HANDLE;
    sdlgpu::Memory memory;
    VkFormat format = VK_FORMAT_UNDEFINED;
    SDL_GPUTextureFormat sdl_format = SDL_GPU_TEXTUREFORMAT_INVALID;
    VkImageAspectFlags aspect = 0;
    SDL_GPUTextureUsageFlags usage = 0;
    uint32_t width = 0, height = 0, layers = 1, levels = 1;
    VkImageView sampled_view = VK_NULL_HANDLE;
    std::vector<VkImageView> target_views;   // per level and layer, made on first use
    VkImageView target_view(SDL_GPUDevice* device, uint32_t level, uint32_t layer);
    void destroy(SDL_GPUDevice* device) override;
};

struct SDL_GPUSampler : sdlgpu::Resource {
    VkSampler sampler = VK_NULL_HANDLE;
    void destroy(SDL_GPUDevice* device) override;
};

struct SDL_GPUShader {
    VkShaderModule module = VK_NULL_HANDLE;
    SDL_GPUShaderStage stage;
    std::string entry;
    sdlgpu::StageResources resources;
};

struct SDL_GPUGraphicsPipeline : sdlgpu::Resource {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    // Descriptor set layouts 0-3 (vertex resources, vertex uniforms,
    // fragment resources, fragment uniforms).
    VkDescriptorSetLayout sets[4] = {};
    sdlgpu::StageResources vertex, fragment;
    uint32_t vertex_slots = 0;   // bit per vertex buffer slot the pipeline reads
    void destroy(SDL_GPUDevice* device) override;
};

struct SDL_GPUFence {
    VkFence fence = VK_NULL_HANDLE;
    // The caller's hold (from acquisition to SDL_ReleaseGPUFence) and the
    // command buffer's (until it is retired); waiters add their own.
    uint32_t holds = 0;   // under the device lock
};

struct SDL_GPURenderPass {
    SDL_GPUCommandBuffer* command_buffer;
};

struct SDL_GPUCopyPass {
    SDL_GPUCommandBuffer* command_buffer;
};

struct SDL_GPUCommandBuffer {
    SDL_GPUDevice* device = nullptr;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    SDL_GPUFence* fence = nullptr;
    bool recording = false;
    bool is_setup = false;   // the device's own buffer of image layout changes

    std::vector<sdlgpu::Resource*> used;
    std::vector<VkFramebuffer> framebuffers;
    std::vector<VkDescriptorPool> descriptor_pools;   // the last one is being filled
    std::vector<sdlgpu::UniformBlock> uniform_blocks;    // the last one is being filled
    uint32_t uniform_used = 0;
    SDL_GPUCommandBuffer* setup = nullptr;   // image layout changes submitted just before this one

    // Uniform data per stage (0 vertex, 1 fragment) and slot: block and offset.
    struct UniformSlot {
        int32_t block = -1;
        uint32_t offset = 0;
    };
    std::array<std::array<UniformSlot, 4>, 2> uniforms{};

    enum class Pass { none, render, copy };
    Pass pass = Pass::none;
    SDL_GPURenderPass render_pass{this};
    SDL_GPUCopyPass copy_pass{this};

    // Render pass state.
    SDL_GPUGraphicsPipeline* pipeline = nullptr;
    uint32_t target_width = 0, target_height = 0;
    uint32_t vertex_bound = 0;   // bit per slot
    bool index_bound = false;
    std::array<SDL_GPUBuffer*, 8> vertex_storage{};
    std::array<SDL_GPUTextureSamplerBinding, 8> fragment_samplers{};
    // Per stage (0 vertex, 1 fragment): the descriptor sets last made, the
    // set layouts they were made for, and what the uniform set refers to.
    bool resources_dirty[2] = {true, true};
    VkDescriptorSet resource_sets[2] = {};
    VkDescriptorSetLayout resource_set_layouts[2] = {};
    VkDescriptorSet uniform_sets[2] = {};
    VkDescriptorSetLayout uniform_set_layouts[2] = {};
    std::array<int32_t, 4> uniform_set_blocks[2] = {};
    VkPipelineLayout bound_with[4] = {};   // pipeline layout each set index was last bound with

    void use(sdlgpu::Resource* r);
};

struct SDL_GPUDevice {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queue_family = 0;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory_properties{};
    bool depth_clamp = false;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;

    // Guards everything below, the resources' released flags and the fences' holds.
    std::mutex lock;
    std::vector<SDL_GPUCommandBuffer*> submitted;
    std::vector<SDL_GPUCommandBuffer*> idle_command_buffers;
    std::vector<SDL_GPUFence*> idle_fences;
    std::vector<VkDescriptorPool> idle_descriptor_pools;
    std::vector<sdlgpu::UniformBlock> idle_uniform_blocks;
    SDL_GPUCommandBuffer* setup = nullptr;   // layout changes of new images, not yet submitted
    std::unordered_set<sdlgpu::Resource*> alive;
    std::unordered_set<SDL_GPUTransferBuffer*> transfer_buffers;
    std::unordered_set<SDL_GPUShader*> shaders;
    std::unordered_set<SDL_GPUCommandBuffer*> all_command_buffers;
    std::unordered_set<SDL_GPUFence*> all_fences;

    // Caches, under their own lock: they are filled while pipelines are made.
    std::mutex cache_lock;
    std::map<sdlgpu::PassKey, VkRenderPass> render_passes;
    std::map<std::pair<int, sdlgpu::StageResources>, VkDescriptorSetLayout> set_layouts;
    std::map<std::array<VkDescriptorSetLayout, 4>, VkPipelineLayout> pipeline_layouts;

    // Memory type for the given needs, or -1.
    int memory_type(uint32_t bits, VkMemoryPropertyFlags want, VkMemoryPropertyFlags prefer = 0) const;
    bool allocate(const VkMemoryRequirements& need, VkMemoryPropertyFlags want, VkMemoryPropertyFlags prefer,
                  sdlgpu::Memory& out);
    void free(sdlgpu::Memory& m);

    // Under the lock: finishes every submitted command buffer whose fence has
    // signalled (drops its uses, frees its pools, recycles it).
    void retire_locked();
    void retire_locked(SDL_GPUCommandBuffer* cb);
    // Under the lock: marks a resource released and destroys it when unused.
    void release_locked(sdlgpu::Resource* r);
    void drop_use_locked(sdlgpu::Resource* r);
    void unhold_fence_locked(SDL_GPUFence* f);
    SDL_GPUFence* new_fence_locked();
    SDL_GPUCommandBuffer* new_command_buffer_locked();
    // The device's buffer of image layout changes, started when needed (under the lock).
    SDL_GPUCommandBuffer* setup_locked();

    VkRenderPass render_pass(const sdlgpu::PassKey& key);
    VkDescriptorSetLayout set_layout(int set, const sdlgpu::StageResources& r);
    VkPipelineLayout pipeline_layout(const std::array<VkDescriptorSetLayout, 4>& sets);
};

namespace sdlgpu {

VkFormat vk_format(SDL_GPUTextureFormat format);
VkImageAspectFlags aspect_of(SDL_GPUTextureFormat format);
VkCompareOp vk_compare_op(SDL_GPUCompareOp op);

bool make_buffer(SDL_GPUDevice* d, VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags want,
                 VkMemoryPropertyFlags prefer, VkBuffer& buffer, Memory& memory);

// A barrier between everything before and everything after, host reads included.
void full_barrier(VkCommandBuffer cmd);

// The most bytes one uniform push may carry.
constexpr uint32_t kUniformRange = 4096;
constexpr uint32_t kUniformBlockSize = 1u << 20;

} // namespace sdlgpu
