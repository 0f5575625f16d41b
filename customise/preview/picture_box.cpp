// The preview's picture in the look editor's box: made for the running
// version, fitted over the whole output, with the busy veil while it loads.
#include "customise/preview/picture_box.h"

#include "game/edition.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace zk4preview {

namespace {

constexpr float kShapeRatios[4] = {1.3333334f, 1.6f, 1.7777778f, 2.3703704f};
constexpr float kMinDistance = 3.6f;

void draw_ring(PictureBox& box, SDL_Renderer* renderer, float x, float y, float box_height)
{
    // The ring scales with the box but never gets thinner than 3 pixels: a height of 600 gives
    // radius 27 and thickness 4.8.
    if (box.busy_ring)
        box.busy_ring(renderer, x, y, 0.045f * box_height, std::max(3.0f, 0.008f * box_height));
}

// One grey sample of a new picture: the time, then 100 rows of 160 bytes.
void write_grey_sample(std::FILE* f, const Picture& p)
{
    uint64_t us = static_cast<uint64_t>(clock_ns() / 1000);
    std::fwrite(&us, 8, 1, f);
    uint8_t row[160];
    for (int r = 0; r < 100; ++r) {
        for (int c = 0; c < 160; ++c) {
            // Takes the nearest pixel without averaging; in a picture 480 high, sample row 50
            // reads row 240.
            uint32_t px = p.pixels[size_t(r * p.height / 100) * p.width + size_t(c * p.width / 160)];
            // Green counts twice, so the sum is at most 4 * 255 and the quotient fits a byte. One
            // sample takes 8 + 16000 = 16008 bytes.
            row[c] = static_cast<uint8_t>(((px & 0xFF) + ((px >> 16) & 0xFF) + 2 * ((px >> 8) & 0xFF)) / 4);
        }
        std::fwrite(row, 1, sizeof row, f);
    }
    std::fflush(f);
}

} // namespace

PictureBox::~PictureBox()
{
    // SDL frees a renderer's textures along with the renderer, so the box has to be destroyed
    // before it.
    if (texture)
        SDL_DestroyTexture(texture);
    if (grey_dump)
        std::fclose(grey_dump);
}

int shape_for_window(int w, int h)
{
    if (w <= 0 || h <= 0)
        return 2;
    float ratio = float(w) / float(h);
    // Starts from the first shape and moves on only for a strictly nearer one, which settles ties.
    // 1920 x 1200 gives 1.6 and so shape 1.
    int best = 0;
    for (int s = 1; s < 4; ++s)
        if (std::fabs(kShapeRatios[s] - ratio) < std::fabs(kShapeRatios[best] - ratio))
            best = s;
    return best;
}

bool preview_scale_from_environment(int& scale)
{
    const char* text = std::getenv("ZK4PLAY_PREVIEW_SCALE");
    if (!text)
        return false;
    // Text that is not a number reads as 0 and so becomes 1.
    scale = std::clamp(std::atoi(text), 1, 12);
    return true;
}

void start_preview(PictureBox& box, const orvex2::Board& main_board, const std::string& game_zip, SDL_Window* window,
                   int customize_stage, const std::function<void()>& renew_swatch_book)
{
    if (!orvex2::edition_of(main_board))
        return;
    int64_t started = clock_ns();
    // The same game zip keeps the preview that is already there, so opening the page again does
    // not boot it anew.
    if (!box.preview || box.version != game_zip) {
        // The old preview goes before the new one is made, so the two never exist side by side.
        // The count restarts too, as it belongs to the old preview's pictures.
        box.preview.reset();
        box.taken_count = 0;
        auto preview = std::make_unique<Preview>();
        box.render_scale = 3;
        preview->render_scale = 3;
        int fixed;
        if (preview_scale_from_environment(fixed)) {
            preview->render_scale = static_cast<uint32_t>(fixed);
            box.scale_fixed = true;
        }
        int w = 0, h = 0;
        if (window)
            SDL_GetWindowSizeInPixels(window, &w, &h);
        preview->shape = static_cast<uint32_t>(shape_for_window(w, h));
        std::string error;
        preview->open(game_zip, error);
        box.preview = std::move(preview);
        box.version = game_zip;
        box.preview->set_stage(customize_stage);
        if (renew_swatch_book)
            renew_swatch_book();
        // It boots and walks to its first fight, then waits to be drawn.
        box.preview->pause();
    }
    if (std::getenv("ZK4PLAY_TEST_LOG"))
        std::fprintf(stderr, "(test) start_preview took %.1f ms\n", double(clock_ns() - started) / 1e6);
}

int readiness(const PictureBox& box)
{
    if (!box.preview || box.preview->state == Preview::kNone)
        return 3;
    if (box.preview->state == Preview::kShown)
        return 2;
    return box.taken_count ? 1 : 0;
}

void set_camera(PictureBox& box, float yaw, float distance, float height)
{
    if (box.preview) {
        Camera& c = box.preview->camera();
        c.yaw = yaw;
        // Distance 1.8 leaves the camera at 3.6 and doubles the enlargement. The camera's own
        // height stays 0, because `height` is applied as `mid` when the picture is placed.
        c.distance = std::max(kMinDistance, distance);
        c.height = 0.0f;
    }
    box.enlargement = distance < kMinDistance ? kMinDistance / distance : 1.0f;
    box.mid = height;
}

void draw_picture(PictureBox& box, SDL_Renderer* renderer, const SDL_FRect& area)
{
    static const bool test_log = std::getenv("ZK4PLAY_TEST_LOG") != nullptr;
    static const bool no_spinner = std::getenv("ZK4PLAY_NO_SPINNER") != nullptr;
    const uint64_t now = SDL_GetTicks64();
    box.last_draw = now;

    uint64_t generation;
    // The seen value is stored before asking for the redraw, so each new generation asks once and
    // not at every frame.
    if (box.book_generation && box.book_generation(generation) && generation != box.book_generation_seen) {
        box.book_generation_seen = generation;
        if (box.redraw)
            box.redraw();
    }
    int ready = box.readiness ? box.readiness() : readiness(box);
    // The seen value starts at -1, which no result of the readiness function above equals, so the
    // first draw asks for a redraw.
    if (ready != box.readiness_seen) {
        box.readiness_seen = ready;
        if (box.redraw)
            box.redraw();
    }
    if (!box.preview)
        return;
    Preview& preview = *box.preview;
    // start_preview leaves a new preview paused; being drawn is what sets it running.
    preview.resume();
    preview.set_in_betweens(std::clamp(box.in_betweens, 1, 4));

    if (preview.take_due(clock_ns(), box.taken_count, box.picture)) {
        const Picture& p = box.picture;
        // The texture is kept while the picture's size stays the same. If it cannot be made, the
        // stored size is 0, so the next picture tries again.
        if (!box.texture || box.texture_width != p.width || box.texture_height != p.height) {
            if (box.texture)
                SDL_DestroyTexture(box.texture);
            box.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, p.width,
                                            p.height);
            box.texture_width = box.texture ? p.width : 0;
            box.texture_height = box.texture ? p.height : 0;
            if (box.texture)
                SDL_SetTextureScaleMode(box.texture, SDL_ScaleModeLinear);
        }
        if (box.texture)
            SDL_UpdateTexture(box.texture, nullptr, p.pixels.data(), p.width * 4);
        ++box.new_pictures;
        if (!box.grey_dump_tried) {
            // Marked before opening, so a path that cannot be opened is not tried again for each
            // picture.
            box.grey_dump_tried = true;
            if (const char* path = std::getenv("ZK4PLAY_PREVIEW_DUMP"))
                box.grey_dump = std::fopen(path, "wb");
        }
        if (box.grey_dump)
            write_grey_sample(box.grey_dump, p);
    }

    if (test_log) {
        ++box.draws;
        if (!box.log_time)
            box.log_time = now;
        if (now - box.log_time >= 2000) {
            double s = double(now - box.log_time) / 1000.0;
            std::fprintf(stderr, "(test) customize: %.1f draws and %.1f new pictures a second (%d a field)\n",
                         double(box.draws) / s, double(box.new_pictures) / s, box.in_betweens);
            box.log_time = now;
            box.draws = box.new_pictures = 0;
        }
    }

    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
    const float W = float(out_w), H = float(out_h);
    const float centre_x = area.x + area.w / 2;

    if (!box.texture) {
        // With no texture there is no fitted picture to measure, so the output's height stands in
        // for it.
        box.shown = H > 0 ? area.h / H : 1.0f;
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, 11, 16, 38, 255);
        SDL_RenderFillRect(renderer, nullptr);
        if (ready == 0 || ready == 1)
            draw_ring(box, renderer, centre_x, area.y + 0.43f * area.h, area.h);
        return;
    }

    float v = std::clamp(preview.shown_view_scale(), 0.5f, 1.0f);
    if (!box.scale_fixed) {
        // Aims at 0.6 picture rows per output row, in steps of 480. With H = 1080, v = 0.861 and
        // enlargement 2 this is 3.14, so scale 4; at enlargement 1 it is 1.57, which the clamp
        // raises to 3.
        int wanted = std::clamp(int(std::ceil(H * box.enlargement * 0.6f / (v * 480.0f))), 3, 6);
        if (wanted > box.render_scale || (wanted < box.render_scale && now - box.scale_changed_at > 1000)) {
            box.render_scale = wanted;
            preview.camera().render_scale = wanted;
        }
        // Rises at once, falls after a second of lower need.
        if (wanted == box.render_scale)
            box.scale_changed_at = now;
    }

    // The bottom-centre part that the view scale keeps, fitted to cover the output.
    const float tw = float(box.texture_width) * v, th = float(box.texture_height) * v;
    // A 1920 x 1440 texture at view scale 0.5 gives the part at (480, 720) of size 960 x 720: cut
    // evenly at both sides, but only at the top in height.
    SDL_Rect source{int(std::lround((float(box.texture_width) - tw) / 2)), int(std::lround(float(box.texture_height) - th)),
                    int(std::lround(tw)), int(std::lround(th))};
    // The larger of the two ratios covers the output in both directions; what is left over in the
    // other one falls outside.
    const float f = std::max(H / th, W / tw);
    const float z = box.enlargement * f;
    const float dw = tw * z, dh = th * z;
    // The camera's pan puts the fighter at share (pan + 1) / 2 of the width, and that point is
    // laid on the box's centre. Pan 0.5 means three quarters across.
    float left = centre_x - (box.pan + 1) * tw * z / 2;
    float top = (area.y + area.h / 2) - box.mid * dh;
    // Keeps the picture's edges from coming inside the output. The inner min holds the lower bound
    // at 0 or less, as std::clamp needs, even if rounding leaves dw just below W.
    left = std::clamp(left, std::min(W - dw, 0.0f), 0.0f);
    top = std::clamp(top, std::min(H - dh, 0.0f), 0.0f);
    SDL_FRect target{left, top, dw, dh};
    SDL_RenderCopyF(renderer, box.texture, &source, &target);
    float mid_before = box.mid;
    // Leaves the enlargement out: a box 540 high over a fitted part 1080 high gives 0.5 at any
    // zoom.
    box.shown = area.h / (f * th);

    if (std::getenv("ZK4PLAY_TEST_LOG")) {
        if (mid_before != box.logged_mid) {
            box.logged_mid = mid_before;
            std::fprintf(stderr,
                         "(test) picture: win %.0fx%.0f box %.0f,%.0f %.0fx%.0f pic %.0fx%.0f zoom %.2f mid %.3f shown "
                         "%.3f dh %.0f dy %.0f\n",
                         W, H, area.x, area.y, area.w, area.h, tw, th, box.enlargement, box.mid, box.shown, dh,
                         top < 0 ? top : 0.0f);
        }
    }

    // The box's centre across the fitted picture: the preview's camera moves
    // the fighter sideways so that it stands there.
    float p = (centre_x - (W - f * tw) / 2) / (f * tw);
    // On a 1920 wide output that the picture fits exactly, a centre at 1440 gives p = 0.75 and pan
    // 0.5. It is stored after drawing, so placement uses it from the next draw on.
    float pan = std::clamp(2 * p - 1, -0.9f, 0.9f);
    if (pan != box.pan) {
        box.pan = pan;
        preview.camera().pan = pan;
    }

    // The veil lies over the last picture, which stays visible beneath it. ZK4PLAY_NO_SPINNER
    // leaves out the veil and the ring here.
    if ((ready == 0 || ready == 1) && !no_spinner) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, 6, 10, 24, 70);
        SDL_RenderFillRect(renderer, nullptr);
        draw_ring(box, renderer, centre_x, area.y + area.h / 2, area.h);
    }
}

} // namespace zk4preview
