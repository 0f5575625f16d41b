// Watching the match at the room's table: a member in the line, or one who
// only watches, follows the table's match through the client's watcher.
#include "online/rooms2/client.h"

namespace online {

void Room2Client::watch_table()
{
    Room2& r = *room();
    if ((r.pos > 0 || r.watcher) && r.want_watch && !r.watch_code.empty() && r.has_a && r.has_b && o.phase == 0 &&
        o.now >= r.watch_not_before)
        o.watch_begin(r.watch_code);
}

std::string Room2Client::table_phase() const
{
    return room() ? room()->phase : std::string();
}

void Room2Client::watch_started()
{
    Room2& r = *room();
    r.watched_pairing = r.pairings;
    r.watch_started_at = o.now;
}

void Room2Client::watch_ended(double hold_ms, bool give_up)
{
    Room2* r = room();
    if (!r)
        return;
    if (give_up)
        r->want_watch = false;
    else
        r->watch_not_before = o.now + hold_ms;
}

} // namespace online
