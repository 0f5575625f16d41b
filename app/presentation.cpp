// Picture presentation and screenshots.
#include "app/presentation.h"

#include "app/display.h"
#include "platform/sdl/sdl3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

FRect picture_rect(int ow, int oh, float r, int pw, int ph)
{
    FRect f;
    f.h = std::min(static_cast<float>(oh), ow / r);
    f.w = ph > 0 ? f.h * (static_cast<float>(pw) / ph) : 0;
    f.x = (ow - f.w) / 2;
    f.y = (oh - f.h) / 2;
    return f;
}

std::string Screenshots::next_path()
{
    std::string path;
    sdl3::PathInfo info;
    do {
        ++counter;
        char name[32];
        std::snprintf(name, sizeof name, "/zk4_%04d.png", counter);
        path = folder + name;
    } while (sdl3::get_path_info(path.c_str(), &info) && counter <= 9998);
    return path;
}

void Screenshots::take(SDL_Renderer* renderer, const FRect& rect)
{
    requested = false;
    sdl3::create_directory(folder.c_str());
    const std::string path = next_path();
    SDL_Rect r{static_cast<int>(std::lroundf(rect.x)), static_cast<int>(std::lroundf(rect.y)),
               static_cast<int>(std::lroundf(rect.w)), static_cast<int>(std::lroundf(rect.h))};
    // SDL2 reads only what lies inside the output: the rectangle is cut to it.
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    SDL_Rect output{0, 0, ow, oh}, inside{};
    if (!SDL_IntersectRect(&r, &output, &inside)) {
        std::fprintf(stderr, "screenshot: the picture lies outside the window\n");
        return;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, inside.w, inside.h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!surface) {
        std::fprintf(stderr, "screenshot: %s\n", SDL_GetError());
        return;
    }
    if (SDL_RenderReadPixels(renderer, &inside, SDL_PIXELFORMAT_ABGR8888, surface->pixels, surface->pitch) != 0) {
        std::fprintf(stderr, "screenshot: %s\n", SDL_GetError());
        SDL_FreeSurface(surface);
        return;
    }
    if (sdl3::save_png(surface, path.c_str()))
        std::fprintf(stderr, "screenshot %s\n", path.c_str());
    else
        std::fprintf(stderr, "screenshot: %s\n", SDL_GetError());
    SDL_FreeSurface(surface);
}

Presentation::~Presentation() { release(); }

bool Presentation::take_pictures(int due, int allowed, bool paused_alone, bool lockstep)
{
    std::lock_guard<std::mutex> lock(gate.mutex);
    const std::int32_t generation = gate.generation.load();
    bool got = false;
    auto take_one = [&]() -> bool {
        while (!shared.shown.empty()) {
            Picture* p = shared.shown.front();
            shared.shown.pop_front();
            if (p->generation != generation) {
                shared.pool.push_back(p);
                if (shared.shown.empty())
                    return false;
                continue;
            }
            std::swap(current.pixels, p->pixels);
            current.width = p->width;
            current.height = p->height;
            current.generation = p->generation;
            current.on_gpu = p->on_gpu;
            current.side_fill = p->side_fill;
            shared.pool.push_back(p);
            ++stats.frames_shown;
            have_picture = true;
            got = true;
            return true;
        }
        return false;
    };
    int taken = 0;
    while (taken < due) {
        if (shared.shown.empty()) {
            stats.repeated += static_cast<std::uint64_t>(due - taken);
            break;
        }
        if (!take_one()) {
            ++taken;
            ++stats.repeated;
            continue;
        }
        ++taken;
    }
    if (paused_alone && due == 0)
        while (take_one()) {
        }
    if (due > 0) {
        if (!lockstep && static_cast<int>(shared.shown.size()) > allowed) {
            if (++backlog > 19) {
                shared.pool.push_back(shared.shown.front());
                shared.shown.pop_front();
                ++stats.dropped;
                backlog = 0;
            }
        } else {
            backlog = 0;
        }
        picture_waiting = !lockstep && static_cast<int>(shared.shown.size()) > allowed;
    }
    gate.wake.notify_all();
    new_picture = got;
    if (got)
        withdrawn = false;
    return got;
}

bool Presentation::ensure_side_textures()
{
    if (fill_big && fill_small)
        return true;
    if (!fill_big)
        fill_big = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, 128, 96);
    if (!fill_small)
        fill_small = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, 24, 18);
    if (!fill_big || !fill_small)
        return false;
    SDL_SetTextureScaleMode(fill_big, SDL_ScaleModeLinear);
    SDL_SetTextureScaleMode(fill_small, SDL_ScaleModeLinear);
    return true;
}

// The bars beside a 4:3 game in a wide frame: its centre, blurred by
// shrinking it twice, darkened, stretched over both bars.
void Presentation::side_fill(const FRect& r)
{
    const int w = current.width, h = current.height;
    if (!(3 * w > 4 * h) || !ensure_side_textures())
        return;
    SDL_Texture* target = SDL_GetRenderTarget(renderer);
    const float centre_w = 4.0f * h / 3;
    SDL_Rect centre{static_cast<int>((w - centre_w) / 2), 0, static_cast<int>(centre_w), h};
    SDL_SetRenderTarget(renderer, fill_big);
    SDL_RenderCopy(renderer, streaming, &centre, nullptr);
    SDL_SetRenderTarget(renderer, fill_small);
    SDL_RenderCopy(renderer, fill_big, nullptr, nullptr);
    SDL_SetRenderTarget(renderer, target);
    SDL_SetTextureColorMod(fill_small, 170, 170, 170);
    const float c = centre_w / w;
    const float s = (1 - c) * r.w / 2;
    const float src_w = 24 * s / r.w;
    SDL_FRect left{r.x, r.y, s, r.h}, right{r.x + r.w - s, r.y, s, r.h};
    SDL_Rect src_left{0, 0, std::max(1, static_cast<int>(src_w)), 18};
    SDL_Rect src_right{24 - std::max(1, static_cast<int>(src_w)), 0, std::max(1, static_cast<int>(src_w)), 18};
    SDL_RenderCopyF(renderer, fill_small, &src_left, &left);
    SDL_RenderCopyF(renderer, fill_small, &src_right, &right);
}

bool Presentation::ensure_offscreen()
{
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    if (offscreen && offscreen_w == ow && offscreen_h == oh)
        return true;
    if (offscreen)
        SDL_DestroyTexture(offscreen);
    offscreen = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, ow, oh);
    offscreen_w = offscreen ? ow : 0;
    offscreen_h = offscreen ? oh : 0;
    if (!offscreen)
        return false;
    SDL_SetTextureScaleMode(offscreen, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(offscreen, SDL_BLENDMODE_NONE);
    return true;
}

// Plainly (linear scaling), or sharpened when the picture is enlarged by
// more than 1 % and the renderer can; the split shows both halves.
void Presentation::draw_picture(bool upscale_sharp)
{
    const SDL_FRect dst{rect.x, rect.y, rect.w, rect.h};
    const bool enlarged = current.width * 1.01f < rect.w || current.height * 1.01f < rect.h;
    if (!upscale_sharp || !enlarged) {
        // A picture drawn at its own size on whole pixels samples every texel
        // at its centre, where linear scaling gives the texel itself: nearest
        // gives the same pixels, and a software GL copies them instead of
        // filtering every one. The shape's ratio leaves the size a hair off
        // whole numbers, so it is snapped to them.
        auto near_whole = [](float v) { return std::fabs(v - std::round(v)) < 0.01f; };
        const bool own_size = std::fabs(rect.w - static_cast<float>(current.width)) < 0.01f &&
                              std::fabs(rect.h - static_cast<float>(current.height)) < 0.01f && near_whole(rect.x) &&
                              near_whole(rect.y);
        if (!own_size) {
            SDL_RenderCopyF(renderer, streaming, nullptr, &dst);
            return;
        }
        const SDL_Rect whole{static_cast<int>(std::round(rect.x)), static_cast<int>(std::round(rect.y)), current.width,
                             current.height};
        SDL_SetTextureScaleMode(streaming, SDL_ScaleModeNearest);
        SDL_RenderCopy(renderer, streaming, nullptr, &whole);
        SDL_SetTextureScaleMode(streaming, SDL_ScaleModeLinear);
        return;
    }
    SDL_Rect half{static_cast<int>(rect.x + rect.w / 2), static_cast<int>(rect.y), static_cast<int>(rect.w / 2 + 1),
                  static_cast<int>(rect.h + 1)};
    if (split)
        SDL_RenderCopyF(renderer, streaming, nullptr, &dst);
    if (!passes.sharp_draw(renderer, streaming, current.width, current.height, dst, split ? &half : nullptr) && !split)
        SDL_RenderCopyF(renderer, streaming, nullptr, &dst);
}

bool Presentation::present_picture(const PictureValues& values, bool upscale_sharp)
{
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    if (!have_picture || current.width <= 0 || current.height <= 0 || (withdrawn && !new_picture)) {
        SDL_RenderClear(renderer);
        return false;
    }
    // A texture lost with a render reset is made again from the pixels kept.
    if (new_picture || !streaming) {
        if (!streaming || streaming_w != current.width || streaming_h != current.height) {
            if (streaming)
                SDL_DestroyTexture(streaming);
            streaming = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                          current.width, current.height);
            if (!streaming) {
                std::fprintf(stderr, "zk4play: a picture's texture: %s\n", SDL_GetError());
                SDL_RenderClear(renderer);
                return false;
            }
            SDL_SetTextureScaleMode(streaming, SDL_ScaleModeLinear);
            // Every picture is opaque, so blending it over the cleared target
            // gives its own pixels; a software GL still reads and blends each
            // one (about a third of its time on a 1708 x 960 picture).
            SDL_SetTextureBlendMode(streaming, SDL_BLENDMODE_NONE);
            streaming_w = current.width;
            streaming_h = current.height;
        }
        SDL_UpdateTexture(streaming, nullptr, current.pixels.data(), current.width * 4);
    }
    // The colour processing works on the whole turn's picture, so the turn
    // draws off screen first.
    const bool colour = settings && (settings->crt_colours != 0 || settings->brightness != 100 || settings->gamma != 100) &&
                        !passes.colour_given_up(renderer);
    const bool off = colour && ensure_offscreen() && SDL_SetRenderTarget(renderer, offscreen) == 0;
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    rect = picture_rect(ow, oh, shape_ratio(values.picture_shape.load(), values.window_ratio.load()), current.width,
                        current.height);
    // An opaque picture over the whole target leaves nothing of the clear to
    // see; a software GL would still write every pixel twice.
    if (!(rect.x <= 0 && rect.y <= 0 && rect.x + rect.w >= static_cast<float>(ow) &&
          rect.y + rect.h >= static_cast<float>(oh)))
        SDL_RenderClear(renderer);
    draw_picture(upscale_sharp);
    if (current.side_fill)
        side_fill(rect);
    // The screenshot holds the picture without colours, filter, cards or menus.
    if (shots.wanted())
        shots.take(renderer, rect);
    if (off) {
        SDL_SetRenderTarget(renderer, nullptr);
        passes.colour_pass(renderer, offscreen, settings->crt_colours, settings->brightness, settings->gamma);
    }
    if (settings)
        filter.draw(renderer, settings->screen_filter, rect.x, rect.y, rect.w, rect.h);
    return true;
}

void Presentation::render_reset()
{
    if (offscreen)
        SDL_DestroyTexture(offscreen);
    offscreen = nullptr;
    offscreen_w = offscreen_h = 0;
    filter.release();
    if (streaming)
        SDL_DestroyTexture(streaming);
    streaming = nullptr;
    if (fill_big)
        SDL_DestroyTexture(fill_big);
    if (fill_small)
        SDL_DestroyTexture(fill_small);
    fill_big = fill_small = nullptr;
}

void Presentation::release()
{
    render_reset();
    passes.release();
    have_picture = false;
}
