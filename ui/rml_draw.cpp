// The drawing pass over laid-out documents: boxes, borders, images and glyphs as textured quads.
#include "ui/rml_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <vector>

namespace ui {

namespace {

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

} // namespace

RmlPainter::~RmlPainter()
{
    release_textures();
}

void RmlPainter::release_textures()
{
    for (auto& g : glyphs)
        render.ReleaseTexture(g.second.texture);
    for (auto& i : images)
        render.ReleaseTexture(i.second.texture);
    glyphs.clear();
    images.clear();
}

const RmlPainter::Glyph& RmlPainter::glyph(const Rml::FontFace* face, std::uint32_t index, float size)
{
    int size64 = int(std::lround(size * 64));
    auto key = std::make_tuple(face, index, size64);
    auto it = glyphs.find(key);
    if (it != glyphs.end())
        return it->second;
    Glyph g;
    FT_Face ft = face->ft_face();
    if (ft && FT_Set_Char_Size(ft, 0, size64, 72, 72) == 0 && FT_Load_Glyph(ft, index, FT_LOAD_RENDER) == 0) {
        const FT_Bitmap& bm = ft->glyph->bitmap;
        g.width = int(bm.width);
        g.height = int(bm.rows);
        g.left = ft->glyph->bitmap_left;
        g.top = ft->glyph->bitmap_top;
        if (g.width > 0 && g.height > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            // White coverage, premultiplied: the vertex colour tints it.
            std::vector<std::uint8_t> px(size_t(g.width) * size_t(g.height) * 4);
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    std::uint8_t a = bm.buffer[y * bm.pitch + x];
                    std::uint8_t* p = &px[(size_t(y) * size_t(g.width) + size_t(x)) * 4];
                    p[0] = p[1] = p[2] = p[3] = a;
                }
            g.texture = render.GenerateTexture({px.data(), px.size()}, {g.width, g.height});
        }
    }
    return glyphs.emplace(key, g).first->second;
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

void RmlPainter::quad(float x, float y, float w, float h, Rml::Colourb colour, float opacity,
                      Rml::TextureHandle texture, Rml::Rectanglef uv)
{
    if (w <= 0 || h <= 0)
        return;
    Rml::ColourbPremultiplied c = premultiply(colour, opacity);
    if (c.alpha == 0)
        return;
    Rml::Vertex v[4] = {
        {{x, y}, c, {uv.x, uv.y}},
        {{x + w, y}, c, {uv.x + uv.width, uv.y}},
        {{x + w, y + h}, c, {uv.x + uv.width, uv.y + uv.height}},
        {{x, y + h}, c, {uv.x, uv.y + uv.height}},
    };
    static const int idx[6] = {0, 1, 2, 0, 2, 3};
    Rml::CompiledGeometryHandle g = render.CompileGeometry({v, 4}, {idx, 6});
    render.RenderGeometry(g, {0, 0}, texture);
    render.ReleaseGeometry(g);
}

void RmlPainter::draw_text(Rml::ElementText& t, float opacity)
{
    const Rml::Style::ComputedValues& cv = t.GetComputedValues();
    Rml::Vector2f origin = t.GetAbsoluteOffset(Rml::BoxArea::Border);
    for (const Rml::TextLine& line : t.GetLines()) {
        Rml::Vector2f base = origin + line.position;
        for (const Rml::GlyphRun& run : line.runs) {
            if (!run.face)
                continue;
            for (const auto& gl : run.glyphs) {
                const Glyph& g = glyph(run.face, gl.index, run.font_size);
                if (!g.texture)
                    continue;
                float x = std::round(base.x + gl.position.x) + float(g.left);
                float y = std::round(base.y + gl.position.y) - float(g.top);
                quad(x, y, float(g.width), float(g.height), cv.color, opacity, g.texture);
            }
        }
    }
}

void RmlPainter::draw_element(Rml::Element& e, float opacity)
{
    const Rml::Style::ComputedValues& cv = e.GetComputedValues();
    Rml::Vector2f p = e.GetAbsoluteOffset(Rml::BoxArea::Border);
    Rml::Vector2f size = e.GetBox().GetSize(Rml::BoxArea::Border);
    quad(p.x, p.y, size.x, size.y, cv.background_color, opacity);

    // Borders: top and bottom across, left and right between them.
    const float* bw = cv.border_width;
    quad(p.x, p.y, size.x, bw[0], cv.border_color[0], opacity);
    quad(p.x, p.y + size.y - bw[2], size.x, bw[2], cv.border_color[2], opacity);
    quad(p.x, p.y + bw[0], bw[3], size.y - bw[0] - bw[2], cv.border_color[3], opacity);
    quad(p.x + size.x - bw[1], p.y + bw[0], bw[1], size.y - bw[0] - bw[2], cv.border_color[1], opacity);

    if (auto* img = dynamic_cast<Rml::ElementImage*>(&e)) {
        const Rml::ImageSource& src = img->GetImage();
        if (!src.path.empty()) {
            const Image& tex = image(src.path);
            if (tex.texture && tex.size.x > 0 && tex.size.y > 0) {
                Rml::Vector2f cp = e.GetAbsoluteOffset(Rml::BoxArea::Content);
                Rml::Vector2f cs = e.GetBox().GetSize(Rml::BoxArea::Content);
                Rml::Rectanglef uv{0, 0, 1, 1};
                if (!src.whole)
                    uv = {src.rectangle.x / float(tex.size.x), src.rectangle.y / float(tex.size.y),
                          src.rectangle.width / float(tex.size.x), src.rectangle.height / float(tex.size.y)};
                quad(cp.x, cp.y, cs.x, cs.y, {255, 255, 255, 255}, opacity, tex.texture, uv);
            }
        }
    }
}

void RmlPainter::render_context(Rml::Context& context)
{
    std::vector<Rml::PaintItem> items;
    bool clip_on = false;
    for (Rml::ElementDocument* doc : context.shown_documents()) {
        items.clear();
        Rml::paint_order(*doc, items);
        for (const Rml::PaintItem& item : items) {
            Rml::Element& e = *item.element;
            if (e.GetComputedValues().visibility != Rml::Style::Visibility::Visible)
                continue;
            float opacity = opacity_of(e);
            if (opacity <= 0)
                continue;
            if (item.clipped) {
                Rml::Rectanglei r{{int(std::floor(item.clip.x)), int(std::floor(item.clip.y))},
                                  {int(std::ceil(item.clip.x + item.clip.width)),
                                   int(std::ceil(item.clip.y + item.clip.height))}};
                render.SetScissorRegion(r);
                render.EnableScissorRegion(true);
                clip_on = true;
            } else if (clip_on) {
                render.EnableScissorRegion(false);
                clip_on = false;
            }
            if (auto* t = dynamic_cast<Rml::ElementText*>(&e))
                draw_text(*t, opacity);
            else
                draw_element(e, opacity);
        }
    }
    if (clip_on)
        render.EnableScissorRegion(false);
}

} // namespace ui
