// The renderer and GPU driver choice at start-up: the start marker, the
// drivers remembered as failed, the order Vulkan and Direct3D 12 are tried
// in, the probe that checks the GPU really draws, and the guard that removes
// the marker once the start has survived.
#pragma once

#include "settings/settings.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>

struct SDL_GPUDevice;

// What the choice leaves for the rest of the run.
struct RendererChoice {
    SDL_Renderer* renderer = nullptr;
    // The GPU device the 3D is drawn on; the 2D renderer is SDL's own, so
    // the pictures are read back into its textures.
    SDL_GPUDevice* shared_device = nullptr;
    bool cpu_3d_forced = false;
    bool gpu_start_crashed = false;
    std::string marker_path;      // set while a GPU start is unproven
    std::uint64_t guard_deadline = 0;
};

// Everything the choice does outside itself, so that its steps can be run
// against a stand-in.
class GpuStart {
public:
    virtual ~GpuStart() = default;
    virtual const char* env(const char* name) = 0;
    virtual void log(const std::string& line) = 0;
    // The driver hint that device creation follows; null takes it away.
    virtual void set_driver_hint(const char* driver) = 0;
    // A GPU device and the window's renderer beside it; on failure both stay none.
    virtual void create_shared_renderer(RendererChoice& c) = 0;
    virtual void destroy_shared_renderer(RendererChoice& c) = 0;
    virtual std::string driver_name(SDL_GPUDevice* device) = 0;
    // -1 no GPU rasteriser on the device, 1 it draws, 0 it draws nothing.
    virtual int probe(SDL_GPUDevice* device) = 0;
    // The window's renderer without a device: SDL's usual one, or the "gpu" one first.
    virtual SDL_Renderer* create_renderer(bool usual) = 0;
    virtual std::string renderer_name(SDL_Renderer* renderer) = 0;
    virtual std::string error() = 0;
    // The names of the machine's hardware display adapters, joined by ", ".
    virtual std::string adapter_names() = 0;
    virtual bool read_marker(const std::string& path, std::string& content) = 0;
    virtual void write_marker(const std::string& path) = 0;
    virtual void save_settings() = 0;
    virtual std::uint64_t ticks() = 0;
};

// True when `name` is a whole blank-separated word of the failed list.
bool driver_failed(const Settings& settings, const char* name);
// Adds `name` to the failed list (once) and saves the settings at once.
void remember_failed(Settings& settings, GpuStart& world, const char* name);

// The whole choice; false when no renderer could be made (the caller ends
// the start-up). `have_window` false skips straight to that failure.
bool choose_renderer(RendererChoice& c, Settings& settings, const std::string& data_folder, bool have_window,
                     GpuStart& world);

// Removes the marker once the guard's time has come; every main-loop turn.
void marker_guard_tick(RendererChoice& c, std::uint64_t now_ms);
// At a clean quit.
void remove_marker(RendererChoice& c);

// The probe's pass rule over the pixels drawn (low 24 bits not zero) of a
// 640 x 480 picture on each side.
bool probe_passes(long long cpu_pixels, long long gpu_pixels);
// The probe on a real device: one white quad over the whole picture, drawn
// on the GPU and on the CPU.
int gpu_probe(SDL_GPUDevice* device, bool log_counts);

// Whether the window's renderer is better made by SDL's software renderer:
// SDL's usual one is OpenGL, its GL renderer string names a rasteriser on
// the CPU (Mesa's llvmpipe or softpipe, say), no setting asks for what only
// OpenGL draws here (sharp upscaling, the colour processing), and
// SDL_RENDER_DRIVER didn't choose. A GL on the CPU runs the picture's upload,
// its scaled draw and the swap as three passes over the window's pixels;
// the software renderer copies the picture once.
bool software_instead(const std::string& renderer_name, const std::string& gl_renderer, const Settings& settings,
                      bool render_driver_given);
// True for the settings that only the OpenGL passes draw.
bool wants_gl_passes(const Settings& settings);

// The choice's outside world in the program: SDL, the GPU layer, the files.
class SdlGpuStart final : public GpuStart {
public:
    SdlGpuStart(SDL_Window* window, Settings& settings, std::string settings_path)
        : window(window), settings(settings), settings_path(std::move(settings_path))
    {
    }
    const char* env(const char* name) override;
    void log(const std::string& line) override;
    void set_driver_hint(const char* driver) override;
    void create_shared_renderer(RendererChoice& c) override;
    void destroy_shared_renderer(RendererChoice& c) override;
    std::string driver_name(SDL_GPUDevice* device) override;
    int probe(SDL_GPUDevice* device) override;
    SDL_Renderer* create_renderer(bool usual) override;
    std::string renderer_name(SDL_Renderer* renderer) override;
    std::string error() override;
    std::string adapter_names() override;
    bool read_marker(const std::string& path, std::string& content) override;
    void write_marker(const std::string& path) override;
    void save_settings() override;
    std::uint64_t ticks() override;

private:
    // SDL's usual renderer, or its software one in place of a GL on the CPU.
    SDL_Renderer* usual_renderer();

    SDL_Window* window;
    Settings& settings;
    std::string settings_path;
};

// Lets go of the renderer, then the device (also at shutdown).
void destroy_shared_renderer(RendererChoice& c);
