// Prints the UI engine's costs: styling and laying out a 100-row page, and drawing the menus through the SDL render interface.
//
// The drawing half runs the menu host's whole per-frame pass over SDL's
// offscreen video driver, once on SDL's software renderer and once on the
// accelerated one when the machine has it (here Mesa's GL), for three
// scenes: the pause menu's rows, a 100-row page and the versus screen.
// "pass" is the host's draw call (update, walk, geometry, render interface);
// "with SDL" adds SDL's own rasterising of the queued geometry (flushed and
// read back, so the GL driver has finished too); SDL's fill of the whole
// window, the menu's backdrop, is printed first as the floor of that
// figure. Draw calls and textures are counted at the render interface; the
// versus backdrop's five shapes go to SDL directly and are not among them.
#include "platform/rml/rml.h"
#include "tests/support/ui_assets.h"
#include "ui/menu.h"
#include "ui/rml_sdl.h"
#include "ui/tr.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench_clock = std::chrono::steady_clock;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const char* const kSheet = "body, div { display: block; } body { font-family: DejaVu Sans; font-size: 18dp; }"
                           "#rows { width: 900dp; height: 600dp; overflow: hidden; }"
                           ".row { padding: 4dp 12dp; line-height: 24dp; }"
                           ".row.selected { background-color: #ffffff20; }"
                           ".row:hover { background-color: #ffffff10; }"
                           ".value { position: absolute; right: 12dp; }"
                           ".arrow { display: inline-block; width: 16dp; }"
                           ".help { font-size: 14dp; line-height: 18dp; color: #c0c0c0; }";

double ms(bench_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string layout_page()
{
    const std::string help = "Changes how the picture is scaled to the window: the whole picture with black bars, "
                             "filled to the edges, or stretched. The menu remembers it for the next start &amp; "
                             "every game.";
    std::string rml = "<div id='rows'>";
    for (int n = 0; n < 100; ++n) {
        rml += "<div class=\"row" + std::string(n == 3 ? " selected" : "") + "\" id=\"r" + std::to_string(n) +
               "\"><span class=\"label\">Setting number " + std::to_string(n) +
               "</span><span class=\"value\"><span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>Value " +
               std::to_string(n % 7) + "<span class=\"arrow\">&nbsp;&nbsp;&gt;</span></span><div class=\"help\">" +
               help + "</div></div>";
    }
    return rml + "</div>";
}

void bench_layout()
{
    Rml::Initialise();
    Rml::LoadFontFace(kFont);
    Rml::Context* context = Rml::CreateContext("bench", {1920, 1080});
    context->SetDensityIndependentPixelRatio(1.5f);
    std::string rml = std::string("<rml><head><style>") + kSheet + "</style></head><body/></rml>";
    Rml::ElementDocument* doc = context->LoadDocumentFromMemory(rml, "bench.rml");
    doc->Show();
    const std::string markup = layout_page();

    // As the menu host does at every refresh: set the whole markup, then lay out.
    std::vector<double> full, layout_only;
    for (int i = 0; i < 40; ++i) {
        auto t0 = bench_clock::now();
        doc->SetInnerRML(markup);
        doc->UpdateDocument();
        auto t1 = bench_clock::now();
        doc->GetElementById("r3")->SetClass("selected", i % 2 == 0);
        doc->UpdateDocument();
        auto t2 = bench_clock::now();
        full.push_back(ms(t1 - t0));
        layout_only.push_back(ms(t2 - t1));
    }
    Rml::Element* rows = doc->GetElementById("rows");
    int lines = 0;
    Rml::ElementList helps;
    doc->GetElementsByClassName(helps, "help");
    for (Rml::Element* h : helps)
        lines += int(dynamic_cast<Rml::ElementText*>(h->GetFirstChild())->GetLines().size());
    std::printf("rml layout: 100-row page, %d wrapped help lines, scroll height %.0f px\n", lines,
                rows->GetScrollHeight());
    std::printf("rml layout: markup set and laid out  %.3f ms (median of %zu)\n", median(full), full.size());
    std::printf("rml layout: one class changed, laid out again  %.3f ms (median of %zu)\n", median(layout_only),
                layout_only.size());
    Rml::Shutdown();
}

menu_item text_row(tr::text label, tr::text help)
{
    menu_item r;
    r.label = tr::str(label);
    r.help = tr::str(help);
    r.action = [] {};
    return r;
}

// The pause menu's rows as the program shows them outside a match.
menu_page pause_rows()
{
    menu_page p;
    p.items = {text_row(tr::M_RESUME, tr::M_RESUME_HELP), text_row(tr::P_DISPLAY, tr::M_DISPLAY_HELP),
               text_row(tr::P_SOUND, tr::M_SOUND_HELP),   text_row(tr::P_GAME, tr::M_GAME_HELP),
               text_row(tr::G_CUSTOMISE, tr::G_CUSTOMISE_HELP), text_row(tr::M_PROGRESS, tr::M_PROGRESS_HELP),
               text_row(tr::M_ARCADE, tr::M_ARCADE_HELP), text_row(tr::P_ONLINE, tr::M_ONLINE_HELP),
               text_row(tr::P_CONTROLS, tr::M_CONTROLS_HELP), text_row(tr::P_CHEATS, tr::M_CHEATS_ZK4_HELP)};
    p.items[4].value = [] { return tr::str(tr::CU_NOT_HERE); };
    return p;
}

menu_page hundred_rows()
{
    menu_page p;
    p.title = "Settings";
    for (int n = 0; n < 100; ++n) {
        menu_item r;
        r.label = "Setting number " + std::to_string(n);
        r.help = "Changes how the picture is scaled to the window: the whole picture with black bars, filled to "
                 "the edges, or stretched.";
        r.value = [n] { return "Value " + std::to_string(n % 7); };
        r.change = [](int) {};
        p.items.push_back(std::move(r));
    }
    return p;
}

struct Figures {
    double pass_ms = 0;
    double with_sdl_ms = 0;
    double draw_calls = 0;
    std::int64_t textures = 0;
};

class DrawBench {
public:
    DrawBench(SDL_Window* window, SDL_Renderer* renderer, const std::string& assets)
        : window(window), renderer(renderer)
    {
        menu.clock = [this] { return ticks; };
        // The stand-in assets lack the language faces; their complaints are not figures.
        std::fflush(stderr);
        int saved = dup(2);
        FILE* null = std::fopen("/dev/null", "w");
        if (null)
            dup2(fileno(null), 2);
        started = menu.start(window, renderer, assets);
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        if (null)
            std::fclose(null);
    }

    bool ok() const { return started; }
    game_menu menu;

    // One frame as the shell makes it: the game's picture, then the UI pass.
    void frame(Figures* f)
    {
        SDL_SetRenderDrawColor(renderer, 40, 60, 90, 255);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_RenderClear(renderer);
        std::uint64_t calls = menu.ui->render->draw_calls;
        auto t0 = bench_clock::now();
        menu.draw(false);
        auto t1 = bench_clock::now();
        SDL_RenderFlush(renderer);
        Uint32 px = 0;
        SDL_Rect one{0, 0, 1, 1};
        SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &px, 4);
        auto t2 = bench_clock::now();
        ticks += 16;
        if (f) {
            pass.push_back(ms(t1 - t0));
            total.push_back(ms(t2 - t0));
            f->draw_calls += double(menu.ui->render->draw_calls - calls);
        }
    }

    Figures measure(int frames, const std::function<void(int)>& before_frame = {})
    {
        Figures f;
        pass.clear();
        total.clear();
        for (int i = 0; i < 20; ++i) {
            if (before_frame)
                before_frame(i);
            frame(nullptr);
        }
        for (int i = 0; i < frames; ++i) {
            if (before_frame)
                before_frame(i);
            frame(&f);
        }
        f.pass_ms = median(pass);
        f.with_sdl_ms = median(total);
        f.draw_calls /= frames;
        f.textures = menu.ui->render->live_textures;
        return f;
    }

    void resize(int w, int h)
    {
        SDL_SetWindowSize(window, w, h);
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }

    SDL_Window* window;
    SDL_Renderer* renderer;
    std::uint64_t ticks = 1000;

private:
    bool started = false;
    std::vector<double> pass, total;
};

void print(const char* renderer_name, const char* scene, const Figures& f)
{
    std::printf("rml draw [%s]: %-34s pass %.3f ms, with SDL %.3f ms a frame; %.0f draw calls, %lld textures\n",
                renderer_name, scene, f.pass_ms, f.with_sdl_ms, f.draw_calls, static_cast<long long>(f.textures));
}

void bench_drawing(const char* name, Uint32 flags, const std::string& assets)
{
    SDL_Window* window = SDL_CreateWindow("rml bench", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, flags) : nullptr;
    SDL_RendererInfo info{};
    if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0 ||
        ((flags & SDL_RENDERER_ACCELERATED) && (info.flags & SDL_RENDERER_SOFTWARE))) {
        std::printf("rml draw [%s]: skipped, no such renderer here (%s)\n", name, SDL_GetError());
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        return;
    }
    std::string label = std::string(name) + " " + info.name;
    // What SDL alone takes for the menu's backdrop, one translucent fill of
    // the whole window, flushed and read back as a frame is: the floor under
    // the "with SDL" figures at this size.
    {
        std::vector<double> fill;
        for (int i = 0; i < 220; ++i) {
            SDL_SetRenderDrawColor(renderer, 40, 60, 90, 255);
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
            SDL_RenderClear(renderer);
            auto t0 = bench_clock::now();
            SDL_SetRenderDrawColor(renderer, 11, 16, 38, 192);
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
            SDL_RenderFillRect(renderer, nullptr);
            SDL_RenderFlush(renderer);
            Uint32 px = 0;
            SDL_Rect one{0, 0, 1, 1};
            SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &px, 4);
            if (i >= 20)
                fill.push_back(ms(bench_clock::now() - t0));
        }
        std::printf("rml draw [%s]: %-34s %.3f ms a frame\n", label.c_str(), "SDL alone: 1280x720 translucent fill",
                    median(fill));
    }
    {
        DrawBench b(window, renderer, assets);
        if (!b.ok()) {
            std::printf("rml draw [%s]: skipped, the menus did not start\n", label.c_str());
        } else {
            b.menu.open(pause_rows());
            print(label.c_str(), "pause menu, 1280x720", b.measure(200));
            print(label.c_str(), "pause menu, row moved every frame", b.measure(200, [&](int i) {
                b.menu.select(i % 10);
            }));
            b.resize(1920, 1080);
            print(label.c_str(), "pause menu, 1920x1080", b.measure(200));
            b.resize(1280, 720);
            b.menu.open(hundred_rows());
            print(label.c_str(), "100-row page", b.measure(200));
            print(label.c_str(), "100-row page, row moved every frame",
                  b.measure(200, [&](int i) { b.menu.select((i * 7) % 100); }));
            b.menu.close();
            b.menu.show_versus({.left_label = "PLAYER 1", .left_name = "KAGEROU", .right_label = "PLAYER 2",
                                .right_name = "MIRA", .link_text = "Direct · 24 ms", .sub_text = "Both press Start"},
                               3600.0);
            b.ticks += 1000; // past the fade-in
            print(label.c_str(), "versus screen", b.measure(200));
            // Its fade: a new opacity every frame.
            const std::uint64_t start = b.menu.versus_start;
            print(label.c_str(), "versus screen, fading in", b.measure(200, [&](int i) {
                b.ticks = start + std::uint64_t(i % 15) * 16;
            }));
            b.menu.versus_end = b.ticks; // over at the next frame
            b.frame(nullptr);

            // Sizes follow the window: a resize every ten frames, each to a
            // size not seen before, as dragging the window's edge gives.
            b.menu.open(pause_rows());
            std::int64_t most = 0;
            std::string at;
            for (int i = 0; i < 1000; ++i) {
                if (i % 10 == 0) {
                    int w = 960 + 9 * (i / 10);
                    b.resize(w, w * 9 / 16);
                }
                b.frame(nullptr);
                most = std::max(most, b.menu.ui->render->live_textures);
                if (i + 1 == 100 || i + 1 == 250 || i + 1 == 500 || i + 1 == 1000)
                    at += " " + std::to_string(b.menu.ui->render->live_textures) + " at frame " +
                          std::to_string(i + 1) + ";";
            }
            std::printf("rml draw [%s]: 1000 frames, a new size every 10: textures%s at most %lld\n", label.c_str(),
                        at.c_str(), static_cast<long long>(most));
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!fs::exists(kFont) || !zktest::ui_fonts_installed()) {
        std::printf("rml bench: skipped, the DejaVu fonts are not installed\n");
        return 0;
    }
    bench_layout();

    char pattern[] = "/tmp/rml-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::printf("rml draw: skipped, no temporary folder\n");
        return 0;
    }
    const fs::path dir = pattern;
    const std::string assets = zktest::make_ui_assets(dir / "assets", fs::path(ZK_SOURCE_DIR) / "assets");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::printf("rml draw: skipped, SDL's offscreen video does not start (%s)\n", SDL_GetError());
    } else {
        bench_drawing("software", SDL_RENDERER_SOFTWARE, assets);
        bench_drawing("accelerated", SDL_RENDERER_ACCELERATED, assets);
        SDL_Quit();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
