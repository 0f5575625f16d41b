// The outward half of the per-frame driver: every running piece of online
// play gets its turn in a fixed order, and the session's events become the
// match's start and end.
#include "online/online.h"

#include "settings/name_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Sets the frame's time, which the timed steps compare with their deadlines, then moves the
// current activity on by one pass. Watching and an unanswered peek each take the rest of the pass
// for themselves; otherwise the lobby, the feed and the session are polled in turn, and the
// session's queued events begin or end the match. The session pointer is tested again after the
// steps that can leave it empty, because the later ones use it untested. With a ping limit on a
// public match, the connect event only stores its time and text, and check_ping later begins the
// match or goes back to searching.
void Online::poll(double at)
{
    now = at;
    if (rooms2 && rooms2->in_room())
        rooms2->poll();
    // Watching (phase 4) is the watcher's pass and nothing else.
    if (phase == 4) {
        watch_poll();
        return;
    }
    if (peek_fetch) {
        if (peek_fetch->done.load())
            take_peek_answer();
        return;
    }
    // A seat's session at a Rooms 2 table drives the room link itself; a
    // lobby wait with the room's seat not set up runs as for any room.
    if (lobby && !(rooms2 && rooms2->in_room() && rooms2->seat_session_set()))
        room_poll();
    if (!session)
        return;

    feed_poll();
    if (!session)
        return;
    session->poll(now);

    persisting_room_hold();

    while (session && !session->events.empty()) {
        // Copied out before the pop, so the event stays valid even when its handling ends the
        // session that owned the queue.
        zknet::Session::Event event = session->events.front();
        session->events.pop_front();
        if (event.kind == 0) {
            // A max_ping of 0 or less sets no limit, and the match then begins straight from the
            // connect event.
            if (lobby && public_match && settings.max_ping > 0) {
                checking_ping = true;
                connected_at = now;
                connected_text = event.text;
                online_log(std::string("connected ") +
                    (room_link && room_link->via_relay() ? "through a relay" : "directly") +
                    ": the ping measured first (at most " + std::to_string(settings.max_ping) + " ms)");
            } else {
                begin_match(event.text);
            }
        } else if (event.kind == 3) {
            // Rooms 2 is offered the end first, and true from it keeps the ordinary session_ended
            // from running. Both ways leave the pass at once, so events queued behind this one
            // aren't read here.
            if (rooms2 && rooms2->session_ended(event))
                return;
            session_ended(event);
            return;
        }
    }
    if (!session)
        return;

    check_ping();
    if (!session)
        return;
    route_notes();

    if (phase == 3) {
        match_statistics();
        session->rerun_capacity = uint8_t(zknet::rerun_capacity(delay.slow, delay.frame_ms, *session));
        if (auto_delay)
            automatic_delay();
    }
}

// Turns the lobby's answer about a code into watching, joining or an error. The reply and code are
// copied out first, and clearing peek_fetch lifts the early return in poll that held the rest of
// the pass back.
void Online::take_peek_answer()
{
    zknet::http::Reply reply = peek_fetch->reply;
    peek_fetch.reset();
    std::string code = peek_code;
    phase = 0;
    waiting = 0;
    lobby = false;
    zknet::json::Value v;
    bool parsed = reply.status == 200 && zknet::json::parse(reply.body.data(), reply.body.size(), v);
    // Needs both the state "playing" and watch set to true. A 200 with an unreadable body leaves
    // this false and so goes on to joining, as does a 404.
    bool playing = parsed && v.get("state").type == 3 && v.get("state").text == "playing" &&
        v.get("watch").type == 1 && v.get("watch").boolean;
    tr::line why;
    bool started;
    if (playing) {
        started = watch_by_code(settings, code, why);
    } else if (reply.status == 200 || reply.status == 404) {
        started = join_with_code(settings, code, why, false);
    } else {
        // A six-character code is shown in two halves, ABC123 as ABC-123; one of another length is
        // shown as empty text.
        std::string shown = code.size() == 6 ? code.substr(0, 3) + "-" + code.substr(3) : std::string();
        error = lobby_error(reply, shown, kOnlineVersion, identity.game_id);
        error_waiting = 4;
        activity = 2;
        notices.push_back(Notice{2, error});
        return;
    }
    if (!started) {
        error = why;
        notices.push_back(Notice{2, why});
    }
}

void Online::check_ping()
{
    if (!checking_ping || session->state != 1)
        return;
    // Waits for 30 samples or 10 seconds, whichever comes first: 12 samples after 9 seconds still
    // wait, but after 10 seconds those 12 decide.
    if (session->ping_samples <= 29 && now - connected_at < 10000)
        return;
    checking_ping = false;
    double ping = session->ping_ms;
    // Rounded for the texts alone, so 80.6 reads as 81; the comparison uses the unrounded ping.
    int shown = int(ping + 0.5);
    int limit = settings.max_ping;
    if (ping > limit) {
        online_log("the ping to " + opponent_name() + " " + std::to_string(shown) + " ms, over the " +
            std::to_string(limit) + " ms allowed (Online settings): searching again");
        std::string name = opponent_name();
        session->leave(1);
        if (!room_code.empty())
            avoid_codes.emplace_back(room_code, now);
        back_to_searching(tr::line(tr::TOO_FAR_FOR_YOU, {{"name", tr::line(name)},
            {"ms", tr::line(std::to_string(shown))}, {"limit", tr::line(std::to_string(limit))}}));
        return;
    }
    online_log("the ping to " + opponent_name() + " " + std::to_string(shown) + " ms: within the " +
        std::to_string(limit) + " ms allowed");
    begin_match(connected_text);
}

// Frees a persisting private room for the next in line once its match is decided. The work spreads
// over many passes: hold_since marks the decision, hold_sent_since the decision a request was sent
// for, and make_way_at the moment the match is to end.
void Online::persisting_room_hold()
{
    if (!room_persists || !hosts || !lobby || public_match || room_key.empty() || phase != 3 || session->state != 1)
        return;
    // Once this time is set, the lobby isn't asked again. An interrupted session puts the ending
    // off until a pass finds it running.
    if (make_way_at > 0) {
        if (make_way_at <= now && !session->interrupted) {
            make_way_at = 0;
            std::string name = opponent_name();
            online_log("someone in the room's line: " + name + " makes way for them");
            end_match(tr::line(tr::MADE_WAY_HOST, {{"name", tr::line(name)}}), false);
            session->leave(2);
        }
        return;
    }
    bool decided = versus_seen && tally.settled != 3;
    if (!decided) {
        hold_since = 0;
    } else if (hold_since <= 0) {
        hold_since = hold_next_at = now;
        // Answers lie between -1 and 99, so -2 differs from them all and the first one after a
        // decision is logged.
        line_count = -2;
    }
    if (hold_fetch && hold_fetch->done.load()) {
        const zknet::http::Reply& reply = hold_fetch->reply;
        // Stays -1 when the request failed or the reply holds no number, which keeps an unknown
        // line apart from an empty one.
        int32_t queue = -1;
        zknet::json::Value v;
        if (reply.status == 200 && zknet::json::parse(reply.body.data(), reply.body.size(), v) &&
            v.get("queue").type == 2)
            queue = int32_t(std::clamp(v.get("queue").number, 0.0, 99.0));
        hold_fetch.reset();
        if (hold_sent_since > 0) {
            if (queue != line_count) {
                std::string what = queue < 0
                    ? "the room's line not known (the lobby didn't say): the loser's Start plays on"
                    : queue == 0 ? "nobody in the room's line: the loser's Start plays on"
                                 : std::to_string(queue) + " in the room's line: the guest makes way";
                online_log("the match decided: " + what);
            }
            line_count = queue;
            // At least 3 seconds after the decision and 2 after the answer. Decided at 10000 and
            // answered at 10400, the match ends at 13000; answered at 12500, it ends at 14500.
            if (queue > 0)
                make_way_at = std::max(hold_sent_since + 3000, now + 2000);
        }
        hold_sent_since = 0;
    }
    // One request at a time, sent at least 10 seconds apart while the match stays decided. A new
    // decision sets hold_next_at to now and so asks without that wait.
    if (hold_since > 0 && !hold_fetch && now >= hold_next_at) {
        hold_sent_since = hold_since;
        hold_next_at = now + 10000;
        hold_fetch = fetch("POST", lobby_url + "/v1/hold",
            "{\"code\":" + zknet::json::quote(room_code) + ",\"key\":" + zknet::json::quote(room_key) + "}", 5000, 4096);
    }
}

// Logs a change of route once per direction. The move to a direct route clears began_on_relay and
// sets went_direct; the move back clears that too, and nothing here sets began_on_relay again.
void Online::route_notes()
{
    if (phase != 3 || !room_link)
        return;
    bool relay = room_link->via_relay();
    if (began_on_relay && !relay) {
        began_on_relay = false;
        went_direct = true;
        online_log("now directly, " + short_address(room_link->route_text()) + ": " + room_link->status_text(short_address));
    } else if (went_direct && relay) {
        went_direct = false;
        online_log("back on the relay, " + short_address(room_link->route_text()) + ": " +
            room_link->status_text(short_address));
    }
}
