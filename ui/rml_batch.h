// Geometry gathered over a frame into few draw calls: one batch per texture and scissor wherever the paint order allows.
#pragma once

#include "platform/rml/render_interface.h"

#include <cstddef>
#include <vector>

namespace ui {

class AtlasPage;

// Vertices and triangles being built for one draw.
struct Geometry {
    std::vector<Rml::Vertex> vertices;
    std::vector<int> indices;

    void clear()
    {
        vertices.clear();
        indices.clear();
    }
    bool empty() const { return indices.empty(); }
    // Two triangles over four corners given clockwise from the top left.
    void quad(const Rml::Vertex corners[4]);
};

// What a draw needs set: its texture (an atlas page, whose texture is made
// later in the frame, or a texture of its own; neither for plain colour)
// and the scissor it is cut to.
struct DrawState {
    const AtlasPage* page = nullptr;
    Rml::TextureHandle texture = 0;
    bool clipped = false;
    Rml::Rectanglei scissor;
    bool operator==(const DrawState&) const = default;
};

// Takes geometry in paint order and draws it in as few calls as the order
// allows. A piece joins the latest batch of its state unless something
// drawn after that batch overlaps it, so everything that overlaps keeps its
// order and only pieces that touch no common pixel are drawn out of order,
// which changes no pixel. Atlas pages give texture coordinates in texels;
// they are turned into the page's fractions at the draw, when its texture
// is final.
class GeometryBatcher {
public:
    // Pieces whose pixels, cut to the scissor, are none are dropped.
    void add(const DrawState& state, const Geometry& geometry);
    void flush(Rml::RenderInterface& render);
    std::size_t size() const { return used; }

private:
    struct Box {
        int x0, y0, x1, y1; // pixels, end exclusive
        bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    };
    struct Batch {
        DrawState state;
        Geometry geometry;
        Box bounds{0, 0, 0, 0};
        std::vector<Box> pieces;
        bool overlaps(const Box& b) const;
    };
    // How many batches back a piece may go to find its own.
    static constexpr std::size_t kLookBack = 16;

    std::vector<Batch> batches; // the first `used` are this frame's; the rest keep their storage
    std::size_t used = 0;
};

} // namespace ui
