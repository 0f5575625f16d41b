// FreeType faces, HarfBuzz shaping and the per-glyph fallback chain.
#include "platform/rml/font_engine.h"

#include "platform/rml/utf8.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Rml {

// Maps the file into memory, or reads it into a buffer when mapping fails. On failure the result
// is null and `error` says why.
std::shared_ptr<const FontFile> FontFile::open(const String& path, String& error)
{
    std::shared_ptr<FontFile> file(new FontFile);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + " can't be opened";
        return nullptr;
    }
    struct stat st {};
    // mmap refuses a length of zero, so an empty file skips it and goes through the reading path,
    // which reports it as empty.
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        void* at = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) {
            // The mapping stays valid after the descriptor is closed below. The destructor needs
            // the same size to release it.
            file->mapped = at;
            file->mapped_size = static_cast<size_t>(st.st_size);
        }
    }
    ::close(fd);
    if (file->mapped)
        return file;
    // Opened at its end, so that tellg gives the size; seekg goes back to the start before
    // reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = path + " can't be opened";
        return nullptr;
    }
    const std::streamoff size = in.tellg();
    file->copy.resize(size > 0 ? static_cast<size_t>(size) : 0);
    in.seekg(0);
    // Getting fewer bytes than asked for counts as a failure too, so a half-read font is never
    // returned.
    if (!in.read(reinterpret_cast<char*>(file->copy.data()), static_cast<std::streamsize>(file->copy.size()))) {
        error = path + " can't be read";
        return nullptr;
    }
    if (file->copy.empty()) {
        error = path + " is empty";
        return nullptr;
    }
    return file;
}

FontFile::~FontFile()
{
    if (mapped)
        munmap(mapped, mapped_size);
}

namespace {

String trim_name(const String& s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == String::npos)
        return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Characters that stay with the face of the run they are in, so that spaces
// and combining marks do not split a run of fallback glyphs.
bool joins_run(char32_t c)
{
    return c == ' ' || c == 0xA0 || c == '\t' || c == 0x200C || c == 0x200D || (c >= 0x300 && c <= 0x36F)
        || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF)
        || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Counts shaped runs, not bytes. When it is reached, shape_run empties the whole cache and starts
// again.
constexpr size_t kCacheLimit = 8192;

} // namespace

// Both handles read straight from the file's bytes. `bytes` is a member and so is released only
// after this body has run.
FontFace::~FontFace()
{
    if (hb)
        hb_font_destroy(hb);
    if (ft)
        FT_Done_Face(ft);
}

bool FontFace::has_glyph(char32_t codepoint) const
{
    // FreeType returns index 0, the missing glyph, for a character the font doesn't map.
    return FT_Get_Char_Index(ft, FT_ULong(codepoint)) != 0;
}

FontEngine::FontEngine()
{
    FT_Library lib = nullptr;
    // A failure leaves `library` null; load_face then reports it on every call.
    if (FT_Init_FreeType(&lib) == 0)
        library = lib;
    buffer = hb_buffer_create();
}

FontEngine::~FontEngine()
{
    // The faces have to go first: FT_Done_Face must not run on a face whose library has already
    // been shut down.
    faces.clear();
    if (buffer)
        hb_buffer_destroy(buffer);
    if (library)
        FT_Done_FreeType(library);
}

bool FontEngine::load_face(const String& path, int face_index, const String& family,
                           std::optional<Style::FontStyle> style, Style::FontWeight weight, bool fallback,
                           String& error)
{
    if (!library) {
        error = "FreeType could not be initialised";
        return false;
    }
    // FreeType takes a negative index as a question about the file and not as a face to open.
    if (face_index < 0) {
        error = path + ": no face " + std::to_string(face_index);
        return false;
    }
    std::shared_ptr<const FontFile> data;
    // Faces from the same path share one copy of the bytes.
    if (auto it = files.find(path); it != files.end())
        data = it->second;
    else if (!(data = FontFile::open(path, error)))
        return false;
    FT_Face ft = nullptr;
    // FreeType doesn't copy the memory it is given, so the bytes have to outlive the face; `bytes`
    // below sees to that.
    if (FT_New_Memory_Face(library, data->data(), FT_Long(data->size()), face_index, &ft) != 0) {
        error = path + " face " + std::to_string(face_index) + " isn't a font FreeType can read";
        return false;
    }
    // The metrics below are divided by units_per_EM, so it can't be zero. No FontFace owns `ft`
    // yet, so it is released by hand.
    if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0) {
        FT_Done_Face(ft);
        error = path + " isn't a scalable font";
        return false;
    }
    // Remembered only now, so a file that gave no usable face isn't kept in memory.
    files[path] = data;

    std::unique_ptr<FontFace> face(new FontFace);
    face->ft = ft;
    face->bytes = data;
    face->file_path = path;
    face->index = face_index;
    face->fallback = fallback;
    // Stored trimmed and in lower case. match and set_preferred_fallbacks treat their names the
    // same way, so a plain comparison is enough later. FreeType's family name may be null.
    face->family_name = lower(trim_name(family.empty() ? String(ft->family_name ? ft->family_name : "") : family));
    face->face_style = style ? *style
                             : ((ft->style_flags & FT_STYLE_FLAG_ITALIC) ? Style::FontStyle::Italic
                                                                          : Style::FontStyle::Normal);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    // The caller's weight comes first, then the OS/2 weight class if it lies within 1 to 1000, and
    // last the bold flag.
    if (weight != Style::FontWeight::Auto)
        face->face_weight = weight;
    else if (os2 && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
        face->face_weight = Style::FontWeight(os2->usWeightClass);
    else
        face->face_weight = (ft->style_flags & FT_STYLE_FLAG_BOLD) ? Style::FontWeight::Bold
                                                                   : Style::FontWeight::Normal;
    float upem = float(ft->units_per_EM);
    face->units_per_em = upem;
    // Metrics are kept as fractions of the em, the descender as a positive depth: 800 and -200 in
    // an em of 1000 become 0.8 and 0.2.
    face->ascender = float(ft->ascender) / upem;
    face->descender = float(-ft->descender) / upem;
    // The x-height field exists only from version 2 of the OS/2 table on; otherwise xheight keeps
    // its initial value.
    if (os2 && os2->version >= 2 && os2->sxHeight > 0)
        face->xheight = float(os2->sxHeight) / upem;

    // HarfBuzz reads the same bytes without copying them and gets no release callback, as the face
    // already keeps them alive.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data->data()), unsigned(data->size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hface = hb_face_create(blob, unsigned(face_index));
    // HarfBuzz counts references: the face holds the blob and the font holds the face, so the
    // local references can go at once.
    hb_blob_destroy(blob);
    face->hb = hb_font_create(hface);
    hb_face_destroy(hface);
    // Shaped in font units; layout scales to the pixel size, so one font serves every size.
    hb_font_set_scale(face->hb, int(ft->units_per_EM), int(ft->units_per_EM));
    faces.push_back(std::move(face));
    return true;
}

void FontEngine::set_preferred_fallbacks(const StringList& families)
{
    // Replaces the old order. Shaped runs in the cache stay right, since their key names the face
    // already chosen.
    preferred.clear();
    for (const String& f : families)
        preferred.push_back(lower(trim_name(f)));
}

const FontFace* FontEngine::best_in_family(const String& family, Style::FontWeight weight, Style::FontStyle style,
                                           char32_t needs) const
{
    const FontFace* best = nullptr;
    int best_cost = 0;
    // Auto counts as 400 here. With `needs` at 0 no glyph is asked for.
    int want = weight == Style::FontWeight::Auto ? 400 : int(weight);
    for (const auto& f : faces) {
        if (f->family_name != family)
            continue;
        if (needs && !f->has_glyph(needs))
            continue;
        // The style counts for more than any weight difference; heavier wins a tie.
        int diff = int(f->face_weight) - want;
        // For a wanted 500, a face of 400 costs 201 and one of 600 costs 200, so the heavier wins.
        // Within weights up to 1000 the weight part stays below 2000, well under the 10000 for a
        // wrong style.
        int cost = (f->face_style == style ? 0 : 10000) + std::abs(diff) * 2 + (diff < 0 ? 1 : 0);
        // Strictly less, so of two equal faces the one loaded first stays.
        if (!best || cost < best_cost) {
            best = f.get();
            best_cost = cost;
        }
    }
    return best;
}

const FontFace* FontEngine::match(const String& families, Style::FontWeight weight, Style::FontStyle style) const
{
    size_t pos = 0;
    // The last name has no comma: `comma` becomes the size, and pos one past it ends the loop.
    // Null means no family in the list is loaded.
    while (pos <= families.size()) {
        size_t comma = families.find(',', pos);
        if (comma == String::npos)
            comma = families.size();
        String name = lower(trim_name(families.substr(pos, comma - pos)));
        if (const FontFace* f = best_in_family(name, weight, style, 0))
            return f;
        pos = comma + 1;
    }
    return nullptr;
}

const FontFace* FontEngine::face_for(char32_t cp, const FontFace* primary, Style::FontWeight weight,
                                     Style::FontStyle style) const
{
    if (primary && primary->has_glyph(cp))
        return primary;
    // Preferred families are searched whether or not their faces were loaded as fallbacks.
    for (const String& family : preferred)
        if (const FontFace* f = best_in_family(family, weight, style, cp))
            return f;
    for (const auto& f : faces) {
        if (!f->fallback || std::find(preferred.begin(), preferred.end(), f->family_name) != preferred.end())
            continue;
        // The first fallback face with the glyph decides the family; its best weight and style are
        // then picked. The result isn't null, as this face itself qualifies.
        if (f->has_glyph(cp))
            return best_in_family(f->family_name, weight, style, cp);
    }
    // No face has the character, so the primary one draws its missing glyph. This is null if there
    // was no primary face.
    return primary;
}

void FontEngine::shape_run(const String& text, size_t start, size_t length, const FontFace* face, float size,
                           std::vector<ShapedGlyph>& out)
{
    // The size is left out of the key because cached values are in ems: an advance of 500 units in
    // an em of 1000 is kept as 0.5 and gives 8 at size 16.
    auto key = std::make_pair(face, text.substr(start, length));
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() >= kCacheLimit)
            cache.clear();
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, key.second.data(), int(length), 0, int(length));
        // The guess on the next line fills in only what is unset, so the direction stays left to
        // right while script and language are worked out.
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(face->hb, buffer, nullptr, 0);
        unsigned count = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        std::vector<CachedGlyph> glyphs(count);
        float inv = 1.0f / face->units_per_em;
        for (unsigned i = 0; i < count; ++i)
            glyphs[i] = {info[i].codepoint, info[i].cluster, float(pos[i].x_advance) * inv,
                         float(pos[i].x_offset) * inv, float(pos[i].y_offset) * inv};
        it = cache.emplace(std::move(key), std::move(glyphs)).first;
    }
    // Clusters count bytes from the start of the run, so `start` is added to place them in the
    // whole text: cluster 2 of a run at byte 6 becomes 8.
    for (const CachedGlyph& g : it->second)
        out.push_back({face, g.index, uint32_t(start) + g.cluster, g.advance * size, g.x_offset * size,
                       g.y_offset * size});
}

void FontEngine::shape(const String& text, const FontFace* primary, Style::FontWeight weight,
                       Style::FontStyle style, float size, std::vector<ShapedGlyph>& out)
{
    size_t pos = 0;
    size_t run_start = 0;
    const FontFace* run_face = nullptr;
    bool run_open = false;
    while (pos < text.size()) {
        // Keeps the byte where the character begins, since decoding moves pos past it; a new run
        // starts here.
        size_t at = pos;
        char32_t cp = utf8::next(text, pos);
        const FontFace* face;
        // A space after a fallback glyph stays with the fallback face if that has a space, so the
        // run isn't cut. Otherwise the face is chosen as for any character.
        if (run_open && joins_run(cp) && run_face && run_face->has_glyph(cp))
            face = run_face;
        else
            face = face_for(cp, primary, weight, style);
        if (!run_open) {
            run_open = true;
            run_face = face;
            run_start = at;
        } else if (face != run_face) {
            // Characters with no face at all form a run too, but give no glyphs.
            if (run_face)
                shape_run(text, run_start, at - run_start, run_face, size, out);
            run_face = face;
            run_start = at;
        }
    }
    // The loop closes a run only when the face changes, so the last one is shaped here.
    if (run_open && run_face)
        shape_run(text, run_start, text.size() - run_start, run_face, size, out);
}

void FontEngine::release_resources()
{
    // Only the shaped runs go; the faces stay loaded, and pointers to them stay valid.
    cache.clear();
}

} // namespace Rml
