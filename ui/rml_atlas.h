// Glyphs rasterised once and packed into atlas textures, one set of pages per face and size, with a bounded cache.
#pragma once

#include "platform/rml/font_engine.h"
#include "platform/rml/render_interface.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ui {

class AtlasPage;

// Where one glyph lies in its page, and where its bitmap sits against the pen.
struct AtlasGlyph {
    const AtlasPage* page = nullptr; // null: nothing to draw (a space, a missing glyph)
    int x = 0, y = 0, width = 0, height = 0; // texels
    int left = 0, top = 0;                    // from the pen position; top is up
};

// One texture's worth of glyphs of one face at one size, packed in shelves.
class AtlasPage {
public:
    int width() const { return w; }
    int height() const { return h; }
    Rml::TextureHandle texture() const { return handle; }

private:
    friend class GlyphAtlas;
    int w = 0, h = 0;
    int max_h = 0;
    std::vector<std::uint8_t> pixels; // premultiplied white coverage, RGBA
    struct Shelf {
        int y, height, x;
    };
    std::vector<Shelf> shelves;
    Rml::TextureHandle handle = 0;
    bool dirty = false;
    mutable std::uint64_t last_used = 0; // the frame it was last drawn in: bookkeeping, not content
    std::vector<std::uint32_t> glyphs;   // indices of the face's glyphs placed here
};

// The glyph cache. Pages are textures of the render interface, remade when
// glyphs were added to them; once the pages hold more than the budget of
// texels, the pages used longest ago are freed at the end of a frame (never
// one drawn in that frame), so window sizes that come and go do not pile up.
class GlyphAtlas {
public:
    // About 16 MB of RGBA pages before the oldest go.
    static constexpr std::size_t kDefaultBudget = std::size_t(4) << 20;

    explicit GlyphAtlas(Rml::RenderInterface& render, std::size_t budget_texels = kDefaultBudget);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    void begin_frame() { ++frame; }
    // The glyph at `size` pixels, rasterised and packed when first asked for;
    // its page counts as used in this frame.
    const AtlasGlyph& glyph(const Rml::FontFace* face, std::uint32_t index, float size);
    // Makes the textures of pages that changed; call before drawing with them.
    void upload();
    // Frees the least recently used pages while over budget.
    void end_frame();
    // Drops every page and glyph (textures released); glyphs are made again when asked for.
    void release();

    std::size_t page_count() const;
    std::size_t texels() const { return texel_count; }

private:
    struct Strike {
        const Rml::FontFace* face;
        int size64;
        std::vector<std::unique_ptr<AtlasPage>> pages;
        std::unordered_map<std::uint32_t, AtlasGlyph> glyphs;
        std::uint64_t last_used = 0;
    };
    AtlasGlyph rasterise(Strike& strike, std::uint32_t index);
    AtlasPage* place(Strike& strike, int w, int h, int& x, int& y);
    void free_page(Strike& strike, std::size_t page_index);

    Rml::RenderInterface& render;
    std::size_t budget;
    std::size_t texel_count = 0;
    std::uint64_t frame = 1;
    std::map<std::pair<const Rml::FontFace*, int>, Strike> strikes;
    std::vector<AtlasPage*> dirty_pages;
};

} // namespace ui
