// The UI library's start and stop for the menu host: interfaces, fonts, the context and its three documents.
#include "ui/menu.h"

#include "ui/html.h"
#include "ui/rml_render.h"
#include "ui/rml_sdl.h"
#include "ui/tr.h"

#include <cstdio>

namespace {

// Brings the UI library up for the menu and takes it down again. The start makes the interfaces,
// initialises the library, loads the fonts, then creates the context and loads the documents into
// it. The base faces, the context and the menu document are required; the other faces and
// documents may be missing, and the code carries on without them. The context pointer also records
// who cleans up: once it is set, shutting the library down is the destructor's work.
const char* const kBaseFaces[] = {
    "BarlowCondensed-Medium.ttf",
    "BarlowCondensed-SemiBold.ttf",
    "BarlowCondensed-BoldItalic.ttf",
};

struct LanguageFace {
    const char* file;
    const char* family;
    int weight;
    Rml::Style::FontStyle style;
};

// Fallback faces for the letters the menus' own font lacks, by script.
const LanguageFace kLanguageFaces[] = {
    {"NotoSansKR-Medium.ttf", "Noto Sans KR", 500, Rml::Style::FontStyle::Normal},
    {"NotoSansKR-Bold.ttf", "Noto Sans KR", 700, Rml::Style::FontStyle::Normal},
    {"NotoSansJP-Medium.ttf", "Noto Sans JP", 500, Rml::Style::FontStyle::Normal},
    {"NotoSansJP-Bold.ttf", "Noto Sans JP", 700, Rml::Style::FontStyle::Normal},
    {"NotoSansSC-Medium.ttf", "Noto Sans SC", 500, Rml::Style::FontStyle::Normal},
    {"NotoSansSC-Bold.ttf", "Noto Sans SC", 700, Rml::Style::FontStyle::Normal},
    {"NotoSansTC-Medium.ttf", "Noto Sans TC", 500, Rml::Style::FontStyle::Normal},
    {"NotoSansTC-Bold.ttf", "Noto Sans TC", 700, Rml::Style::FontStyle::Normal},
    {"NotoSansCyr-Medium.ttf", "Noto Sans Cyr", 500, Rml::Style::FontStyle::Normal},
    {"NotoSansCyr-SemiBold.ttf", "Noto Sans Cyr", 600, Rml::Style::FontStyle::Normal},
    {"NotoSansCyr-BoldItalic.ttf", "Noto Sans Cyr", 700, Rml::Style::FontStyle::Italic},
};

// A joystick that SDL has no controller mapping for doesn't count.
bool any_gamepad()
{
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i))
            return true;
    return false;
}

} // namespace

// On failure, failed (which may be null) receives the path of the missing file, or an empty string
// when the context couldn't be made.
bool game_menu::start(SDL_Window* window, SDL_Renderer* renderer, const std::string& assets, std::string* failed)
{
    ui->window = window;
    ui->renderer = renderer;
    ui->system = std::make_unique<SystemInterface_SDL>(window);
    // The painter is built on a reference to the render interface, so on a repeated start the old
    // painter must go before that interface is replaced.
    ui->painter.reset();
    ui->render = std::make_unique<RenderInterface_SDL>(renderer);
    ui->painter = std::make_unique<ui::RmlPainter>(*ui->render);

    // The library uses the system interface while initialising, so it has to be set first.
    Rml::SetSystemInterface(ui->system.get());
    Rml::Initialise();

    // Until a context exists the destructor leaves the library alone, so a
    // failed start shuts it down here.
    auto fail = [failed](const std::string& file) {
        if (failed)
            *failed = file;
        Rml::Shutdown();
        Rml::SetSystemInterface(nullptr);
        return false;
    };
    for (const char* file : kBaseFaces)
        if (!Rml::LoadFontFace(assets + "/fonts/" + file))
            return fail(assets + "/fonts/" + file);
    // The final true registers each face as a fallback, searched for characters the chosen font
    // lacks. A missing one costs only its letters, hence a message and no failure.
    for (const LanguageFace& f : kLanguageFaces)
        if (!Rml::LoadFontFace(assets + "/fonts/" + f.file, f.family, f.style, Rml::Style::FontWeight(f.weight),
                               true))
            std::fprintf(stderr, "menu: %s isn't there: its language's letters not drawn\n", f.file);
    ui->mono_font = Rml::LoadFontFace(assets + "/fonts/JetBrainsMono-SemiBold.ttf", "JetBrains Mono",
                                      Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Auto, false);

    // Sizes are in pixels, which on a high-density display can exceed the window's nominal size.
    // Without window and renderer the context starts at 0 by 0.
    int w = 0, h = 0;
    if (window)
        SDL_GetWindowSizeInPixels(window, &w, &h);
    else if (renderer)
        SDL_GetRendererOutputSize(renderer, &w, &h);
    ui->context = Rml::CreateContext("menu", {w, h});
    if (!ui->context)
        return fail("");

    ui->menu_doc = ui->context->LoadDocument(assets + "/ui/menu.rml");
    if (!ui->menu_doc) {
        if (failed)
            *failed = assets + "/ui/menu.rml";
        // Doesn't go through fail: the context exists by now, so the destructor will shut the
        // library down, and doing it here as well would do it twice.
        return false;
    }
    // SetInnerRML parses its argument as markup, so the translated text is escaped first.
    if (Rml::Element* title = ui->menu_doc->GetElementById("title"))
        title->SetInnerRML(html_escape(tr::str(tr::TITLE_PAUSED)));

    ui->overlay_doc = ui->context->LoadDocument(assets + "/ui/overlay.rml");
    if (ui->overlay_doc) {
        ui->overlay_doc->Show();
        for (const char* id : {"notice", "vs", "banner"})
            if (Rml::Element* e = ui->overlay_doc->GetElementById(id))
                e->SetProperty("visibility", "hidden");
        // Without the mono face the net element falls back on the family of the base faces, which
        // are certain to be loaded at this point.
        if (!ui->mono_font)
            if (Rml::Element* net = ui->overlay_doc->GetElementById("net"))
                net->SetProperty("font-family", "Barlow Condensed");
    }
    ui->screen_doc = ui->context->LoadDocument(assets + "/ui/screen.rml");

    ui->listener.menu = this;
    // Mouseover bubbles, so one listener on each document hears it for all the elements inside.
    ui->menu_doc->AddEventListener(Rml::EventId::Mouseover, &ui->listener);
    if (ui->screen_doc)
        ui->screen_doc->AddEventListener(Rml::EventId::Mouseover, &ui->listener);

    pad_mode = any_gamepad();
    update_hints();
    return true;
}

game_menu::~game_menu()
{
    if (ui && ui->context) {
        // Textures go while the renderer still stands; the library before its interfaces.
        if (ui->painter)
            ui->painter->release_textures();
        // The context owns the documents, so their pointers are dead from here on and are cleared
        // below. The interfaces are members of ui and outlast this body, as Shutdown needs.
        Rml::RemoveContext(ui->context->GetName());
        Rml::Shutdown();
        Rml::SetSystemInterface(nullptr);
        ui->context = nullptr;
        ui->menu_doc = ui->overlay_doc = ui->screen_doc = nullptr;
    }
}

// Does nothing until start has made the painter.
void game_menu::release_textures()
{
    if (ui->painter)
        ui->painter->release_textures();
}
