// Context: element at point over the menu's rows, hover and mouse events, documents shown, hidden and stacked.
#include "tests/platform/rml/rml_fixture.h"

namespace {

using rmltest::kBase;
using rmltest::RmlTest;

// The rows page as the menu host writes it: rows of a label and a value with arrows.
std::string rows_markup(int count, int selected)
{
    std::string rml;
    for (int n = 0; n < count; ++n) {
        rml += "<div class=\"row";
        if (n == selected)
            rml += " selected";
        rml += "\" id=\"r" + std::to_string(n) + "\"><span class=\"label\">Row " + std::to_string(n) +
               "</span><span class=\"value\"><span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>On"
               "<span class=\"arrow\">&nbsp;&nbsp;&gt;</span></span></div>";
        if (n == 2)
            rml += "<div class=\"row info good\"><span class=\"label\">saved</span></div>";
    }
    return rml;
}

const char* const kMenuSheet = "#panel { position: absolute; left: 100px; top: 50px; width: 400px; }"
                               "#rows { height: 200px; overflow: hidden; }"
                               ".row { height: 40px; padding: 0 10px; }"
                               ".row.info { height: 20px; }"
                               ".value { position: absolute; right: 10px; }"
                               ".tri, .arrow { display: inline-block; width: 20px; height: 20px; }"
                               "#cover { position: absolute; left: 0; top: 0; width: 100px; height: 100px; "
                               "visibility: hidden; }"
                               "#cover div { visibility: visible; width: 10px; height: 10px; }";

// The row an element stands in, by the walk the menu host does.
std::string row_of(Rml::Element* e)
{
    for (; e; e = e->GetParentNode())
        if (e->IsClassSet("row"))
            return e->GetId().empty() ? "info" : e->GetId();
    return "-";
}

TEST_F(RmlTest, ElementAtPointFindsTheRows)
{
    auto* doc = document(std::string(kBase) + kMenuSheet,
                         "<div id='panel'><div id='rows'>" + rows_markup(8, 0) + "</div></div>"
                         "<div id='cover'><div id='dot'/></div>");
    ASSERT_NE(doc, nullptr);
    struct Case {
        float x, y;
        const char* row;
    };
    // Rows 0-2 at 50, 90, 130; the info line at 170; rows 3... from 190.
    const Case cases[] = {
        {110, 55, "r0"}, {110, 89.5f, "r0"}, {110, 90, "r1"}, {480, 135, "r2"},
        {110, 175, "info"}, {110, 195, "r3"}, {110, 245, "r4"},
        {110, 255, "-"},  // below the list's box: r5 is clipped away
        {90, 60, "-"},    // left of the panel, on the hidden cover only
        {600, 60, "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(row_of(context->GetElementAtPoint({c.x, c.y})), c.row) << c.x << ", " << c.y;

    // The visible child of a hidden element is hit; the hidden element is not.
    EXPECT_EQ(context->GetElementAtPoint({5, 5}), doc->GetElementById("dot"));
    EXPECT_NE(context->GetElementAtPoint({50, 50}), doc->GetElementById("cover"));

    // Scrolled by the program: row 5 comes into view where row 3 was.
    doc->GetElementById("rows")->SetScrollTop(80);
    EXPECT_EQ(row_of(context->GetElementAtPoint({110, 195})), "r5");
    EXPECT_EQ(row_of(context->GetElementAtPoint({110, 55})), "r2");

    // The value's arrows are inline pieces of the value span, hit by their own box.
    Rml::Element* arrow = doc->GetElementById("r6")->QuerySelector(".arrow.back");
    ASSERT_NE(arrow, nullptr);
    Rml::Vector2f p = arrow->GetAbsoluteOffset(Rml::BoxArea::Border);
    Rml::Element* hit = context->GetElementAtPoint({p.x + 1, p.y + 1});
    EXPECT_EQ(hit, arrow);
    EXPECT_EQ(context->GetElementAtPoint({p.x + 1, p.y + 1}, arrow), arrow->GetParentNode());
}

TEST_F(RmlTest, DocumentsShownHiddenAndPulledToFront)
{
    const std::string sheet = std::string(kBase) + "body { width: 300px; height: 300px; }";
    auto* below = document(sheet, "");
    auto* above = document(sheet, "");
    ASSERT_NE(below, nullptr);
    ASSERT_NE(above, nullptr);
    EXPECT_EQ(context->GetElementAtPoint({10, 10}), above);
    below->PullToFront();
    EXPECT_EQ(context->GetElementAtPoint({10, 10}), below);
    below->Hide();
    EXPECT_FALSE(below->IsShown());
    EXPECT_EQ(context->GetElementAtPoint({10, 10}), above);
    // Searching inside one element finds it shown or not.
    EXPECT_EQ(context->GetElementAtPoint({10, 10}, nullptr, below), below);
    above->Hide();
    EXPECT_EQ(context->GetElementAtPoint({10, 10}), nullptr);
    EXPECT_EQ(context->shown_documents().size(), 0u);
    above->Show();
    below->Show();
    EXPECT_EQ(context->shown_documents(), (std::vector<Rml::ElementDocument*>{above, below}));
    above->PullToFront();
    EXPECT_EQ(context->GetElementAtPoint({10, 10}), above);
    above->Close();
    EXPECT_EQ(context->GetNumDocuments(), 1);
    EXPECT_EQ(context->GetElementAtPoint({10, 10}), below);
}

TEST_F(RmlTest, ZIndexDecidesWhatIsOnTop)
{
    auto* doc = document(std::string(kBase) +
                             ".box { position: absolute; left: 0; top: 0; width: 50px; height: 50px; }"
                             "#low { z-index: -1; } #high { z-index: 2; } #flow { height: 100px; }",
                         "<div id='high' class='box'/><div id='plain' class='box'/><div id='low' class='box'/>"
                         "<div id='flow'/>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(context->GetElementAtPoint({10, 10})->GetId(), "high");
    doc->GetElementById("high")->SetProperty("z-index", "auto");
    context->Update();
    // Positioned boxes of z-index auto go in document order, above the flow.
    EXPECT_EQ(context->GetElementAtPoint({10, 10})->GetId(), "plain");
    doc->GetElementById("plain")->SetProperty("display", "none");
    doc->GetElementById("high")->SetProperty("display", "none");
    context->Update();
    // Below zero comes under the flow.
    EXPECT_EQ(context->GetElementAtPoint({10, 10})->GetId(), "flow");
}

class Recorder : public Rml::EventListener {
public:
    void ProcessEvent(Rml::Event& e) override
    {
        std::string row;
        for (Rml::Element* t = e.GetTargetElement(); t; t = t->GetParentNode())
            if (t->IsClassSet("row")) {
                row = t->GetId();
                break;
            }
        seen.push_back(e.GetType() + " " + (row.empty() ? e.GetTargetElement()->GetTagName() : row));
        phases.push_back(e.GetPhase());
        x = e.GetParameter<int>("mouse_x", -1);
    }
    void OnAttach(Rml::Element*) override { ++attached; }
    void OnDetach(Rml::Element*) override { ++detached; }
    std::vector<std::string> seen;
    std::vector<Rml::EventPhase> phases;
    int x = -1;
    int attached = 0;
    int detached = 0;
};

TEST_F(RmlTest, MouseoverReachesTheDocumentsListener)
{
    Recorder listener;
    {
        auto* doc = document(std::string(kBase) + kMenuSheet, "<div id='panel'><div id='rows'>" + rows_markup(4, 0) +
                                                                  "</div></div>");
        ASSERT_NE(doc, nullptr);
        doc->AddEventListener("mouseover", &listener);
        EXPECT_EQ(listener.attached, 1);

        context->ProcessMouseMove(110, 95, 0);
        // One event for each element the pointer entered, each bubbling to the document.
        ASSERT_FALSE(listener.seen.empty());
        EXPECT_EQ(listener.seen.back(), "mouseover r1");
        EXPECT_EQ(listener.phases.back(), Rml::EventPhase::Bubble);
        EXPECT_EQ(listener.x, 110);
        EXPECT_TRUE(doc->GetElementById("r1")->IsPseudoClassSet("hover"));

        listener.seen.clear();
        context->ProcessMouseMove(112, 96, 0);
        EXPECT_TRUE(listener.seen.empty()); // still over the same element

        context->ProcessMouseMove(110, 135, 0);
        EXPECT_EQ(listener.seen, (std::vector<std::string>{"mouseover r2"}));
        EXPECT_FALSE(doc->GetElementById("r1")->IsPseudoClassSet("hover"));

        // The rows go while hovered: nothing dangles, and the next move finds the new ones.
        doc->GetElementById("rows")->SetInnerRML(rows_markup(4, 1));
        listener.seen.clear();
        context->ProcessMouseMove(110, 55, 0);
        EXPECT_EQ(listener.seen, (std::vector<std::string>{"mouseover r0"}));

        // Press and release on one element is a click; listeners of other events see only theirs.
        Recorder clicks;
        doc->AddEventListener(Rml::EventId::Click, &clicks, true);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
        EXPECT_EQ(clicks.seen, (std::vector<std::string>{"click r0"}));
        EXPECT_EQ(clicks.phases.back(), Rml::EventPhase::Capture);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseMove(110, 95, 0);
        context->ProcessMouseButtonUp(0, 0);
        EXPECT_EQ(clicks.seen.size(), 1u);
        doc->RemoveEventListener(Rml::EventId::Click, &clicks, true);
        EXPECT_EQ(clicks.detached, 1);

        // A listener that stops the event keeps it from the ancestors.
        class Stopper : public Rml::EventListener {
        public:
            void ProcessEvent(Rml::Event& e) override { e.StopPropagation(); }
        } stopper;
        doc->GetElementById("rows")->AddEventListener("mouseover", &stopper);
        listener.seen.clear();
        context->ProcessMouseMove(110, 135, 0);
        EXPECT_TRUE(listener.seen.empty());
        doc->GetElementById("rows")->RemoveEventListener("mouseover", &stopper);

        context->ProcessMouseLeave();
        EXPECT_EQ(context->GetHoverElement(), nullptr);
        EXPECT_FALSE(doc->GetElementById("r2")->IsPseudoClassSet("hover"));
    }
    // Removing the context takes the document down and tells the listener.
    EXPECT_TRUE(Rml::RemoveContext("test"));
    EXPECT_EQ(listener.detached, 1);
}

TEST_F(RmlTest, ContextSizeAndRatioLayTheDocumentsOutAgain)
{
    auto* doc = document(std::string(kBase) + "#half { width: 50%; height: 10dp; }", "<div id='half'/>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* half = doc->GetElementById("half");
    EXPECT_EQ(half->GetBox().GetSize(), (Rml::Vector2f{640, 10}));
    context->SetDimensions({1920, 1080});
    context->SetDensityIndependentPixelRatio(1.5f);
    EXPECT_EQ(half->GetBox().GetSize().x, 640); // not before the update
    context->Update();
    EXPECT_EQ(half->GetBox().GetSize(), (Rml::Vector2f{960, 15}));
    EXPECT_EQ(context->GetDimensions(), (Rml::Vector2i{1920, 1080}));
}

TEST(RmlEngine, ContextsLiveBetweenInitialiseAndShutdown)
{
    rmltest::CapturingSystem system;
    Rml::SetSystemInterface(&system);
    EXPECT_EQ(Rml::CreateContext("menu", {10, 10}), nullptr);
    EXPECT_FALSE(Rml::LoadFontFace("/nowhere/font.ttf"));
    ASSERT_TRUE(Rml::Initialise());
    Rml::Context* menu = Rml::CreateContext("menu", {1280, 720});
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Rml::CreateContext("menu", {1, 1}), nullptr);
    EXPECT_EQ(Rml::GetContext("menu"), menu);
    EXPECT_EQ(Rml::GetContext(0), menu);
    EXPECT_EQ(Rml::GetNumContexts(), 1);
    EXPECT_FALSE(Rml::RemoveContext("other"));
    EXPECT_TRUE(Rml::RemoveContext("menu"));
    EXPECT_EQ(Rml::GetNumContexts(), 0);
    Rml::CreateContext("again", {1, 1});
    Rml::Shutdown();
    EXPECT_EQ(Rml::GetContext("again"), nullptr);
    EXPECT_TRUE(system.logged("before Initialise"));
    Rml::SetSystemInterface(nullptr);
}

} // namespace
