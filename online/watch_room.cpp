// Watching the match at a Rooms 2 room's table: the room's own limits on a
// watcher that makes no progress, and letting a viewer go so that the next
// pair's match (or the same one from its start) is taken.
#include "online/watching.h"

namespace {

// A room's watcher that has caught up and shows nothing for this long lets
// the match go; one that never catches up gives up after the longer limit.
constexpr double kStillMs = 6000;
constexpr double kNoCatchUpMs = 30000;

} // namespace

bool Online::in_room2() const
{
    return rooms2 && rooms2->in_room();
}

void Online::watch_let_go(const std::string& why, bool same_match_again)
{
    Watcher& w = *watcher;
    online_log("watching " + watch_code_text() + why);
    watch_drop_viewer();
    w.watch_caught_up = false;
    adapter.mute = true;
    // 0 takes the same match again from its start; the lobby's id waits
    // for another one.
    w.watch_match = same_match_again ? 0 : w.lobby_match;
}

bool Online::watch_room_rules()
{
    Watcher& w = *watcher;
    const std::string table = rooms2->table_phase();
    const bool connecting = table == "CONNECTING";
    const bool playing = table == "PLAYING";
    auto give_up = [&](const std::string& detail) {
        online_log("watching " + watch_code_text() + ": no frame caught up in " +
            std::to_string(int(kNoCatchUpMs / 1000)) + " s (" + detail + "): let go");
        rooms2->watch_ended(0, true);
        stop_activity(false, 0);
        notices.push_back(Notice{7, tr::line(tr::ROOM2_WATCH_FAILED)});
        return false;
    };

    if (w.viewer) {
        const zknet::watch::Viewer& v = *w.viewer;
        if (v.done != w.progress_frame) {
            w.progress_frame = v.done;
            w.progress_at = now;
        }
        if (w.watch_caught_up && now - w.progress_at > kStillMs) {
            watch_let_go(": no frame for " + std::to_string(int(kStillMs / 1000)) + " s: let go", playing);
        } else if (connecting && (v.state == 5 || run_dry())) {
            watch_let_go(": the next pair connecting: the last match let go", false);
        } else if (!w.watch_caught_up && playing && w.room_check_at > 0 && v.done == w.room_check_frame) {
            if (now - w.room_check_at > kNoCatchUpMs)
                return give_up("at frame " + std::to_string(v.done) + " of the lobby's " +
                    std::to_string(v.lobby_frames));
            return true;
        } else {
            w.room_check_frame = v.done;
            w.room_check_at = now;
            return true;
        }
    }

    // No viewer, or one just let go.
    if (w.watch_caught_up || !playing || w.room_check_at <= 0) {
        w.room_check_frame = 0;
        w.room_check_at = now;
        return false;
    }
    if (now - w.room_check_at > kNoCatchUpMs)
        return give_up("no match had");
    return false;
}
