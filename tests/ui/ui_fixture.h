// Shared set-up of the menu tests: SDL's dummy video, a software renderer on a surface, and a started menu host.
#pragma once

#include "tests/support/temp_dir.h"
#include "tests/support/ui_assets.h"
#include "ui/menu.h"
#include "ui/tr.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace uitest {

namespace fs = std::filesystem;

inline const char* const kFontDir = zktest::kUiFontDir;
inline const char* const kCjk = zktest::kUiCjkFont;

inline bool fonts_installed()
{
    return zktest::ui_fonts_installed();
}

// An assets folder of the shipped documents with the stand-in fonts (see
// tests/support/ui_assets.h).
inline std::string make_assets(const fs::path& root, const std::string& skip = "", bool cjk = false)
{
    return zktest::make_ui_assets(root, fs::path(ZK_SOURCE_DIR) / "assets", skip, cjk);
}

// SDL with the dummy video driver: a hidden window for sizes and text input,
// and SDL's software renderer drawing into a surface of the same size.
class Screen {
public:
    explicit Screen(int w = 1280, int h = 720)
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_Init(SDL_INIT_VIDEO);
        window = SDL_CreateWindow("menu test", 0, 0, w, h, SDL_WINDOW_HIDDEN);
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~Screen()
    {
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // The surface's pixel at (x, y) as 0xRRGGBB.
    Uint32 rgb(int x, int y) const
    {
        Uint32 p = static_cast<const Uint32*>(surface->pixels)[y * (surface->pitch / 4) + x];
        return p & 0xFFFFFF;
    }
    void clear(Uint8 r, Uint8 g, Uint8 b)
    {
        SDL_SetRenderDrawColor(renderer, r, g, b, 255);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_RenderClear(renderer);
    }

    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
};

// A started host on the test screen, with a clock and a mouse button of the test's own.
class UiMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fonts_installed())
            GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
        tr::current_language = 0;
        screen = std::make_unique<Screen>();
        menu = std::make_unique<game_menu>();
        menu->clock = [this] { return ticks; };
        menu->left_button_held = [this] { return left_held; };
        ASSERT_TRUE(menu->start(screen->window, screen->renderer, make_assets(dir.path())));
    }
    void TearDown() override
    {
        menu.reset();
        screen.reset();
        tr::current_language = 0;
    }

    static SDL_Event key(SDL_Keycode k, bool repeat = false)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        e.key.repeat = repeat ? 1 : 0;
        return e;
    }
    static SDL_Event pad(Uint8 button)
    {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = button;
        return e;
    }
    static SDL_Event axis(Uint8 which, Sint16 value)
    {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = which;
        e.caxis.value = value;
        return e;
    }
    static SDL_Event mouse(Uint32 type, int x, int y)
    {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        return e;
    }
    // The centre of an element of a document, in window pixels.
    static SDL_Point centre(Rml::Element* e)
    {
        Rml::Vector2f p = e->GetAbsoluteOffset(Rml::BoxArea::Border);
        Rml::Vector2f s = e->GetBox().GetSize(Rml::BoxArea::Border);
        return {int(p.x + s.x / 2), int(p.y + s.y / 2)};
    }
    Rml::Element* menu_element(const std::string& id) { return menu->ui->menu_doc->GetElementById(id); }
    Rml::Element* overlay_element(const std::string& id) { return menu->ui->overlay_doc->GetElementById(id); }
    std::string png_path(const std::string& name) const
    {
        fs::create_directories(fs::path(ZK_BINARY_DIR) / "tests" / "ui" / "pictures");
        return (fs::path(ZK_BINARY_DIR) / "tests" / "ui" / "pictures" / name).string();
    }

    zktest::TempDir dir;
    std::unique_ptr<Screen> screen;
    std::unique_ptr<game_menu> menu;
    std::uint64_t ticks = 1000;
    bool left_held = false;
};

} // namespace uitest
