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

    // What doesn't fit on the page now on screen, one line per fault.
    std::string faults(const std::string& page)
    {
        std::string out;
        Rml::Element* rows = element("rows");
        const float right = rows->GetAbsoluteLeft() + rows->GetClientWidth();
        const auto& items = menu->pages.back().items;
        for (int i = 0; i < int(items.size()); ++i) {
            menu->select(i);
            menu->ui->menu_doc->UpdateDocument();
            Rml::Element* row = element("r" + std::to_string(i));
            if (!row)
                continue;
            Rml::Element* label = nullptr;
            Rml::Element* value = nullptr;
            for (int c = 0; c < row->GetNumChildren(); ++c) {
                Rml::Element* e = row->GetChild(c);
                if (e->IsClassSet("label"))
                    label = e;
                else if (e->IsClassSet("value"))
                    value = e;
            }
            const std::string name = page + " row " + std::to_string(i) + " \"" + items[size_t(i)].label + "\"";
            if (label) {
                const float end = label->GetAbsoluteLeft() + label->GetOffsetWidth();
                if (value && end > value->GetAbsoluteLeft())
                    out += "\n  " + name + ": the label runs into its value";
                if (end > right + 0.5f)
                    out += "\n  " + name + ": the label runs past the panel";
            }
            if (value && value->GetAbsoluteLeft() + value->GetOffsetWidth() > right + 0.5f)
                out += "\n  " + name + ": the value runs past the panel";
            Rml::Element* note = element("note");
            if (std::max(note->GetScrollHeight(), note->GetClientHeight()) > note->GetClientHeight() + 1.5f)
                out += "\n  " + name + ": the help doesn't fit the note: " + items[size_t(i)].help;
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
        menu->close();
        EXPECT_TRUE(all.empty()) << code << ":" << all;
    }
}

} // namespace
