// The part of SDL3's GPU API that the GPU rasteriser uses, on Vulkan 1.1.
//
// Types, names, argument lists and results are SDL3's, so the callers read as
// they would with SDL3 and the real library can stand behind the same names.
// Errors are reported the SDL way: a null or false result, and the reason in
// SDL_GetError() (SDL2's error text, set on the calling thread).
//
// What the layer keeps of SDL3's behaviour:
// - every SDL_Release* call may come while submitted work still uses the
//   object: it is destroyed once the last command buffer that used it has
//   finished on the GPU;
// - transfer buffers cycle: mapping one with cycle true while submitted (or
//   still recording) work reads it hands out a fresh buffer, so earlier copies
//   keep their data;
// - for buffers and textures, cycle true promises the same thing (earlier
//   work sees the old contents). Here that holds because all work runs on one
//   queue in submission order with a full barrier around every pass, so a
//   later write waits for earlier readers instead of going to a second copy;
// - uniform data pushed into a command buffer stays in force for the later
//   draws of that command buffer until the slot is pushed again; bindings do
//   not outlive their pass;
// - NDC y points up and (0, 0) of a texture is its top-left texel, as on
//   every SDL3 backend (the viewport is flipped for Vulkan).
//
// Subset: 2D textures with one sample, the formats listed below, graphics
// pipelines only (no compute), SPIR-V shaders whose resources follow SDL3's
// set layout: vertex stage set 0 samplers then storage textures then storage
// buffers, set 1 uniform buffers; fragment stage sets 2 and 3 the same way.
// Vertex samplers, storage textures and fragment storage buffers cannot be
// bound here, so a shader declaring them is refused.
#pragma once

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_rect.h>

#include <cstddef>
#include <cstdint>

struct SDL_GPUDevice;
struct SDL_GPUBuffer;
struct SDL_GPUTransferBuffer;
struct SDL_GPUTexture;
struct SDL_GPUSampler;
struct SDL_GPUShader;
struct SDL_GPUGraphicsPipeline;
struct SDL_GPUCommandBuffer;
struct SDL_GPURenderPass;
struct SDL_GPUCopyPass;
struct SDL_GPUFence;

struct SDL_FColor {
    float r, g, b, a;
};

using SDL_GPUShaderFormat = uint32_t;
inline constexpr SDL_GPUShaderFormat SDL_GPU_SHADERFORMAT_INVALID = 0;
inline constexpr SDL_GPUShaderFormat SDL_GPU_SHADERFORMAT_PRIVATE = 1u << 0;
inline constexpr SDL_GPUShaderFormat SDL_GPU_SHADERFORMAT_SPIRV = 1u << 1;
inline constexpr SDL_GPUShaderFormat SDL_GPU_SHADERFORMAT_DXBC = 1u << 2;
inline constexpr SDL_GPUShaderFormat SDL_GPU_SHADERFORMAT_DXIL = 1u << 3;
inline constexpr SDL_GPUShaderFormat SDL_GPU_SHADERFORMAT_MSL = 1u << 4;
inline constexpr SDL_GPUShaderFormat SDL_GPU_SHADERFORMAT_METALLIB = 1u << 5;

using SDL_GPUTextureUsageFlags = uint32_t;
inline constexpr SDL_GPUTextureUsageFlags SDL_GPU_TEXTUREUSAGE_SAMPLER = 1u << 0;
inline constexpr SDL_GPUTextureUsageFlags SDL_GPU_TEXTUREUSAGE_COLOR_TARGET = 1u << 1;
inline constexpr SDL_GPUTextureUsageFlags SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET = 1u << 2;

using SDL_GPUBufferUsageFlags = uint32_t;
inline constexpr SDL_GPUBufferUsageFlags SDL_GPU_BUFFERUSAGE_VERTEX = 1u << 0;
inline constexpr SDL_GPUBufferUsageFlags SDL_GPU_BUFFERUSAGE_INDEX = 1u << 1;
inline constexpr SDL_GPUBufferUsageFlags SDL_GPU_BUFFERUSAGE_INDIRECT = 1u << 2;
inline constexpr SDL_GPUBufferUsageFlags SDL_GPU_BUFFERUSAGE_GRAPHICS_STORAGE_READ = 1u << 3;

using SDL_GPUColorComponentFlags = uint8_t;
inline constexpr SDL_GPUColorComponentFlags SDL_GPU_COLORCOMPONENT_R = 1u << 0;
inline constexpr SDL_GPUColorComponentFlags SDL_GPU_COLORCOMPONENT_G = 1u << 1;
inline constexpr SDL_GPUColorComponentFlags SDL_GPU_COLORCOMPONENT_B = 1u << 2;
inline constexpr SDL_GPUColorComponentFlags SDL_GPU_COLORCOMPONENT_A = 1u << 3;

enum SDL_GPUTransferBufferUsage {
    SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD,
    SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD,
};

enum SDL_GPUShaderStage {
    SDL_GPU_SHADERSTAGE_VERTEX,
    SDL_GPU_SHADERSTAGE_FRAGMENT,
};

enum SDL_GPUTextureType {
    SDL_GPU_TEXTURETYPE_2D,
    SDL_GPU_TEXTURETYPE_2D_ARRAY,
    SDL_GPU_TEXTURETYPE_3D,
    SDL_GPU_TEXTURETYPE_CUBE,
    SDL_GPU_TEXTURETYPE_CUBE_ARRAY,
};

enum SDL_GPUSampleCount {
    SDL_GPU_SAMPLECOUNT_1,
    SDL_GPU_SAMPLECOUNT_2,
    SDL_GPU_SAMPLECOUNT_4,
    SDL_GPU_SAMPLECOUNT_8,
};

enum SDL_GPUTextureFormat {
    SDL_GPU_TEXTUREFORMAT_INVALID,
    SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
    SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM,
    SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UINT,
    SDL_GPU_TEXTUREFORMAT_D16_UNORM,
    SDL_GPU_TEXTUREFORMAT_D32_FLOAT,
    SDL_GPU_TEXTUREFORMAT_D24_UNORM_S8_UINT,
    SDL_GPU_TEXTUREFORMAT_D32_FLOAT_S8_UINT,
};

enum SDL_GPULoadOp {
    SDL_GPU_LOADOP_LOAD,
    SDL_GPU_LOADOP_CLEAR,
    SDL_GPU_LOADOP_DONT_CARE,
};

enum SDL_GPUStoreOp {
    SDL_GPU_STOREOP_STORE,
    SDL_GPU_STOREOP_DONT_CARE,
    SDL_GPU_STOREOP_RESOLVE,
    SDL_GPU_STOREOP_RESOLVE_AND_STORE,
};

enum SDL_GPUIndexElementSize {
    SDL_GPU_INDEXELEMENTSIZE_16BIT,
    SDL_GPU_INDEXELEMENTSIZE_32BIT,
};

enum SDL_GPUPrimitiveType {
    SDL_GPU_PRIMITIVETYPE_TRIANGLELIST,
    SDL_GPU_PRIMITIVETYPE_TRIANGLESTRIP,
    SDL_GPU_PRIMITIVETYPE_LINELIST,
    SDL_GPU_PRIMITIVETYPE_LINESTRIP,
    SDL_GPU_PRIMITIVETYPE_POINTLIST,
};

enum SDL_GPUFillMode {
    SDL_GPU_FILLMODE_FILL,
    SDL_GPU_FILLMODE_LINE,
};

enum SDL_GPUCullMode {
    SDL_GPU_CULLMODE_NONE,
    SDL_GPU_CULLMODE_FRONT,
    SDL_GPU_CULLMODE_BACK,
};

enum SDL_GPUFrontFace {
    SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE,
    SDL_GPU_FRONTFACE_CLOCKWISE,
};

enum SDL_GPUCompareOp {
    SDL_GPU_COMPAREOP_INVALID,
    SDL_GPU_COMPAREOP_NEVER,
    SDL_GPU_COMPAREOP_LESS,
    SDL_GPU_COMPAREOP_EQUAL,
    SDL_GPU_COMPAREOP_LESS_OR_EQUAL,
    SDL_GPU_COMPAREOP_GREATER,
    SDL_GPU_COMPAREOP_NOT_EQUAL,
    SDL_GPU_COMPAREOP_GREATER_OR_EQUAL,
    SDL_GPU_COMPAREOP_ALWAYS,
};

enum SDL_GPUStencilOp {
    SDL_GPU_STENCILOP_INVALID,
    SDL_GPU_STENCILOP_KEEP,
    SDL_GPU_STENCILOP_ZERO,
    SDL_GPU_STENCILOP_REPLACE,
    SDL_GPU_STENCILOP_INCREMENT_AND_CLAMP,
    SDL_GPU_STENCILOP_DECREMENT_AND_CLAMP,
    SDL_GPU_STENCILOP_INVERT,
    SDL_GPU_STENCILOP_INCREMENT_AND_WRAP,
    SDL_GPU_STENCILOP_DECREMENT_AND_WRAP,
};

enum SDL_GPUBlendOp {
    SDL_GPU_BLENDOP_INVALID,
    SDL_GPU_BLENDOP_ADD,
    SDL_GPU_BLENDOP_SUBTRACT,
    SDL_GPU_BLENDOP_REVERSE_SUBTRACT,
    SDL_GPU_BLENDOP_MIN,
    SDL_GPU_BLENDOP_MAX,
};

enum SDL_GPUBlendFactor {
    SDL_GPU_BLENDFACTOR_INVALID,
    SDL_GPU_BLENDFACTOR_ZERO,
    SDL_GPU_BLENDFACTOR_ONE,
    SDL_GPU_BLENDFACTOR_SRC_COLOR,
    SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_COLOR,
    SDL_GPU_BLENDFACTOR_DST_COLOR,
    SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_COLOR,
    SDL_GPU_BLENDFACTOR_SRC_ALPHA,
    SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
    SDL_GPU_BLENDFACTOR_DST_ALPHA,
    SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA,
    SDL_GPU_BLENDFACTOR_CONSTANT_COLOR,
    SDL_GPU_BLENDFACTOR_ONE_MINUS_CONSTANT_COLOR,
    SDL_GPU_BLENDFACTOR_SRC_ALPHA_SATURATE,
};

enum SDL_GPUFilter {
    SDL_GPU_FILTER_NEAREST,
    SDL_GPU_FILTER_LINEAR,
};

enum SDL_GPUSamplerMipmapMode {
    SDL_GPU_SAMPLERMIPMAPMODE_NEAREST,
    SDL_GPU_SAMPLERMIPMAPMODE_LINEAR,
};

enum SDL_GPUSamplerAddressMode {
    SDL_GPU_SAMPLERADDRESSMODE_REPEAT,
    SDL_GPU_SAMPLERADDRESSMODE_MIRRORED_REPEAT,
    SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE,
};

enum SDL_GPUVertexElementFormat {
    SDL_GPU_VERTEXELEMENTFORMAT_INVALID,
    SDL_GPU_VERTEXELEMENTFORMAT_INT,
    SDL_GPU_VERTEXELEMENTFORMAT_UINT,
    SDL_GPU_VERTEXELEMENTFORMAT_FLOAT,
    SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2,
    SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3,
    SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4,
};

enum SDL_GPUVertexInputRate {
    SDL_GPU_VERTEXINPUTRATE_VERTEX,
    SDL_GPU_VERTEXINPUTRATE_INSTANCE,
};

enum SDL_GPUFlipMode {
    SDL_GPU_FLIP_NONE,
    SDL_GPU_FLIP_HORIZONTAL,
    SDL_GPU_FLIP_VERTICAL,
};

struct SDL_GPUViewport {
    float x, y, w, h;
    float min_depth, max_depth;
};

struct SDL_GPUShaderCreateInfo {
    size_t code_size;
    const uint8_t* code;
    const char* entrypoint;
    SDL_GPUShaderFormat format;
    SDL_GPUShaderStage stage;
    uint32_t num_samplers;
    uint32_t num_storage_textures;
    uint32_t num_storage_buffers;
    uint32_t num_uniform_buffers;
};

struct SDL_GPUTextureCreateInfo {
    SDL_GPUTextureType type;
    SDL_GPUTextureFormat format;
    SDL_GPUTextureUsageFlags usage;
    uint32_t width;
    uint32_t height;
    uint32_t layer_count_or_depth;
    uint32_t num_levels;
    SDL_GPUSampleCount sample_count;
};

struct SDL_GPUBufferCreateInfo {
    SDL_GPUBufferUsageFlags usage;
    uint32_t size;
};

struct SDL_GPUTransferBufferCreateInfo {
    SDL_GPUTransferBufferUsage usage;
    uint32_t size;
};

struct SDL_GPUSamplerCreateInfo {
    SDL_GPUFilter min_filter;
    SDL_GPUFilter mag_filter;
    SDL_GPUSamplerMipmapMode mipmap_mode;
    SDL_GPUSamplerAddressMode address_mode_u;
    SDL_GPUSamplerAddressMode address_mode_v;
    SDL_GPUSamplerAddressMode address_mode_w;
    float mip_lod_bias;
    float max_anisotropy;
    SDL_GPUCompareOp compare_op;
    float min_lod;
    float max_lod;
    bool enable_anisotropy;
    bool enable_compare;
};

struct SDL_GPUVertexBufferDescription {
    uint32_t slot;
    uint32_t pitch;
    SDL_GPUVertexInputRate input_rate;
    uint32_t instance_step_rate;
};

struct SDL_GPUVertexAttribute {
    uint32_t location;
    uint32_t buffer_slot;
    SDL_GPUVertexElementFormat format;
    uint32_t offset;
};

struct SDL_GPUVertexInputState {
    const SDL_GPUVertexBufferDescription* vertex_buffer_descriptions;
    uint32_t num_vertex_buffers;
    const SDL_GPUVertexAttribute* vertex_attributes;
    uint32_t num_vertex_attributes;
};

struct SDL_GPUStencilOpState {
    SDL_GPUStencilOp fail_op;
    SDL_GPUStencilOp pass_op;
    SDL_GPUStencilOp depth_fail_op;
    SDL_GPUCompareOp compare_op;
};

struct SDL_GPUColorTargetBlendState {
    SDL_GPUBlendFactor src_color_blendfactor;
    SDL_GPUBlendFactor dst_color_blendfactor;
    SDL_GPUBlendOp color_blend_op;
    SDL_GPUBlendFactor src_alpha_blendfactor;
    SDL_GPUBlendFactor dst_alpha_blendfactor;
    SDL_GPUBlendOp alpha_blend_op;
    SDL_GPUColorComponentFlags color_write_mask;
    bool enable_blend;
    bool enable_color_write_mask;
};

struct SDL_GPURasterizerState {
    SDL_GPUFillMode fill_mode;
    SDL_GPUCullMode cull_mode;
    SDL_GPUFrontFace front_face;
    float depth_bias_constant_factor;
    float depth_bias_clamp;
    float depth_bias_slope_factor;
    bool enable_depth_bias;
    bool enable_depth_clip;
};

struct SDL_GPUMultisampleState {
    SDL_GPUSampleCount sample_count;
    uint32_t sample_mask;
    bool enable_mask;
};

struct SDL_GPUDepthStencilState {
    SDL_GPUCompareOp compare_op;
    SDL_GPUStencilOpState back_stencil_state;
    SDL_GPUStencilOpState front_stencil_state;
    uint8_t compare_mask;
    uint8_t write_mask;
    bool enable_depth_test;
    bool enable_depth_write;
    bool enable_stencil_test;
};

struct SDL_GPUColorTargetDescription {
    SDL_GPUTextureFormat format;
    SDL_GPUColorTargetBlendState blend_state;
};

struct SDL_GPUGraphicsPipelineTargetInfo {
    const SDL_GPUColorTargetDescription* color_target_descriptions;
    uint32_t num_color_targets;
    SDL_GPUTextureFormat depth_stencil_format;
    bool has_depth_stencil_target;
};

struct SDL_GPUGraphicsPipelineCreateInfo {
    SDL_GPUShader* vertex_shader;
    SDL_GPUShader* fragment_shader;
    SDL_GPUVertexInputState vertex_input_state;
    SDL_GPUPrimitiveType primitive_type;
    SDL_GPURasterizerState rasterizer_state;
    SDL_GPUMultisampleState multisample_state;
    SDL_GPUDepthStencilState depth_stencil_state;
    SDL_GPUGraphicsPipelineTargetInfo target_info;
};

struct SDL_GPUColorTargetInfo {
    SDL_GPUTexture* texture;
    uint32_t mip_level;
    uint32_t layer_or_depth_plane;
    SDL_FColor clear_color;
    SDL_GPULoadOp load_op;
    SDL_GPUStoreOp store_op;
    SDL_GPUTexture* resolve_texture;   // multisampling only: must be null here
    uint32_t resolve_mip_level;
    uint32_t resolve_layer;
    bool cycle;
    bool cycle_resolve_texture;
};

struct SDL_GPUDepthStencilTargetInfo {
    SDL_GPUTexture* texture;
    float clear_depth;
    SDL_GPULoadOp load_op;
    SDL_GPUStoreOp store_op;
    SDL_GPULoadOp stencil_load_op;
    SDL_GPUStoreOp stencil_store_op;
    bool cycle;
    uint8_t clear_stencil;
};

struct SDL_GPUBufferBinding {
    SDL_GPUBuffer* buffer;
    uint32_t offset;
};

struct SDL_GPUTextureSamplerBinding {
    SDL_GPUTexture* texture;
    SDL_GPUSampler* sampler;
};

struct SDL_GPUTransferBufferLocation {
    SDL_GPUTransferBuffer* transfer_buffer;
    uint32_t offset;
};

struct SDL_GPUBufferRegion {
    SDL_GPUBuffer* buffer;
    uint32_t offset;
    uint32_t size;
};

struct SDL_GPUTextureTransferInfo {
    SDL_GPUTransferBuffer* transfer_buffer;
    uint32_t offset;
    uint32_t pixels_per_row;   // 0: the region's width
    uint32_t rows_per_layer;   // 0: the region's height
};

struct SDL_GPUTextureRegion {
    SDL_GPUTexture* texture;
    uint32_t mip_level;
    uint32_t layer;
    uint32_t x, y, z;
    uint32_t w, h, d;
};

struct SDL_GPUBlitRegion {
    SDL_GPUTexture* texture;
    uint32_t mip_level;
    uint32_t layer_or_depth_plane;
    uint32_t x, y, w, h;
};

struct SDL_GPUBlitInfo {
    SDL_GPUBlitRegion source;
    SDL_GPUBlitRegion destination;
    SDL_GPULoadOp load_op;   // clear: the whole destination level first becomes clear_color
    SDL_FColor clear_color;
    SDL_GPUFlipMode flip_mode;
    SDL_GPUFilter filter;
    bool cycle;
};

// Device. The driver name is "vulkan"; only SPIR-V is offered. debug_mode
// turns on the Vulkan validation layer when one is installed. name must be
// null or "vulkan".
SDL_GPUDevice* SDL_CreateGPUDevice(SDL_GPUShaderFormat format_flags, bool debug_mode, const char* name);
// Waits for the GPU, then destroys every object still alive on the device.
void SDL_DestroyGPUDevice(SDL_GPUDevice* device);
const char* SDL_GetGPUDeviceDriver(SDL_GPUDevice* device);
SDL_GPUShaderFormat SDL_GetGPUShaderFormats(SDL_GPUDevice* device);
bool SDL_GPUTextureSupportsFormat(SDL_GPUDevice* device, SDL_GPUTextureFormat format, SDL_GPUTextureType type,
                                  SDL_GPUTextureUsageFlags usage);
bool SDL_WaitForGPUIdle(SDL_GPUDevice* device);

// Objects.
SDL_GPUShader* SDL_CreateGPUShader(SDL_GPUDevice* device, const SDL_GPUShaderCreateInfo* info);
void SDL_ReleaseGPUShader(SDL_GPUDevice* device, SDL_GPUShader* shader);
SDL_GPUTexture* SDL_CreateGPUTexture(SDL_GPUDevice* device, const SDL_GPUTextureCreateInfo* info);
void SDL_ReleaseGPUTexture(SDL_GPUDevice* device, SDL_GPUTexture* texture);
SDL_GPUSampler* SDL_CreateGPUSampler(SDL_GPUDevice* device, const SDL_GPUSamplerCreateInfo* info);
void SDL_ReleaseGPUSampler(SDL_GPUDevice* device, SDL_GPUSampler* sampler);
SDL_GPUBuffer* SDL_CreateGPUBuffer(SDL_GPUDevice* device, const SDL_GPUBufferCreateInfo* info);
void SDL_ReleaseGPUBuffer(SDL_GPUDevice* device, SDL_GPUBuffer* buffer);
SDL_GPUTransferBuffer* SDL_CreateGPUTransferBuffer(SDL_GPUDevice* device, const SDL_GPUTransferBufferCreateInfo* info);
void SDL_ReleaseGPUTransferBuffer(SDL_GPUDevice* device, SDL_GPUTransferBuffer* buffer);
void* SDL_MapGPUTransferBuffer(SDL_GPUDevice* device, SDL_GPUTransferBuffer* buffer, bool cycle);
void SDL_UnmapGPUTransferBuffer(SDL_GPUDevice* device, SDL_GPUTransferBuffer* buffer);
SDL_GPUGraphicsPipeline* SDL_CreateGPUGraphicsPipeline(SDL_GPUDevice* device,
                                                       const SDL_GPUGraphicsPipelineCreateInfo* info);
void SDL_ReleaseGPUGraphicsPipeline(SDL_GPUDevice* device, SDL_GPUGraphicsPipeline* pipeline);

// Command buffers. One thread records a command buffer; any thread may
// submit, wait for and release fences.
SDL_GPUCommandBuffer* SDL_AcquireGPUCommandBuffer(SDL_GPUDevice* device);
// At most 4,096 bytes per push.
void SDL_PushGPUVertexUniformData(SDL_GPUCommandBuffer* command_buffer, uint32_t slot_index, const void* data,
                                  uint32_t length);
void SDL_PushGPUFragmentUniformData(SDL_GPUCommandBuffer* command_buffer, uint32_t slot_index, const void* data,
                                    uint32_t length);
bool SDL_SubmitGPUCommandBuffer(SDL_GPUCommandBuffer* command_buffer);
SDL_GPUFence* SDL_SubmitGPUCommandBufferAndAcquireFence(SDL_GPUCommandBuffer* command_buffer);

SDL_GPUCopyPass* SDL_BeginGPUCopyPass(SDL_GPUCommandBuffer* command_buffer);
void SDL_UploadToGPUTexture(SDL_GPUCopyPass* copy_pass, const SDL_GPUTextureTransferInfo* source,
                            const SDL_GPUTextureRegion* destination, bool cycle);
void SDL_UploadToGPUBuffer(SDL_GPUCopyPass* copy_pass, const SDL_GPUTransferBufferLocation* source,
                           const SDL_GPUBufferRegion* destination, bool cycle);
void SDL_DownloadFromGPUTexture(SDL_GPUCopyPass* copy_pass, const SDL_GPUTextureRegion* source,
                                const SDL_GPUTextureTransferInfo* destination);
void SDL_EndGPUCopyPass(SDL_GPUCopyPass* copy_pass);

// The viewport and scissor start as the whole target.
SDL_GPURenderPass* SDL_BeginGPURenderPass(SDL_GPUCommandBuffer* command_buffer,
                                          const SDL_GPUColorTargetInfo* color_target_infos, uint32_t num_color_targets,
                                          const SDL_GPUDepthStencilTargetInfo* depth_stencil_target_info);
void SDL_BindGPUGraphicsPipeline(SDL_GPURenderPass* render_pass, SDL_GPUGraphicsPipeline* pipeline);
void SDL_SetGPUViewport(SDL_GPURenderPass* render_pass, const SDL_GPUViewport* viewport);
void SDL_SetGPUScissor(SDL_GPURenderPass* render_pass, const SDL_Rect* scissor);
void SDL_SetGPUBlendConstants(SDL_GPURenderPass* render_pass, SDL_FColor blend_constants);
void SDL_SetGPUStencilReference(SDL_GPURenderPass* render_pass, uint8_t reference);
void SDL_BindGPUVertexBuffers(SDL_GPURenderPass* render_pass, uint32_t first_slot, const SDL_GPUBufferBinding* bindings,
                              uint32_t num_bindings);
void SDL_BindGPUIndexBuffer(SDL_GPURenderPass* render_pass, const SDL_GPUBufferBinding* binding,
                            SDL_GPUIndexElementSize index_element_size);
void SDL_BindGPUVertexStorageBuffers(SDL_GPURenderPass* render_pass, uint32_t first_slot,
                                     SDL_GPUBuffer* const* storage_buffers, uint32_t num_bindings);
void SDL_BindGPUFragmentSamplers(SDL_GPURenderPass* render_pass, uint32_t first_slot,
                                 const SDL_GPUTextureSamplerBinding* texture_sampler_bindings, uint32_t num_bindings);
// A draw whose pipeline, vertex buffers, index buffer or resources are not
// all bound is skipped (and says so in SDL_GetError).
void SDL_DrawGPUIndexedPrimitives(SDL_GPURenderPass* render_pass, uint32_t num_indices, uint32_t num_instances,
                                  uint32_t first_index, int32_t vertex_offset, uint32_t first_instance);
void SDL_DrawGPUPrimitives(SDL_GPURenderPass* render_pass, uint32_t num_vertices, uint32_t num_instances,
                           uint32_t first_vertex, uint32_t first_instance);
void SDL_EndGPURenderPass(SDL_GPURenderPass* render_pass);

// Outside any pass.
void SDL_BlitGPUTexture(SDL_GPUCommandBuffer* command_buffer, const SDL_GPUBlitInfo* info);

// Fences of submitted command buffers.
bool SDL_WaitForGPUFences(SDL_GPUDevice* device, bool wait_all, SDL_GPUFence* const* fences, uint32_t num_fences);
bool SDL_QueryGPUFence(SDL_GPUDevice* device, SDL_GPUFence* fence);
void SDL_ReleaseGPUFence(SDL_GPUDevice* device, SDL_GPUFence* fence);
