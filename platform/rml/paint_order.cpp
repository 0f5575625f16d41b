// Stacking order of a document's elements, with the clip each inherits.
#include "platform/rml/paint_order.h"

#include <algorithm>

namespace Rml {
namespace {

// Flattens an element tree into a back-to-front list of items, each with its clip. paint_context
// puts down the context's own element, has collect sort the descendants into layers, then emits
// the layers in order. emit calls back into paint_context for an entry that has its own context,
// so a nested context comes out as one unbroken run. Clips travel down by value, so siblings do
// not affect one another.
struct Entry {
    Element* element;
    bool clipped;
    Rectanglef clip;
    bool context; // paints its own stacking context
};

struct Layers {
    std::vector<std::pair<int, Entry>> negative, positive;
    std::vector<Entry> flow, positioned;
};

bool makes_context(const Element* e)
{
    const Style::ComputedValues& cs = e->GetComputedValues();
    return cs.positioned() && !cs.z_index.is_auto;
}

// The clip applies to what is inside `e`, not to `e` itself, so callers record the element's own
// item first. While `clipped` is false the rectangle means nothing and is replaced, not
// intersected.
void child_clip(const Element* e, bool& clipped, Rectanglef& clip)
{
    if (!e->GetComputedValues().clips())
        return;
    Vector2f p = e->GetAbsoluteOffset(BoxArea::Padding);
    Vector2f s = e->GetBox().GetSize(BoxArea::Padding);
    Rectanglef r{p.x, p.y, s.x, s.y};
    clip = clipped ? clip.intersect(r) : r;
    clipped = true;
}

void paint_context(Element* root, bool clipped, Rectanglef clip, std::vector<PaintItem>& out);

void collect(Element* parent, bool clipped, Rectanglef clip, Layers& layers, bool in_positioned)
{
    for (int i = 0; i < parent->GetNumChildren(); ++i) {
        Element* c = parent->GetChild(i);
        const Style::ComputedValues& cs = c->GetComputedValues();
        if (cs.display == Style::Display::None)
            continue;
        // A context child is queued without descending. Its subtree is gathered when emit reaches
        // it, so a z-index inside cannot leave that context.
        if (makes_context(c)) {
            Entry e{c, clipped, clip, true};
            if (cs.z_index.value < 0)
                layers.negative.push_back({cs.z_index.value, e});
            else if (cs.z_index.value > 0)
                layers.positive.push_back({cs.z_index.value, e});
            else
                layers.positioned.push_back(e);
            continue;
        }
        // Descendants of a positioned element with auto z-index follow it into the positioned
        // layer; in the flow layer they would be painted beneath it.
        bool positioned = in_positioned || cs.positioned();
        (positioned ? layers.positioned : layers.flow).push_back({c, clipped, clip, false});
        bool c_clipped = clipped;
        Rectanglef c_clip = clip;
        child_clip(c, c_clipped, c_clip);
        collect(c, c_clipped, c_clip, layers, positioned);
    }
}

void emit(const Entry& e, std::vector<PaintItem>& out)
{
    if (e.context)
        paint_context(e.element, e.clipped, e.clip, out);
    else
        out.push_back({e.element, e.clipped, e.clip});
}

void paint_context(Element* root, bool clipped, Rectanglef clip, std::vector<PaintItem>& out)
{
    out.push_back({root, clipped, clip});
    Layers layers;
    child_clip(root, clipped, clip);
    collect(root, clipped, clip, layers, false);
    // The sorts are stable, so equal z-index values stay in document order.
    auto by_z = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(layers.negative.begin(), layers.negative.end(), by_z);
    std::stable_sort(layers.positive.begin(), layers.positive.end(), by_z);
    for (auto& [z, e] : layers.negative)
        emit(e, out);
    for (const Entry& e : layers.flow)
        emit(e, out);
    for (const Entry& e : layers.positioned)
        emit(e, out);
    for (auto& [z, e] : layers.positive)
        emit(e, out);
}

} // namespace

void paint_order(ElementDocument& document, std::vector<PaintItem>& out)
{
    out.clear();
    if (document.GetComputedValues().display == Style::Display::None)
        return;
    paint_context(&document, false, {}, out);
}

} // namespace Rml
