// Pictures drawn by the per-frame pass through the SDL backend: a rows page, the overlay's pieces and the versus screen.
//
// Each test writes its picture as a PNG under the build tree
// (tests/ui/pictures) so it can be looked at.
#include "tests/ui/renderers.h"
#include "tests/ui/ui_fixture.h"

#include "ui/html.h"
#include "ui/rml_render.h"
#include "ui/rml_sdl.h"

#include <png.h>

namespace {

using uitest::UiMenu;

// Writes the surface (ARGB8888) as an RGBA PNG for looking at.
bool save_png(SDL_Surface* s, const char* path)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(s->w);
    img.height = png_uint_32(s->h);
    img.format = PNG_FORMAT_BGRA;
    // The renderer's alpha bytes mean nothing on screen: write the picture opaque.
    std::vector<Uint32> px(size_t(s->w) * size_t(s->h));
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            px[size_t(y) * size_t(s->w) + size_t(x)] =
                static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x] | 0xFF000000u;
    return png_image_write_to_file(&img, path, 0, px.data(), 0, nullptr) != 0;
}
using uitest::Screen;

int red(Uint32 c)
{
    return int(c >> 16 & 255);
}
int green(Uint32 c)
{
    return int(c >> 8 & 255);
}
int blue(Uint32 c)
{
    return int(c & 255);
}

bool near_colour(Uint32 c, int r, int g, int b, int tolerance = 6)
{
    return std::abs(red(c) - r) <= tolerance && std::abs(green(c) - g) <= tolerance &&
           std::abs(blue(c) - b) <= tolerance;
}

// Pixels inside a box that differ from the box's most common colour: text drawn there.
int ink_in(const Screen& s, Rml::Element* e)
{
    Rml::Vector2f p = e->GetAbsoluteOffset(Rml::BoxArea::Border);
    Rml::Vector2f z = e->GetBox().GetSize(Rml::BoxArea::Border);
    Uint32 bg = s.rgb(int(p.x) + 1, int(p.y) + 1);
    int n = 0;
    for (int y = int(p.y); y < int(p.y + z.y); ++y)
        for (int x = int(p.x); x < int(p.x + z.x); ++x)
            if (!near_colour(s.rgb(x, y), red(bg), green(bg), blue(bg), 40))
                ++n;
    return n;
}

menu_page sample_page(int& volume)
{
    menu_page p;
    p.title = "Sound";
    p.note = "Sound settings.";
    menu_item head;
    head.label = "Volumes";
    head.info = true;
    head.heading = true;
    menu_item vol;
    vol.label = "Volume";
    vol.key = "vol";
    vol.help = "How loud the whole game plays.";
    vol.value = [&volume] { return std::to_string(volume) + "%"; };
    vol.change = [&volume](int d) { volume = std::clamp(volume + 10 * d, 0, 100); };
    menu_item music = vol;
    music.label = "Music";
    music.key = "music";
    menu_item back;
    back.label = "Back";
    back.action = [] {};
    p.items = {head, vol, music, back};
    return p;
}

TEST_F(UiMenu, DrawsARowsPage)
{
    int volume = 80;
    menu_page root;
    root.title = "PAUSED";
    root.items.push_back(menu_item{});
    root.items[0].label = "Resume";
    menu->open(std::move(root));
    menu->push(sample_page(volume));
    screen->clear(40, 120, 40); // the game's picture under the menu
    menu->draw(false);
    ASSERT_TRUE(save_png(screen->surface, png_path("menu_rows.png").c_str()));

    Rml::Element* sel = menu_element("r1");
    ASSERT_TRUE(sel->IsClassSet("selected"));
    SDL_Point c = UiMenu::centre(sel);
    // The selected row's band in the menus' yellow, with dark text on it.
    EXPECT_TRUE(near_colour(screen->rgb(int(sel->GetAbsoluteLeft()) + 3, c.y), 0xf2, 0xd1, 0x4b));
    EXPECT_GT(ink_in(*screen, sel), 150);
    // Every other row and the note carry legible text too.
    for (const char* id : {"r0", "r2", "r3", "note", "title", "crumb", "hint"})
        EXPECT_GT(ink_in(*screen, menu_element(id)), 60) << id;
    // Away from the panel the game shows through the dimmed backdrop.
    Uint32 bg = screen->rgb(1260, 700);
    EXPECT_LT(green(bg), 120);
    EXPECT_GT(green(bg), red(bg));
}

TEST_F(UiMenu, DrawsTheToastNoticeAndBannerOverTheGame)
{
    menu->toast("Saved.", 3);
    menu->show_banner("WAITING FOR PLAYER 2", "to press Start", "+");
    screen->clear(40, 40, 120);
    menu->draw(false);
    ASSERT_TRUE(save_png(screen->surface, png_path("overlay_toast.png").c_str()));
    Rml::Element* toast_span = overlay_element("toast")->GetFirstChild();
    ASSERT_NE(toast_span, nullptr);
    EXPECT_GT(ink_in(*screen, toast_span), 40);
    EXPECT_GT(ink_in(*screen, overlay_element("banner")->GetFirstChild()), 100);

    // A notice hides the toast and brings its card with a turning spinner.
    menu->show_notice("CONNECTING", "to the other player", "");
    screen->clear(40, 40, 120);
    menu->draw(false);
    ASSERT_TRUE(save_png(screen->surface, png_path("overlay_notice.png").c_str()));
    Rml::Element* spin = overlay_element("notice")->QuerySelector(".spin");
    ASSERT_NE(spin, nullptr);
    int yellow = 0;
    Rml::Vector2f p = spin->GetAbsoluteOffset(Rml::BoxArea::Border);
    Rml::Vector2f z = spin->GetBox().GetSize(Rml::BoxArea::Border);
    for (int y = int(p.y); y < int(p.y + z.y); ++y)
        for (int x = int(p.x); x < int(p.x + z.x); ++x)
            if (near_colour(screen->rgb(x, y), 242, 209, 75, 30))
                ++yellow;
    EXPECT_GT(yellow, 200);
    EXPECT_EQ(ink_in(*screen, toast_span), 0); // the toast gives way
    EXPECT_GT(ink_in(*screen, overlay_element("notice")->QuerySelector(".title")), 100);
}

TEST_F(UiMenu, DrawsTheVersusScreenAndFadesIt)
{
    Versus v;
    v.left_label = "PLAYER 1";
    v.left_name = "KAGEROU";
    v.right_label = "PLAYER 2";
    v.right_name = "MIRA";
    v.link_text = "Direct · 24 ms";
    v.sub_text = "Both press Start";
    menu->show_versus(v, 3.0);
    std::uint64_t start = ticks;
    ticks = start + 1000;
    menu->draw(false);
    ASSERT_TRUE(save_png(screen->surface, png_path("versus.png").c_str()));
    EXPECT_TRUE(near_colour(screen->rgb(2, 2), 244, 210, 76, 8));
    EXPECT_TRUE(near_colour(screen->rgb(1277, 2), 59, 79, 176, 8));
    EXPECT_TRUE(near_colour(screen->rgb(640, 710), 11, 16, 38, 4));
    EXPECT_TRUE(near_colour(screen->rgb(640, 280), 11, 16, 38, 4));  // the medallion's disc
    EXPECT_TRUE(near_colour(screen->rgb(640 + 67, 280), 255, 255, 255, 20)); // its ring
    Rml::Element* vs = overlay_element("vs");
    for (int i = 0; i < vs->GetNumChildren(); ++i) {
        if (vs->GetChild(i)->IsClassSet("nm")) {
            EXPECT_GT(ink_in(*screen, vs->GetChild(i)), 300);
        }
    }

    // Fading: a quarter of the way through the first 250 ms the backdrop is faint.
    screen->clear(0, 0, 0);
    ticks = start + 62;
    menu->draw(false);
    EXPECT_LT(red(screen->rgb(2, 2)), 100);
    EXPECT_GT(red(screen->rgb(2, 2)), 30);
    // The menu hides it; at its end it is gone for good.
    int volume = 0;
    menu->open(sample_page(volume));
    EXPECT_EQ(vs->GetComputedValues().visibility, Rml::Style::Visibility::Visible);
    menu->draw(false);
    menu->ui->overlay_doc->UpdateDocument();
    EXPECT_EQ(vs->GetComputedValues().visibility, Rml::Style::Visibility::Hidden);
    menu->close();
    ticks = start + 3000;
    menu->draw(false);
    EXPECT_EQ(menu->versus_end, 0u);
}

// The backend's own rules, on a bare software renderer.
TEST(UiRenderInterfaceSdl, SoftwareModeColoursWindingAndScratch)
{
    Screen s(64, 64);
    RenderInterface_SDL r(s.renderer);
    ASSERT_TRUE(r.software);
    s.clear(0, 0, 0);
    SDL_SetRenderDrawBlendMode(s.renderer, r.blend_mode);
    auto draw = [&](std::vector<Rml::Vertex> v, std::vector<int> idx, Rml::TextureHandle tex = 0) {
        auto g = r.CompileGeometry({v.data(), v.size()}, {idx.data(), idx.size()});
        r.RenderGeometry(g, {0, 0}, tex);
        r.ReleaseGeometry(g);
    };
    Rml::ColourbPremultiplied half{128, 64, 0, 128};
    // Anticlockwise and clockwise triangles: both drawn.
    draw({{{0, 0}, half, {}}, {{0, 20}, half, {}}, {{20, 0}, half, {}}}, {0, 1, 2});
    EXPECT_EQ(r.vertex_capacity, 4u); // 3 vertices grow the scratch to 3 * 1.5
    SDL_Color c = r.vertex_scratch[0].color;
    EXPECT_EQ((std::vector<int>{c.r, c.g, c.b, c.a}), (std::vector<int>{255, 128, 0, 128}));
    draw({{{40, 0}, half, {}}, {{60, 0}, half, {}}, {{40, 20}, half, {}}}, {0, 1, 2});
    EXPECT_TRUE(near_colour(s.rgb(4, 4), 128, 64, 0, 3));
    EXPECT_TRUE(near_colour(s.rgb(44, 4), 128, 64, 0, 3));
    std::vector<Rml::Vertex> ten(10, Rml::Vertex{{0, 0}, half, {}});
    draw(ten, {});
    EXPECT_EQ(r.vertex_capacity, 15u);
    std::vector<Rml::Vertex> twelve(12, Rml::Vertex{{0, 0}, half, {}});
    draw(twelve, {});
    EXPECT_EQ(r.vertex_capacity, 15u);

    // A generated pixel turned back to straight alpha, capped: (200, 100, 0, 100) -> (255, 255, 0, 100).
    std::vector<std::uint8_t> px = {200, 100, 0, 100};
    Rml::TextureHandle tex = r.GenerateTexture({px.data(), px.size()}, {1, 1});
    ASSERT_NE(tex, 0u);
    Rml::ColourbPremultiplied white{255, 255, 255, 255};
    s.clear(0, 0, 0);
    draw({{{0, 40}, white, {0, 0}}, {{20, 40}, white, {1, 0}}, {{20, 60}, white, {1, 1}}, {{0, 60}, white, {0, 1}}},
         {0, 1, 2, 0, 2, 3}, tex);
    EXPECT_TRUE(near_colour(s.rgb(10, 50), 100, 100, 0, 3));
    r.ReleaseTexture(tex);
    EXPECT_EQ(r.GenerateTexture({px.data(), 3}, {1, 1}), 0u); // a short source makes no texture

    // The scissor set while disabled takes effect only when enabled.
    s.clear(0, 0, 0);
    r.SetScissorRegion({{0, 0}, {10, 10}});
    Rml::ColourbPremultiplied solid{0, 255, 0, 255};
    std::vector<Rml::Vertex> quad = {{{0, 0}, solid, {}}, {{64, 0}, solid, {}}, {{64, 64}, solid, {}},
                                     {{0, 64}, solid, {}}};
    draw(quad, {0, 1, 2, 0, 2, 3});
    EXPECT_EQ(s.rgb(30, 30), 0x00FF00u);
    s.clear(0, 0, 0);
    r.EnableScissorRegion(true);
    draw(quad, {0, 1, 2, 0, 2, 3});
    r.EnableScissorRegion(false);
    EXPECT_EQ(s.rgb(5, 5), 0x00FF00u);
    EXPECT_EQ(s.rgb(30, 30), 0u);
}

} // namespace

namespace {

// A page with its own RML: a picture box drawn under the documents, and refreshes held while the pass draws.
TEST_F(UiMenu, PagePictureAndRefreshesDuringThePass)
{
    int renders = 0, pictures = 0;
    SDL_FRect seen{};
    menu_page p;
    p.title = "Look";
    p.items.resize(1);
    p.html = [&renders](int sel, bool) {
        ++renders;
        return "<div " + menu_row_attrs(0, sel, "") +
               " style=\"position: absolute; left: 0; top: 0; width: 50px; height: 20px;\">x</div>"
               "<div id=\"picture\" style=\"position: absolute; left: 100px; top: 50px; width: 200px; "
               "height: 100px;\"></div>";
    };
    p.picture = [&](SDL_Renderer* r, const SDL_FRect& box) {
        ++pictures;
        seen = box;
        SDL_SetRenderDrawColor(r, 255, 0, 255, 255);
        SDL_RenderFillRectF(r, &box);
        menu->refresh(); // held: it runs at the next frame
    };
    p.redraw_on_resize = true;
    menu->open(std::move(p));
    EXPECT_EQ(renders, 1);
    screen->clear(0, 0, 0);
    menu->draw(false);
    ASSERT_TRUE(save_png(screen->surface, png_path("page_picture.png").c_str()));
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(renders, 1);
    EXPECT_TRUE(menu->redraw_wanted);
    EXPECT_FLOAT_EQ(seen.x, 100);
    EXPECT_FLOAT_EQ(seen.w, 200);
    EXPECT_EQ(screen->rgb(150, 100), 0xFF00FFu); // the screen's background is transparent over the picture
    menu->draw(false);
    EXPECT_EQ(renders, 2);

    // A later re-render asked for by time; the earliest request wins.
    menu->redraw_wanted = false;
    menu->pages.back().picture = nullptr;
    menu->rerender_at = ticks + 4000;
    menu->draw(false);
    EXPECT_EQ(renders, 2);
    ticks += 4000;
    menu->draw(false);
    EXPECT_EQ(renders, 3);
    EXPECT_EQ(menu->rerender_at, 0u);
}

// Letters the menus' font lacks come from the language faces, in the language's order.
TEST(UiMenuFallback, JapaneseRowsAreDrawnFromTheFallbackFace)
{
    if (!uitest::fonts_installed() || !std::filesystem::exists(uitest::kCjk))
        GTEST_SKIP() << "the DejaVu or Noto CJK fonts are not installed";
    Screen s;
    zktest::TempDir dir;
    game_menu m;
    ASSERT_TRUE(m.start(s.window, s.renderer, uitest::make_assets(dir.path(), "", true)));
    tr::current_language = 2;
    m.update_hints();
    menu_page p;
    p.title = "ゲーム";
    p.items.resize(2);
    p.items[0].label = "言語";
    p.items[0].value = [] { return std::string("日本語"); };
    p.items[0].change = [](int) {};
    p.items[1].label = "戻る";
    m.open(std::move(p));
    s.clear(0, 0, 0);
    m.draw(false);
    tr::current_language = 0;
    ASSERT_TRUE(save_png(s.surface, (std::filesystem::path(ZK_BINARY_DIR) / "tests" / "ui" / "pictures" /
                                           "menu_japanese.png")
                                              .string()
                                              .c_str()));
    EXPECT_GT(ink_in(s, m.ui->menu_doc->GetElementById("r0")), 300);
    EXPECT_GT(ink_in(s, m.ui->menu_doc->GetElementById("r1")), 100);
}

} // namespace

namespace {

// During a match: the net status table, an unlock card slid in, and the player card panels beside the picture.
TEST_F(UiMenu, DrawsTheMatchOverlay)
{
    net_stats = NetStats{};
    net_stats.name = "KAGEROU";
    net_stats.ping_ms = 24;
    net_stats.delay = 2;
    net_stats.rollback = 1;
    net_stats.detailed = true;
    net_stats.jitter_ms = 2;
    net_stats.rollback_avg = 0.4;
    net_stats.frame_ms = 3.2;
    menu->show_net_stats();
    menu->add_unlock_card({"3", "kyu", "Rank up", "3 kyu", "KAGEROU", false});
    PlayerCardPanel sides[2] = {{true, "KAGEROU", "3", "kyu", "3 kyu", "12 - 4", false},
                                {true, "MIRA", "1", "dan", "1st dan", "30 - 2", false}};
    menu->show_player_cards(1, false, sides, 160, 0, 960, 720, false);
    menu->draw(false);
    ticks += 400; // past the slide-in
    screen->clear(30, 90, 30);
    menu->draw(false);
    ASSERT_TRUE(save_png(screen->surface, png_path("match_overlay.png").c_str()));
    net_stats = NetStats{};
    Rml::Element* net = overlay_element("net");
    ASSERT_EQ(net->GetNumChildren(), 2);
    EXPECT_GT(ink_in(*screen, net->GetChild(1)), 300);
    Rml::Element* card = overlay_element("uc1");
    ASSERT_NE(card, nullptr);
    EXPECT_FLOAT_EQ(card->GetComputedValues().opacity, 1.0f);
    EXPECT_GT(ink_in(*screen, card), 300);
    Rml::Element* name = overlay_element("panels")->QuerySelector(".cname");
    ASSERT_NE(name, nullptr);
    EXPECT_GT(ink_in(*screen, name), 100);
}

} // namespace

namespace {

// The whole pass on both of SDL's renderers: the premultiplied path and the
// straight one give the same picture of a page with the overlay over it.
TEST(UiMenuRenderers, AMenuLooksTheSameOnTheAcceleratedRendererAsOnTheSoftwareOne)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    uitest::Renderers screens(1280, 720);
    if (!screens.accelerated)
        GTEST_SKIP() << "no accelerated renderer here";
    zktest::TempDir dir;
    const std::string assets = uitest::make_assets(dir.path());
    auto draw = [&](SDL_Window* window, SDL_Renderer* renderer, const char* name) {
        std::uint64_t ticks = 1000;
        game_menu m;
        m.clock = [&ticks] { return ticks; };
        EXPECT_TRUE(m.start(window, renderer, assets));
        int volume = 80;
        m.open(sample_page(volume));
        m.toast("Saved.", 3);
        uitest::Renderers::clear(renderer, 40, 120, 40);
        m.draw(false);
        std::vector<Uint32> px = screens.read(renderer);
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), 1280, 720, 32, 1280 * 4,
                                                            SDL_PIXELFORMAT_ARGB8888);
        save_png(s, (std::filesystem::path(ZK_BINARY_DIR) / "tests" / "ui" / "pictures" / name).string().c_str());
        SDL_FreeSurface(s);
        return px;
    };
    std::vector<Uint32> soft = draw(nullptr, screens.software, "menu_software.png");
    std::vector<Uint32> fast = draw(screens.window, screens.accelerated, "menu_accelerated.png");
    // Edges at fractional positions may fall a pixel apart (the two renderers
    // round them differently); colours may not: every pixel must find its
    // colour at most a pixel away in the other picture.
    int off = 0;
    for (int y = 1; y < 719; ++y)
        for (int x = 1; x < 1279; ++x) {
            int best = 255;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    best = std::min(best, uitest::colour_distance(soft[size_t(y) * 1280 + size_t(x)],
                                                                  fast[size_t(y + dy) * 1280 + size_t(x + dx)]));
            off += best > 3;
        }
    std::printf("software and %s: %d pixels without their colour nearby\n", screens.accelerated_name.c_str(), off);
    EXPECT_LT(off, 20);
}

// Glyph sizes follow the window: dragging its edge through many sizes must
// not pile textures up.
TEST(UiMenuTextures, ManyWindowSizesStayWithinTheGlyphCache)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    uitest::Renderers screens(64, 64);
    SDL_Window* window = SDL_CreateWindow("resized", 0, 0, 1920, 1080, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    ASSERT_NE(window, nullptr);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer, nullptr);
    zktest::TempDir dir;
    {
        game_menu m;
        std::uint64_t ticks = 1000;
        m.clock = [&ticks] { return ticks; };
        ASSERT_TRUE(m.start(window, renderer, uitest::make_assets(dir.path())));
        int volume = 80;
        m.open(sample_page(volume));
        std::size_t most = 0;
        for (int k = 0; k < 40; ++k) {
            SDL_SetWindowSize(window, 1920 + 16 * k, 1080 + 9 * k);
            SDL_PumpEvents();
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            int w = 0, h = 0;
            SDL_GetRendererOutputSize(renderer, &w, &h);
            ASSERT_EQ(w, 1920 + 16 * k);
            m.draw(false);
            ticks += 16;
            most = std::max(most, m.ui->painter->glyphs().texels());
            ASSERT_LE(m.ui->painter->glyphs().texels(), ui::GlyphAtlas::kDefaultBudget) << k;
        }
        // Forty sizes of this page need far more than the cache holds: old sizes went.
        EXPECT_GT(most, ui::GlyphAtlas::kDefaultBudget / 2);
        EXPECT_EQ(std::size_t(m.ui->render->live_textures), m.ui->painter->glyphs().page_count());
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

} // namespace
