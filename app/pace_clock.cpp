// The pacing clock.
#include "app/pace_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kNoLimit = 100000000.0;

void reset_audio(PaceClock& c)
{
    c.audio_depth = -1;
    c.extra_fields = 0;
    c.too_full = false;
    c.clock_factor = 1;
}

double screen_of(const PaceClock& c, const PaceInputs& in)
{
    if (!c.vsync_waits)
        return 1e9;
    return c.screen_rate > 0 ? c.screen_rate : in.display_refresh;
}

} // namespace

long long round_half_away(double v) { return std::llround(v); }

void audio_correction(PaceClock& c, const PaceInputs& in, std::uint64_t now)
{
    if (in.online_match || in.watching || !in.have_stream || in.lockstep || in.fast_forward || in.boot_unseen) {
        c.last_audio_time = now;
        reset_audio(c);
        return;
    }
    const double F = in.field_rate;
    double depth = in.queued_bytes * 0.25 / (44100.0 / F);
    if (c.audio_depth < 0) {
        c.audio_depth = depth;
    } else {
        double dt = static_cast<double>(now - c.last_audio_time) / 1e9;
        c.audio_depth += std::min(dt, 0.25) * 2 * (depth - c.audio_depth);
    }
    c.last_audio_time = now;
    // A device that takes more than the usual 1,024 frames at a time (SDL's
    // disk driver takes 2,048) leaves the queue that much lower just after
    // each take: the queue kept is raised by half the difference, so that
    // its lowest point stays where the usual device's is, and neither the
    // dry-queue fields nor a held field (the picture backlog) come of the
    // device's own takes.
    const double usual = 1024 / (44100.0 / F);
    const double target = 3 + std::max(0.0, in.device_fields - usual) / 2;
    double e = c.audio_depth - target;
    double k = std::fabs(e) > 3 ? 0.004 : 0.003;
    double correction = std::clamp(e * k, -0.01, 0.03);
    c.clock_factor = 1 - correction;
    c.extra_fields = depth < 1 ? static_cast<int>(std::ceil(2 - depth)) : 0;
    c.too_full = depth > F * 0.3;
}

TurnPlan timing_step(PaceClock& c, const PaceInputs& in, std::uint64_t& now, const Sleeper& sleep)
{
    TurnPlan plan;
    const double F = in.field_rate;
    double limit = in.rate_limit >= kNoLimit ? 4 * F : in.rate_limit;
    double target = std::min(limit, screen_of(c, in));
    if (c.measured_period > 0) {
        double measured = 1 / c.measured_period;
        if (c.vsync_waits && std::fabs(measured / target - 1) < 0.02)
            target = measured;
    }
    if (c.long_interval > 0 && 1 / c.long_interval < 0.95 * target)
        target = 1 / c.long_interval;

    const bool smooth = in.smooth_motion && !in.online_match && !in.drawing_busy && !in.lockstep &&
                        !in.fast_forward && target >= 0.9 * F;
    if (smooth) {
        double rate = std::min(target, 4 * F);
        c.smooth_picture_rate.store(rate);
        int ppf = std::clamp(static_cast<int>(rate / F + 0.15), 1, 4);
        if (ppf != c.pictures_per_field.load())
            c.pictures_per_field.store(ppf);
        if (!c.vsync_waits && in.rate_limit >= kNoLimit) {
            std::uint64_t deadline =
                c.last_turn_time + static_cast<long long>((1 - c.picture_carry) / rate * 1e9);
            if (deadline > now)
                now = std::max(sleep(deadline), deadline);
        }
        if (now >= c.field_deadline) {
            const long long period = static_cast<long long>(1e9 / (F * c.clock_factor));
            int count = 0;
            while (c.field_deadline <= now) {
                c.field_deadline += static_cast<std::uint64_t>(period);
                ++count;
            }
            if (count >= 7) {
                count = 1;
                c.field_deadline = now + static_cast<std::uint64_t>(period);
            }
            plan.fields_due = count;
        }
        double interval = static_cast<double>(now - c.last_turn_time) / 1e9;
        c.turn_interval += (std::min(0.25, interval) - c.turn_interval) * 0.05;
        // The loop's own pace: it starts at the picture period, and a turn
        // counts at most twice the pace so far, so that neither a long first
        // turn nor one stall (a stall's fields are forgiven anyway) takes
        // the picture rate down for seconds, where every tenth turn would
        // be due no picture and the next picture would wait as a backlog.
        if (interval < 0.25)
            c.long_interval = c.long_interval == 0
                                  ? 1 / rate
                                  : c.long_interval + (std::min(interval, 2 * c.long_interval) - c.long_interval) * 0.01;
        long long n = round_half_away(c.turn_interval * rate);
        if (n >= 1 && std::fabs(c.turn_interval * rate - static_cast<double>(n)) < 0.12 && interval < 0.25) {
            double whole = static_cast<double>(std::max(round_half_away(rate * interval), 1LL)) / rate;
            c.real_time += interval;
            double d = c.real_time - c.presented_time;
            if (std::fabs(d - whole) <= 2 / rate)
                d = (d - whole) * 0.1 + whole;
            interval = std::max(d, 0.0);
            c.presented_time += interval;
            if (c.presented_time > 1000000) {
                c.real_time -= c.presented_time;
                c.presented_time = 0;
            }
        } else {
            c.real_time = 0;
            c.presented_time = 0;
        }
        c.last_turn_time = now;
        // Rounded, not cut: turns that come at the picture rate, each a
        // little early or late, would otherwise sit on the count's edge
        // whenever the carry is near 0, each early one due no picture.
        double x = rate * interval + c.picture_carry;
        plan.pictures_due = static_cast<int>(std::floor(x + 0.5));
        c.picture_carry = x - plan.pictures_due;
        if (plan.pictures_due >= 7)
            plan.pictures_due = 1;
        c.picture_phase = 0;
        plan.backlog_allowed = c.pictures_per_field.load();
        return plan;
    }

    c.smooth_picture_rate.store(0);
    double lim = in.rate_limit < kNoLimit ? in.rate_limit : in.display_refresh;
    double scr = screen_of(c, in);
    int ppf = in.smooth_motion && !in.online_match ? std::clamp(static_cast<int>(std::min(lim, scr) / F + 0.15), 1, 4)
                                                   : 1;
    if (ppf != c.pictures_per_field.load()) {
        c.pictures_per_field.store(ppf);
        c.picture_phase = 0;
    }
    const int per = in.drawing_busy ? 1 : ppf;
    c.last_turn_time = now;
    const long long period = static_cast<long long>(1e9 / (F * c.clock_factor) / per);
    // A picture that came late (a slow field, the drawing's slow first
    // pictures) is followed by the next one on time: the queue holds one
    // more than the turns take, and the screen stays a picture behind the
    // game until the backlog rule drops one. Without a screen to wait for,
    // the late picture goes out in a turn of its own, halfway to the next
    // field's, which grants no field and leaves the field clock as it was.
    // A turn that comes after its field's time (the turn before took long)
    // still gives it that turn, unless it is half a field late or more: its
    // field then runs a turn later, with the sound queued well ahead of it.
    const long long field_period = static_cast<long long>(1e9 / (F * c.clock_factor));
    if (in.picture_waiting && !c.vsync_waits && !in.lockstep && !in.fast_forward && !in.online_match &&
        !in.watching && now < c.field_deadline + static_cast<std::uint64_t>(field_period / 2)) {
        const std::uint64_t halfway = c.field_deadline - static_cast<std::uint64_t>(field_period / 2);
        if (halfway > now)
            now = std::max(sleep(halfway), halfway);
        c.last_turn_time = now;
        c.picture_carry = 0;
        c.long_interval = 0;
        plan.pictures_due = 1;
        return plan;
    }
    if (c.vsync_waits && now < c.field_deadline) {
        plan.pictures_due = 0;
        plan.fields_due = 0;
    } else {
        if (!c.vsync_waits && c.field_deadline > now) {
            std::uint64_t deadline = c.field_deadline;
            now = std::max(sleep(deadline), deadline);
        }
        do {
            ++plan.pictures_due;
            c.field_deadline += static_cast<std::uint64_t>(period);
            if (++c.picture_phase >= per) {
                c.picture_phase = 0;
                ++plan.fields_due;
            }
        } while (c.field_deadline <= now);
        if (plan.pictures_due > 6 * per) {
            plan.pictures_due = per;
            c.field_deadline = now + static_cast<std::uint64_t>(period);
            c.picture_phase = 0;
            plan.fields_due = 1;
        }
    }
    c.picture_carry = 0;
    c.long_interval = 0;
    if (in.lockstep) {
        plan.pictures_due = 1;
        plan.fields_due = 1;
        c.picture_phase = 0;
    }
    plan.backlog_allowed = 0;
    return plan;
}

void fields_of_turn(PaceClock& c, TurnPlan& plan, const PaceInputs& in, std::uint64_t& now, const Sleeper& sleep)
{
    plan.fields_due = c.too_full ? 0 : std::max(plan.fields_due, c.extra_fields);
    if (!in.online_match && !in.watching && (in.menu_open || in.boot_unseen || in.paused)) {
        // Nothing runs: the loop must not spin.
        if (!c.vsync_waits)
            now = sleep(now + 16000000);
        plan.fields_due = 0;
        plan.pictures_due = 0;
        c.field_deadline = now;
    }
}

void frame_limit(PaceClock& c, double L, double display_refresh, std::uint64_t now, const Sleeper& sleep)
{
    if (L >= kNoLimit || (c.vsync_waits && L >= 0.95 * display_refresh) || L <= 0) {
        c.limit_deadline = now;
        return;
    }
    const std::uint64_t period = static_cast<std::uint64_t>(1e9 / L);
    if (!c.limit_started || c.limit_deadline + period < now) {
        c.limit_deadline = now;
        c.limit_started = true;
    }
    if (c.limit_deadline > now)
        sleep(c.limit_deadline);
    c.limit_deadline += period;
}

void measure_refresh(PaceClock& c, std::uint64_t now, std::uint64_t present_ns, bool menu_open,
                     double display_refresh)
{
    double dt = c.previous_turn_end ? static_cast<double>(now - c.previous_turn_end) / 1e9 : 0;
    c.previous_turn_end = now;
    if (c.vsync_waits) {
        if (dt > 0 && dt < 0.25 && !menu_open) {
            c.smoothed_turn += (dt - c.smoothed_turn) * 0.05;
            c.smoothed_present += (static_cast<double>(present_ns) / 1e9 - c.smoothed_present) * 0.05;
            double rate = c.smooth_picture_rate.load() > 0 ? c.smooth_picture_rate.load()
                          : c.screen_rate > 0               ? c.screen_rate
                                                            : display_refresh;
            double k = static_cast<double>(std::max(round_half_away(rate * dt), 1LL));
            if (std::fabs(rate * dt - k) < 0.25)
                c.measured_period = c.measured_period == 0 ? dt / k
                                                           : c.measured_period + 0.01 * (dt / k - c.measured_period);
        }
    } else {
        c.measured_period = 0;
    }
    if (now - c.last_check < 1000000000ull && c.last_check != 0)
        return;
    c.last_check = now;
    const double R = display_refresh;
    if (!c.vsync_waits) {
        c.screen_rate = 0;
        return;
    }
    double e = c.smoothed_turn * R;
    double k = static_cast<double>(std::max(round_half_away(e), 1LL));
    double p = R / k;
    if (c.smoothed_turn <= 0) {
        c.screen_rate = 0;
    } else if (c.screen_rate != 0) {
        if (e < 1.3) {
            c.lockout_deadline = now + 30000000000ull;
            std::fprintf(stderr, "the screen takes a picture each refresh (%.0f Hz)\n", R);
            c.screen_rate = 0;
        } else if (p != c.screen_rate) {
            std::fprintf(stderr, "the screen takes %.0f pictures a second\n", p);
            c.screen_rate = p;
        }
    } else if (k >= 2 && c.smoothed_present > 0.4 * c.smoothed_turn && now >= c.lockout_deadline) {
        if (++c.suspect_seconds >= 2) {
            std::fprintf(stderr,
                         "the screen takes %.0f pictures a second, not %.0f? (Low Power Mode, say): one a field to "
                         "see\n",
                         p, R);
            c.screen_rate = p;
            c.suspect_seconds = 0;
        }
    } else {
        c.suspect_seconds = 0;
    }
}
