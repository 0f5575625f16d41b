// Style sheets: the strict check, selectors and specificity, inheritance, units, shorthands and sprites.
#include "tests/platform/rml/rml_fixture.h"
#include "tests/platform/rml/sheet_check.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using rmltest::RmlTest;
using Rml::Colourb;

// Runs a table of small sheets through the checker. A clean sheet must give an empty list, a
// faulty one exactly one problem, so a fault that is missed and a fault that is reported twice
// both fail.
TEST(RcssCheck, ReportsEveryProblemWithItsLine)
{
    struct Case {
        const char* rcss;
        const char* problem; // empty: the sheet is clean
    };
    // Each faulty sheet holds a single fault, which the count below relies on. The padding row
    // shows a shorthand with a bad value reported once, under its first side, and the @media row
    // shows that the skipped block and the good rule after it add no further problems.
    const Case cases[] = {
        {"div { display: block; }\n.row.selected > span:hover { color: #fff; }\n#r0 .a .b { width: 10dp; }", ""},
        {"/* note */ div {\n  colour: red;\n}", "x.rcss:2: unknown property 'colour'"},
        {"div { width: 10 px; }", "x.rcss:1: '10 px' is not a value of width"},
        {"div { width: 3vw; }", "x.rcss:1: '3vw' is not a value of width"},
        {"div { padding: -2px; }", "is not a value of padding-top"},
        {"div { display: flex; }", "'flex' is not a value of display"},
        {"div { color: #12345; }", "is not a value of color"},
        {"div { color: red !important; }", "!important is not supported"},
        {"\n\na + b { color: red; }", "x.rcss:3: 'a + b' is not a selector"},
        {"input[type=text] { color: red; }", "is not a selector"},
        {"li:first-child { color: red; }", "the pseudo-class ':first-child' is not supported"},
        {"@media screen { div { color: red; } }\ndiv { color: blue; }", "x.rcss:1: the at-rule @media is not supported"},
        {"div { color: red;", "x.rcss:1: a rule is not closed"},
        {"div color: red; }", "expected '{'"},
        {"div { color: red; } /* open", "a comment is not closed"},
        {"@spritesheet f { src: f.png; flag-jp: 0px 0px 32px; }", "the sprite 'flag-jp' needs four pixel values"},
        {"@spritesheet f { flag-jp: 0px 0px 32px 24px; }", "@spritesheet f has no src"},
        {"@spritesheet f { src: f.png; resolution: fast; }", "is not a resolution"},
    };
    for (const Case& c : cases) {
        // The second argument is the name that messages begin with, as in 'x.rcss:2:'; the sheet
        // itself comes from the string.
        Rml::StringList problems = Rml::check_style_sheet(c.rcss, "x.rcss");
        if (!*c.problem) {
            EXPECT_TRUE(problems.empty()) << c.rcss << ": " << (problems.empty() ? "" : problems[0]);
            continue;
        }
        // This has to be an assertion that leaves the test, because the next line reads the first
        // problem and an empty list has none. It also means that the rows after a failing one are
        // not run.
        ASSERT_EQ(problems.size(), 1u) << c.rcss;
        // A substring is enough, so a row may give only the part of the message it cares about and
        // leave out the file and line.
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    }
}

// Drives both helpers on real files, first on assets that must pass and then on ones whose failure
// message must name what is wrong.
TEST(RcssCheck, HelperPassesCleanAssetsAndNamesTheProblemsOfOthers)
{
    zktest::TempDir dir;
    zktest::write_text(dir.file("good.rcss"), "body { font-family: \"Barlow Condensed\"; }");
    zktest::write_text(dir.file("bad.rcss"), "body {\n text-shadow: 1px 1px red;\n}");
    // The href is a bare file name, so the link has to be resolved against the directory of the
    // document.
    zktest::write_text(dir.file("good.rml"), "<rml><head><link type=\"text/rcss\" href=\"good.rcss\"/></head>"
                                             "<body><div style=\"width: 50dp;\"/></body></rml>");
    // One unknown property sits in each place a document can carry style: text-shadow in the
    // linked sheet, float in the style block and widht in the style attribute. Finding all three
    // names in the message shows that each place was checked.
    zktest::write_text(dir.file("bad.rml"), "<rml><head><link type=\"text/rcss\" href=\"bad.rcss\"/>"
                                            "<style>div { float: left; }</style></head>"
                                            "<body><div style=\"widht: 50dp;\"/></body></rml>");
    EXPECT_TRUE(zktest::rcss_inside_subset(dir.file("good.rcss")));
    EXPECT_TRUE(zktest::rml_inside_subset(dir.file("good.rml")));

    auto sheet = zktest::rcss_inside_subset(dir.file("bad.rcss"));
    EXPECT_FALSE(sheet);
    EXPECT_NE(std::string(sheet.message()).find("bad.rcss:2: unknown property 'text-shadow'"), std::string::npos);
    auto doc = zktest::rml_inside_subset(dir.file("bad.rml"));
    EXPECT_FALSE(doc);
    std::string message = doc.message();
    // The markup itself has no text-shadow, so this name can only come from following the link to
    // bad.rcss.
    EXPECT_NE(message.find("'text-shadow'"), std::string::npos) << message;
    EXPECT_NE(message.find("'float'"), std::string::npos) << message;
    EXPECT_NE(message.find("'widht'"), std::string::npos) << message;
    // A file that is not there has to fail, not pass as a sheet without problems.
    EXPECT_FALSE(zktest::rcss_inside_subset(dir.file("missing.rcss")));
}

// Gives every rule its own colour, so the value an element ends up with tells which rule won the
// cascade.
TEST_F(RmlTest, SpecificityThenOrderThenInlineStyleDecide)
{
    // All three channels of a colour hold the same number, so reading red alone identifies the
    // rule: 3 means div.row. The order of the rules matters too, since .early must stay after
    // .late.
    const char* rcss = "div { color: #010101; }\n"
                       ".row { color: #020202; }\n"
                       "div.row { color: #030303; }\n"
                       ".row.big { color: #040404; }\n"
                       "#r2 { color: #050505; }\n"
                       ".late { color: #060606; }\n"
                       ".early { color: #070707; }\n"
                       "#rows > .row { background-color: #111111; }\n"
                       "body .row { background-color: #222222; }\n"
                       "#rows > div > .row { background-color: #333333; }\n";
    auto* doc = document(rcss, "<div id='rows'><div class='row' id='r0'/><div class='row big' id='r1'/>"
                               "<div class='row big' id='r2'/><div class='late early' id='r3'/>"
                               "<div id='r4' style='color: #080808'/><div id='r5'><div class='row' id='deep'/></div>"
                               "<span class='row' id='r6'/></div>");
    ASSERT_NE(doc, nullptr);
    // Looks the element up by id on each call and does not check for null, so the id has to exist
    // in the markup above.
    auto colour = [&](const char* id) { return doc->GetElementById(id)->GetComputedValues().color.red; };
    auto background = [&](const char* id) {
        return doc->GetElementById(id)->GetComputedValues().background_color.red;
    };
    EXPECT_EQ(colour("rows"), 1);
    EXPECT_EQ(colour("r0"), 3);  // type + class over class alone
    EXPECT_EQ(colour("r1"), 4);  // two classes over type + class
    EXPECT_EQ(colour("r2"), 5);  // an id over classes
    EXPECT_EQ(colour("r3"), 7);  // equal specificity: the later rule
    EXPECT_EQ(colour("r4"), 8);  // inline style over every rule
    EXPECT_EQ(colour("r6"), 2);  // not a div
    // body .row comes later in the sheet and matches r0 as well, so order alone would have given
    // 0x22.
    EXPECT_EQ(background("r0"), 0x11);   // the id in the child selector outweighs body .row
    // The parent of this element is r5, not rows, so '#rows > .row' does not match; the contest is
    // between body .row and the three-part selector.
    EXPECT_EQ(background("deep"), 0x33); // child of a child, the most specific
    EXPECT_EQ(background("r5"), 0);      // no rule for it; not inherited
}

// Moves the pointer between two stacked rows and checks that hover is set on the row under it and
// on that row's parent, and that styles follow after an update.
TEST_F(RmlTest, HoverRulesApplyToTheHoverChain)
{
    auto* doc = document(std::string(rmltest::kBase) + ".row { height: 40px; color: #000000; }"
                                                       ".row:hover { color: #ff0000; } #rows:hover > .row { opacity: 0.5; }",
                         "<div id='rows'><div class='row' id='r0'/><div class='row' id='r1'/></div>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* r1 = doc->GetElementById("r1");
    // The rows are 40px high and start at the top, so r1 covers y from 40 to 80 and 50 falls
    // inside it.
    context->ProcessMouseMove(10, 50, 0);
    // Computed values are read only after an update, which is when the changed hover state reaches
    // them.
    context->Update();
    EXPECT_TRUE(r1->IsPseudoClassSet("hover"));
    EXPECT_TRUE(doc->GetElementById("rows")->IsPseudoClassSet("hover"));
    EXPECT_EQ(r1->GetComputedValues().color, (Colourb{255, 0, 0, 255}));
    EXPECT_EQ(doc->GetElementById("r0")->GetComputedValues().color, (Colourb{0, 0, 0, 255}));
    // r0 is not under the pointer; it gets the opacity because its parent is hovered and the rule
    // selects the parent's children.
    EXPECT_FLOAT_EQ(doc->GetElementById("r0")->GetComputedValues().opacity, 0.5f);
    // At y 10 the pointer is over r0, still inside rows, so r1 has to lose its hover although
    // their common parent keeps it.
    context->ProcessMouseMove(10, 10, 0);
    context->Update();
    EXPECT_FALSE(r1->IsPseudoClassSet("hover"));
    EXPECT_EQ(r1->GetComputedValues().color, (Colourb{0, 0, 0, 255}));
}

// Sets many properties on one ancestor and reads them from a descendant that no rule matches, so
// each value found there is either inherited or the initial one.
TEST_F(RmlTest, InheritedPropertiesFlowDownAndOthersDoNot)
{
    // The declarations up to font-family are inherited ones; from background-color on they must
    // stay on the element itself.
    auto* doc = document("#top { color: #123456; font-size: 30px; font-weight: bold; font-style: italic; "
                         "line-height: 1.5; text-align: center; white-space: nowrap; text-transform: uppercase; "
                         "visibility: hidden; font-family: \"Noto Sans KR\", sans-serif; "
                         "background-color: red; border-width: 3px; opacity: 0.5; overflow: hidden; z-index: 4; "
                         "vertical-align: middle; padding: 5px; margin: 6px; width: 100px; position: relative; }"
                         "#mid { font-size: 0.5em; } #fixed { line-height: 40px; } #fixed div { font-size: 10px; }"
                         "#shown { visibility: visible; }",
                         "<div id='top'><div id='mid'><div id='leaf'/></div><div id='fixed'><div id='inner'/></div>"
                         "<div id='shown'/></div>");
    ASSERT_NE(doc, nullptr);
    const auto& leaf = doc->GetElementById("leaf")->GetComputedValues();
    EXPECT_EQ(leaf.color, (Colourb{0x12, 0x34, 0x56, 255}));
    // The em of mid counts against its parent: 0.5 times 30 is 15. The leaf inherits that result,
    // not the factor, which would have halved it again to 7.5.
    EXPECT_EQ(leaf.font_size, 15);
    EXPECT_EQ(leaf.font_weight, Rml::Style::FontWeight::Bold);
    EXPECT_EQ(leaf.font_style, Rml::Style::FontStyle::Italic);
    // The computed list is in lower case, without quotes and without the space after the comma.
    EXPECT_EQ(leaf.font_family, "noto sans kr,sans-serif");
    EXPECT_EQ(leaf.text_align, Rml::Style::TextAlign::Center);
    EXPECT_EQ(leaf.white_space, Rml::Style::WhiteSpace::Nowrap);
    EXPECT_EQ(leaf.text_transform, Rml::Style::TextTransform::Uppercase);
    EXPECT_EQ(leaf.visibility, Rml::Style::Visibility::Hidden);
    // A factor is inherited as a factor: 1.5 times the leaf's own size.
    EXPECT_FLOAT_EQ(leaf.line_height.pixels, 22.5f);
    // From here on the leaf must show initial values, such as a fully transparent background, not
    // those set on top.
    EXPECT_EQ(leaf.background_color.alpha, 0);
    EXPECT_EQ(leaf.border_width[0], 0);
    EXPECT_EQ(leaf.opacity, 1);
    EXPECT_FALSE(leaf.clips());
    EXPECT_TRUE(leaf.z_index.is_auto);
    EXPECT_EQ(leaf.vertical_align.type, Rml::Style::VerticalAlign::Baseline);
    EXPECT_EQ(leaf.padding[0].value, 0);
    EXPECT_TRUE(leaf.width.is_auto());
    EXPECT_EQ(leaf.position, Rml::Style::Position::Static);
    // A length is inherited as pixels, whatever the child's size.
    EXPECT_FLOAT_EQ(doc->GetElementById("inner")->GetComputedValues().line_height.pixels, 40);
    // A hidden ancestor does not bind its descendants: a value set on the element itself replaces
    // the inherited one.
    EXPECT_EQ(doc->GetElementById("shown")->GetComputedValues().visibility, Rml::Style::Visibility::Visible);
    EXPECT_FALSE(doc->GetElementById("leaf")->IsVisible());
}

// Checks each unit against numbers worked out from a density ratio of 1.5, then changes the ratio
// under the loaded document.
TEST_F(RmlTest, UnitsResolveAgainstDensityAndFontSize)
{
    // Every dp below is multiplied by this ratio, while px stays as written: 20dp becomes 30 but a
    // height of 30px remains 30.
    context->SetDensityIndependentPixelRatio(1.5f);
    auto* doc = document("#a { font-size: 20dp; width: 10em; height: 30px; margin-left: 2em; "
                         "border-top-width: 4dp; padding-left: 10%; left: -8dp; line-height: 2em; "
                         "vertical-align: 50%; max-width: none; min-height: 1.5em; } "
                         "#b { font-size: 150%; width: 25%; } #c { width: 0; }",
                         "<div id='a'><div id='b'/><div id='c'/></div>");
    ASSERT_NE(doc, nullptr);
    const auto& a = doc->GetElementById("a")->GetComputedValues();
    EXPECT_FLOAT_EQ(a.font_size, 30);
    // Lengths in em use the element's own computed font size, here 30, so 10em is 300 and 2em is
    // 60.
    EXPECT_FLOAT_EQ(a.width.value, 300);
    EXPECT_FLOAT_EQ(a.height.value, 30);
    // Sides are indexed top, right, bottom, left, so 3 is the left margin and 0, used for the
    // border, the top.
    EXPECT_FLOAT_EQ(a.margin[3].value, 60);
    EXPECT_FLOAT_EQ(a.border_width[0], 6);
    // The percentage is kept as a percentage in the computed values, since the width it refers to
    // is known only in layout.
    EXPECT_EQ(a.padding[3].type, Rml::Style::LengthPercentage::Percentage);
    EXPECT_FLOAT_EQ(a.padding[3].value, 10);
    EXPECT_FLOAT_EQ(a.left.value, -12);
    EXPECT_FLOAT_EQ(a.line_height.pixels, 60);
    // This percentage is already resolved, against the line height: 50% of 60 is 30.
    EXPECT_FLOAT_EQ(a.vertical_align.value, 30);
    EXPECT_TRUE(a.max_width.none);
    EXPECT_FLOAT_EQ(a.min_height.value, 45);
    const auto& b = doc->GetElementById("b")->GetComputedValues();
    // For font-size a percentage counts against the parent's size: 150% of 30 is 45.
    EXPECT_FLOAT_EQ(b.font_size, 45);
    EXPECT_EQ(b.width.type, Rml::Style::LengthPercentageAuto::Percentage);
    // A zero needs no unit.
    EXPECT_EQ(doc->GetElementById("c")->GetComputedValues().width.value, 0);

    // The new ratio has to reach the existing document at the next update: 20dp is now 20, without
    // a reload.
    context->SetDensityIndependentPixelRatio(1.0f);
    context->Update();
    EXPECT_FLOAT_EQ(doc->GetElementById("a")->GetComputedValues().font_size, 20);
}

// Applies style text to one element again and again and compares the single values that each
// shorthand expands to.
TEST_F(RmlTest, ShorthandsAndColoursExpand)
{
    struct Case {
        const char* style;
        float margin[4];
    };
    // Missing sides are filled in from their opposites: with three values the left takes the
    // right, giving 1, 2, 3, 2. An auto side holds the number 0, so the last row cannot tell auto
    // from a zero length.
    const Case margins[] = {
        {"margin: 1px", {1, 1, 1, 1}},
        {"margin: 1px 2px", {1, 2, 1, 2}},
        {"margin: 1px 2px 3px", {1, 2, 3, 2}},
        {"margin: 1px 2px 3px 4px", {1, 2, 3, 4}},
        {"margin: 18dp auto 0dp auto", {18, 0, 0, 0}},
    };
    auto* doc = document("", "<div id='x'/>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* x = doc->GetElementById("x");
    for (const Case& c : margins) {
        // Each style sets all four margins, so nothing of the previous row can remain in the
        // values compared.
        x->SetAttribute("style", c.style);
        doc->UpdateDocument();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(x->GetComputedValues().margin[i].value, c.margin[i]) << c.style << " side " << i;
    }
    x->SetAttribute("style", "margin: 18dp auto 0dp auto");
    doc->UpdateDocument();
    // Tells apart what the numbers in the table could not: the right side is auto, the top a
    // length.
    EXPECT_TRUE(x->GetComputedValues().margin[1].is_auto());
    EXPECT_FALSE(x->GetComputedValues().margin[0].is_auto());

    struct Colour {
        const char* value;
        Colourb colour;
    };
    // Alpha comes last in hex colours, so 40 gives 64, and the four-digit form doubles each digit.
    // In rgba it may be a whole number or a fraction: 0.5 of 255 is 127.5, rounded up to 128.
    // Names match in either case.
    const Colour colours[] = {
        {"#fff", {255, 255, 255, 255}},       {"#ffffff40", {255, 255, 255, 64}}, {"#1234", {0x11, 0x22, 0x33, 0x44}},
        {"rgb(1, 2, 3)", {1, 2, 3, 255}},     {"rgba(1,2,3,128)", {1, 2, 3, 128}}, {"rgba(1,2,3,0.5)", {1, 2, 3, 128}},
        {"transparent", {0, 0, 0, 0}},        {"Orange", {255, 165, 0, 255}},
    };
    for (const Colour& c : colours) {
        // The return value tells whether the text was accepted as a value of the property.
        EXPECT_TRUE(x->SetProperty("background-color", c.value)) << c.value;
        doc->UpdateDocument();
        EXPECT_EQ(x->GetComputedValues().background_color, c.colour) << c.value;
    }
    // The order matters: border-left follows border, so its 5px replaces the 2dp on that side. It
    // gives no colour, and the one set by border stays there.
    x->SetAttribute("style", "border: 2dp #ffffff40; border-radius: 6dp 3dp; overflow: hidden scroll; "
                             "border-left: 5px; decorator: image(flag-jp)");
    doc->UpdateDocument();
    const auto& cv = x->GetComputedValues();
    EXPECT_EQ(cv.border_width[0], 2);
    EXPECT_EQ(cv.border_width[3], 5);
    EXPECT_EQ(cv.border_color[3], (Colourb{255, 255, 255, 64}));
    // Two radii go to opposite corners: indexes 0 and 2 take the first, index 1 the second.
    EXPECT_EQ(cv.border_radius[0], 6);
    EXPECT_EQ(cv.border_radius[1], 3);
    EXPECT_EQ(cv.border_radius[2], 6);
    // With two overflow values the first is for the horizontal axis and the second for the
    // vertical.
    EXPECT_EQ(cv.overflow_x, Rml::Style::Overflow::Hidden);
    EXPECT_EQ(cv.overflow_y, Rml::Style::Overflow::Scroll);
    EXPECT_EQ(cv.decorator, "flag-jp");
}

// Follows images from a sprite name, or from a plain src, to the picture, the rectangle within it
// and the size of the box.
TEST_F(RmlTest, SpriteSheetsGiveImagesTheirSizeAndSource)
{
    // The ratio equals the sheet's resolution of 2x, so the two cancel out and a sprite is laid
    // out at its size in the sheet.
    context->SetDensityIndependentPixelRatio(2.0f);
    auto* doc = document("@spritesheet flags { src: flags.png; resolution: 2x; flag-jp: 32px 0px 40px 24px; "
                         "flag-us: 0 0 40 24; }\n"
                         "img { display: inline-block; } .tall { height: 48px; }",
                         "<img id='jp' class='vflag' sprite='flag-jp'/><img id='tall' class='tall' sprite='flag-us'/>"
                         "<img id='none' sprite='flag-zz'/><img id='file' src='check.bmp'/>");
    ASSERT_NE(doc, nullptr);
    auto* jp = dynamic_cast<Rml::ElementImage*>(doc->GetElementById("jp"));
    ASSERT_NE(jp, nullptr);
    EXPECT_EQ(jp->GetImage().path, "flags.png");
    EXPECT_FALSE(jp->GetImage().whole);
    // The rectangle stays in the pixels of the picture, whatever the density.
    EXPECT_EQ(jp->GetImage().rectangle, (Rml::Rectanglef{32, 0, 40, 24}));
    // Sprite pixels are halved by the sheet's resolution and scaled by dp.
    EXPECT_EQ(jp->GetBox().GetSize(), (Rml::Vector2f{40, 24}));
    // Only the height is set; the width follows from the sprite's proportions: 48 times 40 / 24 is
    // 80.
    EXPECT_EQ(doc->GetElementById("tall")->GetBox().GetSize(), (Rml::Vector2f{80, 48}));
    // A name that no sheet defines leaves the image without a size, and the document still loads.
    EXPECT_EQ(doc->GetElementById("none")->GetBox().GetSize(), (Rml::Vector2f{0, 0}));
    auto* file = dynamic_cast<Rml::ElementImage*>(doc->GetElementById("file"));
    EXPECT_EQ(file->GetImage().path, "check.bmp");
    // An image given by src uses the entire picture, not a rectangle cut from it.
    EXPECT_TRUE(file->GetImage().whole);
    // The same lookup by name, called directly with the document's style sheet and no element.
    Rml::ImageSource deco = Rml::resolve_image(doc->GetStyleSheet(), "flag-us", "");
    EXPECT_EQ(deco.rectangle.width, 40);
}

} // namespace

namespace {

// Markup exactly as the program's builders write it, in a 1920x1080 window (1 dp = 1.5 px).
TEST_F(RmlTest, TheProgramsMarkupComputesAndLaysOut)
{
    // Size and density are set before loading, so the first layout already uses them.
    context->SetDimensions({1920, 1080});
    context->SetDensityIndependentPixelRatio(1.5f);
    const std::string sheet = std::string(rmltest::kBase) +
        "#net .row { height: 20dp; } .c { display: inline-block; height: 20dp; }"
        ".cu-list { position: relative; height: 300dp; } .cu-item { position: absolute; width: 120dp; }"
        "#panels { position: absolute; left: 0; top: 0; width: 100%; height: 100%; }"
        ".cpanel { position: absolute; } .cname { position: absolute; }";
    auto* doc = document(sheet,
        "<div id='net'><div class=\"row\"><div class=\"c name\" style=\"width: 118dp;\"><span class=\"v\">PLAYER"
        "</span><span class=\"dot\">\xE2\x97\x8F</span></div><div class=\"c \" style=\"width: 50dp;\"><span "
        "class=\"v\">12</span></div></div></div>"
        "<div style=\"margin: 18dp auto 0dp auto; width: 160dp; height: 44dp; border-radius: 6dp; "
        "border: 2dp #ffffff40; background-color: #A1B2C3;\" id='swatch'></div>"
        "<div class=\"cu-list three\"><div class=\"row cu-item on\" id=\"r21\" style=\"left: 124dp; top: 36dp; "
        "height: 33dp; line-height: 33dp;\"><div class=\"cu-inum\">02</div></div></div>"
        "<div id='panels'><div class=\"cpanel plate\" style=\"left:258px;top:180px;width:563px;height:122px;\">"
        "<div class=\"cname\" style=\"left:104px;top:14px;width:376px;height:54px;font-size:43px;line-height:47px;\">"
        "NAME</div></div></div>");
    ASSERT_NE(doc, nullptr);

    Rml::Element* name_cell = doc->QuerySelector("#net .c.name");
    // The markup has no white space between the two cells, so the next sibling is the value cell
    // and not a text node.
    Rml::Element* value_cell = name_cell->GetNextSibling();
    // 118dp times 1.5 is 177 and 20dp times 1.5 is 30.
    EXPECT_EQ(name_cell->GetBox().GetSize(), (Rml::Vector2f{177, 30}));
    EXPECT_EQ(value_cell->GetBox().GetSize().x, 75);
    // The cells are inline blocks and must touch, as any gap would shift the columns.
    EXPECT_EQ(value_cell->GetAbsoluteLeft(), name_cell->GetAbsoluteLeft() + 177);

    Rml::Element* swatch = doc->GetElementById("swatch");
    const auto& sv = swatch->GetComputedValues();
    EXPECT_EQ(sv.background_color, (Colourb{0xA1, 0xB2, 0xC3, 255}));
    EXPECT_EQ(sv.border_radius[3], 9);
    EXPECT_EQ(sv.border_color[2], (Colourb{255, 255, 255, 64}));
    // The border box adds 3px on each side: 240 + 6 wide and 66 + 6 high.
    EXPECT_EQ(swatch->GetBox().GetSize(Rml::BoxArea::Border), (Rml::Vector2f{246, 72}));
    // Auto side margins centre it in the window.
    EXPECT_EQ(swatch->GetAbsoluteLeft(), (1920 - 246) / 2);
    EXPECT_EQ(swatch->GetBox().GetEdge(Rml::BoxArea::Margin, Rml::BoxEdge::Top), 27);

    Rml::Element* item = doc->GetElementById("r21");
    EXPECT_TRUE(item->IsClassSet("on"));
    // 33dp times 1.5 is 49.5; the half pixel must survive, not be rounded away.
    EXPECT_FLOAT_EQ(item->GetComputedValues().line_height.pixels, 49.5f);
    Rml::Element* list = item->GetParentNode();
    // Offsets count from the list, which is positioned: 124dp gives 186 and 36dp gives 54.
    // Subtracting the list's own position keeps the check independent of what stands above it.
    EXPECT_FLOAT_EQ(item->GetAbsoluteLeft() - list->GetAbsoluteLeft(), 186);
    EXPECT_FLOAT_EQ(item->GetAbsoluteTop() - list->GetAbsoluteTop(), 54);
    EXPECT_FLOAT_EQ(item->GetBox().GetSize().y, 49.5f);

    Rml::Element* name = doc->QuerySelector(".cpanel .cname");
    // This part of the markup is written in px, so the density of 1.5 must leave its numbers
    // alone.
    EXPECT_EQ(name->GetComputedValues().font_size, 43);
    // Nested absolute offsets add up: the panel's 258, 180 and the name's 104, 14 give 362, 194,
    // since the outer container sits at the window's origin.
    EXPECT_EQ(name->GetAbsoluteOffset(Rml::BoxArea::Border), (Rml::Vector2f{258 + 104, 180 + 14}));
    EXPECT_EQ(name->GetBox().GetSize(), (Rml::Vector2f{376, 54}));
}

} // namespace
