// The board's event scheduler.
#include "board/scheduler.h"

#include <algorithm>

namespace orvex2 {

namespace {

// A due time of kIdle would read as idle; such an event is moved to time 0.
uint32_t due_time(uint32_t t) { return t == kIdle ? 0 : t; }

} // namespace

// Re-aims `countdown` and `next_event_at` at the nearest pending slot without moving the current
// time. With nothing pending, the target is one emulated second ahead.
void Scheduler::find_earliest()
{
    uint32_t t = now();
    uint32_t best = static_cast<uint32_t>(kCyclesPerSecond);
    bool any = false;
    for (const Slot& s : slots) {
        if (s.due == kIdle)
            continue;
        // Unsigned subtraction gives the distance even across the wrap: due 0x10 at time
        // 0xFFFFFFF0 is 0x20 cycles away.
        uint32_t d = s.due - t;
        if (!any || d < best) {
            best = d;
            any = true;
        }
    }
    // `time()` is worked out from both fields, so it must be read before either is overwritten.
    uint64_t at = time();
    countdown = static_cast<int32_t>(best);
    next_event_at = at + best;
}

int Scheduler::schedule(int slot, int delay)
{
    Slot& s = slots[slot];
    uint32_t t = now();
    s.base = t;
    s.due = delay == -1 ? kIdle : due_time(t + static_cast<uint32_t>(delay));
    find_earliest();
    return countdown;
}

uint64_t Scheduler::run_due()
{
    // The current time less one slice: an event 48 cycles late lies 400 past `start` and runs.
    uint32_t start = static_cast<uint32_t>(next_event_at - kSliceCycles - static_cast<int64_t>(countdown));
    for (Slot& s : slots) {
        if (s.due == kIdle || s.due - start > static_cast<uint32_t>(kSliceCycles))
            continue;
        uint32_t t = now();
        uint32_t due = s.due, old_base = s.base;
        // Idle before the call, so a handler that arms its own slot and returns 0 keeps that
        // setting.
        s.due = kIdle;
        s.base = t;
        if (!s.handler)
            continue;
        int late = static_cast<int>(t - due);
        int period = static_cast<int>(due - old_base);
        int r = s.handler(period, late);
        if (r <= 0)
            continue;
        t = now();
        s.base = t;
        // Taking off the lateness stops drift: 1000 asked for, 48 late, gives 952.
        s.due = due_time(t + static_cast<uint32_t>(std::max(r - late, 0)));
        find_earliest();
    }
    find_earliest();
    return next_event_at;
}

void Scheduler::clear()
{
    countdown = 0;
    next_event_at = 0;
    for (Slot& s : slots)
        s.base = s.due = kIdle;
}

} // namespace orvex2
