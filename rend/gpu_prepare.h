// What the GPU rasteriser works out on the CPU for each picture: the shaders'
// constants, one Poly per scene group, and the triangles as runs of indices.
#pragma once

#include "rend/raster.h"
#include "rend/scene.h"
#include "rend/texture_cache.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SDL_GPUTexture;

namespace orvex2::rend::gpu {

// A scene group as the scene fragment shader reads it (its first 60 bytes,
// fragment uniform slot 0), then what only the CPU side needs.
struct Poly {
    uint32_t flags;   // bit 0 textured, 1 offset, 2 Gouraud, 3 use alpha, 4 ignore texture alpha,
                      // 5 filtered, 6/7 clamp u/v, 8/9 flip u/v, 10 colour clamp, 11 clip outside
    int32_t shad_instr;
    int32_t fog_ctrl;
    int32_t src_instr;
    int32_t dst_instr;
    int32_t levels;
    int32_t pass;     // set when the run is drawn: 0 opaque, 1 punch-through, 2 translucent
    float lod_bias;
    float tw, th;
    int32_t cx0, cy0, cx1, cy1;
    uint32_t zero;

    Texture* texture;
    int depth_mode, cull_mode, clip_mode;   // clip_mode: 0 none, 2 inside, 3 outside
    int x0, y0, x1, y1;                     // the clip rectangle in target pixels
    bool depth_write, shadow, plain_write;
};
constexpr size_t kPolyUniformBytes = 60;
static_assert(offsetof(Poly, zero) == 56 && offsetof(Poly, texture) >= kPolyUniformBytes);

// Fragment uniform slot 1, from the frame's register block.
struct FUni {
    float tab[256];
    float ram[4];
    float vert[4];
    float clamp_min[4];
    float clamp_max[4];
    float density;
    float pt_ref;
    uint32_t clamp_on;
    uint32_t pad;
};
static_assert(sizeof(FUni) == 1104);

// Vertex uniform slot 0: (2 / width, 2 / height, 1, soft highlights).
struct VUni {
    float u[4];
};

// The resolve's fragment uniform: the supersampling factor.
struct RUni {
    int32_t k;
    int32_t zero[3];
};

// Consecutive triangles of one group, one draw call.
struct Run {
    uint32_t first;   // position in the index array
    uint32_t count;   // indices, a multiple of 3
    uint32_t poly;
};

// A texture's copy on the GPU, and the frame it was last used in.
struct GpuTexture {
    SDL_GPUTexture* texture = nullptr;
    uint32_t last_used = 0;
};

FUni fragment_uniforms(const unsigned* regs);

// The cull threshold register (the float at 0x78) as an area in output
// pixels: |value| x scale squared, 0 for a NaN.
double cull_threshold(const unsigned* regs, int scale);

// The supersampling factor for a width x height picture: 1 to 3, lowered
// while the target would pass 16,384 pixels in either direction.
int supersample_factor(int supersample, int width, int height);

// One group's Poly. target_w and target_h are the render target's size,
// s the target pixels per game pixel (scale x supersampling), x_offset the
// game columns added at the left.
Poly make_poly(const Scene::Group& g, TexCache& textures, const unsigned char* vram, const unsigned* regs,
               int target_w, int target_h, int s, int x_offset);

// Appends the triangles of one list to the index array (third vertex first,
// so flat shading takes its colours from it) and to the list's runs,
// leaving out those that cannot or need not be drawn. width and height are
// the picture's, target_w and target_h the target's.
void add_runs(const Scene& scene, const std::vector<Scene::Tri>& tris, const std::vector<Poly>& polys, int width,
              int height, int target_w, int target_h, double threshold, std::vector<uint32_t>& indices,
              std::vector<Run>& runs);

// Whether a modifier-volume triangle is drawn with the given culling mode
// (2 drops negative areas, 3 positive ones); degenerate triangles and those
// with a corner off the number line never are.
bool volume_triangle_kept(const Scene::ModTri& t, uint32_t cull_mode);

// The lighting record of a vertex without lighting.
inline constexpr uint32_t kNoLightSet = 0xFFFFFFFFu;

} // namespace orvex2::rend::gpu
