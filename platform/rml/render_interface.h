// What the engine hands a renderer: vertices with premultiplied colours, indices, textures and a scissor.
//
// The shape of the library's render interface that the menus' SDL backend
// implements; the program's drawing pass feeds it.
#pragma once

#include "platform/rml/types.h"

#include <cstddef>
#include <cstdint>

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
    bool operator==(const ColourbPremultiplied&) const = default;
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
    bool operator==(const Rectanglei&) const = default;
};

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    // The spans stay valid until the geometry is released.
    virtual CompiledGeometryHandle CompileGeometry(Span<const Vertex> vertices, Span<const int> indices) = 0;
    virtual void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) = 0;
    virtual void ReleaseGeometry(CompiledGeometryHandle geometry) = 0;
    virtual TextureHandle LoadTexture(Vector2i& texture_dimensions, const String& source) = 0;
    // Four bytes a pixel, red, green, blue, alpha, premultiplied.
    virtual TextureHandle GenerateTexture(Span<const std::uint8_t> source, Vector2i source_dimensions) = 0;
    virtual void ReleaseTexture(TextureHandle texture) = 0;
    virtual void EnableScissorRegion(bool enable) = 0;
    virtual void SetScissorRegion(Rectanglei region) = 0;
    // Clip masks, transforms, layers, filters and shaders are not used by the menus.
};

} // namespace Rml
