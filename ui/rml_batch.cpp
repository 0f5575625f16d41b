// Batching of the frame's geometry by texture and scissor, keeping the order of everything that overlaps.
#include "ui/rml_batch.h"

#include "ui/rml_atlas.h"

#include <algorithm>
#include <cmath>

namespace ui {

// Collects a frame's geometry into batches of equal draw state, so that fewer draw calls are
// needed. Adding computes a pixel box for the geometry and joins it to a recent batch if nothing
// drawn in between overlaps it; flushing draws the batches in order and empties the list. Atlas
// textures are looked up only at the flush, so the atlas must have uploaded its pages by then.
void Geometry::quad(const Rml::Vertex corners[4])
{
    int base = int(vertices.size());
    vertices.insert(vertices.end(), corners, corners + 4);
    for (int i : {0, 1, 2, 0, 2, 3})
        indices.push_back(base + i);
}

// The common bounds reject most distant boxes cheaply; the pieces are then tested one by one,
// because the bounds can span gaps where nothing is drawn.
bool GeometryBatcher::Batch::overlaps(const Box& b) const
{
    if (!bounds.overlaps(b))
        return false;
    for (const Box& p : pieces)
        if (p.overlaps(b))
            return true;
    return false;
}

void GeometryBatcher::add(const DrawState& state, const Geometry& g)
{
    if (g.empty())
        return;
    float x0 = g.vertices[0].position.x, x1 = x0, y0 = g.vertices[0].position.y, y1 = y0;
    for (const Rml::Vertex& v : g.vertices) {
        x0 = std::min(x0, v.position.x);
        x1 = std::max(x1, v.position.x);
        y0 = std::min(y0, v.position.y);
        y1 = std::max(y1, v.position.y);
    }
    // Whole pixels, and one more each way, so that no rasteriser's rounding
    // of an edge reaches a pixel the box leaves out.
    Box box{int(std::floor(x0)) - 1, int(std::floor(y0)) - 1, int(std::ceil(x1)) + 1, int(std::ceil(y1)) + 1};
    if (state.clipped) {
        box.x0 = std::max(box.x0, state.scissor.p0.x);
        box.y0 = std::max(box.y0, state.scissor.p0.y);
        box.x1 = std::min(box.x1, state.scissor.p1.x);
        box.y1 = std::min(box.y1, state.scissor.p1.y);
    }
    // Geometry wholly outside its scissor is dropped here and makes no batch.
    if (box.x0 >= box.x1 || box.y0 >= box.y1)
        return;

    Batch* target = nullptr;
    // Walks back from the newest batch. One of equal state is taken before the overlap test, since
    // appending still draws over its own pieces. An overlapping batch of another state ends the
    // search, because joining anything older would put this geometry beneath it.
    for (std::size_t i = used, steps = 0; i-- > 0 && steps < kLookBack; ++steps) {
        if (batches[i].state == state) {
            target = &batches[i];
            break;
        }
        if (batches[i].overlaps(box))
            break;
    }
    if (!target) {
        // Slots left from earlier frames are reused, so their vectors keep their memory.
        if (used == batches.size())
            batches.emplace_back();
        target = &batches[used++];
        target->state = state;
        target->geometry.clear();
        target->pieces.clear();
        target->bounds = box;
    }
    target->bounds = {std::min(target->bounds.x0, box.x0), std::min(target->bounds.y0, box.y0),
                      std::max(target->bounds.x1, box.x1), std::max(target->bounds.y1, box.y1)};
    target->pieces.push_back(box);
    int base = int(target->geometry.vertices.size());
    target->geometry.vertices.insert(target->geometry.vertices.end(), g.vertices.begin(), g.vertices.end());
    for (int i : g.indices)
        target->geometry.indices.push_back(base + i);
}

void GeometryBatcher::flush(Rml::RenderInterface& render)
{
    bool scissor_on = false;
    Rml::Rectanglei scissor;
    for (std::size_t i = 0; i < used; ++i) {
        Batch& b = batches[i];
        Rml::TextureHandle texture = b.state.page ? b.state.page->texture() : b.state.texture;
        if (b.state.page) {
            if (!texture)
                continue; // the page's texture could not be made
            // Coordinates on atlas pages are in texels until now, because a page can grow after
            // its glyphs were added: texel 256 is 0.5 on a page 512 high but 0.25 at 1024. Scaling
            // in place works once per batch, which the reset of the count below ensures.
            float sx = 1.0f / float(b.state.page->width()), sy = 1.0f / float(b.state.page->height());
            for (Rml::Vertex& v : b.geometry.vertices)
                v.tex_coord = {v.tex_coord.x * sx, v.tex_coord.y * sy};
        }
        if (b.state.clipped) {
            if (!scissor_on || !(scissor == b.state.scissor)) {
                scissor = b.state.scissor;
                render.SetScissorRegion(scissor);
            }
            if (!scissor_on)
                render.EnableScissorRegion(true);
            scissor_on = true;
        } else if (scissor_on) {
            render.EnableScissorRegion(false);
            scissor_on = false;
        }
        const Geometry& g = b.geometry;
        Rml::CompiledGeometryHandle handle =
            render.CompileGeometry({g.vertices.data(), g.vertices.size()}, {g.indices.data(), g.indices.size()});
        render.RenderGeometry(handle, {0, 0}, texture);
        render.ReleaseGeometry(handle);
    }
    // Leaves the scissor off for whatever is rendered next.
    if (scissor_on)
        render.EnableScissorRegion(false);
    used = 0;
}

} // namespace ui
