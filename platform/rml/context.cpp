// Context: documents, updates, hit testing, hover state and mouse events.
#include "platform/rml/context.h"

#include "platform/rml/core.h"
#include "platform/rml/layout.h"
#include "platform/rml/markup.h"
#include "platform/rml/paint_order.h"
#include "platform/rml/style_sheet.h"

#include <algorithm>
#include <cmath>

namespace Rml {

namespace {

// Keeps a stack of documents, brings their style and layout up to date, and turns pointer input
// into hover state and events. Changes mark a document, and the work waits for Update, which the
// move and button handlers call before they send anything. ProcessMouseMove stores the position,
// hit tests and hands the target to set_hover; the button handlers reuse that hover element
// instead of testing again. The element pointers kept between calls own nothing, so forget() has
// to clear them before a subtree is destroyed.
const char* const kEventTypes[] = {"", "mouseover", "mouseout", "mousemove", "mousedown", "mouseup", "click"};

bool inside(const Element* e, const Element* subtree)
{
    for (; e; e = e->GetParentNode())
        if (e == subtree)
            return true;
    return false;
}

bool holds_point(const Element* e, Vector2f p)
{
    Vector2f pos = e->GetAbsoluteOffset(BoxArea::Border);
    Vector2f size = e->GetBox().GetSize(BoxArea::Border);
    if (Rectanglef{pos.x, pos.y, size.x, size.y}.contains(p))
        return true;
    // Fragments are offsets from the border box's corner. With the corner at (100, 50), a fragment
    // at (0, 20) sized 30 by 10 begins at (100, 70), so a point outside the main box can still
    // hit.
    for (const Rectanglef& f : e->fragments())
        if (Rectanglef{pos.x + f.x, pos.y + f.y, f.width, f.height}.contains(p))
            return true;
    return false;
}

} // namespace

EventId event_id_of(const String& type)
{
    // The table index is the EventId value, so its order has to match the enum: "mousedown" sits
    // at 4 and gives EventId(4). Starting at 1 keeps an empty name from matching slot 0.
    for (size_t i = 1; i < std::size(kEventTypes); ++i)
        if (type == kEventTypes[i])
            return EventId(i);
    return EventId::Invalid;
}

const char* event_type_of(EventId id)
{
    size_t i = size_t(id);
    return i < std::size(kEventTypes) ? kEventTypes[i] : "";
}

Context::Context(const String& name, Vector2i dimensions, FontEngine* fonts)
    : name(name), dimensions(dimensions), fonts(fonts)
{
}

Context::~Context()
{
    // Members are destroyed in reverse order of declaration, so the hover lists would go before
    // the documents. Unloading here lets forget() still use them.
    UnloadAllDocuments();
}

void Context::mark_all()
{
    for (auto& d : documents)
        d->needs_update = true;
}

void Context::SetDimensions(Vector2i d)
{
    if (d == dimensions)
        return;
    dimensions = d;
    mark_all();
}

void Context::SetDensityIndependentPixelRatio(float ratio)
{
    // The negated test also turns away NaN, for which every comparison is false.
    if (!(ratio > 0) || !std::isfinite(ratio) || ratio == dp_ratio)
        return;
    dp_ratio = ratio;
    mark_all();
}

ElementDocument* Context::LoadDocument(const String& document_path)
{
    String text;
    if (!read_text_file(document_path, text)) {
        log_message(Log::Type::Error, document_path + " can't be read");
        return nullptr;
    }
    return LoadDocumentFromMemory(text, document_path);
}

ElementDocument* Context::LoadDocumentFromMemory(const String& rml, const String& source_url)
{
    auto doc = std::make_unique<ElementDocument>(this, source_url);
    StringList problems;
    String error;
    if (!parse_document(rml, *doc, problems, error)) {
        log_message(Log::Type::Error, error);
        return nullptr;
    }
    for (const String& p : problems)
        log_message(Log::Type::Warning, p);
    documents.push_back(std::move(doc));
    return documents.back().get();
}

void Context::UnloadDocument(ElementDocument* document)
{
    auto it = std::find_if(documents.begin(), documents.end(), [&](auto& d) { return d.get() == document; });
    if (it == documents.end())
        return;
    // This has to come first: forget() climbs parent links from the stored elements, which must
    // still exist.
    forget(document);
    // The document leaves the list before it is destroyed, so the list holds no half-destroyed
    // entry while its destructor runs.
    std::unique_ptr<ElementDocument> gone = std::move(*it);
    documents.erase(it);
    gone.reset();
}

void Context::UnloadAllDocuments()
{
    while (!documents.empty())
        UnloadDocument(documents.back().get());
}

ElementDocument* Context::GetDocument(int index) const
{
    return index >= 0 && index < int(documents.size()) ? documents[size_t(index)].get() : nullptr;
}

ElementDocument* Context::GetDocument(const String& id) const
{
    for (auto& d : documents)
        if (d->GetId() == id)
            return d.get();
    return nullptr;
}

void Context::update_document(ElementDocument& document)
{
    StyleEngine::compute(document, dp_ratio);
    // A document marked with needs_style alone gets new styles but keeps its layout. The flag is
    // read after the style pass, so one raised during that pass takes effect in the same call.
    if (document.needs_update) {
        LayoutEngine layout(fonts, {float(dimensions.x), float(dimensions.y)});
        layout.layout_document(document);
    }
    document.needs_update = false;
    document.needs_style = false;
}

bool Context::Update()
{
    for (auto& d : documents)
        if (d->needs_update || d->needs_style)
            update_document(*d);
    return true;
}

void Context::reorder(ElementDocument* document, bool to_front)
{
    auto it = std::find_if(documents.begin(), documents.end(), [&](auto& d) { return d.get() == document; });
    if (it == documents.end())
        return;
    // Ownership moves out first, so the erase drops an empty pointer and the document survives.
    // Moving A to the front of [A, B, C] gives [B, C, A], as the last entry is the topmost.
    std::unique_ptr<ElementDocument> d = std::move(*it);
    documents.erase(it);
    if (to_front)
        documents.push_back(std::move(d));
    else
        documents.insert(documents.begin(), std::move(d));
}

std::vector<ElementDocument*> Context::shown_documents() const
{
    std::vector<ElementDocument*> out;
    for (auto& d : documents)
        if (d->shown)
            out.push_back(d.get());
    return out;
}

Element* Context::GetElementAtPoint(Vector2f point, const Element* ignore_element, Element* element) const
{
    std::vector<PaintItem> order;
    for (size_t i = documents.size(); i-- > 0;) {
        ElementDocument* doc = documents[i].get();
        // With `element` given, its own document is searched even when it isn't shown; otherwise
        // hidden documents are passed over.
        if (element ? element->GetOwnerDocument() != doc : !doc->shown)
            continue;
        paint_order(*doc, order);
        // What is painted last lies on top, so the first match from the end is the topmost
        // element.
        for (size_t k = order.size(); k-- > 0;) {
            const PaintItem& item = order[k];
            Element* e = item.element;
            // Text nodes are no targets, so a point over text falls through to an element that
            // holds it.
            if (dynamic_cast<ElementText*>(e) || !e->IsVisible())
                continue;
            if (element && !inside(e, element))
                continue;
            if (ignore_element && inside(e, ignore_element))
                continue;
            if (item.clipped && !item.clip.contains(point))
                continue;
            if (holds_point(e, point))
                return e;
        }
    }
    return nullptr;
}

void Context::forget(Element* subtree)
{
    auto gone = [&](Element* e) { return inside(e, subtree); };
    // The flags are cleared while the chain still lists the elements; after the erase they could
    // no longer be found from here.
    for (Element* e : hover_chain)
        if (gone(e))
            e->hover = false;
    hover_chain.erase(std::remove_if(hover_chain.begin(), hover_chain.end(), gone), hover_chain.end());
    // Hover falls back to the innermost survivor: if the chain is [body, div, span] and div goes,
    // body becomes the hover element. No mouseout is sent for the elements dropped.
    if (hover && gone(hover))
        hover = hover_chain.empty() ? nullptr : hover_chain.back();
    if (pressed && gone(pressed))
        pressed = nullptr;
    // Entries are set to null and not erased, because set_hover may be iterating over these lists
    // further up the call stack.
    for (std::vector<Element*>* list : watched)
        for (Element*& e : *list)
            if (e && gone(e))
                e = nullptr;
}

void Context::set_hover(Element* element, const std::map<String, float>& parameters)
{
    std::vector<Element*> chain;
    // Inserting at the front while climbing gives a chain with the outermost element first, the
    // order forget() relies on.
    for (Element* e = element; e; e = e->GetParentNode())
        chain.insert(chain.begin(), e);
    // Ancestors common to both chains get no event: going from [body, div, a] to [body, div, b]
    // leaves a and enters b.
    std::vector<Element*> left, entered;
    for (Element* e : hover_chain)
        if (std::find(chain.begin(), chain.end(), e) == chain.end())
            left.push_back(e);
    for (Element* e : chain)
        if (std::find(hover_chain.begin(), hover_chain.end(), e) == hover_chain.end())
            entered.push_back(e);
    for (Element* e : left) {
        e->hover = false;
        // A new layout is requested just for documents whose sheet has hover rules; for others the
        // pointer can move without that cost.
        if (e->document && e->document->sheet->has_hover_rules())
            e->document->needs_update = true;
    }
    for (Element* e : entered) {
        e->hover = true;
        if (e->document && e->document->sheet->has_hover_rules())
            e->document->needs_update = true;
    }
    // The new state is in place before the first event, so a listener that asks for the hover
    // element, or removes one, works on current data.
    hover_chain = chain;
    hover = element;
    // Each element that the pointer left or entered gets its own event, which
    // bubbles. A listener may remove elements: forget() clears them from the
    // lists being walked.
    watched.push_back(&left);
    watched.push_back(&entered);
    for (Element*& e : left)
        if (e)
            e->DispatchEvent(EventId::Mouseout, parameters);
    for (Element*& e : entered)
        if (e)
            e->DispatchEvent(EventId::Mouseover, parameters);
    // The two lists are locals and must be off the stack before returning. A nested call from a
    // listener pops its own pair, so the last two here are ours.
    watched.pop_back();
    watched.pop_back();
}

bool Context::ProcessMouseMove(int x, int y, int)
{
    mouse = {x, y};
    mouse_inside = true;
    // Hit testing reads the boxes that layout produced, so pending changes have to be worked out
    // first.
    Update();
    std::map<String, float> params{{"mouse_x", float(x)}, {"mouse_y", float(y)}};
    Element* target = GetElementAtPoint({float(x), float(y)});
    if (target != hover)
        set_hover(target, params);
    // Uses hover and not target, since a mouseover or mouseout listener may have removed the
    // target, and forget() corrects hover.
    if (hover)
        hover->DispatchEvent(EventId::Mousemove, params);
    return hover == nullptr;
}

bool Context::ProcessMouseButtonDown(int button_index, int)
{
    Update();
    std::map<String, float> params{
        {"mouse_x", float(mouse.x)}, {"mouse_y", float(mouse.y)}, {"button", float(button_index)}};
    // Set before the event goes out, so forget() can clear it if a mousedown listener removes the
    // element. A press over nothing stores null.
    if (button_index == 0)
        pressed = hover;
    if (hover)
        hover->DispatchEvent(EventId::Mousedown, params);
    return hover == nullptr;
}

bool Context::ProcessMouseButtonUp(int button_index, int)
{
    Update();
    std::map<String, float> params{
        {"mouse_x", float(mouse.x)}, {"mouse_y", float(mouse.y)}, {"button", float(button_index)}};
    Element* target = hover;
    if (target)
        target->DispatchEvent(EventId::Mouseup, params);
    // Other buttons send mouseup without a click and leave the stored press alone.
    if (button_index == 0) {
        // A click is a press and a release on the same element (checked again:
        // the mouseup listeners may have removed it).
        if (target && pressed == target && hover == target)
            target->DispatchEvent(EventId::Click, params);
        pressed = nullptr;
    }
    return hover == nullptr;
}

void Context::ProcessMouseLeave()
{
    mouse_inside = false;
    // A null target gives an empty chain, so the whole old chain gets mouseout. The press is kept:
    // coming back and releasing on the same element still clicks.
    set_hover(nullptr, {{"mouse_x", float(mouse.x)}, {"mouse_y", float(mouse.y)}});
}

} // namespace Rml
