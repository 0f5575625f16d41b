// The GPU layer's own promises: transfer buffers cycle while recorded work
// still reads them, released objects live until the GPU is done with them,
// fences, and mistakes refused with a reason.
#include "platform/gpu/sdl_gpu.h"
#include "rend/gpu_shaders.h"
#include "tests/rend/gpu/gpu_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

using orvex2::rend::gpu::shader_code;
using rendtest::Picture;

// Drives the GPU layer directly with 4 x 4 textures: each test fills a transfer buffer, records
// copies or a draw, submits, and reads the texels back to see which memory the GPU really used.
// The tests vary the order of mapping, recording, releasing and submitting, since that is where
// the lifetime rules show. The last test makes deliberate mistakes and checks that each leaves an
// error message, and that the command buffer remains usable afterwards.
constexpr uint32_t kSide = 4;
constexpr uint32_t kBytes = kSide * kSide * 4;

SDL_GPUTexture* texture(SDL_GPUDevice* d, SDL_GPUTextureUsageFlags usage = SDL_GPU_TEXTUREUSAGE_SAMPLER)
{
    SDL_GPUTextureCreateInfo ti{SDL_GPU_TEXTURETYPE_2D, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, usage, kSide, kSide, 1, 1,
                                SDL_GPU_SAMPLECOUNT_1};
    return SDL_CreateGPUTexture(d, &ti);
}

SDL_GPUTransferBuffer* transfer(SDL_GPUDevice* d, SDL_GPUTransferBufferUsage usage, uint32_t bytes = kBytes)
{
    SDL_GPUTransferBufferCreateInfo ti{usage, bytes};
    return SDL_CreateGPUTransferBuffer(d, &ti);
}

// Writes 16 words, 64 bytes, so the mapped buffer must hold at least kBytes.
void fill(void* at, uint32_t value)
{
    auto* p = static_cast<uint32_t*>(at);
    for (uint32_t i = 0; i < kSide * kSide; i++)
        p[i] = value;
}

// This only records the copy. The GPU reads the transfer buffer when the command buffer runs, so
// the contents have to last until then.
void upload(SDL_GPUCommandBuffer* cmd, SDL_GPUTransferBuffer* from, SDL_GPUTexture* to)
{
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    SDL_GPUTextureTransferInfo src{from, 0, 0, 0};
    SDL_GPUTextureRegion dst{to, 0, 0, 0, 0, 0, kSide, kSide, 1};
    SDL_UploadToGPUTexture(copy, &src, &dst, false);
    SDL_EndGPUCopyPass(copy);
}

// A failed read-back gives 0, so the tests that use this upload values other than 0 to tell the
// two apart.
uint32_t first_texel(SDL_GPUDevice* d, SDL_GPUTexture* t)
{
    Picture p = rendgpu::read_texture(d, t, kSide, kSide);
    return p.pixels.empty() ? 0 : p.pixels[0];
}

TEST(GpuLayer, TransferBuffersCycleWhileRecordedWorkStillReadsThem)
{
    GPU_DEVICE_OR_SKIP(d);
    SDL_GPUTransferBuffer* tb = transfer(d, SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD);
    SDL_GPUTexture* first = texture(d);
    SDL_GPUTexture* second = texture(d);
    ASSERT_TRUE(tb && first && second) << SDL_GetError();

    void* a = SDL_MapGPUTransferBuffer(d, tb, false);
    fill(a, 0x11111111u);
    SDL_UnmapGPUTransferBuffer(d, tb);
    SDL_GPUCommandBuffer* one = SDL_AcquireGPUCommandBuffer(d);
    upload(one, tb, first);
    // The first copy is recorded, not even submitted: a cycled map must not
    // hand out its memory...
    void* b = SDL_MapGPUTransferBuffer(d, tb, true);
    // Different addresses show that the cycled map handed out other memory while the first copy
    // still needed the old.
    EXPECT_NE(a, b);
    fill(b, 0x22222222u);
    SDL_UnmapGPUTransferBuffer(d, tb);
    SDL_GPUCommandBuffer* two = SDL_AcquireGPUCommandBuffer(d);
    upload(two, tb, second);
    // ... while one without cycling writes where the caller is.
    EXPECT_EQ(SDL_MapGPUTransferBuffer(d, tb, false), b);
    SDL_UnmapGPUTransferBuffer(d, tb);
    // Submitted in the reverse of the recording order: each copy must read the memory its transfer
    // buffer had when it was recorded, whatever is submitted first.
    ASSERT_TRUE(SDL_SubmitGPUCommandBuffer(two));
    ASSERT_TRUE(SDL_SubmitGPUCommandBuffer(one));
    ASSERT_TRUE(SDL_WaitForGPUIdle(d));
    // Had both copies shared one piece of memory, the first texture would hold 0x22222222 too.
    EXPECT_EQ(first_texel(d, first), 0x11111111u);
    EXPECT_EQ(first_texel(d, second), 0x22222222u);
    SDL_ReleaseGPUTexture(d, first);
    SDL_ReleaseGPUTexture(d, second);
    SDL_ReleaseGPUTransferBuffer(d, tb);
}

TEST(GpuLayer, ReleasedObjectsLiveUntilTheGpuIsDoneWithThem)
{
    GPU_DEVICE_OR_SKIP(d);
    // Red uploaded into a target, a black full-screen triangle over half of
    // it (a scissor), read back, with everything but the read-back buffer
    // released before the work is even submitted.
    SDL_GPUTransferBuffer* up = transfer(d, SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD);
    SDL_GPUTransferBuffer* down = transfer(d, SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD);
    // The target is drawn to, so it needs the colour target usage besides the default one.
    SDL_GPUTexture* target = texture(d, SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
    ASSERT_TRUE(up && down && target) << SDL_GetError();
    // Red is the low byte, so this word is opaque red.
    fill(SDL_MapGPUTransferBuffer(d, up, false), 0xFF0000FFu);
    SDL_UnmapGPUTransferBuffer(d, up);

    auto vs_code = shader_code(orvex2::rend::gpu::kFullScreenVertex, SDL_GPU_SHADERFORMAT_SPIRV);
    auto fs_code = shader_code(orvex2::rend::gpu::kBlackFragment, SDL_GPU_SHADERFORMAT_SPIRV);
    SDL_GPUShaderCreateInfo vi{vs_code.size, vs_code.code, "main", SDL_GPU_SHADERFORMAT_SPIRV,
                               SDL_GPU_SHADERSTAGE_VERTEX, 0, 0, 0, 0};
    SDL_GPUShaderCreateInfo fi{fs_code.size, fs_code.code, "main", SDL_GPU_SHADERFORMAT_SPIRV,
                               SDL_GPU_SHADERSTAGE_FRAGMENT, 0, 0, 0, 0};
    SDL_GPUShader* vs = SDL_CreateGPUShader(d, &vi);
    SDL_GPUShader* fs = SDL_CreateGPUShader(d, &fi);
    ASSERT_TRUE(vs && fs) << SDL_GetError();
    // Zeroed, so every state not set below keeps its zero value; no vertex buffers are described,
    // and none is bound for the draw.
    SDL_GPUGraphicsPipelineCreateInfo pi{};
    SDL_GPUColorTargetDescription colour{};
    colour.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    pi.vertex_shader = vs;
    pi.fragment_shader = fs;
    pi.target_info.color_target_descriptions = &colour;
    pi.target_info.num_color_targets = 1;
    SDL_GPUGraphicsPipeline* pipeline = SDL_CreateGPUGraphicsPipeline(d, &pi);
    ASSERT_NE(pipeline, nullptr) << SDL_GetError();
    // The pipeline is built by now, and the draw below has to work without the shader objects.
    SDL_ReleaseGPUShader(d, vs);
    SDL_ReleaseGPUShader(d, fs);

    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(d);
    upload(cmd, up, target);
    SDL_GPUColorTargetInfo ct{};
    ct.texture = target;
    // Loading keeps the uploaded red; clearing would lose it in the half the triangle does not
    // touch.
    ct.load_op = SDL_GPU_LOADOP_LOAD;
    ct.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &ct, 1, nullptr);
    ASSERT_NE(pass, nullptr) << SDL_GetError();
    SDL_BindGPUGraphicsPipeline(pass, pipeline);
    // With kSide 4 this covers columns 0 and 1 over all 4 rows.
    SDL_Rect left{0, 0, int(kSide / 2), int(kSide)};
    SDL_SetGPUScissor(pass, &left);
    // Three vertices without any buffer: the vertex shader has to work out the positions by
    // itself.
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    SDL_EndGPURenderPass(pass);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    SDL_GPUTextureRegion from{target, 0, 0, 0, 0, 0, kSide, kSide, 1};
    SDL_GPUTextureTransferInfo to{down, 0, 0, 0};
    SDL_DownloadFromGPUTexture(copy, &from, &to);
    SDL_EndGPUCopyPass(copy);
    // The command buffer still refers to these three and has not been submitted, so the layer must
    // keep them alive until its work is finished. The download buffer stays, as it is mapped
    // afterwards.
    SDL_ReleaseGPUGraphicsPipeline(d, pipeline);
    SDL_ReleaseGPUTexture(d, target);
    SDL_ReleaseGPUTransferBuffer(d, up);

    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    ASSERT_NE(fence, nullptr) << SDL_GetError();
    // Without this wait the map below could read the buffer before the copy has filled it.
    ASSERT_TRUE(SDL_WaitForGPUFences(d, true, &fence, 1));
    SDL_ReleaseGPUFence(d, fence);
    uint32_t texels[kSide * kSide];
    std::memcpy(texels, SDL_MapGPUTransferBuffer(d, down, false), kBytes);
    SDL_UnmapGPUTransferBuffer(d, down);
    SDL_ReleaseGPUTransferBuffer(d, down);
    // At x = 1 the texel must be 0, alpha included, as the triangle wrote it; at x = 2 it must
    // still be the uploaded red.
    for (uint32_t y = 0; y < kSide; y++)
        for (uint32_t x = 0; x < kSide; x++)
            EXPECT_EQ(texels[y * kSide + x], x < kSide / 2 ? 0u : 0xFF0000FFu) << x << "," << y;
}

TEST(GpuLayer, FencesSignalWhenTheirWorkIsDone)
{
    GPU_DEVICE_OR_SKIP(d);
    SDL_GPUTransferBuffer* tb = transfer(d, SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD);
    SDL_GPUTexture* t = texture(d);
    fill(SDL_MapGPUTransferBuffer(d, tb, false), 0x01020304u);
    SDL_UnmapGPUTransferBuffer(d, tb);
    SDL_GPUFence* fences[2];
    // Both submissions copy the same value into the same texture, so the final texel does not
    // depend on which finishes first.
    for (auto& f : fences) {
        SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(d);
        upload(cmd, tb, t);
        f = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
        ASSERT_NE(f, nullptr) << SDL_GetError();
    }
    // Waited for on another thread, as the read-back thread does.
    bool any = false;
    // Passing false waits for either fence, not both, so this alone does not prove that the second
    // submission is done.
    std::thread waiter([&] { any = SDL_WaitForGPUFences(d, false, fences, 2); });
    // Joined before the result is read, so the two threads never touch it at the same time.
    waiter.join();
    EXPECT_TRUE(any);
    // This one waits for both fences, which is why both queries after it must say signalled.
    EXPECT_TRUE(SDL_WaitForGPUFences(d, true, fences, 2));
    EXPECT_TRUE(SDL_QueryGPUFence(d, fences[0]));
    EXPECT_TRUE(SDL_QueryGPUFence(d, fences[1]));
    EXPECT_EQ(first_texel(d, t), 0x01020304u);
    for (auto* f : fences)
        SDL_ReleaseGPUFence(d, f);
    EXPECT_FALSE(SDL_QueryGPUFence(d, nullptr));
    SDL_ReleaseGPUTexture(d, t);
    SDL_ReleaseGPUTransferBuffer(d, tb);
}

TEST(GpuLayer, MistakesAreRefusedWithAReason)
{
    GPU_DEVICE_OR_SKIP(d);
    // Passes only when the call failed and left a message. It clears the message each time, so a
    // later check cannot succeed on an old one.
    auto refused = [](bool made) {
        std::string why = SDL_GetError();
        SDL_ClearError();
        return !made && !why.empty();
    };
    // Starts with no message, since earlier calls may have left one.
    SDL_ClearError();
    EXPECT_TRUE(refused(SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, "direct3d12")));
    EXPECT_TRUE(refused(SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_DXIL, false, nullptr)));
    SDL_GPUTextureCreateInfo none{SDL_GPU_TEXTURETYPE_2D, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                  SDL_GPU_TEXTUREUSAGE_SAMPLER, 0, 0, 1, 1, SDL_GPU_SAMPLECOUNT_1};
    EXPECT_TRUE(refused(SDL_CreateGPUTexture(d, &none)));
    SDL_GPUTextureCreateInfo cube = none;
    cube.type = SDL_GPU_TEXTURETYPE_CUBE;
    // The size is valid here, unlike in the texture above, so the refusal cannot be for the same
    // reason.
    cube.width = cube.height = 4;
    EXPECT_TRUE(refused(SDL_CreateGPUTexture(d, &cube)));
    SDL_GPUShaderCreateInfo empty{0, nullptr, "main", SDL_GPU_SHADERFORMAT_SPIRV, SDL_GPU_SHADERSTAGE_VERTEX, 0, 0, 0, 0};
    EXPECT_TRUE(refused(SDL_CreateGPUShader(d, &empty)));
    // One word of code, so the refusal below cannot be for an empty shader as in the case before.
    uint32_t word = 0x07230203u;
    SDL_GPUShaderCreateInfo dxil{4, reinterpret_cast<const uint8_t*>(&word), "main", SDL_GPU_SHADERFORMAT_DXIL,
                                 SDL_GPU_SHADERSTAGE_VERTEX, 0, 0, 0, 0};
    EXPECT_TRUE(refused(SDL_CreateGPUShader(d, &dxil)));

    // A copy reaching past its transfer buffer is not recorded; the rest of
    // the command buffer still runs.
    SDL_GPUTransferBuffer* small = transfer(d, SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, kBytes - 4);
    SDL_GPUTexture* t = texture(d);
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(d);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    SDL_GPUTextureTransferInfo src{small, 0, 0, 0};
    SDL_GPUTextureRegion dst{t, 0, 0, 0, 0, 0, kSide, kSide, 1};
    SDL_UploadToGPUTexture(copy, &src, &dst, false);
    // The upload returns nothing, so false stands in for its result and only the message is
    // checked.
    EXPECT_TRUE(refused(false));
    // Starts at column 2 and is 4 wide, so it would reach column 6 of a 4-wide texture. Its single
    // row needs just 16 bytes, which the buffer has, so the texture's bounds are what it breaks.
    SDL_GPUTextureRegion outside{t, 0, 0, 2, 0, 0, kSide, 1, 1};
    SDL_UploadToGPUTexture(copy, &src, &outside, false);
    EXPECT_TRUE(refused(false));
    SDL_EndGPUCopyPass(copy);
    // A pass needs a command buffer, and a command buffer with a pass open cannot be submitted.
    EXPECT_EQ(SDL_BeginGPUCopyPass(nullptr), nullptr);
    // Drops any message from the null call, so the next check sees only what the submit leaves.
    SDL_ClearError();
    SDL_GPUCopyPass* open = SDL_BeginGPUCopyPass(cmd);
    EXPECT_TRUE(refused(SDL_SubmitGPUCommandBuffer(cmd)));
    SDL_EndGPUCopyPass(open);
    // The refused submit must not have used up the command buffer: once the pass is closed, the
    // same one goes through.
    EXPECT_TRUE(SDL_SubmitGPUCommandBuffer(cmd)) << SDL_GetError();
    EXPECT_TRUE(SDL_WaitForGPUIdle(d));
    SDL_ReleaseGPUTexture(d, t);
    SDL_ReleaseGPUTransferBuffer(d, small);
}

} // namespace
