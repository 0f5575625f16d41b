// The drawing pass's rounded boxes on both of SDL's renderers: square everywhere but the corners, and round there.
#include "tests/ui/renderers.h"
#include "ui/rml_render.h"
#include "ui/rml_sdl.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using uitest::colour_distance;
using uitest::Renderers;

constexpr int kW = 320, kH = 200;

// Two boxes alike but for the radius, 90 pixels apart, on fractional
// positions, and a round dot.
const char* const kPage = R"(<rml><head><style>
body { display: block; position: absolute; left: 0; top: 0; width: 100%; height: 100%; }
div { display: block; position: absolute; width: 120px; height: 60px; left: 20.3px;
      background-color: #f2d14b; border: 3px #ffffff80; }
#round { top: 20.6px; border-radius: 12px; }
#square { top: 110.6px; }
#dot { left: 200px; top: 20px; width: 14px; height: 14px; border-radius: 7px; border-width: 0;
       background-color: #7fd88c; }
</style></head><body><div id="round"/><div id="square"/><div id="dot"/></body></rml>)";

// Written under the build tree (tests/ui/pictures) for looking at.
void save_picture(const std::vector<Uint32>& px, const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(ZK_BINARY_DIR) / "tests" / "ui" / "pictures";
    std::filesystem::create_directories(dir);
    std::vector<Uint32> opaque(px);
    for (Uint32& p : opaque)
        p |= 0xFF000000u;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = kW;
    img.height = kH;
    img.format = PNG_FORMAT_BGRA;
    EXPECT_NE(png_image_write_to_file(&img, (dir / name).string().c_str(), 0, opaque.data(), 0, nullptr), 0);
}

std::vector<Uint32> draw_page(Renderers& screens, SDL_Renderer* renderer)
{
    Rml::Initialise();
    Rml::Context* context = Rml::CreateContext("draw", {kW, kH});
    Rml::ElementDocument* doc = context->LoadDocumentFromMemory(kPage, "page.rml");
    doc->Show();
    context->Update();
    std::vector<Uint32> px;
    {
        RenderInterface_SDL render(renderer);
        ui::RmlPainter painter(render, render.software ? ui::PixelRule::Truncated : ui::PixelRule::Centres);
        Renderers::clear(renderer, 11, 16, 38);
        SDL_SetRenderDrawBlendMode(renderer, render.blend_mode);
        painter.render_context(*context);
        px = screens.read(renderer);
    }
    Rml::Shutdown();
    return px;
}

TEST(RmlPainterCorners, ARoundedBoxIsTheSquareOneButForItsCorners)
{
    Renderers screens(kW, kH);
    std::vector<std::pair<const char*, SDL_Renderer*>> renderers = {{"software", screens.software}};
    if (screens.accelerated)
        renderers.push_back({"accelerated", screens.accelerated});
    else
        std::printf("no accelerated renderer here: the software one only\n");
    for (auto [name, renderer] : renderers) {
        SCOPED_TRACE(name);
        std::vector<Uint32> px = draw_page(screens, renderer);
        save_picture(px, std::string("rounded_corners_") + name + ".png");
        auto at = [&](int x, int y) { return px[size_t(y) * kW + size_t(x)]; };
        const Uint32 page = 0x0B1026;
        // The square box's pixels, as this renderer places them (120 x 60 inside 3-pixel borders).
        int x0 = kW, y0 = kH, x1 = 0, y1 = 0;
        for (int y = 100; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (at(x, y) != page) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
                    y0 = std::min(y0, y - 90), y1 = std::max(y1, y - 90 + 1);
                }
        EXPECT_EQ(x1 - x0, 126);
        EXPECT_EQ(y1 - y0, 66);
        // Pixel for pixel the same away from the corners (12 pixels and one of soft edge).
        int compared = 0;
        for (int y = y0 - 2; y < y1 + 2; ++y)
            for (int x = x0 - 2; x < x1 + 2; ++x) {
                bool corner = (x < x0 + 13 || x >= x1 - 13) && (y < y0 + 13 || y >= y1 - 13);
                if (corner)
                    continue;
                ++compared;
                ASSERT_EQ(at(x, y), at(x, y + 90)) << x << ", " << y;
            }
        EXPECT_GT(compared, 7000);
        // Nothing of the rounded box reaches past the square one's pixels, not even a soft edge.
        for (int y = y0 - 2; y < y1 + 2; ++y)
            for (int x = x0 - 2; x < x1 + 2; ++x) {
                if (x < x0 || x >= x1 || y < y0 || y >= y1) {
                    ASSERT_EQ(at(x, y), page) << x << ", " << y;
                }
            }
        // At the corners: the page shows where the square box has its border.
        for (auto [x, y] : {std::pair{x0, y0}, std::pair{x1 - 1, y0}, std::pair{x1 - 1, y1 - 1}, std::pair{x0, y1 - 1}}) {
            EXPECT_LE(colour_distance(at(x, y), page), 8) << x << ", " << y;
            EXPECT_GT(colour_distance(at(x, y + 90), page), 100) << x << ", " << y;
        }
        // Along the arc the border runs on (10.5 pixels from the arc's centre), then the yellow fill inside it.
        Uint32 border = at(80, y0 + 1), fill = at(80, 50);
        EXPECT_LE(colour_distance(at(x0 + 4, y0 + 4), border), 24);
        EXPECT_LE(colour_distance(at(x0 + 7, y0 + 7), fill), 8);
        EXPECT_LE(colour_distance(at(x1 - 5, y1 - 5), border), 24);
        // The dot: its middle and the middles of its sides green, its corners the page.
        const Uint32 green = 0x7FD88C;
        EXPECT_EQ(at(207, 27), green);
        for (auto [x, y] : {std::pair{207, 21}, std::pair{212, 27}, std::pair{207, 32}, std::pair{201, 27}})
            EXPECT_LE(colour_distance(at(x, y), green), 24) << x << ", " << y;
        for (auto [x, y] : {std::pair{200, 20}, std::pair{213, 20}, std::pair{213, 33}, std::pair{200, 33}})
            EXPECT_LE(colour_distance(at(x, y), page), 24) << x << ", " << y;
    }
}

} // namespace
