// A render interface that records what it is asked to draw, for tests of the drawing pass's batching and atlas.
#pragma once

#include "platform/rml/render_interface.h"

#include <map>
#include <vector>

namespace uitest {

// Stands in for a real renderer by storing copies: geometry is kept when compiled, and each
// RenderGeometry call adds a Draw with the texture and scissor of that moment. Tests then read
// draws, textures and the two counters directly.
class RenderRecorder : public Rml::RenderInterface {
public:
    // CompileGeometry fills this by position, so the order of the members matters.
    struct Draw {
        Rml::TextureHandle texture = 0;
        bool scissor_on = false;
        Rml::Rectanglei scissor;
        std::vector<Rml::Vertex> vertices;
        std::vector<int> indices;
    };
    struct Texture {
        Rml::Vector2i size;
        std::vector<std::uint8_t> bytes;
    };

    Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> v, Rml::Span<const int> i) override
    {
        // The spans are copied because their memory is the caller's. The handle is the index plus
        // one, as RmlUi takes 0 to mean no geometry.
        compiled.push_back({0, false, {}, {v.data(), v.data() + v.size()}, {i.data(), i.data() + i.size()}});
        return compiled.size();
    }
    // The translation is ignored, so recorded vertices stay as they were compiled.
    void RenderGeometry(Rml::CompiledGeometryHandle g, Rml::Vector2f, Rml::TextureHandle texture) override
    {
        Draw d = compiled.at(g - 1);
        d.texture = texture;
        d.scissor_on = scissor_on;
        d.scissor = scissor;
        draws.push_back(std::move(d));
    }
    // Nothing is erased, since handles are positions in compiled and removing one would shift the
    // rest.
    void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
    Rml::TextureHandle LoadTexture(Rml::Vector2i& size, const Rml::String&) override
    {
        size = {4, 4};
        // 4 x 4 texels of 4 bytes make the 64. Loaded textures don't count in generated.
        return make({4, 4}, std::vector<std::uint8_t>(64, 255));
    }
    Rml::TextureHandle GenerateTexture(Rml::Span<const std::uint8_t> bytes, Rml::Vector2i size) override
    {
        ++generated;
        return make(size, {bytes.data(), bytes.data() + bytes.size()});
    }
    void ReleaseTexture(Rml::TextureHandle t) override
    {
        textures.erase(t);
        ++released;
    }
    void EnableScissorRegion(bool on) override { scissor_on = on; }
    void SetScissorRegion(Rml::Rectanglei r) override { scissor = r; }

    std::vector<Draw> draws;
    std::map<Rml::TextureHandle, Texture> textures; // alive
    int generated = 0;
    int released = 0;
    bool scissor_on = false;

private:
    Rml::TextureHandle make(Rml::Vector2i size, std::vector<std::uint8_t> bytes)
    {
        // Handles count up and are never reused, so a remade texture can be told from the one it
        // replaces.
        textures[next] = {size, std::move(bytes)};
        return next++;
    }
    std::vector<Draw> compiled;
    Rml::Rectanglei scissor;
    Rml::TextureHandle next = 1;
};

} // namespace uitest
