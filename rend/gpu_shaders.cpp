// The SPIR-V of the GPU rasteriser's shaders, compiled from rend/shaders at
// build time.
#include "rend/gpu_shaders.h"

#include "black_frag.spv.h"
#include "fullscreen_vert.spv.h"
#include "resolve_frag.spv.h"
#include "scene_frag.spv.h"
#include "scene_vert.spv.h"
#include "volume_frag.spv.h"
#include "volume_vert.spv.h"

namespace orvex2::rend::gpu {

namespace {

// Hands out shader programs as read-only byte ranges: shader_code picks the word array for an id,
// and code_of takes the length from the array's type, so a plain pointer will not compile. The
// result points at the array itself and needs no freeing.
template <size_t N>
ShaderCode code_of(const uint32_t (&words)[N])
{
    // The size is in bytes: 100 words give 400.
    return {reinterpret_cast<const uint8_t*>(words), N * sizeof(uint32_t)};
}

} // namespace

ShaderCode shader_code(ShaderId id, SDL_GPUShaderFormat format)
{
    // Callers must check for a null code pointer, which kShaderCount gives too.
    if (format != SDL_GPU_SHADERFORMAT_SPIRV)
        return {};
    switch (id) {
    case kSceneVertex: return code_of(scene_vert);
    case kSceneFragment: return code_of(scene_frag);
    case kVolumeVertex: return code_of(volume_vert);
    case kVolumeFragment: return code_of(volume_frag);
    case kFullScreenVertex: return code_of(fullscreen_vert);
    case kBlackFragment: return code_of(black_frag);
    case kResolveFragment: return code_of(resolve_frag);
    default: return {};
    }
}

} // namespace orvex2::rend::gpu
