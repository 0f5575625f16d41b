// The watcher's share of each frame: reporting itself to the lobby,
// following the players from match to match, asking for the start and the
// frames, the snapshot of a match joined late, and the replay in the step.
#include "online/watching.h"

#include "settings/name_filters.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Callers read members of out only after this returned true; an empty body, a parse failure and a
// top-level value of another type all count as no answer.
bool json_of(const zknet::http::Reply& reply, zknet::json::Value& out)
{
    return !reply.body.empty() && zknet::json::parse(reply.body, out) && out.type == 5;
}

// An error member that isn't text gives an empty string, so the comparisons in watch_seen_answer
// just don't match.
std::string error_of(const zknet::json::Value& v)
{
    const zknet::json::Value& e = v.get("error");
    return e.type == 3 ? e.text : std::string();
}

} // namespace

// The seen report's answer; false when watching ended.
bool Online::watch_seen_answer()
{
    Watcher& w = *watcher;
    // The reply is copied out before the reset, which drops this reference to the fetch. The empty
    // seen_fetch is also what lets watch_poll send the next report.
    zknet::http::Reply reply = w.seen_fetch->reply;
    w.seen_fetch.reset();
    zknet::json::Value v;
    bool parsed = json_of(reply, v);
    const std::string code_text = watch_code_text();
    if (reply.status >= 400 && parsed) {
        std::string e = error_of(v);
        // Status and error word must agree before watching ends. A 503 without "off" falls through
        // to the end, where it counts as the lobby heard from and watching goes on.
        if ((reply.status == 503 && e == "off") || (reply.status == 404 && e == "bad")) {
            watch_fail(tr::line(tr::WATCH_OFF));
            return false;
        }
        if (reply.status == 429 && (e == "full" || e == "busy")) {
            watch_fail(tr::line(e == "full" ? tr::WATCH_FULL : tr::WATCH_BUSY));
            return false;
        }
    }
    // watch_match is 0 until a viewer has been made, so here a 404 means there was nothing to
    // watch under the code. With a match already being followed it isn't fatal: the viewer goes on
    // with what it has.
    if (reply.status == 404) {
        if (w.watch_match == 0) {
            watch_fail(tr::line(tr::WATCH_NOTHING, {{"code", tr::line(code_text)}}));
            return false;
        }
        w.lobby_heard_at = now;
        return true;
    }
    // No HTTP status came at all. That is borne until 20 s after lobby_heard_at, which the live
    // stream moves too, so a stream that delivers keeps watching alive while reports fail. Last
    // heard at 100000, a failure at 118000 is passed over and one at 121000 ends it.
    if (reply.status == 0) {
        if (now - w.lobby_heard_at > 20000) {
            watch_fail(tr::line(tr::WATCH_LOBBY_GONE));
            return false;
        }
        return true;
    }
    w.lobby_heard_at = now;
    if (reply.status != 200 || !parsed)
        return true;
    const zknet::json::Value& live = v.get("live");
    // A missing live member counts as live; only an explicit false closes the stream, and
    // stream_poll then opens no new one.
    w.watch_live = live.type != 1 || live.boolean;
    if (!w.watch_live)
        stream_stop();
    // The lobby sets the pace of the frames requests within bounds: 100 becomes 500, 60000 becomes
    // 10000.
    if (w.viewer && v.get("poll_ms").type == 2)
        w.viewer->poll_ms = std::clamp(v.get("poll_ms").number, 500.0, 10000.0);
    const zknet::json::Value& n = v.get("watchers");
    // Clamped while still a double, because converting a value outside int32_t's range is
    // undefined.
    w.watchers = n.type == 2 ? int32_t(std::clamp(n.number, 0.0, 1e7)) : 0;
    w.watch_random = v.get("random").type == 1 && v.get("random").boolean;
    uint64_t id = 0;
    // A missing or unreadable id leaves lobby_match as it was, so watch_follow doesn't take it for
    // a change of match.
    if (v.get("match").type == 3 && zknet::watch::read_match_id(v.get("match").text, id))
        w.lobby_match = id;
    return true;
}

// Starts over for lobby_match. The old requests and stream are dropped so that a late answer about
// the last match can't reach the new viewer. snap_off and watch_restarts are left alone, since
// they must outlast a viewer to keep a restart from repeating itself.
void Online::watch_new_viewer()
{
    Watcher& w = *watcher;
    w.watch_match = w.lobby_match;
    stream_stop();
    w.viewer = std::make_unique<zknet::watch::Viewer>(&adapter.game());
    // The sound stays off until watch_caught_up is set, whatever the viewer reports; afterwards
    // the viewer's own quiet periods decide.
    w.viewer->quiet = [this](bool q) { adapter.mute = q || !watcher->watch_caught_up; };
    w.watch_fetch.reset();
    w.snap_fetch.reset();
    w.snap_get.reset();
    w.snap_state = 0;
    w.watch_caught_up = false;
    w.watch_lobby_done = false;
    w.snap_wanted_frame = -1;
    w.frames_seen = 0;
    w.frames_seen_at = now;
    w.over_since = 0;
    w.viewer_made_at = now;
}

// Makes and replaces viewers as the lobby names the pair's matches.
bool Online::watch_follow()
{
    Watcher& w = *watcher;
    if (!w.viewer) {
        // An id equal to watch_match has been taken already. watch_let_go relies on this: it
        // leaves the lobby's id in watch_match to wait for another match, or 0 to have the same
        // one taken again.
        if (w.lobby_match != 0 && w.lobby_match != w.watch_match)
            watch_new_viewer();
        return true;
    }
    zknet::watch::Viewer& v = *w.viewer;
    // frames_seen_at is the time the received count last moved, which quiet_long below measures
    // from.
    if (v.received() != w.frames_seen) {
        w.frames_seen = v.received();
        w.frames_seen_at = now;
    }
    if (w.lobby_match == 0 || w.lobby_match == w.watch_match)
        return true;
    // Both limits must have passed: with an allowance_ms of 5000 the silence has to exceed 6000
    // ms, with 1000 the 3000 applies. After watch_lobby_done no more frames are asked for, so
    // silence then says nothing and the viewer may play out what it holds.
    bool quiet_long = !w.watch_lobby_done && now - w.frames_seen_at > 3000 &&
        now - w.frames_seen_at > 1000 + v.allowance_ms;
    // The lobby may name the next match while this one still has frames to show, so the viewer is
    // replaced only when it has ended, run dry or gone quiet.
    if (v.state == 5 || run_dry() || quiet_long) {
        online_log("watching " + watch_code_text() + ": their next match" +
            (quiet_long && v.state != 5 && !run_dry() ? " (no more frames of the last)" : ""));
        watch_new_viewer();
    }
    return true;
}

// What the viewer's state asks of watching; false when the pass ends.
bool Online::watch_viewer_state()
{
    Watcher& w = *watcher;
    if (!w.viewer) {
        // Without a viewer the pass ends either way. Outside a room the wait for a first match is
        // limited to two minutes; in a room watch_room_rules sets the limit.
        if (!in_room2() && now - w.watch_started_at > 120000) {
            watch_fail(tr::line(tr::WATCH_NONE_STARTED, {{"code", tr::line(watch_code_text())}}));
            return false;
        }
        return false;
    }
    zknet::watch::Viewer& v = *w.viewer;
    const std::string code_text = watch_code_text();
    if (v.state == 6) {
        // A viewer that began at a snapshot and failed turns snapshots off, so the restart below
        // plays from the first frame instead of loading one again.
        if (v.snapshot_frame != 0)
            w.snap_off = true;
        // The first failure is forgiven: with no viewer and watch_match at 0, watch_follow makes a
        // new viewer for the same lobby_match on the next pass. A second one ends watching. The
        // reset leaves v dangling, hence the return right after it.
        if (w.watch_restarts++ == 0) {
            online_log("watching: " + v.reason + " From the start again");
            stream_stop();
            w.viewer.reset();
            w.watch_match = 0;
            return false;
        }
        watch_fail(tr::line(tr::WATCH_OUT_OF_STEP));
        return false;
    }
    if (v.state == 7) {
        watch_fail(tr::line(v.reason));
        return false;
    }
    // The same two-minute limit for a viewer that exists but hasn't got past state 1.
    if (v.state <= 1 && !w.watch_lobby_done && now - w.viewer_made_at > 120000) {
        watch_fail(tr::line(tr::WATCH_NONE_STARTED, {{"code", tr::line(code_text)}}));
        return false;
    }
    // The viewer is kept for 45 s after the end so that the lobby can name the pair's next match,
    // at which watch_follow replaces it and clears over_since.
    if (v.state == 5 || run_dry()) {
        if (w.over_since == 0)
            w.over_since = now;
        // This has to come before the general case, which has the same time limit: in a room only
        // the watching stops, while the player stays in the room's line.
        if (now - w.over_since > 45000 && in_room2()) {
            online_log("watching " + code_text + ": The match is over. (still in the room's line)");
            stop_activity(false, 0);
            rooms2->watch_ended(1000, false);
            return false;
        }
        if (now - w.over_since > 45000) {
            // The result is filled in while the watcher and viewer are at hand and stored in
            // last_end after stop_all, so it doesn't depend on what stop_all clears.
            MatchEnd e;
            e.ended = true;
            e.watched = true;
            e.why = tr::line(tr::WATCH_MATCH_OVER);
            e.names[0] = online_menu::player_name_filter(w.watched_header.p1);
            e.names[1] = online_menu::player_name_filter(w.watched_header.p2);
            e.countries[0] = w.watched_header.c1;
            e.countries[1] = w.watched_header.c2;
            e.score[0] = v.status[0];
            e.score[1] = v.status[1];
            // Counted from when watching began, so this is the time watched, not the length of the
            // match.
            e.seconds = int32_t((now - w.watch_started_at) / 1000);
            e.watch_id = watch_id;
            online_log("watching " + code_text + ": " + tr::render_english(e.why));
            stop_all();
            last_end = e;
            notices.push_back(Notice{1, tr::line(tr::WATCH_MATCH_OVER)});
            return false;
        }
    }
    return true;
}

// Sends at most one request, for the start or for frames, and needs a viewer, which watch_poll has
// checked. The asking flag and watch_fetch both hold back a second request while one is out.
void Online::watch_ask()
{
    Watcher& w = *watcher;
    zknet::watch::Viewer& v = *w.viewer;
    if (w.watch_fetch || w.watch_lobby_done || v.asking || v.state == 6 || v.state == 7)
        return;
    std::string what;
    uint32_t n = v.received();
    double since = now - v.answered_at;
    if (!v.has_start) {
        // Until the start is had, it is asked for again no sooner than 2 s after the last try.
        if (now - v.asked_at >= 2000)
            what = "start";
    } else if (v.streaming && v.lobby_frames <= n + 120) {
        // A delivering stream makes requests needless unless it falls behind: with 1000 frames
        // received, a lobby count of 1120 is left to the stream and 1121 is asked for here.
        return;
    } else {
        double wait = std::max(v.wait_ms, v.poll_ms);
        // Frames the lobby is known to hold are fetched after wait_ms; with none known, the longer
        // wait applies. With wait_ms 200 and poll_ms 1000, 500 of 560 frames asks after 200 ms and
        // 560 of 560 after 1000. In lobby_state 2 with all frames received, asking stops once the
        // viewer is in state 5 and the last request has been answered.
        if (v.lobby_state != 2) {
            if ((n < v.lobby_frames && since >= v.wait_ms) || (n >= v.lobby_frames && since >= wait))
                what = "frames";
        } else if (n < v.lobby_frames) {
            if (since >= v.wait_ms)
                what = "frames";
        } else if (!(v.state == 5 && v.answered_at >= v.asked_at) && since >= wait) {
            what = "frames";
        }
        // Frames wait while a snapshot is asked for or downloading, as it may move the point the
        // match is played from. State 4 isn't held back: the match goes on from its start while
        // the snapshot is pending.
        if (w.snap_state == 1 || w.snap_state == 2)
            what.clear();
    }
    if (what.empty())
        return;
    // The state of the request is recorded before it goes out; n is both the count kept in
    // frames_at_ask and the first frame asked for.
    v.asking = true;
    v.got_frames = false;
    v.asked_at = now;
    v.frames_at_ask = n;
    w.watch_asked = what;
    std::string query = "?w=" + watch_id + "&m=" + hex_id(w.watch_match);
    if (what == "start")
        w.watch_fetch = fetch("GET", lobby_url + "/v1/watch/start" + query, "", 10000, 4202496);
    else
        w.watch_fetch =
            fetch("GET", lobby_url + "/v1/watch/frames" + query + "&from=" + std::to_string(n), "", 3000, 65536);
}

// The steps run in the numbered order. Several of them can end watching or drop the viewer, so the
// pass returns at once, or tests phase and viewer again, before a later step uses them.
void Online::watch_poll()
{
    Watcher& w = *watcher;
    // 1-2. The seen report.
    if (w.seen_fetch) {
        // The reply may be read only after done, which the worker sets last. An unfinished report
        // is left alone and keeps a second from being sent.
        if (!w.seen_fetch->done.load()) {
        } else if (!watch_seen_answer()) {
            return;
        }
    }
    if (!w.seen_fetch && now >= w.next_seen_at) {
        // Reports carry the id of the next match, so they go out every 2 s while one is awaited
        // and every 15 s otherwise. An open WebSocket pushes next_seen_at further out.
        w.next_seen_at = now + (!w.viewer || w.viewer->state == 5 || run_dry() ? 2000 : 15000);
        w.seen_fetch = fetch("POST", lobby_url + "/v1/watch/seen?w=" + watch_id + "&s=" + w.watcher_id, "", 5000, 4096);
    }
    // 3. Following the pair; 4. a Rooms 2 room's rules.
    watch_follow();
    if (in_room2() && !watch_room_rules())
        return;
    // 5. The viewer's state.
    if (!watch_viewer_state())
        return;
    // Bound only here, because watch_follow may have replaced the viewer and the room's rules may
    // have let it go.
    zknet::watch::Viewer& v = *w.viewer;
    // 6. The snapshot.
    if (w.snap_state != 3 && v.state >= 1 && v.state <= 4)
        snap_poll();
    if (phase != 4 || !w.viewer)
        return;
    // 7. The live stream.
    if (w.snap_state != 1 && w.snap_state != 2) {
        // The stream's query names the frame count to go on from, so none is opened until it's
        // known whether a snapshot will change that count.
        stream_poll();
        if (phase != 4 || !w.viewer)
            return;
    }
    // 8. The answer to the start or frames request.
    if (w.watch_fetch && w.watch_fetch->done.load() && !watch_take_answer())
        return;
    // 9. The next request.
    watch_ask();
    // 10. A progress line now and then once caught up.
    if (w.watch_caught_up && now - stats_at >= 10000) {
        stats_at = now;
        double behind = 0;
        if (v.has_start) {
            // Computed in double, so a done count ahead of the others gives a negative number cut
            // to 0, not an unsigned wrap. Received 1200, lobby 1260, done 900 at 16 ms a frame is
            // 360 frames, or 5.76 s, before the time since live_at is added.
            behind = std::max<double>(0, double(std::max(v.received(), v.lobby_frames)) - v.done) * v.frame_ms;
            if (v.live_at >= 0)
                behind += std::max(0.0, v.now - v.live_at);
            behind /= 1000;
        }
        char line[256];
        std::snprintf(line, sizeof line,
            "watching: frame %u of the lobby's %u, %.1f s behind, %u of the players' hashes matched, %d watching, "
            "%llu frames run unseen",
            v.done, v.lobby_frames, behind, v.hashes_matched, w.watchers,
            static_cast<unsigned long long>(v.frames_unseen));
        online_log(line);
    }
}

// Takes one step of the snapshot's course per call: 0 goes to 1, or to 3 if none is to be had; 1
// goes to 2, 3 or 4; 4 asks again until it can go to 2 or 3; 2 ends in 3. No failure here ends
// watching, since the match can be played from its start.
void Online::snap_poll()
{
    Watcher& w = *watcher;
    zknet::watch::Viewer& v = *w.viewer;
    const std::string url = lobby_url + "/v1/watch/snap?w=" + watch_id + "&m=" + hex_id(w.watch_match);
    auto ask = [&] { w.snap_fetch = fetch("GET", url, "", 5000, 4096); };
    auto settle = [&](const std::string& why) {
        w.snap_state = 3;
        online_log("watching: " + why + ": the match from its start");
    };
    auto download = [&](int32_t frame) {
        w.snap_state = 2;
        auto got = std::make_shared<SnapGet>();
        w.snap_get = got;
        // The thread holds its own reference to the record and its own copy of the URL, and
        // nothing of Online. If a new viewer drops snap_get, the download finishes into a record
        // nobody reads.
        std::thread([got, url = url + "&f=" + std::to_string(frame)] {
            zknet::http::Reply reply = zknet::http::request("GET", url, "", 60000, 16781312);
            got->status = reply.status;
            got->size = reply.body.size();
            const auto* b = reinterpret_cast<const uint8_t*>(reply.body.data());
            got->ok = reply.status == 200 && !reply.body.empty() &&
                zknet::watch::read_snapshot(b, b + reply.body.size(), got->snap);
            // Set last: the main thread reads the other fields only once it sees this.
            got->done.store(true);
        }).detach();
    };
    if (w.snap_state == 0) {
        if (!w.snap_off && w.watched_header.snap) {
            w.snap_state = 1;
            // Not renewed by the repeats in state 4, so the 90 s limit below runs from the first
            // asking.
            w.snap_asked_at = now;
            ask();
        } else {
            w.snap_state = 3;
        }
        return;
    }
    if (w.snap_state == 4 && !w.snap_fetch) {
        if (now >= w.snap_ask_again_at)
            ask();
        return;
    }
    if ((w.snap_state == 1 || w.snap_state == 4) && w.snap_fetch && w.snap_fetch->done.load()) {
        zknet::http::Reply reply = w.snap_fetch->reply;
        w.snap_fetch.reset();
        zknet::json::Value a;
        if (reply.status != 200 || !json_of(reply, a)) {
            settle("no snapshot (the lobby has none)");
            return;
        }
        const zknet::json::Value& f = a.get("frame");
        // -1 stands for no frame named, and it fails the tests for a download.
        int32_t frame = f.type == 2 ? int32_t(std::clamp(f.number, -1.0, 1e9)) : -1;
        const zknet::json::Value& pending = a.get("pending");
        if (pending.type == 1 && pending.boolean) {
            // A pending snapshot is asked for again each second, keeping the frame it named. After
            // 90 s, or once caught up, the waiting ends: a frame remembered from an earlier answer
            // is downloaded if it's still far enough ahead, otherwise the matter is settled.
            if (w.watch_caught_up || now - w.snap_asked_at >= 90000) {
                if (w.snap_wanted_frame >= 0 && int64_t(w.snap_wanted_frame) > int64_t(v.done) + 600)
                    download(w.snap_wanted_frame);
                else
                    settle("caught up from the start before the snapshot came");
            } else {
                w.snap_wanted_frame = frame;
                w.snap_state = 4;
                w.snap_ask_again_at = now + 1000;
            }
        } else if (frame >= 0 && int64_t(frame) > int64_t(v.done) + 600) {
            // A snapshot is worth loading only when more than 600 frames ahead: at frame 1000, one
            // at 1600 is passed over and one at 1601 is taken.
            download(frame);
        } else {
            settle("no snapshot needed");
        }
        return;
    }
    if (w.snap_state == 2 && w.snap_get && w.snap_get->done.load()) {
        std::shared_ptr<SnapGet> got = std::move(w.snap_get);
        // Settled before the outcome is looked at, so a failed download isn't tried again for this
        // viewer.
        w.snap_state = 3;
        if (!got->ok) {
            online_log("watching: the snapshot couldn't be had (" + std::to_string(got->status) +
                "): the match from its start");
            return;
        }
        if (w.watch_caught_up) {
            online_log("watching: caught up from the start before the snapshot came");
            return;
        }
        uint32_t before = v.done;
        // A refused snapshot may leave the viewer in state 6, which watch_viewer_state answers
        // with a restart or the end; the log line promises to go on only in the other states.
        if (!v.has_start || !v.load_snapshot(got->snap)) {
            online_log("watching: the host's snapshot wasn't taken (" + v.reason + ")" +
                (v.state == 6 ? "" : ": the match from its start"));
            return;
        }
        char line[256];
        std::snprintf(line, sizeof line,
            "watching: from the host's snapshot at frame %u (%.2f MB, %.1f s after asking): the match from there, "
            "not from its start (this one was at frame %u)",
            got->snap.frame, double(got->size) / 1e6, (now - w.snap_asked_at) / 1000, before);
        online_log(line);
        // The catch-up counts the frames run, not those the snapshot skipped.
        w.catch_up_from = v.done;
        // The open stream was asked for from the old frame count. With the retry time cleared,
        // stream_poll can open a new one from the present count without delay.
        stream_stop();
        w.stream_retry_at = 0;
    }
}

// The phase-4 branch of the step: true when a frame was shown at normal pace.
bool Online::watch_step()
{
    Watcher& w = *watcher;
    if (!w.viewer)
        return false;
    zknet::watch::Viewer& v = *w.viewer;
    v.now = now;
    // The clock for the catch-up starts on the first step with a viewer, so the time logged
    // includes waiting for the start.
    if (!w.watch_caught_up && w.catch_up_started_at == 0) {
        w.catch_up_started_at = now;
        w.catch_up_from = v.done;
    }
    if (!v.has_start || v.state == 1 || v.state >= 5)
        return false;
    int32_t state_before = v.state;
    zknet::watch::Viewer::Played played = v.play(w.watch_caught_up);
    if (played.ran) {
        uint8_t bytes[3];
        if (adapter.score_bytes(bytes))
            tally.feed(bytes);
    }
    // Runs once per viewer, on the first frame shown in state 3; watch_new_viewer clears the flag
    // for the next.
    if (played.shown && v.state == 3 && !w.watch_caught_up) {
        (void)state_before;
        w.watch_caught_up = true;
        if (w.catch_up_started_at != 0) {
            double ms = now - w.catch_up_started_at;
            uint32_t frames = v.done - w.catch_up_from;
            char line[160];
            // The floor of 1 ms prevents a division by zero; 6000 frames in 10000 ms are logged as
            // 600 a second.
            std::snprintf(line, sizeof line, "watching: caught up %u frames in %.1f s (%.0f a second), %d passes held for the sound",
                frames, ms / 1000, frames * 1000 / std::max(ms, 1.0), 0);
            online_log(line);
            w.catch_up_started_at = 0;
        }
        adapter.mute = false;
        notices.push_back(Notice{4, tr::line(tr::WATCHING_P1_VS_P2,
            {{"p1", tr::line(online_menu::player_name_filter(w.watched_header.p1))},
             {"p2", tr::line(online_menu::player_name_filter(w.watched_header.p2))}})});
    }
    return played.shown;
}
