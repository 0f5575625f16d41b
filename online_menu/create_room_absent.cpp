// Creating a room from the menus is not in this build: the page says so.
#include "online_menu/edit.h"
#include "online_menu/screens.h"

namespace online_menu {

menu_page create_room_page(Online&, OnlineSettings&, game_menu& menu, std::function<void()>)
{
    menu_page page;
    page.title = tr::str(tr::P_CREATE_ROOM);
    page.note = "Creating a room from the menus isn't part of this build yet.";
    game_menu* m = &menu;
    page.items.push_back(key_row(tr::str(tr::BACK), [m] { m->back(); }));
    return page;
}

} // namespace online_menu
