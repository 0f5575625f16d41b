// The preview's picture box on SDL's software renderer: the fill and the
// busy ring before a picture, the picture laid over the whole output with
// the box's centre on the fighter, the render scale it asks for, and the
// choices start_preview makes.
#include "customise/preview/picture_box.h"
#include "customise/preview/preview_impl.h"

#include "board/board.h"
#include "game/edition.h"

#include <SDL.h>
#include <cstring>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

using zk4preview::Preview;
using zk4preview::PictureBox;

struct Canvas {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 320, 180, 32, SDL_PIXELFORMAT_ABGR8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);

    ~Canvas()
    {
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
    // Red, green, blue of one output pixel.
    std::array<int, 3> at(int x, int y)
    {
        uint32_t p = static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x];
        return {int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF)};
    }
};

// A picture of the preview's queue, due at once: left half red, right half
// blue, its top quarter green.
void queue_picture(Preview& preview, int w, int h, float view_scale = 1.0f)
{
    Preview::Impl::Entry e;
    e.width = w;
    e.height = h;
    e.done = true;
    e.view_scale = view_scale;
    e.pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            e.pixels[size_t(y) * w + x] = y < h / 4 ? 0xFF00FF00u : x < w / 2 ? 0xFF0000FFu : 0xFFFF0000u;
    preview.impl->queue.push_back(std::move(e));
}

struct Rings {
    std::vector<std::array<float, 4>> drawn;
    void install(PictureBox& box)
    {
        box.busy_ring = [this](SDL_Renderer*, float x, float y, float r, float t) { drawn.push_back({x, y, r, t}); };
    }
};

TEST(PictureBox, WithoutPictureFillsAndShowsTheRingWhileLoading)
{
    Canvas c;
    PictureBox box;
    Rings rings;
    rings.install(box);
    int redraws = 0;
    box.redraw = [&] { ++redraws; };
    box.preview = std::make_unique<Preview>();
    const SDL_FRect area{40, 20, 100, 100};
    zk4preview::draw_picture(box, c.renderer, area);
    EXPECT_EQ(c.at(5, 5), (std::array<int, 3>{11, 16, 38}));
    ASSERT_EQ(rings.drawn.size(), 1u);
    EXPECT_FLOAT_EQ(rings.drawn[0][0], 90);
    EXPECT_FLOAT_EQ(rings.drawn[0][1], 20 + 43);
    EXPECT_FLOAT_EQ(rings.drawn[0][2], 4.5f);
    EXPECT_FLOAT_EQ(rings.drawn[0][3], 3.0f);
    EXPECT_FLOAT_EQ(box.shown, 100.0f / 180.0f);
    EXPECT_EQ(redraws, 1);  // readiness first seen
    // A preview that failed: no ring.
    box.preview->state = Preview::kNone;
    zk4preview::draw_picture(box, c.renderer, area);
    EXPECT_EQ(rings.drawn.size(), 1u);
    EXPECT_EQ(redraws, 2);
}

TEST(PictureBox, PictureCoversTheOutputWithTheBoxCentreOnIt)
{
    Canvas c;
    PictureBox box;
    box.preview = std::make_unique<Preview>();
    // The look is shown: no veil over it.
    box.preview->state = Preview::kShown;
    queue_picture(*box.preview, 64, 48);
    // The box in the middle of the output: the picture fills the output
    // width (320 / 64 = 5 > 180 / 48), so its halves meet at the centre.
    const SDL_FRect area{110, 40, 100, 100};
    zk4preview::draw_picture(box, c.renderer, area);
    ASSERT_NE(box.texture, nullptr);
    EXPECT_EQ(box.taken_count, 1u);
    EXPECT_EQ(c.at(150, 150), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(c.at(170, 150), (std::array<int, 3>{0, 0, 255}));
    EXPECT_FLOAT_EQ(box.pan, 0.0f);
    EXPECT_FLOAT_EQ(box.shown, 100.0f / 240.0f);
    // Box off to the left: negative pan, fed to the preview's camera.
    const SDL_FRect left{10, 40, 100, 100};
    zk4preview::draw_picture(box, c.renderer, left);
    EXPECT_LT(box.pan, 0.0f);
    EXPECT_FLOAT_EQ(box.preview->camera().pan.load(), box.pan);
}

TEST(PictureBox, ViewScaleCropsToTheBottomCentre)
{
    Canvas c;
    PictureBox box;
    box.preview = std::make_unique<Preview>();
    box.preview->state = Preview::kShown;
    queue_picture(*box.preview, 64, 48, 0.5f);
    zk4preview::draw_picture(box, c.renderer, SDL_FRect{110, 40, 100, 100});
    // The picture's first view scale is taken with the picture, then used.
    zk4preview::draw_picture(box, c.renderer, SDL_FRect{110, 40, 100, 100});
    // Only the lower half is shown, so no green (its top quarter) at the top.
    EXPECT_NE(c.at(150, 2), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(c.at(150, 170), (std::array<int, 3>{255, 0, 0}));
}

TEST(PictureBox, RenderScaleRisesAtOnceAndFallsAfterASecond)
{
    Canvas c;
    PictureBox box;
    box.preview = std::make_unique<Preview>();
    queue_picture(*box.preview, 64, 48);
    box.enlargement = 30.0f;  // 180 x 30 x 0.6 / 480 = 6.75: the top scale
    zk4preview::draw_picture(box, c.renderer, SDL_FRect{110, 40, 100, 100});
    ASSERT_NE(box.texture, nullptr);
    EXPECT_EQ(box.render_scale, 6);
    EXPECT_EQ(box.preview->camera().render_scale.load(), 6);
    box.enlargement = 1.0f;
    // (Drawing the huge picture on the software renderer may itself take a second.)
    box.scale_changed_at = SDL_GetTicks64();
    zk4preview::draw_picture(box, c.renderer, SDL_FRect{110, 40, 100, 100});
    EXPECT_EQ(box.render_scale, 6);
    box.scale_changed_at -= 1001;
    zk4preview::draw_picture(box, c.renderer, SDL_FRect{110, 40, 100, 100});
    EXPECT_EQ(box.render_scale, 3);
}

TEST(PictureBox, ShapeIsTheNearestRatioOfTheWindow)
{
    struct Case {
        int w, h, shape;
    };
    for (const Case& k : {Case{1920, 1080, 2}, Case{2560, 1080, 3}, Case{1024, 768, 0}, Case{1280, 800, 1},
                          Case{0, 1080, 2}, Case{1920, -1, 2}})
        EXPECT_EQ(zk4preview::shape_for_window(k.w, k.h), k.shape) << k.w << "x" << k.h;
}

TEST(PictureBox, ScaleFromTheEnvironmentIsClamped)
{
    int scale = 0;
    unsetenv("ZK4PLAY_PREVIEW_SCALE");
    EXPECT_FALSE(zk4preview::preview_scale_from_environment(scale));
    for (auto [text, want] : {std::pair{"0", 1}, {"40", 12}, {"5", 5}}) {
        setenv("ZK4PLAY_PREVIEW_SCALE", text, 1);
        EXPECT_TRUE(zk4preview::preview_scale_from_environment(scale));
        EXPECT_EQ(scale, want) << text;
    }
    unsetenv("ZK4PLAY_PREVIEW_SCALE");
}

TEST(PictureBox, CameraKeepsThePreviewFarAndEnlargesThePicture)
{
    PictureBox box;
    zk4preview::set_camera(box, 30, 1.8f, 0.25f);
    EXPECT_FLOAT_EQ(box.enlargement, 2.0f);
    EXPECT_FLOAT_EQ(box.mid, 0.25f);
    box.preview = std::make_unique<Preview>();
    zk4preview::set_camera(box, 45, 4.0f, 0.7f);
    EXPECT_FLOAT_EQ(box.enlargement, 1.0f);
    EXPECT_FLOAT_EQ(box.preview->camera().yaw.load(), 45);
    EXPECT_FLOAT_EQ(box.preview->camera().distance.load(), 4.0f);
    EXPECT_FLOAT_EQ(box.preview->camera().height.load(), 0.0f);
    zk4preview::set_camera(box, 45, 1.0f, 0.7f);
    EXPECT_FLOAT_EQ(box.preview->camera().distance.load(), 3.6f);
}

TEST(PictureBox, ReadinessFollowsThePreviewsState)
{
    PictureBox box;
    EXPECT_EQ(zk4preview::readiness(box), 3);
    box.preview = std::make_unique<Preview>();
    EXPECT_EQ(zk4preview::readiness(box), 0);
    box.taken_count = 2;
    EXPECT_EQ(zk4preview::readiness(box), 1);
    box.preview->state = Preview::kShown;
    EXPECT_EQ(zk4preview::readiness(box), 2);
    box.preview->state = Preview::kNone;
    EXPECT_EQ(zk4preview::readiness(box), 3);
}

TEST(PictureBox, StartPreviewMakesOnePreviewPerVersion)
{
    auto board = std::make_unique<orvex2::Board>(std::vector<uint8_t>(2u << 20, 0xFF), std::vector<uint8_t>{},
                                                 std::vector<uint8_t>{});
    PictureBox box;
    int renewed = 0;
    auto renew = [&] { ++renewed; };
    // No known edition on the main board: nothing is made.
    zk4preview::start_preview(box, *board, "/nowhere/zk4cart.zip", nullptr, 2, renew);
    EXPECT_EQ(box.preview, nullptr);

    board->rom_board.game_image.assign(orvex2::kGameIdEnd, 0);
    std::memcpy(board->rom_board.game_image.data() + 308, &orvex2::placeholder::kZamirelId, 4);
    zk4preview::start_preview(box, *board, "/nowhere/zk4cart.zip", nullptr, 2, renew);
    ASSERT_NE(box.preview, nullptr);
    Preview* first = box.preview.get();
    EXPECT_EQ(first->shape, 2u);  // no window: 16:9
    EXPECT_EQ(first->render_scale, 3u);
    EXPECT_EQ(first->stage(), 2);
    EXPECT_TRUE(first->impl->paused);
    zk4preview::start_preview(box, *board, "/nowhere/zk4cart.zip", nullptr, 2, renew);
    EXPECT_EQ(box.preview.get(), first);
    EXPECT_EQ(renewed, 1);
    // Another version replaces it.
    zk4preview::start_preview(box, *board, "/elsewhere/zk4cart.zip", nullptr, 2, renew);
    EXPECT_EQ(box.version, "/elsewhere/zk4cart.zip");
    EXPECT_EQ(renewed, 2);
}

} // namespace
