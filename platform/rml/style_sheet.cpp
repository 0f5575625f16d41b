// RCSS parsing, selector matching and the cascade.
#include "platform/rml/style_sheet.h"

#include "platform/rml/core.h"
#include "platform/rml/element.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

namespace Rml {
namespace {

// Turns RCSS text into rules and sprites, then uses them to give the elements of a document their
// computed style. StyleSheet::add blanks out comments, cuts the text into blocks and files each
// rule under one key of its rightmost compound. matching_rules gathers candidates through those
// keys, tests them from right to left and sorts them weakest first, so that StyleEngine can let
// later declarations overwrite earlier ones. The tree is walked from parent to child because a
// child starts from its parent's finished values. Problems are collected as messages while parsing
// goes on wherever a next block can be found.
constexpr size_t kMaxSelectorParts = 32;

String trim_css(const String& s)
{
    size_t a = s.find_first_not_of(" \t\r\n\f");
    if (a == String::npos)
        return {};
    size_t b = s.find_last_not_of(" \t\r\n\f");
    return s.substr(a, b - a + 1);
}

// Bytes from 0x80 up count as name characters, so UTF-8 names stay whole. The cast comes first
// because isalnum is undefined for a negative char.
bool ident_char(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '-' || c == '_' || u >= 0x80;
}

int line_at(const String& text, size_t pos, size_t from, int from_line)
{
    return from_line + int(std::count(text.begin() + long(from), text.begin() + long(std::min(pos, text.size())), '\n'));
}

// An empty field puts no condition on the element, so the empty compound that '*' leaves behind
// matches every element. Every class listed must be set, in whatever order.
bool compound_matches(const CompoundSelector& c, const Element* e)
{
    if (!c.tag.empty() && c.tag != e->GetTagName())
        return false;
    if (!c.id.empty() && c.id != e->GetId())
        return false;
    for (const String& cls : c.classes)
        if (!e->IsClassSet(cls))
            return false;
    return !c.hover || e->IsPseudoClassSet("hover");
}

// Right to left; failed (part, element) pairs are remembered so that long
// descendant chains over deep trees stay polynomial.
bool match_at(const Selector& s, size_t i, const Element* e, std::set<std::pair<size_t, const Element*>>& failed)
{
    if (!compound_matches(s.parts[i], e))
        return false;
    if (i == 0)
        return true;
    // Whether parts 0 to i fit with part i on this element does not depend on the path that led
    // here, so one failure holds for every later attempt. Successes need no record because the
    // first one ends the search.
    if (failed.count({i, e}))
        return false;
    bool ok = false;
    // combinators[i - 1] joins parts[i - 1] to parts[i], so '>' allows only the direct parent.
    if (s.combinators[i - 1] == '>') {
        const Element* p = e->GetParentNode();
        ok = p && match_at(s, i - 1, p, failed);
    } else {
        // Stopping at the nearest fitting ancestor would miss matches: for "a > b c", the closest
        // b may have no a as its parent while a b further out does.
        for (const Element* a = e->GetParentNode(); a && !ok; a = a->GetParentNode())
            ok = match_at(s, i - 1, a, failed);
    }
    if (!ok)
        failed.insert({i, e});
    return ok;
}

// Reads one selector, without commas, into parts and the combinators between them. On success
// there is one combinator fewer than parts: "ul > li.on:hover" gives the parts ul and li.on:hover
// and a single '>'. On failure `out` may be half filled and has to be thrown away, as
// parse_selector_list does.
bool parse_one_selector(const String& text, Selector& out, String& error)
{
    size_t pos = 0;
    const size_t n = text.size();
    // The result tells whether blanks were passed, which is what marks a descendant combinator
    // when no '>' follows.
    auto skip_ws = [&] {
        bool any = false;
        while (pos < n && std::isspace(static_cast<unsigned char>(text[pos]))) {
            ++pos;
            any = true;
        }
        return any;
    };
    auto ident = [&] {
        size_t a = pos;
        while (pos < n && ident_char(text[pos]))
            ++pos;
        return text.substr(a, pos - a);
    };
    skip_ws();
    while (pos < n) {
        CompoundSelector c;
        bool any = false;
        // A tag or '*' can stand only at the start of a compound. In "*div" the name after the
        // star ends the compound without a blank, and the selector is refused further down.
        if (text[pos] == '*') {
            ++pos;
            any = true;
        } else if (ident_char(text[pos])) {
            c.tag = lower(ident());
            any = true;
        }
        while (pos < n) {
            char ch = text[pos];
            if (ch == '#' || ch == '.') {
                ++pos;
                String name = ident();
                if (name.empty()) {
                    error = "'" + text + "' has an empty name after '" + String(1, ch) + "'";
                    return false;
                }
                if (ch == '#')
                    c.id = name;
                else
                    c.classes.push_back(name);
                any = true;
            } else if (ch == ':') {
                ++pos;
                String name = lower(ident());
                if (name != "hover") {
                    error = "the pseudo-class ':" + name + "' is not supported";
                    return false;
                }
                c.hover = true;
                any = true;
            } else {
                break;
            }
        }
        // Reached when the character cannot start a compound, as with the leading '>' in "> a".
        if (!any) {
            error = "'" + text + "' is not a selector the engine supports";
            return false;
        }
        out.parts.push_back(std::move(c));
        if (out.parts.size() > kMaxSelectorParts) {
            error = "'" + text + "' has too many parts";
            return false;
        }
        bool ws = skip_ws();
        // Trailing blanks end the selector here, before they could be taken for a descendant
        // combinator.
        if (pos >= n)
            break;
        if (text[pos] == '>') {
            ++pos;
            skip_ws();
            out.combinators.push_back('>');
        } else if (ws) {
            out.combinators.push_back(' ');
        } else {
            error = "'" + text + "' is not a selector the engine supports";
            return false;
        }
        // "a >" ends up here. Leaving the loop instead would keep a combinator with no part on its
        // right.
        if (pos >= n) {
            error = "'" + text + "' ends in a combinator";
            return false;
        }
    }
    if (out.parts.empty()) {
        error = "empty selector";
        return false;
    }
    return true;
}

// Replaces comments by blanks, keeping line feeds so that lines still count.
String strip_comments(const String& text, bool& unterminated)
{
    // Blanking in place keeps the length as well, so positions in the result are positions in the
    // original text.
    String out = text;
    unterminated = false;
    size_t pos = 0;
    while ((pos = out.find("/*", pos)) != String::npos) {
        size_t end = out.find("*/", pos + 2);
        size_t stop = end == String::npos ? out.size() : end + 2;
        for (size_t i = pos; i < stop; ++i)
            if (out[i] != '\n')
                out[i] = ' ';
        if (end == String::npos) {
            unterminated = true;
            break;
        }
        pos = stop;
    }
    return out;
}

// Splits a block's body into declarations at semicolons outside quotes and
// parentheses, each with the line it starts on.
std::vector<std::pair<String, int>> split_declarations(const String& body, int first_line)
{
    std::vector<std::pair<String, int>> out;
    String cur;
    int line = first_line;
    int cur_line = -1;
    int depth = 0;
    char quote = 0;
    for (char c : body) {
        // -1 means the current declaration has not begun. The line is taken at the first character
        // that is not blank, so a message points at the declaration and not at the end of the one
        // before it.
        if (cur_line < 0 && !std::isspace(static_cast<unsigned char>(c)))
            cur_line = line;
        if (c == '\n')
            ++line;
        if (quote) {
            // Only the kind of quote that opened the string closes it, so an apostrophe inside
            // double quotes is plain text.
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A stray ')' must not take the depth below zero, or the semicolons after it would no
            // longer split.
            depth = std::max(0, depth - 1);
        } else if (c == ';' && depth == 0) {
            if (!trim_css(cur).empty())
                out.push_back({cur, cur_line});
            cur.clear();
            cur_line = -1;
            continue;
        }
        cur += c;
    }
    // The last declaration needs no semicolon. An unclosed quote or parenthesis also brings the
    // whole rest of the body here as one piece.
    if (!trim_css(cur).empty())
        out.push_back({cur, cur_line < 0 ? line : cur_line});
    return out;
}

} // namespace

// The result has no trailing slash: "ui/menu.rcss" gives "ui". A path without a slash gives an
// empty string, which join_path takes as nothing to prepend.
String directory_of(const String& path)
{
    size_t slash = path.find_last_of('/');
    return slash == String::npos ? String() : path.substr(0, slash);
}

String join_path(const String& base_dir, const String& path)
{
    if (path.empty() || path[0] == '/' || base_dir.empty())
        return path;
    return base_dir + "/" + path;
}

// Matching starts at the last part, the one that describes the element itself. The record of
// failures lives for this call only, as it depends on the selector and the tree.
bool Selector::matches(const Element* element) const
{
    std::set<std::pair<size_t, const Element*>> failed;
    return !parts.empty() && match_at(*this, parts.size() - 1, element, failed);
}

// Packs the three counts into ten bits each, ids highest, so that one integer comparison ranks
// them. "#a .b:hover p" has 1 id, 2 classes (hover counts as one) and 1 tag: 1048576 + 2048 + 1 =
// 1050625. The cap of 1023 keeps a large count from carrying into the field above.
uint32_t Selector::specificity() const
{
    uint32_t ids = 0, classes = 0, tags = 0;
    for (const CompoundSelector& c : parts) {
        ids += c.id.empty() ? 0 : 1;
        classes += uint32_t(c.classes.size()) + (c.hover ? 1 : 0);
        tags += c.tag.empty() ? 0 : 1;
    }
    return (std::min(ids, 1023u) << 20) | (std::min(classes, 1023u) << 10) | std::min(tags, 1023u);
}

// A hover in any part counts, not just the last: with ".menu:hover p" the style of p depends on an
// ancestor.
bool Selector::uses_hover() const
{
    return std::any_of(parts.begin(), parts.end(), [](const CompoundSelector& c) { return c.hover; });
}

// All or nothing: one bad selector rejects the whole list and leaves `out` as it was, since
// results are gathered in `list` first. An empty piece, as in "a,,b" or after a trailing comma, is
// an error too.
bool parse_selector_list(const String& text, std::vector<Selector>& out, String& error)
{
    std::vector<Selector> list;
    size_t pos = 0;
    while (true) {
        size_t comma = text.find(',', pos);
        String one = trim_css(text.substr(pos, comma == String::npos ? String::npos : comma - pos));
        Selector s;
        if (one.empty()) {
            error = "empty selector in '" + trim_css(text) + "'";
            return false;
        }
        if (one.find_first_of("[]+~()\"'") != String::npos) {
            error = "'" + one + "' is not a selector the engine supports";
            return false;
        }
        if (!parse_one_selector(one, s, error))
            return false;
        list.push_back(std::move(s));
        if (comma == String::npos)
            break;
        pos = comma + 1;
    }
    out.insert(out.end(), list.begin(), list.end());
    return true;
}

// Files the rule under the most selective key its last compound has: id, then first class, then
// tag. An element that matches must carry that key, so looking up the element's own keys misses
// nothing. "p.a.b" is filed under "a" alone. The rule must already be in `rules`, with at least
// one part.
void StyleSheet::index_rule(size_t i)
{
    const CompoundSelector& last = rules[i].selector.parts.back();
    if (!last.id.empty())
        by_id[last.id].push_back(i);
    else if (!last.classes.empty())
        by_class[last.classes[0]].push_back(i);
    else if (!last.tag.empty())
        by_tag[last.tag].push_back(i);
    else
        universal.push_back(i);
    if (rules[i].selector.uses_hover())
        hover_rules = true;
}

// Adds to what the sheet already holds, so several sources can be loaded in turn and later ones
// win ties. `source` only labels messages, while `base_dir` is put before the sprite images'
// paths. Each round of the loop takes one at-rule or one rule.
void StyleSheet::add(const String& rcss, const String& source, const String& base_dir, StringList& problems)
{
    bool unterminated = false;
    const String text = strip_comments(rcss, unterminated);
    auto problem = [&](int line, const String& what) {
        problems.push_back(source + ":" + std::to_string(line) + ": " + what);
    };
    if (unterminated)
        problem(line_at(text, text.size(), 0, 1), "a comment is not closed");
    const size_t n = text.size();
    size_t pos = 0;
    while (true) {
        while (pos < n && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        if (pos >= n)
            break;
        const int line = line_at(text, pos, 0, 1);
        if (text[pos] == '@') {
            size_t a = ++pos;
            while (pos < n && ident_char(text[pos]))
                ++pos;
            String name = lower(text.substr(a, pos - a));
            size_t brace = text.find('{', pos);
            size_t semi = text.find(';', pos);
            if (name != "spritesheet") {
                problem(line, "the at-rule @" + name + " is not supported");
                // Whichever comes first decides the form: a brace opens a block, skipped by
                // counting nested braces, while a semicolon ends a plain statement.
                if (brace != String::npos && (semi == String::npos || brace < semi)) {
                    int depth = 0;
                    for (pos = brace; pos < n; ++pos) {
                        if (text[pos] == '{')
                            ++depth;
                        else if (text[pos] == '}' && --depth == 0)
                            break;
                    }
                    // Steps past the closing brace. If the block never closed, pos becomes n + 1,
                    // which the test at the top of the loop still takes as the end.
                    ++pos;
                } else {
                    pos = semi == String::npos ? n : semi + 1;
                }
                continue;
            }
            size_t close = brace == String::npos ? String::npos : text.find('}', brace);
            if (brace == String::npos || close == String::npos) {
                problem(line, "@spritesheet is not closed");
                break;
            }
            String sheet_name = trim_css(text.substr(pos, brace - pos));
            String body = text.substr(brace + 1, close - brace - 1);
            int body_line = line_at(text, brace + 1, 0, 1);
            pos = close + 1;
            // The name serves only in messages, so the sprites are still read without it.
            if (sheet_name.empty())
                problem(line, "@spritesheet has no name");
            String src;
            float resolution = 1;
            std::vector<std::pair<String, Rectanglef>> found;
            for (auto& [decl, decl_line] : split_declarations(body, body_line)) {
                size_t colon = decl.find(':');
                if (colon == String::npos) {
                    problem(decl_line, "'" + trim_css(decl) + "' is not a declaration");
                    continue;
                }
                String key = trim_css(decl.substr(0, colon));
                String value = trim_css(decl.substr(colon + 1));
                if (lower(key) == "src") {
                    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
                        value = value.substr(1, value.size() - 2);
                    src = value;
                    continue;
                }
                if (lower(key) == "resolution") {
                    char* end = nullptr;
                    double r = std::strtod(value.c_str(), &end);
                    // For "2x" strtod stops at the "x", which must be all that is left. Writing
                    // !(r > 0) refuses NaN along with zero and negative numbers. A bad value
                    // leaves the resolution as it was.
                    if (end == value.c_str() || lower(end) != "x" || !(r > 0) || !std::isfinite(r))
                        problem(decl_line, "'" + value + "' is not a resolution (such as 2x)");
                    else
                        resolution = float(r);
                    continue;
                }
                // A sprite: left, top, width and height in pixels of the image.
                float v[4];
                int count = 0;
                const char* s = value.c_str();
                bool ok = true;
                while (*s && ok) {
                    while (std::isspace(static_cast<unsigned char>(*s)))
                        ++s;
                    if (!*s)
                        break;
                    char* end = nullptr;
                    double d = std::strtod(s, &end);
                    // The count is checked before the store, so a fifth number fails instead of
                    // writing past v[3].
                    if (end == s || count == 4 || !std::isfinite(d)) {
                        ok = false;
                        break;
                    }
                    // The unit is optional, but a blank or the end must follow: "10" and "10px"
                    // pass, "10em" and "10px20" do not.
                    if (end[0] == 'p' && end[1] == 'x')
                        end += 2;
                    if (*end && !std::isspace(static_cast<unsigned char>(*end))) {
                        ok = false;
                        break;
                    }
                    v[count++] = float(d);
                    s = end;
                }
                if (!ok || count != 4 || v[2] < 0 || v[3] < 0) {
                    problem(decl_line, "the sprite '" + key + "' needs four pixel values: left top width height");
                    continue;
                }
                // Sprites wait here because src and resolution may be written after them.
                found.push_back({key, {v[0], v[1], v[2], v[3]}});
            }
            if (src.empty()) {
                problem(line, "@spritesheet " + sheet_name + " has no src");
                continue;
            }
            // A sprite of the same name replaces the earlier one, even one from another source. A
            // resolution of 2x gives a display scale of 0.5, so 64 image pixels show as 32 dp.
            for (auto& [name, rect] : found)
                sprites[name] = {join_path(base_dir, src), rect, 1.0f / resolution};
            continue;
        }
        size_t brace = text.find('{', pos);
        size_t stray = text.find('}', pos);
        // A '}' ahead of the next '{' would otherwise become part of the selector. Parsing resumes
        // just after it, or ends if there is none.
        if (brace == String::npos || (stray != String::npos && stray < brace)) {
            problem(line, "expected '{' after '" + trim_css(text.substr(pos, std::min<size_t>(40, n - pos))) + "'");
            pos = stray == String::npos ? n : stray + 1;
            continue;
        }
        size_t close = text.find('}', brace + 1);
        size_t nested = text.find('{', brace + 1);
        if (close == String::npos) {
            problem(line, "a rule is not closed");
            break;
        }
        // The first '}' closes only the inner block, so the outer block's own '}' is reported as a
        // stray in the next round.
        if (nested != String::npos && nested < close) {
            problem(line_at(text, nested, 0, 1), "'{' inside a rule");
            pos = close + 1;
            continue;
        }
        String selector_text = text.substr(pos, brace - pos);
        String body = text.substr(brace + 1, close - brace - 1);
        int body_line = line_at(text, brace + 1, 0, 1);
        pos = close + 1;
        std::vector<Selector> selectors;
        String error;
        // One bad selector drops the whole block, declarations included.
        if (!parse_selector_list(selector_text, selectors, error)) {
            problem(line, error);
            continue;
        }
        DeclarationList decls;
        // A bad declaration costs only itself. The split is at the first colon, so later colons
        // stay in the value.
        for (auto& [decl, decl_line] : split_declarations(body, body_line)) {
            size_t colon = decl.find(':');
            String why;
            if (colon == String::npos)
                why = "'" + trim_css(decl) + "' is not a declaration";
            else if (decl.find('!') != String::npos)
                why = "!important is not supported";
            else if (parse_declaration(decl.substr(0, colon), decl.substr(colon + 1), decls, why))
                continue;
            problem(decl_line, why);
        }
        // Each selector of the list becomes a rule of its own with a copy of the declarations,
        // because specificity and index key differ between them. `order` is the rule's place in
        // `rules`, and index_rule needs the rule stored first.
        for (Selector& s : selectors) {
            rules.push_back({std::move(s), decls, rules.size()});
            index_rule(rules.size() - 1);
        }
    }
}

const Sprite* StyleSheet::find_sprite(const String& name) const
{
    auto it = sprites.find(name);
    return it == sprites.end() ? nullptr : &it->second;
}

// Fills `out` with the rules that match, weakest first. The pointers lead into this sheet's
// `rules` and must not outlive it.
void StyleSheet::matching_rules(const Element* e, std::vector<const Rule*>& out) const
{
    out.clear();
    std::vector<size_t> candidates;
    auto take = [&](const std::map<String, std::vector<size_t>>& index, const String& key) {
        auto it = index.find(key);
        if (it != index.end())
            candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    };
    if (!e->GetId().empty())
        take(by_id, e->GetId());
    for (const String& c : e->class_list())
        take(by_class, c);
    take(by_tag, e->GetTagName());
    candidates.insert(candidates.end(), universal.begin(), universal.end());
    std::sort(candidates.begin(), candidates.end());
    // A rule sits under one key only, so it can repeat only if the element's class list repeats a
    // class.
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (size_t i : candidates)
        if (rules[i].selector.matches(e))
            out.push_back(&rules[i]);
    // Equal specificity falls back to source order, so the later rule comes last and wins when the
    // caller applies them in turn.
    std::stable_sort(out.begin(), out.end(), [](const Rule* a, const Rule* b) {
        uint32_t sa = a->selector.specificity(), sb = b->selector.specificity();
        return sa != sb ? sa < sb : a->order < b->order;
    });
}

// Loads the text into a throwaway sheet just for its messages; an empty list means nothing was
// reported.
StringList check_style_sheet(const String& rcss, const String& source)
{
    StyleSheet sheet;
    StringList problems;
    sheet.add(rcss, source, directory_of(source), problems);
    return problems;
}

// A sprite is preferred to a file of the same name. Its path was already joined to its own sheet's
// directory in add, so `base_dir` applies only to plain files. An empty name gives a default
// image.
ImageSource resolve_image(const StyleSheet& sheet, const String& name, const String& base_dir)
{
    ImageSource image;
    if (name.empty())
        return image;
    if (const Sprite* s = sheet.find_sprite(name)) {
        image.path = s->source;
        image.whole = false;
        image.rectangle = s->rectangle;
        image.display_scale = s->display_scale;
    } else {
        image.path = join_path(base_dir, name);
    }
    return image;
}

// The document is the root and has no parent values. One scratch vector serves the whole walk,
// which spares an allocation for each element.
void StyleEngine::compute(ElementDocument& document, float dp_ratio)
{
    std::vector<const StyleSheet::Rule*> scratch;
    compute_element(&document, nullptr, document.GetStyleSheet(), dp_ratio, scratch,
                    directory_of(document.GetSourceURL()));
}

void StyleEngine::compute_element(Element* e, const Style::ComputedValues* parent, const StyleSheet& sheet,
                                  float dp, std::vector<const StyleSheet::Rule*>& scratch, const String& base_dir)
{
    PropertyWinners winners = {};
    const bool text = dynamic_cast<ElementText*>(e) != nullptr;
    // Text nodes match no rules. Their winners stay null, so they take inherited values from the
    // parent and defaults for the rest.
    if (!text) {
        sheet.matching_rules(e, scratch);
        // Rules come weakest first, so each assignment overwrites a weaker one. The inline style
        // goes last and beats every rule. The winners only point at values held by the sheet and
        // the element, so neither may change before compute_values has run.
        for (const StyleSheet::Rule* r : scratch)
            for (const Declaration& d : r->declarations)
                winners[size_t(d.id)] = &d.value;
        for (const Declaration& d : e->inline_style)
            winners[size_t(d.id)] = &d.value;
    }
    compute_values(e->computed, parent, winners, dp);
    if (text)
        e->computed.display = Style::Display::Inline;
    // The document is always a block, the root of every layout.
    if (!parent && e->computed.display != Style::Display::None)
        e->computed.display = Style::Display::Block;
    e->decorator_image =
        e->computed.decorator.empty() ? ImageSource{} : resolve_image(sheet, e->computed.decorator, base_dir);
    if (auto* img = dynamic_cast<ElementImage*>(e)) {
        String sprite = e->GetAttribute<String>("sprite", "");
        String src = e->GetAttribute<String>("src", "");
        // Cleared on every pass, so an attribute that was removed or no longer resolves leaves no
        // old image or size behind.
        img->image = {};
        img->intrinsic = {};
        // A sprite attribute takes precedence over src, even when no sprite has that name; the
        // image then stays empty.
        if (!sprite.empty()) {
            if (const Sprite* s = sheet.find_sprite(sprite)) {
                img->image = resolve_image(sheet, sprite, base_dir);
                // Image pixels become dp through the display scale, then screen pixels through the
                // dp ratio: 64 wide at 2x with a ratio of 1.5 is 64 * 0.5 * 1.5 = 48.
                img->intrinsic = {s->rectangle.width * s->display_scale * dp,
                                  s->rectangle.height * s->display_scale * dp};
            }
        } else if (!src.empty()) {
            // The file's size is known only once the drawing side loads it.
            img->image = {join_path(base_dir, src), true, {}, 1};
        }
    }
    // Children come last because they inherit from values that must be final. They also refill
    // `scratch`, which this element no longer needs.
    const Style::ComputedValues* mine = &e->computed;
    for (auto& child : e->children)
        compute_element(child.get(), mine, sheet, dp, scratch, base_dir);
}

} // namespace Rml
