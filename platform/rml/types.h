// Plain value types of the UI engine: strings, vectors, colours, rectangles and boxes.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace Rml {

using String = std::string;
using StringList = std::vector<String>;

struct Vector2f {
    float x = 0;
    float y = 0;
    Vector2f operator+(Vector2f o) const { return {x + o.x, y + o.y}; }
    Vector2f operator-(Vector2f o) const { return {x - o.x, y - o.y}; }
    bool operator==(const Vector2f&) const = default;
};

struct Vector2i {
    int x = 0;
    int y = 0;
    bool operator==(const Vector2i&) const = default;
};

// Straight (not premultiplied) 8-bit red, green, blue, alpha.
struct Colourb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
    bool operator==(const Colourb&) const = default;
};

struct Rectanglef {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool contains(Vector2f p) const
    {
        return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
    }
    Rectanglef intersect(const Rectanglef& o) const;
    bool operator==(const Rectanglef&) const = default;
};

enum class BoxArea { Margin, Border, Padding, Content };
enum class BoxEdge { Top, Right, Bottom, Left };

// One element's box: the content size and the widths of the padding, border
// and margin around it. Positions are taken from the border box's top-left.
class Box {
public:
    Vector2f GetSize(BoxArea area = BoxArea::Content) const;
    // Top-left of an area relative to the top-left of the border area.
    Vector2f GetPosition(BoxArea area = BoxArea::Content) const;
    // The width of one edge of the margin, border or padding area.
    float GetEdge(BoxArea area, BoxEdge edge) const;
    // The sum of the edges from the content out to and including `area`.
    float GetCumulativeEdge(BoxArea area, BoxEdge edge) const;

    void SetContent(Vector2f size) { content = size; }
    void SetEdge(BoxArea area, BoxEdge edge, float width);

private:
    Vector2f content;
    float edges[3][4] = {}; // margin, border, padding; top, right, bottom, left
};

// ASCII letters in lower case; other bytes as they are.
inline String lower(String s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace Rml
