// Computed style of an element: every property of the supported subset, resolved to pixels.
#pragma once

#include "platform/rml/types.h"

#include <cstdint>

namespace Rml::Style {

enum class Display : uint8_t { None, Block, Inline, InlineBlock };
enum class Position : uint8_t { Static, Relative, Absolute };
enum class Visibility : uint8_t { Visible, Hidden };
enum class Overflow : uint8_t { Visible, Hidden, Auto, Scroll };
enum class FontStyle : uint8_t { Normal, Italic };
// A CSS weight from 1 to 1000; Auto means "take it from the font file".
enum class FontWeight : uint16_t { Auto = 0, Normal = 400, Bold = 700 };
enum class TextAlign : uint8_t { Left, Right, Center };
enum class WhiteSpace : uint8_t { Normal, Pre, Nowrap, Prewrap, Preline };
enum class TextTransform : uint8_t { None, Capitalize, Uppercase, Lowercase };

struct LengthPercentageAuto {
    enum Type : uint8_t { Auto, Length, Percentage } type = Auto;
    float value = 0; // pixels, or percent of the reference length
    bool is_auto() const { return type == Auto; }
    float resolve(float reference) const
    {
        return type == Percentage ? value * reference / 100.0f : value;
    }
};

struct LengthPercentage {
    enum Type : uint8_t { Length, Percentage } type = Length;
    float value = 0;
    float resolve(float reference) const
    {
        return type == Percentage ? value * reference / 100.0f : value;
    }
};

// max-width and max-height: `none` or a length.
struct MaxLength {
    bool none = true;
    LengthPercentage length;
};

struct VerticalAlign {
    enum Type : uint8_t { Baseline, Middle, Sub, Super, TextTop, TextBottom, Top, Bottom, Length } type = Baseline;
    float value = 0; // pixels raised above the baseline, for Length
};

// A number is a factor of the element's font size and is inherited as the
// factor; a length is resolved once and inherited as pixels.
struct LineHeight {
    bool is_factor = true;
    float factor = 1.2f;
    float pixels = 0; // the used line height, always set
};

struct ZIndex {
    bool is_auto = true;
    int value = 0;
};

struct ComputedValues {
    Display display = Display::Inline;
    Position position = Position::Static;
    LengthPercentageAuto left, top, right, bottom;
    LengthPercentageAuto width, height;
    LengthPercentage min_width, min_height;
    MaxLength max_width, max_height;
    // Top, right, bottom, left; margins start at 0, not auto.
    LengthPercentageAuto margin[4] = {{LengthPercentageAuto::Length, 0}, {LengthPercentageAuto::Length, 0},
                                      {LengthPercentageAuto::Length, 0}, {LengthPercentageAuto::Length, 0}};
    LengthPercentage padding[4];
    float border_width[4] = {};       // pixels
    Colourb border_color[4] = {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}};
    float border_radius[4] = {};      // top-left, top-right, bottom-right, bottom-left, pixels
    Colourb background_color = {0, 0, 0, 0};
    String decorator;                 // image(...) source or sprite name; empty for none
    Colourb color = {255, 255, 255, 255};
    float opacity = 1;
    Visibility visibility = Visibility::Visible;
    Overflow overflow_x = Overflow::Visible;
    Overflow overflow_y = Overflow::Visible;
    ZIndex z_index;
    String font_family;               // lower case
    float font_size = 12;             // pixels
    FontWeight font_weight = FontWeight::Normal;
    FontStyle font_style = FontStyle::Normal;
    LineHeight line_height;
    TextAlign text_align = TextAlign::Left;
    WhiteSpace white_space = WhiteSpace::Normal;
    VerticalAlign vertical_align;
    TextTransform text_transform = TextTransform::None;

    bool clips() const { return overflow_x != Overflow::Visible || overflow_y != Overflow::Visible; }
    bool positioned() const { return position != Position::Static; }
};

} // namespace Rml::Style
