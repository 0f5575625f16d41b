// The pages in Korean, Japanese and Chinese with the menus' own fonts, on SDL's
// software renderer at the program's default window size: every row's label
// clear of its value and inside the panel, every help line inside the note at
// the smallest size it may shrink to, and the pages drawn into pictures.
#include "platform/sdl/sdl3.h"
#include "tests/pages/pages_fixture.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kFonts = fs::path(ZK_SOURCE_DIR) / "assets" / "fonts";

// The program's menu host over the fonts setup installs, at the default
// window of the 16:9 shape.
class CjkPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* f : {"BarlowCondensed-Medium.ttf", "NotoSansKR-Medium.ttf", "NotoSansJP-Medium.ttf",
                              "NotoSansSC-Medium.ttf", "NotoSansTC-Medium.ttf"})
            if (!fs::exists(kFonts / f))
                GTEST_SKIP() << (kFonts / f).string() << " is not there (scripts/setup installs the menus' fonts)";
        assets = dir.path() / "assets";
        fs::create_directories(assets / "ui");
        fs::create_directories(assets / "fonts");
        for (const auto& e : fs::directory_iterator(fs::path(ZK_SOURCE_DIR) / "assets" / "ui"))
            fs::copy_file(e.path(), assets / "ui" / e.path().filename());
        for (const auto& e : fs::directory_iterator(kFonts))
            fs::create_symlink(e.path(), assets / "fonts" / e.path().filename());
        screen = std::make_unique<uitest::Screen>(1708, 960);
    }
    // A host started in a language, as the program starts it after choosing one.
    void start(int lang)
    {
        rig.reset();
        menu.reset();
        tr::current_language = lang;
        menu = std::make_unique<game_menu>();
        menu->clock = [this] { return ticks; };
        menu->left_button_held = [] { return false; };
        ASSERT_TRUE(menu->start(screen->window, screen->renderer, assets.string()));
        rig = std::make_unique<pagestest::Rig>(*menu, dir.path().string());
        rig->window = screen->window;
    }
    void TearDown() override
    {
        rig.reset();
        menu.reset();
        screen.reset();
        tr::current_language = 0;
    }

    void pause() { menu->open(pages::pause_page(rig->pause)); }
    void display() { menu->push(pages::display_page(rig->display)); }
    void controls() { menu->push(pages::controls_page(rig->controls)); }
    void player() { menu->push(pages::player_page(rig->player, 0)); }

    Rml::Element* element(const std::string& id) { return menu->ui->menu_doc->GetElementById(id); }

    // Row i's label and value drawn clear of each other and inside the panel.
    std::string row_faults(int i, const std::string& name)
    {
        std::string out;
        menu->ui->menu_doc->UpdateDocument();
        Rml::Element* rows = element("rows");
        Rml::Element* row = element("r" + std::to_string(i));
        if (!row)
            return out;
        const float right = rows->GetAbsoluteLeft() + rows->GetClientWidth();
        Rml::Element* label = nullptr;
        Rml::Element* value = nullptr;
        for (int c = 0; c < row->GetNumChildren(); ++c) {
            Rml::Element* e = row->GetChild(c);
            if (e->IsClassSet("label"))
                label = e;
            else if (e->IsClassSet("value"))
                value = e;
        }
        const menu_item& it = menu->pages.back().items[size_t(i)];
        const std::string shown = it.value ? name + " = \"" + it.value() + "\"" : name;
        if (label) {
            const float end = label->GetAbsoluteLeft() + label->GetOffsetWidth();
            if (value && end > value->GetAbsoluteLeft())
                out += "\n  " + shown + ": the label runs into its value";
            if (end > right + 0.5f)
                out += "\n  " + shown + ": the label runs past the panel";
        }
        if (value && value->GetAbsoluteLeft() + value->GetOffsetWidth() > right + 0.5f)
            out += "\n  " + shown + ": the value runs past the panel";
        return out;
    }

    // What doesn't fit on the page now on screen, one line per fault: each
    // row with each of the first values its ring steps to, and its help.
    std::string faults(const std::string& page)
    {
        std::string out;
        const size_t depth = menu->pages.size();
        for (int i = 0; i < int(menu->pages.back().items.size()); ++i) {
            menu->select(i);
            const menu_item& it = menu->pages.back().items[size_t(i)];
            const std::string name = page + " row " + std::to_string(i) + " \"" + it.label + "\"";
            out += row_faults(i, name);
            Rml::Element* note = element("note");
            if (std::max(note->GetScrollHeight(), note->GetClientHeight()) > note->GetClientHeight() + 1.5f)
                out += "\n  " + name + ": the help doesn't fit the note: " + it.help;
            // The language row would change the language under the test.
            if (!it.change || it.label == tr::str(tr::G_LANGUAGE))
                continue;
            for (int step = 0; step < 6; ++step) {
                SDL_Event right{};
                right.type = SDL_KEYDOWN;
                right.key.keysym.scancode = SDL_SCANCODE_RIGHT;
                right.key.keysym.sym = SDLK_RIGHT;
                menu->handle_event(right);
                if (menu->pages.size() != depth) {
                    menu->back();
                    break;
                }
                menu->select(i);
                out += row_faults(i, name);
            }
        }
        return out;
    }

    zktest::TempDir dir;
    fs::path assets;
    std::unique_ptr<uitest::Screen> screen;
    std::unique_ptr<game_menu> menu;
    std::unique_ptr<pagestest::Rig> rig;
    std::uint64_t ticks = 1000;
};

TEST_F(CjkPages, EveryRowAndHelpFitsAndThePagesAreDrawn)
{
    struct Page {
        const char* name;
        std::function<void()> open;
    } pages_shown[] = {
        {"pause", [&] { pause(); }},
        {"display", [&] { pause(); display(); }},
        {"picture", [&] { pause(); display(); menu->push(pages::picture_page(rig->picture)); }},
        {"quality", [&] { pause(); display(); menu->push(pages::quality_page(rig->quality)); }},
        {"screen", [&] { pause(); display(); pages::screen_page(*menu, rig->screen); }},
        {"sound", [&] { pause(); menu->push(pages::sound_page(rig->sound)); }},
        {"game", [&] { pause(); menu->push(pages::game_page(rig->game)); }},
        {"version",
         [&] {
             pause();
             menu->push(pages::game_page(rig->game));
             menu->push(pages::version_page(rig->versions));
         }},
        {"cheats", [&] { pause(); pages::cheats_page(*menu, rig->cheats); }},
        {"controls", [&] { pause(); controls(); }},
        {"player", [&] { pause(); controls(); player(); }},
        {"keys", [&] { pause(); controls(); player(); menu->push(pages::keys_page(rig->keys, 0, 0, false)); }},
        {"buttons", [&] { pause(); controls(); player(); menu->push(pages::pad_buttons_page(rig->buttons, 0, 0)); }},
    };
    // The pause menu and two pages under it, kept as pictures to look at.
    const std::vector<std::string> pictured = {"pause", "quality", "controls"};
    const fs::path pictures = fs::path(ZK_BINARY_DIR) / "tests" / "pages" / "pictures";
    fs::create_directories(pictures);
    for (int lang = 1; lang <= 4; ++lang) {
        start(lang);
        const std::string code = tr::languages[lang].code;
        std::string all;
        for (const Page& p : pages_shown) {
            p.open();
            ASSERT_FALSE(menu->pages.empty()) << p.name;
            if (std::find(pictured.begin(), pictured.end(), p.name) != pictured.end()) {
                menu->select(1);
                screen->clear(40, 60, 90);
                menu->draw(false);
                const std::string file = (pictures / ("cjk_" + code + "_" + p.name + ".png")).string();
                EXPECT_TRUE(sdl3::save_png(screen->surface, file.c_str())) << file << ": " << SDL_GetError();
            }
            all += faults(p.name);
        }
        // Values the display pages show only in some states of the shell.
        const std::function<void()> states[] = {
            [&] { rig->busy_level = 2, rig->smooth_busy = true, rig->s.fullscreen = true; },
            [&] { rig->gpu_failed_now = true, rig->gpu_crashed = true; },
            [&] { rig->gpu_crashed = false, rig->next_start = true; },
        };
        for (const auto& state : states) {
            state();
            for (const Page& p : pages_shown)
                if (std::string(p.name) == "picture" || std::string(p.name) == "quality") {
                    p.open();
                    all += faults(p.name);
                }
        }
        menu->close();
        EXPECT_TRUE(all.empty()) << code << ":" << all;
    }
}

} // namespace
