// The online client's life, its per-frame poll and step, the stop of an
// activity, and the match's start and end.
#include "online/online.h"

#include <cmath>
#include <cstdio>

#ifndef ZK_DEFAULT_STUN
#define ZK_DEFAULT_STUN ""
#endif

Online::Online(online::GameSide& adapter)
    : adapter(adapter), players_count(std::make_shared<int32_t>(-1)),
      count_running(std::make_shared<std::atomic<bool>>(false)), stun_name(ZK_DEFAULT_STUN)
{
}

// Owned members go in reverse order: the session before the links it uses.
Online::~Online() = default;

void Online::stop_all()
{
    ++generation;
    stop_activity();
}

void Online::stop_activity()
{
    if (session && session->state != 2)
        session->leave(0);
    close_room();
    // A random match's queue entry is left with a last request.
    if (lobby && activity == 5 && !ticket.empty())
        farewell(lobby_url + "/v1/random/leave", "{\"ticket\":" + zknet::json::quote(ticket) + "}");
    drop_session();
    drop_link.reset();
    lag_link.reset();
    direct_link.reset();
    if (room_link) {
        room_link->forget_peer();
        online_log("room link: " + room_link->status_text(short_address));
        room_link.reset();
    }
    job.reset();
    phase = 0;
    waiting = 0;
    lobby = false;
    offer_posted = false;
    adapter.no_boss_rule = 0;
    adapter.setting_override = -1;
    adapter.clear_rule = 2;
    adapter.sent_text.clear();
    adapter.shape_in_use = -1;
}

void Online::start_match()
{
    phase = 3;
    match_start = now;
    stats_at = now;
    tally = ScoreTally();
    start_scan[0] = start_scan[1] = 0;
    start_pressed[0] = start_pressed[1] = false;
    start_track[0] = start_track[1] = StartTrack();
    left_relay = false;
    on_relay = room_link && room_link->via_relay();
    was_via_relay = on_relay;
    delay = DelayChoice();
    delay_chosen = false;
    ticket.clear();
    notices.push_back(Notice{0, tr::line(tr::PLAYING_PRESS_START, {{"name", tr::line(opponent_name())}})});
}

void Online::take_session_events()
{
    while (session && !session->events.empty()) {
        zknet::Session::Event event = session->events.front();
        session->events.pop_front();
        if (event.kind == 0) {
            start_match();
            continue;
        }
        if (event.kind != 3)
            continue;
        // The session ended.
        bool stopped = session->end_kind == 3;
        tr::line why = stopped ? tr::line(tr::OPPONENT_STOPPED, {{"name", tr::line(opponent_name())}})
                               : tr::line(event.text);
        if (phase == 3) {
            end_match(why, stopped);
            stop_activity();
        } else if (activity == 3 && phase == 1) {
            // A player who could not join: the port opens again for the next.
            wait_note = tr::line(tr::PLAYER_COULDNT_JOIN, {{"why", why}});
            notices.push_back(Notice{2, wait_note});
            tr::line failed;
            if (!open_udp_link(failed)) {
                error = failed;
                notices.push_back(Notice{2, failed});
                stop_activity();
            }
        } else if (lobby) {
            if (room_link)
                online_log("didn't connect: " + room_link->status_text(short_address));
            if (activity == 5 && room_link && random_retries < 2) {
                // Another stranger may do better: back into the queue.
                ++random_retries;
                drop_session();
                room_link->forget_peer();
                ticket.clear();
                lobby_peer_name.clear();
                their_country.clear();
                session_id = 0;
                phase = 2;
                post_offer();
                return;
            }
            room_failed(why);
        } else {
            error = why;
            notices.push_back(Notice{2, why});
            stop_activity();
        }
        return;
    }
}

void Online::choose_delay()
{
    zknet::Session& s = *session;
    s.rerun_capacity = uint8_t(zknet::rerun_capacity(delay.slow, delay.frame_ms, s));
    if (!auto_delay)
        return;
    if (!delay_chosen && s.steps > 0)
        delay.slow = (s.save_ms_total + s.run_ms_total) / double(s.steps) > 7.0;
    if (s.frames_run <= 120 || s.ping_ms <= 0)
        return;
    int32_t peer = s.peer_rerun_capacity < 0 ? 2 : std::min<int32_t>(s.peer_rerun_capacity, 3);
    int32_t target = int32_t(std::ceil((0.5 * s.ping_ms + s.jitter_ms) / delay.frame_ms)) - peer;
    if (s.ping_ms >= delay.frame_ms)
        target = std::max(target, 1);
    target = std::clamp(target, 0, 15);
    if (target != s.config.input_delay || !delay_chosen) {
        if (target != s.config.input_delay)
            online_log("input delay " + std::to_string(target) + " (ping " + std::to_string(int(s.ping_ms)) + " ms)");
        s.config.input_delay = target;
        delay.last_choice = target;
        delay_chosen = true;
    }
}

void Online::poll(double at)
{
    now = at;
    if (!session && waiting != 0) {
        room_poll();
        return;
    }
    if (!session)
        return;
    if (room_link && !peer_heard && session->last_received > 0)
        peer_heard = true;
    session->poll(now);
    take_session_events();
    if (!session)
        return;
    if (phase == 3 && session->state == 1) {
        choose_delay();
        if (now - stats_at >= 10000) {
            stats_at = now;
            char line[256];
            std::snprintf(line, sizeof line,
                "match: %u frames, ping %.0f ms, jitter %.0f, %llu rollbacks, %llu frames again, %llu stalls, worst step %.1f ms",
                unsigned(session->frames_run), session->ping_ms, session->jitter_ms,
                static_cast<unsigned long long>(session->rollbacks), static_cast<unsigned long long>(session->frames_rerun),
                static_cast<unsigned long long>(session->stalls), session->worst_step_ms);
            online_log(line);
            session->worst_step_ms = 0;
        }
        if (public_match && settings.max_ping > 0 && session->ping_samples > 0 && session->ping_ms > settings.max_ping)
            session->leave(1);
    }
    if (room_link) {
        // The route counts from the match's start; before it the link is
        // still choosing one.
        bool via = room_link->via_relay();
        if (phase == 3 && via != was_via_relay) {
            if (!via)
                left_relay = true;
            online_log(std::string(via ? "back on the relay, " : "now directly, ") +
                short_address(room_link->route_text()) + ": " + room_link->status_text(short_address));
            was_via_relay = via;
        }
        if (!peer_heard && phase != 3 && peer_given_at > 0 && now - peer_given_at > 30000) {
            online_log("no word from the player the room was given: " + room_link->status_text(short_address));
            peer_given_at = 0;
        }
    }
}

bool Online::step(unsigned short input)
{
    if (phase != 3 || !session || session->state != 1)
        return false;
    if (!session->step(input))
        return false;
    adapter.match_wins(tally.wins);
    track_start();
    return true;
}

void Online::end_match(const tr::line& why, bool stopped_answering)
{
    MatchEnd& e = last_end;
    e.ended = true;
    e.hosted = hosts;
    e.lobby = lobby;
    e.stopped_answering = stopped_answering;
    e.public_match = public_match;
    e.relayed = room_link && room_link->via_relay();
    e.code = lobby ? room_code : std::string();
    e.address = lobby ? std::string() : join_target;
    e.why = why;
    e.opponent = opponent_name();
    int mine = hosts ? 0 : 1;
    e.countries[mine] = my_country;
    e.countries[1 - mine] = their_country;
    e.score[0] = tally.wins[0];
    e.score[1] = tally.wins[1];
    e.seconds = int32_t((now - match_start) / 1000);
    e.ping_ms = session ? int32_t(std::lround(session->ping_ms)) : 0;
    std::fprintf(stderr, "online: the match with %s ended after %d s: %s\n", e.opponent.c_str(), e.seconds,
        tr::render_english(why).c_str());
}
