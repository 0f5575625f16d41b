// A few pages drawn by SDL's software renderer into pictures under the build
// folder (tests/ui/pictures), to be looked at by eye.
#include "tests/pages/pages_fixture.h"

#include <png.h>

#include <vector>

namespace {

using pagestest::Pages;

// Copies the surface into tightly packed RGB and returns false if libpng cannot write the file. It
// needs 32-bit pixels with red in bits 16 to 23, green in 8 to 15 and blue in the lowest 8, as the
// shifts below assume.
bool save_png(SDL_Surface* s, const std::string& path)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(s->w);
    img.height = png_uint_32(s->h);
    img.format = PNG_FORMAT_RGB;
    std::vector<png_byte> px(size_t(s->w) * size_t(s->h) * 3);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            // The pitch counts bytes and may include padding, so rows are found with pitch / 4 and
            // not with the width.
            Uint32 p = static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x];
            png_byte* o = &px[(size_t(y) * size_t(s->w) + size_t(x)) * 3];
            o[0] = png_byte(p >> 16);
            o[1] = png_byte(p >> 8);
            o[2] = png_byte(p);
        }
    return png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr) != 0;
}

TEST_F(Pages, DrawsPagesIntoPictures)
{
    // The order matters: the first shot opens the root page, the next two push onto it, and the
    // last closes the menu to start afresh.
    struct Shot {
        const char* file;
        std::function<void()> open;
    } shots[] = {
        {"pages_pause.png", [&] { menu->open(pages::pause_page(rig->pause)); }},
        {"pages_quality.png", [&] { menu->push(pages::quality_page(rig->quality)); }},
        {"pages_keys.png",
         [&] {
             menu->push(pages::keys_page(rig->keys, 0, 0, false));
             menu->select(4);
             menu->activate();  // the capture's prompt shows
         }},
        {"pages_sound.png", [&] {
             menu->close();
             menu->open(pages::sound_page(rig->sound));
         }},
    };
    // 3x at scale 4 cannot be granted in full, so the Quality picture shows the longer
    // antialiasing text.
    rig->s.scale = 4;
    rig->s.antialiasing = 3;
    for (const Shot& shot : shots) {
        shot.open();
        screen->clear(40, 60, 90);
        menu->draw(false);
        ASSERT_TRUE(save_png(screen->surface, png_path(shot.file))) << shot.file;
        // Something of the page was drawn over the plain background.
        int differing = 0;
        // Samples every eighth pixel, 160 x 90 = 14400 points, against the clear colour: 40, 60,
        // 90 is 0x283C5A.
        for (int y = 0; y < 720; y += 8)
            for (int x = 0; x < 1280; x += 8)
                differing += screen->rgb(x, y) != 0x283C5A;
        EXPECT_GT(differing, 100) << shot.file;
    }
}

} // namespace
