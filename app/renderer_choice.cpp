// The renderer and GPU driver choice.
#include "app/renderer_choice.h"

#include "platform/gpu/sdl_gpu.h"
#include "platform/process/process.h"
#include "platform/sdl/sdl3.h"
#include "rend/fp_env.h"
#include "rend/gpu_raster.h"
#include "rend/raster.h"
#include "rend/scene.h"
#include "rend/texture_cache.h"
#include "settings/atomic_save.h"
#include "settings/build_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// Picks the window's renderer and, where it can, a GPU device for the 3D, and recovers from
// drivers that crash or draw nothing. choose_renderer holds the decisions and reaches SDL, the
// files and the environment through GpuStart, which SdlGpuStart implements. A marker file is
// written before a risky start; if the next start still finds it, the last one ended early and a
// driver is blamed in the settings. The main loop must call marker_guard_tick with the same clock
// as ticks(), and a clean quit calls remove_marker, or a good start would look like a crash.
constexpr std::uint64_t kGuardMs = 15000;

std::string format(const char* pattern, const std::string& a, const std::string& b = "")
{
    char line[1024];
    // snprintf cuts the line at 1023 characters; a pattern with a single %s leaves `b` unused.
    std::snprintf(line, sizeof line, pattern, a.c_str(), b.c_str());
    return line;
}

} // namespace

bool driver_failed(const Settings& s, const char* name)
{
    std::istringstream words(s.gpu_3d_failed);
    std::string w;
    while (words >> w)
        if (w == name)
            return true;
    return false;
}

void remember_failed(Settings& s, GpuStart& world, const char* name)
{
    // The list is blank-separated: "vulkan", then "vulkan direct3d12". The save below runs even
    // when the name was already there.
    if (!driver_failed(s, name)) {
        if (!s.gpu_3d_failed.empty())
            s.gpu_3d_failed += ' ';
        s.gpu_3d_failed += name;
    }
    world.save_settings();
}

bool choose_renderer(RendererChoice& c, Settings& s, const std::string& data_folder, bool have_window,
                     GpuStart& world)
{
    bool usual = false;  // SDL's usual renderer, not its "gpu" one
    if (have_window) {
        // Being set is enough here: a variable with an empty value counts as well.
        const bool own_gpu = world.env("SDL_RENDER_DRIVER") || world.env("ZK4PLAY_OWN_GPU");
        const bool driver_given = world.env("SDL_GPU_DRIVER") != nullptr;
        if (own_gpu) {
            // No shared device: the 3D makes a device of its own when it is on the GPU.
        } else if (s.renderer3d == 0) {
            // No marker and no driver order on this path. The probe's answer is dropped, so it
            // changes nothing in the choice and serves for the counts it logs.
            world.create_shared_renderer(c);
            if (c.shared_device && world.env("ZK4_GPU3D_PROBE_ANY"))
                world.probe(c.shared_device);
        } else {
            const std::string marker = data_folder + "/gpu-start.crashed";
            const std::string adapters = world.adapter_names();
            const bool emudriver = adapters.find("CRT Emudriver") != std::string::npos;
            // False for an empty list, and then Vulkan isn't put first.
            const bool real_adapter = !adapters.empty() && adapters.find("Microsoft Basic Render") == std::string::npos;
            std::string content;
            const bool marker_there = world.read_marker(marker, content);
            bool try_gpu = true;
            if (emudriver) {
                world.log("SDL's gpu renderer: not tried with CRT Emudriver (its start crashes there): SDL's usual "
                          "renderer, the CPU's 3D\n");
                c.cpu_3d_forced = true;
                usual = true;
                try_gpu = false;
            } else if (marker_there && content != build_info::kStamp) {
                world.log(format("SDL's gpu renderer: %s closed while starting it: this build tries it again\n",
                                 content.empty() ? "an older build" : content));
            } else if (marker_there) {
                // With a driver given from outside, or one already on the list, there is no other
                // driver left to switch to.
                if (driver_given || driver_failed(s, "vulkan") || driver_failed(s, "direct3d12")) {
                    world.log(format("SDL's gpu renderer: the last start closed while starting it (%s): SDL's usual "
                                     "renderer, the CPU's 3D (a new build tries it again)\n",
                                     marker));
                    // c.marker_path stays empty here, so neither the guard nor a clean quit
                    // removes the file. Each later start of this build comes back to this branch
                    // until the stamp changes.
                    c.gpu_start_crashed = true;
                    c.cpu_3d_forced = true;
                    usual = true;
                    try_gpu = false;
                } else {
                    // Has to name the driver the crashed start used. It is the same test as
                    // vulkan_first below, whose other two conditions are known to hold in this
                    // branch.
                    const bool vulkan_blamed = real_adapter && s.graphics == 0;
                    const char* blamed = vulkan_blamed ? "vulkan" : "direct3d12";
                    const char* partner = vulkan_blamed ? "direct3d12" : "vulkan";
                    world.log(format("SDL's gpu renderer: the last start closed while starting it on %s: %s this start\n",
                                     blamed, partner));
                    // Changes the list that the next steps read: with "vulkan" added, vulkan_first
                    // turns false and no hint is set; with "direct3d12" added, Vulkan is forced.
                    remember_failed(s, world, blamed);
                }
            }
            if (try_gpu) {
                // Must be on disk before a device is created, since a driver that brings the
                // process down leaves no later chance.
                world.write_marker(marker);
                const bool vulkan_first = real_adapter && s.graphics == 0 && !driver_failed(s, "vulkan") && !driver_given;
                bool forced_vulkan = false;
                // Vulkan is forced when Direct3D 12 failed before or when it goes first, but not
                // if it is on the failed list itself or SDL_GPU_DRIVER is set.
                if ((driver_failed(s, "direct3d12") || vulkan_first) && !driver_failed(s, "vulkan") && !driver_given) {
                    world.log(format("SDL's gpu renderer: Vulkan (%s)\n", driver_failed(s, "direct3d12")
                                                                            ? "the 3D failed on Direct3D 12 here before"
                                                                            : "Windows, first"));
                    world.set_driver_hint("vulkan");
                    forced_vulkan = true;
                }
                world.create_shared_renderer(c);
                // Only a forced Vulkan gets this second try. When no shared renderer comes of it
                // either, the choice falls through to create_renderer below.
                if (!c.renderer && forced_vulkan) {
                    world.log(format("SDL's gpu renderer: Vulkan won't start (%s): Direct3D 12\n", world.error()));
                    remember_failed(s, world, "vulkan");
                    world.set_driver_hint(nullptr);
                    world.create_shared_renderer(c);
                }
                const std::string driver = c.shared_device ? world.driver_name(c.shared_device) : "";
                // Read after the retry above, which may just have added Vulkan to the list.
                const bool both_failed = driver_failed(s, "vulkan") && driver_failed(s, "direct3d12");
                if (c.renderer && !driver_given && !world.env("ZK4_GPU3D_NO_PROBE") && !both_failed &&
                    !driver.empty()) {
                    // Probed only while Direct3D 12 is still a way out. Only 0 leads to a switch;
                    // -1, no rasteriser on the device, leaves the driver alone. The new device
                    // isn't probed in this start: with Vulkan on the list, a later start on
                    // Direct3D 12 reaches the probe in the next branch.
                    if (driver == "vulkan" && vulkan_first && !driver_failed(s, "direct3d12") &&
                        world.probe(c.shared_device) == 0) {
                        world.log("SDL's gpu renderer: Vulkan draws no 3D here: Direct3D 12 instead\n");
                        remember_failed(s, world, "vulkan");
                        world.destroy_shared_renderer(c);
                        world.set_driver_hint(nullptr);
                        // The order of the tests lets ZK4_GPU3D_PROBE_ANY run the probe on other
                        // drivers for its log, while the last test keeps the switch to Direct3D 12
                        // alone.
                        world.create_shared_renderer(c);
                    } else if ((driver == "direct3d12" || world.env("ZK4_GPU3D_PROBE_ANY")) &&
                               world.probe(c.shared_device) == 0 && driver == "direct3d12") {
                        world.log("SDL's gpu renderer: Direct3D 12 draws no 3D here: Vulkan instead\n");
                        remember_failed(s, world, "direct3d12");
                        // create_shared_renderer overwrites both pointers, so the old pair has to
                        // go first.
                        world.destroy_shared_renderer(c);
                        world.set_driver_hint("vulkan");
                        world.create_shared_renderer(c);
                        const int result = c.renderer ? world.probe(c.shared_device) : 0;
                        if (c.renderer && result != 0) {
                            world.log("SDL's gpu renderer: Vulkan draws the 3D here\n");
                        } else {
                            world.log(format("SDL's gpu renderer: Vulkan %s: Direct3D 12, the 3D on the CPU\n",
                                             c.renderer ? "draws no 3D either" : "won't start"));
                            // The renderer may be missing here; the release tests each pointer, so
                            // that is no special case.
                            world.destroy_shared_renderer(c);
                            remember_failed(s, world, "vulkan");
                            world.set_driver_hint(nullptr);
                            world.create_shared_renderer(c);
                            // The device is kept for this start, but the 3D is not to be drawn on
                            // it, as both drivers failed the test.
                            c.cpu_3d_forced = true;
                        }
                    }
                }
                c.marker_path = marker;
                // Counted from the end of the choice, so slow probing doesn't use up the time: at
                // 2000 ms the deadline becomes 17000.
                c.guard_deadline = world.ticks() + kGuardMs;
            }
        }
        if (c.shared_device)
            world.log(format("zk4play: the GPU's driver: %s\n", world.driver_name(c.shared_device)));
        // Reached without a renderer when the device was skipped or couldn't be made.
        // c.shared_device is null then.
        if (!c.renderer)
            c.renderer = world.create_renderer(usual || world.env("SDL_RENDER_DRIVER"));
    }
    if (!c.renderer) {
        world.log(format("zk4play: %s\n", world.error()));
        return false;
    }
    world.log(format("zk4play: renderer %s%s\n", world.renderer_name(c.renderer),
                     c.shared_device ? ", the 3D on its device" : ""));
    return true;
}

void marker_guard_tick(RendererChoice& c, std::uint64_t now_ms)
{
    // An empty path means there is nothing to guard. Clearing it after the removal makes later
    // turns a plain test and leaves remove_marker nothing to do.
    if (!c.marker_path.empty() && now_ms >= c.guard_deadline) {
        sdl3::remove_path(c.marker_path.c_str());
        c.marker_path.clear();
    }
}

void remove_marker(RendererChoice& c)
{
    // Doesn't look at the deadline: getting as far as a clean quit proves the start by itself.
    if (c.marker_path.empty())
        return;
    sdl3::remove_path(c.marker_path.c_str());
    c.marker_path.clear();
}

bool wants_gl_passes(const Settings& s)
{
    // Brightness and gamma are neutral at 100, the colour setting at 0.
    return s.upscale_sharp || s.crt_colours != 0 || s.brightness != 100 || s.gamma != 100;
}

bool software_instead(const std::string& name, const std::string& gl_renderer, const Settings& s,
                      bool render_driver_given)
{
    // A renderer that isn't OpenGL is turned down before its GL string is looked at, so that
    // string may be empty.
    if (render_driver_given || wants_gl_passes(s) || (name != "opengl" && name != "opengles2"))
        return false;
    // Looks for a part of the string, case included: "llvmpipe (LLVM, 256 bits)" matches.
    for (const char* cpu_gl : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (gl_renderer.find(cpu_gl) != std::string::npos)
            return true;
    return false;
}

bool probe_passes(long long cpu, long long gpu)
{
    // Of 307200 pixels, 153600 is half and 3072 is one in a hundred. If the CPU drew no more than
    // half, the picture proves nothing and the GPU passes. With the CPU at 307200, a GPU count of
    // 3071 fails and 3072 passes.
    return cpu <= 153600 || gpu > 3071;
}

int gpu_probe(SDL_GPUDevice* device, bool log_counts)
{
    // -1 keeps "couldn't be tested" apart from 0, "draws nothing"; callers change driver on 0.
    if (!device)
        return -1;
    std::unique_ptr<orvex2::rend::GpuRaster> gpu = orvex2::rend::make_gpu_raster(device);
    if (!gpu)
        return -1;
    using orvex2::rend::Scene;
    Scene scene;
    // One opaque group (depth always, no culling, source one and destination
    // zero, no user clip), so that the triangles have the group they name.
    Scene::Group g{};
    g.isp = 7u << 29;
    g.tsp = 1u << 29;
    g.clip = 0x001C09C0;
    g.gouraud = 1;
    scene.groups.push_back(g);
    const float corners[4][2] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
    for (const auto& p : corners) {
        Scene::Vertex v{};
        v.x = p[0];
        v.y = p[1];
        v.z = 1.0f;
        v.col[0] = v.col[1] = v.col[2] = v.col[3] = 1.0f;
        scene.verts.push_back(v);
    }
    // The two triangles share the diagonal from corner 0 to corner 2 and so cover the whole
    // rectangle. Both name group 0, the one pushed above.
    scene.tris[0].push_back({{0, 1, 2}, 0, 1.0f});
    scene.tris[0].push_back({{0, 2, 3}, 0, 1.0f});
    // Registers (8192 words) and 8 MiB of video memory, all zero, given to both rasterisers so
    // that they draw from the same state.
    std::vector<unsigned> regs(32768 / 4, 0);
    std::vector<unsigned char> vram(8u << 20, 0);
    std::vector<unsigned> on_gpu(640 * 480, 0), on_cpu(640 * 480, 0);
    orvex2::rend::RasterOptions options;
    long long gpu_count = 0, cpu_count = 0;
    {
        // Lives to the end of the block, so both draws run under the same mode.
        orvex2::rend::ScopedFpMode mode;
        // One cache for each side, so that neither draw finds what the other left.
        orvex2::rend::TexCache gpu_cache, cpu_cache;
        gpu->draw(scene, regs.data(), vram.data(), gpu_cache, on_gpu.data(), 640, 480, options);
        gpu->collect_all();
        orvex2::rend::raster(scene, regs.data(), vram.data(), cpu_cache, on_cpu.data(), 640, 480, options);
    }
    for (size_t i = 0; i < on_gpu.size(); ++i) {
        // The top byte is masked off: 0xFF000000 counts as not drawn.
        gpu_count += (on_gpu[i] & 0xFFFFFF) != 0;
        cpu_count += (on_cpu[i] & 0xFFFFFF) != 0;
    }
    if (log_counts)
        std::fprintf(stderr, "SDL's gpu renderer: the probe: %lld of %lld pixels drawn on the CPU, %lld on the GPU\n",
                     cpu_count, 307200LL, gpu_count);
    // The rasteriser was made on the caller's device and goes before the return, since the caller
    // may destroy that device next.
    gpu.reset();
    return probe_passes(cpu_count, gpu_count) ? 1 : 0;
}

void destroy_shared_renderer(RendererChoice& c)
{
    if (c.renderer)
        SDL_DestroyRenderer(c.renderer);
    if (c.shared_device)
        SDL_DestroyGPUDevice(c.shared_device);
    // Nulled so that a second call, at shutdown say, does nothing.
    c.renderer = nullptr;
    c.shared_device = nullptr;
}

const char* SdlGpuStart::env(const char* name) { return std::getenv(name); }

void SdlGpuStart::log(const std::string& line) { std::fputs(line.c_str(), stderr); }

// SDL lets an environment variable win over a hint set this way; choose_renderer sets one only
// when SDL_GPU_DRIVER isn't given.
void SdlGpuStart::set_driver_hint(const char* driver) { SDL_SetHint("SDL_GPU_DRIVER", driver); }

void SdlGpuStart::create_shared_renderer(RendererChoice& c)
{
    // Offers shaders for Vulkan, Direct3D 12 and Metal and names no driver, which leaves the pick
    // to the hint.
    c.shared_device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_DXIL |
                                              SDL_GPU_SHADERFORMAT_MSL,
                                          false, nullptr);
    if (!c.shared_device)
        return;
    // A stand-in for a driver that brings the process down while it starts.
    if (const char* test = std::getenv("ZK4PLAY_TEST_GPU_START"); test && std::strcmp(test, "crash") == 0)
        proc::provoke_access_violation();
    // SDL2 has no renderer on a GPU device: the window gets SDL's own, and
    // the 3D drawn on the device reaches it by read-back.
    c.renderer = usual_renderer();
    // A device without a renderer is let go again, so callers can test either pointer for success.
    if (!c.renderer) {
        std::fprintf(stderr, "zk4play: the renderer on a shared GPU device: %s\n", SDL_GetError());
        SDL_DestroyGPUDevice(c.shared_device);
        c.shared_device = nullptr;
    }
}

// The leading :: is needed: without it the member would call itself without end.
void SdlGpuStart::destroy_shared_renderer(RendererChoice& c) { ::destroy_shared_renderer(c); }

std::string SdlGpuStart::driver_name(SDL_GPUDevice* device)
{
    const char* name = SDL_GetGPUDeviceDriver(device);
    // A null name becomes "", which choose_renderer takes as a reason not to probe.
    return name ? name : "";
}

int SdlGpuStart::probe(SDL_GPUDevice* device) { return gpu_probe(device, std::getenv("ZK4_GPU3D_PROBE_ANY")); }

SDL_Renderer* SdlGpuStart::create_renderer(bool)
{
    // SDL2 has no "gpu" renderer to ask for first: its own choice either way.
    return usual_renderer();
}

namespace {

// The GL_RENDERER string of the renderer's context, made current by SDL.
std::string gl_renderer_string(SDL_Renderer* renderer)
{
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    // SDL queues its draw calls; they are flushed before GL is called directly.
    SDL_RenderFlush(renderer);
    // Looked up at run time, so the program needs no link to GL. If the lookup fails the string is
    // empty, matches no CPU rasteriser, and the renderer is kept.
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = get ? get(kGlRenderer) : nullptr;
    return text ? reinterpret_cast<const char*>(text) : "";
}

int software_driver_index()
{
    for (int i = 0, n = SDL_GetNumRenderDrivers(); i < n; ++i) {
        SDL_RendererInfo info{};
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0)
            return i;
    }
    // To SDL_CreateRenderer -1 would mean "the first that fits", so the caller has to test for it.
    return -1;
}

} // namespace

SDL_Renderer* SdlGpuStart::usual_renderer()
{
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer)
        return nullptr;
    const std::string name = renderer_name(renderer);
    if (name != "opengl" && name != "opengles2")
        return renderer;
    const std::string gl = gl_renderer_string(renderer);
    if (!software_instead(name, gl, settings, std::getenv("SDL_RENDER_DRIVER") != nullptr)) {
        // Asks again with default settings and no driver given, to tell whether this is a GL on
        // the CPU that only the user's settings kept.
        if (wants_gl_passes(settings) && software_instead(name, gl, Settings{}, false))
            std::fprintf(stderr, "zk4play: OpenGL on the CPU (%s) kept: sharp upscaling or the colour processing "
                                 "is on, and only OpenGL draws them\n",
                         gl.c_str());
        return renderer;
    }
    const int index = software_driver_index();
    // A window holds one renderer at a time, so the old one goes before the next is made. `gl` is
    // a copy and outlives it.
    SDL_DestroyRenderer(renderer);
    // Left to itself, SDL2 shows a software renderer's window surface
    // through a texture of an OpenGL renderer of its own: the same GL on
    // the CPU again. Asked not to, it puts the surface straight to the
    // window (X11's shared-memory image).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* software = index >= 0 ? SDL_CreateRenderer(window, index, 0) : nullptr;
    if (!software) {
        std::fprintf(stderr, "zk4play: SDL's software renderer: %s: OpenGL on the CPU (%s) instead\n", SDL_GetError(),
                     gl.c_str());
        // The GL renderer was destroyed above, so it is made anew; this can still return null.
        return SDL_CreateRenderer(window, -1, 0);
    }
    std::fprintf(stderr,
                 "zk4play: OpenGL here draws on the CPU (%s): SDL's software renderer shows the pictures, a copy "
                 "cheaper than GL's passes; sharp upscaling and the colour processing need OpenGL and bring it "
                 "back at the next start\n",
                 gl.c_str());
    return software;
}

std::string SdlGpuStart::renderer_name(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    // "?" matches no GL name, so usual_renderer keeps a renderer that can't be asked.
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name)
        return "?";
    return info.name;
}

std::string SdlGpuStart::error() { return SDL_GetError(); }

// The adapters are listed through a Windows-only interface; elsewhere the
// list is empty, which makes no adapter a real one.
std::string SdlGpuStart::adapter_names() { return ""; }

bool SdlGpuStart::read_marker(const std::string& path, std::string& content)
{
    // Tested apart from the reading, so that an empty file still counts as a marker.
    if (!file_exists(path.c_str()))
        return false;
    std::ifstream in(path, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The stamp must read back equal to build_info::kStamp, or the next start would take the marker
// for another build's.
void SdlGpuStart::write_marker(const std::string& path) { write_build_stamp(path.c_str()); }

void SdlGpuStart::save_settings() { Settings::save(settings, settings_path); }

std::uint64_t SdlGpuStart::ticks() { return SDL_GetTicks64(); }
