// The UI library's render and system interfaces on SDL's 2D renderer and window.
#pragma once

#include "ui/rml_render.h"

#include <SDL2/SDL.h>

#include <vector>

// Draws the library's triangles and textures with the window's SDL renderer.
// Colours come premultiplied; SDL's software renderer has no premultiplied
// blending, so there they are turned back to straight alpha.
class RenderInterface_SDL : public Rml::RenderInterface {
public:
    explicit RenderInterface_SDL(SDL_Renderer* renderer);
    ~RenderInterface_SDL() override;

    Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                                Rml::Span<const int> indices) override;
    void RenderGeometry(Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation,
                        Rml::TextureHandle texture) override;
    void ReleaseGeometry(Rml::CompiledGeometryHandle geometry) override;
    Rml::TextureHandle LoadTexture(Rml::Vector2i& texture_dimensions, const Rml::String& source) override;
    Rml::TextureHandle GenerateTexture(Rml::Span<const std::uint8_t> source, Rml::Vector2i source_dimensions) override;
    void ReleaseTexture(Rml::TextureHandle texture) override;
    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(Rml::Rectanglei region) override;

    SDL_Renderer* renderer;
    SDL_BlendMode blend_mode;
    std::vector<int> index_scratch;
    bool software = false;
    SDL_Rect scissor{0, 0, 0, 0};
    bool scissor_enabled = false;
    std::vector<SDL_Vertex> vertex_scratch;
    std::size_t vertex_capacity = 0;

    // What the benchmark and tests read: geometry drawn since the interface
    // was made, and textures made and not yet released.
    std::uint64_t draw_calls = 0;
    std::int64_t live_textures = 0;
};

// The system side: time, cursors, clipboard and text input for the window.
class SystemInterface_SDL : public Rml::SystemInterface {
public:
    explicit SystemInterface_SDL(SDL_Window* window);
    ~SystemInterface_SDL() override;

    double GetElapsedTime() override;
    void SetMouseCursor(const Rml::String& cursor_name) override;
    void SetClipboardText(const Rml::String& text) override;
    void GetClipboardText(Rml::String& text) override;
    void ActivateKeyboard(Rml::Vector2f caret_position, float line_height) override;
    void DeactivateKeyboard() override;

    SDL_Window* window;
    SDL_Cursor* arrow = nullptr;
    SDL_Cursor* move = nullptr;
    SDL_Cursor* pointer = nullptr;
    SDL_Cursor* resize = nullptr;
    SDL_Cursor* cross = nullptr;
    SDL_Cursor* text = nullptr;
    SDL_Cursor* unavailable = nullptr;

private:
    bool timer_started = false;
    Uint64 timer_start = 0;
    Uint64 timer_frequency = 1;
};

// The premultiplied blend mode that SDL2 composes (SDL3 names it).
SDL_BlendMode premultiplied_blend_mode();
