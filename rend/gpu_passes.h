// Inside the GPU rasteriser's one render pass: the opaque and punch-through
// lists, the modifier volumes with the shadow pass, the translucent list; and
// the graphics pipelines they use, made on first use by key.
#pragma once

#include "platform/gpu/sdl_gpu.h"
#include "rend/gpu_prepare.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orvex2::rend::gpu {

enum PipelineKind { kScenePipeline = 0, kVolumePipeline = 1, kFullScreenPipeline = 2 };

// The stencil bits: 7 the pixel's polygon takes shadows, 1 the parity of the
// volume being built, 0 the pixel is in shadow. Modes 0-7 set them.
enum StencilMode {
    kStencilShadowBit = 0,   // opaque and punch-through polygons write bit 7
    kStencilOff = 1,         // translucent polygons
    kStencilToggleParity = 2,
    kStencilSetParity = 3,
    kStencilInclude = 4,     // bit 0 set where the parity is set
    kStencilExclude = 5,     // bit 0 cleared where the parity is set
    kStencilClearParity = 6,
    kStencilShadowPass = 7,
};

class Pipelines {
public:
    SDL_GPUDevice* device = nullptr;
    SDL_GPUShader* scene_vertex = nullptr;
    SDL_GPUShader* scene_fragment = nullptr;
    SDL_GPUShader* volume_vertex = nullptr;
    SDL_GPUShader* volume_fragment = nullptr;
    SDL_GPUShader* fullscreen_vertex = nullptr;
    SDL_GPUShader* black_fragment = nullptr;
    SDL_GPUTextureFormat depth_format = SDL_GPU_TEXTUREFORMAT_INVALID;
    bool lighting = false;   // the picture's lighting records are per vertex

    // A null entry is a pipeline that could not be made: it stays null.
    std::unordered_map<uint64_t, SDL_GPUGraphicsPipeline*> cache;

    static uint64_t key(int kind, int src, int dst, bool plain, int depth_mode, bool depth_write, int stencil_mode,
                        bool lighting);
    // The cached pipeline, made now when it is new; null when it cannot be.
    SDL_GPUGraphicsPipeline* get(int kind, int src, int dst, bool plain, int depth_mode, bool depth_write,
                                 int stencil_mode);
    void release_all();

private:
    SDL_GPUGraphicsPipeline* make(int kind, int src, int dst, bool plain, int depth_mode, bool depth_write,
                                  int stencil_mode) const;
};

// Everything one picture's render pass draws with.
struct PassInputs {
    SDL_GPUCommandBuffer* cmd = nullptr;
    SDL_GPURenderPass* pass = nullptr;
    const Scene* scene = nullptr;
    std::vector<Poly>* polys = nullptr;
    const std::vector<Run>* runs[3] = {};   // opaque, punch-through, translucent
    SDL_GPUBuffer* vertices = nullptr;
    SDL_GPUBuffer* indices = nullptr;
    SDL_GPUBuffer* volumes = nullptr;
    SDL_GPUBuffer* lighting = nullptr;
    SDL_GPUBuffer* light_sets = nullptr;
    std::unordered_map<uint64_t, GpuTexture>* textures = nullptr;
    uint32_t frame = 0;
    SDL_GPUTexture* placeholder = nullptr;
    SDL_GPUSampler* sampler = nullptr;
    VUni vuni{};
    const FUni* funi = nullptr;
    int target_w = 0, target_h = 0;
    bool shadows = false;
    float shadow_scale = 0;   // bits 7-0 of the shadow register / 256
    Pipelines* pipelines = nullptr;
};

// Draws the picture into the open render pass and ends it.
void draw_picture(const PassInputs& in);

} // namespace orvex2::rend::gpu
