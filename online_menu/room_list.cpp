// The room browser's list: the lobby's rows through the player's filter, in
// the order a player wants to meet them.
#include "online_menu/browser.h"

#include <algorithm>

namespace online_menu {

std::vector<Online::RoomRow> shown_rooms(const std::vector<Online::RoomRow>& listing, int rooms_show,
                                         const std::string& region)
{
    std::vector<Online::RoomRow> out;
    for (const Online::RoomRow& r : listing) {
        if (rooms_show == 1 ? r.playing : rooms_show != 0 && !r.playing)
            continue;
        out.push_back(r);
    }
    // Open rooms first, near ones before far ones; matches with more
    // watchers first; then the smaller `since`.
    std::stable_sort(out.begin(), out.end(), [&region](const Online::RoomRow& x, const Online::RoomRow& y) {
        if (x.playing != y.playing)
            return !x.playing;
        if (x.playing && x.watchers != y.watchers)
            return x.watchers > y.watchers;
        if (!x.playing) {
            const bool xr = x.region == region, yr = y.region == region;
            if (xr != yr)
                return xr;
        }
        return x.since < y.since;
    });
    return out;
}

} // namespace online_menu
