// Picking a room: watch its match, join it by its code, enter a Rooms 2
// room, or ask for a code; then back to the online page, which shows what
// started. A refusal is written where the calling page shows it.
#include "online_menu/browser.h"

#include "online/rooms2/client.h"
#include "online_menu/edit.h"
#include "online_menu/screens.h"

namespace online_menu {
namespace {

bool enter_room2(Online& online, const OnlineSettings& settings, const std::string& code, tr::line& failure)
{
    online::Room2Client* rooms2 = online::rooms2_of(online);
    if (!rooms2) {
        failure = tr::line("rooms that keep a line of players aren't part of this build");
        return false;
    }
    return rooms2->enter(settings, code, failure, false);
}

} // namespace

void room_act(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved,
              const Online::RoomRow& row, std::shared_ptr<std::string> problem, bool join)
{
    const std::string code = row.code.empty() ? row.watch : row.code;
    Online* o = &online;
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    if (code.empty()) {
        ask_name(settings, menu, saved, [o, s, m, saved] { m->push(code_page(*o, *s, *m, saved)); });
        return;
    }
    if (row.playing && !join) {
        if (online.lobby_can_watch && !(row.room2 && row.watch.empty())) {
            tr::line failure;
            if (online.watch_by_code(settings, row.watch.empty() ? code : row.watch, failure)) {
                back_to_online_page{&online, &settings, &menu, saved}();
                return;
            }
            *problem = tr::render(failure);
            menu.refresh();
            return;
        }
        if (!online.lobby_can_watch && (row.random || row.code.empty())) {
            *problem = tr::str(tr::WATCH_OFF);
            menu.refresh();
            return;
        }
    }
    const bool room2 = row.room2;
    ask_name(settings, menu, saved, [o, s, m, saved, code, problem, room2] {
        tr::line failure;
        const bool ok = room2 ? enter_room2(*o, *s, code, failure) : o->join_with_code(*s, code, failure, false);
        if (ok) {
            back_to_online_page{o, s, m, saved}();
            return;
        }
        *problem = tr::render_in(failure, tr::current_language);
        m->refresh();
    });
}

} // namespace online_menu
