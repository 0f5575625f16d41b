// The UI engine's drawing interface and its drawing pass: what the library hands a renderer, and the walk that feeds it.
//
// The engine lays documents out but draws nothing itself; this is the shape
// of the library's render interface that the menus' backend implements, and
// the pass that turns laid-out boxes, glyph runs and images into its calls.
#pragma once

#include "platform/rml/rml.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>

namespace Rml {

using TextureHandle = std::uintptr_t;
using CompiledGeometryHandle = std::uintptr_t;

template <typename T>
struct Span {
    const T* ptr = nullptr;
    std::size_t count = 0;
    const T* data() const { return ptr; }
    std::size_t size() const { return count; }
    const T& operator[](std::size_t i) const { return ptr[i]; }
};

// Premultiplied 8-bit colour, as the library hands vertex colours over.
struct ColourbPremultiplied {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
};

struct Vertex {
    Vector2f position;
    ColourbPremultiplied colour;
    Vector2f tex_coord;
};

// A rectangle by its two corners, in whole pixels.
struct Rectanglei {
    Vector2i p0;
    Vector2i p1;
};

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    virtual CompiledGeometryHandle CompileGeometry(Span<const Vertex> vertices, Span<const int> indices) = 0;
    virtual void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) = 0;
    virtual void ReleaseGeometry(CompiledGeometryHandle geometry) = 0;
    virtual TextureHandle LoadTexture(Vector2i& texture_dimensions, const String& source) = 0;
    virtual TextureHandle GenerateTexture(Span<const std::uint8_t> source, Vector2i source_dimensions) = 0;
    virtual void ReleaseTexture(TextureHandle texture) = 0;
    virtual void EnableScissorRegion(bool enable) = 0;
    virtual void SetScissorRegion(Rectanglei region) = 0;
    // Clip masks, transforms, layers, filters and shaders are not used by the menus.
};

} // namespace Rml

namespace ui {

// Draws a context's shown documents back to front through a render interface:
// backgrounds, borders, images and text, each element under its clip and
// with its opacity. Glyphs and images become textures once and are kept.
class RmlPainter {
public:
    explicit RmlPainter(Rml::RenderInterface& render) : render(render) {}
    ~RmlPainter();
    RmlPainter(const RmlPainter&) = delete;
    RmlPainter& operator=(const RmlPainter&) = delete;

    void render_context(Rml::Context& context);
    // Drops every texture; the next render makes them again.
    void release_textures();

private:
    struct Glyph {
        Rml::TextureHandle texture = 0;
        int width = 0, height = 0, left = 0, top = 0;
    };
    struct Image {
        Rml::TextureHandle texture = 0;
        Rml::Vector2i size;
    };
    const Glyph& glyph(const Rml::FontFace* face, std::uint32_t index, float size);
    const Image& image(const Rml::String& path);
    void quad(float x, float y, float w, float h, Rml::Colourb colour, float opacity, Rml::TextureHandle texture = 0,
              Rml::Rectanglef uv = {0, 0, 1, 1});
    void draw_element(Rml::Element& e, float opacity);
    void draw_text(Rml::ElementText& t, float opacity);

    Rml::RenderInterface& render;
    std::map<std::tuple<const Rml::FontFace*, std::uint32_t, int>, Glyph> glyphs;
    std::map<Rml::String, Image> images;
};

} // namespace ui
