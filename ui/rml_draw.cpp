// The drawing pass over laid-out documents: boxes, rounded corners, borders, images and glyphs, batched for the render interface.
#include "ui/rml_render.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui {

namespace {

constexpr float kPi = 3.14159265358979323846f;

Rml::ColourbPremultiplied premultiply(Rml::Colourb c, float opacity)
{
    float a = float(c.alpha) * opacity / 255.0f;
    auto p = [&](uint8_t v) { return uint8_t(std::lround(float(v) * a)); };
    return {p(c.red), p(c.green), p(c.blue), uint8_t(std::lround(a * 255.0f))};
}

// Opacity multiplies down the tree, as compositing a group would.
float opacity_of(const Rml::Element& e)
{
    float o = 1;
    for (const Rml::Element* a = &e; a; a = a->GetParentNode())
        o *= a->GetComputedValues().opacity;
    return o;
}

void add_quad(Geometry& g, float x, float y, float w, float h, Rml::ColourbPremultiplied c,
              Rml::Rectanglef uv = {0, 0, 1, 1})
{
    if (w <= 0 || h <= 0 || c.alpha == 0)
        return;
    const Rml::Vertex v[4] = {
        {{x, y}, c, {uv.x, uv.y}},
        {{x + w, y}, c, {uv.x + uv.width, uv.y}},
        {{x + w, y + h}, c, {uv.x + uv.width, uv.y + uv.height}},
        {{x, y + h}, c, {uv.x, uv.y + uv.height}},
    };
    g.quad(v);
}

// Rounded boxes. Corners go clockwise from the top left (0), sides
// clockwise from the top (0), as in the style's values. A rounded box lies
// on the whole pixels that the renderer gives the same box when square,
// and its straight parts are plain rectangles, so its edges come out as a
// square box's would; only the corners are triangles, their curved edges
// soft over one pixel.
//
// A corner is drawn in its own frame: u runs inwards from the box's
// vertical side, v inwards from its horizontal side, the arc's centre lies
// at (r, r), and angle 0 is the arc's end on the vertical side.
struct CornerFrame {
    Rml::Vector2f origin; // the box's corner
    float du, dv;         // +1 or -1: inwards along x and y
    int vertical_side, horizontal_side;
    Rml::Vector2f at(float u, float v) const { return {origin.x + du * u, origin.y + dv * v}; }
};

CornerFrame corner_frame(int k, float x0, float y0, float x1, float y1)
{
    switch (k) {
    case 0:
        return {{x0, y0}, 1, 1, 3, 0};
    case 1:
        return {{x1, y0}, -1, 1, 1, 0};
    case 2:
        return {{x1, y1}, -1, -1, 1, 2};
    default:
        return {{x0, y1}, 1, -1, 3, 2};
    }
}

// Points on an arc: an even number, so each half takes one side's colour.
int arc_points(float radius)
{
    // About one segment per 2.5 pixels of arc keeps the chords within a tenth of a pixel of the curve.
    int n = std::clamp(int(std::ceil(radius * kPi / 2 / 2.5f)), 1, 23) + 1;
    return n + (n & 1);
}

// Appends `n` points of the quarter ellipse of radii (a, b) around (cu, cv), in the corner's frame.
void arc(const CornerFrame& f, float cu, float cv, float a, float b, int n, std::vector<Rml::Vector2f>& out)
{
    for (int j = 0; j < n; ++j) {
        float t = kPi / 2 * float(j) / float(n - 1);
        out.push_back(f.at(cu - a * std::cos(t), cv - b * std::sin(t)));
    }
}

// A box's curved outline fades over the pixel inside the curve, so that
// nothing of it reaches past the pixels of the square box, whichever way
// the renderer rounds vertex positions. Edges within the box (a border's
// inner curve) are soft half on each side.
constexpr float kOutline = 1.0f;
constexpr float kEdge = 0.5f;

// Appends the vertices of a row of points, the first half in colour `a` and the rest in `b`.
int add_row(Geometry& g, const std::vector<Rml::Vector2f>& row, Rml::ColourbPremultiplied a,
            Rml::ColourbPremultiplied b)
{
    int base = int(g.vertices.size());
    for (std::size_t i = 0; i < row.size(); ++i)
        g.vertices.push_back({row[i], i < row.size() / 2 ? a : b, {}});
    return base;
}

// Triangles between two rows of the same number of points (open, not a loop).
void join_rows(Geometry& g, int a, int b, int n)
{
    for (int i = 0; i + 1 < n; ++i)
        g.indices.insert(g.indices.end(), {a + i, b + i, b + i + 1, a + i, b + i + 1, a + i + 1});
}

// A corner's soft outline: colour on the arc of radius r - kOutline, nothing on r.
void arc_edge(Geometry& g, const CornerFrame& f, float r, int n, Rml::ColourbPremultiplied a,
              Rml::ColourbPremultiplied b)
{
    std::vector<Rml::Vector2f> in, out;
    arc(f, r, r, r - kOutline, r - kOutline, n, in);
    arc(f, r, r, r, r, n, out);
    int i = add_row(g, in, a, b);
    int o = add_row(g, out, {}, {});
    join_rows(g, i, o, n);
}

// A rounded box snapped to the pixels the renderer's own rule gives a
// square box there (and its borders), with whole-pixel radii fitted
// together, as the style rules say, so that adjacent ones fit each side.
struct RoundBox {
    float x0, y0, x1, y1;
    float widths[4];
    float r[4];
    bool round() const { return r[0] > 0 || r[1] > 0 || r[2] > 0 || r[3] > 0; }
};

RoundBox round_box(PixelRule rule, Rml::Vector2f p, Rml::Vector2f size, const float radii[4], const float widths[4])
{
    // The first pixel and the end of a span from `a` of length `n`.
    auto span = [rule](float a, float n) -> std::pair<float, float> {
        if (rule == PixelRule::Truncated) {
            float first = std::trunc(a);
            return {first, first + std::trunc(n)};
        }
        return {std::ceil(a - 0.5f), std::ceil(a + n - 0.5f)};
    };
    auto [x0, x1] = span(p.x, size.x);
    auto [y0, y1] = span(p.y, size.y);
    RoundBox b{x0, y0, x1, y1, {}, {}};
    auto thickness = [&](float a, float n) {
        auto [first, end] = span(a, n);
        return std::max(0.0f, end - first);
    };
    b.widths[0] = widths[0] > 0 ? thickness(p.y, widths[0]) : 0;
    b.widths[3] = widths[3] > 0 ? thickness(p.x, widths[3]) : 0;
    b.widths[2] = widths[2] > 0 ? thickness(p.y + size.y - widths[2], widths[2]) : 0;
    b.widths[1] = widths[1] > 0 ? thickness(p.x + size.x - widths[1], widths[1]) : 0;
    float w = x1 - x0, h = y1 - y0;
    float f = 1;
    auto limit = [&](float side, float a, float c) {
        if (a + c > side && a + c > 0)
            f = std::min(f, side / (a + c));
    };
    limit(w, radii[0], radii[1]);
    limit(w, radii[3], radii[2]);
    limit(h, radii[0], radii[3]);
    limit(h, radii[1], radii[2]);
    for (int k = 0; k < 4; ++k)
        b.r[k] = f < 1 ? std::floor(radii[k] * f) : std::round(std::max(0.0f, radii[k]));
    // Rounded to the nearest pixel a pair may just pass its side.
    for (int k = 0; k < 4; ++k) {
        int across = k ^ 1, down = 3 - k;
        if (b.r[k] + b.r[across] > w || b.r[k] + b.r[down] > h)
            b.r[k] = std::max(0.0f, b.r[k] - 1);
    }
    return b;
}

void rect(Geometry& g, float x0, float y0, float x1, float y1, Rml::ColourbPremultiplied c)
{
    add_quad(g, x0, y0, x1 - x0, y1 - y0, c);
}

void rounded_fill(Geometry& g, const RoundBox& b, Rml::ColourbPremultiplied c)
{
    // The straight part, in bands between the corners' heights.
    float ys[6] = {b.y0, b.y0 + b.r[0], b.y0 + b.r[1], b.y1 - b.r[3], b.y1 - b.r[2], b.y1};
    std::sort(ys, ys + 6);
    for (int i = 0; i + 1 < 6; ++i) {
        float ya = ys[i], yb = ys[i + 1];
        if (yb <= ya)
            continue;
        float m = (ya + yb) / 2;
        float left = std::max(m < b.y0 + b.r[0] ? b.r[0] : 0, m > b.y1 - b.r[3] ? b.r[3] : 0);
        float right = std::max(m < b.y0 + b.r[1] ? b.r[1] : 0, m > b.y1 - b.r[2] ? b.r[2] : 0);
        rect(g, b.x0 + left, ya, b.x1 - right, yb, c);
    }
    for (int k = 0; k < 4; ++k) {
        float r = b.r[k];
        if (r <= 0)
            continue;
        CornerFrame f = corner_frame(k, b.x0, b.y0, b.x1, b.y1);
        int n = arc_points(r);
        // The quarter disc, a fan from the arc's centre.
        std::vector<Rml::Vector2f> outline{f.at(0, r)};
        arc(f, r, r, r - kOutline, r - kOutline, n, outline);
        outline.push_back(f.at(r, 0));
        int apex = int(g.vertices.size());
        g.vertices.push_back({f.at(r, r), c, {}});
        int first = add_row(g, outline, c, c);
        for (int i = 0; i + 1 < int(outline.size()); ++i)
            g.indices.insert(g.indices.end(), {apex, first + i, first + i + 1});
        arc_edge(g, f, r, n, c, c);
    }
}

void rounded_border(Geometry& g, const RoundBox& b, const Rml::ColourbPremultiplied colours[4])
{
    const float* widths = b.widths;
    Rml::ColourbPremultiplied side[4];
    for (int s = 0; s < 4; ++s)
        side[s] = widths[s] > 0 ? colours[s] : Rml::ColourbPremultiplied{};
    // Each corner's region: at least its radius, and at least the borders that meet there.
    float iu[4], iv[4];
    for (int k = 0; k < 4; ++k) {
        CornerFrame f = corner_frame(k, b.x0, b.y0, b.x1, b.y1);
        iu[k] = std::max(b.r[k], widths[f.vertical_side]);
        iv[k] = std::max(b.r[k], widths[f.horizontal_side]);
    }
    rect(g, b.x0 + iu[0], b.y0, b.x1 - iu[1], b.y0 + widths[0], side[0]);
    rect(g, b.x0 + iu[3], b.y1 - widths[2], b.x1 - iu[2], b.y1, side[2]);
    rect(g, b.x0, b.y0 + iv[0], b.x0 + widths[3], b.y1 - iv[3], side[3]);
    rect(g, b.x1 - widths[1], b.y0 + iv[1], b.x1, b.y1 - iv[2], side[1]);

    for (int k = 0; k < 4; ++k) {
        CornerFrame f = corner_frame(k, b.x0, b.y0, b.x1, b.y1);
        float wu = widths[f.vertical_side], wv = widths[f.horizontal_side];
        if (wu <= 0 && wv <= 0)
            continue;
        Rml::ColourbPremultiplied cu = side[f.vertical_side], cv = side[f.horizontal_side];
        float r = b.r[k];
        float su = iu[k], sv = iv[k];
        int n = arc_points(r);
        // The padding box's corner: round while the border is thinner than the radius.
        float a = std::max(0.0f, r - wu), bb = std::max(0.0f, r - wv);
        bool inner_round = a > 0 && bb > 0;
        // The solid band runs between the outline's fade and the inner curve's.
        const float solid_r = std::max(0.0f, r - kOutline);
        float ea = inner_round ? std::min(a + kEdge, solid_r) : 0, eb = inner_round ? std::min(bb + kEdge, solid_r) : 0;
        std::vector<Rml::Vector2f> outer{f.at(0, sv), f.at(0, r)}, inner{f.at(wu, sv), f.at(wu, wv + bb)};
        arc(f, r, r, solid_r, solid_r, n, outer);
        arc(f, wu + a, wv + bb, ea, eb, n, inner);
        outer.insert(outer.end(), {f.at(r, 0), f.at(su, 0)});
        inner.insert(inner.end(), {f.at(wu + a, wv), f.at(su, wv)});
        int o = add_row(g, outer, cu, cv);
        int i = add_row(g, inner, cu, cv);
        join_rows(g, o, i, int(outer.size()));
        if (r > 0)
            arc_edge(g, f, r, n, cu, cv);
        if (inner_round) {
            std::vector<Rml::Vector2f> solid, clear;
            arc(f, wu + a, wv + bb, ea, eb, n, solid);
            arc(f, wu + a, wv + bb, std::max(0.0f, a - kEdge), std::max(0.0f, bb - kEdge), n, clear);
            int s = add_row(g, solid, cu, cv);
            int c = add_row(g, clear, {}, {});
            join_rows(g, s, c, n);
        }
    }
}

} // namespace

RmlPainter::~RmlPainter()
{
    release_textures();
}

void RmlPainter::release_textures()
{
    atlas.release();
    for (auto& i : images)
        render.ReleaseTexture(i.second.texture);
    images.clear();
}

const RmlPainter::Image& RmlPainter::image(const Rml::String& path)
{
    auto it = images.find(path);
    if (it != images.end())
        return it->second;
    Image img;
    img.texture = render.LoadTexture(img.size, path);
    return images.emplace(path, img).first->second;
}

bool RmlPainter::visible(float x0, float y0, float x1, float y1) const
{
    return x1 > view.x && y1 > view.y && x0 < view.x + view.width && y0 < view.y + view.height;
}

void RmlPainter::commit(const AtlasPage* page, Rml::TextureHandle texture)
{
    DrawState s = state;
    s.page = page;
    s.texture = texture;
    batcher.add(s, piece);
    piece.clear();
}

void RmlPainter::draw_text(Rml::ElementText& t, float opacity)
{
    const Rml::Style::ComputedValues& cv = t.GetComputedValues();
    Rml::ColourbPremultiplied colour = premultiply(cv.color, opacity);
    if (colour.alpha == 0)
        return;
    Rml::Vector2f origin = t.GetAbsoluteOffset(Rml::BoxArea::Border);
    const AtlasPage* page = nullptr;
    for (const Rml::TextLine& line : t.GetLines()) {
        Rml::Vector2f base = origin + line.position;
        for (const Rml::GlyphRun& run : line.runs) {
            if (!run.face)
                continue;
            // Glyphs reach at most about a font size beyond their pen
            // position, and twice that above the baseline.
            float m = run.font_size;
            if (!visible(base.x - m, base.y - 2 * m, base.x + line.width + 2 * m, base.y + m))
                continue;
            for (const auto& gl : run.glyphs) {
                Rml::Vector2f pen = base + gl.position;
                if (!visible(pen.x - m, pen.y - 2 * m, pen.x + 2 * m, pen.y + m))
                    continue;
                const AtlasGlyph& g = atlas.glyph(run.face, gl.index, run.font_size);
                if (!g.page)
                    continue;
                if (g.page != page && !piece.empty())
                    commit(page, 0);
                page = g.page;
                float x = std::round(pen.x) + float(g.left);
                float y = std::round(pen.y) - float(g.top);
                add_quad(piece, x, y, float(g.width), float(g.height), colour,
                         {float(g.x), float(g.y), float(g.width), float(g.height)});
            }
        }
    }
    if (!piece.empty())
        commit(page, 0);
}

void RmlPainter::draw_image(const Rml::ImageSource& src, Rml::Vector2f at, Rml::Vector2f size, float opacity)
{
    if (src.path.empty() || !visible(at.x, at.y, at.x + size.x, at.y + size.y))
        return;
    const Image& tex = image(src.path);
    if (!tex.texture || tex.size.x <= 0 || tex.size.y <= 0)
        return;
    Rml::Rectanglef uv{0, 0, 1, 1};
    if (!src.whole)
        uv = {src.rectangle.x / float(tex.size.x), src.rectangle.y / float(tex.size.y),
              src.rectangle.width / float(tex.size.x), src.rectangle.height / float(tex.size.y)};
    add_quad(piece, at.x, at.y, size.x, size.y, premultiply({255, 255, 255, 255}, opacity), uv);
    commit(nullptr, tex.texture);
}

void RmlPainter::draw_box(Rml::Element& e, float opacity)
{
    const Rml::Style::ComputedValues& cv = e.GetComputedValues();
    Rml::Vector2f p = e.GetAbsoluteOffset(Rml::BoxArea::Border);
    Rml::Vector2f size = e.GetBox().GetSize(Rml::BoxArea::Border);
    if (size.x <= 0 || size.y <= 0 || !visible(p.x - 1, p.y - 1, p.x + size.x + 1, p.y + size.y + 1))
        return;
    const float* bw = cv.border_width;
    Rml::ColourbPremultiplied colours[4];
    for (int s = 0; s < 4; ++s)
        colours[s] = premultiply(cv.border_color[s], opacity);
    Rml::ColourbPremultiplied background = premultiply(cv.background_color, opacity);

    RoundBox rb = round_box(rule, p, size, cv.border_radius, bw);
    if (rb.round()) {
        if (background.alpha != 0)
            rounded_fill(piece, rb, background);
        bool border = false;
        for (int s = 0; s < 4; ++s)
            border = border || (bw[s] > 0 && colours[s].alpha != 0);
        if (border)
            rounded_border(piece, rb, colours);
    } else {
        add_quad(piece, p.x, p.y, size.x, size.y, background);
        // Borders: top and bottom across, left and right between them.
        add_quad(piece, p.x, p.y, size.x, bw[0], colours[0]);
        add_quad(piece, p.x, p.y + size.y - bw[2], size.x, bw[2], colours[2]);
        add_quad(piece, p.x, p.y + bw[0], bw[3], size.y - bw[0] - bw[2], colours[3]);
        add_quad(piece, p.x + size.x - bw[1], p.y + bw[0], bw[1], size.y - bw[0] - bw[2], colours[1]);
    }
    commit(nullptr, 0);
}

void RmlPainter::draw_element(Rml::Element& e, float opacity)
{
    draw_box(e, opacity);
    // An image decorator fills the padding box, over the background and border.
    const Rml::ImageSource& decorator = e.GetDecoratorImage();
    if (!decorator.path.empty())
        draw_image(decorator, e.GetAbsoluteOffset(Rml::BoxArea::Padding), e.GetBox().GetSize(Rml::BoxArea::Padding),
                   opacity);
    if (auto* img = dynamic_cast<Rml::ElementImage*>(&e))
        draw_image(img->GetImage(), e.GetAbsoluteOffset(Rml::BoxArea::Content),
                   e.GetBox().GetSize(Rml::BoxArea::Content), opacity);
}

void RmlPainter::render_context(Rml::Context& context)
{
    atlas.begin_frame();
    const Rml::Vector2i dims = context.GetDimensions();
    const Rml::Rectanglef whole{0, 0, float(dims.x), float(dims.y)};
    for (Rml::ElementDocument* doc : context.shown_documents()) {
        Rml::paint_order(*doc, items);
        for (const Rml::PaintItem& item : items) {
            Rml::Element& e = *item.element;
            if (e.GetComputedValues().visibility != Rml::Style::Visibility::Visible)
                continue;
            float opacity = opacity_of(e);
            if (opacity <= 0)
                continue;
            state = DrawState{};
            view = whole;
            if (item.clipped) {
                state.clipped = true;
                state.scissor = {{int(std::floor(item.clip.x)), int(std::floor(item.clip.y))},
                                 {int(std::ceil(item.clip.x + item.clip.width)),
                                  int(std::ceil(item.clip.y + item.clip.height))}};
                view = item.clip.intersect(whole);
                if (view.width <= 0 || view.height <= 0)
                    continue;
            }
            if (auto* t = dynamic_cast<Rml::ElementText*>(&e))
                draw_text(*t, opacity);
            else
                draw_element(e, opacity);
        }
    }
    atlas.upload();
    batcher.flush(render);
    atlas.end_frame();
}

} // namespace ui
