// The settings pages' shared rows and rules.
#include "pages/rows.h"

#include <algorithm>

namespace pages {

menu_item back_row(game_menu& menu)
{
    menu_item r;
    r.label = tr::str(tr::BACK);
    r.help = tr::str(tr::BACK_HELP);
    r.action = [&menu] { menu.back(); };
    return r;
}

// Joins from the left through the translated pair pattern, so each language decides its own
// separator. Empty texts are skipped, and no texts give an empty string.
std::string join_list(const std::string* texts, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (texts[i].empty())
            continue;
        out = out.empty() ? texts[i] : tr::format(tr::LIST_PAIR, {{"a", out}, {"b", texts[i]}});
    }
    return out;
}

menu_item toggle_row(tr::text label, tr::text help, bool& field, std::function<void()> changed)
{
    menu_item r;
    r.label = tr::str(label);
    r.help = tr::str(help);
    r.value = [&field] { return on_off(field); };
    r.change = [&field, changed = std::move(changed)](int) {
        field = !field;
        if (changed)
            changed();
    };
    return r;
}

// Antialiasing absorbs one busy level before the scale starts to drop, and the scale never goes
// below 1.
int scale_in_force(int scale, int antialiasing, int busy_level)
{
    int lowered = std::max(0, busy_level - 1 - (antialiasing > 1 ? 1 : 0));
    return std::max(1, scale - lowered);
}

// Lowers the level until scale times level is at most 8: scale 3 allows 2x, and scale 5 allows
// none.
int aa_allowed(int scale, int antialiasing)
{
    int a = std::min(antialiasing, 3);
    while (a > 1 && std::max(1, scale) * a > 8)
        --a;
    return a;
}

// From busy level 2 antialiasing is off, whatever the scale would allow.
int aa_in_force(int scale, int antialiasing, int busy_level)
{
    return busy_level >= 2 ? 1 : aa_allowed(scale, antialiasing);
}

} // namespace pages
