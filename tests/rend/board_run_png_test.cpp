// board-run --png on the synthetic scene program: every frame it hands over becomes
// a picture through the renderer, with the shapes where the program put them,
// those it sent through the geometry unit among them.
#include "tests/firmware/scene/scene.h"
#include "tests/rend/support/frame_builders.h"
#include "tests/rend/support/picture.h"
#include "tests/rend/support/tool_run.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using rendtest::rgba;

std::string picture_name(unsigned frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06u.png", frame);
    return name;
}

// The Gouraud colour at a pixel centre of the program's first triangle,
// whose corners are blue, green and red at 0x40.
uint32_t corner_blend(unsigned frame, double px, double py)
{
    double dx = frame % 64u;
    double ax = 100 + dx, ay = 100, bx = 140 + dx, by = 160, cx = 180 + dx, cy = 100;
    double area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    double wb = ((px - ax) * (cy - ay) - (cx - ax) * (py - ay)) / area;
    double wc = ((bx - ax) * (py - ay) - (px - ax) * (by - ay)) / area;
    double wa = 1 - wb - wc;
    auto channel = [](double w) { return uint32_t(std::lround(w * 0x40)); };
    return rgba(channel(wc), channel(wb), channel(wa));
}

void expect_near(uint32_t got, uint32_t want)
{
    for (int k = 0; k < 24; k += 8) {
        int g = int((got >> k) & 0xFF), w = int((want >> k) & 0xFF);
        EXPECT_LE(std::abs(g - w), 1) << std::hex << got << " against " << want;
    }
    EXPECT_EQ(got >> 24, 255u);
}

TEST(BoardRunPng, DrawsEveryFrameTheSceneProgramHandsOver)
{
    zktest::TempDir dir;
    std::string pictures = dir.file("png");
    std::string said = dir.file("said.txt");
    ASSERT_EQ(rendtest::run_tool({ZK_BOARD_RUN, "--fields", "4", "--png", pictures, ZK_SCENE_IMAGE}, said), 0)
        << zktest::read_text(said);

    unsigned count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(pictures))
        if (entry.path().extension() == ".png")
            count++;
    ASSERT_GE(count, 2u) << zktest::read_text(said);

    for (unsigned frame = 1; frame <= 2; frame++) {
        SCOPED_TRACE(frame);
        rendtest::Picture p = rendtest::read_png(pictures + "/" + picture_name(frame));
        ASSERT_EQ(p.width, 640);
        ASSERT_EQ(p.height, 480);
        int dx = int(frame % 64u);
        // The translucent strip, 50 x 50 from (200 + dx, 200): white, its
        // alpha not used.
        EXPECT_EQ(p.at(200 + dx, 200), rgba(255, 255, 255));
        EXPECT_EQ(p.at(249 + dx, 249), rgba(255, 255, 255));
        EXPECT_EQ(p.at(199 + dx, 225), rgba(0, 0, 0));
        EXPECT_EQ(p.at(250 + dx, 225), rgba(0, 0, 0));
        // The first triangle's blend of its three corner colours.
        for (auto [x, y] : {std::pair{141, 110}, std::pair{110, 102}, std::pair{170, 101}, std::pair{140, 150}})
            expect_near(p.at(x + dx - 1, y), corner_blend(frame, x + dx - 1 + 0.5, y + 0.5));
        // The green triangle that passes through the geometry unit, from
        // (500, 50), (530, 80), (560, 50).
        for (auto [x, y] : {std::pair{530, 55}, std::pair{503, 51}, std::pair{556, 51}, std::pair{530, 78}})
            EXPECT_EQ(p.at(x, y), rgba(0, 255, 0)) << x << ", " << y;
        for (auto [x, y] : {std::pair{498, 55}, std::pair{530, 82}, std::pair{562, 51}})
            EXPECT_EQ(p.at(x, y), rgba(0, 0, 0)) << x << ", " << y;
        // The geometry unit's model, transformed to (480, 400), (560, 400),
        // (520, 460) and lit: twice its colour 0x204060 plus the ambient 0x20.
        for (auto [x, y] : {std::pair{520, 410}, std::pair{482, 401}, std::pair{558, 401}, std::pair{520, 458}})
            EXPECT_EQ(p.at(x, y), rgba(0x60, 0xA0, 0xE0)) << x << ", " << y;
        for (auto [x, y] : {std::pair{478, 410}, std::pair{520, 462}, std::pair{562, 401}})
            EXPECT_EQ(p.at(x, y), rgba(0, 0, 0)) << x << ", " << y;
        // The background plane, black, far from every shape.
        EXPECT_EQ(p.at(600, 440), rgba(0, 0, 0));
    }
}

} // namespace
