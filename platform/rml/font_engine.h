// Font faces from files (FreeType), text shaping (HarfBuzz) and per-glyph fallback.
#pragma once

#include "platform/rml/style.h"
#include "platform/rml/types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct FT_FaceRec_;
struct FT_LibraryRec_;
struct hb_font_t;
struct hb_buffer_t;

namespace Rml {

// A font file's bytes, mapped read-only where the system can: the language
// faces are several megabytes each, and FreeType and HarfBuzz read only the
// tables and glyphs in use.
class FontFile {
public:
    // The file's bytes, or null with the reason in `error`.
    static std::shared_ptr<const FontFile> open(const String& path, String& error);
    ~FontFile();
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;

    const uint8_t* data() const { return mapped ? static_cast<const uint8_t*>(mapped) : copy.data(); }
    size_t size() const { return mapped ? mapped_size : copy.size(); }

private:
    FontFile() = default;
    void* mapped = nullptr;
    size_t mapped_size = 0;
    // Where the file can't be mapped it is read whole.
    std::vector<uint8_t> copy;
};

// One face of a font file, registered under a family, weight and style.
class FontFace {
public:
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const String& family() const { return family_name; } // lower case
    Style::FontWeight weight() const { return face_weight; }
    Style::FontStyle style() const { return face_style; }
    bool is_fallback() const { return fallback; }
    const String& path() const { return file_path; }
    int face_index() const { return index; }
    // The FreeType face, for the drawing pass's glyph rasterising.
    FT_FaceRec_* ft_face() const { return ft; }

    bool has_glyph(char32_t codepoint) const;
    float ascent(float size) const { return ascender * size; }
    float descent(float size) const { return descender * size; } // below the baseline, positive
    float x_height(float size) const { return xheight * size; }

private:
    friend class FontEngine;
    FontFace() = default;

    String family_name;
    Style::FontWeight face_weight = Style::FontWeight::Normal;
    Style::FontStyle face_style = Style::FontStyle::Normal;
    bool fallback = false;
    String file_path;
    int index = 0;
    std::shared_ptr<const FontFile> bytes;
    FT_FaceRec_* ft = nullptr;
    hb_font_t* hb = nullptr;
    float units_per_em = 1000;
    // Per pixel of font size.
    float ascender = 0.8f;
    float descender = 0.2f;
    float xheight = 0.5f;
};

// One shaped glyph. `cluster` is the byte offset in the shaped text of the
// character it came from; advances and offsets are pixels.
struct ShapedGlyph {
    const FontFace* face = nullptr;
    uint32_t index = 0;
    uint32_t cluster = 0;
    float advance = 0;
    float x_offset = 0;
    float y_offset = 0; // up
};

class FontEngine {
public:
    FontEngine();
    ~FontEngine();
    FontEngine(const FontEngine&) = delete;
    FontEngine& operator=(const FontEngine&) = delete;

    // Loads face `face_index` of a font file. An empty family, no style or an
    // automatic weight take the value from the file. False with the reason
    // when the file cannot be read or has no such face.
    bool load_face(const String& path, int face_index, const String& family, std::optional<Style::FontStyle> style,
                   Style::FontWeight weight, bool fallback, String& error);

    // Families (any case) tried in this order for a character the element's
    // own face lacks; fallback faces of other families come after them.
    void set_preferred_fallbacks(const StringList& families);
    const StringList& preferred_fallbacks() const { return preferred; }

    // The best face of the first loaded family of a comma-separated list,
    // or null when none of them is loaded.
    const FontFace* match(const String& families, Style::FontWeight weight, Style::FontStyle style) const;

    // The face that draws `codepoint` for an element whose own face is
    // `primary` (may be null): the primary when it has the glyph, else the
    // first fallback by the preferred order; the primary (or null) when none has it.
    const FontFace* face_for(char32_t codepoint, const FontFace* primary, Style::FontWeight weight,
                             Style::FontStyle style) const;

    // Shapes valid UTF-8 left to right at `size` pixels, each character with
    // the face that face_for gives, and appends the glyphs in visual order.
    void shape(const String& text, const FontFace* primary, Style::FontWeight weight, Style::FontStyle style,
               float size, std::vector<ShapedGlyph>& out);

    size_t face_count() const { return faces.size(); }
    // Drops cached shaping results; faces stay loaded.
    void release_resources();

private:
    const FontFace* best_in_family(const String& family, Style::FontWeight weight, Style::FontStyle style,
                                   char32_t needs) const;
    void shape_run(const String& text, size_t start, size_t length, const FontFace* face, float size,
                   std::vector<ShapedGlyph>& out);

    FT_LibraryRec_* library = nullptr;
    hb_buffer_t* buffer = nullptr;
    std::vector<std::unique_ptr<FontFace>> faces;
    std::map<String, std::shared_ptr<const FontFile>> files;
    StringList preferred;
    // Shaped runs in font units per em, by face and text.
    struct CachedGlyph {
        uint32_t index, cluster;
        float advance, x_offset, y_offset;
    };
    std::map<std::pair<const FontFace*, String>, std::vector<CachedGlyph>> cache;
};

} // namespace Rml
