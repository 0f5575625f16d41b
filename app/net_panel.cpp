// The net statistics panel: the record filled from the session or the
// watched match, the connection's grade and the behind warning.
#include "app/net_panel.h"

#include "net/clock.h"
#include "online/online.h"
#include "online/rooms2/client.h"
#include "online/watching.h"
#include "ui/menu.h"
#include "ui/tr.h"

#include <algorithm>
#include <cstdlib>

namespace {

// One frame in ms at 57.5 frames a second: stalls are counted in frames.
constexpr double kStallFrameMs = 17.391304347826086;
// How long a behind signal must last before it shows, and after it left
// before the warning goes.
constexpr double kBehindMs = 5000;

void clear(NetStats& n)
{
    n = NetStats{};
    // The count is set apart from the defaults because -1 means there is none, while 0 is a real
    // count of watchers.
    n.watchers = -1;
}

void show_next(NetStats& n, online::Room2Client* rooms2)
{
    // Without a Rooms 2 room the two fields keep what clear() gave them, so callers clear the
    // record first.
    if (!rooms2 || !rooms2->room())
        return;
    online::NextInLine next;
    if (online::room2_show_next(*rooms2->room(), next)) {
        n.next_name = next.name;
        n.next_is_me = next.you;
    }
}

} // namespace

void measure_stalls(NetGrading& g, double stall_ms, double now)
{
    // The first call, a total that fell and a window over 3 s old have no usable start point. A
    // fallen total would otherwise give a negative rate.
    if (g.stall_base_at < 0 || stall_ms < g.stall_base || now - g.stall_base_at > 3000) {
        g.stall_rate = 0;
        g.stall_base = stall_ms;
        g.stall_base_at = now;
        return;
    }
    // Calls within the first second change nothing, so the previous window's rate stays in force
    // until this one closes.
    if (now - g.stall_base_at >= 1000) {
        // The stalled share of the window becomes frames a second: 200 ms of new stall over 1000
        // ms gives 200 / 17.39, about 11.5, which connection_quality() grades as poor.
        g.stall_rate = (stall_ms - g.stall_base) / (now - g.stall_base_at) * 1000 / kStallFrameMs;
        g.stall_base = stall_ms;
        g.stall_base_at = now;
    }
}

int connection_quality(int delay, int rollback, bool interrupted, double stall_rate)
{
    // The larger figure decides and the two are not added: delay 3 with rollback 8 gives 8, fair;
    // 10 is still fair and 11 is poor.
    const int m = std::max(delay, rollback);
    if (interrupted || m > 10 || stall_rate > 10.0)
        return 2;
    if (m >= 8 || stall_rate > 3.0)
        return 1;
    return 0;
}

int behind_warning(NetGrading& g, double advantage, double now)
{
    // Running ahead while stalling a lot means the other side can't keep up.
    const int candidate = advantage >= 4.0 && g.stall_rate > 3.0 ? 1 : advantage <= -4.0 ? 2 : 0;
    // Any change of signal restarts the five seconds, so a figure hovering around a limit doesn't
    // raise a warning.
    if (candidate != g.behind_candidate) {
        g.behind_candidate = candidate;
        g.behind_candidate_since = now;
    }
    if (candidate != 0 && now - g.behind_candidate_since >= kBehindMs) {
        g.behind_shown = candidate;
        g.behind_clear_since = -1;
    }
    // If the signal swaps straight from 1 to 2, both timers start together; after 5 s the block
    // above has already put 2 on show, so the warning changes without a gap.
    if (g.behind_shown != 0 && g.behind_shown != candidate) {
        if (g.behind_clear_since < 0)
            g.behind_clear_since = now;
        else if (now - g.behind_clear_since >= kBehindMs)
            g.behind_shown = 0;
    }
    return g.behind_shown;
}

bool fill_match_stats(NetStats& n, NetGrading& g, const Online& o, bool detailed, double clock_ms, int test_behind)
{
    const zknet::Session* s = o.session.get();
    // Returning before clear() leaves the record and the grading untouched when there is no
    // session.
    if (!s)
        return false;
    clear(n);
    n.watchers = o.watch_id.empty() ? -1 : std::max(o.watchers_shown(), -1);
    n.name = o.opponent_name();
    n.relay = o.room_link && o.room_link->via_relay();
    n.interrupted = s->interrupted;
    n.delay = s->config.input_delay;
    n.rollback = s->max_rollback_1s;
    n.ping_ms = int(s->ping_ms + 0.5);

    double stall = s->stall_ms_total;
    // A stall still running is added from its start, in nanoseconds on the session's own clock, so
    // a long freeze raises the rate while it lasts.
    if (s->stall_frame != zknet::Session::NONE)
        stall += double(s->clock->now_ns() - s->stall_start) / 1e6;
    // This must come first: the quality and the behind warning both read the rate it stores.
    measure_stalls(g, stall, clock_ms);
    n.quality = connection_quality(n.delay, n.rollback, n.interrupted, g.stall_rate);
    const int shown = behind_warning(g, s->ahead, clock_ms);
    // A test value of 0 or more wins over everything. An interruption hides the warning, but
    // behind_warning() has already run, so its timers keep counting.
    n.behind = test_behind >= 0 ? test_behind : n.interrupted ? 0 : shown;

    n.detailed = detailed;
    if (detailed) {
        n.jitter_ms = s->jitter_ms;
        // Frames rerun per rollback: 12 frames over 4 rollbacks show 3. No rollbacks yet gives 0
        // instead of a division by zero.
        n.rollback_avg = s->rollbacks ? double(s->frames_rerun) / double(s->rollbacks) : 0;
        n.ahead = s->ahead;
        const double parts = s->save_ms_total + s->run_ms_total + s->rerun_ms_total + s->hash_ms_total;
        n.frame_ms = s->steps ? parts / double(s->steps) : 0;
    }
    return true;
}

void net_panel_step(NetPanel& panel, NetStats& n, Online& o, online::Room2Client* rooms2,
                    const OnlineSettings& settings, game_menu& menu, std::uint64_t ticks, double clock_ms)
{
    const bool interrupted = o.session && o.session->interrupted;
    // The wait applies only while something is shown; with an empty panel each call goes on, so a
    // new match appears at once.
    if (panel.stats_shown && ticks - panel.stats_at <= 249 && n.interrupted == interrupted)
        return;
    if (panel.test_behind == -1) {
        const char* v = std::getenv("ZK4PLAY_TEST_BEHIND");
        // -2 records that the variable was looked up and not set, which keeps getenv from running
        // again. Text that isn't a number reads as 0 and forces no warning.
        panel.test_behind = v ? std::max(std::atoi(v), 0) : -2;
    }
    // A guest asks the lobby for its match's watcher count only while the
    // panel shows it.
    if (o.feed_side)
        o.feed_side->count_shown_at = o.now;
    bool shown = false;
    if (o.phase == 4) {
        const zknet::watch::Viewer* v = o.watcher ? o.watcher->viewer.get() : nullptr;
        // Until the viewer has caught up, shown stays false and the net line is cleared.
        if (v && o.watcher->watch_caught_up) {
            clear(n);
            n.watching = true;
            n.name = tr::str(tr::CELL_WATCHING);
            // A Rooms 2 table's match shows its score once somebody has won.
            if (!(rooms2 && rooms2->room()) || v->status[0] != 0 || v->status[1] != 0)
                n.score_line = o.player_name(0) + "  " + std::to_string(v->status[0]) + "\u2013" +
                               std::to_string(v->status[1]) + "  " + o.player_name(1);
            show_next(n, rooms2);
            n.watchers = o.watchers_shown();
            n.quality = v->state == 4 ? 1 : 0;
            shown = true;
        }
    } else if (o.phase == 3) {
        // The grading lives in the panel because its windows and timers span many refreshes, while
        // the record is cleared on each one.
        shown = fill_match_stats(n, panel.grading, o, settings.connection == 2, clock_ms,
                                 panel.test_behind >= 0 ? panel.test_behind : -1);
        if (shown)
            show_next(n, rooms2);
    }
    panel.stats_shown = shown;
    panel.stats_at = ticks;
    if (shown)
        menu.show_net_stats();
    else
        menu.set_net_text("");
}
