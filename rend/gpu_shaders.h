// The GPU rasteriser's seven shader programs, built into the program.
#pragma once

#include "platform/gpu/sdl_gpu.h"

#include <cstddef>
#include <cstdint>

namespace orvex2::rend::gpu {

enum ShaderId {
    kSceneVertex,
    kSceneFragment,
    kVolumeVertex,
    kVolumeFragment,
    kFullScreenVertex,
    kBlackFragment,
    kResolveFragment,
    kShaderCount,
};

struct ShaderCode {
    const uint8_t* code = nullptr;   // null: not in this build
    size_t size = 0;
};

// The program in the given format. Only SPIR-V is compiled into this build
// (from the GLSL sources); DXIL and MSL answer as absent.
ShaderCode shader_code(ShaderId id, SDL_GPUShaderFormat format);

} // namespace orvex2::rend::gpu
