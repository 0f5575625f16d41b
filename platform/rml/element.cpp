// Elements: tree, classes, attributes, inline style, metrics and event dispatch.
#include "platform/rml/element.h"

#include "platform/rml/context.h"
#include "platform/rml/core.h"
#include "platform/rml/markup.h"
#include "platform/rml/style_sheet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace Rml {
namespace {

// Any run of white space is one separator and the ends give no empty words, so " a  b " becomes
// "a" and "b".
StringList split_words(const String& s)
{
    StringList out;
    String cur;
    for (char c : s) {
        // The cast matters for bytes above 0x7F: passed on as a negative char they would make
        // isspace undefined.
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// Walks below e in document order, a parent before its own children. The start element is not
// visited, so GetElementById tests itself first.
void each_descendant(Element* e, const std::function<bool(Element*)>& visit)
{
    for (int i = 0; i < e->GetNumChildren(); ++i) {
        Element* c = e->GetChild(i);
        if (!visit(c))
            return;
        each_descendant(c, visit);
    }
}

// The order of the values is by the work they ask for: set_inline keeps the greatest with
// std::max, so a new kind has to be placed accordingly.
enum class Change { None, Paint, Layout };

// What the declarations changed in the inline style: nothing, only how
// boxes are painted, or possibly where they lie.
Change set_inline(DeclarationList& inline_style, const DeclarationList& decls)
{
    Change change = Change::None;
    for (const Declaration& d : decls) {
        // An id stands at most once in the inline style: a known one gets its value overwritten in
        // place, a new one goes to the end, and an equal value counts as no change.
        auto it = std::find_if(inline_style.begin(), inline_style.end(),
                               [&](const Declaration& x) { return x.id == d.id; });
        if (it == inline_style.end())
            inline_style.push_back(d);
        else if (!(it->value == d.value))
            it->value = d.value;
        else
            continue;
        // One changed layout property among several paint ones makes the whole result Layout.
        change = std::max(change, property_affects_layout(d.id) ? Change::Layout : Change::Paint);
    }
    return change;
}

} // namespace

Element::Element(const String& tag) : tag(tag) {}

Element::~Element()
{
    // The document itself has told its context already (its own destructor ran first).
    if (document != this)
        if (Context* c = GetContext())
            c->forget(this);
    // The list is emptied before the listeners are told, so one that calls RemoveEventListener
    // from OnDetach finds no entry, isn't told twice and can't disturb this loop.
    auto attached = listeners;
    listeners.clear();
    for (const Listener& l : attached)
        l.listener->OnDetach(this);
    children.clear();
}

// Keeps the id and the "id" attribute the same; SetAttribute("id") ends up here too. The document
// is marked even when the id stays as it was.
void Element::SetId(const String& new_id)
{
    id = new_id;
    attributes["id"] = new_id;
    dirty();
}

// An index out of range gives null. GetFirstChild and GetLastChild rely on this: without children
// they ask for 0 and -1.
Element* Element::GetChild(int index) const
{
    return index >= 0 && index < int(children.size()) ? children[size_t(index)].get() : nullptr;
}

Element* Element::GetNextSibling() const
{
    if (!parent)
        return nullptr;
    auto& sib = parent->children;
    // Written as i + 1 < size because size() - 1 would wrap around on an empty list. The last
    // child is never compared and falls through to null.
    for (size_t i = 0; i + 1 < sib.size(); ++i)
        if (sib[i].get() == this)
            return sib[i + 1].get();
    return nullptr;
}

Element* Element::GetPreviousSibling() const
{
    if (!parent)
        return nullptr;
    auto& sib = parent->children;
    for (size_t i = 1; i < sib.size(); ++i)
        if (sib[i].get() == this)
            return sib[i - 1].get();
    return nullptr;
}

// Null for an element that is not in a document yet, or whose document has no context, so callers
// have to test it.
Context* Element::GetContext() const
{
    return document ? document->context : nullptr;
}

// Only sets a flag; the work waits for the next document update. An element outside a document has
// nothing to mark, and AppendChild marks the document once the element joins it.
void Element::dirty()
{
    if (document)
        document->needs_update = true;
}

// Goes down the whole subtree, since a branch may have been built before it was attached and its
// elements then still point to no document.
void Element::set_document(ElementDocument* doc)
{
    document = doc;
    for (auto& c : children)
        c->set_document(doc);
}

void Element::remove_children()
{
    if (children.empty())
        return;
    // The context is told about each child while all of them are still alive and linked. Their
    // destructors then tell it again, each for itself.
    if (Context* c = GetContext())
        for (auto& child : children)
            c->forget(child.get());
    children.clear();
    dirty();
}

// Takes ownership of the child, which must not be null. The returned pointer holds as long as the
// child stays in the tree.
Element* Element::AppendChild(ElementPtr child)
{
    child->parent = this;
    child->set_document(document);
    children.push_back(std::move(child));
    dirty();
    // `child` is empty after the move, so the pointer is taken from the list.
    return children.back().get();
}

void Element::SetInnerRML(const String& rml)
{
    remove_children();
    // remove_children marks the document only when there was something to remove; this covers an
    // element that was empty before.
    dirty();
    String error;
    // The fragment is parsed with this element as its target, so whatever a failed parse has
    // already added is taken out again.
    if (!parse_fragment(rml, *this, error)) {
        remove_children();
        log_message(Log::Type::Error, "the markup for <" + tag + (id.empty() ? "" : " id=" + id) + "> doesn't parse: "
                                          + error);
    }
}

Element* Element::GetElementById(const String& wanted)
{
    // Elements without an id hold an empty string, so an empty request would otherwise match the
    // first of them.
    if (wanted.empty())
        return nullptr;
    if (id == wanted)
        return this;
    Element* found = nullptr;
    each_descendant(this, [&](Element* e) {
        if (e->id == wanted) {
            found = e;
            return false;
        }
        return true;
    });
    return found;
}

Element* Element::QuerySelector(const String& selectors)
{
    std::vector<Selector> list;
    String error;
    // A selector list that doesn't parse is logged and gives null, the same result as no match.
    if (!parse_selector_list(selectors, list, error)) {
        log_message(Log::Type::Warning, "QuerySelector: " + error);
        return nullptr;
    }
    Element* found = nullptr;
    each_descendant(this, [&](Element* e) {
        // Text nodes are passed over before any selector sees them.
        if (is_text(e))
            return true;
        for (const Selector& s : list)
            if (s.matches(e)) {
                found = e;
                return false;
            }
        return true;
    });
    return found;
}

void Element::QuerySelectorAll(ElementList& elements, const String& selectors)
{
    // Cleared before parsing, so a bad selector leaves an empty list and not the caller's old
    // contents.
    elements.clear();
    std::vector<Selector> list;
    String error;
    if (!parse_selector_list(selectors, list, error)) {
        log_message(Log::Type::Warning, "QuerySelectorAll: " + error);
        return;
    }
    each_descendant(this, [&](Element* e) {
        // any_of adds an element once even when several selectors of the list match it, as "p,
        // .note" does for a p of class note.
        if (!is_text(e) && std::any_of(list.begin(), list.end(), [&](const Selector& s) { return s.matches(e); }))
            elements.push_back(e);
        return true;
    });
}

void Element::GetElementsByClassName(ElementList& elements, const String& class_name)
{
    elements.clear();
    each_descendant(this, [&](Element* e) {
        if (e->IsClassSet(class_name))
            elements.push_back(e);
        return true;
    });
}

void Element::GetElementsByTagName(ElementList& elements, const String& wanted)
{
    elements.clear();
    each_descendant(this, [&](Element* e) {
        // The comparison is exact, including case. Text nodes carry the tag "#text" and can be
        // collected under that name, unlike in the selector queries.
        if (e->tag == wanted)
            elements.push_back(e);
        return true;
    });
}

void Element::SetClass(const String& class_name, bool activate)
{
    auto it = std::find(classes.begin(), classes.end(), class_name);
    // Leaves when the class is already in the wanted state: activate and found are both true, or
    // both false. An empty name is ignored.
    if (activate == (it != classes.end()) || class_name.empty())
        return;
    if (activate)
        classes.push_back(class_name);
    else
        classes.erase(it);
    // The attribute is written anew from the list, so " a  b" becomes "a b c" once c is added.
    // Taking away the last class leaves an empty attribute, not a missing one.
    attributes["class"] = GetClassNames();
    dirty();
}

bool Element::IsClassSet(const String& class_name) const
{
    return std::find(classes.begin(), classes.end(), class_name) != classes.end();
}

void Element::SetClassNames(const String& class_names)
{
    StringList before = std::move(classes);
    // A moved-from vector is only promised to be valid, not empty, hence the explicit clear before
    // it is filled again.
    classes.clear();
    // Repeated names are dropped: "a b a" is stored as a, b. The attribute below keeps the text as
    // given.
    for (const String& c : split_words(class_names))
        if (!IsClassSet(c))
            classes.push_back(c);
    attributes["class"] = class_names;
    // Order counts in this comparison, so going from "a b" to "b a" marks the document as well.
    if (classes != before)
        dirty();
}

String Element::GetClassNames() const
{
    String out;
    for (const String& c : classes) {
        if (!out.empty())
            out += ' ';
        out += c;
    }
    return out;
}

void Element::SetAttribute(const String& name, const String& value)
{
    if (name == "id") {
        SetId(value);
        return;
    }
    if (name == "class") {
        SetClassNames(value);
        return;
    }
    attributes[name] = value;
    if (name == "style") {
        DeclarationList decls;
        StringList errors;
        parse_declaration_list(value, decls, &errors);
        set_inline(inline_style, decls);
        // Errors are logged only for an element that has a context; the declarations the parser
        // delivered are applied either way.
        if (GetContext())
            for (const String& e : errors)
                log_message(Log::Type::Warning, "<" + tag + " style>: " + e);
    }
    dirty();
}

void Element::RemoveAttribute(const String& name)
{
    if (!attributes.erase(name))
        return;
    // These three attributes have a parsed copy in a member, which must go with the text. The
    // inline style also holds what SetProperty put there, so that goes too.
    if (name == "id")
        id.clear();
    else if (name == "class")
        classes.clear();
    else if (name == "style")
        inline_style.clear();
    dirty();
}

template <>
String Element::GetAttribute<String>(const String& name, const String& default_value) const
{
    auto it = attributes.find(name);
    return it == attributes.end() ? default_value : it->second;
}

template <>
int Element::GetAttribute<int>(const String& name, const int& default_value) const
{
    auto it = attributes.find(name);
    if (it == attributes.end())
        return default_value;
    const char* s = it->second.c_str();
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    // No digits at the start means the default. Text after the number is ignored: "12px" gives 12,
    // "px" the default.
    if (end == s)
        return default_value;
    // long may be wider than int, so the value is clamped before the cast: "3000000000" gives
    // 2147483647.
    return int(std::clamp(v, long(INT32_MIN), long(INT32_MAX)));
}

template <>
float Element::GetAttribute<float>(const String& name, const float& default_value) const
{
    auto it = attributes.find(name);
    if (it == attributes.end())
        return default_value;
    const char* s = it->second.c_str();
    char* end = nullptr;
    // Reads a leading number as the int version does, "1.5em" giving 1.5. strtof also accepts
    // "inf" and "nan", so the result need not be finite.
    float v = std::strtof(s, &end);
    return end == s ? default_value : v;
}

bool Element::SetProperty(const String& name, const String& value)
{
    DeclarationList decls;
    String error;
    // A name may expand to several declarations. Nothing has been touched yet when parsing fails,
    // which keeps the inline style whole.
    if (!parse_declaration(name, value, decls, error)) {
        log_message(Log::Type::Warning, "SetProperty on <" + tag + ">: " + error);
        return false;
    }
    // Setting what is set already (the per-frame pass does, every frame)
    // leaves the document as it is; an opacity or a colour needs its style
    // worked out again, not its layout.
    Change change = set_inline(inline_style, decls);
    if (change == Change::Layout)
        dirty();
    else if (change == Change::Paint && document)
        document->needs_style = true;
    return true;
}

void Element::RemoveProperty(const String& name)
{
    bool changed = false;
    // A shorthand stands for several ids, and each is removed on its own.
    for (PropertyId id : longhands_of(name)) {
        auto it = std::remove_if(inline_style.begin(), inline_style.end(),
                                 [&](const Declaration& x) { return x.id == id; });
        // Must be read before the erase, which invalidates `it` and moves the end.
        changed = changed || it != inline_style.end();
        inline_style.erase(it, inline_style.end());
    }
    if (changed)
        dirty();
}

bool Element::IsVisible() const
{
    // Looks at this element's own computed values only; the ancestors are not asked.
    return computed.display != Style::Display::None && computed.visibility == Style::Visibility::Visible;
}

Vector2f Element::GetAbsoluteOffset(BoxArea area) const
{
    // With the offset parent's border box at (100, 50), an own offset of (10, 20) and the offset
    // parent scrolled down by 30, the border box lies at (110, 40). The box then adds the position
    // of the area asked for.
    Vector2f pos = relative_offset + relative_shift;
    if (offset_parent) {
        pos = pos + offset_parent->GetAbsoluteOffset(BoxArea::Border);
        // Scrolled ancestors up to and including the offset parent move it.
        for (const Element* a = parent; a; a = a->parent) {
            pos = pos - a->scroll;
            // Scrolling further up is already part of the offset parent's own absolute offset, so
            // going on would count it twice.
            if (a == offset_parent)
                break;
        }
    }
    return pos + box.GetPosition(area);
}

float Element::GetScrollWidth() const
{
    // Content smaller than the padding box counts as the padding box, which makes the scroll range
    // zero and never negative.
    return std::max(scrollable.x, GetClientWidth());
}

float Element::GetScrollHeight() const
{
    return std::max(scrollable.y, GetClientHeight());
}

void Element::SetScrollLeft(float value)
{
    // Content 500 wide in a padding box of 200 can scroll by 300, so a value of 350 ends at 300.
    float limit = std::max(0.0f, GetScrollWidth() - GetClientWidth());
    // clamp would let a NaN through, and it would spread to the offsets of everything inside.
    // Infinity also goes to 0, not to the limit. The document isn't marked, because
    // GetAbsoluteOffset reads the scroll directly.
    scroll.x = std::isfinite(value) ? std::clamp(value, 0.0f, limit) : 0;
}

void Element::SetScrollTop(float value)
{
    float limit = std::max(0.0f, GetScrollHeight() - GetClientHeight());
    scroll.y = std::isfinite(value) ? std::clamp(value, 0.0f, limit) : 0;
}

void Element::AddEventListener(const String& event, EventListener* listener, bool in_capture_phase)
{
    AddEventListener(event_id_of(event), listener, in_capture_phase);
}

void Element::AddEventListener(EventId event, EventListener* listener, bool in_capture_phase)
{
    // Nothing is stored and OnAttach isn't called for a null listener or an invalid event.
    if (!listener || event == EventId::Invalid)
        return;
    // Duplicates aren't looked for: a listener added twice has two entries, is called twice and
    // gets OnAttach each time.
    listeners.push_back({event, listener, in_capture_phase});
    listener->OnAttach(this);
}

void Element::RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase)
{
    RemoveEventListener(event_id_of(event), listener, in_capture_phase);
}

void Element::RemoveEventListener(EventId event, EventListener* listener, bool in_capture_phase)
{
    // Takes out the first entry that agrees in event, listener and phase, and only that one, so a
    // listener added twice has to be removed twice.
    for (auto it = listeners.begin(); it != listeners.end(); ++it)
        if (it->id == event && it->listener == listener && it->capture == in_capture_phase) {
            // The entry is gone before OnDetach runs. The loop must end here, as the erase has
            // invalidated the iterator.
            listeners.erase(it);
            listener->OnDetach(this);
            return;
        }
}

bool Element::DispatchEvent(EventId event_id, const std::map<String, float>& parameters, bool bubbles)
{
    Event event(this, event_id, parameters);
    std::vector<Element*> path; // target first, root last
    // The path is fixed before any listener runs, so moving elements about during the dispatch
    // doesn't change who is on it.
    for (Element* e = this; e; e = e->parent)
        path.push_back(e);
    auto deliver = [&](Element* e, EventPhase phase, bool capture_listeners, bool bubble_listeners) {
        event.current = e;
        event.phase = phase;
        // Works on a copy, because a listener may add or remove entries while it runs. One added
        // now first hears the next event.
        auto copy = e->listeners;
        for (const Listener& l : copy) {
            // Capture listeners are let in by the first flag, the others by the second. At the
            // target both are set, so both kinds are called there in the order they were added.
            if (l.id != event_id || !(l.capture ? capture_listeners : bubble_listeners))
                continue;
            l.listener->ProcessEvent(event);
        }
        // Read after the loop: StopPropagation keeps the event from further elements, but the
        // remaining listeners of this one still get it.
        return event.propagating;
    };
    // Runs from the root down to index 1, leaving out the target: a path of three visits 2, then
    // 1.
    for (size_t i = path.size(); i-- > 1;)
        if (!deliver(path[i], EventPhase::Capture, true, false))
            return false;
    if (!deliver(this, EventPhase::Target, true, true))
        return false;
    // Without bubbling the ancestors still get the capture phase above.
    if (bubbles)
        for (size_t i = 1; i < path.size(); ++i)
            if (!deliver(path[i], EventPhase::Bubble, false, true))
                return false;
    return true;
}

ElementText::ElementText(const String& text) : Element("#text"), text(text) {}

void ElementText::SetText(const String& new_text)
{
    // The lines keep the glyphs of the old text until the next layout.
    text = new_text;
    dirty();
}

ElementDocument::ElementDocument(Context* context, const String& source_url)
    : Element("body"), context(context), source_url(source_url), sheet(std::make_shared<StyleSheet>())
{
    // The document is its own owner, so GetContext and dirty work on the root, and AppendChild
    // hands this pointer on to the children.
    document = this;
}

ElementDocument::~ElementDocument()
{
    // Children go while the document is whole: they reach the context through it.
    if (context)
        context->forget(this);
    remove_children();
}

void ElementDocument::Show()
{
    shown = true;
    needs_update = true;
}

void ElementDocument::Hide()
{
    shown = false;
    if (context)
        context->forget(this);
}

void ElementDocument::Close()
{
    // Nothing may touch this object once the call returns.
    if (context)
        context->UnloadDocument(this);
}

void ElementDocument::PullToFront()
{
    if (context)
        context->reorder(this, true);
}

void ElementDocument::PushToBack()
{
    if (context)
        context->reorder(this, false);
}

void ElementDocument::UpdateDocument()
{
    // Either flag is enough, and with neither set the call costs nothing, so it can be made freely
    // before reading metrics.
    if (context && (needs_update || needs_style))
        context->update_document(*this);
}

} // namespace Rml
