// Elements of a document: the tree, classes, attributes, style and the boxes layout gives them.
#pragma once

#include "platform/rml/event.h"
#include "platform/rml/font_engine.h"
#include "platform/rml/properties.h"
#include "platform/rml/style.h"
#include "platform/rml/types.h"

#include <map>
#include <memory>
#include <vector>

namespace Rml {

class Context;
class Element;
class ElementDocument;
class LayoutEngine;
class StyleSheet;

// What an img element or an image decorator shows: a file, or a sprite's
// rectangle of its sheet's file. Paths are resolved against the document or sheet.
struct ImageSource {
    String path;
    bool whole = true;
    Rectanglef rectangle; // texture pixels, when not whole
    float display_scale = 1;
};

using ElementPtr = std::unique_ptr<Element>;
using ElementList = std::vector<Element*>;

class Element {
public:
    explicit Element(const String& tag);
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    const String& GetTagName() const { return tag; }
    const String& GetId() const { return id; }
    void SetId(const String& id);

    Element* GetParentNode() const { return parent; }
    int GetNumChildren() const { return int(children.size()); }
    Element* GetChild(int index) const;
    Element* GetFirstChild() const { return GetChild(0); }
    Element* GetLastChild() const { return GetChild(GetNumChildren() - 1); }
    Element* GetNextSibling() const;
    Element* GetPreviousSibling() const;
    ElementDocument* GetOwnerDocument() const { return document; }
    Context* GetContext() const;

    // Replaces the children with the elements of an RML fragment. Markup that
    // does not parse leaves the element empty and logs why.
    void SetInnerRML(const String& rml);
    Element* AppendChild(ElementPtr child);

    // The first element in document order, this one included, with the id.
    Element* GetElementById(const String& id);
    // Selectors as in style sheets: type, class, id, compound, descendant,
    // child and :hover, comma-separated. Matches are searched below this element.
    Element* QuerySelector(const String& selectors);
    void QuerySelectorAll(ElementList& elements, const String& selectors);
    void GetElementsByClassName(ElementList& elements, const String& class_name);
    void GetElementsByTagName(ElementList& elements, const String& tag);

    void SetClass(const String& class_name, bool activate);
    bool IsClassSet(const String& class_name) const;
    void SetClassNames(const String& class_names);
    String GetClassNames() const;
    const StringList& class_list() const { return classes; }
    bool IsPseudoClassSet(const String& pseudo_class) const { return pseudo_class == "hover" && hover; }

    // "id", "class" and "style" also set the id, the classes and the inline
    // style; every other attribute is kept as text.
    void SetAttribute(const String& name, const String& value);
    bool HasAttribute(const String& name) const { return attributes.count(name) != 0; }
    void RemoveAttribute(const String& name);
    // The attribute converted to String, int or float, or the default.
    template <typename T>
    T GetAttribute(const String& name, const T& default_value) const;
    const std::map<String, String>& GetAttributes() const { return attributes; }

    // Inline style, above every style sheet rule. False, with nothing changed,
    // for an unknown property or a value the property does not take.
    bool SetProperty(const String& name, const String& value);
    void RemoveProperty(const String& name);
    // Valid after the document's last update.
    const Style::ComputedValues& GetComputedValues() const { return computed; }
    bool IsVisible() const;
    // What the element's image decorator draws, found at the last update; empty path when none.
    const ImageSource& GetDecoratorImage() const { return decorator_image; }

    // Box metrics from the last layout. Offsets are in context pixels; offset
    // positions are relative to the offset parent's border box.
    const Box& GetBox() const { return box; }
    Vector2f GetAbsoluteOffset(BoxArea area = BoxArea::Content) const;
    float GetAbsoluteLeft() const { return GetAbsoluteOffset(BoxArea::Border).x; }
    float GetAbsoluteTop() const { return GetAbsoluteOffset(BoxArea::Border).y; }
    Element* GetOffsetParent() const { return offset_parent; }
    float GetOffsetLeft() const { return relative_offset.x + relative_shift.x; }
    float GetOffsetTop() const { return relative_offset.y + relative_shift.y; }
    float GetOffsetWidth() const { return box.GetSize(BoxArea::Border).x; }
    float GetOffsetHeight() const { return box.GetSize(BoxArea::Border).y; }
    float GetClientLeft() const { return box.GetEdge(BoxArea::Border, BoxEdge::Left); }
    float GetClientTop() const { return box.GetEdge(BoxArea::Border, BoxEdge::Top); }
    float GetClientWidth() const { return box.GetSize(BoxArea::Padding).x; }
    float GetClientHeight() const { return box.GetSize(BoxArea::Padding).y; }
    // The scrollable size: the padding box or the content overflowing it.
    float GetScrollWidth() const;
    float GetScrollHeight() const;
    float GetScrollLeft() const { return scroll.x; }
    float GetScrollTop() const { return scroll.y; }
    // Clamped to the scrollable range of the last layout.
    void SetScrollLeft(float value);
    void SetScrollTop(float value);
    // Border boxes of an inline element's pieces, one per line it runs over,
    // relative to this element's border box (the first is at 0, 0).
    const std::vector<Rectanglef>& fragments() const { return inline_fragments; }

    void AddEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
    void AddEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
    // Sends an event to this element through its ancestors (capture, target,
    // bubble). False when a listener stopped it.
    bool DispatchEvent(EventId id, const std::map<String, float>& parameters, bool bubbles = true);

protected:
    // A change that needs the document's style and layout worked out again.
    void dirty();

private:
    friend class Context;
    friend class ElementDocument;
    friend class LayoutEngine;
    friend class StyleEngine;
    friend struct MarkupBuilder;

    void set_document(ElementDocument* doc);
    void remove_children();

    String tag;
    String id;
    StringList classes;
    std::map<String, String> attributes;
    DeclarationList inline_style;
    Element* parent = nullptr;
    std::vector<ElementPtr> children;
    ElementDocument* document = nullptr;
    bool hover = false;

    struct Listener {
        EventId id;
        EventListener* listener;
        bool capture;
    };
    std::vector<Listener> listeners;

    Style::ComputedValues computed;
    ImageSource decorator_image;
    Box box;
    Element* offset_parent = nullptr;
    Vector2f relative_offset;  // border box from the offset parent's border box
    Vector2f relative_shift;   // position: relative
    Vector2f scroll;
    Vector2f scrollable;       // content extent from the padding box's top-left
    std::vector<Rectanglef> inline_fragments;
};

template <>
String Element::GetAttribute<String>(const String& name, const String& default_value) const;
template <>
int Element::GetAttribute<int>(const String& name, const int& default_value) const;
template <>
float Element::GetAttribute<float>(const String& name, const float& default_value) const;

// A run of glyphs of one face, positioned from the line's baseline origin.
struct GlyphRun {
    const FontFace* face = nullptr;
    float font_size = 0;
    struct Glyph {
        uint32_t index;
        Vector2f position; // pen position; y grows downwards
    };
    std::vector<Glyph> glyphs;
};

// One line of a text node: where its baseline starts (relative to the text
// element's border box), its width, and its glyphs.
struct TextLine {
    Vector2f position;
    float width = 0;
    String text;
    std::vector<GlyphRun> runs;
};

class ElementText : public Element {
public:
    explicit ElementText(const String& text);
    const String& GetText() const { return text; }
    void SetText(const String& text);
    const std::vector<TextLine>& GetLines() const { return lines; }

private:
    friend class LayoutEngine;
    String text;
    std::vector<TextLine> lines;
};

inline bool is_text(const Element* e)
{
    return dynamic_cast<const ElementText*>(e) != nullptr;
}


class ElementImage : public Element {
public:
    ElementImage() : Element("img") {}
    // The image to draw, found at the last update; empty path when none.
    const ImageSource& GetImage() const { return image; }

private:
    friend class LayoutEngine;
    friend class StyleEngine;
    ImageSource image;
    Vector2f intrinsic; // context pixels; 0 when not known
};

class ElementDocument : public Element {
public:
    ElementDocument(Context* context, const String& source_url);
    ~ElementDocument() override;

    void Show();
    void Hide();
    // Removes the document from its context; the pointer is invalid afterwards.
    void Close();
    void PullToFront();
    void PushToBack();
    bool IsShown() const { return shown; }
    const String& GetSourceURL() const { return source_url; }
    const String& GetTitle() const { return title; }
    // Works out style and layout now when anything changed since the last time.
    void UpdateDocument();
    const StyleSheet& GetStyleSheet() const { return *sheet; }

private:
    friend class Context;
    friend class Element;
    friend struct MarkupBuilder;

    Context* context;
    String source_url;
    String title;
    std::shared_ptr<StyleSheet> sheet;
    bool shown = false;
    bool needs_update = true; // style and layout
    bool needs_style = false; // style only: nothing that moves a box changed
};

} // namespace Rml
