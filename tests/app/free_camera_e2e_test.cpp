// The free camera in the whole program: on the paused demo, F4 switches it
// on and the keys fly it; every still picture is drawn again from the new
// view, and only the demo's cube, the one model that goes through the
// Quarn, moves as the view says.
#include "tests/app/zk4play_run.h"
#include "tests/firmware/demo/demo_layout.h"
#include "tests/rend/support/picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using rendtest::Spot;

// The cube's faces are the only warm colours below the turning shapes
// (the background is blue); the players' squares are kept out by the
// columns given.
Spot cube(const rendtest::Picture& p, int x0 = 0, int x1 = 640)
{
    auto warm = [](uint32_t c) { return int(c & 0xFF) >= int(c >> 16 & 0xFF) + 40; };
    return rendtest::find_spot(p, warm, x0, 320, x1, p.height);
}

std::string screenshot(const apptest::Zk4play& p, int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "/Screenshots/zk4_%04d.png", n);
    return p.data + name;
}

TEST(Zk4playFreeCamera, FliesTheViewOfTheDemosCubeWhilePaused)
{
    apptest::Zk4play p;
    p.size = "640x480";
    // Lockstep turns of 1/60 s: paused at turn 60; shots with the camera
    // off, on, after D (strafe right) and after W (forward), each held for
    // 20 turns, 1 unit at the camera's speed of 3; going on at the end so
    // that the run reaches its fields.
    const apptest::Run run = p.run({"--fields", "90", "--aspect", "4:3", "--cpu-render"},
                                   "P@1000,F12@1200,F4@1400,F12@1600,D@1800-2133,F12@2400,W@2600-2933,F12@3200,"
                                   "F4@3300,P@3400",
                                   "");
    ASSERT_FALSE(run.timed_out) << run.output;
    ASSERT_EQ(run.status, 0) << run.output << p.log;
    for (int n = 1; n <= 4; ++n)
        ASSERT_TRUE(std::filesystem::exists(screenshot(p, n))) << n << "\n" << p.log;
    const rendtest::Picture off = rendtest::read_png(screenshot(p, 1)), on = rendtest::read_png(screenshot(p, 2));
    const rendtest::Picture right = rendtest::read_png(screenshot(p, 3)), forward = rendtest::read_png(screenshot(p, 4));

    // Switched on, the camera starts at the game's own eye: the cube is
    // where the game put it.
    const Spot a = cube(off, 232, 408), b = cube(on, 232, 408);
    ASSERT_GT(a.pixels, 3000u);
    EXPECT_EQ(b.pixels, a.pixels);
    EXPECT_NEAR(b.x, a.x, 0.5);
    EXPECT_NEAR(b.y, a.y, 0.5);
    EXPECT_EQ(cube(on).pixels, b.pixels);

    // One unit to the right: the cube, 6 ahead, moves left by the focal
    // length over 6 (give or take a turn of the key's hold), on its rows.
    const Spot c = cube(right);
    const double shift = DEMO_MODEL_FOCAL / double(DEMO_MODEL_DISTANCE);
    EXPECT_NEAR(c.x - b.x, -shift, 8.0);
    EXPECT_NEAR(c.y, b.y, 3.0);
    EXPECT_NEAR(double(c.pixels), double(b.pixels), 0.2 * b.pixels);

    // One unit forward: 5 ahead instead of 6, the cube grows by about
    // (6 / 5)^2 and moves away from the middle, 1 to the left and 2 below.
    const Spot d = cube(forward);
    const double nearer = DEMO_MODEL_FOCAL / 5.0 - shift;
    EXPECT_GT(double(d.pixels), 1.2 * c.pixels);
    EXPECT_LT(double(d.pixels), 1.8 * c.pixels);
    EXPECT_NEAR(d.x - c.x, -nearer, 5.0);
    EXPECT_NEAR(d.y - c.y, DEMO_MODEL_DOWN_HALVES / 2.0 * nearer, 5.0);
}

} // namespace
