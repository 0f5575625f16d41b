// Layout: block, inline, inline-block, absolute and relative boxes, scrolling and text wrapping.
#include "tests/platform/rml/rml_fixture.h"

#include <cmath>

namespace {

using rmltest::kBase;
using rmltest::RmlTest;
using Rml::BoxArea;
using Rml::Vector2f;

// Gives the top left corner of the border box in absolute coordinates, so an expected position
// adds up the margins, borders and padding of the ancestors on the way down.
Vector2f at(Rml::Element* e)
{
    return e->GetAbsoluteOffset(BoxArea::Border);
}

// Measures over padding and border as well as content, so the sums below add both sides of each
// edge to the content size.
Vector2f size(Rml::Element* e)
{
    return e->GetBox().GetSize(BoxArea::Border);
}

// Block layout in one nested tree: percentages, collapsing margins, auto margins, min and max
// limits and a child that isn't displayed. The expected values are written as sums of the sheet's
// numbers, so changing one length in the sheet means changing each sum it enters.
TEST_F(RmlTest, NestedBlocksTakeTheirBoxes)
{
    auto* doc = document(std::string(kBase) +
                             "body { margin: 0; }"
                             "#panel { margin: 10px 20px; padding: 5px; border-width: 2px; width: 50%; }"
                             "#a { height: 30px; margin-bottom: 12px; }"
                             "#b { height: 10%; margin-top: 8px; padding-left: 10%; }"
                             "#c { width: 200px; height: 20px; margin: 0 auto; }"
                             "#d { width: 200px; height: 20px; margin-left: auto; }"
                             "#e { height: 10px; min-width: 700px; max-height: 4px; }"
                             "#gone { display: none; height: 500px; }",
                         "<div id='panel'><div id='a'/><div id='gone'/><div id='b'/><div id='c'/><div id='d'/>"
                         "<div id='e'/></div>");
    // An assertion rather than an expectation, because the lines after it dereference the
    // document.
    ASSERT_NE(doc, nullptr);
    Rml::Element* panel = doc->GetElementById("panel");
    // 50% of the 1280 context for the content box; edges outside it.
    EXPECT_EQ(size(panel), (Vector2f{640 + 14, 30 + 12 + 0 + 20 + 20 + 4 + 14}));
    // The body's margin is zeroed in the sheet, so the panel's own margins alone give its
    // position.
    EXPECT_EQ(at(panel), (Vector2f{20, 10}));
    Rml::Element* a = doc->GetElementById("a");
    // Panel margin, border and padding add up: 20 + 2 + 5 = 27 across and 10 + 2 + 5 = 17 down.
    EXPECT_EQ(at(a), (Vector2f{27, 17}));
    EXPECT_EQ(size(a), (Vector2f{640, 30}));
    // Adjoining margins collapse to the larger; the percentage height has no
    // definite containing height and falls back to auto.
    Rml::Element* b = doc->GetElementById("b");
    // The margins of 12 and 8 meet although #gone stands between the two in the markup, so a box
    // that isn't displayed doesn't keep them apart. The gap is 12, not 20.
    EXPECT_EQ(at(b).y, 17 + 30 + 12);
    // Padding percentages count from the containing block's content width: 10% of 640.
    EXPECT_EQ(b->GetBox().GetEdge(BoxArea::Padding, Rml::BoxEdge::Left), 64);
    EXPECT_EQ(b->GetOffsetParent(), panel);
    // The offset runs from the panel's border edge, so its 2px border and 5px padding are the 7 in
    // the sum.
    EXPECT_EQ(b->GetOffsetTop(), 7 + 30 + 12);
    // Two auto margins share the free 440px and centre the box; a single auto margin on the left,
    // as on #d, takes all of it and pushes the box to the right edge.
    EXPECT_EQ(at(doc->GetElementById("c")).x, 27 + (640 - 200) / 2);
    EXPECT_EQ(at(doc->GetElementById("d")).x, 27 + 640 - 200);
    // Both limits beat the plain size: min-width 700 widens the box past the 640 available, and
    // max-height 4 cuts the given height of 10.
    EXPECT_EQ(size(doc->GetElementById("e")), (Vector2f{700, 4}));
    EXPECT_EQ(size(doc->GetElementById("gone")), (Vector2f{0, 0}));
    // The client height leaves out the two 2px borders but keeps the padding: 100 - 4 = 96.
    EXPECT_EQ(panel->GetClientHeight(), size(panel).y - 4);
    EXPECT_EQ(panel->GetClientTop(), 2);
}

// Positioned boxes. Absolute children are placed against the inside of the frame's border, while
// #after and #nudge show that the flow goes on as if those children weren't there.
TEST_F(RmlTest, AbsoluteAndRelativeBoxesLeaveTheFlow)
{
    auto* doc = document(std::string(kBase) +
                             "body { margin: 0; }"
                             "#frame { position: relative; left: 10px; top: 5px; width: 400px; height: 300px; "
                             "border-width: 3px; margin-left: 100px; }"
                             "#tl { position: absolute; left: 10px; top: 20px; width: 50px; height: 40px; }"
                             "#br { position: absolute; right: 0; bottom: 10%; width: 25%; height: 20px; margin: 2px; }"
                             "#fill { position: absolute; left: 10px; right: 10px; top: 0; bottom: 0; }"
                             "#centre { position: absolute; left: 0; right: 0; top: 0; bottom: 0; width: 100px; "
                             "height: 60px; margin: auto; }"
                             "#after { height: 7px; }"
                             "#static { position: absolute; width: 10px; height: 10px; }"
                             "#nudge { position: relative; top: -4px; height: 10px; }"
                             "#pinned { position: absolute; right: 0; top: 0; width: 30px; height: 30px; }",
                         "<div id='frame'><div id='tl'/><div id='br'/><div id='fill'/><div id='centre'/>"
                         "<div id='after'/><div id='static'/><div id='nudge'/></div><div id='pinned'/>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* frame = doc->GetElementById("frame");
    // Relative: moved by its offsets, the flow where it was.
    EXPECT_EQ(at(frame), (Vector2f{110, 5}));
    // The corner inside the 3px border is the origin for absolute children. The frame has no
    // padding, so it is also where the flow starts, and one base serves both kinds of check.
    const Vector2f inside = at(frame) + Vector2f{3, 3};
    EXPECT_EQ(at(doc->GetElementById("tl")), (inside + Vector2f{10, 20}));
    EXPECT_EQ(size(doc->GetElementById("tl")), (Vector2f{50, 40}));
    EXPECT_EQ(doc->GetElementById("tl")->GetOffsetParent(), frame);
    // Right and bottom offsets count from the far edges with the margin between. Across: 400 - 2 -
    // 100 = 298, the width being 25% of 400. Down: 10% of 300 is 30, so 300 - 30 - 2 - 20 = 248.
    EXPECT_EQ(at(doc->GetElementById("br")), (inside + Vector2f{400 - 2 - 100, 300 - 30 - 2 - 20}));
    // With no width or height set, opposite offsets stretch the box: 400 - 10 - 10 = 380 wide and
    // the full 300 high.
    EXPECT_EQ(size(doc->GetElementById("fill")), (Vector2f{380, 300}));
    // With both offsets and a size given, the auto margins split what is left: (400 - 100) / 2 =
    // 150 and (300 - 60) / 2 = 120.
    EXPECT_EQ(at(doc->GetElementById("centre")), (inside + Vector2f{150, 120}));
    // Absolute boxes take no room: #after starts the flow at the top.
    EXPECT_EQ(at(doc->GetElementById("after")), (inside));
    // No offsets: where the flow would have put it.
    EXPECT_EQ(at(doc->GetElementById("static")), (inside + Vector2f{0, 7}));
    // #after ends at 7 and the relative offset lifts the box by 4, which leaves 3. The absolute
    // #static before it adds nothing.
    EXPECT_EQ(at(doc->GetElementById("nudge")), (inside + Vector2f{0, 3}));
    // Measured from the frame's border edge, the offset includes the 3px border and the relative
    // shift.
    EXPECT_EQ(doc->GetElementById("nudge")->GetOffsetTop(), 3 + 7 - 4);
    // Without a positioned ancestor the document holds it.
    EXPECT_EQ(at(doc->GetElementById("pinned")), (Vector2f{1250, 0}));
}

// Scroll extents, the clamping of scroll positions, and how a position fares when the content
// shrinks under it.
TEST_F(RmlTest, AListTallerThanItsBoxScrolls)
{
    std::string rows;
    for (int i = 0; i < 20; ++i)
        rows += "<div class='row' id='r" + std::to_string(i) + "'/>";
    auto* doc = document(std::string(kBase) +
                             "#rows { height: 200px; padding: 10px 0; border-width: 1px; overflow: hidden; margin-top: 50px; }"
                             ".row { height: 30px; } #short { height: 200px; overflow: auto; }"
                             "#pos { position: relative; height: 100px; overflow: hidden; }"
                             "#far { position: absolute; top: 250px; height: 50px; width: 10px; }",
                         "<div id='rows'>" + rows + "</div><div id='short'><div class='row'/></div>"
                             "<div id='pos'><div id='far'/></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* list = doc->GetElementById("rows");
    // The client height is the 200px content plus 20px of padding, without the border. The
    // furthest scroll position checked below is the scroll height less this, 620 - 220 = 400.
    EXPECT_EQ(list->GetClientHeight(), 220);
    EXPECT_EQ(list->GetScrollHeight(), 10 + 600 + 10);
    EXPECT_EQ(list->GetScrollTop(), 0);
    Rml::Element* r5 = doc->GetElementById("r5");
    // Row 5 lies below the 1px border, the 10px padding and five rows of 30px.
    EXPECT_EQ(r5->GetOffsetTop(), 1 + 10 + 150);
    const float top_before = r5->GetAbsoluteTop();

    list->SetScrollTop(120);
    EXPECT_EQ(list->GetScrollTop(), 120);
    EXPECT_EQ(r5->GetAbsoluteTop(), top_before - 120);
    // Scrolling moves the absolute position only; the offset within the list stays as laid out, so
    // code can work out a scroll position from it whatever the current one is.
    EXPECT_EQ(r5->GetOffsetTop(), 1 + 10 + 150);
    list->SetScrollTop(1e6f);
    EXPECT_EQ(list->GetScrollTop(), 620 - 220);
    list->SetScrollTop(-5);
    EXPECT_EQ(list->GetScrollTop(), 0);
    // A layout keeps the position, clamped to the new content.
    list->SetScrollTop(300);
    doc->GetElementById("r19")->SetProperty("display", "none");
    context->Update();
    // Nineteen rows give a scroll height of 590 and a limit of 370, so 300 still fits and stays.
    EXPECT_EQ(list->GetScrollTop(), 300);
    for (int i = 10; i < 19; ++i)
        doc->GetElementById("r" + std::to_string(i))->SetProperty("display", "none");
    context->Update();
    EXPECT_EQ(list->GetScrollHeight(), 10 + 300 + 10);
    // Ten rows are left: 320 - 220 = 100 is the new limit, and the old 300 is pulled back to it.
    EXPECT_EQ(list->GetScrollTop(), 100);

    Rml::Element* fits = doc->GetElementById("short");
    // One 30px row in a 200px box: the scroll height doesn't drop below the client height, so
    // there is nowhere to scroll and the 50 asked for becomes 0.
    EXPECT_EQ(fits->GetScrollHeight(), fits->GetClientHeight());
    fits->SetScrollTop(50);
    EXPECT_EQ(fits->GetScrollTop(), 0);
    // An absolute child counts towards the scrollable extent as well: 250 + 50 = 300 in a box
    // 100px high.
    EXPECT_EQ(doc->GetElementById("pos")->GetScrollHeight(), 300);
}

// The width of a text as the engine's own shaping gives it.
float text_width(const std::string& text, float size)
{
    std::vector<Rml::ShapedGlyph> glyphs;
    Rml::FontEngine* fonts = Rml::GetFontEngine();
    // The face is matched by family name, so a caller has to load DejaVu Sans first. The glyph
    // advances are summed unrounded, and callers compare with a small tolerance.
    fonts->shape(text, fonts->match("dejavu sans", Rml::Style::FontWeight::Normal, Rml::Style::FontStyle::Normal),
                 Rml::Style::FontWeight::Normal, Rml::Style::FontStyle::Normal, size, glyphs);
    float w = 0;
    for (const auto& g : glyphs)
        w += g.advance;
    return w;
}

// Collects the laid out lines of the text nodes directly under the holder, in order. Text inside
// child elements is passed over, so a span has to be asked for itself.
std::vector<std::string> line_texts(Rml::Element* holder)
{
    std::vector<std::string> out;
    for (int i = 0; i < holder->GetNumChildren(); ++i)
        if (auto* t = dynamic_cast<Rml::ElementText*>(holder->GetChild(i)))
            for (const auto& l : t->GetLines())
                out.push_back(l.text);
    return out;
}

// Wrapping is checked against a second, simple line breaker written in the test, so the expected
// lines follow the installed font's widths instead of being fixed strings.
TEST_F(RmlTest, LongTextsWrapAtTheBoxWidth)
{
    RMLTEST_NEED_FONT(rmltest::kDejaVuSans);
    ASSERT_TRUE(Rml::LoadFontFace(rmltest::kDejaVuSans));
    const std::string help = "Each fighter has six saved looks and the one chosen is worn in every fight you play "
                             "from now on, online or offline, until you choose another";
    auto* doc = document(std::string(kBase) + "#note { width: 300px; line-height: 24px; }"
                                              "#one { white-space: nowrap; width: 300px; }"
                                              "#mid { width: 300px; text-align: center; }",
                         "<div id='note'>" + help + "</div><div id='one'>" + help + "</div><div id='mid'>short</div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* note = doc->GetElementById("note");
    auto lines = line_texts(note);
    ASSERT_GE(lines.size(), 3u);

    // Greedy filling by the words' own widths: every line fits, and the next
    // word would not have.
    std::vector<std::string> words;
    // Splits at single spaces. A find that reaches the end takes the rest of the text as the last
    // word and moves pos to the size, which ends the loop.
    for (size_t pos = 0; pos < help.size();) {
        size_t space = help.find(' ', pos);
        words.push_back(help.substr(pos, space == std::string::npos ? std::string::npos : space - pos));
        pos = space == std::string::npos ? help.size() : space + 1;
    }
    std::vector<std::string> expected;
    std::string current;
    for (const auto& w : words) {
        std::string tried = current.empty() ? w : current + " " + w;
        // The whole candidate line is measured, spaces included, without the space that would end
        // it. A word on an empty line is taken whatever its width, so no empty line can be pushed.
        if (!current.empty() && text_width(tried, 20) > 300) {
            // A line broken at a space keeps that space in its text; the last line has none.
            expected.push_back(current + " ");
            current = w;
        } else {
            current = tried;
        }
    }
    expected.push_back(current);
    EXPECT_EQ(lines, expected);

    auto* text = dynamic_cast<Rml::ElementText*>(note->GetChild(0));
    ASSERT_NE(text, nullptr);
    for (size_t i = 0; i < text->GetLines().size(); ++i) {
        const auto& line = text->GetLines()[i];
        EXPECT_LE(line.width, 300.01f);
        // The line's width doesn't count the trailing space, so it is cut off before measuring.
        EXPECT_NEAR(line.width, text_width(expected[i].substr(0, expected[i].find_last_not_of(' ') + 1), 20), 0.01);
        EXPECT_FLOAT_EQ(line.position.y - text->GetLines()[0].position.y, 24.0f * float(i));
        ASSERT_FALSE(line.runs.empty());
        EXPECT_EQ(line.runs[0].face->family(), "dejavu sans");
    }
    // The height is the line count times the line height, with nothing added above or below.
    EXPECT_EQ(size(note).y, 24.0f * float(lines.size()));

    EXPECT_EQ(line_texts(doc->GetElementById("one")).size(), 1u);
    // Without wrapping, the text runs past the box on one line, and the scroll width reports it.
    EXPECT_GT(doc->GetElementById("one")->GetScrollWidth(), 300);
    auto* mid = dynamic_cast<Rml::ElementText*>(doc->GetElementById("mid")->GetChild(0));
    EXPECT_NEAR(mid->GetAbsoluteLeft() - doc->GetElementById("mid")->GetAbsoluteLeft(),
                (300 - text_width("short", 20)) / 2, 0.01);
}

// Text without spaces may break between two characters, and white-space: pre breaks at the newline
// only.
TEST_F(RmlTest, CjkTextBreaksBetweenCharactersAndPreKeepsLines)
{
    RMLTEST_NEED_FONT(rmltest::kDejaVuSans);
    RMLTEST_NEED_FONT(rmltest::kNotoCjk);
    ASSERT_TRUE(Rml::LoadFontFace(rmltest::kDejaVuSans));
    ASSERT_TRUE(Rml::LoadFontFace(rmltest::kNotoCjk, rmltest::kCjkJapanese, "Noto Sans JP",
                                  Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, true));
    Rml::SetPreferredFallbackFamilies({"Noto Sans JP"});
    // Twelve ideographs of one em each, in a box eight and a half ems wide.
    const std::string kanji = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x82\x92"
                              "\xE6\x8A\x98\xE3\x82\x8A\xE8\xBF\x94\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99";
    auto* doc = document(std::string(kBase) + "#jp { width: 170px; } #pre { white-space: pre; }",
                         "<div id='jp'>" + kanji + "</div><div id='pre'>one\ntwo  three</div>");
    ASSERT_NE(doc, nullptr);
    auto lines = line_texts(doc->GetElementById("jp"));
    // At 20px an em, eight characters take 160px of the 170 and a ninth would need 180.
    ASSERT_EQ(lines.size(), 2u);
    // Each of these characters is three bytes of UTF-8, so the break after the eighth is at byte
    // 24.
    EXPECT_EQ(lines[0], kanji.substr(0, 8 * 3));
    EXPECT_EQ(lines[1], kanji.substr(8 * 3));
    // The newline ends a line and belongs to neither, and the double space isn't collapsed.
    EXPECT_EQ(line_texts(doc->GetElementById("pre")), (std::vector<std::string>{"one", "two  three"}));
}

// Spans, an inline-block and a fixed box on one line, each placed from the end of the one before
// it.
TEST_F(RmlTest, InlineContentSitsOnLines)
{
    RMLTEST_NEED_FONT(rmltest::kDejaVuSans);
    ASSERT_TRUE(Rml::LoadFontFace(rmltest::kDejaVuSans));
    auto* doc = document(std::string(kBase) +
                             "#row { line-height: 30px; width: 600px; }"
                             ".value { padding: 0 8px; border-left: 2px red; }"
                             ".chip { display: inline-block; padding: 4px; }"
                             ".box { display: inline-block; width: 40px; height: 40px; vertical-align: middle; }"
                             ".up { text-transform: uppercase; } .cap { text-transform: capitalize; }",
                         "<div id='row'><span id='label' class='up'>game</span> "
                         "<span id='value' class='value'>on</span><span id='chip' class='chip'>Tab <span "
                         "class='cap'>the key</span></span><div id='box' class='box'/></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* row = doc->GetElementById("row");
    Rml::Element* label = doc->GetElementById("label");
    Rml::Element* value = doc->GetElementById("value");
    Rml::Element* chip = doc->GetElementById("chip");
    Rml::Element* box = doc->GetElementById("box");
    // The lines hold the text after text-transform, so widths have to be measured on the changed
    // letters too.
    EXPECT_EQ(line_texts(label), (std::vector<std::string>{"GAME"}));
    EXPECT_EQ(line_texts(chip->GetChild(1)), (std::vector<std::string>{"The Key"}));
    const float x0 = row->GetAbsoluteLeft();
    EXPECT_FLOAT_EQ(label->GetAbsoluteLeft(), x0);
    EXPECT_NEAR(size(label).x, text_width("GAME", 20), 0.01);
    // The value span starts after the label and a space, its border and padding around the text.
    EXPECT_NEAR(value->GetAbsoluteLeft() - x0, text_width("GAME ", 20), 0.01);
    EXPECT_NEAR(size(value).x, 2 + 8 + text_width("on", 20) + 8, 0.01);
    // The markup has no blank between these two spans, so the chip starts exactly where the value
    // ends.
    EXPECT_NEAR(chip->GetAbsoluteLeft(), value->GetAbsoluteLeft() + size(value).x, 0.01);
    // Shrunk to its text.
    EXPECT_NEAR(size(chip).x, 8 + text_width("Tab The Key", 20), 0.01);
    EXPECT_NEAR(box->GetAbsoluteLeft(), chip->GetAbsoluteLeft() + size(chip).x, 0.01);
    // The line holds the 40px box centred on the text's middle, so it grows past 30px.
    EXPECT_GT(size(row).y, 40);
    // Takes the top edge of the chip's first text, so the checks below are loose bounds: the box
    // starts less than 20px under that edge and not above the row.
    const float text_mid = chip->GetChild(0)->GetAbsoluteTop();
    EXPECT_LT(box->GetAbsoluteTop(), text_mid + 20);
    EXPECT_GE(box->GetAbsoluteTop(), row->GetAbsoluteTop());
}

} // namespace
