// Style sheets: selectors, rules in specificity order, sprite sheets, and the cascade.
#pragma once

#include "platform/rml/properties.h"
#include "platform/rml/style.h"
#include "platform/rml/types.h"

#include <map>
#include <memory>
#include <vector>

namespace Rml {

class Element;
class ElementDocument;
struct ImageSource;

// One compound selector: a type (empty for any), an id, classes and :hover.
struct CompoundSelector {
    String tag;
    String id;
    StringList classes;
    bool hover = false;
};

class Selector {
public:
    bool matches(const Element* element) const;
    // Ids, then classes and pseudo-classes, then types, as one comparable number.
    uint32_t specificity() const;
    bool uses_hover() const;

    std::vector<CompoundSelector> parts; // left to right
    std::vector<char> combinators;       // between parts: ' ' descendant, '>' child
};

// Parses a comma-separated selector list. False with the reason on syntax
// the engine does not support (attribute selectors, other pseudo-classes,
// sibling combinators).
bool parse_selector_list(const String& text, std::vector<Selector>& out, String& error);

struct Sprite {
    String source;          // the sheet's image file, resolved
    Rectanglef rectangle;   // pixels of that image
    float display_scale = 1; // 1 / the sheet's resolution
};

class StyleSheet {
public:
    struct Rule {
        Selector selector;
        DeclarationList declarations;
        size_t order = 0;
    };

    // Adds the rules and sprite sheets of RCSS text. Every problem found
    // (an unknown property, a bad value, an unsupported selector or at-rule,
    // broken syntax) is appended as "source:line: reason"; what it concerns
    // is left out and the rest is kept. Relative sprite sources resolve
    // against `base_dir`.
    void add(const String& rcss, const String& source, const String& base_dir, StringList& problems);

    const Sprite* find_sprite(const String& name) const;
    // Rules whose selector matches, lowest precedence first.
    void matching_rules(const Element* element, std::vector<const Rule*>& out) const;
    bool has_hover_rules() const { return hover_rules; }
    size_t rule_count() const { return rules.size(); }

private:
    void index_rule(size_t i);

    std::vector<Rule> rules;
    std::map<String, std::vector<size_t>> by_id, by_class, by_tag;
    std::vector<size_t> universal;
    std::map<String, Sprite> sprites;
    bool hover_rules = false;
};

// The strict check for shipped sheets: every problem of the text, each as
// "source:line: reason". Empty when the sheet stays inside the supported subset.
StringList check_style_sheet(const String& rcss, const String& source);

// An image decorator's or img element's source: a sprite of the document's
// sheets when one has that name, else a file relative to `base_dir`.
ImageSource resolve_image(const StyleSheet& sheet, const String& name, const String& base_dir);

String join_path(const String& base_dir, const String& path);
String directory_of(const String& path);

// Works out the computed values of every element of a document.
class StyleEngine {
public:
    static void compute(ElementDocument& document, float dp_ratio);

private:
    static void compute_element(Element* e, const Style::ComputedValues* parent, const StyleSheet& sheet, float dp,
                                std::vector<const StyleSheet::Rule*>& scratch, const String& base_dir);
};

} // namespace Rml
