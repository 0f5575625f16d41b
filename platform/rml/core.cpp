// The engine's one state: system interface, font engine and contexts, from Initialise to Shutdown.
#include "platform/rml/core.h"

#include "platform/rml/context.h"
#include "platform/rml/font_engine.h"
#include "platform/rml/style_sheet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace Rml {
namespace {

// Holds the library's global state and the free functions that reach it. Initialise creates the
// core with its font engine, contexts are then created inside it, and Shutdown drops them all.
// Functions that need the core test for it first and return null, false or zero, or do nothing,
// without it. Messages go through the installed system interface, or through this default one when
// none is set, so logging works before Initialise too.
SystemInterface default_system;

// The library's state, as the library being stood in for keeps it: made by
// Initialise, dropped by Shutdown.
struct Core {
    // Contexts hold a plain pointer to the font engine. Being declared first, it is destroyed last
    // and outlives them.
    std::unique_ptr<FontEngine> fonts;
    std::vector<std::unique_ptr<Context>> contexts;
};

// Not owned: the caller keeps the object alive while it is set. Shutdown doesn't reset it.
SystemInterface* system_interface = nullptr;
std::unique_ptr<Core> core;

// The LoadFontFace overloads all end here. An empty family and no style mean that the caller named
// none.
bool load(const String& path, int index, const String& family, std::optional<Style::FontStyle> style,
          Style::FontWeight weight, bool fallback)
{
    if (!core) {
        log_message(Log::Type::Error, "LoadFontFace before Initialise");
        return false;
    }
    String error;
    if (!core->fonts->load_face(path, index, family, style, weight, fallback, error)) {
        log_message(Log::Type::Error, error);
        return false;
    }
    return true;
}

} // namespace

double SystemInterface::GetElapsedTime()
{
    // The clock starts at the first call, not at program start, so that call returns about zero.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int SystemInterface::TranslateString(String& translated, const String& input)
{
    translated = input;
    return 0;
}

void SystemInterface::JoinPath(String& translated_path, const String& document_path, const String& path)
{
    // Relative to the folder of the document, not to the process's working folder.
    translated_path = join_path(directory_of(document_path), path);
}

bool SystemInterface::LogMessage(Log::Type type, const String& message)
{
    const char* kind = type == Log::Type::Error ? "error: " : type == Log::Type::Warning ? "warning: " : "";
    std::fprintf(stderr, "rml: %s%s\n", kind, message.c_str());
    return true;
}

void SystemInterface::SetMouseCursor(const String&) {}
void SystemInterface::SetClipboardText(const String&) {}
void SystemInterface::GetClipboardText(String& text)
{
    // Without a clipboard the caller gets an empty string instead of whatever the variable held.
    text.clear();
}
void SystemInterface::ActivateKeyboard(Vector2f, float) {}
void SystemInterface::DeactivateKeyboard() {}

void SetSystemInterface(SystemInterface* si)
{
    system_interface = si;
}

SystemInterface* GetSystemInterface()
{
    // Setting null brings the default interface back, so callers can use the result without a
    // test.
    return system_interface ? system_interface : &default_system;
}

void log_message(Log::Type type, const String& message)
{
    GetSystemInterface()->LogMessage(type, message);
}

bool Initialise()
{
    // Calls aren't counted: a second one keeps the existing fonts and contexts, and a single
    // Shutdown ends them.
    if (!core) {
        core = std::make_unique<Core>();
        core->fonts = std::make_unique<FontEngine>();
    }
    return true;
}

void Shutdown()
{
    if (!core)
        return;
    // Contexts go while `core` is still set. reset() nulls the pointer before it deletes, so code
    // run by a document's destruction would otherwise find no font engine.
    core->contexts.clear();
    core.reset();
}

Context* CreateContext(const String& name, Vector2i dimensions)
{
    if (!core) {
        log_message(Log::Type::Error, "CreateContext before Initialise");
        return nullptr;
    }
    // Names must be unique because lookup and removal by name stop at the first match.
    if (GetContext(name)) {
        log_message(Log::Type::Error, "a context named " + name + " exists already");
        return nullptr;
    }
    // Each context is allocated separately, so pointers handed out stay valid when the vector
    // grows.
    core->contexts.push_back(std::make_unique<Context>(name, dimensions, core->fonts.get()));
    return core->contexts.back().get();
}

bool RemoveContext(const String& name)
{
    if (!core)
        return false;
    auto it = std::find_if(core->contexts.begin(), core->contexts.end(),
                           [&](auto& c) { return c->GetName() == name; });
    if (it == core->contexts.end())
        return false;
    // This destroys the context and its documents, and later contexts move down one index: after
    // removing 0, the former 1 is found at 0.
    core->contexts.erase(it);
    return true;
}

Context* GetContext(const String& name)
{
    if (!core)
        return nullptr;
    for (auto& c : core->contexts)
        if (c->GetName() == name)
            return c.get();
    return nullptr;
}

Context* GetContext(int index)
{
    if (!core || index < 0 || index >= int(core->contexts.size()))
        return nullptr;
    return core->contexts[size_t(index)].get();
}

int GetNumContexts()
{
    return core ? int(core->contexts.size()) : 0;
}

bool LoadFontFace(const String& file_path, bool fallback_face, Style::FontWeight weight)
{
    return load(file_path, 0, "", std::nullopt, weight, fallback_face);
}

bool LoadFontFace(const String& file_path, int face_index, bool fallback_face, Style::FontWeight weight)
{
    return load(file_path, face_index, "", std::nullopt, weight, fallback_face);
}

bool LoadFontFace(const String& file_path, const String& family, Style::FontStyle style, Style::FontWeight weight,
                  bool fallback_face)
{
    return load(file_path, 0, family, style, weight, fallback_face);
}

bool LoadFontFace(const String& file_path, int face_index, const String& family, Style::FontStyle style,
                  Style::FontWeight weight, bool fallback_face)
{
    return load(file_path, face_index, family, style, weight, fallback_face);
}

void SetPreferredFallbackFamilies(const StringList& families)
{
    // Before Initialise the list is dropped without a log line, unlike a font load.
    if (core)
        core->fonts->set_preferred_fallbacks(families);
}

void ReleaseFontResources()
{
    if (!core)
        return;
    // Fonts are released first, then every document is laid out again at once, shown or not,
    // instead of at the next Update.
    core->fonts->release_resources();
    for (auto& c : core->contexts) {
        c->mark_all();
        c->Update();
    }
}

FontEngine* GetFontEngine()
{
    // The engine stays owned by the core, so the pointer is good until Shutdown.
    return core ? core->fonts.get() : nullptr;
}

} // namespace Rml
