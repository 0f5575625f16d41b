// Boxes and rectangles.
#include "platform/rml/types.h"

#include <algorithm>

namespace Rml {

// Rectangles that do not overlap give a width or height of 0, never a negative one: x 0 width 10
// against x 20 width 5 gives x 20 and width max(0, 10 - 20) = 0.
Rectanglef Rectanglef::intersect(const Rectanglef& o) const
{
    float x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    float x1 = std::min(x + width, o.x + o.width), y1 = std::min(y + height, o.y + o.height);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

Vector2f Box::GetSize(BoxArea area) const
{
    Vector2f size = content;
    // BoxArea's order matches the rows of `edges` (margin 0, border 1, padding 2), so counting
    // down adds edges outward from the content. For Content, which is 3, the loop does not run.
    for (int a = int(BoxArea::Padding); a >= int(area); --a) {
        size.x += edges[a][int(BoxEdge::Left)] + edges[a][int(BoxEdge::Right)];
        size.y += edges[a][int(BoxEdge::Top)] + edges[a][int(BoxEdge::Bottom)];
    }
    return size;
}

Vector2f Box::GetPosition(BoxArea area) const
{
    switch (area) {
    case BoxArea::Margin:
        // The margin lies outside the border box, the origin, hence the negative offsets.
        return {-edges[0][int(BoxEdge::Left)], -edges[0][int(BoxEdge::Top)]};
    case BoxArea::Border:
        return {0, 0};
    case BoxArea::Padding:
        return {edges[1][int(BoxEdge::Left)], edges[1][int(BoxEdge::Top)]};
    case BoxArea::Content:
        return {edges[1][int(BoxEdge::Left)] + edges[2][int(BoxEdge::Left)],
                edges[1][int(BoxEdge::Top)] + edges[2][int(BoxEdge::Top)]};
    }
    return {};
}

float Box::GetEdge(BoxArea area, BoxEdge edge) const
{
    return area == BoxArea::Content ? 0 : edges[int(area)][int(edge)];
}

float Box::GetCumulativeEdge(BoxArea area, BoxEdge edge) const
{
    float sum = 0;
    for (int a = int(BoxArea::Padding); a >= int(area) && a >= 0; --a)
        sum += edges[a][int(edge)];
    return sum;
}

void Box::SetEdge(BoxArea area, BoxEdge edge, float width)
{
    // Content has no row in `edges`; index 3 would write past the array.
    if (area != BoxArea::Content)
        edges[int(area)][int(edge)] = width;
}

} // namespace Rml
