// The GPU tests' shared device, picture comparison and texture read-back.
#include "tests/rend/gpu/gpu_fixture.h"

#include "rend/fp_env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace rendgpu {

namespace {

// Makes one device for all GPU tests on first request, draws scenes with the CPU rasteriser, and
// counts the pixels at which a GPU picture strays from the CPU's. The main comparison draws the
// scene on the CPU five times, slightly moved each time, and judges each pixel by the closest
// result, so rounding at edges does not count as a difference. Textures come back through a
// download buffer and a fence wait.
SDL_GPUDevice* device = nullptr;
// Set before the first attempt, so a failed creation is not repeated by every later test.
bool tried = false;

class DeviceEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        SDL_DestroyGPUDevice(device);
        device = nullptr;
    }
};

// Registered while statics are initialised, before main runs any test. GoogleTest takes ownership
// of the object; the variable exists only so that the call is made.
[[maybe_unused]] auto* environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

} // namespace

SDL_GPUDevice* shared_device()
{
    if (!tried) {
        tried = true;
        device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
    }
    return device;
}

std::unique_ptr<orvex2::rend::GpuRaster> raster_on(SDL_GPUDevice* d)
{
    return orvex2::rend::make_gpu_raster(d);
}

namespace {

// The largest gap over all four bytes, alpha included: 0xFF102030 against 0xFF122030 gives 2.
int channel_difference(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int s = 0; s < 32; s += 8)
        worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

} // namespace

rendtest::Picture cpu_picture(const orvex2::rend::Scene& scene, const unsigned* regs, const unsigned char* vram,
                              int width, int height, const orvex2::rend::RasterOptions& options, uint32_t fill)
{
    rendtest::Picture p;
    p.width = width;
    p.height = height;
    p.pixels.assign(size_t(width) * height, fill);
    orvex2::rend::ScopedFpMode mode;
    // A new cache for each picture, so nothing kept from an earlier scene or video RAM can reach
    // this one.
    orvex2::rend::TexCache cache;
    orvex2::rend::raster(scene, regs, vram, cache, p.pixels.data(), width, height, options);
    return p;
}

Agreement compare_with_cpu(const rendtest::Picture& gpu, const orvex2::rend::Scene& scene, const unsigned* regs,
                           const unsigned char* vram, const orvex2::rend::RasterOptions& options, uint32_t fill,
                           rendtest::Picture* unmoved)
{
    // The unmoved scene must stay first, because cpu[0] is what the caller receives through
    // unmoved.
    static const float moves[5][2] = {{0, 0}, {-kShift, 0}, {kShift, 0}, {0, -kShift}, {0, kShift}};
    std::vector<rendtest::Picture> cpu;
    for (const auto& m : moves) {
        // Copied from the original in each round, so the moves do not add up.
        orvex2::rend::Scene moved = scene;
        for (auto& v : moved.verts) {
            v.x += m[0];
            v.y += m[1];
        }
        // The modifier triangles move with the vertices; otherwise their edges would shift
        // relative to the shapes they act on.
        for (auto& t : moved.mod_tris)
            for (int k = 0; k < 3; k++) {
                t.x[k] += m[0];
                t.y[k] += m[1];
            }
        cpu.push_back(cpu_picture(moved, regs, vram, gpu.width, gpu.height, options, fill));
    }
    if (unmoved)
        *unmoved = cpu[0];
    Agreement r;
    r.pixels = int64_t(gpu.pixels.size());
    for (size_t i = 0; i < gpu.pixels.size(); i++) {
        // One more than the largest possible channel difference, so the first picture always
        // replaces it.
        int best = 256;
        for (const auto& c : cpu)
            best = std::min(best, channel_difference(gpu.pixels[i], c.pixels[i]));
        // With a tolerance of 2, a pixel whose best match is 3 off adds to beyond and leaves worst
        // alone, so worst never exceeds the tolerance.
        if (best > kChannelTolerance)
            r.beyond++;
        else
            r.worst = std::max(r.worst, best);
    }
    return r;
}

Agreement compare(const rendtest::Picture& a, const rendtest::Picture& b, int tolerance)
{
    Agreement r;
    if (a.width != b.width || a.height != b.height) {
        // Pictures of different sizes give -1, which is not 0, so a check for beyond being 0 fails
        // as it should.
        r.beyond = r.pixels = -1;
        return r;
    }
    r.pixels = int64_t(a.pixels.size());
    for (size_t i = 0; i < a.pixels.size(); i++) {
        int worst = channel_difference(a.pixels[i], b.pixels[i]);
        if (worst > tolerance)
            r.beyond++;
        else
            r.worst = std::max(r.worst, worst);
    }
    return r;
}

std::string keep_pictures(const std::string& name, const rendtest::Picture& gpu, const rendtest::Picture& cpu)
{
    auto dir = std::filesystem::path(ZK_BINARY_DIR) / "tests" / "rend" / "gpu";
    std::filesystem::create_directories(dir);
    rendtest::write_png((dir / (name + ".gpu.png")).string(), gpu);
    rendtest::write_png((dir / (name + ".cpu.png")).string(), cpu);
    if (gpu.width == cpu.width && gpu.height == cpu.height)
        rendtest::write_png((dir / (name + ".diff.png")).string(), rendtest::difference(cpu, gpu));
    return dir.string();
}

rendtest::Picture read_texture(SDL_GPUDevice* d, SDL_GPUTexture* texture, int width, int height)
{
    rendtest::Picture p;
    uint32_t bytes = uint32_t(width) * uint32_t(height) * 4;
    SDL_GPUTransferBufferCreateInfo ti{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, bytes};
    SDL_GPUTransferBuffer* down = SDL_CreateGPUTransferBuffer(d, &ti);
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(d);
    // On failure the picture stays empty with a width of 0, which callers can tell by its empty
    // pixels.
    if (!down || !cmd)
        return p;
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    SDL_GPUTextureRegion from{texture, 0, 0, 0, 0, 0, uint32_t(width), uint32_t(height), 1};
    SDL_GPUTextureTransferInfo to{down, 0, 0, 0};
    SDL_DownloadFromGPUTexture(copy, &from, &to);
    SDL_EndGPUCopyPass(copy);
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    // The texels are in the buffer only once the fence has signalled, so mapping must come after
    // the wait.
    if (fence && SDL_WaitForGPUFences(d, true, &fence, 1)) {
        p.width = width;
        p.height = height;
        p.pixels.resize(size_t(width) * height);
        std::memcpy(p.pixels.data(), SDL_MapGPUTransferBuffer(d, down, false), bytes);
        SDL_UnmapGPUTransferBuffer(d, down);
    }
    SDL_ReleaseGPUFence(d, fence);
    SDL_ReleaseGPUTransferBuffer(d, down);
    return p;
}

} // namespace rendgpu
