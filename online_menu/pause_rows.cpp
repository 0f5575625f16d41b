// The pause menu's online rows: the running match with its two settings and
// leaving it, or stopping a watched match.
#include "online/online.h"
#include "online_menu/edit.h"
#include "online_menu/online_menu.h"

#include <cmath>

namespace online_menu {
namespace {

// Stops whatever runs and gives the game back to the player alone.
void stop_and_close(Online& o, game_menu& menu)
{
    ++o.generation;
    o.stop_activity(false, 0);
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

} // namespace

void match_rows(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved,
                std::vector<menu_item>& rows)
{
    Online* o = &online;
    game_menu* m = &menu;
    if (online.phase == 4) {
        menu_item stop = key_row(tr::str(tr::STOP_WATCHING), [o, m] { stop_and_close(*o, *m); });
        stop.help = tr::str(tr::STOP_WATCHING_HELP);
        rows.push_back(std::move(stop));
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
