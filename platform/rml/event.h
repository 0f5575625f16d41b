// Events dispatched to elements (capture, target and bubble phases) and their listeners.
#pragma once

#include "platform/rml/types.h"

#include <map>

namespace Rml {

class Element;

enum class EventId : uint8_t { Invalid, Mouseover, Mouseout, Mousemove, Mousedown, Mouseup, Click };
enum class EventPhase : uint8_t { None = 0, Capture = 1, Target = 2, Bubble = 4 };

EventId event_id_of(const String& type);
const char* event_type_of(EventId id);

class Event {
public:
    Event(Element* target, EventId id, std::map<String, float> parameters)
        : target(target), id(id), parameters(std::move(parameters))
    {
    }

    EventId GetId() const { return id; }
    String GetType() const { return event_type_of(id); }
    EventPhase GetPhase() const { return phase; }
    Element* GetTargetElement() const { return target; }
    Element* GetCurrentElement() const { return current; }
    void StopPropagation() { propagating = false; }
    bool IsPropagating() const { return propagating; }

    // mouse_x and mouse_y (context pixels) for mouse events, button for presses.
    template <typename T>
    T GetParameter(const String& key, const T& default_value) const
    {
        auto it = parameters.find(key);
        return it == parameters.end() ? default_value : T(it->second);
    }

private:
    friend class Element;
    Element* target;
    Element* current = nullptr;
    EventId id;
    EventPhase phase = EventPhase::None;
    bool propagating = true;
    std::map<String, float> parameters;
};

class EventListener {
public:
    virtual ~EventListener() = default;
    virtual void ProcessEvent(Event& event) = 0;
    // Called when the listener is added to an element, and when it is removed
    // or the element goes away.
    virtual void OnAttach(Element*) {}
    virtual void OnDetach(Element*) {}
};

} // namespace Rml
