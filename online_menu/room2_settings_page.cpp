// The Rooms 2 room's settings page, for its creator: the listing, the five
// rules and closing the room. Each change goes to the live room at once;
// the player's defaults for new rooms stay as they are.
#include "online/online.h"
#include "online/rooms2/client.h"
#include "online_menu/edit.h"
#include "online_menu/screens.h"

#include <cassert>

namespace online_menu {

namespace {

// The room's rules once the lobby (or this creator) has stated them,
// the player's saved ones until then.
RoomRules current_rules(Online& o, const OnlineSettings& s)
{
    const online::Room2* r = room2_of(o);
    if (!r || !r->has_rules)
        return rules_of(s);
    return {r->rule_ferrith, r->rule_stage, r->rule_change, r->rule_max, r->rule_ranking};
}

} // namespace

menu_page room2_settings_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved)
{
    assert(saved);
    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    menu_page page;
    page.title = tr::str(tr::ROOM2_SETTINGS);

    menu_item listed;
    listed.label = tr::str(tr::LISTED_IN_ROOMS);
    listed.help = tr::str(tr::ROOM2_LISTED_HELP);
    listed.value = [o] {
        const online::Room2* r = room2_of(*o);
        return tr::str(r && r->listed ? tr::ON : tr::OFF);
    };
    listed.change = [o](int) {
        online::Room2Client* c = online::rooms2_of(*o);
        online::Room2* r = c ? c->room() : nullptr;
        if (!r)
            return;
        r->listed = !r->listed;
        tr::line dropped;
        c->owner_settings(r->name, r->listed, r->ready_ms, dropped);
    };
    page.items.push_back(std::move(listed));

    for (menu_item& row : rule_rows([o, s] { return current_rules(*o, *s); },
                                    [o, s](const RoomRules& r) {
                                        online::Room2Client* c = online::rooms2_of(*o);
                                        if (!c)
                                            return;
                                        OnlineSettings copy = *s;
                                        store_rules(copy, r);
                                        c->owner_rules(copy);
                                    }))
        page.items.push_back(std::move(row));

    menu_item close = key_row(tr::str(tr::ROOM2_CLOSE_ROOM), [o, s, m, saved] {
        if (online::Room2Client* c = online::rooms2_of(*o))
            c->owner_close();
        back_to_online_page{o, s, m, saved}();
    });
    close.help = tr::str(tr::ROOM2_CLOSE_HELP);
    page.items.push_back(std::move(close));
    page.items.push_back(key_row(tr::str(tr::BACK), [m] { m->back(); }));
    return page;
}

} // namespace online_menu
