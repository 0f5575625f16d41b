// Watching a match by its watch code: the entry, the watching screen's
// status line, taking the match's start, and the end of watching with its
// reason.
#include "online/watching.h"

#include "settings/name_filters.h"

#include <algorithm>
#include <cstdio>
#include <random>

// Takes watching from the typed code to its end. watch_by_code checks the code and this side, then
// watch_begin resets the Watcher and enters phase 4. The lobby's replies go through
// watch_take_answer, which hands a start record to take_start and frames records to the viewer,
// and sets the wait before the next request. watch_status turns the viewer's state into the line
// on screen. A start that doesn't fit ends in watch_fail, and watch_stop drops the viewer and the
// requests.
bool Online::watch_by_code(const OnlineSettings& from, const std::string& code, tr::line& why)
{
    std::string filtered = online_menu::code_filter(code);
    if (filtered.size() != 6) {
        why = tr::line(tr::WATCH_CODE_BAD);
        return false;
    }
    if (identity.game_id.empty()) {
        why = tr::line(tr::ONLINE_NOT_READY);
        return false;
    }
    // The code and the identity are checked before this reset, so a refusal there leaves the
    // current activity alone. check_lobby can still refuse after it, with activity and the code
    // already set.
    reset_for_start(from);
    public_match = false;
    activity = 6;
    watcher->last_watch_code = filtered;
    if (!check_lobby(why))
        return false;
    watch_begin(filtered);
    return true;
}

void Online::watch_begin(const std::string& code)
{
    if (phase != 0 || session)
        stop_activity(false, 0);
    Watcher& w = *watcher;
    watch_id = code;
    char id[17];
    // Two 32-bit draws make 64 bits, printed as 16 zero-padded hex digits; the 17th char is the
    // terminator.
    std::random_device random;
    std::snprintf(id, sizeof id, "%016llx",
        static_cast<unsigned long long>(uint64_t(random()) << 32 | uint64_t(random())));
    w.watcher_id = id;
    w.watch_match = 0;
    w.lobby_match = 0;
    w.next_seen_at = -1e18;
    w.watch_started_at = now;
    w.lobby_heard_at = now;
    w.over_since = 0;
    w.watch_live = true;
    w.watch_caught_up = false;
    w.watch_random = false;
    w.watchers = 0;
    w.watch_restarts = 0;
    w.watched_header = zknet::watch::Header();
    w.watch_lobby_done = false;
    w.catch_up_started_at = 0;
    w.progress_frame = 0;
    w.progress_at = now;
    w.room_check_frame = 0;
    w.room_check_at = 0;
    w.snap_off = false;
    hosts = false;
    lobby = false;
    tally = zk4net::ScoreTally();
    adapter.setting_override = -1;
    phase = 4;
    online_log("watching " + watch_code_text());
}

// Covers a match that ends without a closing record. After the lobby's no_match it turns true once
// frames_seen_at is more than 1000 ms plus the allowance old, which is 2500 ms for an allowance of
// 1500. watch_match_over and watch_catching_up both rely on it.
bool Online::run_dry() const
{
    const Watcher& w = *watcher;
    return w.viewer && w.watch_lobby_done && now - w.frames_seen_at > 1000 + w.viewer->allowance_ms;
}

uint32_t Online::watched_frames() const
{
    return watcher->viewer ? watcher->viewer->done : 0;
}

bool Online::watch_match_over() const
{
    const Watcher& w = *watcher;
    return w.viewer && (w.viewer->state == 5 || run_dry());
}

bool Online::watch_catching_up() const
{
    const Watcher& w = *watcher;
    return w.viewer && w.viewer->state == 2 && w.viewer->lobby_frames != 0 && !run_dry();
}

std::string Online::watch_status() const
{
    if (phase != 4)
        return std::string();
    const Watcher& w = *watcher;
    if (!w.viewer) {
        if (w.watch_match != 0)
            return tr::render(tr::line(tr::WATCH_GETTING));
        return tr::render(tr::line(tr::WATCH_LOOKING, {{"code", tr::line(watch_code_text())}}));
    }
    const zknet::watch::Viewer& v = *w.viewer;
    // Asked before the switch, because run_dry can hold while the viewer is still in state 2 or 4.
    if (watch_match_over())
        return tr::render(tr::line(tr::WATCH_BETWEEN));
    switch (v.state) {
    case 0:
    case 1:
        return tr::render(tr::line(tr::WATCH_STARTING));
    case 2: {
        if (v.lobby_frames == 0)
            return tr::render(tr::line(tr::WATCH_STARTING));
        // Frame 300 of 1200 gives 25. A zero lobby_frames has returned above, and the cap covers a
        // lobby_frames that lags behind done.
        int pct = int(std::min(100.0, double(v.done) * 100 / v.lobby_frames));
        return tr::render(tr::line(tr::WATCH_CATCHING_UP, {{"pct", tr::line(std::to_string(pct))}}));
    }
    case 4:
        return tr::render(tr::line(tr::WATCH_BUFFERING));
    default:
        return tr::render(tr::line(tr::WATCH_ON));
    }
}

// Taking a start record that passed the record's own reading rules: it must
// be this side's game, files and version before anything changes.
static bool take_start(Online& o, zknet::watch::Viewer& viewer, const zknet::watch::Start& start, tr::line& why)
{
    const zknet::watch::Header& h = start.header;
    if (h.game != o.identity.game_id) {
        why = tr::line(tr::WATCH_OTHER_VERSION, {{"version", tr::line(online_menu::player_name_filter(h.game))}});
        return false;
    }
    if (h.content != hex_id(o.identity.rom_check)) {
        why = tr::line(tr::WATCH_OTHER_ROM);
        return false;
    }
    if (!o.take_version(h.terms)) {
        why = tr::line(tr::WATCH_OTHER_VERSION, {{"version", tr::line(online_menu::player_name_filter(h.build))}});
        return false;
    }
    o.watcher->watched_header = h;
    if (o.rooms2 && o.rooms2->in_room())
        o.rooms2->watch_started();
    o.tally = zk4net::ScoreTally();
    o.adapter.mute = true;
    if (!viewer.begin(start)) {
        why = tr::line(tr::WATCH_START_BAD);
        return false;
    }
    online_log("watching " + online_menu::player_name_filter(h.p1) + " vs " + online_menu::player_name_filter(h.p2) +
        " (" + h.terms + ")");
    return true;
}

bool Online::watch_take_answer()
{
    Watcher& w = *watcher;
    zknet::watch::Viewer& v = *w.viewer;
    // Copied out because the reset below lets the request go.
    zknet::http::Reply reply = w.watch_fetch->reply;
    w.watch_fetch.reset();
    // An HTTP error status still shows that the lobby was reached; status 0 doesn't.
    if (reply.status != 0)
        w.lobby_heard_at = now;
    zknet::json::Value answer;
    // A 404 alone isn't enough: its body must name no_match. The flag keeps the log line from
    // repeating, and run_dry builds on it.
    if (reply.status == 404 && zknet::json::parse(reply.body, answer) && answer.get("error").type == 3 &&
        answer.get("error").text == "no_match" && !w.watch_lobby_done) {
        w.watch_lobby_done = true;
        online_log("watching " + watch_code_text() + ": the lobby has no more of this match");
    }
    const auto* b = reinterpret_cast<const uint8_t*>(reply.body.data());
    const uint8_t* e = b + reply.body.size();
    if (w.watch_asked == "start") {
        zknet::watch::Start start;
        if (reply.status == 200 && zknet::watch::read_start(b, e, start)) {
            tr::line why;
            // watch_fail stops the activity, so v must not be touched after it.
            if (!take_start(*this, v, start, why)) {
                watch_fail(why);
                return false;
            }
        }
    } else if (w.watch_asked == "frames") {
        zknet::watch::Frames rec;
        if (reply.status == 200 && zknet::watch::read_frames(b, e, rec)) {
            v.take(rec, now);
            w.watchers = int32_t(std::min<uint32_t>(rec.watchers, 10000000));
        }
    }
    v.answered_at = now;
    v.asking = false;
    // New frames since the request clear the wait. Without them, a match that has already given
    // frames waits poll_ms; before its first ones the wait doubles, 1000, 2000, 4000, 8000 and
    // then 10000 ms with the default limits.
    if (v.received() > v.frames_at_ask)
        v.wait_ms = 0;
    else if (v.got_frames || v.poll_ms > v.wait_ms)
        v.wait_ms = v.poll_ms;
    else
        v.wait_ms = std::min(std::max(v.poll_ms, v.max_wait_ms), 2 * v.wait_ms);
    return true;
}

void Online::watch_fail(const tr::line& why)
{
    online_log("watching " + watch_code_text() + ": " + tr::render_english(why));
    if (in_room2()) {
        stop_activity(false, 0);
        rooms2->watch_ended(5000, false);
        return;
    }
    // Taken before stop_all, while error, activity and the code are written after it, so that its
    // clean-up can't wipe them.
    std::string code = watch_id;
    stop_all();
    error = why;
    activity = 6;
    watcher->last_watch_code = code;
    notices.push_back(Notice{2, why});
}

void Online::watch_drop_viewer()
{
    Watcher& w = *watcher;
    stream_stop();
    w.viewer.reset();
    w.watch_fetch.reset();
    w.watch_asked.clear();
    w.snap_fetch.reset();
    w.snap_get.reset();
}

void Online::watch_stop()
{
    Watcher& w = *watcher;
    watch_drop_viewer();
    w.seen_fetch.reset();
    w.socket_off = false;
    // Lifts the mute that take_start set.
    adapter.mute = false;
}
