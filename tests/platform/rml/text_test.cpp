// Font faces from files and the per-language fallback order, glyph by glyph.
#include "tests/platform/rml/rml_fixture.h"

#include <fstream>
#include <string>

namespace {

using rmltest::kBase;
using rmltest::RmlTest;
using Rml::Style::FontStyle;
using Rml::Style::FontWeight;

const std::string kKorean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4";           // Korean, in Hangul
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99"; // Japanese, kanji and kana

// The menus' own lists: each language's preferred family first.
const Rml::StringList kKoreanOrder = {"Noto Sans KR", "Noto Sans JP", "Noto Sans SC", "Noto Sans TC", "Noto Sans Cyr"};
const Rml::StringList kJapaneseOrder = {"Noto Sans JP", "Noto Sans SC", "Noto Sans TC", "Noto Sans KR",
                                        "Noto Sans Cyr"};

class FontTest : public RmlTest {
protected:
    void SetUp() override
    {
        RmlTest::SetUp();
        RMLTEST_NEED_FONT(rmltest::kDejaVuSans);
        RMLTEST_NEED_FONT(rmltest::kDejaVuSerif);
        RMLTEST_NEED_FONT(rmltest::kNotoCjk);
        ASSERT_TRUE(Rml::LoadFontFace(rmltest::kDejaVuSans));
        // Both language faces come from one collection; the families are the menus' names.
        ASSERT_TRUE(Rml::LoadFontFace(rmltest::kNotoCjk, rmltest::kCjkKorean, "Noto Sans KR", FontStyle::Normal,
                                      FontWeight(500), true));
        ASSERT_TRUE(Rml::LoadFontFace(rmltest::kNotoCjk, rmltest::kCjkJapanese, "Noto Sans JP", FontStyle::Normal,
                                      FontWeight(500), true));
    }

    // The faces that draw one text element, glyph run by glyph run.
    std::vector<std::string> faces_of(const std::string& text)
    {
        auto* doc = document(std::string(kBase) + "#t { width: 1000px; }", "<div id='t'>" + text + "</div>");
        std::vector<std::string> out;
        if (!doc)
            return out;
        auto* t = dynamic_cast<Rml::ElementText*>(doc->GetElementById("t")->GetFirstChild());
        for (const auto& line : t->GetLines())
            for (const auto& run : line.runs)
                out.push_back(run.face->family() + "#" + std::to_string(run.face->face_index()));
        doc->Close();
        return out;
    }
};

TEST_F(FontTest, EachLanguageTakesItsOwnFaceFromTheSameLists)
{
    Rml::SetPreferredFallbackFamilies(kKoreanOrder);
    EXPECT_EQ(faces_of(kKorean), (std::vector<std::string>{"noto sans kr#1"}));
    // Latin stays in the element's own face; only the missing glyphs fall back.
    EXPECT_EQ(faces_of("Game " + kKorean + " ok"),
              (std::vector<std::string>{"dejavu sans#0", "noto sans kr#1", "dejavu sans#0"}));
    Rml::SetPreferredFallbackFamilies(kJapaneseOrder);
    EXPECT_EQ(faces_of(kJapanese), (std::vector<std::string>{"noto sans jp#0"}));
    // The Japanese face has Hangul too: the order, not the script, decides.
    EXPECT_EQ(faces_of(kKorean), (std::vector<std::string>{"noto sans jp#0"}));

    // A change of language reaches a standing document once the font
    // resources are released, without touching its markup.
    auto* doc = document(kBase, "<div id='t'>" + kKorean + "</div>");
    ASSERT_NE(doc, nullptr);
    auto* text = dynamic_cast<Rml::ElementText*>(doc->GetElementById("t")->GetFirstChild());
    EXPECT_EQ(text->GetLines()[0].runs[0].face->family(), "noto sans jp");
    Rml::SetPreferredFallbackFamilies(kKoreanOrder);
    Rml::ReleaseFontResources();
    EXPECT_EQ(text->GetLines()[0].runs[0].face->family(), "noto sans kr");
}

TEST_F(FontTest, TheOrderIsConsultedForEachMissingGlyph)
{
    ASSERT_TRUE(Rml::LoadFontFace(rmltest::kDejaVuSerif, "Latin Only", FontStyle::Normal, FontWeight::Auto, true));
    Rml::SetPreferredFallbackFamilies({"LATIN ONLY", "noto sans kr"});
    // An element whose own family is not loaded takes every glyph from the
    // list: Latin from the first family, Hangul from the next that has it.
    auto* doc = document(std::string(kBase) + "#t { font-family: Missing Family; }",
                         "<div id='t'>A" + kKorean + "B</div>");
    ASSERT_NE(doc, nullptr);
    auto* t = dynamic_cast<Rml::ElementText*>(doc->GetElementById("t")->GetFirstChild());
    ASSERT_EQ(t->GetLines().size(), 1u);
    std::vector<std::string> faces;
    for (const auto& run : t->GetLines()[0].runs)
        faces.push_back(run.face->family());
    EXPECT_EQ(faces, (std::vector<std::string>{"latin only", "noto sans kr", "latin only"}));
    // With no order given, fallback faces are tried in the order they were loaded.
    Rml::SetPreferredFallbackFamilies({});
    Rml::Element* holder = doc->GetElementById("t");
    holder->SetInnerRML(kKorean);
    context->Update();
    auto* again = dynamic_cast<Rml::ElementText*>(holder->GetFirstChild());
    EXPECT_EQ(again->GetLines()[0].runs[0].face->family(), "noto sans kr");
}

TEST_F(FontTest, FacesMatchFamilyWeightAndStyle)
{
    RMLTEST_NEED_FONT(rmltest::kDejaVuSansBold);
    ASSERT_TRUE(Rml::LoadFontFace(rmltest::kDejaVuSansBold));
    Rml::FontEngine* fonts = Rml::GetFontEngine();
    const Rml::FontFace* regular = fonts->match("dejavu sans", FontWeight::Normal, FontStyle::Normal);
    const Rml::FontFace* bold = fonts->match("dejavu sans", FontWeight::Bold, FontStyle::Normal);
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(regular->weight(), FontWeight::Normal);
    EXPECT_EQ(bold->weight(), FontWeight::Bold);
    EXPECT_EQ(fonts->match("dejavu sans", FontWeight(600), FontStyle::Normal), bold);
    EXPECT_EQ(fonts->match("nothing, dejavu sans", FontWeight(300), FontStyle::Italic), regular);
    EXPECT_EQ(fonts->match("nothing", FontWeight::Normal, FontStyle::Normal), nullptr);
    EXPECT_EQ(fonts->match("noto sans kr", FontWeight::Bold, FontStyle::Normal)->weight(), FontWeight(500));

    // Family, weight and style from the file when not given.
    ASSERT_TRUE(Rml::LoadFontFace(rmltest::kNotoCjk, rmltest::kCjkKorean, false));
    const Rml::FontFace* cjk = fonts->match("noto sans cjk kr", FontWeight::Normal, FontStyle::Normal);
    ASSERT_NE(cjk, nullptr);
    EXPECT_FALSE(cjk->is_fallback());
    EXPECT_EQ(cjk->face_index(), 1);

    // The bold face makes the same text wider.
    auto* doc = document(std::string(kBase) + "#b { font-weight: bold; } div { width: 1000px; }",
                         "<div id='n'>Versus</div><div id='b'>Versus</div>");
    ASSERT_NE(doc, nullptr);
    auto* n = dynamic_cast<Rml::ElementText*>(doc->GetElementById("n")->GetFirstChild());
    auto* b = dynamic_cast<Rml::ElementText*>(doc->GetElementById("b")->GetFirstChild());
    EXPECT_EQ(b->GetLines()[0].runs[0].face, bold);
    EXPECT_GT(b->GetLines()[0].width, n->GetLines()[0].width);
}

TEST_F(RmlTest, FontFilesThatCannotBeLoadedSaySo)
{
    EXPECT_FALSE(Rml::LoadFontFace("/nowhere/BarlowCondensed-Medium.ttf"));
    EXPECT_TRUE(system.logged("BarlowCondensed-Medium.ttf can't be opened"));
    const std::string empty = testing::TempDir() + "rml_empty_face.ttf";
    std::ofstream(empty, std::ios::binary).close();
    EXPECT_FALSE(Rml::LoadFontFace(empty));
    EXPECT_TRUE(system.logged("rml_empty_face.ttf is empty"));
    RMLTEST_NEED_FONT(rmltest::kDejaVuSans);
    EXPECT_FALSE(Rml::LoadFontFace(rmltest::kDejaVuSans, 7, false));
    EXPECT_TRUE(system.logged("face 7"));
    EXPECT_EQ(Rml::GetFontEngine()->face_count(), 0u);
}

} // namespace
