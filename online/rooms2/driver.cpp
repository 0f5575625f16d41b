// The room's heartbeat, once a frame: the entry (addresses, then the create
// or enter request), then the room's WebSocket or its HTTPS polls, the
// answers of posted requests, the operations sent again, the state applied,
// the "started" report, the match's decision and the test hooks.
#include "online/rooms2/client.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace online {

namespace {

using zknet::json::quote;

// Longest silence from the lobby on an open socket before it is taken as dead. The keep-alive poll
// goes out after half of this, so an answer has another 45 s to arrive.
constexpr double kQuietMs = 90000;
constexpr double kKeepAliveMs = 45000;
constexpr double kPingMs = 15000;
constexpr double kLongLifeMs = 60000;

} // namespace

// entry_step picks the stage: 0 gathers addresses, 1 waits for the create or enter reply, 2 runs
// the room. The calls after that can drop the room, so room() is asked again between them and `r`
// must not be used further down.
void Room2Client::poll()
{
    Room2* r = room();
    if (!r)
        return;
    if (r->link && !r->session_set) {
        // Nobody else reads the room's link now: its STUN and relay
        // traffic must keep moving.
        std::vector<unsigned char> scratch;
        while (r->link->receive(scratch)) {
        }
    }
    if (r->entry_step == 0) {
        entry_step();
        return;
    }
    if (r->entry_step == 1) {
        if (entry_fetch && entry_fetch->done.load()) {
            zknet::http::Reply reply = entry_fetch->reply;
            // The reply is copied and the fetch released first, so whatever the reply sets off
            // finds no entry request still pending.
            entry_fetch.reset();
            room2_enter_reply(slot, *this, reply, entry_sent_at, kOnlineVersion, file);
        }
        return;
    }
    socket_step();
    if (!room())
        return;
    room2_post_again(slot, *this);
    https_poll();
    room2_take_answers(slot, *this);
    if (!room())
        return;
    room2_resend(slot, *this);
    regather();
    if (!room())
        return;
    apply();
    if (!room())
        return;
    started_report();
    if (room() && room()->session_set)
        decide();
    if (room())
        test_hooks();
}

// Runs every frame until the request is sent. It waits first for the job's servers, then for the
// link to finish gathering with them.
void Room2Client::entry_step()
{
    Room2& r = *room();
    if (job) {
        if (!job->done.load())
            return;
        // Moving the job out makes this branch run once; the following frames go straight to the
        // gathered() check.
        std::shared_ptr<Online::Job> done = std::move(job);
        if (done->status == 0) {
            zknet::http::Reply reply;
            reply.error = done->error;
            tr::line error = lobby_error(reply);
            log("Rooms 2: the lobby wasn't reached (" + done->error + ")");
            // `r` refers to the room destroyed here, so nothing may touch it before the return.
            slot.room.reset();
            o.error = error;
            notice(2, error);
            return;
        }
        if (!done->stun.empty())
            r.link->use_stun(done->stun);
        if (!done->relay.empty())
            r.link->use_relay(done->relay, done->username, done->credential);
        r.relay_given = !done->relay.empty();
        o.my_country = country_code(done->country);
    }
    if (!r.link->gathered())
        return;
    // Checked before the offer is built: with Hide my IP on and no relay candidate, the entry
    // stops before any request carrying this side's addresses goes out.
    if (o.settings.hide_ip && r.link->relay_candidate().empty()) {
        log("Rooms 2: Hide my IP: the relay didn't answer");
        slot.room.reset();
        o.error = tr::line(tr::HIDE_IP_NO_RELAY);
        notice(2, o.error);
        return;
    }
    r.gathered_at = o.now;
    log("Rooms 2: this side: " + addresses_text(r.link->candidates()) + ", relay " +
        (r.link->relay_candidate().empty() ? "none" : "yes"));

    // Each piece added to the tail brings its own leading comma, so optional fields can be left
    // out without breaking the JSON.
    std::string tail = ",\"caps\":[],\"rb\":6";
    if (!r.creating) {
        tail += ",\"code\":" + quote(r.code);
        Membership kept;
        if (room2_read_membership(file, r.code, wall_clock_ms(), kept)) {
            tail += ",\"mid\":" + quote(kept.mid) + ",\"mkey\":" + quote(kept.mkey);
            // Remembered for the reply: a version refusal names both versions only when this
            // player was rejoining.
            r.rejoining = true;
            if (!kept.owner_key.empty())
                r.owner_key = kept.owner_key;
            log("Rooms 2: a membership of this room from before: asking for it back");
        }
    } else {
        const OnlineSettings& s = o.settings;
        auto b = [](bool v) { return v ? "true" : "false"; };
        tail += std::string(",\"listed\":") + b(s.room_listed > 0);
        if (!s.room_name.empty())
            tail += ",\"room\":" + quote(s.room_name);
        if (!build_text.empty())
            tail += ",\"build\":" + quote(build_text);
        // The numbers are clamped to the range sent to the lobby, so a stored maximum of 150 goes
        // out as 99 and a negative one as 0.
        tail += std::string(",\"rules\":{\"side\":") + b(s.room_rules.side) + ",\"ferrith\":" + b(s.room_rules.ferrith) +
            ",\"custom\":false,\"max\":" + std::to_string(std::clamp(s.room_rules.max_players, 0, 99)) +
            ",\"stage\":" + b(s.room_rules.stage) + ",\"change\":" + b(s.room_rules.change) +
            ",\"ranking\":" + std::to_string(std::clamp(s.ranking, 0, 2)) + "}";
    }
    // The offer is made from the client's room link: the room's is lent to
    // it for the body and taken straight back.
    std::swap(r.link, o.room_link);
    std::string body = o.offer_json(tail);
    std::swap(r.link, o.room_link);

    r.entry_step = 1;
    entry_fetch = Online::fetch("POST", o.lobby_url + (r.creating ? "/v2/room/create" : "/v2/room/enter"), body,
        10000, 65536);
    // The send time, not the arrival time, is later handed to room2_take_state along with the
    // room's first state.
    entry_sent_at = o.now;
}

// Makes the socket when its retry time has come, drains its messages, then acts on whether it is
// open or closed. While it isn't open, https_poll carries the room instead.
void Room2Client::socket_step()
{
    Room2& r = *room();
    const double now = o.now;
    if (!r.socket) {
        if (now < r.socket_again_at)
            return;
        r.socket = std::make_shared<zknet::http::Socket>(
            o.lobby_url + "/v2/room/ws?code=" + r.code + "&mid=" + r.mid + "&mkey=" + r.mkey);
        r.fresh_socket = true;
    }
    zknet::http::Socket::Message m;
    // room() is tested first because a message can end the room, and `r` would then refer to
    // nothing.
    while (room() && r.socket && r.socket->take(m)) {
        // A pong doesn't count as being heard from, and neither does text that fails to parse. The
        // quiet limit therefore measures real messages, which the keep-alive poll is there to
        // provoke.
        if (m.text == "pong")
            continue;
        zknet::json::Value doc;
        if (!zknet::json::parse(m.text, doc))
            continue;
        r.heard_at = now;
        const zknet::json::Value& state = doc.get("state");
        if (state.type == 5) {
            if (r.fresh_socket) {
                // The first state over a new socket is never judged older.
                r.fresh_socket = false;
                r.state_time = -1e18;
                r.last_seq = -1;
            }
            room2_take_state(slot, *this, state, now);
        } else if (doc.get("removed").type == 3) {
            end(doc.get("removed").text);
        } else if (doc.get("closed").type == 1 && doc.get("closed").boolean) {
            end("closed");
        } else if (doc.get("error").type == 3) {
            std::string error = doc.get("error").text;
            std::string op = doc.get("op").type == 3 ? doc.get("op").text : "";
            log("Rooms 2: the lobby said " + error + " to " + op);
            // These two errors end the room. Any other one settles just the operation it names,
            // and the room goes on.
            if (error == "no_room" || error == "off")
                end("closed");
            else
                room2_settle_op(r, op, error, now);
        }
        if (!room())
            return;
    }
    if (!r.socket)
        return;
    switch (r.socket->state()) {
    case 1: {
        // First frame the socket is seen open. Only the backoff is cleared here; the quick retries
        // are kept until it has lived a minute, so a socket that opens and drops at once still
        // uses them up.
        if (!(r.open_since > 0)) {
            r.open_since = now;
            r.backoff = 0;
        }
        if (now - r.open_since >= kLongLifeMs) {
            r.backoff = 0;
            r.quick_retries = 0;
        }
        // heard_at may date from the socket before this one, so the silence is counted from the
        // opening at the earliest.
        double heard = std::max(r.open_since, r.heard_at);
        if (now - heard >= kQuietMs) {
            socket_down(true, heard);
            return;
        }
        // In a silence starting at 0 s the poll goes out at 45 s; at 90 s the check above closes
        // the socket before a second one is sent.
        if (now - std::max(r.keepalive_at, heard) >= kKeepAliveMs) {
            r.socket->send("{\"op\":\"poll\"}", false);
            r.keepalive_at = now;
        }
        if (now >= r.ping_at) {
            r.socket->send("ping", false);
            r.ping_at = now + kPingMs;
        }
        return;
    }
    case 2:
        socket_down(false, 0);
        return;
    default:
        return;
    }
}

// Gives the wait in milliseconds before the next socket and updates the retry counters. It reads
// open_since, so it must be called before that is cleared.
double room2_socket_delay(Room2& r, bool quiet, int status, double now)
{
    auto backoff_delay = [&] {
        // Successive waits are 15, 30, 60, 120 and 240 s, then 300 s from there on.
        double d = std::min(15000.0 * std::pow(2.0, std::min(r.backoff, 5)), 300000.0);
        ++r.backoff;
        return d;
    };
    const bool long_life = now - r.open_since >= kLongLifeMs;
    if (quiet) {
        // After a long life the counters start afresh, with this retry already counted as the
        // first of the five quick ones.
        if (long_life) {
            r.backoff = 0;
            r.quick_retries = 1;
            return 2000;
        }
        return ++r.quick_retries <= 5 ? 2000 : backoff_delay();
    }
    // open_since is 0 when the socket never opened. Without that test, `now` minus 0 would pass
    // for a long life and repeated refusals would never back off.
    if (r.open_since > 0 && long_life) {
        r.backoff = 0;
        r.quick_retries = 0;
    }
    // 101: the lobby had taken the socket, so it is remade quickly a few
    // times; a refusal or no answer at all backs off.
    if (status == 101)
        return ++r.quick_retries <= 5 ? 2000 : backoff_delay();
    return backoff_delay();
}

// Polls every 4 s when the player's turn is near or an operation awaits its answer, and every 10 s
// otherwise.
double room2_poll_interval(const Room2& r)
{
    bool close = r.pos == 0 || r.called_you || r.place_in_line() == 1 || !r.pending_ops.empty();
    return close ? 4000 : 10000;
}

void Room2Client::socket_down(bool quiet, double heard)
{
    Room2& r = *room();
    const double now = o.now;
    const int status = quiet ? 0 : r.socket->status();
    const double delay = room2_socket_delay(r, quiet, status, now);
    std::string reason = quiet ? "quiet for " + std::to_string(int64_t((now - heard) / 1000)) +
            " s, its poll unanswered: taken as closed"
                               : "closed (" + r.socket->error() + (status ? ", " + std::to_string(status) : "") + ")";
    log("Rooms 2: the room's socket " + reason + ": polling, the socket again in " +
        std::to_string(int64_t(delay / 1000)) + " s");
    zknet::http::let_go(std::move(r.socket));
    r.socket.reset();
    r.open_since = 0;
    r.socket_again_at = now + delay;
    // Makes a poll due at once; https_poll runs later in the same frame, so the state keeps coming
    // while the socket is away.
    r.poll_at = std::min(r.poll_at, now);
}

void Room2Client::https_poll()
{
    Room2& r = *room();
    const double now = o.now;
    if (r.socket && r.socket->state() == 1)
        return;
    for (const Room2Post& p : slot.posts)
        if (p.op == "poll")
            return;
    // Whichever comes first makes a poll due: poll_at, which socket_down can pull forward, or the
    // interval since the last poll, which can shrink to 4 s in between.
    if (now < r.poll_at && now - r.polled_at < room2_poll_interval(r))
        return;
    r.poll_at = now + 10000;
    r.polled_at = now;
    Room2Post p;
    p.op = "poll";
    p.fetch = post("/v2/room/poll", room2_body(r, ""));
    p.sent_at = now;
    p.attempt = 0;
    slot.posts.push_back(std::move(p));
}

// Reports each match number once, and only while the running session carries the token of the
// current seat.
void Room2Client::started_report()
{
    Room2& r = *room();
    if (!r.session_set || o.phase != 3 || !o.session || r.started_n == r.match_n || r.seat_token != r.session_token)
        return;
    bool begun;
    if (!r.started_told) {
        begun = true;
    } else if (!o.versus_seen || o.tally.settled == 3) {
        begun = true;
    } else if (o.sides_left_in == 3) {
        begun = false;
    } else {
        o.track_start();
        begun = false;
        // True when every side still in has settled. With sides_left_in 1 and settled 1, the bits
        // left are 0, and the match has begun once the other side's out_start is set. With settled
        // 0 it still waits.
        if ((o.sides_left_in & ~o.tally.settled) == 0) {
            for (int side = 0; side < 2; ++side)
                if (!(o.tally.settled & (1 << side)) && o.out_start[side])
                    begun = true;
        }
    }
    if (!begun)
        return;
    if (!r.started_told)
        log("Rooms 2: connected with " + o.opponent_name() + ": started");
    else
        log("Rooms 2: match " + std::to_string(r.match_n) + " begun (" +
            (o.tally.settled == 3 ? "both in" : "the out player's Start") + ", in " + std::to_string(o.tally.settled) +
            "): started");
    r.started_told = true;
    // Marked before sending, so the next frame doesn't report the same match again.
    r.started_n = r.match_n;
    room2_send_op(slot, *this, "started", ",\"n\":" + std::to_string(r.match_n), true, r.match_n);
}

void Room2Client::test_hooks()
{
    Room2& r = *room();
    if (r.called_you && !r.start_pressed && r.test_press_at > 0 && r.test_press_at <= o.now) {
        // Cleared before acting, so one scheduled time gives one press.
        r.test_press_at = 0;
        bool esc = test_ready_action == "esc";
        log(std::string("Rooms 2: (test) ") + (esc ? "Esc" : "Start") + " pressed while getting ready");
        if (esc) {
            set_ready(false);
            test_ready_action.clear();
        } else {
            start_pressed();
        }
    }
    if (room() && test_ready_action == "away" && !room()->test_away_done && room()->have_state) {
        room()->test_away_done = true;
        log("Rooms 2: (test) READY: off");
        set_ready(false);
    }
}

// Holds from the decision for 25 s by the clock, then for as long as the session has run at most
// 1437 frames since it, up to 55 s.
bool Room2Client::board_held()
{
    Room2* r = room();
    if (!r || !r->session_set || !r->decided_seen || o.phase != 3 || !o.session || !(r->decided_at > 0))
        return false;
    if (o.tally.sides == 3) {
        sides_split_at = 0;
    } else {
        if (sides_split_at <= 0)
            sides_split_at = o.now;
        // With the sides no longer both there, the hold lasts under 2 s more, and only while the
        // game's result is 3. sides_split_at restarts once both are back.
        if (!(o.game_result() == 3 && o.now - sides_split_at < 2000))
            return false;
    }
    double elapsed = o.now - r->decided_at;
    if (elapsed < 25000)
        return true;
    // Lets a slow session hold longer: 30 s after the decision, 1200 frames still hold the board
    // and 1438 release it. The subtraction is unsigned, so a frame count below decided_frame wraps
    // to a huge number and ends the hold.
    uint32_t frames = o.session->frames_run - uint32_t(r->decided_frame);
    return frames <= 1437 && elapsed < 55000;
}

} // namespace online
