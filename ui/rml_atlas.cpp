// The glyph atlas: FreeType bitmaps packed into shelf pages per face and size, uploaded when changed, freed least recently used first.
#include "ui/rml_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ui {

namespace {

int next_pow2(int v)
{
    int p = 1;
    while (p < v)
        p *= 2;
    return p;
}

// Every glyph keeps a gutter of one clear texel to each neighbour, so that
// a sample that lands a hair outside its rectangle finds nothing.
constexpr int kGutter = 1;
// Shelf heights are rounded up to this, so glyphs of nearly one height share shelves.
constexpr int kShelfStep = 4;

} // namespace

GlyphAtlas::GlyphAtlas(Rml::RenderInterface& render, std::size_t budget_texels) : render(render), budget(budget_texels)
{
}

GlyphAtlas::~GlyphAtlas()
{
    release();
}

std::size_t GlyphAtlas::page_count() const
{
    std::size_t n = 0;
    for (const auto& s : strikes)
        n += s.second.pages.size();
    return n;
}

void GlyphAtlas::release()
{
    for (auto& s : strikes)
        for (auto& p : s.second.pages)
            if (p->handle)
                render.ReleaseTexture(p->handle);
    strikes.clear();
    dirty_pages.clear();
    texel_count = 0;
}

const AtlasGlyph& GlyphAtlas::glyph(const Rml::FontFace* face, std::uint32_t index, float size)
{
    int size64 = int(std::lround(size * 64));
    auto [it, made] = strikes.try_emplace({face, size64});
    Strike& strike = it->second;
    if (made) {
        strike.face = face;
        strike.size64 = size64;
    }
    strike.last_used = frame;
    auto g = strike.glyphs.find(index);
    if (g == strike.glyphs.end())
        g = strike.glyphs.emplace(index, rasterise(strike, index)).first;
    if (g->second.page)
        g->second.page->last_used = frame;
    return g->second;
}

AtlasGlyph GlyphAtlas::rasterise(Strike& strike, std::uint32_t index)
{
    AtlasGlyph g;
    FT_Face ft = strike.face ? strike.face->ft_face() : nullptr;
    if (!ft || FT_Set_Char_Size(ft, 0, strike.size64, 72, 72) != 0 || FT_Load_Glyph(ft, index, FT_LOAD_RENDER) != 0)
        return g;
    const FT_Bitmap& bm = ft->glyph->bitmap;
    g.left = ft->glyph->bitmap_left;
    g.top = ft->glyph->bitmap_top;
    int w = int(bm.width), h = int(bm.rows);
    if (w <= 0 || h <= 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY)
        return g;
    int x = 0, y = 0;
    AtlasPage* page = place(strike, w, h, x, y);
    g.page = page;
    g.x = x;
    g.y = y;
    g.width = w;
    g.height = h;
    // White coverage, premultiplied: the vertex colour tints it.
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* src = bm.buffer + std::ptrdiff_t(row) * bm.pitch;
        std::uint8_t* dst = &page->pixels[(std::size_t(y + row) * std::size_t(page->w) + std::size_t(x)) * 4];
        for (int col = 0; col < w; ++col, dst += 4)
            dst[0] = dst[1] = dst[2] = dst[3] = src[col];
    }
    page->glyphs.push_back(index);
    page->last_used = frame;
    if (!page->dirty) {
        page->dirty = true;
        dirty_pages.push_back(page);
    }
    return g;
}

AtlasPage* GlyphAtlas::place(Strike& strike, int w, int h, int& x, int& y)
{
    const int cw = w + kGutter, ch = h + kGutter;
    auto fits_shelf = [&](AtlasPage& p) {
        for (AtlasPage::Shelf& s : p.shelves)
            // A shelf takes glyphs up to its height, and not much lower ones.
            if (s.height >= ch && s.height - ch <= std::max(kShelfStep, ch / 3) && s.x + cw <= p.w) {
                x = s.x;
                y = s.y;
                s.x += cw;
                return true;
            }
        return false;
    };
    auto new_shelf = [&](AtlasPage& p) {
        int top = p.shelves.empty() ? kGutter : p.shelves.back().y + p.shelves.back().height;
        int sh = std::min((ch + kShelfStep - 1) / kShelfStep * kShelfStep, p.max_h - top);
        if (kGutter + cw > p.w || sh < ch)
            return false;
        if (top + sh > p.h) {
            int grown = p.h;
            while (top + sh > grown)
                grown *= 2;
            grown = std::min(grown, p.max_h);
            texel_count += std::size_t(p.w) * std::size_t(grown - p.h);
            // Rows are whole lines of the page, so growing downwards keeps every glyph where it was.
            p.pixels.resize(std::size_t(p.w) * std::size_t(grown) * 4, 0);
            p.h = grown;
        }
        p.shelves.push_back({top, sh, kGutter + cw});
        x = kGutter;
        y = top;
        return true;
    };
    if (!strike.pages.empty()) {
        AtlasPage& last = *strike.pages.back();
        if (fits_shelf(last) || new_shelf(last))
            return &last;
    }
    // A new page, sized for a dozen glyphs across at this size; a glyph
    // bigger than the widest page gets a page of its own.
    int cell = int(std::ceil(float(strike.size64) / 64.0f * 1.3f)) + kGutter * 2;
    auto page = std::make_unique<AtlasPage>();
    page->w = std::clamp(next_pow2(cell * 12), 128, 1024);
    page->max_h = page->w;
    page->h = std::clamp(next_pow2(cell * 2), 32, page->max_h);
    if (cw + kGutter > page->w || ch + kGutter > page->max_h) {
        page->w = page->max_h = cw + kGutter;
        page->h = page->max_h = ch + kGutter;
    }
    page->pixels.assign(std::size_t(page->w) * std::size_t(page->h) * 4, 0);
    texel_count += std::size_t(page->w) * std::size_t(page->h);
    strike.pages.push_back(std::move(page));
    AtlasPage& fresh = *strike.pages.back();
    new_shelf(fresh);
    return &fresh;
}

void GlyphAtlas::upload()
{
    for (AtlasPage* p : dirty_pages) {
        if (p->handle)
            render.ReleaseTexture(p->handle);
        p->handle = render.GenerateTexture({p->pixels.data(), p->pixels.size()}, {p->w, p->h});
        p->dirty = false;
    }
    dirty_pages.clear();
}

void GlyphAtlas::free_page(Strike& strike, std::size_t i)
{
    AtlasPage& p = *strike.pages[i];
    if (p.handle)
        render.ReleaseTexture(p.handle);
    texel_count -= std::size_t(p.w) * std::size_t(p.h);
    for (std::uint32_t index : p.glyphs)
        strike.glyphs.erase(index);
    if (p.dirty)
        dirty_pages.erase(std::find(dirty_pages.begin(), dirty_pages.end(), &p));
    strike.pages.erase(strike.pages.begin() + std::ptrdiff_t(i));
}

void GlyphAtlas::end_frame()
{
    while (texel_count > budget) {
        Strike* oldest_strike = nullptr;
        std::size_t oldest_page = 0;
        std::uint64_t oldest = frame;
        for (auto& [key, s] : strikes)
            for (std::size_t i = 0; i < s.pages.size(); ++i)
                if (s.pages[i]->last_used < oldest) {
                    oldest = s.pages[i]->last_used;
                    oldest_strike = &s;
                    oldest_page = i;
                }
        if (!oldest_strike)
            break; // everything left was drawn in this frame
        free_page(*oldest_strike, oldest_page);
    }
    // A size with no page left (or only spaces) goes once it is not used.
    for (auto it = strikes.begin(); it != strikes.end();)
        if (it->second.pages.empty() && it->second.last_used < frame)
            it = strikes.erase(it);
        else
            ++it;
}

} // namespace ui
