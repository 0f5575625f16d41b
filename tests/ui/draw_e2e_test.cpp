// zk4play's menus drawn under a virtual X display (on its accelerated renderer there): the pause menu at the window's
// size, again fullscreen at a bigger one, and back at the first, where it must come out exactly as it did.
#include "tests/app/zk4play_run.h"
#include "tests/app/window_shot.h"
#include "tests/support/files.h"
#include "tests/ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Shot {
    int width = 0, height = 0;
    int title_pixels = 0; // the menus' yellow in the top sixth of the left half, where the title is
};

Shot look_at(const std::string& bmp)
{
    const apptest::WindowShot p = apptest::load_window_shot(bmp);
    Shot s{p.w, p.h, 0};
    for (int y = 0; y < p.h / 6; ++y)
        for (int x = 0; x < p.w / 2; ++x) {
            const std::uint8_t* c = &p.rgb[(size_t(y) * size_t(p.w) + size_t(x)) * 3];
            s.title_pixels += std::abs(c[0] - 0xF2) < 30 && std::abs(c[1] - 0xD1) < 30 && std::abs(c[2] - 0x4B) < 30;
        }
    return s;
}

TEST(Zk4playMenuDrawing, ThePauseMenuRedrawsAtANewWindowSizeAndComesBackTheSame)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    apptest::Zk4play p;
    // The pointer starts in the middle of the display, which stays clear of
    // the menu's rows at this width: no row takes the hover when the window fills it.
    p.screen = "1600x720x24";
    const std::string windowed = p.shot("windowed"), full = p.shot("full"), again = p.shot("again");
    // The menu pauses the game, so the picture under it holds still while
    // the window goes fullscreen (F11) and back.
    const apptest::Run run = p.run({"--fields", "30", "--aspect", "4:3"}, "Escape@300,F11@500,F11@800,Escape@1100",
                                   "400:" + windowed + ",700:" + full + ",1000:" + again);
    const std::string& log = p.log;
    ASSERT_FALSE(run.timed_out) << run.output;
    ASSERT_EQ(run.status, 0) << run.output << log;
    ASSERT_TRUE(fs::exists(windowed) && fs::exists(full) && fs::exists(again)) << log;

    const Shot a = look_at(windowed), b = look_at(full);
    EXPECT_EQ(a.width, 640);
    EXPECT_GT(b.width, 640) << log;
    EXPECT_GT(a.title_pixels, 400);
    // The bigger window draws the title bigger: its glyphs were made anew at the new size.
    const double area = double(b.width) * b.height / (640.0 * 360.0);
    EXPECT_GT(b.title_pixels, a.title_pixels * area * 0.6);
    // Back at the first size every pixel is as it was.
    EXPECT_EQ(zktest::read_file(again), zktest::read_file(windowed));
    EXPECT_EQ(log.find("rml: error: RMLUI_ASSERT"), std::string::npos) << log;
}

} // namespace
