// The per-frame UI pass: timed overlay parts, the context fitted to the window, the drawn backdrops and the documents.
#include "ui/menu.h"

#include "ui/busy_ring.h"
#include "ui/rml_render.h"
#include "ui/rml_sdl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Only alpha is clamped, from 0 to 1 before scaling; r, g and b must already lie in 0 to 255.
SDL_Color colour(int r, int g, int b, float alpha)
{
    return {Uint8(r), Uint8(g), Uint8(b), Uint8(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f))};
}

// The corners must go round the outline in order, because the quad is split along the diagonal
// from corner 0 to corner 2. SDL blends the corner colours across each triangle.
void draw_quad(SDL_Renderer* r, const SDL_FPoint p[4], const SDL_Color c[4])
{
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = {p[i], c[i], {0, 0}};
    static const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(r, nullptr, v, 4, idx, 6);
}

} // namespace

void game_menu::fit_context(int w, int h)
{
    ui->context->SetDimensions({w, h});
    // The smaller ratio lets a 1280x720 layout fit both ways: 1920x1080 gives 1.5, while 1600x720
    // stays at 1.
    float s = std::min(float(w) / 1280.0f, float(h) / 720.0f);
    if (s != ui->context->GetDensityIndependentPixelRatio())
        ui->context->SetDensityIndependentPixelRatio(s);
}

// Paints straight to the renderer in output pixels: f is the opacity of the whole backdrop and s
// the pixels per layout unit. The caller must have set blending, or the fade would not show.
void game_menu::draw_versus_backdrop(float f, float s, int W, int H)
{
    SDL_Renderer* r = ui->renderer;
    float cx = float(W) / 2;
    float w = float(W), h = float(H);
    {
        // This quad and the next share the slanted edge from cx + 60 * s at the top to cx - 60 * s
        // at the bottom, so a change to one needs the same in the other.
        SDL_FPoint p[4] = {{0, 0}, {cx + 60 * s, 0}, {cx - 60 * s, 560 * s}, {0, 560 * s}};
        SDL_Color c[4] = {colour(244, 210, 76, f), colour(242, 178, 62, f), colour(240, 146, 46, f),
                          colour(241, 165, 53, f)};
        draw_quad(r, p, c);
    }
    {
        SDL_FPoint p[4] = {{cx + 60 * s, 0}, {w, 0}, {w, 560 * s}, {cx - 60 * s, 560 * s}};
        SDL_Color c[4] = {colour(52, 69, 160, f), colour(59, 79, 176, f), colour(36, 48, 107, f),
                          colour(26, 34, 80, f)};
        draw_quad(r, p, c);
    }
    {
        SDL_FPoint p[4] = {{0, 560 * s}, {w, 560 * s}, {w, h}, {0, h}};
        SDL_Color c = colour(11, 16, 38, f);
        SDL_Color cs[4] = {c, c, c, c};
        draw_quad(r, p, cs);
    }
    {
        SDL_FPoint p[4] = {{0, 560 * s}, {w, 560 * s}, {w, 563 * s}, {0, 563 * s}};
        SDL_Color c = colour(255, 255, 255, f);
        SDL_Color cs[4] = {c, c, c, c};
        draw_quad(r, p, cs);
    }
    // The medallion: a dark disc in a white ring, each edge blended over 1.5 pixels.
    std::vector<SDL_Vertex> v;
    // One centre vertex and four circles of 160 make 641.
    v.reserve(641);
    float cy = 280 * s;
    v.push_back({{cx, cy}, colour(11, 16, 38, f), {0, 0}});
    struct Circle {
        float radius;
        SDL_Color c;
    };
    // Radii come in pairs 1.5 pixels apart, and the colour change between the two softens the
    // edge. The last circle is transparent white, so the ring fades out without darkening.
    const Circle circles[4] = {{65 * s - 0.75f, colour(11, 16, 38, f)},
                               {65 * s + 0.75f, colour(255, 255, 255, f)},
                               {70 * s - 0.75f, colour(255, 255, 255, f)},
                               {70 * s + 0.75f, colour(255, 255, 255, 0)}};
    for (const Circle& c : circles)
        for (int j = 0; j < 160; ++j) {
            float t = 2 * kPi * float(j) / 160.0f;
            v.push_back({{cx + c.radius * std::cos(t), cy + c.radius * std::sin(t)}, c.c, {0, 0}});
        }
    std::vector<int> idx;
    idx.reserve(160 * 3 + 3 * 160 * 6);
    // A fan around vertex 0; the remainder joins the last rim vertex, 160, back to vertex 1.
    for (int j = 1; j <= 160; ++j)
        idx.insert(idx.end(), {0, j, (j % 160) + 1});
    for (int ring = 0; ring < 3; ++ring) {
        // p and c are the first vertices of the inner and outer circle of this band; the 1 skips
        // the centre.
        int p = 1 + 160 * ring, c = p + 160;
        for (int j = 0; j < 160; ++j) {
            int j2 = (j + 1) % 160;
            idx.insert(idx.end(), {p + j, c + j, c + j2, p + j, c + j2, p + j2});
        }
    }
    SDL_RenderGeometry(r, nullptr, v.data(), int(v.size()), idx.data(), int(idx.size()));
}

// Reads the element's laid-out box, so it must run after the context's Update. The ring takes the
// shorter side and is centred in the box.
void game_menu::draw_spinner(Rml::Element* spin)
{
    Rml::Vector2f p = spin->GetAbsoluteOffset(Rml::BoxArea::Border);
    Rml::Vector2f sz = spin->GetBox().GetSize(Rml::BoxArea::Border);
    float outer = std::min(sz.x, sz.y) / 2;
    float band = 5 * ui->context->GetDensityIndependentPixelRatio();
    draw_busy_ring(ui->renderer, p.x + sz.x / 2, p.y + sz.y / 2, outer, band, now());
}

// Order matters here: timers and markup come first, then the fit to the window and the layout,
// then the backdrops that lie under the documents, the documents, and last the spinner on top of
// them.
void game_menu::draw(bool show_fps)
{
    if (event_depth != 0)
        return;
    std::uint64_t t = now();
    // A due rerender also clears redraw_wanted, so the two requests together cost one refresh.
    if (rerender_at != 0 && t >= rerender_at) {
        rerender_at = 0;
        redraw_wanted = false;
        if (is_open && !pages.empty())
            refresh();
    } else if (redraw_wanted) {
        redraw_wanted = false;
        if (is_open && !pages.empty())
            refresh();
    }
    if (!ui->context)
        return;
    Rml::ElementDocument* overlay = ui->overlay_doc;

    if (versus_end != 0 && t >= versus_end) {
        versus_end = 0;
        if (overlay)
            if (Rml::Element* vs = overlay->GetElementById("vs"))
                vs->SetProperty("visibility", "hidden");
    }

    // A key of two bare newlines stands for no notice.
    bool notice = notice_key != "\n\n";
    if (versus_end != 0 || notice) {
        // While the versus screen or a notice is up, the toast's clock stands still: its deadline
        // becomes the seconds left, 1.5 for 1500 ms, and a new deadline is made from them
        // afterwards. An overdue toast keeps 0.01 seconds, because 0 would mean none is pending
        // and it would never be ended.
        if (toast_deadline != 0) {
            toast_pending = t < toast_deadline ? double(toast_deadline - t) / 1000.0 : 0.01;
            toast_deadline = 0;
        }
    } else {
        if (toast_pending > 0) {
            toast_deadline = t + std::uint64_t(toast_pending * 1000.0);
            toast_pending = 0;
        }
        if (toast_deadline != 0 && t >= toast_deadline)
            toast(std::string(), 0);
    }
    update_overlay(false);
    run_cards();

    if (overlay)
        if (Rml::Element* fps = overlay->GetElementById("fps"))
            fps->SetProperty("visibility", show_fps && !is_open && !fps_text.empty() ? "visible" : "hidden");

    SDL_Renderer* r = ui->renderer;
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(r, &lw, &lh);
    // With the logical size off, the drawing below works in output pixels, the units the context
    // is fitted to. The caller's size is put back at the end.
    SDL_RenderSetLogicalSize(r, 0, 0);
    int W = 0, H = 0;
    SDL_GetRendererOutputSize(r, &W, &H);
    fit_context(W, H);
    float s = ui->context->GetDensityIndependentPixelRatio();

    // Comes after the fit and before Update, so a page rebuilt for a new height is laid out in
    // this same frame.
    if (is_open && top_has_html() && pages.back().redraw_on_resize &&
        int(std::lround(design_height())) != design_height_drawn)
        refresh();

    ui->context->Update();
    redraw_held = true;

    if (versus_end != 0) {
        // versus_menu_hidden remembers the last state applied, so the visibility is set only when
        // the menu opens or closes.
        if (overlay && is_open != versus_menu_hidden) {
            versus_menu_hidden = is_open;
            if (Rml::Element* vs = overlay->GetElementById("vs"))
                vs->SetProperty("visibility", is_open ? "hidden" : "visible");
        }
        if (!is_open) {
            // Fades in and out over 250 ms at either end: 100 ms after the start f is 0.4. The
            // unsigned versus_end - t cannot wrap, as an end already reached was zeroed above with
            // the same t.
            float f = float(std::min(t - versus_start, versus_end - t)) / 250.0f;
            f = std::min(f, 1.0f);
            SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
            draw_versus_backdrop(f, s, W, H);
            if (overlay)
                if (Rml::Element* vs = overlay->GetElementById("vs")) {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "%f", double(f));
                    vs->SetProperty("opacity", buf);
                }
        }
    }

    if (is_open && top_has_html() && pages.back().picture && ui->screen_doc)
        if (Rml::Element* pic = ui->screen_doc->GetElementById("picture")) {
            Rml::Vector2f sz = pic->GetBox().GetSize(Rml::BoxArea::Border);
            if (sz.x > 0 && sz.y > 0) {
                Rml::Vector2f p = pic->GetAbsoluteOffset(Rml::BoxArea::Border);
                // The hook is copied out of the page first, so the callable outlives any change to
                // pages during the call.
                auto hook = pages.back().picture;
                hook(r, SDL_FRect{p.x, p.y, sz.x, sz.y});
            }
        }

    // Styles changed above (opacity, visibility) take effect in this frame's render.
    ui->context->Update();
    // The backdrop and the picture hook may have left another viewport or blend mode, so both are
    // set again before the documents are drawn.
    SDL_RenderSetViewport(r, nullptr);
    SDL_SetRenderDrawBlendMode(r, ui->render->blend_mode);
    ui->painter->render_context(*ui->context);
    redraw_held = false;

    bool own_notice = is_open && top_has_html() && pages.back().own_notice;
    // Drawn after the documents, or they would cover the ring. A page that shows its own notice
    // gets no spinner from here.
    if (notice && overlay && !own_notice)
        if (Rml::Element* box = overlay->GetElementById("notice"))
            if (Rml::Element* spin = box->QuerySelector(".spin"))
                draw_spinner(spin);

    if (lw > 0 && lh > 0)
        SDL_RenderSetLogicalSize(r, lw, lh);
}
