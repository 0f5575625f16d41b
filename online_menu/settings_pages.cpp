// The online Settings page and the input-delay and connection-display rows the pause menu shares.
#include "online/online.h"
#include "online_menu/online_menu.h"

#include <algorithm>
#include <iterator>

namespace online_menu {
namespace {

// Builds menu rows that read a setting through a pointer whenever value is called and write it in
// change, followed by saved(). The settings and the Online object must therefore outlive the rows.
// delay_row also reaches into a running match, through Online and its session, while the other
// rows change the settings alone. settings_page puts these rows together with a ping limit and
// BACK.
menu_item flag_row(tr::text label, tr::text help, bool& flag, std::function<void()> saved)
{
    menu_item it;
    it.label = tr::str(label);
    it.help = tr::str(help);
    bool* f = &flag;
    it.value = [f] { return tr::str(*f ? tr::ON : tr::OFF); };
    it.change = [f, saved](int) {
        *f = !*f;
        saved();
    };
    return it;
}

// The ring that the ping row steps through; 0 means no limit and is shown as such.
constexpr int kPings[] = {0, 80, 100, 150, 200, 250};

} // namespace

menu_item delay_row(Online& online, OnlineSettings& settings, std::function<void()> saved)
{
    menu_item it;
    it.label = tr::str(tr::OS_DELAY);
    it.help = tr::str(tr::OS_DELAY_HELP);
    Online* o = &online;
    OnlineSettings* s = &settings;
    it.value = [o, s] {
        const int d = s->delay;
        if (d < 0) {
            // In these phases the automatic setting also tells the delay in use, or 0 while there
            // is no session.
            if (o->phase == 3 || o->phase == 4)
                return tr::format(tr::AUTO_N,
                                  {{"n", std::to_string(o->session ? o->session->config.input_delay : 0)}});
            return tr::str(tr::AUTO);
        }
        if (d == 1)
            return tr::str(tr::ONE_FRAME);
        return tr::format(tr::N_FRAMES, {{"n", std::to_string(d)}});
    };
    it.change = [o, s, saved](int step) {
        // -1 is the automatic choice and 0 to 10 are frames. The range stops at both ends instead
        // of going round: a step up from 10 stays at 10.
        s->delay = std::clamp(s->delay + step, -1, 10);
        // A running match takes the new delay at once. Auto chooses afresh,
        // but what it measured of this match (the frame's length, a slow
        // machine) still holds.
        if (o->phase == 3 || o->phase == 4) {
            // A fixed delay goes straight into the session. With auto the session keeps its
            // present delay at this point, and the two resets mark the choice as still to be made.
            o->auto_delay = s->delay < 0;
            o->delay_chosen = false;
            o->delay.last_choice = -1;
            if (o->session && !o->auto_delay)
                o->session->config.input_delay = s->delay;
        }
        saved();
    };
    return it;
}

menu_item connection_row(OnlineSettings& settings, std::function<void()> saved)
{
    menu_item it;
    it.label = tr::str(tr::OS_CONNECTION);
    it.help = tr::str(tr::OS_CONNECTION_HELP);
    OnlineSettings* s = &settings;
    it.value = [s] {
        return tr::str(s->connection == 0 ? tr::OFF : s->connection == 2 ? tr::DETAILED : tr::ON);
    };
    it.change = [s, saved](int step) {
        // Off, On, Detailed in a ring either way.
        const int v = ((s->connection % 3) + 3) % 3;
        // Going back adds 2 instead of taking 1, so the sum can't go below zero: 0 leads to 2, and
        // 2 leads to 4 % 3 = 1.
        s->connection = step > 0 ? (v + 1) % 3 : (v + 2) % 3;
        saved();
    };
    return it;
}

menu_page settings_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved)
{
    menu_page page;
    page.title = tr::str(tr::P_SETTINGS);
    page.start = -1;
    page.items.push_back(delay_row(online, settings, saved));
    page.items.push_back(connection_row(settings, saved));
    page.items.push_back(flag_row(tr::OS_HIDE_IP, tr::OS_HIDE_IP_HELP, settings.hide_ip, saved));

    menu_item ping;
    ping.label = tr::str(tr::OS_MAX_PING);
    ping.help = tr::str(tr::OS_MAX_PING_HELP);
    OnlineSettings* s = &settings;
    ping.value = [s] {
        return s->max_ping > 0 ? tr::format(tr::N_MS, {{"n", std::to_string(s->max_ping)}}) : tr::str(tr::ANY);
    };
    ping.change = [s, saved](int step) {
        const int n = int(std::size(kPings));
        // A value off the list counts as its first place.
        const int* at = std::find(std::begin(kPings), std::end(kPings), s->max_ping);
        const int place = at == std::end(kPings) ? 0 : int(at - std::begin(kPings));
        // Adding n - 1 is one step back in the ring: place 0 leads to place 5, which is 250, and a
        // step up from there gives 6 % 6 = 0. A saved 120 isn't in the list, so up leads to 80 and
        // down to 250.
        s->max_ping = kPings[(place + (step > 0 ? 1 : n - 1)) % n];
        saved();
    };
    page.items.push_back(std::move(ping));
    page.items.push_back(flag_row(tr::QUICK_LISTED, tr::QUICK_LISTED_HELP, settings.quick_listed, saved));

    menu_item back;
    back.label = tr::str(tr::BACK);
    game_menu* m = &menu;
    back.action = [m] { m->back(); };
    page.items.push_back(std::move(back));
    return page;
}

} // namespace online_menu
