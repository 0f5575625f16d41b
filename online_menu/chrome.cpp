// Page chrome: footers with key hints, and country flags.
#include "online_menu/online_menu.h"
#include "ui/html.h"

#include <cstring>

namespace online_menu {

const char* const flag_codes = ::country_codes();

std::string foot(bool pad, std::initializer_list<Hint> hints)
{
    std::string out = "<div class=\"foot\">";
    for (const Hint& h : hints) {
        const char* name = pad ? h.pad_key : h.keyboard_key;
        if (!name || !*name)
            continue;
        out += "<div class=\"hint\"><div class=\"key\">" + html_escape(name) + "</div><div>" +
               html_escape(tr::render(h.text)) + "</div></div>";
    }
    return out + "</div>";
}

std::string hint_foot(std::initializer_list<Hint> hints) { return foot(true, hints); }
std::string hint_foot_2(std::initializer_list<Hint> hints) { return foot(false, hints); }

std::string flag_img(const std::string& code, const std::string& cls)
{
    if (code.size() != 2)
        return {};
    // OR 0x20 lowers ASCII capitals; anything that is not two letters then
    // fails to match, since every listed code is two lower-case letters.
    const char pair[2] = {char(code[0] | 0x20), char(code[1] | 0x20)};
    std::size_t n = std::strlen(flag_codes);
    for (std::size_t i = 0; i + 1 < n; i += 3)
        if (flag_codes[i] == pair[0] && flag_codes[i + 1] == pair[1])
            return "<img class=\"" + cls + "\" sprite=\"flag-" + std::string(pair, 2) + "\"/>";
    return {};
}

} // namespace online_menu
