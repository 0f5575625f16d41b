// A context: documents stacked back to front, their update, hit testing, hover and mouse events.
#pragma once

#include "platform/rml/element.h"
#include "platform/rml/types.h"

#include <memory>
#include <vector>

namespace Rml {

class FontEngine;

class Context {
public:
    Context(const String& name, Vector2i dimensions, FontEngine* fonts);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const String& GetName() const { return name; }
    void SetDimensions(Vector2i dimensions);
    Vector2i GetDimensions() const { return dimensions; }
    // dp lengths are multiplied by this ratio.
    void SetDensityIndependentPixelRatio(float ratio);
    float GetDensityIndependentPixelRatio() const { return dp_ratio; }

    // A document from a file, hidden until shown; null (with a log line) when
    // it can't be read or parsed. Style problems are logged and skipped.
    ElementDocument* LoadDocument(const String& document_path);
    ElementDocument* LoadDocumentFromMemory(const String& rml, const String& source_url = "[from memory]");
    void UnloadDocument(ElementDocument* document);
    void UnloadAllDocuments();
    int GetNumDocuments() const { return int(documents.size()); }
    ElementDocument* GetDocument(int index) const;
    // By the id of the document's body.
    ElementDocument* GetDocument(const String& id) const;

    // Works out style and layout of every document that changed.
    bool Update();

    // The topmost visible element whose box holds the point, searching the
    // shown documents (or only `element` and its descendants) front to back.
    Element* GetElementAtPoint(Vector2f point, const Element* ignore_element = nullptr,
                               Element* element = nullptr) const;
    Element* GetHoverElement() const { return hover; }

    // Moves the pointer: the elements under it get :hover, and mouseout,
    // mouseover and mousemove go out. True when no element is under it.
    bool ProcessMouseMove(int x, int y, int key_modifier_state);
    bool ProcessMouseButtonDown(int button_index, int key_modifier_state);
    bool ProcessMouseButtonUp(int button_index, int key_modifier_state);
    void ProcessMouseLeave();

    // Shown documents back to front, for the drawing pass.
    std::vector<ElementDocument*> shown_documents() const;

private:
    friend class Element;
    friend class ElementDocument;
    friend void ReleaseFontResources();

    void update_document(ElementDocument& document);
    void reorder(ElementDocument* document, bool to_front);
    // Drops references to `subtree` and its descendants (going or hidden).
    void forget(Element* subtree);
    void set_hover(Element* element, const std::map<String, float>& parameters);
    void mark_all();

    String name;
    Vector2i dimensions;
    float dp_ratio = 1;
    FontEngine* fonts;
    std::vector<std::unique_ptr<ElementDocument>> documents; // back to front
    std::vector<Element*> hover_chain;                       // outermost first
    Element* hover = nullptr;
    Element* pressed = nullptr;
    std::vector<std::vector<Element*>*> watched; // lists of elements events are being sent to
    Vector2i mouse{-1, -1};
    bool mouse_inside = false;
};

} // namespace Rml
