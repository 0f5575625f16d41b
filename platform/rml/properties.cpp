// Property table, value parsing, shorthand expansion and value computation.
#include "platform/rml/properties.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Rml {
namespace {

// Turns style text into typed values, and those into the computed style of an element. A
// declaration list is split at semicolons, each name is looked up in kInfo or expanded as a
// shorthand, and each piece is checked by parse_value according to its Kind. The parsed values
// come back to compute_values as one pointer per property, null where there is none, and are
// resolved against the parent's style. PropertyId is the key throughout: it indexes kInfo and the
// winners, and its consecutive runs of four stand for box sides or corners.
enum class Kind : uint8_t {
    Keyword,      // one of the property's keywords
    LengthAuto,   // length, percentage or auto
    Length,       // length or percentage
    MaxLength,    // length, percentage or none
    Edge,         // length without percentage, not negative (border widths, radii)
    Colour,
    Number,       // opacity
    ZIndex,       // auto or an integer
    Family,
    FontSize,
    FontWeight,
    LineHeight,
    VerticalAlign,
    Decorator,
};

struct Info {
    const char* name;
    Kind kind;
    bool inherited;
    // The position of a word in this list is what parse_value stores, and compute_values casts it
    // to the matching Style enum.
    std::vector<const char*> keywords;
    // Read by the `dimension` helper in parse_value; kinds that call parse_dimension directly do
    // their own range checks.
    bool allow_negative = true;
};

// Has to stay above kInfo: both are built in order of definition, and the two overflow rows copy
// this vector.
const std::vector<const char*> kOverflow = {"visible", "hidden", "auto", "scroll"};

// Rows are found by index, so their order must be that of PropertyId. Each group of four must also
// stay together in the order top, right, bottom, left (corners clockwise from top left), because
// side() and compute_values work with offsets 0 to 3. Reordering keywords changes meaning too:
// "absolute" is stored as 2 and becomes Position(2).
const Info kInfo[kPropertyCount] = {
    {"display", Kind::Keyword, false, {"none", "block", "inline", "inline-block"}},
    {"position", Kind::Keyword, false, {"static", "relative", "absolute"}},
    {"left", Kind::LengthAuto, false, {}},
    {"top", Kind::LengthAuto, false, {}},
    {"right", Kind::LengthAuto, false, {}},
    {"bottom", Kind::LengthAuto, false, {}},
    {"width", Kind::LengthAuto, false, {}, false},
    {"height", Kind::LengthAuto, false, {}, false},
    {"min-width", Kind::Length, false, {}, false},
    {"min-height", Kind::Length, false, {}, false},
    {"max-width", Kind::MaxLength, false, {}, false},
    {"max-height", Kind::MaxLength, false, {}, false},
    {"margin-top", Kind::LengthAuto, false, {}},
    {"margin-right", Kind::LengthAuto, false, {}},
    {"margin-bottom", Kind::LengthAuto, false, {}},
    {"margin-left", Kind::LengthAuto, false, {}},
    {"padding-top", Kind::Length, false, {}, false},
    {"padding-right", Kind::Length, false, {}, false},
    {"padding-bottom", Kind::Length, false, {}, false},
    {"padding-left", Kind::Length, false, {}, false},
    {"border-top-width", Kind::Edge, false, {}, false},
    {"border-right-width", Kind::Edge, false, {}, false},
    {"border-bottom-width", Kind::Edge, false, {}, false},
    {"border-left-width", Kind::Edge, false, {}, false},
    {"border-top-color", Kind::Colour, false, {}},
    {"border-right-color", Kind::Colour, false, {}},
    {"border-bottom-color", Kind::Colour, false, {}},
    {"border-left-color", Kind::Colour, false, {}},
    {"border-top-left-radius", Kind::Edge, false, {}, false},
    {"border-top-right-radius", Kind::Edge, false, {}, false},
    {"border-bottom-right-radius", Kind::Edge, false, {}, false},
    {"border-bottom-left-radius", Kind::Edge, false, {}, false},
    {"background-color", Kind::Colour, false, {}},
    {"decorator", Kind::Decorator, false, {}},
    {"color", Kind::Colour, true, {}},
    {"opacity", Kind::Number, false, {}},
    {"visibility", Kind::Keyword, true, {"visible", "hidden"}},
    {"overflow-x", Kind::Keyword, false, kOverflow},
    {"overflow-y", Kind::Keyword, false, kOverflow},
    {"z-index", Kind::ZIndex, false, {}},
    {"font-family", Kind::Family, true, {}},
    {"font-size", Kind::FontSize, true, {}, false},
    {"font-weight", Kind::FontWeight, true, {}},
    {"font-style", Kind::Keyword, true, {"normal", "italic"}},
    {"line-height", Kind::LineHeight, true, {}, false},
    {"text-align", Kind::Keyword, true, {"left", "right", "center"}},
    {"white-space", Kind::Keyword, true, {"normal", "pre", "nowrap", "pre-wrap", "pre-line"}},
    {"vertical-align", Kind::VerticalAlign, false,
     {"baseline", "middle", "sub", "super", "text-top", "text-bottom", "top", "bottom"}},
    {"text-transform", Kind::Keyword, true, {"none", "capitalize", "uppercase", "lowercase"}},
};

// The casts to unsigned char matter because std::isspace is undefined for negative values, which
// bytes above 127 can give. Text made only of blanks becomes empty.
String trim(const String& s)
{
    size_t a = 0;
    size_t b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// Splits a value at blanks outside parentheses and quotes.
StringList split_tokens(const String& value)
{
    StringList out;
    String cur;
    int depth = 0;
    char quote = 0;
    for (char c : value) {
        // Inside quotes blanks and parentheses are plain text until the same quote character
        // returns. A quote left open runs to the end of the value.
        if (quote) {
            cur += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            cur += c;
        } else if (c == '(') {
            ++depth;
            cur += c;
        } else if (c == ')') {
            // Stops at 0 so that a stray ')' does not push the depth negative, which would keep
            // later blanks from splitting. "rgba(0, 0, 0, 128) 2px" gives two tokens, as the inner
            // blanks sit at depth 1.
            depth = std::max(0, depth - 1);
            cur += c;
        } else if (std::isspace(static_cast<unsigned char>(c)) && depth == 0) {
            // A run of blanks must not yield empty tokens, since callers count tokens to tell the
            // shorthand forms apart.
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// A number with an optional unit: "12", "-3.5px", "50%", "2dp", "1.5em".
bool parse_dimension(const String& token, PropertyValue& out)
{
    const char* s = token.c_str();
    char* end = nullptr;
    // Keeps strtod from accepting words such as "inf" or "nan" and from skipping leading blanks.
    // An empty token fails here as well, its first character being the terminator.
    if (!(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-' || s[0] == '+' || s[0] == '.'))
        return false;
    double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v))
        return false;
    // Whatever strtod left over is the unit. In "1.5em" it stops before the 'e', because no digits
    // follow to make an exponent.
    String unit = lower(end);
    out.number = float(v);
    // Checked again after narrowing: 1e300 is finite as a double but not as a float. `out` has
    // been written by now, so its contents mean nothing when this returns false.
    if (!std::isfinite(out.number))
        return false;
    if (unit.empty())
        out.unit = PropertyValue::Number;
    else if (unit == "px")
        out.unit = PropertyValue::Px;
    else if (unit == "dp")
        out.unit = PropertyValue::Dp;
    else if (unit == "em")
        out.unit = PropertyValue::Em;
    else if (unit == "%")
        out.unit = PropertyValue::Percent;
    else
        return false;
    return true;
}

// Compares exactly, so the token must already be in lower case.
int keyword_index(const Info& info, const String& token)
{
    for (size_t i = 0; i < info.keywords.size(); ++i)
        if (token == info.keywords[i])
            return int(i);
    return -1;
}

// Checks one longhand value by the Kind of its property. Matching uses the lower-case copy, while
// `value` keeps the original case for messages and for image sources. On failure `error` is set
// and `out` may be half filled; add_one discards it.
bool parse_value(PropertyId id, const String& raw, PropertyValue& out, String& error)
{
    const Info& info = kInfo[size_t(id)];
    String value = trim(raw);
    String low = lower(value);
    // Returns false so that it can end a chain of alternatives: the message is written only once
    // the earlier attempts have failed.
    auto bad = [&] {
        error = "'" + value + "' is not a value of " + info.name;
        return false;
    };
    if (value.empty())
        return bad();
    auto keyword = [&](const char* word, int index) {
        if (low != word)
            return false;
        out.unit = PropertyValue::Keyword;
        out.keyword = index;
        return true;
    };
    // A number without a unit passes and keeps the unit Number. For plain lengths length_px later
    // takes it as pixels, so "12" and "12px" compute alike.
    auto dimension = [&](bool percent_ok) {
        if (!parse_dimension(low, out))
            return false;
        if (out.unit == PropertyValue::Percent && !percent_ok)
            return false;
        if (!info.allow_negative && out.number < 0)
            return false;
        return true;
    };
    switch (info.kind) {
    case Kind::Keyword: {
        int k = keyword_index(info, low);
        if (k < 0)
            return bad();
        out.unit = PropertyValue::Keyword;
        out.keyword = k;
        return true;
    }
    case Kind::LengthAuto:
        return keyword("auto", 0) || dimension(true) || bad();
    case Kind::Length:
    case Kind::FontSize:
        return dimension(true) || bad();
    case Kind::MaxLength:
        return keyword("none", 0) || dimension(true) || bad();
    case Kind::Edge:
        return dimension(false) || bad();
    case Kind::Colour: {
        auto c = parse_colour(low);
        if (!c)
            return bad();
        out.unit = PropertyValue::Colour;
        out.colour = *c;
        return true;
    }
    case Kind::Number:
        // The range is not checked here: "1.5" parses and compute_values clamps it to 1. "50%" is
        // refused because it carries a unit.
        if (!parse_dimension(low, out) || out.unit != PropertyValue::Number)
            return bad();
        return true;
    case Kind::ZIndex:
        if (keyword("auto", 0))
            return true;
        // Whole numbers only, so "1.5" is refused. The bound of 1e9 keeps the value inside a
        // 32-bit int for the cast in compute_values.
        if (!parse_dimension(low, out) || out.unit != PropertyValue::Number || out.number != std::floor(out.number)
            || std::fabs(out.number) > 1e9f)
            return bad();
        return true;
    case Kind::Family: {
        // A list of families, each possibly quoted; the first one loaded is used.
        String list;
        size_t pos = 0;
        // Using <= gives a trailing comma one more round: "serif," has size 6, the next start is
        // 6, and the empty name found there is rejected. Without a further comma `pos` ends past
        // the size and the loop stops.
        while (pos <= value.size()) {
            size_t comma = value.find(',', pos);
            if (comma == String::npos)
                comma = value.size();
            String name = trim(value.substr(pos, comma - pos));
            if (name.size() >= 2 && (name[0] == '"' || name[0] == '\'') && name.back() == name[0])
                name = trim(name.substr(1, name.size() - 2));
            if (name.empty())
                return bad();
            if (!list.empty())
                list += ',';
            // Names are joined in lower case with bare commas: "My Font", Serif becomes my
            // font,serif.
            list += lower(name);
            pos = comma + 1;
        }
        out.unit = PropertyValue::Text;
        out.text = list;
        return true;
    }
    case Kind::FontWeight:
        // The keyword helper serves as a lookup here: it leaves 400 or 700 in `keyword`, which is
        // then moved to `number` so that compute_values sees a number in every case.
        if (keyword("normal", 400) || keyword("bold", 700)) {
            out.unit = PropertyValue::Number;
            out.number = float(out.keyword);
            return true;
        }
        if (!parse_dimension(low, out) || out.unit != PropertyValue::Number || out.number < 1 || out.number > 1000)
            return bad();
        return true;
    case Kind::LineHeight:
        // "normal" is stored as the factor 1.2, the same form a unitless number takes, so it
        // scales with the font size of each element that inherits it.
        if (keyword("normal", 0)) {
            out.unit = PropertyValue::Number;
            out.number = 1.2f;
            return true;
        }
        // A unitless number stays a Number and is read as a factor of the font size, not as
        // pixels: "2" means twice the font size, "2px" two pixels.
        return dimension(true) || bad();
    case Kind::VerticalAlign: {
        int k = keyword_index(info, low);
        if (k >= 0) {
            out.unit = PropertyValue::Keyword;
            out.keyword = k;
            return true;
        }
        // Unlike other lengths this one needs a unit: "4px" and "-25%" pass, "4" does not.
        if (!parse_dimension(low, out) || out.unit == PropertyValue::Number)
            return bad();
        return true;
    }
    case Kind::Decorator: {
        // An empty text stands for no decorator; the image form below cannot produce it, since an
        // empty source is rejected.
        if (keyword("none", 0)) {
            out.unit = PropertyValue::Text;
            out.text.clear();
            return true;
        }
        // image( source ) with the source bare or quoted.
        if (low.rfind("image(", 0) != 0 || low.back() != ')')
            return bad();
        // Cuts from `value`, not `low`, to keep the case of the source. The two checks above
        // guarantee at least 7 characters, so the subtraction cannot wrap: "image(a.png)" has 12,
        // giving 5 characters from position 6, "a.png".
        String inner = trim(value.substr(6, value.size() - 7));
        if (inner.size() >= 2 && (inner[0] == '"' || inner[0] == '\'') && inner.back() == inner[0])
            inner = inner.substr(1, inner.size() - 2);
        // Blanks are refused even between quotes, so a source is a single unbroken word.
        if (inner.empty() || inner.find_first_of(" \t\r\n") != String::npos)
            return bad();
        out.unit = PropertyValue::Text;
        out.text = inner;
        return true;
    }
    }
    return bad();
}

// Appends on success only, so a rejected value leaves `out` as it was.
bool add_one(PropertyId id, const String& value, DeclarationList& out, String& error)
{
    PropertyValue v;
    if (!parse_value(id, value, v, error))
        return false;
    out.push_back({id, std::move(v)});
    return true;
}

// Valid only for the first property of a run of four and `i` from 0 to 3: side(MarginTop, 3) is
// MarginLeft.
PropertyId side(PropertyId first, int i)
{
    return PropertyId(int(first) + i);
}

// "a", "a b", "a b c" or "a b c d" onto four sides in CSS order.
bool four_sides(PropertyId first, const String& name, const String& value, DeclarationList& out, String& error)
{
    StringList t = split_tokens(value);
    if (t.empty() || t.size() > 4) {
        error = "'" + trim(value) + "' is not a value of " + name;
        return false;
    }
    const String* v[4];
    // A missing side copies its opposite, and a lone value serves all four. "1px 2px" gives top 1,
    // right 2, bottom 1, left 2; with three values the left side copies the right.
    v[0] = &t[0];
    v[1] = t.size() > 1 ? &t[1] : v[0];
    v[2] = t.size() > 2 ? &t[2] : v[0];
    v[3] = t.size() > 3 ? &t[3] : v[1];
    // Collected apart first, so that a bad value on a later side does not leave the earlier sides
    // declared.
    DeclarationList tmp;
    for (int i = 0; i < 4; ++i)
        if (!add_one(side(first, i), *v[i], tmp, error))
            return false;
    out.insert(out.end(), tmp.begin(), tmp.end());
    return true;
}

// "border: 2dp #fff" and "border-top: 1px red": a width, a colour, or both.
bool border_side(const std::vector<int>& sides, const String& name, const String& value, DeclarationList& out,
                 String& error)
{
    StringList t = split_tokens(value);
    if (t.empty() || t.size() > 2) {
        error = "'" + trim(value) + "' is not a value of " + name;
        return false;
    }
    DeclarationList tmp;
    bool have_width = false, have_colour = false;
    // Each token is tried as a width, then as a colour, which allows either order. The top side's
    // longhands do the parsing, and the result is then copied to each requested side.
    for (const String& tok : t) {
        // The message of a failed attempt is dropped, since it would name the top longhand instead
        // of what was written.
        String e;
        if (!have_width && add_one(PropertyId::BorderTopWidth, tok, tmp, e)) {
            have_width = true;
            PropertyValue w = tmp.back().value;
            tmp.pop_back();
            for (int s : sides)
                tmp.push_back({side(PropertyId::BorderTopWidth, s), w});
        } else if (!have_colour && add_one(PropertyId::BorderTopColor, tok, tmp, e)) {
            have_colour = true;
            PropertyValue c = tmp.back().value;
            tmp.pop_back();
            for (int s : sides)
                tmp.push_back({side(PropertyId::BorderTopColor, s), c});
        } else {
            // Reached by a token that is neither, such as "solid", and by a second width or second
            // colour.
            error = "'" + trim(value) + "' is not a value of " + name;
            return false;
        }
    }
    out.insert(out.end(), tmp.begin(), tmp.end());
    return true;
}

// Px and unitless numbers both fall to the default and count as pixels. Percentages and keywords
// would be misread here, so callers deal with them first.
float length_px(const PropertyValue& v, float font_size, float dp_ratio)
{
    switch (v.unit) {
    case PropertyValue::Dp:
        return v.number * dp_ratio;
    case PropertyValue::Em:
        return v.number * font_size;
    default:
        return v.number;
    }
}

// Any keyword means auto, because that is the one keyword the LengthAuto kind accepts. Percentages
// are passed on unresolved, as the size they refer to is not among the arguments.
Style::LengthPercentageAuto lpa(const PropertyValue& v, float fs, float dp)
{
    Style::LengthPercentageAuto r;
    if (v.unit == PropertyValue::Keyword)
        r.type = Style::LengthPercentageAuto::Auto;
    else if (v.unit == PropertyValue::Percent)
        r = {Style::LengthPercentageAuto::Percentage, v.number};
    else
        r = {Style::LengthPercentageAuto::Length, length_px(v, fs, dp)};
    return r;
}

Style::LengthPercentage lp(const PropertyValue& v, float fs, float dp)
{
    if (v.unit == PropertyValue::Percent)
        return {Style::LengthPercentage::Percentage, v.number};
    return {Style::LengthPercentage::Length, length_px(v, fs, dp)};
}

} // namespace

// Finds longhands only; a shorthand such as "margin" gives nullopt, which is how parse_declaration
// knows to go on to its own list. The table holds lower-case names, so callers lower the case
// first.
std::optional<PropertyId> property_by_name(const String& name)
{
    for (size_t i = 0; i < kPropertyCount; ++i)
        if (name == kInfo[i].name)
            return PropertyId(i);
    return std::nullopt;
}

const char* property_name(PropertyId id)
{
    return kInfo[size_t(id)].name;
}

bool property_inherited(PropertyId id)
{
    return kInfo[size_t(id)].inherited;
}

// Lists the properties that change painting but not the size or place of a box. Anything not named
// here counts as layout, so a new property triggers too much work rather than too little until it
// is added.
bool property_affects_layout(PropertyId id)
{
    switch (id) {
    case PropertyId::BorderTopColor:
    case PropertyId::BorderRightColor:
    case PropertyId::BorderBottomColor:
    case PropertyId::BorderLeftColor:
    case PropertyId::BorderTopLeftRadius:
    case PropertyId::BorderTopRightRadius:
    case PropertyId::BorderBottomRightRadius:
    case PropertyId::BorderBottomLeftRadius:
    case PropertyId::BackgroundColor:
    case PropertyId::Decorator:
    case PropertyId::Color:
    case PropertyId::Opacity:
    case PropertyId::Visibility:
    case PropertyId::ZIndex:
        return false;
    default:
        return true;
    }
}

// Takes hex digits, rgb() or rgba(), or a listed name, in any letter case and with blanks around
// it. Anything else gives nullopt.
std::optional<Colourb> parse_colour(const String& raw)
{
    String text = lower(trim(raw));
    if (text.empty())
        return std::nullopt;
    if (text[0] == '#') {
        String hex = text.substr(1);
        for (char c : hex)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
        // One digit is widened by 17, which repeats it: "8" becomes 136, the same as "88", and "f"
        // becomes 255.
        auto nib = [&](size_t i) { return int(std::strtol(hex.substr(i, 1).c_str(), nullptr, 16)); };
        auto byte = [&](size_t i) { return int(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)); };
        if (hex.size() == 3 || hex.size() == 4) {
            Colourb c{uint8_t(nib(0) * 17), uint8_t(nib(1) * 17), uint8_t(nib(2) * 17), 255};
            if (hex.size() == 4)
                c.alpha = uint8_t(nib(3) * 17);
            return c;
        }
        if (hex.size() == 6 || hex.size() == 8) {
            Colourb c{uint8_t(byte(0)), uint8_t(byte(2)), uint8_t(byte(4)), 255};
            if (hex.size() == 8)
                c.alpha = uint8_t(byte(6));
            return c;
        }
        // Digit counts other than 3, 4, 6 and 8 end here, including a lone '#'.
        return std::nullopt;
    }
    bool rgba = text.rfind("rgba(", 0) == 0;
    if (rgba || text.rfind("rgb(", 0) == 0) {
        size_t open = text.find('(');
        if (text.back() != ')')
            return std::nullopt;
        // Leaves out the opening and closing parenthesis. For "rgb(1,2,3)" `open` is 3 and the
        // size 10, so 5 characters remain; "rgb()" leaves an empty string.
        String inner = text.substr(open + 1, text.size() - open - 2);
        StringList parts;
        size_t pos = 0;
        // Pushes the part before testing for the end, so the text after the last comma is kept and
        // an empty one still counts. "1,2," therefore has three parts, and the empty third fails
        // as a number.
        while (true) {
            size_t comma = inner.find(',', pos);
            parts.push_back(trim(inner.substr(pos, comma == String::npos ? String::npos : comma - pos)));
            if (comma == String::npos)
                break;
            pos = comma + 1;
        }
        if (parts.size() != (rgba ? 4u : 3u))
            return std::nullopt;
        uint8_t ch[4] = {0, 0, 0, 255};
        for (size_t i = 0; i < parts.size(); ++i) {
            const char* s = parts[i].c_str();
            char* end = nullptr;
            double v = std::strtod(s, &end);
            // The whole part has to be a number: "50%" is refused for its leftover character, an
            // empty part because nothing was read.
            if (end == s || *end != 0 || !std::isfinite(v))
                return std::nullopt;
            // An alpha written with a decimal point is a fraction; otherwise 0 to 255.
            if (i == 3 && parts[i].find('.') != String::npos)
                v *= 255.0;
            // Out of range channels are clamped, so 300 gives 255 and -5 gives 0. An alpha of
            // "0.5" is 127.5 and rounds to 128, whereas "1" without a point is 1 of 255, almost
            // transparent.
            ch[i] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
        return Colourb{ch[0], ch[1], ch[2], ch[3]};
    }
    struct Named {
        const char* name;
        Colourb c;
    };
    static const Named names[] = {
        {"transparent", {0, 0, 0, 0}},     {"black", {0, 0, 0, 255}},         {"white", {255, 255, 255, 255}},
        {"red", {255, 0, 0, 255}},         {"green", {0, 128, 0, 255}},       {"blue", {0, 0, 255, 255}},
        {"yellow", {255, 255, 0, 255}},    {"cyan", {0, 255, 255, 255}},      {"aqua", {0, 255, 255, 255}},
        {"magenta", {255, 0, 255, 255}},   {"fuchsia", {255, 0, 255, 255}},   {"gray", {128, 128, 128, 255}},
        {"grey", {128, 128, 128, 255}},    {"silver", {192, 192, 192, 255}},  {"maroon", {128, 0, 0, 255}},
        {"olive", {128, 128, 0, 255}},     {"lime", {0, 255, 0, 255}},        {"teal", {0, 128, 128, 255}},
        {"navy", {0, 0, 128, 255}},        {"purple", {128, 0, 128, 255}},    {"orange", {255, 165, 0, 255}},
    };
    for (const Named& n : names)
        if (text == n.name)
            return n.c;
    return std::nullopt;
}

// Longhand names go straight to add_one, shorthands are expanded. On false nothing has been
// appended and `error` is set, whichever branch was taken.
bool parse_declaration(const String& raw_name, const String& value, DeclarationList& out, String& error)
{
    String name = lower(trim(raw_name));
    if (auto id = property_by_name(name))
        return add_one(*id, value, out, error);
    if (name == "margin")
        return four_sides(PropertyId::MarginTop, name, value, out, error);
    if (name == "padding")
        return four_sides(PropertyId::PaddingTop, name, value, out, error);
    if (name == "border-width")
        return four_sides(PropertyId::BorderTopWidth, name, value, out, error);
    if (name == "border-color")
        return four_sides(PropertyId::BorderTopColor, name, value, out, error);
    if (name == "border-radius")
        return four_sides(PropertyId::BorderTopLeftRadius, name, value, out, error);
    // The numbers are side offsets: 0 top, 1 right, 2 bottom, 3 left.
    if (name == "border")
        return border_side({0, 1, 2, 3}, name, value, out, error);
    if (name == "border-top")
        return border_side({0}, name, value, out, error);
    if (name == "border-right")
        return border_side({1}, name, value, out, error);
    if (name == "border-bottom")
        return border_side({2}, name, value, out, error);
    if (name == "border-left")
        return border_side({3}, name, value, out, error);
    if (name == "overflow") {
        StringList t = split_tokens(value);
        if (t.empty() || t.size() > 2) {
            error = "'" + trim(value) + "' is not a value of overflow";
            return false;
        }
        DeclarationList tmp;
        // One word sets both axes; with two the first is horizontal: "hidden auto" hides in x and
        // leaves y automatic.
        if (!add_one(PropertyId::OverflowX, t[0], tmp, error)
            || !add_one(PropertyId::OverflowY, t.size() > 1 ? t[1] : t[0], tmp, error))
            return false;
        out.insert(out.end(), tmp.begin(), tmp.end());
        return true;
    }
    error = "unknown property '" + name + "'";
    return false;
}

// The counterpart of parse_declaration for names alone. A shorthand added there needs an entry
// here too, with the same longhands; an unknown name gives an empty list.
std::vector<PropertyId> longhands_of(const String& raw_name)
{
    String name = lower(trim(raw_name));
    if (auto id = property_by_name(name))
        return {*id};
    auto four = [](PropertyId first) {
        return std::vector<PropertyId>{side(first, 0), side(first, 1), side(first, 2), side(first, 3)};
    };
    if (name == "margin")
        return four(PropertyId::MarginTop);
    if (name == "padding")
        return four(PropertyId::PaddingTop);
    if (name == "border-width")
        return four(PropertyId::BorderTopWidth);
    if (name == "border-color")
        return four(PropertyId::BorderTopColor);
    if (name == "border-radius")
        return four(PropertyId::BorderTopLeftRadius);
    if (name == "overflow")
        return {PropertyId::OverflowX, PropertyId::OverflowY};
    if (name == "border") {
        // Eight ids in all, the four widths followed by the four colours.
        auto ids = four(PropertyId::BorderTopWidth);
        auto colours = four(PropertyId::BorderTopColor);
        ids.insert(ids.end(), colours.begin(), colours.end());
        return ids;
    }
    // The index of a name in this array is its side offset, so the order must stay top, right,
    // bottom, left.
    static const char* const sides[] = {"border-top", "border-right", "border-bottom", "border-left"};
    for (int i = 0; i < 4; ++i)
        if (name == sides[i])
            return {side(PropertyId::BorderTopWidth, i), side(PropertyId::BorderTopColor, i)};
    return {};
}

// Errors do not stop the list: a bad declaration is reported and the ones after it are still read.
// With a null `errors` the messages are dropped.
void parse_declaration_list(const String& text, DeclarationList& out, StringList* errors)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t semi = text.find(';', pos);
        if (semi == String::npos)
            semi = text.size();
        String decl = text.substr(pos, semi - pos);
        pos = semi + 1;
        // Passes over the empty piece between two semicolons, or blanks after the last one,
        // without an error.
        if (trim(decl).empty())
            continue;
        // Only the first colon separates; later ones stay in the value.
        size_t colon = decl.find(':');
        String error;
        if (colon == String::npos)
            error = "'" + trim(decl) + "' is not a declaration";
        else if (parse_declaration(decl.substr(0, colon), decl.substr(colon + 1), out, error))
            continue;
        if (errors)
            errors->push_back(error);
    }
}

// Rebuilds `out` from scratch in a fixed order: defaults, inherited fields, font size, the other
// properties, line height, vertical-align. The parent must be computed already and must not be the
// same object as `out`, which is overwritten before the parent is read.
void compute_values(Style::ComputedValues& out, const Style::ComputedValues* parent, const PropertyWinners& w,
                    float dp)
{
    using namespace Style;
    static const ComputedValues defaults;
    // An element without a parent inherits from the defaults.
    const ComputedValues& inh = parent ? *parent : defaults;
    out = defaults;
    // These fields are the ones marked inherited in kInfo. The flag is not read here, so a change
    // to the table has to be repeated in this list.
    out.color = inh.color;
    out.visibility = inh.visibility;
    out.font_family = inh.font_family;
    out.font_size = inh.font_size;
    out.font_weight = inh.font_weight;
    out.font_style = inh.font_style;
    out.line_height = inh.line_height;
    out.text_align = inh.text_align;
    out.white_space = inh.white_space;
    out.text_transform = inh.text_transform;

    // The font size first: em lengths of every other property depend on it.
    if (const PropertyValue* v = w[size_t(PropertyId::FontSize)]) {
        // For the font size itself, em and percent refer to the parent's size, not the element's
        // own: with a parent at 20, "1.5em" gives 30 and "80%" gives 16.
        float parent_size = inh.font_size;
        if (v->unit == PropertyValue::Em)
            out.font_size = v->number * parent_size;
        else if (v->unit == PropertyValue::Percent)
            out.font_size = v->number * parent_size / 100.0f;
        else
            out.font_size = length_px(*v, parent_size, dp);
    }
    const float fs = out.font_size;

    for (size_t i = 0; i < kPropertyCount; ++i) {
        const PropertyValue* v = w[i];
        // No value for this property: the default or inherited one set above stands.
        if (!v)
            continue;
        auto id = PropertyId(i);
        switch (id) {
        case PropertyId::Display:
            out.display = Display(v->keyword);
            break;
        case PropertyId::Position:
            out.position = Position(v->keyword);
            break;
        case PropertyId::Left:
            out.left = lpa(*v, fs, dp);
            break;
        case PropertyId::Top:
            out.top = lpa(*v, fs, dp);
            break;
        case PropertyId::Right:
            out.right = lpa(*v, fs, dp);
            break;
        case PropertyId::Bottom:
            out.bottom = lpa(*v, fs, dp);
            break;
        case PropertyId::Width:
            out.width = lpa(*v, fs, dp);
            break;
        case PropertyId::Height:
            out.height = lpa(*v, fs, dp);
            break;
        case PropertyId::MinWidth:
            out.min_width = lp(*v, fs, dp);
            break;
        case PropertyId::MinHeight:
            out.min_height = lp(*v, fs, dp);
            break;
        case PropertyId::MaxWidth:
        case PropertyId::MaxHeight: {
            // "none" keeps the MaxLength as it is built by default; a length or percentage
            // replaces it.
            MaxLength m;
            if (v->unit != PropertyValue::Keyword)
                m = {false, lp(*v, fs, dp)};
            (id == PropertyId::MaxWidth ? out.max_width : out.max_height) = m;
            break;
        }
        case PropertyId::MarginTop:
        case PropertyId::MarginRight:
        case PropertyId::MarginBottom:
        case PropertyId::MarginLeft:
            // The loop index minus the first id of the group gives the side, so margin-left lands
            // in margin[3].
            out.margin[i - size_t(PropertyId::MarginTop)] = lpa(*v, fs, dp);
            break;
        case PropertyId::PaddingTop:
        case PropertyId::PaddingRight:
        case PropertyId::PaddingBottom:
        case PropertyId::PaddingLeft:
            out.padding[i - size_t(PropertyId::PaddingTop)] = lp(*v, fs, dp);
            break;
        case PropertyId::BorderTopWidth:
        case PropertyId::BorderRightWidth:
        case PropertyId::BorderBottomWidth:
        case PropertyId::BorderLeftWidth:
            out.border_width[i - size_t(PropertyId::BorderTopWidth)] = length_px(*v, fs, dp);
            break;
        case PropertyId::BorderTopColor:
        case PropertyId::BorderRightColor:
        case PropertyId::BorderBottomColor:
        case PropertyId::BorderLeftColor:
            out.border_color[i - size_t(PropertyId::BorderTopColor)] = v->colour;
            break;
        case PropertyId::BorderTopLeftRadius:
        case PropertyId::BorderTopRightRadius:
        case PropertyId::BorderBottomRightRadius:
        case PropertyId::BorderBottomLeftRadius:
            out.border_radius[i - size_t(PropertyId::BorderTopLeftRadius)] = length_px(*v, fs, dp);
            break;
        case PropertyId::BackgroundColor:
            out.background_color = v->colour;
            break;
        case PropertyId::Decorator:
            out.decorator = v->text;
            break;
        case PropertyId::Color:
            out.color = v->colour;
            break;
        case PropertyId::Opacity:
            out.opacity = std::clamp(v->number, 0.0f, 1.0f);
            break;
        case PropertyId::Visibility:
            out.visibility = Visibility(v->keyword);
            break;
        case PropertyId::OverflowX:
            out.overflow_x = Overflow(v->keyword);
            break;
        case PropertyId::OverflowY:
            out.overflow_y = Overflow(v->keyword);
            break;
        case PropertyId::ZIndex:
            out.z_index = v->unit == PropertyValue::Keyword ? ZIndex{} : ZIndex{false, int(v->number)};
            break;
        case PropertyId::FontFamily:
            out.font_family = v->text;
            break;
        // Already resolved before the loop; repeating it here would serve nothing.
        case PropertyId::FontSize:
            break;
        case PropertyId::FontWeight:
            out.font_weight = FontWeight(uint16_t(v->number));
            break;
        case PropertyId::FontStyle:
            out.font_style = FontStyle(v->keyword);
            break;
        case PropertyId::LineHeight:
            // A number is kept as a factor and turned into pixels after the loop. Percentages and
            // lengths become pixels now, so children inherit the finished size.
            if (v->unit == PropertyValue::Number)
                out.line_height = {true, v->number, 0};
            else if (v->unit == PropertyValue::Percent)
                out.line_height = {false, 0, v->number * fs / 100.0f};
            else
                out.line_height = {false, 0, length_px(*v, fs, dp)};
            break;
        case PropertyId::TextAlign:
            out.text_align = TextAlign(v->keyword);
            break;
        case PropertyId::WhiteSpace:
            out.white_space = WhiteSpace(v->keyword);
            break;
        case PropertyId::VerticalAlign:
            break;
        case PropertyId::TextTransform:
            out.text_transform = TextTransform(v->keyword);
            break;
        case PropertyId::Count:
            break;
        }
    }
    // Runs for an inherited factor too, with this element's font size: a factor of 1.5 gives 30 at
    // size 20 and 15 in a child at size 10. An inherited "150%" would stay at the parent's 30 in
    // both.
    if (out.line_height.is_factor)
        out.line_height.pixels = out.line_height.factor * fs;
    // After the line height: a percentage vertical-align is of the element's own line height.
    if (const PropertyValue* v = w[size_t(PropertyId::VerticalAlign)]) {
        // Keywords are cast by table position. With a line height of 30 pixels, "50%" becomes a
        // length of 15.
        if (v->unit == PropertyValue::Keyword)
            out.vertical_align = {VerticalAlign::Type(v->keyword), 0};
        else if (v->unit == PropertyValue::Percent)
            out.vertical_align = {VerticalAlign::Length, v->number * out.line_height.pixels / 100.0f};
        else
            out.vertical_align = {VerticalAlign::Length, length_px(*v, fs, dp)};
    }
}

} // namespace Rml
