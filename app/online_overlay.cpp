// The online overlay's turn: the client's poll, its notices as toasts, versus
// panels and log lines, the end of an online activity, the banner, the
// notice card and the network line or panel over the game.
#include "app/online_overlay.h"

#include "app/shell.h"
#include "net/clock.h"
#include "online/rooms2/room2.h"
#include "online/watching.h"
#include "online_menu/online_menu.h"
#include "platform/sdl/sdl3.h"
#include "ui/tr.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kStartControl = 11;  // the Start control's place in the bindings
constexpr int kPadLeftTrigger = 100, kPadRightTrigger = 101;

void hide_banner(game_menu& menu) { menu.show_banner("", "", ""); }
void hide_notice(game_menu& menu) { menu.show_notice("", "", ""); }

void hide_versus_early(game_menu& menu)
{
    if (menu.versus_end != 0)
        menu.versus_end = menu.now();
}

bool session_started(const Online& o) { return o.session && o.session->game_begun; }

// The small network line while a match is being set up: empty unless the
// player asked for the connection display.
std::string waiting_line(const Online& o, const OnlineSettings& os)
{
    const int p = int(o.phase);
    std::string line;
    if (os.connection != 0 && (p == 1 || p == 2) && !session_started(o)) {
        if (p == 2) {
            line = o.status_text();
        } else if (!o.lobby) {
            const std::string at = o.local_addresses.empty() ? "" : o.local_addresses.front().address;
            line = tr::format(tr::LINE_HOSTING_AT, {{"address", at.empty() ? tr::str(tr::LINE_NO_NETWORK) : at}}) +
                   "   " + o.status_text();
        } else if (o.public_match) {
            line = o.status_text();
        } else {
            const std::string code = o.room_code_text();
            line = (code.empty() ? tr::str(tr::LINE_HOSTING_A_ROOM) : tr::format(tr::LINE_HOSTING_ROOM, {{"code", code}})) +
                   "   " + o.status_text();
        }
    }
    return line;
}

} // namespace

int hold_seconds_left(bool interrupted, double give_up_ms, double now_ms, double last_heard_ms)
{
    if (!interrupted)
        return 0;
    return int(std::ceil((give_up_ms - (now_ms - last_heard_ms)) / 1000));
}

bool hold_rule(bool interrupted, bool already_shown, int seconds_left, bool versus_up)
{
    if (!interrupted)
        return false;
    return already_shown || (seconds_left <= 6 && !versus_up);
}

std::string start_key_name(bool have_pad, int pad_button, const char* pad_name, const char* key_name)
{
    std::string name;
    if (have_pad && pad_button >= 0)
        name = pad_button == kPadLeftTrigger ? "LT" : pad_button == kPadRightTrigger ? "RT" : pad_name ? pad_name : "START";
    else
        name = key_name ? key_name : "";
    for (char& c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

int catch_up_percent(CatchUpShown& c, std::uint32_t target, std::uint32_t done, std::uint64_t match)
{
    const int kept = c.shown_pct > 0 ? c.shown_pct : -1;
    if (target == 0) {
        if (c.pct_match != match) {
            c.pct_match = match;
            c.shown_pct = -1;
            c.short_catch_up = true;
            return -1;
        }
        return kept;
    }
    const int pct = int(std::min(100.0, double(done) * 100 / target));
    if (c.pct_match == match) {
        if (c.shown_pct >= pct)
            return c.shown_pct != 0 ? c.shown_pct : -1;
        if (pct != 0 && !c.short_catch_up) {
            c.shown_pct = pct;
            return pct;
        }
        return kept;
    }
    c.pct_match = match;
    c.shown_pct = -1;
    if (done >= target) {
        c.short_catch_up = true;
        return -1;
    }
    c.short_catch_up = target - done <= 299;
    if (pct != 0 && !c.short_catch_up) {
        c.shown_pct = pct;
        return pct;
    }
    return -1;
}

std::optional<RoomBanner> room_banner(int kind, double until, double now, const std::string& name, int streak)
{
    if (now >= until)
        return std::nullopt;
    switch (kind) {
    case 1:
        return RoomBanner{tr::format(tr::ROOM2_LOST_NEXT, {{"name", name}}), tr::str(tr::ROOM2_TO_LINE)};
    case 3:
        return RoomBanner{tr::str(tr::ROOM2_YOURE_NEXT), ""};
    case 5:
        return RoomBanner{online::room2_streak_text(streak), tr::format(tr::ROOM2_FORFEIT, {{"name", name}})};
    default:
        return std::nullopt;
    }
}

PageUpkeep page_upkeep(OverlayState& st, const PageFacts& f, const std::function<std::string()>& status)
{
    const int p = f.phase;
    const bool playing = p == 3 || p == 4;
    auto finish = [&](PageUpkeep what) {
        st.last_phase = p;
        if (!f.capture)
            st.last_code = f.code;
        return what;
    };
    if (!f.menu_open)
        return finish(PageUpkeep::none);
    if (f.page_key != st.page_key && f.top_online && !f.capture) {
        st.page_key = f.page_key;
        return finish(PageUpkeep::rebuild);
    }
    if (f.ready_call && f.top_online && f.now - st.last_refresh >= 251) {
        st.last_refresh = f.now;
        return finish(PageUpkeep::refresh);
    }
    const bool moved = st.last_phase != p;
    if (moved || f.code != st.last_code) {
        if (f.top_online && !f.capture)
            return finish(PageUpkeep::rebuild);
        // Another page on top shows the client too: drawn again once.
        if (moved && !f.capture)
            return finish(PageUpkeep::refresh);
        if (moved && playing)
            return finish(PageUpkeep::none);
    }
    if (playing) {
        if (!f.capture && f.now - st.last_refresh > 500) {
            st.last_refresh = f.now;
            return finish(PageUpkeep::refresh);
        }
        return finish(PageUpkeep::none);
    }
    if (p == 1 || p == 2) {
        if (f.now - st.last_refresh > 250) {
            st.last_refresh = f.now;
            std::string s = status();
            if (s != st.last_status) {
                st.last_status = std::move(s);
                return finish(PageUpkeep::refresh);
            }
        }
        return finish(PageUpkeep::none);
    }
    if (p == 0 && f.top_online) {
        // A page that captures the keys is being typed into: the code it
        // may be showing is looked at again once it lets go.
        if (f.capture) {
            st.last_phase = p;
            return PageUpkeep::none;
        }
        return finish(PageUpkeep::follow_browser);
    }
    return finish(PageUpkeep::none);
}

menu_page Shell::online_page()
{
    fill_local_player();
    return online_menu::page(online->client, settings.online_settings, *menu, [this] { settings_changed = true; });
}

// The pause menu with the online page on top; the online row is found by its key.
void Shell::open_online_over_pause()
{
    menu->open(pause_page());
    const std::vector<menu_item>& rows = menu->pages.back().items;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].key == "online")
            menu->select(std::int32_t(i));
    menu->push(online_page());
}

void Shell::online_overlay()
{
    Online& o = online->client;
    OverlayState& st = online->overlay;
    game_menu* m = menu.get();
    const bool ui_started = m && m->ui && m->ui->context;
    auto room = [this] { return online->rooms2 ? online->rooms2->room() : nullptr; };

    // 1. The poll.
    o.poll(static_cast<double>(sdl3::get_ticks_ns()) / 1e6);

    // 2. The notices, oldest first.
    while (!o.notices.empty()) {
        const Online::Notice n = o.notices.front();
        o.notices.pop_front();
        auto log = [&n] { std::fprintf(stderr, "online: %s\n", mask_addresses(tr::render_in(n.text, 0)).c_str()); };
        if (m && (n.kind == 6 || n.kind == 7))
            m->toast(tr::render(n.text), 8.0);
        else if (m && n.kind == 3 && room())
            m->toast(tr::render(n.text), 6.0);
        if (n.kind != 0 && n.kind != 4)
            log();
        if (n.kind == 7 && m) {
            hide_versus_early(*m);
            if (ui_started && !m->is_open)
                open_online_over_pause();
        }
        if (n.kind != 0 && n.kind != 4)
            continue;
        // A match or the watching begins: the game is played, not the menu.
        online_match = true;
        paused = false;
        online->carried_start = 0;
        if (m && m->is_open)
            m->close();
        update_audio_pause();
        Versus v;
        v.left_name = o.player_name(0);
        v.right_name = o.player_name(1);
        v.left_country = o.player_country(0);
        v.right_country = o.player_country(1);
        v.right_label = tr::str(tr::VS_PLAYER_2);
        if (n.kind == 4) {
            // Watching the room's next match ends the "you lost" banner.
            if (online::Room2* lost = room(); lost && lost->banner == 1)
                lost->banner = 0;
            v.left_label = tr::str(tr::VS_PLAYER_1);
            v.link_text = tr::str(tr::WATCHING_BEHIND);
            v.sub_text = tr::str(tr::WATCHING_HOW_TO_STOP);
        } else {
            v.left_label = tr::str(tr::VS_PLAYER_1_HOST);
            v.relay = o.room_link && o.room_link->via_relay();
            const int ping = o.session ? int(o.session->ping_ms + 0.5) : 0;
            const std::string ms = std::to_string(ping);
            if (ping > 0)
                v.link_text = tr::format(v.relay ? tr::VS_RELAY_MS : tr::VS_DIRECT_MS, {{"ms", ms}});
            else
                v.link_text = tr::str(v.relay ? tr::VS_RELAY : tr::VS_DIRECT);
            if (o.local_network_note)
                v.sub_text = tr::str(tr::VS_MAC_LOCAL);
            else if (!room())
                v.sub_text = tr::str(tr::VS_BOTH_PRESS_START);
        }
        if (m)
            m->show_versus(v, 3.5);
        log();
    }

    // 3. The end of an activity and the hold of the emulation.
    const int p = int(o.phase);
    const bool playing = p == 3 || p == 4;
    auto pause_requested = [this] {
        std::lock_guard<std::mutex> lock(gate.mutex);
        return gate.pause_request;
    };
    // The client marks a match as on once its game begins, before the match
    // itself has begun: a set-up whose session has started goes on.
    const bool setting_up = (p == 1 || p == 2) && session_started(o);
    if (!room()) {
        if (online_match || saves_set_aside) {
            if (!playing && !setting_up)
                back_to_playing_alone();
        } else if (p == 0) {
            // A host waiting for its player keeps the board it will send held
            // still; once nothing runs, the game goes on.
            if (pause_requested()) {
                online->emulation_held = false;
                gate.end_pause();
            }
        }
    } else if (!playing && !setting_up) {
        if (online_match) {
            // The room's match is over for this player, who stays in the room.
            gate.wait_emulation_paused();
            std::fprintf(stderr, "online: Rooms 2: the room's match over for this player at field %llu; still in the room\n",
                         static_cast<unsigned long long>(gate.published_field.load()));
            online_match = false;
            if (m) {
                hide_notice(*m);
                m->set_net_text("");
            }
            online->carried_start = 0;
        } else if (!pause_requested()) {
            // The game stands still while the player waits in the room.
            gate.wait_emulation_paused();
        }
    }

    if (!m)
        return;
    const std::uint64_t now = m->now();
    const bool versus_up = now < m->versus_end;
    const bool menu_open = m->is_open;
    const bool capture = bool(m->capture_handler);
    const bool top_online = m->top_title() == tr::str(tr::P_ONLINE);
    const online::Room2* r = room();

    // 4-5. The Rooms 2 room between matches: the table as a panel, the room's
    // page when the player sits alone, and the pause menu's shortcut to it.
    if (r && p == 0 && r->have_state) {
        const bool alone = r->pos == 0 && (r->has_a != r->has_b);
        if (st.idle_since == 0)
            st.idle_since = now;
        bool opened = false;
        if (alone && !st.alone_handled && saves_set_aside && now - st.idle_since > 3000 && ui_started) {
            st.alone_handled = true;
            if (!menu_open) {
                st.room_page_auto = st.room_page_by_alone = true;
                std::fprintf(stderr, "online: Rooms 2: alone at the table: the room's page\n");
                open_online_over_pause();
                opened = true;
            }
        }
        if (!opened && !menu_open) {
            Versus v;
            v.left_label = tr::str(tr::VS_PLAYER_1);
            v.right_label = tr::str(tr::VS_PLAYER_2);
            v.left_name = r->has_a ? r->seat_a.name : "?";
            v.right_name = r->has_b ? r->seat_b.name : "?";
            v.left_country = r->has_a ? r->seat_a.country : "";
            v.right_country = r->has_b ? r->seat_b.country : "";
            if (r->has_a && r->has_b) {
                if (r->pos == 0 && r->phase == "CONNECTING")
                    v.link_text = tr::str(tr::ROOM2_CHIP_YOUR_TURN) + " · " + tr::str(tr::ST_CONNECTING_OPPONENT);
            } else {
                v.link_text = tr::str(tr::ROOM2_WAITING);
            }
            v.sub_text = tr::format(tr::ROOM2_CODE, {{"code", o.room_code_text()}}) + "  ·  " +
                         tr::str(tr::ROOM2_IDLE_HINT);
            m->show_versus(v, 1.0);
        } else if (!opened && !st.menu_was_open && !st.room_page_auto && m->pages.size() == 1 && !capture &&
                   ui_started) {
            st.room_page_auto = true;
            m->push(online_page());
        }
        st.menu_was_open = m->is_open;
    } else {
        if (st.room_page_by_alone && menu_open && m->pages.size() <= 2 && top_online && !capture &&
            (playing || ((p == 1 || p == 2) && session_started(o))))
            m->close();
        st.idle_since = 0;
        st.room_page_auto = st.room_page_by_alone = st.alone_handled = false;
        st.menu_was_open = m->is_open;
    }

    // 6. A watcher's game is not this player's to keep up with: the main
    // thread gives way a little to the rest of the machine while watching.
    // It still runs the watched match's fields, so the step down is small.
    if ((p == 4) != st.was_watching) {
        st.was_watching = p == 4;
        // A system that lets a program lower a thread but not raise it again
        // (Linux without the right to) keeps it low: said once a change fails.
        if (!sdl3::set_current_thread_priority(st.was_watching ? SDL_THREAD_PRIORITY_LOW
                                                               : SDL_THREAD_PRIORITY_NORMAL) &&
            !st.priority_said) {
            st.priority_said = true;
            std::fprintf(stderr, "online: the main thread's priority stays as it was: %s\n", SDL_GetError());
        }
    }

    // 7. The hold of a dropped connection, and whose Start the game waits for.
    bool hold = false;
    int seconds_left = 0;
    int start_code = 0;
    if (playing) {
        const zknet::Session* s = o.session.get();
        if (s)
            seconds_left = hold_seconds_left(s->interrupted, s->config.lost_ms, s->now, s->last_received);
        hold = s && hold_rule(s->interrupted, st.hold_shown, seconds_left, versus_up);
        st.hold_shown = hold;
        if (!m->is_open && !versus_up && !hold)
            start_code = o.track_start();
        if (r && start_code != 3)
            start_code = 0;
    } else {
        st.hold_shown = false;
    }
    const bool prompt = start_code == 1 || start_code == 3;

    // 8. The banner: the first rule that applies.
    const int ready_left = online->rooms2 ? online->rooms2->seconds_left() : -1;
    if (o.make_way_at > 0 && o.session && p == 3 && !o.session->interrupted) {
        m->show_banner(tr::str(tr::BANNER_NEXT_IN_LINE),
                       tr::format(tr::BANNER_MAKES_WAY, {{"name", o.opponent_name()}}), "");
    } else if (ready_left != -1) {
        std::string name;
        if (r)
            name = r->holder == "a" ? r->seat_a.name : r->holder == "b" ? r->seat_b.name
                   : r->has_a      ? r->seat_a.name : r->seat_b.name;
        m->show_banner(tr::format(tr::ROOM2_GET_READY_N, {{"n", std::to_string(ready_left)}}),
                       name.empty() ? tr::str(tr::ROOM2_CHIP_YOUR_TURN) : tr::format(tr::ROOM2_YOU_PLAY, {{"name", name}}),
                       "");
    } else if (const std::optional<RoomBanner> b =
                   r ? room_banner(r->banner, r->banner_until, o.now, r->banner_name, r->streak) : std::nullopt) {
        m->show_banner(b->title, b->sub, "");
    } else if (online_match || p != 0) {
        if (prompt) {
            const Bindings& b = settings.bindings[0];
            SDL_GameController* pad = pads.pad[0];
            const int button = b.pad[kStartControl];
            const char* pad_name =
                pad && button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX
                    ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button))
                    : nullptr;
            const std::string key = start_key_name(pad != nullptr, button, pad_name,
                SDL_GetScancodeName(static_cast<SDL_Scancode>(b.key[kStartControl])));
            m->show_banner(tr::str(tr::BANNER_PRESS), start_code == 3 ? tr::str(tr::BANNER_FOR_REMATCH) : "", key);
        } else if (start_code == 2 || start_code == 4) {
            m->show_banner(tr::format(tr::BANNER_WAITING_FOR, {{"name", o.opponent_name()}}),
                           tr::str(start_code == 2 ? tr::BANNER_TO_PRESS_START : tr::BANNER_TO_PRESS_REMATCH), "");
        } else {
            hide_banner(*m);
        }
    }
    if (m->is_open && r)
        hide_banner(*m);

    // 9. The notice card; in a Rooms 2 room whose match is on, the table
    // as a panel instead.
    const bool caught_up = o.watcher && o.watcher->watch_caught_up;
    const zknet::watch::Viewer* viewer = o.watcher ? o.watcher->viewer.get() : nullptr;
    const std::uint64_t watched = o.watcher ? o.watcher->watch_match : 0;
    const bool room_match = r && r->has_a && r->has_b && (r->phase == "CONNECTING" || r->phase == "PLAYING");
    auto starting = [&] { m->show_notice(tr::str(tr::NOTICE_STARTING), o.status_text(), ""); };
    auto reset_catch_up = [&] {
        st.notice_since = 0;
        st.catch_up = CatchUpShown{};
    };
    const bool room_display =
        room_match && !hold &&
        (((p == 1 || p == 2) && (session_started(o) || r->session_set)) ||
         (p == 4 && (!caught_up || o.watch_match_over() ||
                     (r->phase == "CONNECTING" && viewer && o.now - o.watcher->watch_started_at > 700))));
    if (hold) {
        reset_catch_up();
        m->show_notice(tr::format(tr::BANNER_WAITING_FOR, {{"name", o.opponent_name()}}),
                       tr::format(tr::NOTICE_DROPPED, {{"n", std::to_string(std::max(seconds_left, 0))}}),
                       tr::str(tr::NOTICE_CARRIES_ON));
    } else if (room_display) {
        if (st.notice_since == 0)
            st.notice_since = now;
        if (menu_open) {
            hide_versus_early(*m);
        } else {
            // Under the table: how far a watcher's catching up has come (a
            // figure that never goes down), else the status.
            auto percent = [](int pct) { return tr::format(tr::WATCH_CATCHING_UP, {{"pct", std::to_string(pct)}}); };
            const bool catching = p == 4 && viewer && !caught_up && !o.watch_match_over();
            std::string line;
            if (catching && o.watch_catching_up()) {
                const int pct = catch_up_percent(st.catch_up, viewer->lobby_frames, viewer->done, watched);
                line = pct >= 0 ? percent(pct) : tr::str(tr::WATCH_GETTING);
            } else if (catching && st.catch_up.shown_pct > 0 && st.catch_up.pct_match == watched) {
                line = percent(st.catch_up.shown_pct);
            } else if (p == 4) {
                line = o.watch_status();
            } else if (now - st.notice_since > 2999) {
                line = o.status_text();
            }
            Versus v;
            v.left_label = tr::str(tr::VS_PLAYER_1);
            v.right_label = tr::str(tr::VS_PLAYER_2);
            v.left_name = r->seat_a.name;
            v.right_name = r->seat_b.name;
            v.left_country = r->seat_a.country;
            v.right_country = r->seat_b.country;
            v.link_text = line;
            if (p == 4)
                v.sub_text = tr::str(tr::WATCHING_HOW_TO_STOP);
            m->show_versus(v, 1.0);
        }
        hide_notice(*m);
    } else {
        reset_catch_up();
        if (room_match && (p == 0 || p == 3))
            hide_notice(*m);
        else if (p == 1 || p == 2) {
            if (session_started(o))
                starting();
            else
                hide_notice(*m);
        } else if (p == 4) {
            if (!r && !caught_up)
                starting();
            else if (!r && o.watch_match_over())
                m->show_notice(tr::str(tr::MATCH_OVER), o.watch_status(), "");
            else if (r && !o.watch_match_over() && !caught_up)
                starting();
            else
                hide_notice(*m);
        } else {
            hide_notice(*m);
        }
    }

    // 10-11. The network line while a match is set up, the panel in it.
    const OnlineSettings& os = settings.online_settings;
    if (playing && (os.connection != 0 || p == 4) && !versus_up) {
        net_panel_step(st.panel, net_stats, o, online->rooms2, os, *m, now, zknet::steady_clock().now_ms());
    } else {
        st.panel.stats_shown = false;
        m->set_net_text(versus_up ? std::string() : waiting_line(o, os));
    }

    // 12. The open online page follows the client; the room's page follows
    // the room (its buttons are made when it is built).
    PageFacts f;
    f.menu_open = m->is_open;
    f.top_online = m->top_title() == tr::str(tr::P_ONLINE);
    f.capture = bool(m->capture_handler);
    f.phase = p;
    f.page_key = r ? r->view_rev * 4 + 1 + (p == 4 ? 2 : 0) : 0;
    f.ready_call = ready_left != -1;
    f.code = o.room_code_text();
    f.now = now;
    auto saved = [this] { settings_changed = true; };
    switch (page_upkeep(st, f, [&o] { return o.status_text(); })) {
    case PageUpkeep::rebuild:
        m->replace(online_page(), -1);
        break;
    case PageUpkeep::refresh:
        m->refresh_if_open();
        break;
    case PageUpkeep::follow_browser:
        online_menu::browser_follow(o, settings.online_settings, *m, saved);
        break;
    case PageUpkeep::none:
        break;
    }
}
