// Layout: block, inline and inline-block flow, absolute and relative positioning, scroll extents.
#pragma once

#include "platform/rml/element.h"
#include "platform/rml/font_engine.h"

#include <optional>
#include <vector>

namespace Rml {

class LayoutEngine {
public:
    // `fonts` may be null: text then takes no room.
    LayoutEngine(FontEngine* fonts, Vector2f viewport) : fonts(fonts), viewport(viewport) {}

    // Lays out a document whose computed values are current.
    void layout_document(ElementDocument& document);

private:
    struct ContainingBlock {
        float width = 0;
        float height = 0;
        bool height_definite = false;
    };
    enum class Sizing { Fill, Shrink };

    // An absolutely positioned element waiting for its containing block's size.
    struct Pending {
        Element* element;
        Element* static_parent;
        Vector2f static_position; // from the static parent's border box
    };

    struct BlockResult {
        std::optional<float> baseline; // the last line's, from the border box's top
        float preferred = 0;           // the margin box width its content asks for
    };

    // Sizes a block-level box and lays out its content. `available` is the
    // width its margin box may take; `fill_height`, when given, is the margin
    // box height an auto height fills.
    BlockResult format_block(Element* e, float available, const ContainingBlock& cb, Sizing sizing,
                             std::optional<float> fill_height = std::nullopt);
    // Children in the content box; returns the content's height.
    float layout_children(Element* e, float content_width, const ContainingBlock& cb, float& used_width,
                          std::optional<float>& baseline);
    // One inline formatting context of the children `items` of `e`, starting
    // at `top` of the content box; returns its height.
    float layout_inline(Element* e, const std::vector<Element*>& items, float content_width,
                        const ContainingBlock& cb, float top, float& used_width, std::optional<float>& baseline);
    // An inline-block, img or other atomic inline's box; returns its baseline
    // from the top of its margin box, and its preferred width in `preferred`.
    float format_atomic(Element* e, float available, const ContainingBlock& cb, float& preferred);
    void layout_pending(Element* containing, std::vector<Pending>& pending);
    // Places an absolutely positioned box in a containing padding box of
    // `size` whose top-left lies at `origin` of the containing element's border box.
    void layout_absolute(Element* e, Vector2f size, Vector2f origin, Vector2f static_position);
    void place_relative(Element* e, const ContainingBlock& cb);
    void compute_scrollable(Element* e, float flow_width, float flow_height);
    void clear_layout(Element* e);
    void resolve_edges(Element* e, float reference_width, Box& box);
    void register_absolute(Element* e, Element* static_parent, Vector2f static_position);

    FontEngine* fonts;
    Vector2f viewport;
    std::vector<std::vector<Pending>*> absolute_stack;
    int measuring = 0;      // trial layouts for shrink-to-fit place no absolute boxes
    int skipped_absolute = 0;
};

} // namespace Rml
