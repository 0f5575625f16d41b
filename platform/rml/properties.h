// Style properties: their names, parsed values, shorthands, and how they compute.
#pragma once

#include "platform/rml/style.h"
#include "platform/rml/types.h"

#include <cstdint>
#include <optional>

namespace Rml {

enum class PropertyId : uint8_t {
    Display, Position, Left, Top, Right, Bottom,
    Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight,
    MarginTop, MarginRight, MarginBottom, MarginLeft,
    PaddingTop, PaddingRight, PaddingBottom, PaddingLeft,
    BorderTopWidth, BorderRightWidth, BorderBottomWidth, BorderLeftWidth,
    BorderTopColor, BorderRightColor, BorderBottomColor, BorderLeftColor,
    BorderTopLeftRadius, BorderTopRightRadius, BorderBottomRightRadius, BorderBottomLeftRadius,
    BackgroundColor, Decorator, Color, Opacity, Visibility, OverflowX, OverflowY, ZIndex,
    FontFamily, FontSize, FontWeight, FontStyle, LineHeight,
    TextAlign, WhiteSpace, VerticalAlign, TextTransform,
    Count
};
inline constexpr size_t kPropertyCount = size_t(PropertyId::Count);

// One parsed value as written, before units are resolved against an element.
struct PropertyValue {
    enum Unit : uint8_t { Keyword, Number, Px, Dp, Em, Percent, Colour, Text } unit = Keyword;
    float number = 0;  // Number, Px, Dp, Em, Percent
    int keyword = 0;   // Keyword: the property's own keyword index
    Colourb colour;    // Colour
    String text;       // Text (font family, decorator source)
    bool operator==(const PropertyValue&) const = default;
};

struct Declaration {
    PropertyId id;
    PropertyValue value;
};
using DeclarationList = std::vector<Declaration>;

// The property's id by its name (lower case), shorthands excluded.
std::optional<PropertyId> property_by_name(const String& name);
const char* property_name(PropertyId id);
bool property_inherited(PropertyId id);
// False for properties that change only how boxes are painted (colours,
// radii, decorator, opacity, visibility, stacking), never where they lie.
bool property_affects_layout(PropertyId id);

// Parses one declaration; shorthands (margin, padding, border, border-width,
// border-color, border-top and the other sides, border-radius, overflow)
// expand into their longhands. On an unknown name or a value the property
// does not take, returns false with the reason and adds nothing.
bool parse_declaration(const String& name, const String& value, DeclarationList& out, String& error);

// The longhands a property name stands for: itself, or a shorthand's parts.
// Empty for an unknown name.
std::vector<PropertyId> longhands_of(const String& name);

// Parses a declaration list as written in a style attribute ("a: b; c: d").
// Bad declarations are skipped; their reasons go to `errors` when given.
void parse_declaration_list(const String& text, DeclarationList& out, StringList* errors);

// The winning value of each property for one element, null where none was given.
using PropertyWinners = const PropertyValue* [kPropertyCount];

// Fills `out` from the winners: inherited properties start from the parent's
// values (the defaults at the root), the others from the defaults. Lengths in
// dp are multiplied by `dp_ratio`, em by the font size.
void compute_values(Style::ComputedValues& out, const Style::ComputedValues* parent,
                    const PropertyWinners& winners, float dp_ratio);

// Colour parsing shared with the style sheet's own checks: #rgb, #rgba,
// #rrggbb, #rrggbbaa, rgb(), rgba() and a few names.
std::optional<Colourb> parse_colour(const String& text);

} // namespace Rml
