// The match's statistics lines and the automatic input delay: the delay
// follows the ping and the jitter, rises quickly when the connection needs
// it or frames keep being held back, and falls slowly, best between rounds.
#include "online/online.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A frame's save and run over this many milliseconds on average marks this
// machine as slow.
constexpr double SLOW_FRAME_MS = 7.0;
// Before this frame the handshake's delay stands.
constexpr uint32_t FIRST_CHOICE_FRAME = 120;
// A round changed this few frames ago: the players are between rounds.
constexpr int32_t BETWEEN_ROUNDS_FRAMES = 89;
constexpr double RAISE_AFTER_MS = 2000;
constexpr double LOWER_AFTER_MS = 3000;
constexpr double HELD_WINDOW_MS = 3000;
constexpr double HELD_WARM_MS = 15000;
constexpr double HELD_FLOOR_MS = 15000;
constexpr double HELD_RULE_OFF_MS = 120000;
constexpr double STATS_EVERY_MS = 10000;

} // namespace

void Online::match_statistics()
{
    zknet::Session& s = *session;
    if (now - stats_at < STATS_EVERY_MS)
        return;
    if (stats_at > 0) {
        unsigned long long rollbacks = s.rollbacks - stats_base.rollbacks;
        double average = rollbacks ? double(s.frames_rerun - stats_base.frames_rerun) / double(rollbacks) : 0.0;
        std::fprintf(stderr,
            "online: frame %u, ping %.0f ms, delay %d, %llu rollbacks (%.1f frames on average, %d the most in the "
            "last second), %llu stalls for the other side, %llu waits to keep in time, %.1f frames ahead%s%s\n",
            unsigned(s.frames_run), s.ping_ms, s.config.input_delay, rollbacks, average, s.max_rollback_1s,
            static_cast<unsigned long long>(s.stalls - stats_base.stalls),
            static_cast<unsigned long long>(s.time_waits - stats_base.time_waits), s.ahead,
            room_link && room_link->via_relay() ? ", through a relay" : "", "");
        uint64_t n = s.steps - stats_base.steps;
        if (n > 0) {
            double save = (s.save_ms_total - stats_base.save_ms) / double(n);
            double run = (s.run_ms_total - stats_base.run_ms) / double(n);
            double rerun = (s.rerun_ms_total - stats_base.rerun_ms) / double(n);
            double hash = (s.hash_ms_total - stats_base.hash_ms) / double(n);
            std::fprintf(stderr,
                "online: a frame's step %.2f ms on average, %.1f the worst: its save %.2f, its frame %.2f, frames run "
                "again %.2f, the desync check %.2f; of late a step %.2f, a frame run again %.2f: %d frames can be run "
                "again here, %d there\n",
                save + run + rerun + hash, s.worst_step_ms, save, run, rerun, hash, s.recent_step_ms, s.recent_rerun_ms,
                zknet::rerun_capacity(delay.slow, delay.frame_ms, s), s.peer_rerun_capacity);
        }
    }
    s.worst_step_ms = 0;
    stats_base.rollbacks = s.rollbacks;
    stats_base.frames_rerun = s.frames_rerun;
    stats_base.stalls = s.stalls;
    stats_base.time_waits = s.time_waits;
    stats_base.steps = s.steps;
    stats_base.save_ms = s.save_ms_total;
    stats_base.run_ms = s.run_ms_total;
    stats_base.rerun_ms = s.rerun_ms_total;
    stats_base.hash_ms = s.hash_ms_total;
    stats_at = now;
}

void Online::set_delay(int32_t n)
{
    int32_t cur = session->config.input_delay;
    session->config.input_delay = std::min(n, 15);
    online_log((delay_chosen ? "input delay " + std::to_string(cur) + " to " : std::string("Auto input delay ")) +
        std::to_string(n) + " (" + delay_reason + ")");
    delay_chosen = true;
}

void Online::automatic_delay()
{
    zknet::Session& s = *session;
    const int32_t cur = s.config.input_delay;
    const uint32_t f = s.frames_run;
    char reason[160];

    if (!delay_chosen)
        delay.slow = s.steps > 0 && (s.save_ms_total + s.run_ms_total) / double(s.steps) > SLOW_FRAME_MS;
    if (tally.rounds != round_mark[0]) {
        round_mark[0] = tally.rounds;
        round_mark[1] = int32_t(f);
    }
    between_rounds = round_mark[0] > 0 && int64_t(f) - round_mark[1] <= BETWEEN_ROUNDS_FRAMES;
    if (f <= FIRST_CHOICE_FRAME || s.ping_ms <= 0)
        return;

    // Half the round trip plus the jitter, in frames, less what this side's
    // peer can make up by running frames again.
    int32_t k = s.peer_rerun_capacity < 0 ? 2 : std::min<int32_t>(s.peer_rerun_capacity, 3);
    auto wanted = [&](double ping) {
        int32_t low = ping >= delay.frame_ms ? 1 : 0;
        int32_t d = int32_t(std::ceil((0.5 * ping + s.jitter_ms) / delay.frame_ms)) - k;
        return std::clamp(d, low, 15);
    };
    const int32_t d = wanted(s.ping_ms);
    if (held_target - 1 > d)
        floor_until = 0;
    const int32_t floor = floor_until > now ? floor_delay : 0;
    const int32_t want = std::max(floor, d);

    if (!delay_started) {
        held_mark = s.stalls;
        held_window_at = warm_since = now;
        delay_started = true;
        std::snprintf(reason, sizeof reason, "ping %.0f ms, jitter %.0f ms%s", s.ping_ms, s.jitter_ms,
            delay.slow ? ", a slow frame here" : "");
        delay_reason = reason;
        if (cur != want) {
            set_delay(want);
        } else if (!delay_chosen) {
            online_log("Auto input delay " + std::to_string(cur) + " (" + delay_reason + ")");
            delay_chosen = true;
        }
        return;
    }

    // A raise waits for 2 s of need and goes to the least delay wanted in them.
    if (cur < want) {
        if (raise_since < 0) {
            raise_since = now;
            raise_min = want;
        } else {
            raise_min = std::min(raise_min, want);
        }
        if (now - raise_since >= RAISE_AFTER_MS && std::max(cur, pending_delay) < raise_min) {
            pending_delay = raise_min;
            std::snprintf(reason, sizeof reason, "ping %.0f ms, jitter %.0f ms, for 2 s", s.ping_ms, s.jitter_ms);
            delay_reason = reason;
            raise_min = want;
            raise_since = now;
        }
    } else {
        raise_since = -1;
    }

    // Frames held back for the other side, counted in windows of 3 s: two
    // busy windows in a row raise the delay by one, and that raise is then
    // measured over two windows to see whether it helped.
    if (now - held_window_at >= HELD_WINDOW_MS) {
        held_window_at = now;
        uint64_t held = s.stalls - held_mark;
        held_mark = s.stalls;
        bool many = held > 9;
        if (held_measuring) {
            held_measured += held;
            ++held_windows;
            if (held_windows >= 2) {
                held_measuring = false;
                if (held_measured * 10 >= held_burst * 14) {
                    floor_until = 0;
                    ++held_bursts;
                    held_rule_off_until = held_bursts > 1 ? 1e300 : now + HELD_RULE_OFF_MS;
                }
            }
        }
        if (now - warm_since >= HELD_WARM_MS && now >= held_rule_off_until && !held_measuring && many && held_many &&
            cur < std::min(d + 2, 15)) {
            if (cur < pending_delay) {
                held_many = true;
            } else {
                held_target = d;
                held_windows = 0;
                held_measured = 0;
                pending_delay = floor_delay = cur + 1;
                held_measuring = true;
                held_burst = held;
                floor_until = now + HELD_FLOOR_MS;
                std::snprintf(reason, sizeof reason, "%llu frames held back in 3 s",
                    static_cast<unsigned long long>(held));
                delay_reason = reason;
                held_many = many;
            }
        } else {
            held_many = many;
        }
    }

    // Up one frame at a time, at most every 6 frames; down after 3 s of a
    // lower need, straight to it between rounds, else a frame a second.
    if (cur < pending_delay) {
        lower_since = -1;
        if (int64_t(f) - last_change_frame > 5) {
            last_change_frame = int32_t(f);
            set_delay(cur + 1);
        }
        return;
    }
    pending_delay = -1;
    int32_t d2 = std::max(wanted(1.1 * s.ping_ms), floor);
    if (cur <= d2) {
        lower_since = -1;
        return;
    }
    if (lower_since < 0)
        lower_since = now;
    if (now - lower_since < LOWER_AFTER_MS)
        return;
    if (!between_rounds && now - lower_logged_at < 1000)
        return;
    lower_logged_at = now;
    std::snprintf(reason, sizeof reason, "ping %.0f ms, jitter %.0f ms%s", s.ping_ms, s.jitter_ms,
        between_rounds ? ", between rounds" : "");
    delay_reason = reason;
    set_delay(between_rounds ? d2 : cur - 1);
}
