// The UI library's SDL backend: geometry through SDL_RenderGeometry, textures, clipping, cursors and text input.
#include "ui/rml_sdl.h"

#include <png.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Turns the UI library's geometry and textures into SDL renderer calls, and answers its requests
// for clipping, cursors, time, clipboard and text input. The constructor chooses between two alpha
// conventions, and the drawing and texture code follows that choice: premultiplied colours by
// default, straight alpha for the renderer named "software". Vertex colours and texture bytes are
// therefore converted, where they differ, before SDL sees them. Geometry is compiled to a light
// handle, drawn through scratch buffers kept between draws, then released; textures travel as SDL
// pointers cast to handles, with 0 for none.
struct CompiledGeometry {
    Rml::Span<const Rml::Vertex> vertices;
    Rml::Span<const int> indices;
};

// Straight RGBA bytes of a PNG or BMP file held in memory, or false.
bool decode_image(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& rgba, int& w, int& h)
{
    // The length test comes first because the signature check reads eight bytes. Whatever lacks
    // the PNG signature is tried as a BMP.
    if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) {
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
            return false;
        // The format must be set before the size is computed: it makes libpng convert palette,
        // grey or 16-bit images to four bytes per pixel, and PNG_IMAGE_SIZE depends on it.
        img.format = PNG_FORMAT_RGBA;
        rgba.resize(PNG_IMAGE_SIZE(img));
        if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
            png_image_free(&img);
            return false;
        }
        w = int(img.width);
        h = int(img.height);
        return true;
    }
    SDL_RWops* io = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    // The 1 hands the stream to SDL, which closes it even when loading fails, so it is not closed
    // here.
    SDL_Surface* s = io ? SDL_LoadBMP_RW(io, 1) : nullptr;
    if (!s)
        return false;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(s);
    if (!c)
        return false;
    w = c->w;
    h = c->h;
    rgba.resize(size_t(w) * size_t(h) * 4);
    // Rows are copied one by one because a surface's pitch may be wider than w * 4, while the
    // result must be tightly packed.
    for (int y = 0; y < h; ++y)
        std::memcpy(rgba.data() + size_t(y) * size_t(w) * 4, static_cast<unsigned char*>(c->pixels) + y * c->pitch,
                    size_t(w) * 4);
    SDL_FreeSurface(c);
    return true;
}

} // namespace

// Gives source + destination * (1 - source alpha), for colour and alpha alike. The source is not
// multiplied by its alpha again: half-transparent white, stored as 128, lands on black as 128,
// where ordinary blending would halve it to about 64.
SDL_BlendMode premultiplied_blend_mode()
{
    return SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
                                      SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                      SDL_BLENDOPERATION_ADD);
}

RenderInterface_SDL::RenderInterface_SDL(SDL_Renderer* r) : renderer(r), blend_mode(premultiplied_blend_mode())
{
    SDL_RendererInfo info;
    // A null renderer, or one whose info can't be read, keeps the premultiplied defaults.
    if (r && SDL_GetRendererInfo(r, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0) {
        software = true;
        blend_mode = SDL_BLENDMODE_BLEND;
    }
}

RenderInterface_SDL::~RenderInterface_SDL() = default;

Rml::CompiledGeometryHandle RenderInterface_SDL::CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                                                 Rml::Span<const int> indices)
{
    // Only the two spans are stored, not the vertices and indices they point to, so the caller's
    // arrays must stay alive and in place until the handle's last draw.
    return reinterpret_cast<Rml::CompiledGeometryHandle>(new CompiledGeometry{vertices, indices});
}

void RenderInterface_SDL::RenderGeometry(Rml::CompiledGeometryHandle handle, Rml::Vector2f translation,
                                         Rml::TextureHandle texture)
{
    const auto* g = reinterpret_cast<const CompiledGeometry*>(handle);
    size_t n = g->vertices.size();
    size_t m = g->indices.size();
    // Grows by half as much again, so 100 vertices reserve 150 and slightly larger draws need no
    // new storage. Old contents need not survive, since the first n entries are rewritten on each
    // draw.
    if (vertex_capacity < n) {
        vertex_capacity = n * 3 / 2;
        vertex_scratch.assign(vertex_capacity, SDL_Vertex{});
    }
    for (size_t i = 0; i < n; ++i) {
        const Rml::Vertex& v = g->vertices[i];
        SDL_Vertex& o = vertex_scratch[i];
        o.position = {v.position.x + translation.x, v.position.y + translation.y};
        o.tex_coord = {v.tex_coord.x, v.tex_coord.y};
        const auto& c = v.colour;
        if (!software) {
            o.color = {c.red, c.green, c.blue, c.alpha};
        } else if (c.alpha == 0) {
            o.color = {0, 0, 0, 0};
        } else {
            // Back to straight alpha: each channel times 1/a, as a byte.
            auto straight = [&](uint8_t b) {
                // For example, 64 at alpha 128 becomes 127.5, rounded to 128. The cap covers a
                // channel larger than its alpha, which would otherwise wrap round in the byte.
                return uint8_t(std::min(255L, std::lround(double(b) * 255.0 / double(c.alpha))));
            };
            o.color = {straight(c.red), straight(c.green), straight(c.blue), c.alpha};
        }
    }
    const int* indices = g->indices.data();
    if (software) {
        // A corner with no alpha has no colour left once made straight, and
        // blending towards black would darken every edge that fades out;
        // premultiplied it fades in its neighbours' colour, so it takes that.
        for (size_t t = 0; t + 3 <= m; t += 3)
            for (int k = 0; k < 3; ++k) {
                SDL_Color& c = vertex_scratch[size_t(indices[t + size_t(k)])].color;
                // Only corners that are zero throughout are filled in. A vertex shared by several
                // triangles takes its colour from the first one that offers a corner with alpha;
                // once it holds a non-black colour, later triangles leave it alone.
                if (c.a != 0 || c.r != 0 || c.g != 0 || c.b != 0)
                    continue;
                for (int j = 1; j < 3; ++j) {
                    const SDL_Color& mate = vertex_scratch[size_t(indices[t + size_t((k + j) % 3)])].color;
                    if (mate.a != 0) {
                        c = {mate.r, mate.g, mate.b, 0};
                        break;
                    }
                }
            }
    }
    // The reordered indices go to a scratch copy, because the caller's are read-only and may be
    // drawn again.
    if (software && texture == 0 && m >= 3) {
        // The software renderer drops triangles of one winding; give them all the same.
        if (index_scratch.size() < m)
            index_scratch.resize(m);
        for (size_t t = 0; t + 3 <= m; t += 3) {
            int i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
            const SDL_FPoint& p0 = vertex_scratch[size_t(i0)].position;
            const SDL_FPoint& p1 = vertex_scratch[size_t(i1)].position;
            const SDL_FPoint& p2 = vertex_scratch[size_t(i2)].position;
            // The sign gives the winding. Corners (0,0), (10,0), (0,10) give 100 and stay as they
            // are; listed as (0,0), (0,10), (10,0) they give -100, and the last two are swapped.
            float cross = (p2.y - p0.y) * (p1.x - p0.x) - (p2.x - p0.x) * (p1.y - p0.y);
            index_scratch[t] = i0;
            index_scratch[t + 1] = cross < 0 ? i2 : i1;
            index_scratch[t + 2] = cross < 0 ? i1 : i2;
        }
        // Indices beyond the last whole triangle are copied too, so that all m entries handed to
        // SDL belong to this draw and none are left from an earlier one.
        for (size_t t = m / 3 * 3; t < m; ++t)
            index_scratch[t] = indices[t];
        indices = index_scratch.data();
    }
    SDL_RenderGeometry(renderer, reinterpret_cast<SDL_Texture*>(texture), vertex_scratch.data(), int(n), indices,
                       int(m));
    ++draw_calls;
}

void RenderInterface_SDL::ReleaseGeometry(Rml::CompiledGeometryHandle handle)
{
    // Frees the pair of spans alone; the arrays behind them remain the caller's.
    delete reinterpret_cast<CompiledGeometry*>(handle);
}

Rml::TextureHandle RenderInterface_SDL::LoadTexture(Rml::Vector2i& dimensions, const Rml::String& source)
{
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return 0;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<unsigned char> rgba;
    int w = 0, h = 0;
    if (!decode_image(bytes, rgba, w, h))
        return 0;
    dimensions = {w, h};
    // Image files hold straight alpha, so it is the premultiplied path that converts here: 200 at
    // alpha 128 becomes 100. The software path uses the bytes as decoded.
    if (!software)
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                rgba[i + size_t(c)] = uint8_t(rgba[i + size_t(c)] * rgba[i + 3] / 255);
    // The surface borrows the pixels of rgba instead of copying them, so the buffer must outlive
    // it; the texture made from it has its own storage.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!s)
        return 0;
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
    dimensions = {s->w, s->h};
    SDL_FreeSurface(s);
    if (t) {
        SDL_SetTextureBlendMode(t, blend_mode);
        ++live_textures;
    }
    return reinterpret_cast<Rml::TextureHandle>(t);
}

Rml::TextureHandle RenderInterface_SDL::GenerateTexture(Rml::Span<const std::uint8_t> source,
                                                        Rml::Vector2i dimensions)
{
    // Negative dimensions are raised to 0 before the conversion to size_t, where -1 would become a
    // huge number.
    size_t size = size_t(std::max(0, dimensions.x)) * size_t(std::max(0, dimensions.y)) * 4;
    if (!source.data() || source.size() != size) {
        Rml::log_message(Rml::Log::Type::Error, "RMLUI_ASSERT(source.data() && source.size() == "
                                                "size_t(source_dimensions.x * source_dimensions.y * 4))");
        // Never read past the source: no texture for it.
        return 0;
    }
    std::vector<std::uint8_t> copy(source.data(), source.data() + size);
    // The reverse of LoadTexture: the source is taken as premultiplied already, so the software
    // path divides the alpha out. 64 at alpha 128 becomes 127, and pixels without alpha become 0
    // to avoid dividing by it.
    if (software)
        for (size_t i = 0; i < size; i += 4) {
            unsigned a = copy[i + 3];
            for (int c = 0; c < 3; ++c)
                copy[i + size_t(c)] = a ? uint8_t(std::min(255u, copy[i + size_t(c)] * 255u / a)) : 0;
        }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(copy.data(), dimensions.x, dimensions.y, 32,
                                                        dimensions.x * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!s)
        return 0;
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
    if (t) {
        SDL_SetTextureBlendMode(t, blend_mode);
        ++live_textures;
    }
    SDL_FreeSurface(s);
    return reinterpret_cast<Rml::TextureHandle>(t);
}

void RenderInterface_SDL::ReleaseTexture(Rml::TextureHandle texture)
{
    // A load that failed gave 0 and was not counted, so releasing that handle must leave the count
    // alone.
    if (texture) {
        SDL_DestroyTexture(reinterpret_cast<SDL_Texture*>(texture));
        --live_textures;
    }
}

void RenderInterface_SDL::EnableScissorRegion(bool enable)
{
    // Enabling applies the region stored last, so a region set while clipping was off takes effect
    // now; null lifts the clip.
    SDL_RenderSetClipRect(renderer, enable ? &scissor : nullptr);
    scissor_enabled = enable;
}

void RenderInterface_SDL::SetScissorRegion(Rml::Rectanglei region)
{
    // Two corners become a position and size: (10, 20) to (110, 70) is stored as 100 by 50 at (10,
    // 20).
    scissor = {region.p0.x, region.p0.y, region.p1.x - region.p0.x, region.p1.y - region.p0.y};
    if (scissor_enabled)
        SDL_RenderSetClipRect(renderer, &scissor);
}

SystemInterface_SDL::SystemInterface_SDL(SDL_Window* w) : window(w)
{
    // This object owns the cursors. SDL returns null for one it can't create, hence the null
    // checks before use and on destruction.
    arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    move = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL);
    pointer = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    resize = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENWSE);
    cross = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    text = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
    unavailable = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NO);
}

SystemInterface_SDL::~SystemInterface_SDL()
{
    for (SDL_Cursor* c : {arrow, move, pointer, resize, cross, text, unavailable})
        if (c)
            SDL_FreeCursor(c);
}

double SystemInterface_SDL::GetElapsedTime()
{
    // The clock starts at the first call, which returns about zero; later calls give the seconds
    // since then.
    if (!timer_started) {
        timer_started = true;
        timer_start = SDL_GetPerformanceCounter();
        timer_frequency = SDL_GetPerformanceFrequency();
    }
    return double(SDL_GetPerformanceCounter() - timer_start) / double(timer_frequency);
}

void SystemInterface_SDL::SetMouseCursor(const Rml::String& name)
{
    SDL_Cursor* c = nullptr;
    if (name.empty() || name == "arrow")
        c = arrow;
    else if (name == "move" || name == "rmlui-scroll")
        c = move;
    else if (name == "pointer")
        c = pointer;
    else if (name == "resize")
        c = resize;
    else if (name == "cross")
        c = cross;
    else if (name == "text")
        c = text;
    else if (name == "unavailable")
        c = unavailable;
    // An unknown name, or a cursor that could not be created, leaves the current cursor showing.
    if (c)
        SDL_SetCursor(c);
}

void SystemInterface_SDL::SetClipboardText(const Rml::String& t)
{
    SDL_SetClipboardText(t.c_str());
}

void SystemInterface_SDL::GetClipboardText(Rml::String& t)
{
    char* s = SDL_GetClipboardText();
    t = s ? s : "";
    // SDL allocates the returned string for the caller, so it is freed once copied into t.
    SDL_free(s);
}

void SystemInterface_SDL::ActivateKeyboard(Rml::Vector2f caret, float line_height)
{
    // A rectangle one pixel wide at the caret tells the system where text is being entered, so
    // that an input method can place its candidate list beside it.
    SDL_Rect r{int(caret.x), int(caret.y), 1, int(line_height)};
    SDL_SetTextInputRect(&r);
    SDL_StartTextInput();
}

void SystemInterface_SDL::DeactivateKeyboard()
{
    SDL_StopTextInput();
}
