// Letter boxes, code boxes and the on-screen keyboard.
#include "online_menu/online_menu.h"
#include "ui/html.h"

namespace online_menu {

// Builds the markup for rows of one-character boxes and for an on-screen keyboard. Each function
// returns a finished string and keeps no state, so typed text, selection and caret come in again
// with every call. code_boxes is text_boxes fixed at six boxes. In the keyboard a character's
// position in `keys` is its row index for menu_row_attrs, and the special keys follow the
// characters: delete is index n and OK is n + 1.
std::string text_boxes(const std::string& text, std::size_t count, const std::string& kind, bool caret, bool dash,
                       const std::string& extra)
{
    std::string out = kind == "nm" ? "<div class=\"codes name\">" : "<div class=\"codes\">";
    for (std::size_t i = 0; i < count; ++i) {
        // The dash goes in before the fourth box, so six boxes read as two groups of three; with
        // three boxes or fewer it never appears.
        if (i == 3 && dash)
            out += kind == "big" ? "<div class=\"dash y\"></div>" : "<div class=\"dash\"></div>";
        std::string cls = "box";
        if (!kind.empty())
            cls += " " + kind;
        std::string content;
        if (i < text.size()) {
            if (!extra.empty())
                cls += " " + extra;
            content = html_escape(std::string(1, text[i]));
        } else if (i == text.size() && caret) {
            // The caret sits in the first empty box. Text that fills every box leaves no such
            // position, so no caret is drawn.
            cls += " on";
            content = "<div class=\"caret\"></div>";
        }
        out += "<div class=\"" + cls + "\">" + content + "</div>";
    }
    return out + "</div>";
}

std::string code_boxes(const std::string& text, const std::string& kind, bool caret, bool dash,
                       const std::string& extra)
{
    return text_boxes(text, 6, kind, caret, dash, extra);
}

std::string keyboard(const std::string& keys, std::size_t per_row, int selected, bool with_ok,
                     const std::string& cls)
{
    // per_row is a divisor below, so zero must not get through.
    if (per_row < 1)
        per_row = 1;
    // With ten keys per row and OK shown, 37 characters give 49 / 10 = 4 rows, while 38 give 5,
    // the fifth holding just delete and OK.
    const std::size_t n = keys.size();
    // The special keys end the last row; they share the characters' last row
    // only when they fit there with a place to spare.
    const std::size_t rows = (n + 1 + (with_ok ? 1 : 0) + per_row) / per_row;
    std::string out = "<div class=\"kb " + cls + "\">";
    std::size_t next = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        out += "<div class=\"kbrow\">";
        for (std::size_t k = 0; k < per_row && next < n; ++k, ++next) {
            const int i = int(next);
            // A space key would be invisible: it shows a middle dot.
            std::string label = keys[next] == ' ' ? std::string("\xC2\xB7") : html_escape(std::string(1, keys[next]));
            out += "<div " + menu_row_attrs(i, selected, "k") + ">" + label + "</div>";
        }
        if (r + 1 == rows) {
            out += "<div " + menu_row_attrs(int(n), selected, "k wide") + ">" + html_escape(tr::str(tr::KEY_DELETE)) +
                   "</div>";
            if (with_ok)
                out += "<div " + menu_row_attrs(int(n) + 1, selected, "k ok") + ">" +
                       html_escape(tr::str(tr::KEY_OK)) + "</div>";
        }
        out += "</div>";
    }
    return out + "</div>";
}

} // namespace online_menu
