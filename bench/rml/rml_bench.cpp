// Prints how long the UI engine takes to style and lay out a 100-row page with wrapped help text.
#include "platform/rml/rml.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const char* const kSheet = "body, div { display: block; } body { font-family: DejaVu Sans; font-size: 18dp; }"
                           "#rows { width: 900dp; height: 600dp; overflow: hidden; }"
                           ".row { padding: 4dp 12dp; line-height: 24dp; }"
                           ".row.selected { background-color: #ffffff20; }"
                           ".row:hover { background-color: #ffffff10; }"
                           ".value { position: absolute; right: 12dp; }"
                           ".arrow { display: inline-block; width: 16dp; }"
                           ".help { font-size: 14dp; line-height: 18dp; color: #c0c0c0; }";

std::string page()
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    if (!std::filesystem::exists(kFont)) {
        std::printf("rml layout: skipped, %s is not installed\n", kFont);
        return 0;
    }
    Rml::Initialise();
    Rml::LoadFontFace(kFont);
    Rml::Context* context = Rml::CreateContext("bench", {1920, 1080});
    context->SetDensityIndependentPixelRatio(1.5f);
    std::string rml = std::string("<rml><head><style>") + kSheet + "</style></head><body/></rml>";
    Rml::ElementDocument* doc = context->LoadDocumentFromMemory(rml, "bench.rml");
    doc->Show();
    const std::string markup = page();
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };

    // As the menu host does at every refresh: set the whole markup, then lay out.
    std::vector<double> full, layout_only;
    for (int i = 0; i < 40; ++i) {
        auto t0 = clock::now();
        doc->SetInnerRML(markup);
        doc->UpdateDocument();
        auto t1 = clock::now();
        doc->GetElementById("r3")->SetClass("selected", i % 2 == 0);
        doc->UpdateDocument();
        auto t2 = clock::now();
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
    return 0;
}
