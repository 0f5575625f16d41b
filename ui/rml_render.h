// The UI engine's drawing pass: laid-out boxes, glyph runs and images turned into batched calls of the render interface.
#pragma once

#include "platform/rml/rml.h"
#include "ui/rml_atlas.h"
#include "ui/rml_batch.h"

#include <cstdint>
#include <map>
#include <vector>

namespace ui {

// Which pixels a renderer fills for a rectangle with fractional edges:
// those whose centres lie inside (as GPUs do), or, as SDL2's software
// renderer does, from the truncated start for the truncated size.
enum class PixelRule { Centres, Truncated };

// Draws a context's shown documents back to front through a render
// interface: backgrounds and borders (rounded where the style says so),
// image decorators, images and text, each element under its clip and with
// its opacity. A frame's geometry goes out in a few calls, one per texture
// and scissor where the paint order allows; glyphs come from the atlas,
// images are loaded once and kept.
class RmlPainter {
public:
    // Rounded boxes follow the renderer's rule, so that they match square ones.
    explicit RmlPainter(Rml::RenderInterface& render, PixelRule rule = PixelRule::Centres)
        : render(render), rule(rule), atlas(render)
    {
    }
    ~RmlPainter();
    RmlPainter(const RmlPainter&) = delete;
    RmlPainter& operator=(const RmlPainter&) = delete;

    void render_context(Rml::Context& context);
    // Drops every texture; the next render makes them again.
    void release_textures();
    const GlyphAtlas& glyphs() const { return atlas; }

private:
    struct Image {
        Rml::TextureHandle texture = 0;
        Rml::Vector2i size;
    };
    const Image& image(const Rml::String& path);
    void draw_element(Rml::Element& e, float opacity);
    void draw_box(Rml::Element& e, float opacity);
    void draw_image(const Rml::ImageSource& source, Rml::Vector2f at, Rml::Vector2f size, float opacity);
    void draw_text(Rml::ElementText& t, float opacity);
    // The current element's geometry, with or without a texture, to the batcher.
    void commit(const AtlasPage* page, Rml::TextureHandle texture);
    bool visible(float x0, float y0, float x1, float y1) const;

    Rml::RenderInterface& render;
    PixelRule rule;
    GlyphAtlas atlas;
    GeometryBatcher batcher;
    std::map<Rml::String, Image> images;
    std::vector<Rml::PaintItem> items;
    Geometry piece;
    // The element being drawn: its clip (or the whole context) in pixels.
    DrawState state;
    Rml::Rectanglef view;
};

} // namespace ui
