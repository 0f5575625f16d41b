// The pause menu's online rows: the running match with its two settings and
// leaving it, stopping a watched match or waiting to play next in its
// room, and the Rooms 2 room's page.
#include "online/online.h"
#include "online/rooms2/client.h"
#include "online/watching.h"
#include "online_menu/edit.h"
#include "online_menu/screens.h"

#include <cmath>

namespace online_menu {
namespace {

// Stops whatever runs and gives the game back to the player alone.
void stop_and_close(Online& o, game_menu& menu)
{
    ++o.generation;
    o.stop_activity(false, 0);
    if (o.rooms2 && o.rooms2->in_room())
        o.rooms2->leave();
    menu.close();
}

std::string match_line(const Online& o)
{
    const long ping = o.session ? std::lround(o.session->ping_ms) : 0;
    std::string out = o.opponent_name() + "   " + tr::format(tr::N_MS, {{"n", std::to_string(ping)}});
    if (o.room_link && o.room_link->via_relay())
        out += "   " + tr::str(tr::MR_RELAY);
    if (o.session && o.session->interrupted)
        out += "   " + tr::str(tr::MR_INTERRUPTED);
    return out;
}

// Entering the watched match's room by its code to wait in its line.
void play_next(Online& o, OnlineSettings& s, game_menu& menu)
{
    tr::line why(tr::NOTHING_TO_TRY);
    online::Room2Client* rooms = online::rooms2_of(o);
    if (!rooms || !rooms->enter(s, o.watch_code_text(), why, true)) {
        o.error = why;
        o.error_waiting = 0;
        o.notices.push_back(Online::Notice{2, why});
    }
    menu.close();
}

} // namespace

void match_rows(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved,
                std::vector<menu_item>& rows)
{
    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    if (online::Room2Client* rooms = online::rooms2_of(online); rooms && rooms->room()) {
        rows.push_back(key_row(tr::str(tr::P_ROOM), [o, s, m, saved] { m->push(room2_page(*o, *s, *m, saved)); }));
        if (online.phase == 4) {
            // The room's own watching stops; the player takes the place the room gives.
            rows.push_back(key_row(tr::str(tr::STOP_WATCHING), [o, s, m, saved, rooms] {
                if (online::Room2* r = rooms->room())
                    r->want_watch = false;
                if (o->phase == 4)
                    o->stop_activity(false, 0);
                if (online::Room2* r = rooms->room())
                    r->watch_not_before = 0;
                rooms->apply();
                m->push(room2_page(*o, *s, *m, saved));
            }));
            return;
        }
        if (online.phase != 3)
            return;
    } else if (online.phase == 4) {
        menu_item stop = key_row(tr::str(tr::STOP_WATCHING), [o, m] { stop_and_close(*o, *m); });
        stop.help = tr::str(tr::STOP_WATCHING_HELP);
        rows.push_back(std::move(stop));
        if (!(online.watcher && online.watcher->watch_random)) {
            menu_item next = key_row(tr::str(tr::PLAY_NEXT), [o, s, m, saved] {
                ask_name(*s, *m, saved, [o, s, m] { play_next(*o, *s, *m); });
            });
            next.help = tr::str(tr::PLAY_NEXT_HELP);
            rows.push_back(std::move(next));
        }
        return;
    }
    menu_item playing;
    playing.label = tr::str(tr::MR_PLAYING);
    playing.info = true;
    playing.value = [o] { return match_line(*o); };
    rows.push_back(std::move(playing));
    rows.push_back(delay_row(online, settings, saved));
    rows.push_back(connection_row(settings, saved));

    menu_item leave = key_row(tr::str(tr::MR_LEAVE), [o, m] {
        menu_page ask;
        ask.title = tr::str(tr::MR_LEAVE_Q);
        ask.note = tr::str(tr::MR_LEAVE_Q_NOTE);
        ask.start = -1;
        ask.items.push_back(key_row(tr::str(tr::MR_STAY), [m] { m->back(); }));
        ask.items.push_back(key_row(tr::str(tr::MR_LEAVE_GO), [o, m] { stop_and_close(*o, *m); }));
        m->push(std::move(ask));
    });
    leave.help = tr::str(tr::MR_LEAVE_HELP);
    rows.push_back(std::move(leave));
}

} // namespace online_menu
