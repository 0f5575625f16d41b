// Screenshots' PNG files: the surface's colours in RGBA order, written whole.
#include "platform/sdl/sdl3.h"
#include "tests/rend/support/picture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(Png, WritesTheSurfaceAsItsColoursSay)
{
    zktest::TempDir dir;
    // An ARGB surface: the writer converts it to R, G, B, A bytes.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    const Uint32 colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF, 0xFF123456, 0x00000000};
    // Rows lie pitch bytes apart, so the index steps by pitch / 4 pixels and not by the width of
    // 3.
    for (int i = 0; i < 6; ++i)
        static_cast<Uint32*>(s->pixels)[(i / 3) * (s->pitch / 4) + i % 3] = colours[i];
    const std::string path = dir.file("shot.png");
    ASSERT_TRUE(sdl3::save_png(s, path.c_str())) << SDL_GetError();
    SDL_FreeSurface(s);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    const rendtest::Picture p = rendtest::read_png(path);
    ASSERT_EQ(p.width, 3);
    ASSERT_EQ(p.height, 2);
    // The same colours with red in the lowest byte: ARGB 0xFF123456 becomes 0xFF563412, and alpha
    // stays on top.
    const uint32_t rgba[6] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF, 0xFF563412, 0x00000000};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p.at(i % 3, i / 3), rgba[i]) << i;
}

TEST(Png, AFolderThatIsNotThereFailsAndLeavesNothing)
{
    zktest::TempDir dir;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_ABGR8888);
    const std::string path = dir.file("none/shot.png");
    EXPECT_FALSE(sdl3::save_png(s, path.c_str()));
    SDL_FreeSurface(s);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
    EXPECT_FALSE(sdl3::save_png(nullptr, path.c_str()));
}

} // namespace
