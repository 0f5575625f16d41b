// RML fragments and documents: entities, bad UTF-8, the element tree, queries and attribute changes.
#include "tests/platform/rml/rml_fixture.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using rmltest::RmlTest;

// Joins the text below an element depth first, in document order, so a check doesn't depend on how
// the parser splits the text into nodes.
std::string text_of(Rml::Element* e)
{
    std::string out;
    for (int i = 0; i < e->GetNumChildren(); ++i) {
        Rml::Element* c = e->GetChild(i);
        if (auto* t = dynamic_cast<Rml::ElementText*>(c))
            out += t->GetText();
        else
            out += text_of(c);
    }
    return out;
}

// Entities are decoded once, malformed references stay as written, and bytes that aren't valid
// UTF-8 are replaced.
TEST_F(RmlTest, TextKeepsEntitiesAndRepairsBadBytes)
{
    struct Case {
        const char* markup;
        const char* text;
    };
    // Each bad byte gives one U+FFFD (EF BF BD) of its own, not one for the whole broken sequence:
    // the three bytes of the surrogate give three. "&amp;amp;" shows that the result of decoding
    // isn't decoded again. In a new case, mind that a hex escape swallows any hex digit after it;
    // the z ends the one in "a\xFFz".
    const Case cases[] = {
        {"a&lt;b&gt;&amp;c", "a<b>&c"},
        {"&amp;amp;", "&amp;"},
        {"&lt;&nbsp;&nbsp;", "<\xC2\xA0\xC2\xA0"},
        {"&#65;&#x42;&#x1F600;", "AB\xF0\x9F\x98\x80"},
        {"&quot;&apos;\"'", "\"'\"'"},
        {"&bogus; &#0; &#xD800; &", "&bogus; &#0; &#xD800; &"},
        {"caf\xC3\xA9 \xE7\x81\xAB", "caf\xC3\xA9 \xE7\x81\xAB"},
        {"a\xFFz", "a\xEF\xBF\xBDz"},                      // a byte that starts nothing
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
        {"x\xE3\x81", "x\xEF\xBF\xBD\xEF\xBF\xBD"},        // cut short
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
    };
    auto* doc = document("", "<div id='t'></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* t = doc->GetElementById("t");
    for (const Case& c : cases) {
        // The same element serves every case, since setting the markup drops what the last case
        // left.
        t->SetInnerRML(c.markup);
        EXPECT_EQ(text_of(t), c.text) << c.markup;
    }
    // Attribute values go through the same decoding and repair as text.
    t->SetInnerRML("<span title=\"&lt;x&gt; &amp; \xFF\">s</span>");
    EXPECT_EQ(t->GetFirstChild()->GetAttribute<Rml::String>("title", ""), "<x> & \xEF\xBF\xBD");
}

// A fragment in the shape of the menu's rows, read back through the tree, the classes and the
// attributes.
TEST_F(RmlTest, FragmentBuildsTheTreeTheMenusWrite)
{
    auto* doc = document("", "<div id='rows'></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* rows = doc->GetElementById("rows");
    rows->SetInnerRML("<div class=\"row selected\" id=\"r0\"><span class=\"label\">Game</span>"
                      "<span class=\"value\"><span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>On</span></div>"
                      "<div class=\"row info good\"><span class=\"label\">ok</span></div>"
                      "<div class=\"crlist scrolls\" data-row=\"3\" style=\"height: 220dp;\"> <img class=\"vflag\" "
                      "sprite=\"flag-jp\"/> </div>");
    ASSERT_EQ(rows->GetNumChildren(), 3);
    Rml::Element* r0 = rows->GetChild(0);
    EXPECT_EQ(r0->GetTagName(), "div");
    EXPECT_EQ(r0->GetId(), "r0");
    EXPECT_TRUE(r0->IsClassSet("row"));
    EXPECT_TRUE(r0->IsClassSet("selected"));
    EXPECT_EQ(r0->GetClassNames(), "row selected");
    // The two children are the arrow span and the text "On" after it.
    EXPECT_EQ(r0->GetChild(1)->GetNumChildren(), 2);

    Rml::Element* list = rows->GetChild(2);
    EXPECT_EQ(list->GetAttribute<int>("data-row", -1), 3);
    // An attribute that isn't there returns the caller's default, so -1 here means missing and
    // can't be confused with the row number 3 above.
    EXPECT_EQ(list->GetAttribute<int>("missing", -1), -1);
    EXPECT_EQ(list->GetAttribute<Rml::String>("style", ""), "height: 220dp;");
    // Blanks between tags stay as text for inline layout; the image is its own kind.
    ASSERT_EQ(list->GetNumChildren(), 3);
    EXPECT_NE(dynamic_cast<Rml::ElementText*>(list->GetChild(0)), nullptr);
    auto* img = dynamic_cast<Rml::ElementImage*>(list->GetChild(1));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetAttribute<Rml::String>("sprite", ""), "flag-jp");

    // Setting the markup again replaces every child.
    rows->SetInnerRML("<div id=\"r7\"/>");
    EXPECT_EQ(rows->GetNumChildren(), 1);
    EXPECT_EQ(doc->GetElementById("r0"), nullptr);
    EXPECT_NE(doc->GetElementById("r7"), nullptr);
}

// A fragment is taken whole or not at all. The old span goes too, so a caller can't count on the
// former content surviving a bad string.
TEST_F(RmlTest, MarkupThatDoesNotParseLeavesTheElementEmptyAndSaysSo)
{
    auto* doc = document("", "<div id='t'><span>old</span></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* t = doc->GetElementById("t");
    t->SetInnerRML("<div><span>unclosed</div>");
    EXPECT_EQ(t->GetNumChildren(), 0);
    EXPECT_TRUE(system.logged("doesn't parse"));
}

// Lookup by id, class and selector. The row nested inside r1 is there to tell the child combinator
// from the descendant one.
TEST_F(RmlTest, QueriesFindByIdClassAndSelector)
{
    auto* doc = document("", "<div id='notice'><div class='card'><div class='spin'></div><div class='title'>T</div>"
                             "</div></div><div id='rows'><div class='row' id='r0'/><div class='row selected' id='r1'>"
                             "<div class='row' id='inner'/></div></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* notice = doc->GetElementById("notice");
    ASSERT_NE(notice, nullptr);
    Rml::Element* spin = notice->QuerySelector(".spin");
    ASSERT_NE(spin, nullptr);
    EXPECT_TRUE(spin->IsClassSet("spin"));
    EXPECT_EQ(doc->QuerySelector("#rows .row.selected")->GetId(), "r1");
    EXPECT_EQ(doc->QuerySelector("div.card > .title")->GetParentNode()->GetParentNode(), notice);

    Rml::ElementList found;
    doc->QuerySelectorAll(found, "#rows > .row");
    // Only r0 and r1 are direct children of #rows; the nested row joins them in the descendant
    // query below, which makes three.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->GetId(), "r0");
    doc->QuerySelectorAll(found, "#rows .row");
    // The same list is passed again and holds three, not five, so a query replaces the earlier
    // results instead of adding to them.
    EXPECT_EQ(found.size(), 3u);
    doc->GetElementsByClassName(found, "row");
    EXPECT_EQ(found.size(), 3u);
    doc->QuerySelectorAll(found, ".spin, #r0");
    // A comma joins the matches of both selectors: the spinner and r0.
    EXPECT_EQ(found.size(), 2u);

    // An unsupported selector returns null just as one without a match does, so the log line is
    // what tells the two apart.
    EXPECT_EQ(doc->QuerySelector("div + div"), nullptr);
    EXPECT_TRUE(system.logged("not a selector the engine supports"));
}

// Classes, inline properties and attributes are set and then taken away again. Computed values and
// boxes are read after UpdateDocument, which brings them up to date.
TEST_F(RmlTest, ClassesAttributesAndPropertiesChangeAndGo)
{
    auto* doc = document("div { display: block; } .wide { width: 300px; }", "<div id='panel' style='height: 10px'/>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* panel = doc->GetElementById("panel");
    panel->SetClass("wide", true);
    // Setting a class twice keeps one entry, so a single removal later is enough to clear it.
    panel->SetClass("wide", true);
    EXPECT_EQ(panel->GetClassNames(), "wide");
    doc->UpdateDocument();
    EXPECT_EQ(panel->GetBox().GetSize().x, 300);
    panel->SetClass("wide", false);
    EXPECT_FALSE(panel->IsClassSet("wide"));

    EXPECT_TRUE(panel->SetProperty("border", "2dp #ffffff40"));
    EXPECT_TRUE(panel->SetProperty("visibility", "hidden"));
    // A value or name that isn't known is refused with false and leaves the property as it was:
    // visibility is still hidden after the update.
    EXPECT_FALSE(panel->SetProperty("visibility", "gone"));
    EXPECT_FALSE(panel->SetProperty("colour", "red"));
    doc->UpdateDocument();
    const auto& cv = panel->GetComputedValues();
    EXPECT_EQ(cv.visibility, Rml::Style::Visibility::Hidden);
    // The one shorthand sets both width and colour. 2dp comes out as 2 here, and the alpha 40 in
    // hex is 64.
    EXPECT_EQ(cv.border_width[3], 2);
    EXPECT_EQ(cv.border_color[0], (Rml::Colourb{255, 255, 255, 64}));
    // This height comes from the style attribute in the markup, which the SetProperty calls leave
    // in place.
    EXPECT_EQ(cv.height.value, 10);

    // Removing the shorthand takes off the width and the colour it had set, which fall back to 0
    // and opaque black.
    panel->RemoveProperty("border");
    panel->RemoveProperty("visibility");
    // The class attribute and the class list are one state: writing the attribute sets the
    // classes, and removing it clears them.
    panel->SetAttribute("class", "a b");
    EXPECT_TRUE(panel->IsClassSet("b"));
    panel->RemoveAttribute("class");
    // Dropping the style attribute also drops the height it declared, so the height computes to
    // auto again.
    panel->RemoveAttribute("style");
    panel->SetAttribute("data-row", "5");
    doc->UpdateDocument();
    EXPECT_EQ(panel->GetComputedValues().border_width[3], 0);
    EXPECT_EQ(panel->GetComputedValues().border_color[0], (Rml::Colourb{0, 0, 0, 255}));
    EXPECT_EQ(panel->GetComputedValues().visibility, Rml::Style::Visibility::Visible);
    EXPECT_TRUE(panel->GetComputedValues().height.is_auto());
    EXPECT_FALSE(panel->IsClassSet("b"));
    // The attribute was stored as the text "5" and is converted when read as an int.
    EXPECT_EQ(panel->GetAttribute<int>("data-row", 0), 5);
}

// A colour or opacity only restyles; a size lays out again, also when both come in one update.
TEST_F(RmlTest, PaintChangesRestyleAndSizeChangesLayOutAgain)
{
    auto* doc = document("div { display: block; width: 100px; }", "<div id='a'><span id='t'>text</span></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* a = doc->GetElementById("a");
    Rml::Element* t = doc->GetElementById("t");
    EXPECT_TRUE(a->SetProperty("color", "#ff0000"));
    EXPECT_TRUE(a->SetProperty("opacity", "0.5"));
    // Only paint properties are pending in this update, so the width has to come through it
    // unchanged at 100.
    doc->UpdateDocument();
    EXPECT_EQ(t->GetComputedValues().color, (Rml::Colourb{255, 0, 0, 255})); // inherited by the text's span
    EXPECT_FLOAT_EQ(a->GetComputedValues().opacity, 0.5f);
    EXPECT_EQ(a->GetBox().GetSize().x, 100);
    EXPECT_TRUE(a->SetProperty("opacity", "0.5")); // as it is: nothing to do
    EXPECT_TRUE(a->SetProperty("color", "#00ff00"));
    // The width joins a colour in the same update; the checks below would catch a restyle that
    // skipped the layout, or a layout that skipped the inherited colour.
    EXPECT_TRUE(a->SetProperty("width", "200px"));
    doc->UpdateDocument();
    EXPECT_EQ(a->GetBox().GetSize().x, 200);
    EXPECT_EQ(t->GetComputedValues().color, (Rml::Colourb{0, 255, 0, 255}));
    a->SetClassNames("x y");
    a->SetClassNames("x y");
    EXPECT_EQ(a->GetClassNames(), "x y");
}

// Loading from disk: linked and inline sheets, the title and body attributes, then three files
// that must fail to load.
TEST_F(RmlTest, DocumentsLoadFromFilesWithTheirSheets)
{
    zktest::TempDir dir;
    // The sheet lies beside the document and is linked by its bare name, so the link has to
    // resolve against the document's folder.
    std::filesystem::create_directories(dir.path() / "ui");
    zktest::write_text(dir.file("ui/base.rcss"), "div { display: block; }\n#title { color: #ff0000; }\n");
    zktest::write_text(dir.file("ui/menu.rml"),
                       "<rml><head><title>Menu &amp; more</title><link type=\"text/rcss\" href=\"base.rcss\"/>"
                       "<link type=\"text/rcss\" href=\"gone.rcss\"/>"
                       "<style>#title { color: #00ff00; } .x { nonsense: 1; }</style></head>"
                       "<body id=\"menu\" class=\"lang-en\"><div id=\"title\">PAUSED</div></body></rml>");
    Rml::ElementDocument* doc = context->LoadDocument(dir.file("ui/menu.rml"));
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->IsShown());
    EXPECT_EQ(doc->GetTitle(), "Menu & more");
    EXPECT_EQ(doc->GetId(), "menu");
    EXPECT_TRUE(doc->IsClassSet("lang-en"));
    EXPECT_EQ(context->GetDocument("menu"), doc);
    // The document isn't shown yet, so the test asks for the update itself before reading computed
    // styles.
    doc->UpdateDocument();
    // The inline block comes after the linked sheet, so it wins at equal specificity.
    EXPECT_EQ(doc->GetElementById("title")->GetComputedValues().color, (Rml::Colourb{0, 255, 0, 255}));
    // A missing sheet and an unknown property are only logged; the document still loads and the
    // other rules of the inline block still apply.
    EXPECT_TRUE(system.logged("gone.rcss can't be read"));
    EXPECT_TRUE(system.logged("unknown property 'nonsense'"));

    EXPECT_EQ(context->LoadDocument(dir.file("ui/none.rml")), nullptr);
    zktest::write_text(dir.file("ui/bad.rml"), "<body><div></body>");
    // This file fails because its div is never closed. The plain one below is well formed and
    // fails because its root isn't <rml>.
    EXPECT_EQ(context->LoadDocument(dir.file("ui/bad.rml")), nullptr);
    zktest::write_text(dir.file("ui/plain.rml"), "<html><body/></html>");
    EXPECT_EQ(context->LoadDocument(dir.file("ui/plain.rml")), nullptr);
    EXPECT_TRUE(system.logged("no <rml> element"));
    // The failed loads leave no document behind in the context.
    EXPECT_EQ(context->GetNumDocuments(), 1);
}

} // namespace
