// Fuzzes the markup and style-sheet parsers, then styles, lays out and hit-tests what they built.
//
// The input is a style sheet and a markup fragment separated by the first
// NUL byte (without one, both are the whole input). Its first line is also
// tried as a selector and as a style attribute.
#include "platform/rml/rml.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

class Quiet : public Rml::SystemInterface {
public:
    bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

Rml::Context* start()
{
    static Quiet quiet;
    Rml::SetSystemInterface(&quiet);
    Rml::Initialise();
    // Text shaping and line breaking join in when the system's font is there.
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (std::filesystem::exists(font))
        Rml::LoadFontFace(font);
    return Rml::CreateContext("fuzz", {640, 480});
}

std::string without(std::string s, const std::string& cut)
{
    for (size_t pos; (pos = s.find(cut)) != std::string::npos;)
        s.erase(pos, cut.size());
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rml::Context* context = start();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string rcss = nul == std::string::npos ? input : input.substr(0, nul);
    const std::string markup = nul == std::string::npos ? input : input.substr(nul + 1);
    const std::string first_line = input.substr(0, input.find('\n'));

    Rml::check_style_sheet(rcss, "fuzz.rcss");
    Rml::DeclarationList decls;
    Rml::parse_declaration_list(first_line, decls, nullptr);

    // The whole input as a document, then the two parts in a document of our own.
    if (Rml::ElementDocument* doc = context->LoadDocumentFromMemory(input, "fuzz.rml"))
        doc->Close();
    const std::string rml = "<rml><head><style><![CDATA[" + without(rcss, "]]>") + "]]></style></head><body/></rml>";
    Rml::ElementDocument* doc = context->LoadDocumentFromMemory(rml, "fuzz.rml");
    if (!doc)
        return 0;
    doc->Show();
    doc->SetInnerRML(markup);
    context->Update();
    for (int y = 0; y < 480; y += 97)
        for (int x = 0; x < 640; x += 131)
            context->ProcessMouseMove(x, y, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);

    Rml::ElementList found;
    doc->QuerySelectorAll(found, first_line);
    for (Rml::Element* e : found) {
        e->SetScrollTop(float(e->GetScrollHeight()) / 2);
        e->SetAttribute("style", first_line);
        e->SetProperty("width", first_line);
    }
    if (!found.empty()) {
        found[0]->SetInnerRML(markup);
        doc->UpdateDocument();
    }
    std::vector<Rml::PaintItem> order;
    Rml::paint_order(*doc, order);
    context->ProcessMouseLeave();
    doc->Close();
    return 0;
}
