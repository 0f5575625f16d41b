// What the settings pages share: the Back row, the summary joiner, ring and
// clamp steps, and the render scale and antialiasing actually in force.
#pragma once

#include "ui/menu.h"
#include "ui/tr.h"

#include <string>

namespace pages {

// The last row of most pages: pops back to the row selected below.
menu_item back_row(game_menu& menu);

// Non-empty texts joined by the language's LIST_PAIR ("A, B, C" in English).
std::string join_list(const std::string* texts, size_t count);
template <size_t N>
std::string join_list(const std::string (&texts)[N])
{
    return join_list(texts, N);
}

// One step round a ring of n positions, wrapping at both ends.
inline int ring_step(int position, int d, int n)
{
    return ((position + d) % n + n) % n;
}

// A stepped value: no wrapping, clamped to [lo, hi].
inline int clamp_step(int value, int d, int lo, int hi)
{
    int v = value + d;
    return v < lo ? lo : (v > hi ? hi : v);
}

inline std::string on_off(bool on)
{
    return tr::str(on ? tr::ON : tr::OFF);
}

// A row of one bool setting shown On / Off; `changed` runs after each flip.
menu_item toggle_row(tr::text label, tr::text help, bool& field, std::function<void()> changed);

// The adaptive detail level L lowers first the in-betweens, then the
// antialiasing (when above 1x), then the render scale one step a level.
int scale_in_force(int scale, int antialiasing, int busy_level);
// Antialiasing a render scale allows: at most 8 times the arcade's lines.
int aa_allowed(int scale, int antialiasing);
int aa_in_force(int scale, int antialiasing, int busy_level);

} // namespace pages
