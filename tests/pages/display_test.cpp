// The Display hub and its Picture, Quality and Screen filter pages, and the Sound page.
#include "tests/pages/pages_fixture.h"

#include "rend/lighting.h"
#include "tests/support/files.h"

#include <filesystem>

namespace {

using pagestest::Pages;
using pagestest::S;

// Builds the expected text from the N_X entry of the text table, so the tests below hold no
// wording of their own.
std::string x(int n)
{
    return tr::format(tr::N_X, {{"n", std::to_string(n)}});
}

TEST_F(Pages, PictureShapeAndCardStyleWrap)
{
    // Shape 0 is the first choice of a ring: left from it lands on the last one, 21:9, and right
    // comes back. Both steps must call the apply callback, hence the count of 2.
    rig->s.shape = 0;
    open_on(pages::picture_page(rig->picture), 0);
    EXPECT_EQ(value(0), S(tr::D_SHAPE_FIT));
    left();
    EXPECT_EQ(value(0), "21:9");
    right();
    EXPECT_EQ(value(0), S(tr::D_SHAPE_FIT));
    EXPECT_EQ(rig->pictures_applied, 2);

    // Card style 2 is the last choice, so right wraps to the first and left returns. Each change
    // of style has the cards filled again, which makes two fills.
    rig->s.card_style = 2;
    menu->select(6);
    right();
    EXPECT_EQ(value(6), S(tr::D_CARD_FOLLOW));
    left();
    EXPECT_EQ(value(6), S(tr::D_CARD_DRAWN));
    EXPECT_EQ(rig->cards_filled, 2);
}

TEST_F(Pages, WindowSizesFitTheDisplay)
{
    // The width follows from the height, 480 lines per step of scale. Shape 3 is 16:9: 2 x 480 =
    // 960 and 960 x 16 / 9 = 1706.67. Shape 1 below is 4:3, where 960 x 4 / 3 is exactly 1280.
    EXPECT_EQ(pages::window_width(3, 2), 1706);  // 1707 made even
    EXPECT_EQ(pages::window_width(1, 2), 1280);
    // The dummy display is 1024 x 768: only 1x fits.
    rig->s.shape = 1;
    // The count includes the free size, so 2 means free and 1x. 640 x 480 fits in 1024 x 768 while
    // 2x, 1280 x 960, does not. Without a window the answer is the same 2.
    EXPECT_EQ(pages::window_choices(screen->window, 1), 2);
    EXPECT_EQ(pages::window_choices(nullptr, 1), 2);

    open_on(pages::picture_page(rig->picture), 1);
    EXPECT_EQ(value(1), S(tr::D_FREE));
    // Scale 0 is the free size. With two choices the ring goes 0, 1 and back to 0.
    right();
    EXPECT_EQ(rig->s.window_scale, 1);
    EXPECT_EQ(value(1), tr::format(tr::D_WINDOW_N, {{"n", "1"}, {"w", "640"}, {"h", "480"}}));
    right();
    EXPECT_EQ(rig->s.window_scale, 0);
    // 5 lies outside the ring of 0 and 1. A step from there must land on a valid choice, here the
    // free size, and still counts as the third change applied to the window.
    rig->s.window_scale = 5;  // read from a file made on a bigger screen
    right();
    EXPECT_EQ(rig->s.window_scale, 0);
    EXPECT_EQ(rig->window_applied, 3);

    // No key is pressed here: the row works out its text from the settings at each call. In
    // fullscreen it still gives the window's size, 2 x 480 = 960 high and 1706 wide, even though
    // this display has no room for 2x.
    rig->s.shape = 3;
    rig->s.window_scale = 2;
    rig->s.fullscreen = true;
    EXPECT_EQ(value(1), tr::format(tr::D_WINDOW_N_IN_WINDOW, {{"n", "2"}, {"w", "1706"}, {"h", "960"}}));
}

TEST_F(Pages, FullscreenModeLeavesAndReentersOnlyWhileFullscreen)
{
    open_on(pages::picture_page(rig->picture), 3);
    // In a window the choice is only stored. Calling the fullscreen callback here would throw the
    // player into fullscreen for changing a preference.
    right();
    EXPECT_TRUE(rig->s.fullscreen_exclusive);
    EXPECT_TRUE(rig->fullscreen_calls.empty());
    // When already fullscreen, the new mode takes hold by leaving and entering again. The calls
    // are kept in order, since true before false would end in a window.
    rig->s.fullscreen = true;
    right();
    EXPECT_FALSE(rig->s.fullscreen_exclusive);
    EXPECT_EQ(rig->fullscreen_calls, (std::vector<bool>{false, true}));
    EXPECT_EQ(value(3), S(tr::D_BORDERLESS));
}

TEST_F(Pages, CardTextShowsTheMenuLanguageWhenTheGameCanShowIt)
{
    open_on(pages::picture_page(rig->picture), 7);
    EXPECT_EQ(value(7), S(tr::D_CARD_TEXT_JA));
    right();
    EXPECT_TRUE(rig->card_text.load());
    EXPECT_EQ(value(7), S(tr::D_CARD_TEXT_EN));
    // With card text on and card_language at 0 the row showed English. Once card_language is set
    // to 1, the row gives the menu language by its own name, here language 9.
    tr::current_language = 9;
    rig->card_language = 1;
    EXPECT_EQ(value(7), "Deutsch");
}

TEST_F(Pages, AntialiasingTellsWhatIsInForceAndWhy)
{
    Settings& s = rig->s;
    // Sets both settings before asking for the text, so that a case depends on nothing left by the
    // one before it, apart from the metal flag changed further down.
    auto aa = [&](int scale, int a, int busy) {
        s.scale = scale;
        s.antialiasing = a;
        return pages::aa_text(s, busy, false);
    };
    EXPECT_EQ(aa(2, 1, 0), S(tr::OFF));
    EXPECT_EQ(aa(2, 3, 0), x(3));
    // The asked value stays in the text and the one in force is added. At scale 4, 3x would make 4
    // x 3 = 12 and drops to 2x, 4 x 2 = 8. At scale 6 even 2x makes 12, so it is off.
    EXPECT_EQ(aa(4, 3, 0), tr::format(tr::D_AA_NOW_SCALE, {{"n", "3"}, {"now", x(2)}}));
    EXPECT_EQ(aa(6, 2, 0), tr::format(tr::D_AA_NOW_SCALE, {{"n", "2"}, {"now", S(tr::OFF_LOWER)}}));
    // Scale 2 with 3x was granted in full above. Only the busy level differs here, so the text
    // must give that as the reason and not the scale.
    EXPECT_EQ(aa(2, 3, 2), tr::format(tr::D_AA_NOW_BUSY, {{"n", "3"}, {"now", S(tr::OFF_LOWER)}}));
    s.metal = false;
    EXPECT_EQ(aa(2, 2, 0), tr::format(tr::D_AA_NOW_CPU, {{"n", "2"}, {"now", S(tr::OFF_LOWER)}}));
}

TEST_F(Pages, RenderScaleClampsAndShowsALoweredScale)
{
    // 6 is the top scale, so the step changes nothing, yet it clears scale_unset: a press on the
    // row counts as the player's own choice even at the end of the range.
    rig->s.scale = 6;
    rig->s.scale_unset = true;
    open_on(pages::quality_page(rig->quality), 0);
    right();
    EXPECT_EQ(rig->s.scale, 6);
    EXPECT_FALSE(rig->s.scale_unset);
    rig->s.scale = 1;
    left();
    EXPECT_EQ(rig->s.scale, 1);
    // The busy level lowers what is drawn and not what is stored. The setting stays 3 while the
    // text adds that 2 is in force.
    rig->s.scale = 3;
    rig->s.antialiasing = 2;
    rig->busy_level = 3;
    EXPECT_EQ(value(0), tr::format(tr::D_SCALE_LOWERED, {{"n", "3"}, {"now", "2"}}));
}

TEST_F(Pages, RendererRingAndTheRetryAfterACrash)
{
    namespace fs = std::filesystem;
    const fs::path marker = fs::path(rig->data_path) / "gpu-start.crashed";
    open_on(pages::quality_page(rig->quality), 2);
    // Starting from 2, the last value, lets the first step right check the wrap to 0 before the
    // walk through 1 and 2. The metal flag follows the ring and is off only for 0, the CPU
    // renderer.
    rig->s.renderer3d = 2;
    const int forward[] = {0, 1, 2};
    for (int want : forward) {
        right();
        EXPECT_EQ(rig->s.renderer3d, want);
        EXPECT_EQ(rig->s.metal, want != 0);
    }
    left();
    EXPECT_EQ(rig->s.renderer3d, 1);

    // Sets up the whole state after a crash: the marker file on disk, the flag in memory and the
    // name of the failed driver. A retry has to clear all three, or the crash would still be
    // reported.
    zktest::write_file(marker.string(), std::vector<uint8_t>{1});
    rig->gpu_crashed = true;
    rig->s.gpu_3d_failed = "vulkan";
    EXPECT_EQ(value(2), S(tr::D_R3D_CRASHED));
    // In the crashed state a step does not move the ring. It asks for another try of the same
    // renderer at the next start, so renderer3d stays 1.
    right();
    EXPECT_EQ(rig->s.renderer3d, 1);
    EXPECT_TRUE(rig->next_start);
    EXPECT_FALSE(rig->gpu_crashed);
    EXPECT_TRUE(rig->s.gpu_3d_failed.empty());
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(value(2), tr::format(tr::D_R3D_NEXT_START, {{"what", S(tr::R3D_GPU)}}));

    // A driver change after a crash also waits for the next start.
    rig->next_start = false;
    rig->gpu_crashed = true;
    menu->select(3);
    right();
    EXPECT_EQ(rig->s.graphics, 1);
    EXPECT_TRUE(rig->next_start);
    EXPECT_EQ(value(3), "Direct3D 12");
}

TEST_F(Pages, QualityTogglesPublishTheirValues)
{
    open_on(pages::quality_page(rig->quality));
    // Pairs a row with a probe that is true once the toggle has reached the flag outside the
    // settings. Row 7 is negated because gpu_lighting starts out true and the first press turns it
    // off.
    struct Case {
        int row;
        std::function<bool()> published;
    } cases[] = {
        {5, [&] { return rig->lower_busy.load(); }},
        {7, [&] { return !rig->gpu_lighting.load(); }},
        {8, [&] { return rig->detail_low.load(); }},
        {9, [&] { return orvex2::rend::soft_highlights.load(); }},
    };
    for (const Case& c : cases) {
        menu->select(c.row);
        enter();
        EXPECT_TRUE(c.published()) << "row " << c.row;
    }
    // This flag belongs to the whole program and not to the Rig, so it has to be put back by hand
    // or later tests would start with it on.
    orvex2::rend::soft_highlights = false;
    menu->select(10);
    enter();
    EXPECT_FALSE(rig->s.vsync);
    EXPECT_EQ(rig->window_applied, 1);  // apply_vsync
}

TEST_F(Pages, FrameLimitRing)
{
    open_on(pages::quality_page(rig->quality), 11);
    // The ring joins 144, then -1, then 0. 75 is not a stop on it, as a hand-edited file might
    // hold: right from there goes to 0 and left to 144, so one step is enough to get back on the
    // ring.
    struct Case {
        int from, d, to;
    } cases[] = {{144, 1, -1}, {-1, 1, 0}, {75, 1, 0}, {75, -1, 144}, {0, -1, -1}};
    for (const Case& c : cases) {
        rig->s.frame_limit = c.from;
        c.d > 0 ? right() : left();
        EXPECT_EQ(rig->s.frame_limit, c.to) << c.from << " by " << c.d;
    }
    // -1 follows the screen. The expected text asks screen_rate too, as the dummy display's rate
    // is not fixed here. Without a window the rate falls back to 60.
    rig->s.frame_limit = -1;
    EXPECT_EQ(value(11), tr::format(tr::D_FRAME_LIMIT_SCREEN, {{"n", std::to_string(pages::screen_rate(screen->window))}}));
    EXPECT_EQ(pages::screen_rate(nullptr), 60);
}

TEST_F(Pages, DisplaySummaries)
{
    Settings& s = rig->s;
    s.shape = 3;
    s.window_scale = 2;
    EXPECT_EQ(pages::picture_summary(s),
              tr::format(tr::LIST_PAIR, {{"a", "16:9"}, {"b", tr::format(tr::D_SUM_WINDOW_N, {{"n", "2"}})}}));
    s.scale = 3;
    s.antialiasing = 2;
    s.metal = true;
    // The CPU list leaves out antialiasing although the setting is still 2. The last argument
    // alone makes that difference, as metal stays true for both calls.
    const std::string gpu[] = {x(3), tr::format(tr::D_SUM_AA, {{"n", x(2)}}), S(tr::R3D_GPU)};
    EXPECT_EQ(pages::quality_summary(s, 0, false), pages::join_list(gpu));
    const std::string cpu[] = {x(3), S(tr::R3D_CPU)};
    EXPECT_EQ(pages::quality_summary(s, 0, true), pages::join_list(cpu));
    EXPECT_EQ(pages::screen_summary(s), S(tr::OFF));
}

TEST_F(Pages, FreeCameraFlipsTheRequestAndRefusesOnline)
{
    // The request is -1 while nobody has asked. After Enter the row shows On from the request
    // alone, because nothing in this test sets free_camera_on.
    open_on(pages::display_page(rig->display), 3);
    EXPECT_EQ(value(3), S(tr::OFF));
    enter();
    EXPECT_EQ(rig->free_camera_request, 1);
    EXPECT_EQ(value(3), S(tr::ON));
    enter();
    EXPECT_EQ(rig->free_camera_request, 0);
    EXPECT_EQ(value(3), S(tr::OFF));

    // Back to -1 so that a request made by mistake would show. Online, Enter must leave it alone
    // and tell the player why in a toast.
    rig->online_playing = true;
    rig->free_camera_request = -1;
    EXPECT_EQ(value(3), S(tr::D_FREECAM_NOT_ONLINE));
    enter();
    EXPECT_EQ(rig->free_camera_request, -1);
    EXPECT_EQ(menu->toast_text, S(tr::FREECAM_NOT_ONLINE));
}

TEST_F(Pages, ScreenRowsClampAndShowTheRendererStatus)
{
    menu->open(pages::display_page(rig->display));
    menu->select(2);
    enter();
    // Stops the test if the wrong page is open, since the rows chosen below would then change
    // other settings.
    ASSERT_EQ(menu->top_title(), S(tr::D_SCREEN));
    rig->s.brightness = 150;
    menu->select(2);
    right();
    EXPECT_EQ(rig->s.brightness, 150);
    rig->s.gamma = 50;
    menu->select(3);
    left();
    EXPECT_EQ(rig->s.gamma, 50);

    // The status appears only on a row that asks for something the renderer cannot give:
    // brightness 105 gets the notice, while 100, the neutral value, gets none.
    rig->colours_unavailable = true;
    rig->s.gamma = 100;
    rig->s.brightness = 105;
    EXPECT_EQ(row(2).status(), S(tr::D_NOT_WITH_RENDERER));
    rig->s.brightness = 100;
    EXPECT_EQ(row(2).status(), "");
    EXPECT_FALSE(row(2).status_ok);
}

TEST_F(Pages, SoundStepsAndGains)
{
    rig->s.volume = 100;
    open_on(pages::sound_page(rig->sound), 0);
    right();
    EXPECT_EQ(rig->s.volume, 100);
    left();
    EXPECT_EQ(rig->s.volume, 90);  // no stream: only the setting changes
    EXPECT_TRUE(rig->changed);
    menu->select(1);
    // The gain is the percentage of 256 with the fraction cut off: 50 gives 128, and 10 gives
    // 25.6, kept as 25.
    const std::pair<int, int> gains[] = {{50, 128}, {10, 25}, {0, 0}};
    for (auto [percent, gain] : gains) {
        // Starts one step of 10 above the wanted value, so that a single press left lands on it
        // and publishes the gain.
        rig->s.music_volume = percent + 10;
        left();
        EXPECT_EQ(rig->music_gain.load(), gain);
    }
    menu->select(2);
    left();
    // 90 percent of 256 is 230.4, kept as 230. The music gain stays at the 0 of the last case,
    // which shows that the two rows do not touch each other.
    EXPECT_EQ(rig->effects_gain.load(), 230);
    EXPECT_EQ(rig->music_gain.load(), 0);
}

} // namespace
