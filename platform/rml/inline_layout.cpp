// Inline formatting: white space, text transform, shaping, line breaking and line boxes.
#include "platform/rml/layout.h"

#include "platform/rml/utf8.h"

#include <linebreak.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <mutex>

namespace Rml {
namespace {

// Box 0 stands for the container itself and has parent -1. The others are appended as their
// elements open, so a parent's index is lower than its child's, and baseline placement relies on
// that. `style` points into the element's computed values, so the element must outlive the layout
// pass.
struct InlineBox {
    Element* element;
    int parent;
    const Style::ComputedValues* style;
    float ascent = 0, descent = 0;           // the font's content area
    float above = 0, below = 0;              // with half the leading added
    float x_height = 0;
    float left = 0, right = 0;               // margin, border and padding widths at each end
    float top_edges = 0, bottom_edges = 0;   // border and padding above and below the content area
};

// One text element's content after white-space handling and case mapping, shaped once as a whole.
// Line breaking then cuts it by byte range without shaping again, so `text` must not change once
// `glyphs` and `sums` exist.
struct TextRun {
    ElementText* element;
    int box;
    String text;
    std::vector<ShapedGlyph> glyphs;
    // Holds one entry more than `glyphs`. The last is the full width, so a range ending at the end
    // of the text needs no special case.
    std::vector<float> sums; // advance before glyph i
    size_t paragraph_offset = 0;
    bool wrap = true;
    bool hang_spaces = true;

    // Binary search for the first glyph whose cluster is at or past `byte`, which needs clusters
    // in ascending order. With clusters 0, 1, 3, byte 2 gives glyph 2, so a glyph covering several
    // bytes belongs to the range that holds its first byte. The text's length gives glyphs.size().
    size_t glyph_at(size_t byte) const
    {
        return size_t(std::lower_bound(glyphs.begin(), glyphs.end(), byte,
                                       [](const ShapedGlyph& g, size_t b) { return g.cluster < b; })
                      - glyphs.begin());
    }
    // Advances 5, 6, 7 at clusters 0, 1, 2 make sums 0, 5, 11, 18, so width(1, 3) is 18 - 5 = 13.
    float width(size_t a, size_t b) const { return sums[glyph_at(b)] - sums[glyph_at(a)]; }
};

// An element that lines treat as one unbreakable block, such as an image. `box` is the inline box
// it sits in, and `height - above` is what lies below its baseline.
struct Object {
    Element* element;
    int box;
    float above;  // baseline from the margin box's top
    float height; // margin box
};

// The element tree flattened in document order. `index` points into boxes for Open and Close, into
// runs for Text and into objects for Object; indices stay valid while those vectors grow.
struct Token {
    enum Kind : uint8_t { Text, Open, Close, Object } kind;
    int index;
};

// The smallest piece line filling moves around. `begin` and `end` are bytes of the run's own text
// and mean something for Text only; `brk` describes the position after the atom, not before it.
struct Atom {
    enum Kind : uint8_t { Text, Open, Close, Object } kind;
    int index;
    size_t begin = 0, end = 0;
    float width = 0;
    float hang = 0; // trailing spaces that hang past the line's end
    enum Break : uint8_t { None, Allowed, Mandatory } brk = None;
    bool newline = false;
};

// Works by fixed distances between the two cases in Latin, Cyrillic and Greek blocks. `upper` and
// `lower` are written only when it returns true, so callers must test the result first.
bool is_upper_lower_pair(char32_t c, char32_t& upper, char32_t& lower)
{
    if (c >= 'a' && c <= 'z') {
        upper = c - 32;
        lower = c;
        return true;
    }
    if (c >= 'A' && c <= 'Z') {
        upper = c;
        lower = c + 32;
        return true;
    }
    // Latin-1 letters lie 32 apart, but 0xF7 and 0xD7 are the division and multiplication signs in
    // the middle of the ranges. 0xFF is left out because its capital is not 32 below it.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        upper = c - 32;
        lower = c;
        return true;
    }
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        upper = c;
        lower = c + 32;
        return true;
    }
    if (c >= 0x430 && c <= 0x44F) {
        upper = c - 32;
        lower = c;
        return true;
    }
    if (c >= 0x410 && c <= 0x42F) {
        upper = c;
        lower = c + 32;
        return true;
    }
    // This Cyrillic row sits 80 from its capitals, not 32: 0x451 maps to 0x401.
    if (c >= 0x450 && c <= 0x45F) {
        upper = c - 80;
        lower = c;
        return true;
    }
    if (c >= 0x400 && c <= 0x40F) {
        upper = c;
        lower = c + 80;
        return true;
    }
    // 0x3C2 is the final sigma; 32 below it is 0x3A2, which is no letter, so it passes through
    // unchanged.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) {
        upper = c - 32;
        lower = c;
        return true;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) {
        upper = c;
        lower = c + 32;
        return true;
    }
    return false;
}

// `word_start` is both input and output, so a word split over two text elements is capitalised
// only at its first letter.
String transform(const String& text, Style::TextTransform t, bool& word_start)
{
    if (t == Style::TextTransform::None)
        return text;
    String out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = utf8::next(text, pos);
        char32_t up, low;
        bool cased = is_upper_lower_pair(c, up, low);
        if (cased) {
            if (t == Style::TextTransform::Uppercase || (t == Style::TextTransform::Capitalize && word_start))
                c = up;
            else if (t == Style::TextTransform::Lowercase)
                c = low;
        }
        // Only a space, a newline or a no-break space starts a new word, so Capitalize turns
        // "foo-bar baz" into "Foo-bar Baz".
        word_start = c == ' ' || c == '\n' || c == 0xA0;
        utf8::append(out, c);
    }
    return out;
}

void ensure_linebreak_ready()
{
    // The line-break library needs its tables set up before first use, and call_once keeps that to
    // a single run even when several threads lay out text.
    static std::once_flag once;
    std::call_once(once, [] { init_linebreak(); });
}

} // namespace

// Flattens `items` into tokens, cuts them into atoms, fills lines, then places everything. Returns
// the height of all lines. `used_width` becomes the widest line with content, and `baseline` that
// of the last such line, measured in the same space as `top`; it stays empty when no line has
// content.
float LayoutEngine::layout_inline(Element* e, const std::vector<Element*>& items, float content_width,
                                  const ContainingBlock& cb, float top, float& used_width,
                                  std::optional<float>& baseline)
{
    // Offsets written to the children are measured from the container's border box, so its border
    // and padding are added to each position.
    const Vector2f origin{e->box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Left),
                          e->box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Top)};
    used_width = 0;
    baseline.reset();

    std::vector<InlineBox> boxes;
    std::vector<TextRun> runs;
    std::vector<Object> objects;
    std::vector<Token> tokens;

    auto metrics = [&](InlineBox& b) {
        const Style::ComputedValues& cs = *b.style;
        const FontFace* face = fonts ? fonts->match(cs.font_family, cs.font_weight, cs.font_style) : nullptr;
        // When none of the listed families is loaded, take whichever fallback can draw an ordinary
        // letter. Without that either, the fixed ratios below keep lines from collapsing to
        // nothing.
        if (!face && fonts)
            face = fonts->face_for('x', nullptr, cs.font_weight, cs.font_style);
        float size = cs.font_size;
        b.ascent = face ? face->ascent(size) : 0.8f * size;
        b.descent = face ? face->descent(size) : 0.2f * size;
        b.x_height = face ? face->x_height(size) : 0.5f * size;
        // At size 16 with the default ratios and a line height of 24, ascent is 12.8, descent 3.2
        // and leading 8, giving 16.8 above and 7.2 below. A line height smaller than the font
        // makes the leading negative and the box tighter.
        float leading = cs.line_height.pixels - (b.ascent + b.descent);
        b.above = b.ascent + leading / 2;
        b.below = b.descent + leading / 2;
    };
    InlineBox root{e, -1, &e->computed};
    metrics(root);
    boxes.push_back(root);

    // Collapsible spaces are dropped at the start of the context and after a
    // space, across element boundaries.
    bool prev_space = true;
    bool word_start = true;

    // Applies white-space rules, maps case, shapes and records one run with its token. Text that
    // collapses to nothing gets no token, so its layout is reset here.
    auto add_text = [&](ElementText* t, int box) {
        const Style::ComputedValues& cs = t->computed;
        using WS = Style::WhiteSpace;
        WS ws = cs.white_space;
        bool collapse = ws == WS::Normal || ws == WS::Nowrap || ws == WS::Preline;
        bool keep_newlines = ws == WS::Pre || ws == WS::Prewrap || ws == WS::Preline;
        String out;
        size_t pos = 0;
        while (pos < t->text.size()) {
            char32_t c = utf8::next(t->text, pos);
            if (c == '\r')
                continue;
            if (c == '\n' && keep_newlines) {
                // Collapsing modes drop the space before a kept newline, and setting prev_space
                // drops those after it: under Preline "a  \n  b" becomes "a\nb".
                if (collapse && !out.empty() && out.back() == ' ')
                    out.pop_back();
                out += '\n';
                prev_space = true;
                continue;
            }
            if (c == '\n' || c == '\t' || c == '\f')
                c = ' ';
            if (c == ' ' && collapse) {
                if (prev_space)
                    continue;
                out += ' ';
                prev_space = true;
                continue;
            }
            // A preserved space also lands here and clears prev_space, so a collapsible space
            // after it is kept.
            utf8::append(out, c);
            prev_space = false;
        }
        // Must come before shaping, because glyph clusters are byte offsets into the mapped text
        // and case mapping may change its glyphs.
        out = transform(out, cs.text_transform, word_start);
        t->lines.clear();
        if (out.empty()) {
            t->box = Box();
            t->offset_parent = e;
            t->relative_offset = {origin.x, origin.y + top};
            t->relative_shift = {};
            t->inline_fragments.clear();
            return;
        }
        TextRun r;
        r.element = t;
        r.box = box;
        r.text = std::move(out);
        r.wrap = ws == WS::Normal || ws == WS::Prewrap || ws == WS::Preline;
        r.hang_spaces = ws != WS::Pre;
        if (fonts) {
            const FontFace* face = fonts->match(cs.font_family, cs.font_weight, cs.font_style);
            fonts->shape(r.text, face, cs.font_weight, cs.font_style, cs.font_size, r.glyphs);
        }
        r.sums.resize(r.glyphs.size() + 1);
        float sum = 0;
        for (size_t i = 0; i < r.glyphs.size(); ++i) {
            // A font may give the newline a visible width; zeroing it before the sums are built
            // keeps it out of every measurement.
            if (r.text[r.glyphs[i].cluster] == '\n')
                r.glyphs[i].advance = 0;
            r.sums[i] = sum;
            sum += r.glyphs[i].advance;
        }
        r.sums[r.glyphs.size()] = sum;
        // The index is read before the push, so it names the run about to be added.
        tokens.push_back({Token::Text, int(runs.size())});
        runs.push_back(std::move(r));
    };

    // Walks an element and its descendants. It is a std::function because the lambda has to call
    // itself for children.
    std::function<void(Element*, int)> add = [&](Element* c, int box) {
        const Style::ComputedValues& cs = c->computed;
        if (auto* t = dynamic_cast<ElementText*>(c)) {
            add_text(t, box);
            return;
        }
        if (cs.display == Style::Display::None) {
            clear_layout(c);
            return;
        }
        // Absolutely positioned elements take no room on a line. The position handed over is the
        // top left of this context, not the point reached in the text.
        if (cs.position == Style::Position::Absolute) {
            clear_layout(c);
            register_absolute(c, e, {origin.x, origin.y + top});
            return;
        }
        // Images are excluded even when their display is Inline, as they have a size of their own
        // and are handled as objects.
        if (cs.display == Style::Display::Inline && !dynamic_cast<ElementImage*>(c)) {
            InlineBox b{c, box, &cs};
            metrics(b);
            Box edges;
            resolve_edges(c, cb.width, edges);
            b.left = edges.GetCumulativeEdge(BoxArea::Margin, BoxEdge::Left);
            b.right = edges.GetCumulativeEdge(BoxArea::Margin, BoxEdge::Right);
            b.top_edges = edges.GetCumulativeEdge(BoxArea::Border, BoxEdge::Top);
            b.bottom_edges = edges.GetCumulativeEdge(BoxArea::Border, BoxEdge::Bottom);
            // Only the edges are known now; the content size is set at the end, once the first
            // piece has been measured.
            c->box = edges;
            // Children get the index and not a reference, since adding their boxes may reallocate
            // the vector.
            int index = int(boxes.size());
            boxes.push_back(b);
            c->inline_fragments.clear();
            tokens.push_back({Token::Open, index});
            for (auto& child : c->children)
                add(child.get(), index);
            tokens.push_back({Token::Close, index});
            return;
        }
        float preferred = 0;
        // Has to run before the object is recorded, because the margin box read two lines on is
        // its result.
        float above = format_atomic(c, content_width, cb, preferred);
        c->inline_fragments.clear();
        objects.push_back({c, box, above, c->box.GetSize(BoxArea::Margin).y});
        tokens.push_back({Token::Object, int(objects.size() - 1)});
        // An object counts as a visible character: a space after it is kept, and a letter directly
        // after it does not begin a word.
        prev_space = false;
        word_start = false;
    };
    for (Element* item : items)
        add(item, 0);

    // Break opportunities over the whole context, objects standing in as U+FFFC.
    String paragraph;
    // Breaks are looked up in the joined text so that element borders do not create any: "foo"
    // followed by a bold "bar" stays one word.
    std::vector<size_t> object_offset(objects.size());
    for (const Token& t : tokens) {
        if (t.kind == Token::Text) {
            runs[size_t(t.index)].paragraph_offset = paragraph.size();
            paragraph += runs[size_t(t.index)].text;
        } else if (t.kind == Token::Object) {
            object_offset[size_t(t.index)] = paragraph.size();
            paragraph += "\xEF\xBF\xBC";
        }
    }
    std::vector<char> breaks(paragraph.size(), LINEBREAK_NOBREAK);
    if (!paragraph.empty()) {
        ensure_linebreak_ready();
        set_linebreaks_utf8(reinterpret_cast<const utf8_t*>(paragraph.data()), paragraph.size(), "",
                            breaks.data());
    }
    // What the library reports after the final byte concerns the end of the text, not a wrap, so
    // both places that read `breaks` skip it.
    const size_t last_byte = paragraph.empty() ? 0 : paragraph.size() - 1;

    std::vector<Atom> atoms;
    for (const Token& t : tokens) {
        if (t.kind == Token::Open) {
            atoms.push_back({Atom::Open, t.index, 0, 0, boxes[size_t(t.index)].left});
        } else if (t.kind == Token::Close) {
            atoms.push_back({Atom::Close, t.index, 0, 0, boxes[size_t(t.index)].right});
        } else if (t.kind == Token::Object) {
            const Object& o = objects[size_t(t.index)];
            Atom a{Atom::Object, t.index, 0, 0, o.element->box.GetSize(BoxArea::Margin).x};
            size_t at = object_offset[size_t(t.index)] + 2;
            // An object has no text run, so the white-space value of the box around it decides
            // whether a line may end after it.
            const Style::WhiteSpace ws = boxes[size_t(o.box)].style->white_space;
            bool wraps = ws == Style::WhiteSpace::Normal || ws == Style::WhiteSpace::Prewrap
                || ws == Style::WhiteSpace::Preline;
            if (at != last_byte && wraps && breaks[at] == LINEBREAK_ALLOWBREAK)
                a.brk = Atom::Allowed;
            atoms.push_back(a);
        } else {
            const TextRun& r = runs[size_t(t.index)];
            // Appends the bytes from a to b as one atom. Trailing spaces stay in its width but are
            // also recorded as `hang`, so they can be discounted if the atom ends a line.
            auto chunk = [&](size_t a, size_t b, Atom::Break brk) {
                Atom atom{Atom::Text, t.index, a, b, r.width(a, b)};
                atom.brk = brk;
                if (r.hang_spaces) {
                    size_t s = b;
                    while (s > a && r.text[s - 1] == ' ')
                        --s;
                    atom.hang = r.width(s, b);
                }
                atoms.push_back(atom);
            };
            // `start` is the first byte not yet in an atom, while `pos` runs ahead to the next
            // break.
            size_t pos = 0, start = 0;
            while (pos < r.text.size()) {
                size_t at = pos;
                char32_t c = utf8::next(r.text, pos);
                if (c == '\n') {
                    // The text before a newline gets no break of its own, which keeps it in the
                    // same group as the newline and so on the same line, whatever white-space mode
                    // applies.
                    if (at > start)
                        chunk(start, at, Atom::None);
                    Atom nl{Atom::Text, t.index, at, pos, 0};
                    nl.brk = Atom::Mandatory;
                    nl.newline = true;
                    atoms.push_back(nl);
                    start = pos;
                    continue;
                }
                size_t b = r.paragraph_offset + pos - 1;
                if (b == last_byte)
                    continue;
                Atom::Break brk = Atom::None;
                // Forced breaks from characters other than '\n', such as U+2028, hold even where
                // wrapping is off; mere opportunities need `wrap`.
                if (breaks[b] == LINEBREAK_MUSTBREAK)
                    brk = Atom::Mandatory;
                else if (breaks[b] == LINEBREAK_ALLOWBREAK && r.wrap)
                    brk = Atom::Allowed;
                if (brk != Atom::None) {
                    chunk(start, pos, brk);
                    start = pos;
                }
            }
            // The remainder carries no break, so it is glued to whatever the next element begins
            // with.
            if (start < r.text.size())
                chunk(start, r.text.size(), Atom::None);
        }
    }
    // Closing a box right after a break opportunity belongs to the line
    // before the break.
    for (size_t i = 0; i + 1 < atoms.size(); ++i)
        if (atoms[i].brk != Atom::None && !atoms[i].newline && atoms[i + 1].kind == Atom::Close) {
            // The loop reaches this Close next, so a break travels through several nested closings
            // in turn. The hang moves along because line filling reads it from the last atom of a
            // group.
            atoms[i + 1].brk = atoms[i].brk;
            atoms[i + 1].hang = atoms[i].hang;
            atoms[i].brk = Atom::None;
        }

    // Greedy line filling, a break-opportunity-delimited group at a time.
    struct Line {
        size_t begin, end;
    };
    std::vector<Line> lines;
    {
        size_t i = 0;
        // A little slack, so rounding in the summed advances does not wrap text that fits exactly.
        const float fit = content_width + 0.01f;
        while (i < atoms.size()) {
            size_t j = i;
            float w = 0;
            while (j < atoms.size()) {
                size_t k = j;
                float group = 0;
                while (k < atoms.size()) {
                    group += atoms[k].width;
                    if (atoms[k].brk != Atom::None)
                        break;
                    ++k;
                }
                // The breaking atom belongs to its group; the minimum covers a last group that
                // runs out of atoms without a break.
                size_t end = std::min(k + 1, atoms.size());
                float hang = atoms[end - 1].hang;
                // The first group is always accepted, even if too wide, so each line makes
                // progress. Otherwise trailing spaces are ignored: in width 100, a 40 wide group
                // followed by one of 63 with a hang of 5 gives 98 and fits, though the line now
                // counts 103 for whatever follows.
                if (j != i && w + group - hang > fit)
                    break;
                w += group;
                j = end;
                if (atoms[end - 1].brk == Atom::Mandatory)
                    break;
            }
            lines.push_back({i, j});
            i = j;
        }
    }

    // Line boxes.
    const Style::TextAlign align = e->computed.text_align;
    std::vector<std::vector<Rectanglef>> box_fragments(boxes.size());
    struct RunLine {
        size_t run;
        size_t line_no;
        TextLine line;
        Rectanglef rect;
    };
    std::vector<RunLine> run_lines;
    // Boxes opened but not yet closed, innermost last. It carries over from line to line, which is
    // how an element spanning several lines gets a piece on each.
    std::vector<int> open;
    float y = top;
    // Reused for each line without clearing, so an entry is valid only where `present` is set for
    // the current line.
    std::vector<float> box_start(boxes.size()), box_end(boxes.size()), box_baseline(boxes.size());
    std::vector<char> present(boxes.size());

    for (size_t line_no = 0; line_no < lines.size(); ++line_no) {
        const Line& line = lines[line_no];
        std::fill(present.begin(), present.end(), 0);
        present[0] = 1;
        for (int b : open) {
            present[size_t(b)] = 1;
            // A box continued from the line before starts at the left edge with no margin, border
            // or padding, as those belong to its Open atom.
            box_start[size_t(b)] = 0;
        }
        float x = 0;
        bool content = false;
        std::vector<float> atom_x(line.end - line.begin);
        for (size_t i = line.begin; i < line.end; ++i) {
            const Atom& a = atoms[i];
            atom_x[i - line.begin] = x;
            switch (a.kind) {
            case Atom::Open: {
                const InlineBox& b = boxes[size_t(a.index)];
                present[size_t(a.index)] = 1;
                // The margin lies outside the drawn piece. With margin 4, border 1 and padding 3,
                // the piece starts at 4 and its content at 8.
                x += b.element->box.GetEdge(BoxArea::Margin, BoxEdge::Left);
                box_start[size_t(a.index)] = x;
                x += a.width - b.element->box.GetEdge(BoxArea::Margin, BoxEdge::Left);
                open.push_back(a.index);
                // An empty element with some width in its edges is still visible, so it gives the
                // line a height.
                content = content || a.width > 0;
                break;
            }
            case Atom::Close: {
                const InlineBox& b = boxes[size_t(a.index)];
                x += a.width - b.element->box.GetEdge(BoxArea::Margin, BoxEdge::Right);
                box_end[size_t(a.index)] = x;
                x += b.element->box.GetEdge(BoxArea::Margin, BoxEdge::Right);
                // Tokens are properly nested, so the innermost open box is the one that closes
                // here.
                if (!open.empty())
                    open.pop_back();
                content = content || a.width > 0;
                break;
            }
            case Atom::Text:
                x += a.width;
                if (a.newline) {
                    // A newline counts as content, which gives a blank line in preformatted text
                    // its height.
                    content = true;
                } else {
                    const String& text = runs[size_t(a.index)].text;
                    for (size_t k = a.begin; k < a.end && !content; ++k)
                        content = text[k] != ' ';
                }
                break;
            case Atom::Object:
                x += a.width;
                content = true;
                break;
            }
        }
        float line_width = x;
        // Looks past closing boxes for the last real atom, since spaces before them still end the
        // line and must not affect alignment or the used width.
        for (size_t i = line.end; i > line.begin; --i) {
            const Atom& a = atoms[i - 1];
            if (a.kind == Atom::Close)
                continue;
            if (a.kind == Atom::Text)
                line_width -= a.hang;
            break;
        }
        line_width = std::max(0.0f, line_width);
        for (int b : open)
            box_end[size_t(b)] = line_width;
        // Clamping at zero keeps an overlong line at the left edge. In a width of 200, a 150 wide
        // line moves by 25 when centred and 50 when right-aligned.
        float shift = 0;
        if (align == Style::TextAlign::Center)
            shift = std::max(0.0f, (content_width - line_width) / 2);
        else if (align == Style::TextAlign::Right)
            shift = std::max(0.0f, content_width - line_width);

        // Baselines of the inline boxes, each against its parent's.
        auto place = [&](const Style::VerticalAlign& va, const InlineBox& parent, float parent_y, float above,
                         float below) {
            using VA = Style::VerticalAlign;
            float fs = parent.style->font_size;
            // Returns a baseline with y growing downwards, so raising something means subtracting.
            // Top and Bottom on an inline box fall through to the parent's baseline; objects with
            // those values are dealt with separately.
            switch (va.type) {
            case VA::Middle:
                // Puts the middle of the box half an x-height above the parent's baseline. With
                // x-height 8, above 20 and below 0, the result is 6; the box spans -14 to 6,
                // centred on -4.
                return parent_y - parent.x_height / 2 + (above - below) / 2;
            case VA::Sub:
                return parent_y + 0.2f * fs;
            case VA::Super:
                return parent_y - 0.33f * fs;
            case VA::TextTop:
                return parent_y - parent.ascent + above;
            case VA::TextBottom:
                return parent_y + parent.descent - below;
            case VA::Length:
                return parent_y - va.value;
            default:
                return parent_y;
            }
        };
        // The container's own font and line height set the least extent of a line with content.
        // Until `base` is known, all heights are relative to the root baseline at 0.
        float line_top = -boxes[0].above, line_bottom = boxes[0].below;
        box_baseline[0] = 0;
        for (size_t b = 1; b < boxes.size(); ++b) {
            if (!present[b])
                continue;
            const InlineBox& ib = boxes[b];
            box_baseline[b] = place(ib.style->vertical_align, boxes[size_t(ib.parent)], box_baseline[size_t(ib.parent)],
                                    ib.above, ib.below);
            line_top = std::min(line_top, box_baseline[b] - ib.above);
            line_bottom = std::max(line_bottom, box_baseline[b] + ib.below);
        }
        std::vector<float> object_baseline;
        // Top and bottom alignment depend on the finished line, so these objects wait until
        // everything else has set its extent.
        std::vector<size_t> edge_aligned;
        for (size_t i = line.begin; i < line.end; ++i) {
            const Atom& a = atoms[i];
            if (a.kind != Atom::Object)
                continue;
            const Object& o = objects[size_t(a.index)];
            const auto& va = o.element->computed.vertical_align;
            if (va.type == Style::VerticalAlign::Top || va.type == Style::VerticalAlign::Bottom) {
                edge_aligned.push_back(i);
                continue;
            }
            float by = place(va, boxes[size_t(o.box)], box_baseline[size_t(o.box)], o.above, o.height - o.above);
            line_top = std::min(line_top, by - o.above);
            line_bottom = std::max(line_bottom, by + o.height - o.above);
        }
        for (size_t i : edge_aligned) {
            const Object& o = objects[size_t(atoms[i].index)];
            // The line grows away from the aligned edge. From -15 to 5, a 30 high object aligned
            // to the top moves the bottom to 15; aligned to the bottom it moves the top to -25.
            if (line_bottom - line_top < o.height) {
                if (o.element->computed.vertical_align.type == Style::VerticalAlign::Top)
                    line_bottom = line_top + o.height;
                else
                    line_top = line_bottom - o.height;
            }
        }
        // A line with nothing visible in it takes no height.
        float height = content ? line_bottom - line_top : 0;
        // `line_top` is normally negative, so subtracting it moves down from the line's top to its
        // baseline: y 100 and line_top -15 give 115.
        float base = content ? y - line_top : y;
        if (content) {
            baseline = base;
            used_width = std::max(used_width, line_width);
        }

        for (size_t i = line.begin; i < line.end; ++i) {
            const Atom& a = atoms[i];
            float ax = origin.x + shift + atom_x[i - line.begin];
            if (a.kind == Atom::Object) {
                const Object& o = objects[size_t(a.index)];
                const auto& va = o.element->computed.vertical_align;
                // Must use the same `place` arguments as the measuring pass above, or the object
                // would fall outside the extent the line reserved for it.
                float margin_top;
                if (va.type == Style::VerticalAlign::Top)
                    margin_top = base + line_top;
                else if (va.type == Style::VerticalAlign::Bottom)
                    margin_top = base + line_bottom - o.height;
                else
                    margin_top = base
                        + place(va, boxes[size_t(o.box)], box_baseline[size_t(o.box)], o.above, o.height - o.above)
                        - o.above;
                Element* c = o.element;
                c->offset_parent = e;
                // The stored offset is that of the border box, hence the margins added to the
                // margin box's corner.
                c->relative_offset = {ax + c->box.GetEdge(BoxArea::Margin, BoxEdge::Left),
                                      origin.y + margin_top + c->box.GetEdge(BoxArea::Margin, BoxEdge::Top)};
                place_relative(c, cb);
            } else if (a.kind == Atom::Text && !a.newline && a.end > a.begin) {
                const TextRun& r = runs[size_t(a.index)];
                const InlineBox& ib = boxes[size_t(r.box)];
                float by = base + box_baseline[size_t(r.box)];
                // Neighbouring chunks of a run on the same line join one TextLine. Checking the
                // last entry is enough because a run's atoms follow each other without another run
                // between them.
                if (run_lines.empty() || run_lines.back().run != size_t(a.index)
                    || run_lines.back().line_no != line_no) {
                    RunLine rl{size_t(a.index), line_no, {}, {ax, origin.y + by - ib.ascent, 0, ib.ascent + ib.descent}};
                    rl.line.position = {ax, origin.y + by};
                    run_lines.push_back(std::move(rl));
                }
                RunLine& rl = run_lines.back();
                // Glyph positions are relative to the start of the text line, so a later chunk
                // resumes where its atom begins.
                float pen = ax - rl.line.position.x;
                size_t g = r.glyph_at(a.begin), g_end = r.glyph_at(a.end);
                for (; g < g_end; ++g) {
                    const ShapedGlyph& sg = r.glyphs[g];
                    if (sg.face && sg.advance == 0 && r.text[sg.cluster] == '\n')
                        continue;
                    // Fallback can change the face inside a word, and each stretch of glyphs holds
                    // just one face.
                    if (rl.line.runs.empty() || rl.line.runs.back().face != sg.face)
                        rl.line.runs.push_back({sg.face, ib.style->font_size, {}});
                    // Shaping measures y_offset upwards while layout runs downwards, so the sign
                    // flips.
                    rl.line.runs.back().glyphs.push_back({sg.index, {pen + sg.x_offset, -sg.y_offset}});
                    pen += sg.advance;
                }
                rl.line.text.append(r.text, a.begin, a.end - a.begin);
                // Spaces hang only if nothing but closing boxes follows; before further text they
                // are part of the line. Each later chunk overwrites the width, so the last one
                // decides.
                bool last_on_line = true;
                for (size_t k = i + 1; k < line.end; ++k)
                    if (atoms[k].kind != Atom::Close) {
                        last_on_line = false;
                        break;
                    }
                rl.line.width = pen - (last_on_line ? a.hang : 0);
                rl.rect.width = rl.line.width;
            }
        }
        for (size_t b = 1; b < boxes.size(); ++b) {
            if (!present[b])
                continue;
            const InlineBox& ib = boxes[b];
            float x0 = origin.x + shift + box_start[b];
            float x1 = origin.x + shift + box_end[b];
            float by = base + box_baseline[b];
            // The piece covers the font's content area plus border and padding, not the line
            // height, so a background does not grow with the leading.
            box_fragments[b].push_back({x0, origin.y + by - ib.ascent - ib.top_edges, std::max(0.0f, x1 - x0),
                                        ib.ascent + ib.descent + ib.top_edges + ib.bottom_edges});
        }
        y += height;
    }

    // Text elements: their lines, positioned from their first line's box.
    for (size_t i = 0; i < run_lines.size();) {
        // Each text element has at most one run, and entries are in document order, so all its
        // lines lie side by side and the inner loop can take them in one go.
        ElementText* t = runs[run_lines[i].run].element;
        Rectanglef first = run_lines[i].rect;
        t->offset_parent = e;
        t->relative_offset = {first.x, first.y};
        t->relative_shift = {};
        Box box;
        box.SetContent({first.width, first.height});
        t->box = box;
        t->inline_fragments.clear();
        t->lines.clear();
        for (; i < run_lines.size() && runs[run_lines[i].run].element == t; ++i) {
            RunLine& rl = run_lines[i];
            // Positions were relative to the container until now; from here they are relative to
            // the element's own box.
            rl.line.position = rl.line.position - Vector2f{first.x, first.y};
            t->inline_fragments.push_back({rl.rect.x - first.x, rl.rect.y - first.y, rl.rect.width, rl.rect.height});
            t->lines.push_back(std::move(rl.line));
        }
    }
    // Catches runs that left nothing to draw, such as a lone preserved newline. The test works
    // because add_text emptied `lines` before shaping.
    for (const TextRun& r : runs)
        if (r.element->lines.empty()) {
            Box none;
            r.element->box = none;
            r.element->offset_parent = e;
            r.element->relative_offset = {origin.x, origin.y + top};
            r.element->inline_fragments.clear();
        }

    // Inline elements: the first piece is their box, every piece a fragment.
    for (size_t b = 1; b < boxes.size(); ++b) {
        Element* c = boxes[b].element;
        c->offset_parent = e;
        std::vector<Rectanglef>& f = box_fragments[b];
        if (f.empty()) {
            c->relative_offset = {origin.x, origin.y + top};
            c->box.SetContent({0, 0});
            continue;
        }
        Rectanglef first = f[0];
        c->relative_offset = {first.x, first.y};
        place_relative(c, cb);
        float h_edges = c->box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Left)
            + c->box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Right);
        // A piece's width includes border and padding, so they come off again: 50 wide with 4 on
        // each side leaves 42. The floor covers pieces narrower than their edges.
        c->box.SetContent({std::max(0.0f, first.width - h_edges), boxes[b].ascent + boxes[b].descent});
        c->inline_fragments.clear();
        for (const Rectanglef& r : f)
            c->inline_fragments.push_back({r.x - first.x, r.y - first.y, r.width, r.height});
        // Read after SetContent, since the padding area includes the content size just stored.
        c->scrollable = c->box.GetSize(BoxArea::Padding);
    }
    // `top` is where the first line began, so the caller gets only the height the lines added.
    return y - top;
}

} // namespace Rml
