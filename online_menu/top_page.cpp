// The online top page: one builder that shows what the client is doing now,
// the Rooms 2 room's page while this player is in one, a status screen
// while an activity runs or has just failed or ended, and the rows that
// start activities otherwise.
#include "online/online.h"
#include "online/rooms2/client.h"
#include "online_menu/edit.h"
#include "online_menu/screens.h"

#include <cassert>
#include <memory>

namespace online_menu {

// Written together by copy_room_code: the SDL tick at which the copied mark expires, and the
// activity generation it was made for. Zero means nothing has been copied yet.
std::uint64_t copied_until = 0;
std::int32_t copied_generation = 0;

namespace {

// What every row that rebuilds the page holds.
struct Ctx {
    // Raw pointers, not owned: Online, the settings and the menu must outlive each page whose rows
    // hold a Ctx. Only saved is carried by value.
    Online* online;
    OnlineSettings* settings;
    game_menu* menu;
    std::function<void()> saved;
    void rebuild() const { show_page(*online, *settings, *menu, saved); }
};

// Returns the new row's index. The screens keep it for page.start and their html function, so rows
// have to be added in the order they are numbered.
int add(menu_page& page, menu_item it)
{
    page.items.push_back(std::move(it));
    return int(page.items.size()) - 1;
}

// A retry that doesn't start writes its reason where the screen shows it.
void retried(const Ctx& c, bool ok, const tr::line& failure, const std::shared_ptr<std::string>& retry)
{
    // A start that worked changes the state page() chooses from, so the page is rebuilt. A failed
    // one only fills the shared string and refreshes, which keeps the same page and the text its
    // html function reads.
    if (ok) {
        c.rebuild();
        return;
    }
    *retry = tr::render_in(failure, tr::current_language);
    c.menu->refresh();
}

void stop(const Ctx& c)
{
    // Raised before the activity is stopped, so a copied_generation taken during it no longer
    // equals the current one. The rebuild comes last because page() has to see the state after the
    // stop and after leaving the room.
    ++c.online->generation;
    c.online->stop_activity(false, 0);
    if (c.online->rooms2 && c.online->rooms2->in_room())
        c.online->rooms2->leave();
    c.rebuild();
}

// Repeats the activity that failed, chosen by its number: 1 hosts with a code, 4 joins by address,
// 8 enters a Rooms 2 room. An unlisted number, or 7 or 8 without a Rooms 2 client, ends at the
// bottom with NOTHING_TO_TRY and false.
bool try_again(Online& o, const OnlineSettings& s, tr::line& failure)
{
    switch (o.activity) {
    case 1: {
        // The code is copied out first, here and in the cases below. The call works on the same
        // object that holds the string, and a start that resets it would otherwise change its own
        // argument.
        const std::string code = o.wanted_code;
        return o.host_with_code(s, failure, code);
    }
    case 2: {
        const std::string code = o.room_code;
        return o.join_with_code(s, code, failure, false);
    }
    case 3:
        return o.host_by_address(s, failure);
    case 4:
        return o.join_by_address(s, failure);
    case 5:
        return o.find_random(s, failure);
    case 6: {
        const std::string code = o.watch_id;
        return o.watch_by_code(s, code, failure);
    }
    case 7:
    case 8: {
        online::Room2Client* rooms = online::rooms2_of(o);
        if (!rooms)
            break;
        if (o.activity == 8) {
            const std::string code = rooms->asked_code;
            return rooms->enter(s, code, failure, false);
        }
        // The failed attempt's rules, even when the settings changed since.
        OnlineSettings copy = s;
        // Only the rules and the ranking come from the failed attempt; the rest of the copy keeps
        // the player's current settings.
        copy.room_rules = o.settings.room_rules;
        copy.ranking = o.settings.ranking;
        return rooms->create(copy, failure);
    }
    default:
        break;
    }
    failure = tr::line(tr::NOTHING_TO_TRY);
    return false;
}

bool play_again(Online& o, const OnlineSettings& s, tr::line& failure)
{
    // Taken by value, because starting the next match works on the same Online that holds
    // last_end. The player keeps the old role: whoever hosted hosts again, by code after a lobby
    // match and by address otherwise.
    const Online::MatchEnd e = o.last_end;
    if (!e.ended) {
        failure = tr::line(tr::NO_MATCH_AGAIN);
        return false;
    }
    if (e.lobby)
        return e.hosted ? o.host_with_code(s, failure, e.code) : o.join_with_code(s, e.code, failure, true);
    return e.hosted ? o.host_by_address(s, failure) : o.join_by_address(s, failure);
}

// The four screens of an activity in progress.
void progress_screen(menu_page& page, const Ctx& c)
{
    Online* o = c.online;
    const OnlineSettings* s = c.settings;
    auto stop_row = [&] { return add(page, key_row(tr::str(tr::BUTTON_STOP), [c] { stop(c); })); };
    // Phase 4 is tested first, so a watcher gets the watching screen whatever public_match and
    // lobby say. Of the phases page() sends here, 1 is hosting and 2 is joining.
    if (o->phase == 4) {
        const int st = stop_row();
        page.start = st;
        page.html = [o, st](int sel, bool pad) { return watching_html(*o, st, sel, pad); };
    } else if (o->public_match) {
        const int st = stop_row();
        page.start = st;
        page.html = [o, st](int sel, bool pad) { return random_html(*o, st, sel, pad); };
    } else if (o->lobby) {
        const bool hosting = o->phase == 1;
        game_menu* m = c.menu;
        // Only a host gets the copy row. Hosting gives copy 0 and stop 1; joining gives copy -1
        // and stop 0, and the cursor then starts on stop. The code is asked for when the row is
        // pressed, not when the page is built.
        const int copy = hosting ? add(page, key_row(tr::str(tr::BUTTON_COPY_CODE), [o, m] { copy_room_code(*o, *m, o->room_code_text()); })) : -1;
        const int st = stop_row();
        page.start = copy >= 0 ? copy : st;
        page.html = [o, hosting, copy, st](int sel, bool pad) { return room_code_html(*o, hosting, copy, st, sel, pad); };
    } else {
        const bool hosting = o->phase == 1;
        const int st = stop_row();
        page.start = st;
        page.html = [o, s, hosting, st](int sel, bool pad) { return address_html(*o, *s, hosting, st, sel, pad); };
    }
    game_menu* m = c.menu;
    page.on_event = [m](const SDL_Event& ev) { return close_on_back(*m, ev); };
}

void failure_screen(menu_page& page, const Ctx& c, const std::shared_ptr<std::string>& retry)
{
    Online* o = c.online;
    const int again = add(page, key_row(tr::str(tr::BUTTON_TRY_AGAIN), [c, retry] {
        tr::line failure;
        retried(c, try_again(*c.online, *c.settings, failure), failure, retry);
    }));
    const int back = add(page, key_row(tr::str(tr::BACK), [c] {
        // The error has to go before the rebuild, since page() shows this screen again for as long
        // as the error renders to some text.
        c.online->error.clear();
        c.rebuild();
    }));
    page.start = again;
    const OnlineSettings* s = c.settings;
    page.html = [o, s, again, back, retry](int sel, bool pad) {
        return failure_html(*o, *s, again, back, *retry, sel, pad);
    };
    // Going back here leaves the failure for the page under it; the menu stays.
    page.on_event = [c](const SDL_Event& ev) {
        const bool east = ev.type == SDL_CONTROLLERBUTTONDOWN && ev.cbutton.button == SDL_CONTROLLER_BUTTON_B;
        // Key repeats are ignored, so holding Escape or Backspace down doesn't go back a second
        // time.
        const bool key = ev.type == SDL_KEYDOWN && !ev.key.repeat &&
                         (ev.key.keysym.scancode == SDL_SCANCODE_ESCAPE ||
                          ev.key.keysym.scancode == SDL_SCANCODE_BACKSPACE);
        if (!east && !key)
            return false;
        c.online->error.clear();
        // The rebuild replaces the page that owns this handler, and the captured c with it. The
        // local copy keeps the pointers and saved alive until the call returns.
        Ctx copy = c;
        copy.rebuild();
        return true;
    };
}

void result_screen(menu_page& page, const Ctx& c, const std::shared_ptr<std::string>& retry)
{
    Online* o = c.online;
    const OnlineSettings* s = c.settings;
    auto back_row = [&] {
        return add(page, key_row(tr::str(tr::BACK), [c] {
            // An empty MatchEnd has no end to report, so the rebuild gets past this screen to the
            // start rows.
            c.online->last_end = Online::MatchEnd{};
            c.rebuild();
        }));
    };
    if (o->last_end.watched) {
        int again = -1;
        if (!o->last_end.watch_id.empty())
            again = add(page, key_row(tr::str(tr::BUTTON_WATCH_AGAIN), [c, retry] {
                // Filled in beforehand, so there is a reason to show even if watch_by_code fails
                // without giving one.
                tr::line failure(tr::NOTHING_TO_TRY);
                const std::string code = c.online->last_end.watch_id;
                const bool ok = c.online->watch_by_code(*c.settings, code, failure);
                retried(c, ok, failure, retry);
            }));
        const int back = back_row();
        page.start = back;
        page.html = [o, again, back, retry](int sel, bool pad) {
            return watch_over_html(*o, again, back, *retry, sel, pad);
        };
    } else {
        const int again = add(page, key_row(tr::str(tr::BUTTON_PLAY_AGAIN), [c, retry] {
            tr::line failure;
            retried(c, play_again(*c.online, *c.settings, failure), failure, retry);
        }));
        // -1 tells the html function that the row is absent. After a public match the rows are
        // again 0, fresh 1, back 2; after any other, again 0 and back 1.
        int fresh = -1;
        if (o->last_end.public_match)
            fresh = add(page, key_row(tr::str(tr::BUTTON_NEW_OPPONENT), [c, retry] {
                tr::line failure;
                retried(c, c.online->find_random(*c.settings, failure), failure, retry);
            }));
        const int back = back_row();
        page.start = again;
        page.html = [o, s, again, fresh, back, retry](int sel, bool pad) {
            return match_over_html(*o, *s, again, fresh, back, *retry, sel, pad);
        };
    }
    game_menu* m = c.menu;
    page.on_event = [m](const SDL_Event& ev) { return close_on_back(*m, ev); };
}

// With nothing running: the ways into online play that this build offers.
void start_rows(menu_page& page, const Ctx& c)
{
    page.items.push_back(key_row(tr::str(tr::P_ENTER_CODE), [c] {
        c.menu->push(code_page(*c.online, *c.settings, *c.menu, c.saved));
    }));
    page.items.push_back(key_row(tr::str(tr::P_CREATE_ROOM), [c] {
        ask_name(*c.settings, *c.menu, c.saved, [c] {
            c.menu->push(create_room_page(*c.online, *c.settings, *c.menu, c.saved));
        });
    }));
    page.items.push_back(key_row(tr::str(tr::P_MORE), [c] {
        c.menu->push(more_page(*c.online, *c.settings, *c.menu, c.saved));
    }));
    game_menu* m = c.menu;
    page.items.push_back(key_row(tr::str(tr::BACK), [m] { m->back(); }));
}

} // namespace

void copy_room_code(Online& o, game_menu& menu, const std::string& code)
{
    if (code.empty())
        return;
    SDL_SetClipboardText(code.c_str());
    // SDL ticks are milliseconds, so the mark lasts four seconds: copied at 10000, it runs out at
    // 14000. A render already due at 12000 is kept, while one due at 20000 is brought forward to
    // 14000.
    copied_until = SDL_GetTicks64() + 4000;
    copied_generation = o.generation;
    // One render when the mark runs out, so the status line falls back by itself.
    if (menu.rerender_at == 0 || menu.rerender_at > copied_until)
        menu.rerender_at = copied_until;
}

menu_page page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> saved)
{
    assert(saved);
    // Comes before the other states, so a Rooms 2 room hides any progress, failure or result.
    // saved is moved only on this returning path and is still whole for the Ctx below.
    if (room2_of(online))
        return room2_page(online, settings, menu, std::move(saved));
    const Ctx c{&online, &settings, &menu, std::move(saved)};
    menu_page page;
    page.title = tr::str(tr::P_ONLINE);
    page.start = -1;
    if (online.phase == 4 || online.phase == 1 || online.phase == 2) {
        progress_screen(page, c);
        return page;
    }
    // Made anew with each build, so a rebuilt page starts without the reason of an earlier retry.
    // The rows write it and the html function reads it, hence the shared ownership.
    auto retry = std::make_shared<std::string>();
    // The failure goes before the result when both are set; going back clears the error and the
    // rebuild then shows the match end.
    if (!tr::render(online.error).empty())
        failure_screen(page, c, retry);
    else if (online.last_end.ended)
        result_screen(page, c, retry);
    else
        start_rows(page, c);
    return page;
}

void show_page(Online& online, OnlineSettings& settings, game_menu& menu, const std::function<void()>& saved)
{
    // saved may belong to a row of the page that replace is about to drop, so the new page gets
    // its own copy.
    std::function<void()> copy = saved;
    menu.replace(page(online, settings, menu, std::move(copy)), -1);
}

} // namespace online_menu
