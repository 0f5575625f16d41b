// The engine as a whole: start-up and shut-down, the system interface, font faces and contexts.
#pragma once

#include "platform/rml/style.h"
#include "platform/rml/types.h"

namespace Rml {

class Context;
class FontEngine;

namespace Log {
enum class Type { Error, Warning, Info, Debug };
}

// What the engine asks of the program. The defaults log to standard error
// and join paths as relative to the document's folder.
class SystemInterface {
public:
    virtual ~SystemInterface() = default;
    // Seconds since some fixed moment; the engine itself runs no animations.
    virtual double GetElapsedTime();
    virtual int TranslateString(String& translated, const String& input);
    // `path` relative to the file `document_path` (absolute paths stay).
    virtual void JoinPath(String& translated_path, const String& document_path, const String& path);
    // False asks the engine to stop (the default only logs).
    virtual bool LogMessage(Log::Type type, const String& message);
    virtual void SetMouseCursor(const String& cursor_name);
    virtual void SetClipboardText(const String& text);
    virtual void GetClipboardText(String& text);
    virtual void ActivateKeyboard(Vector2f caret_position, float line_height);
    virtual void DeactivateKeyboard();
};

// The system interface must outlive the engine (until Shutdown returns).
void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();

bool Initialise();
// Removes every context (and its documents) and unloads the fonts.
void Shutdown();

Context* CreateContext(const String& name, Vector2i dimensions);
bool RemoveContext(const String& name);
Context* GetContext(const String& name);
Context* GetContext(int index);
int GetNumContexts();

// Font faces: weight, style and family from the file unless given.
bool LoadFontFace(const String& file_path, bool fallback_face = false,
                  Style::FontWeight weight = Style::FontWeight::Auto);
bool LoadFontFace(const String& file_path, int face_index, bool fallback_face = false,
                  Style::FontWeight weight = Style::FontWeight::Auto);
bool LoadFontFace(const String& file_path, const String& family, Style::FontStyle style,
                  Style::FontWeight weight = Style::FontWeight::Auto, bool fallback_face = false);
bool LoadFontFace(const String& file_path, int face_index, const String& family, Style::FontStyle style,
                  Style::FontWeight weight = Style::FontWeight::Auto, bool fallback_face = false);

// The order in which fallback families are tried for a glyph an element's
// own font lacks; fallback faces of families not named come after, in load order.
void SetPreferredFallbackFamilies(const StringList& families);

// Every element picks its faces again at the next update.
void ReleaseFontResources();

// The engine's font engine (null before Initialise).
FontEngine* GetFontEngine();

// One log line through the system interface.
void log_message(Log::Type type, const String& message);

} // namespace Rml
