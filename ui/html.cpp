// Text-to-markup helpers: byte-wise, so UTF-8 passes through untouched.
#include "ui/html.h"

// Builds RML strings from plain text. The cell and key helpers pass their text through html_escape
// before adding tags, so callers hand over raw text; escaping it first would turn "&lt;" into a
// visible "&lt;".
std::string html_escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string key_span(const std::string& text)
{
    return "<span class=\"key\">" + html_escape(text) + "</span>";
}

std::string table_cell(const char* label, const std::string& value, std::int32_t width, const char* cls)
{
    std::string label_part;
    // A null or empty label drops the whole span, not just its text.
    if (label && label[0] != '\0')
        label_part = "<span class=\"l\">" + html_escape(label) + "</span>";
    return "<div class=\"c " + std::string(cls ? cls : "") + "\" style=\"width: " + std::to_string(width) +
           "dp;\">" + label_part + "<span class=\"v\">" + html_escape(value) + "</span></div>";
}

std::string menu_row_attrs(std::int32_t index, std::int32_t selected, const std::string& extra)
{
    std::string out = "class=\"row";
    if (!extra.empty())
        out += " " + extra;
    // Row 2 selected with extra "big" gives class="row big selected" id="r2".
    if (index == selected)
        out += " selected";
    out += "\" id=\"r" + std::to_string(index) + "\"";
    return out;
}
