// Block flow, absolute and relative positioning, and scroll extents.
#include "platform/rml/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Rml {
namespace {

// Turns a tree of styled elements into boxes, offsets and scroll extents. layout_document starts
// at the root, and format_block and layout_children then call each other down the tree: a block's
// width is settled before its content is laid out, and an auto height comes back up from the
// content. Offsets are taken from the border box of the offset parent, with a relative shift kept
// apart from them. Absolutely positioned elements found on the way wait in a list on
// `absolute_stack` until the block that holds them has its final size. While `measuring` is above
// zero a layout is a trial, and such elements are counted instead of listed.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Shrink-to-fit boxes nested deeper than this inside one another's trial
// layouts are sized in a single pass.
constexpr int kMaxTrialDepth = 8;

// Adjoining vertical margins of siblings collapse into one.
float collapse(float a, float b)
{
    // Two positive margins leave the larger, so 10 and 20 give 20; two negative ones leave the
    // more negative, so -10 and -20 give -20. Mixed signs add up: 20 and -5 give 15.
    if (a >= 0 && b >= 0)
        return std::max(a, b);
    if (a < 0 && b < 0)
        return std::min(a, b);
    return a + b;
}

float finite_or(float v, float fallback)
{
    // Catches NaN as well as infinity, so one bad length can't spread through the sums that
    // follow.
    return std::isfinite(v) ? v : fallback;
}

} // namespace

// Percentages of vertical margins and padding resolve against the width `w` too, just as the
// horizontal ones do. Margins may stay negative, while borders and padding are held at zero or
// more. An auto margin is stored as 0 here; format_block and layout_absolute share out free space
// afterwards, when the size is known.
void LayoutEngine::resolve_edges(Element* e, float w, Box& box)
{
    const Style::ComputedValues& cs = e->computed;
    // This order matches the style arrays: index 0 is top, 1 right, 2 bottom and 3 left. Later
    // tests such as `cs.margin[3]` depend on it.
    static const BoxEdge edges[4] = {BoxEdge::Top, BoxEdge::Right, BoxEdge::Bottom, BoxEdge::Left};
    for (int i = 0; i < 4; ++i) {
        box.SetEdge(BoxArea::Margin, edges[i], cs.margin[i].is_auto() ? 0 : finite_or(cs.margin[i].resolve(w), 0));
        box.SetEdge(BoxArea::Border, edges[i], std::max(0.0f, cs.border_width[i]));
        box.SetEdge(BoxArea::Padding, edges[i], std::max(0.0f, finite_or(cs.padding[i].resolve(w), 0)));
    }
}

// Wipes the results of an earlier layout from a whole subtree, so that a hidden element, or an
// absolute one not yet placed, doesn't keep stale boxes.
void LayoutEngine::clear_layout(Element* e)
{
    e->box = Box();
    e->offset_parent = e->parent;
    e->relative_offset = {};
    e->relative_shift = {};
    e->scrollable = {};
    e->inline_fragments.clear();
    if (auto* t = dynamic_cast<ElementText*>(e))
        t->lines.clear();
    for (auto& c : e->children)
        clear_layout(c.get());
}

void LayoutEngine::register_absolute(Element* e, Element* static_parent, Vector2f static_position)
{
    // A trial has no final containing block to place against. The count tells format_block that a
    // trial left something out and that its result can't stand as it is.
    if (measuring) {
        ++skipped_absolute;
        return;
    }
    if (absolute_stack.empty())
        return;
    // The top of the stack is the list of the innermost block now being laid out that holds
    // absolute elements.
    absolute_stack.back()->push_back({e, static_parent, static_position});
}

// The shift is stored beside the flow offset and not added to it, so the siblings that follow stay
// where they would have been. Left wins over right and top over bottom; right and bottom push the
// opposite way, hence the minus signs.
void LayoutEngine::place_relative(Element* e, const ContainingBlock& cb)
{
    const Style::ComputedValues& cs = e->computed;
    e->relative_shift = {};
    if (cs.position != Style::Position::Relative)
        return;
    if (!cs.left.is_auto())
        e->relative_shift.x = cs.left.resolve(cb.width);
    else if (!cs.right.is_auto())
        e->relative_shift.x = -cs.right.resolve(cb.width);
    // With an indefinite height the 0 is harmless, because the tests below let no percentage
    // through. A percentage `top` then counts as unset and `bottom` gets its turn.
    float h = cb.height_definite ? cb.height : 0;
    if (!cs.top.is_auto() && (cs.top.type != Style::LengthPercentageAuto::Percentage || cb.height_definite))
        e->relative_shift.y = cs.top.resolve(h);
    else if (!cs.bottom.is_auto() && (cs.bottom.type != Style::LengthPercentageAuto::Percentage || cb.height_definite))
        e->relative_shift.y = -cs.bottom.resolve(h);
    e->relative_shift.x = finite_or(e->relative_shift.x, 0);
    e->relative_shift.y = finite_or(e->relative_shift.y, 0);
}

// Works in a fixed order: edges, width, auto margins, a definite height if there is one, children,
// final height, waiting absolute boxes, scroll extent. It sets the element's box but not its
// offset, which is left to the caller.
LayoutEngine::BlockResult LayoutEngine::format_block(Element* e, float available, const ContainingBlock& cb,
                                                     Sizing sizing, std::optional<float> fill_height)
{
    const Style::ComputedValues& cs = e->computed;
    Box box;
    resolve_edges(e, cb.width, box);
    float ml = box.GetEdge(BoxArea::Margin, BoxEdge::Left);
    float mr = box.GetEdge(BoxArea::Margin, BoxEdge::Right);
    float mt = box.GetEdge(BoxArea::Margin, BoxEdge::Top);
    float mb = box.GetEdge(BoxArea::Margin, BoxEdge::Bottom);
    const float h_edges = box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Left)
        + box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Right);
    const float v_edges = box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Top)
        + box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Bottom);

    // The minimum is applied after the maximum and so wins: a maximum of 100 with a minimum of 150
    // gives 150. A limit that doesn't resolve to a finite number drops out.
    auto clamp_width = [&](float w) {
        float mx = cs.max_width.none ? kInfinity : cs.max_width.length.resolve(cb.width);
        w = std::min(w, finite_or(mx, kInfinity));
        w = std::max(w, finite_or(cs.min_width.resolve(cb.width), 0));
        return std::max(0.0f, finite_or(w, 0));
    };
    auto height_percent_ok = [&](Style::LengthPercentage::Type t) {
        return t != Style::LengthPercentage::Percentage || cb.height_definite;
    };
    // Percentage limits are skipped while the containing height is still unknown, since they would
    // resolve against a placeholder.
    auto clamp_height = [&](float h) {
        if (!cs.max_height.none && height_percent_ok(cs.max_height.length.type))
            h = std::min(h, cs.max_height.length.resolve(cb.height));
        if (height_percent_ok(cs.min_height.type))
            h = std::max(h, cs.min_height.resolve(cb.height));
        return std::max(0.0f, finite_or(h, 0));
    };

    // Saved before auto margins grow below. The preferred width must not include leftover room, or
    // a shrink-to-fit parent would see its own trial width come back as a demand.
    const float given_margins = ml + mr; // auto ones count as 0
    const bool width_auto = cs.width.is_auto();
    // An auto width takes what is left inside the margin box: 300 available, margins of 10 on both
    // sides and 20 of border and padding leave 260 for content.
    float width = width_auto ? available - ml - mr - h_edges : cs.width.resolve(cb.width);
    width = clamp_width(width);

    // Auto margins share out the room that a block of known width leaves.
    if (!width_auto && sizing == Sizing::Fill && std::isfinite(available)) {
        bool left_auto = cs.margin[3].is_auto(), right_auto = cs.margin[1].is_auto();
        // With 300 available and a box of 200, the leftover is 100 and two auto margins get 50
        // apiece.
        float leftover = available - (width + h_edges + ml + mr);
        if (left_auto && right_auto) {
            // When the box is too wide both margins become 0, so it overflows on the right and its
            // left edge stays put.
            ml = mr = std::max(0.0f, leftover / 2);
        } else if (left_auto) {
            ml = std::max(0.0f, leftover);
        } else if (right_auto) {
            // A lone auto right margin may go negative: a box of 350 in 300 gets -50, which keeps
            // the margin box equal to the available width.
            mr = leftover;
        }
        box.SetEdge(BoxArea::Margin, BoxEdge::Left, ml);
        box.SetEdge(BoxArea::Margin, BoxEdge::Right, mr);
    }

    std::optional<float> height;
    // `height` stays empty when the content must decide it. That also makes the height indefinite
    // for the children, so their percentage heights behave as auto.
    if (!cs.height.is_auto()
        && (cs.height.type != Style::LengthPercentageAuto::Percentage || cb.height_definite))
        height = clamp_height(cs.height.resolve(cb.height));
    else if (fill_height)
        height = clamp_height(*fill_height - mt - mb - v_edges);

    // The children's layout reads border and padding from `e->box` to find where the content
    // starts, so the box is stored now with a provisional height.
    box.SetContent({width, height.value_or(0)});
    e->box = box;

    // An element without a parent holds absolute elements even if it isn't positioned, so there is
    // a list for those with no positioned ancestor.
    const bool holds_absolute = cs.positioned() || !e->parent;
    std::vector<Pending> pending;
    // The push and the pop below test the same condition. They stay paired because `measuring` is
    // back at its old value by then, and the pointer to the local `pending` must be off the stack
    // before returning.
    if (holds_absolute && !measuring)
        absolute_stack.push_back(&pending);

    ContainingBlock inner{width, height.value_or(0), height.has_value()};
    float used = 0;
    std::optional<float> baseline;
    float content_height;
    if (sizing == Sizing::Shrink && width_auto && measuring >= kMaxTrialDepth) {
        // Deep inside trial layouts one pass does: each level of trials
        // doubles the work below it.
        content_height = layout_children(e, width, inner, used, baseline);
        // The children keep the places they got at the wider width; just this box narrows around
        // them.
        width = clamp_width(std::min(width, used));
        box.SetContent({width, height.value_or(0)});
        e->box = box;
    } else if (sizing == Sizing::Shrink && width_auto) {
        // The trial lays the content out at the full width to learn how much it uses. With 300
        // available and 120 used, the box shrinks to 120 and the content is laid out again at that
        // width.
        ++measuring;
        int skipped_before = skipped_absolute;
        content_height = layout_children(e, width, inner, used, baseline);
        --measuring;
        float shrunk = clamp_width(std::min(width, used));
        // If the width held and nothing was skipped, the trial's result stands and the second pass
        // is saved. Skipped absolute elements force that pass even at an equal width, so that they
        // can be registered once the outermost trial is over.
        if (std::fabs(shrunk - width) > 0.01f || skipped_absolute != skipped_before) {
            width = shrunk;
            inner.width = width;
            box.SetContent({width, height.value_or(0)});
            e->box = box;
            content_height = layout_children(e, width, inner, used, baseline);
        }
    } else {
        content_height = layout_children(e, width, inner, used, baseline);
    }

    // A definite height beats the content's, but `content_height` is kept apart so that overflow
    // still counts towards scrolling.
    box.SetContent({width, height ? *height : clamp_height(content_height)});
    e->box = box;

    if (holds_absolute && !measuring) {
        // Placement has to wait for the final box, as insets and percentages refer to its padding
        // area. Popping first keeps anything registered during placement out of the list being
        // walked.
        absolute_stack.pop_back();
        layout_pending(e, pending);
    }
    // Runs after the absolute boxes are placed, because they can widen the scroll extent as well.
    compute_scrollable(e, used, content_height);

    BlockResult r;
    // layout_children measures the baseline from the content box, so the top border and padding
    // are added to count from the border box.
    if (baseline)
        r.baseline = box.GetEdge(BoxArea::Border, BoxEdge::Top) + box.GetEdge(BoxArea::Padding, BoxEdge::Top)
            + *baseline;
    r.preferred = (width_auto ? clamp_width(used) : width) + h_edges + given_margins;
    return r;
}

// Walks the children with `y` at the bottom border edge of the last block and that block's bottom
// margin held back in `prev_margin`. Holding it back lets it collapse with the next top margin.
float LayoutEngine::layout_children(Element* e, float content_width, const ContainingBlock& cb, float& used_width,
                                    std::optional<float>& baseline)
{
    const Vector2f origin{e->box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Left),
                          e->box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Top)};
    used_width = 0;
    baseline.reset();
    float y = 0;
    float prev_margin = 0;
    bool have_prev = false;
    std::vector<Element*> run;

    // Neighbouring text and inline-level children gather in `run` and are laid out together, so
    // they can share lines. A block child or the end of the list closes the run.
    auto flush = [&] {
        if (run.empty())
            return;
        float w = 0;
        std::optional<float> line_baseline;
        float top = y + (have_prev ? prev_margin : 0);
        float h = layout_inline(e, run, content_width, cb, top, w, line_baseline);
        run.clear();
        // A run that yields no height and no baseline leaves `y` and the held margin alone, so the
        // blocks on either side of it still collapse their margins.
        if (h <= 0 && !line_baseline)
            return;
        y = top + h;
        // Real lines separate the blocks around them: the margin above was spent in `top`, and the
        // next block's margin counts in full.
        have_prev = false;
        prev_margin = 0;
        used_width = std::max(used_width, w);
        if (line_baseline)
            baseline = line_baseline;
    };

    for (auto& child : e->children) {
        Element* c = child.get();
        const Style::ComputedValues& cs = c->computed;
        if (cs.display == Style::Display::None) {
            clear_layout(c);
            continue;
        }
        if (is_text(c)) {
            run.push_back(c);
            continue;
        }
        // The run is not flushed here, so text on both sides of an absolute element stays in one
        // inline context. If a block ended at 40 with a bottom margin of 10, the static position
        // is 50 below the content's top.
        if (cs.position == Style::Position::Absolute) {
            clear_layout(c);
            register_absolute(c, e, {origin.x, origin.y + y + (have_prev ? prev_margin : 0)});
            continue;
        }
        if (cs.display != Style::Display::Block) {
            run.push_back(c);
            continue;
        }
        // Lines gathered so far must take their height before the block is placed under them.
        flush();
        BlockResult r = format_block(c, content_width, cb, Sizing::Fill);
        float mt = c->box.GetEdge(BoxArea::Margin, BoxEdge::Top);
        // The child's margins are known only after format_block, so the gap is worked out now. A
        // first child's top margin counts inside the parent's content and doesn't collapse through
        // it.
        float gap = have_prev ? collapse(prev_margin, mt) : mt;
        c->offset_parent = e;
        c->relative_offset = {origin.x + c->box.GetEdge(BoxArea::Margin, BoxEdge::Left), origin.y + y + gap};
        c->inline_fragments.clear();
        place_relative(c, cb);
        if (r.baseline)
            baseline = y + gap + *r.baseline;
        y += gap + c->box.GetSize(BoxArea::Border).y;
        prev_margin = c->box.GetEdge(BoxArea::Margin, BoxEdge::Bottom);
        have_prev = true;
        // Uses the preferred width, not the actual one. A filling block is as wide as the room it
        // was given, so its real width would stop a shrink-to-fit ancestor from shrinking.
        used_width = std::max(used_width, r.preferred);
    }
    flush();
    // The last bottom margin stays inside the content height. Negative margins can pull the total
    // below zero, which the return guards against.
    if (have_prev)
        y += prev_margin;
    return std::max(0.0f, y);
}

float LayoutEngine::format_atomic(Element* e, float available, const ContainingBlock& cb, float& preferred)
{
    const Style::ComputedValues& cs = e->computed;
    // An image has no content to lay out: its size comes from style or from the intrinsic size,
    // and is settled here without format_block.
    if (auto* img = dynamic_cast<ElementImage*>(e)) {
        Box box;
        resolve_edges(e, cb.width, box);
        Vector2f size = img->intrinsic;
        bool w_set = !cs.width.is_auto();
        bool h_set = !cs.height.is_auto()
            && (cs.height.type != Style::LengthPercentageAuto::Percentage || cb.height_definite);
        float w = w_set ? cs.width.resolve(cb.width) : size.x;
        float h = h_set ? cs.height.resolve(cb.height) : size.y;
        // One side given: the other keeps the picture's proportions.
        if (w_set && !h_set && size.x > 0)
            h = w * size.y / size.x;
        // With an intrinsic size of 200 by 100, a height of 50 alone gives a width of 100. The
        // zero tests here and above avoid a division by zero for a picture without a size.
        if (h_set && !w_set && size.y > 0)
            w = h * size.x / size.y;
        if (!cs.max_width.none)
            w = std::min(w, cs.max_width.length.resolve(cb.width));
        w = std::max(w, cs.min_width.resolve(cb.width));
        if (!cs.max_height.none && (cs.max_height.length.type != Style::LengthPercentage::Percentage || cb.height_definite))
            h = std::min(h, cs.max_height.length.resolve(cb.height));
        if (cs.min_height.type != Style::LengthPercentage::Percentage || cb.height_definite)
            h = std::max(h, cs.min_height.resolve(cb.height));
        box.SetContent({std::max(0.0f, finite_or(w, 0)), std::max(0.0f, finite_or(h, 0))});
        e->box = box;
        e->scrollable = box.GetSize(BoxArea::Padding);
        preferred = box.GetSize(BoxArea::Margin).x;
        // The whole margin height as baseline makes the image stand on the line with its bottom
        // margin edge.
        return box.GetSize(BoxArea::Margin).y;
    }
    BlockResult r = format_block(e, available, cb,
                                 cs.display == Style::Display::InlineBlock ? Sizing::Shrink : Sizing::Fill);
    preferred = r.preferred;
    float margin_height = e->box.GetSize(BoxArea::Margin).y;
    // An inline-block sits on its last line's baseline; one that clips, or has
    // no lines, on its bottom margin edge.
    if (cs.display == Style::Display::InlineBlock && r.baseline && !cs.clips())
        return e->box.GetEdge(BoxArea::Margin, BoxEdge::Top) + *r.baseline;
    return margin_height;
}

// Lets format_block size the box, then fixes the vertical auto margins and the offset, since both
// need the finished height.
void LayoutEngine::layout_absolute(Element* e, Vector2f size, Vector2f origin, Vector2f static_position)
{
    const Style::ComputedValues& cs = e->computed;
    const float W = size.x, H = size.y;
    // The containing box is complete by now, so its height is definite and percentage heights
    // resolve.
    ContainingBlock cb{W, H, true};
    auto resolve = [](const Style::LengthPercentageAuto& v, float ref) -> std::optional<float> {
        if (v.is_auto())
            return std::nullopt;
        float r = v.resolve(ref);
        return std::isfinite(r) ? std::optional<float>(r) : std::nullopt;
    };
    auto l = resolve(cs.left, W), r = resolve(cs.right, W), t = resolve(cs.top, H), b = resolve(cs.bottom, H);

    Box edges;
    resolve_edges(e, W, edges);
    const float mt = edges.GetEdge(BoxArea::Margin, BoxEdge::Top);
    const float mb = edges.GetEdge(BoxArea::Margin, BoxEdge::Bottom);

    // In a width of 400 with left 50 and right 100, 250 remains. An auto width fills that when
    // both insets are set, and otherwise shrinks to its content within the room left.
    float available = W - l.value_or(0) - r.value_or(0);
    Sizing sizing = cs.width.is_auto() && !(l && r) ? Sizing::Shrink : Sizing::Fill;
    std::optional<float> fill_height;
    if (cs.height.is_auto() && t && b)
        fill_height = H - *t - *b;
    format_block(e, available, cb, sizing, fill_height);

    Box box = e->box;
    Vector2f border = box.GetSize(BoxArea::Border);
    float ml = box.GetEdge(BoxArea::Margin, BoxEdge::Left), mr = box.GetEdge(BoxArea::Margin, BoxEdge::Right);
    float top_margin = mt, bottom_margin = mb;
    // Both insets and a height given: auto margins centre the box vertically.
    if (t && b && !cs.height.is_auto() && (cs.margin[0].is_auto() || cs.margin[2].is_auto())) {
        // In a height of 300 with insets of 20 and a border box of 100, 160 is left over, or 80
        // for each of two auto margins.
        float leftover = H - *t - *b - border.y - (cs.margin[0].is_auto() ? 0 : mt) - (cs.margin[2].is_auto() ? 0 : mb);
        if (cs.margin[0].is_auto() && cs.margin[2].is_auto())
            top_margin = bottom_margin = std::max(0.0f, leftover / 2);
        else if (cs.margin[0].is_auto())
            top_margin = std::max(0.0f, leftover);
        else
            bottom_margin = leftover;
        box.SetEdge(BoxArea::Margin, BoxEdge::Top, top_margin);
        box.SetEdge(BoxArea::Margin, BoxEdge::Bottom, bottom_margin);
        // Changing margins after layout is fine for the content, whose offsets count from the
        // border box.
        e->box = box;
    }
    // Left wins if both insets are set, and the static position serves when neither is. With right
    // 10, a right margin of 5 and a border box of 100 in a width of 400, x is 285.
    float x = l ? *l + ml : r ? W - *r - mr - border.x : static_position.x + ml;
    float y = t ? *t + top_margin : b ? H - *b - bottom_margin - border.y : static_position.y + top_margin;
    // Insets count from the padding box but offsets from the border box; `origin` bridges the two.
    e->relative_offset = {origin.x + x, origin.y + y};
    e->relative_shift = {};
    e->inline_fragments.clear();
}

void LayoutEngine::layout_pending(Element* containing, std::vector<Pending>& pending)
{
    const Box& cb_box = containing->box;
    Vector2f origin{cb_box.GetEdge(BoxArea::Border, BoxEdge::Left), cb_box.GetEdge(BoxArea::Border, BoxEdge::Top)};
    Vector2f size = cb_box.GetSize(BoxArea::Padding);
    for (const Pending& p : pending) {
        // The static position, carried up from its parent to the containing block.
        Vector2f s = p.static_position;
        // Sums offsets up the chain of offset parents. This works because the containing block's
        // own flow is finished, so the ancestors below it already have their offsets.
        for (Element* a = p.static_parent; a && a != containing; a = a->offset_parent)
            s = s + a->relative_offset + a->relative_shift;
        // The sum counts from the containing border box, while layout_absolute expects positions
        // in its padding box.
        s = s - origin;
        p.element->offset_parent = containing;
        layout_absolute(p.element, size, origin, s);
    }
}

namespace {

// The extent of everything whose offsets are taken from `e`, from e's padding box.
void extend_by(const Element* e, const Element* d, Vector2f padding_origin, Vector2f& extent)
{
    for (int i = 0; i < d->GetNumChildren(); ++i) {
        const Element* c = d->GetChild(i);
        const Style::ComputedValues& cs = c->GetComputedValues();
        if (cs.display == Style::Display::None || is_text(c))
            continue;
        // Descendants placed against another element are not measured directly; they reach `e`
        // through that element's own scroll extent below.
        if (c->GetOffsetParent() == e) {
            Vector2f pos{c->GetOffsetLeft() - padding_origin.x, c->GetOffsetTop() - padding_origin.y};
            Vector2f size = c->GetBox().GetSize(BoxArea::Border);
            for (const Rectanglef& f : c->fragments())
                size = {std::max(size.x, f.x + f.width), std::max(size.y, f.y + f.height)};
            if (!cs.clips()) {
                // Content that spills out of an unclipped child counts as well. The client offset
                // turns the child's scroll size, taken from its padding box, into border box
                // terms.
                size.x = std::max(size.x, c->GetClientLeft() + c->GetScrollWidth());
                size.y = std::max(size.y, c->GetClientTop() + c->GetScrollHeight());
            }
            extent.x = std::max(extent.x, pos.x + size.x);
            extent.y = std::max(extent.y, pos.y + size.y);
        }
        // Goes deeper to find elements placed against `e` from further down, such as absolute
        // ones. A clipping element ends the search.
        if (!cs.clips())
            extend_by(e, c, padding_origin, extent);
    }
}

} // namespace

// Needs the children's boxes and offsets to be final. The extent starts from the larger of the
// padding box and the flow content with its padding, so it is not smaller than the padding box.
void LayoutEngine::compute_scrollable(Element* e, float flow_width, float flow_height)
{
    const Box& box = e->box;
    Vector2f padding = box.GetSize(BoxArea::Padding);
    Vector2f origin{box.GetEdge(BoxArea::Border, BoxEdge::Left), box.GetEdge(BoxArea::Border, BoxEdge::Top)};
    Vector2f extent{std::max(padding.x, box.GetEdge(BoxArea::Padding, BoxEdge::Left) + flow_width
                                            + box.GetEdge(BoxArea::Padding, BoxEdge::Right)),
                    std::max(padding.y, box.GetEdge(BoxArea::Padding, BoxEdge::Top) + flow_height
                                            + box.GetEdge(BoxArea::Padding, BoxEdge::Bottom))};
    extend_by(e, e, origin, extent);
    e->scrollable = extent;
    // Content of 500 in a padding box of 300 allows scrolling from 0 to 200. If the content got
    // shorter, an old position is pulled back into range.
    e->scroll.x = std::clamp(e->scroll.x, 0.0f, std::max(0.0f, extent.x - padding.x));
    e->scroll.y = std::clamp(e->scroll.y, 0.0f, std::max(0.0f, extent.y - padding.y));
}

void LayoutEngine::layout_document(ElementDocument& document)
{
    if (document.computed.display == Style::Display::None) {
        clear_layout(&document);
        return;
    }
    // The list pointers and the trial depth belong to a single run, so each layout starts them
    // afresh.
    absolute_stack.clear();
    measuring = 0;
    document.offset_parent = nullptr;
    const Style::ComputedValues& cs = document.computed;
    // An absolute document is placed by its insets within the viewport; another one fills the
    // viewport's width like a normal block.
    if (cs.position == Style::Position::Absolute) {
        layout_absolute(&document, viewport, {0, 0}, {0, 0});
    } else {
        ContainingBlock cb{viewport.x, viewport.y, true};
        format_block(&document, viewport.x, cb, Sizing::Fill);
        // The document has no parent flow to place it, so its margins give its offset here.
        document.relative_offset = {document.box.GetEdge(BoxArea::Margin, BoxEdge::Left),
                                    document.box.GetEdge(BoxArea::Margin, BoxEdge::Top)};
        place_relative(&document, cb);
    }
    document.inline_fragments.clear();
}

} // namespace Rml
