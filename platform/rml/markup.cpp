// RML parsing on pugixml, with the entities the program's markup uses.
#include "platform/rml/markup.h"

#include "platform/rml/core.h"
#include "platform/rml/element.h"
#include "platform/rml/style_sheet.h"
#include "platform/rml/utf8.h"

#include <pugixml.hpp>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Rml {
namespace {

// Entities are decoded by the engine, not the XML parser, so that &nbsp;
// and the like survive; whitespace-only text is kept for inline layout.
constexpr unsigned kFragmentFlags = pugi::parse_cdata | pugi::parse_wconv_attribute | pugi::parse_eol
    | pugi::parse_ws_pcdata | pugi::parse_fragment;
// Without parse_fragment, pugixml requires a root element. Like the set above it leaves out
// parse_escapes, so entities arrive undecoded.
constexpr unsigned kDocumentFlags = pugi::parse_cdata | pugi::parse_wconv_attribute | pugi::parse_eol
    | pugi::parse_ws_pcdata;

// Decoding comes first, so the characters that references stand for go through `repaired` as well.
String clean(const char* raw)
{
    return utf8::repaired(decode_entities(raw));
}

// Joins the node's direct text and CDATA without decoding entities. Style text is used in that raw
// form, while the title is cleaned by the caller.
String node_text(const pugi::xml_node& node)
{
    String text;
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            text += c.value();
    return text;
}

String parse_failure(const pugi::xml_parse_result& r, const String& source)
{
    return source + ": " + r.description() + " at byte " + std::to_string(r.offset);
}

} // namespace

// Fragments and whole documents both build their elements here, so tag names, attributes and text
// are treated alike in the two.
struct MarkupBuilder {
    // Attaches an element to its parent before setting its attributes and building its children,
    // and recurses once per level of nesting.
    static void build_children(const pugi::xml_node& node, Element& parent)
    {
        for (pugi::xml_node c : node.children()) {
            switch (c.type()) {
            case pugi::node_pcdata:
            case pugi::node_cdata:
                // CDATA is taken literally: `&amp;` stays five characters there, while in plain
                // text it becomes a single ampersand.
                parent.AppendChild(std::make_unique<ElementText>(
                    c.type() == pugi::node_cdata ? utf8::repaired(c.value()) : clean(c.value())));
                break;
            case pugi::node_element: {
                String tag = lower(c.name());
                ElementPtr e = tag == "img" ? std::make_unique<ElementImage>() : std::make_unique<Element>(tag);
                // Ownership passes to the parent, so the returned pointer is what the rest of the
                // case works with.
                Element* added = parent.AppendChild(std::move(e));
                for (pugi::xml_attribute a : c.attributes())
                    added->SetAttribute(lower(a.name()), clean(a.value()));
                build_children(c, *added);
                break;
            }
            default:
                break;
            }
        }
    }

    // Returns false with `error` set when the document can't be built. Lesser faults, such as an
    // unreadable style sheet, go to `problems` and the work goes on.
    static bool document(const String& rml, ElementDocument& doc, StringList& problems, String& error)
    {
        pugi::xml_document xml;
        pugi::xml_parse_result r = xml.load_buffer(rml.data(), rml.size(), kDocumentFlags, pugi::encoding_utf8);
        if (!r) {
            error = parse_failure(r, doc.source_url);
            return false;
        }
        // The names `rml`, `head` and `body` must match exactly in lower case, unlike the names
        // inside the head, which are lowered first.
        pugi::xml_node root = xml.child("rml");
        if (!root) {
            error = doc.source_url + ": no <rml> element";
            return false;
        }
        const String dir = directory_of(doc.source_url);
        // A fresh sheet replaces the earlier one, so rules from a previous parse don't linger.
        // This and the title are set before the body is looked for, so they change even if it
        // turns out to be missing.
        doc.sheet = std::make_shared<StyleSheet>();
        if (pugi::xml_node head = root.child("head")) {
            int inline_count = 0;
            for (pugi::xml_node c : head.children()) {
                String name = lower(c.name());
                if (name == "link" && lower(c.attribute("type").value()) == "text/rcss") {
                    String path = join_path(dir, c.attribute("href").value());
                    String text;
                    if (!read_text_file(path, text)) {
                        problems.push_back(doc.source_url + ": the style sheet " + path + " can't be read");
                        continue;
                    }
                    // Sheets are added in document order, linked and inline mixed. A linked sheet
                    // gets its own folder as base directory, and an inline one gets the
                    // document's.
                    doc.sheet->add(text, path, directory_of(path), problems);
                } else if (name == "style") {
                    // The number tells inline sheets apart in messages: the second style element
                    // is reported with `#style2` after the document's name.
                    doc.sheet->add(node_text(c), doc.source_url + "#style" + std::to_string(++inline_count), dir,
                                   problems);
                } else if (name == "title") {
                    doc.title = clean(node_text(c).c_str());
                }
            }
        }
        pugi::xml_node body = root.child("body");
        if (!body) {
            error = doc.source_url + ": no <body> element";
            return false;
        }
        // The document element itself stands for the body: it takes the attributes and the
        // children, and no separate body element is made.
        for (pugi::xml_attribute a : body.attributes())
            doc.SetAttribute(lower(a.name()), clean(a.value()));
        build_children(body, doc);
        return true;
    }
};

// Works in one pass and doesn't look at its own output again, so `&amp;lt;` becomes `&lt;` and not
// a bare less-than sign. What can't be decoded stays as written.
String decode_entities(const String& text)
{
    if (text.find('&') == String::npos)
        return text;
    String out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t amp = text.find('&', pos);
        if (amp == String::npos) {
            out.append(text, pos, String::npos);
            break;
        }
        out.append(text, pos, amp - pos);
        size_t semi = text.find(';', amp + 1);
        // The longest useful reference, `&#x10FFFF;`, has its semicolon 9 places after the
        // ampersand. A semicolon further off belongs to other text, so the ampersand is kept as a
        // plain character.
        if (semi == String::npos || semi - amp > 10) {
            out += '&';
            pos = amp + 1;
            continue;
        }
        String name = text.substr(amp + 1, semi - amp - 1);
        static const struct {
            const char* name;
            const char* text;
        } named[] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
        bool done = false;
        for (const auto& n : named)
            if (name == n.name) {
                out += n.text;
                done = true;
            }
        // For `&#65;` the name is `#65`, the digits are `65` and the result is the letter A;
        // `&#x41;` gives the same.
        if (!done && name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            String digits = name.substr(hex ? 2 : 1);
            bool ok = !digits.empty();
            for (char c : digits)
                ok = ok && (hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c)));
            if (ok) {
                // 0x110000 lies just past the last Unicode code point, so an overlong number fails
                // the next test instead of overflowing.
                unsigned long cp = digits.size() > 8 ? 0x110000 : std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
                // Zero, the surrogate range and values beyond Unicode are refused, and the
                // reference then stays as literal text.
                if (cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                    utf8::append(out, char32_t(cp));
                    done = true;
                }
            }
        }
        if (done) {
            pos = semi + 1;
        } else {
            out += '&';
            // Steps past the ampersand alone, so a reference that starts inside the rejected
            // stretch is still found.
            pos = amp + 1;
        }
    }
    return out;
}

// Adds to the children `parent` already has. Elements are built after the whole text has parsed,
// so a syntax error leaves the parent untouched.
bool parse_fragment(const String& rml, Element& parent, String& error)
{
    pugi::xml_document xml;
    pugi::xml_parse_result r = xml.load_buffer(rml.data(), rml.size(), kFragmentFlags, pugi::encoding_utf8);
    if (!r) {
        error = parse_failure(r, "markup");
        return false;
    }
    MarkupBuilder::build_children(xml, parent);
    return true;
}

bool parse_document(const String& rml, ElementDocument& document, StringList& problems, String& error)
{
    return MarkupBuilder::document(rml, document, problems, error);
}

bool read_text_file(const String& path, String& out)
{
    // Binary mode keeps the bytes as they are, line ends included. An empty file succeeds with
    // empty text, and `out` is left alone if the file can't be opened.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

namespace {

void check_styles(const pugi::xml_node& node, const String& source, StringList& problems)
{
    for (pugi::xml_node c : node.children()) {
        if (c.type() != pugi::node_element)
            continue;
        if (pugi::xml_attribute style = c.attribute("style")) {
            DeclarationList decls;
            StringList errors;
            // The style text is decoded as build_children's attributes are, so the check sees the
            // same declarations. The parsed list is dropped, as the errors are what matters here.
            parse_declaration_list(decode_entities(style.value()), decls, &errors);
            for (const String& e : errors)
                problems.push_back(source + ": <" + String(c.name()) + " style>: " + e);
        }
        check_styles(c, source, problems);
    }
}

} // namespace

// Builds a throwaway document to collect problems with its style sheets. If that fails, the fatal
// error joins the list as its last entry.
StringList check_document(const String& rml, const String& source_url)
{
    StringList problems;
    ElementDocument doc(nullptr, source_url);
    String error;
    if (!parse_document(rml, doc, problems, error)) {
        problems.push_back(error);
        return problems;
    }
    // Building the elements doesn't report errors in style attributes, so the markup is parsed
    // again and its raw tree searched for them.
    pugi::xml_document xml;
    if (xml.load_buffer(rml.data(), rml.size(), kDocumentFlags, pugi::encoding_utf8))
        check_styles(xml.child("rml").child("body"), source_url, problems);
    return problems;
}

StringList check_document_file(const String& path)
{
    String text;
    if (!read_text_file(path, text))
        return {path + " can't be read"};
    // The path doubles as the source URL, so linked style sheets are looked up relative to the
    // file's own folder.
    return check_document(text, path);
}

StringList check_style_sheet_file(const String& path)
{
    String text;
    if (!read_text_file(path, text))
        return {path + " can't be read"};
    return check_style_sheet(text, path);
}

} // namespace Rml
