// Screenshot names: the first free number, a counter that only grows.
#include "app/presentation.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(Screenshots, TakeTheFirstFreeNumberAndNeverGoBack)
{
    zktest::TempDir dir;
    const std::string folder = dir.file("Screenshots");
    std::filesystem::create_directories(folder);
    zktest::write_text(folder + "/zk4_0001.png", "x");
    zktest::write_text(folder + "/zk4_0002.png", "x");
    Screenshots shots(folder);
    const std::string third = shots.next_path();
    EXPECT_EQ(third, folder + "/zk4_0003.png");
    EXPECT_EQ(shots.next_path(), folder + "/zk4_0004.png");
    // A new run starts again at 1 and skips what is there.
    Screenshots again(folder);
    EXPECT_EQ(again.next_path(), folder + "/zk4_0003.png");
}

TEST(Screenshots, FromTheLastFourDigitNumberOnTheNameIsUsedAsItIs)
{
    zktest::TempDir dir;
    Screenshots shots(dir.path().string());
    std::string path;
    for (int i = 0; i < 10000; ++i)
        path = shots.next_path();
    EXPECT_EQ(path, dir.path().string() + "/zk4_10000.png");
}

TEST(PictureRect, TheShapeLimitsTheHeightThePictureItsWidth)
{
    // A 4:3 picture in a 16:9 window at 16:9: full height, centred.
    FRect r = picture_rect(1920, 1080, 16.0f / 9, 640, 480);
    EXPECT_FLOAT_EQ(r.h, 1080);
    EXPECT_FLOAT_EQ(r.w, 1440);
    EXPECT_FLOAT_EQ(r.x, 240);
    EXPECT_FLOAT_EQ(r.y, 0);
    // A 16:9 picture at 4:3 in a square window: the height follows the ratio.
    r = picture_rect(1200, 1200, 4.0f / 3, 854, 480);
    EXPECT_FLOAT_EQ(r.h, 900);
    EXPECT_FLOAT_EQ(r.y, 150);
}

} // namespace
