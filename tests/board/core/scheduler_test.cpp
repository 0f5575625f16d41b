// The event scheduler: arming, running due events in slot order, lateness
// and the 32-bit wrap of the current time.
#include "board/scheduler.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using orvex2::Scheduler;

// One handler invocation as a test sees it: the two arguments the scheduler passed, plus its
// current time read inside the call, so a test can check when a handler ran as well as how often.
struct Call {
    int slot;
    int period;
    int late;
    uint32_t now;
};

// A scheduler whose handlers log their calls and return the given delays.
struct Logged {
    // The handlers capture this, so a Logged object must stay where it was built; a copy's
    // handlers would still log into the original.
    Scheduler s;
    std::vector<Call> calls;
    // With the default of 0 a handler does not re-arm its slot, so an event runs once unless a
    // test sets a delay here.
    int returns[orvex2::kSchedulerSlots] = {};

    Logged()
    {
        for (int i = 0; i < orvex2::kSchedulerSlots; ++i)
            s.slots[i].handler = [this, i](int period, int late) {
                calls.push_back({i, period, late, s.now()});
                return returns[i];
            };
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            s.tick();
    }
};

TEST(Scheduler, NothingPendingCountsASecondAndFindsNothing)
{
    Logged l;
    // A delay of -1 idles the slot. With nothing pending, the countdown falls back to its ceiling
    // of 200,000,000 cycles.
    EXPECT_EQ(l.s.schedule(3, -1), 200000000);
    l.ticks(3);
    EXPECT_EQ(l.s.countdown, 200000000 - 3 * 448);
    l.s.run_due();
    EXPECT_TRUE(l.calls.empty());
    EXPECT_EQ(l.s.countdown, 200000000);
}

TEST(Scheduler, IdlingASlotRecomputesFromTheOthers)
{
    Logged l;
    l.s.schedule(4, 1000);
    l.s.schedule(6, 5000);
    EXPECT_EQ(l.s.countdown, 1000);
    // Slot 4 held the nearest event, so idling it must move the countdown on to slot 6, from 1000
    // to 5000.
    l.s.schedule(4, -1);
    EXPECT_FALSE(l.s.pending(4));
    EXPECT_EQ(l.s.countdown, 5000);
    EXPECT_EQ(l.s.next_event_at, 5000u);
}

TEST(Scheduler, DelayZeroRunsAtTheNextTickWithPeriodZeroAndLateASlice)
{
    Logged l;
    l.ticks(2);  // current time 896
    l.s.schedule(9, 0);
    l.s.tick();
    ASSERT_EQ(l.calls.size(), 1u);
    EXPECT_EQ(l.calls[0].slot, 9);
    EXPECT_EQ(l.calls[0].period, 0);
    // Armed at 896 with no delay, the event is due at once but is only looked at when the next
    // slice ends at 1344, hence 448 late.
    EXPECT_EQ(l.calls[0].late, 448);
    EXPECT_EQ(l.calls[0].now, 3u * 448);
    EXPECT_FALSE(l.s.pending(9));
}

TEST(Scheduler, ADueTimeOfAllOnesIsArmedAtZero)
{
    Logged l;
    l.s.next_event_at = 0x100000000ull;
    // The current time is next_event_at minus countdown, so setting both fields places the clock
    // anywhere without ticking there.
    l.s.countdown = 0x7FFFFFFF;  // now = 0x80000001
    l.s.schedule(5, 0x7FFFFFFE);  // 0x80000001 + 0x7FFFFFFE = 0xFFFFFFFF
    EXPECT_EQ(l.s.slots[5].due, 0u);
    EXPECT_TRUE(l.s.pending(5));
}

TEST(Scheduler, SameSliceEventsRunInSlotOrderInOnePass)
{
    Logged l;
    l.s.schedule(12, 100);
    l.s.schedule(3, 100);
    l.s.schedule(7, 300);
    l.s.tick();
    ASSERT_EQ(l.calls.size(), 3u);
    EXPECT_EQ(l.calls[0].slot, 3);
    EXPECT_EQ(l.calls[1].slot, 7);
    // Slot number decides the order, not due time: slot 12 was due at 100, yet runs after slot 7,
    // due at 300.
    EXPECT_EQ(l.calls[2].slot, 12);
    EXPECT_EQ(l.calls[0].late, 348);
    EXPECT_EQ(l.calls[1].late, 148);
}

TEST(Scheduler, PeriodicHandlersAreShortenedByTheirLateness)
{
    struct Case {
        int returns;
        int first_delay;  // the first call is 448 - first_delay cycles late
        uint32_t next_due;
        bool runs_at_next_tick;
    } cases[] = {
        {4535, 348, 448 + 4435, false},
        {300, 0, 448, true},  // 448 late: armed for 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.returns);
        Logged l;
        l.returns[5] = c.returns;
        l.s.schedule(5, c.first_delay);
        l.s.tick();
        ASSERT_EQ(l.calls.size(), 1u);
        EXPECT_EQ(l.calls[0].late, 448 - c.first_delay);
        // The lateness comes off the returned delay: 4535 - 100 leaves 4435 from time 448. For 300
        // - 448 the result would be negative, so the event is due immediately, at 448.
        EXPECT_EQ(l.s.slots[5].due, c.next_due);
        EXPECT_EQ(l.s.slots[5].base, 448u);
        l.s.tick();
        EXPECT_EQ(l.calls.size(), c.runs_at_next_tick ? 2u : 1u);
    }
}

TEST(Scheduler, AHandlerArmingAHigherSlotSeesItRunInTheSamePass)
{
    Logged l;
    // This replaces the logging handler; its period and lateness are logged as plain zeros, and
    // only slot and time matter here.
    l.s.slots[4].handler = [&](int, int) {
        l.calls.push_back({4, 0, 0, l.s.now()});
        l.s.schedule(10, 0);  // higher: same pass
        l.s.schedule(2, 0);   // lower: next tick
        return 0;
    };
    l.s.schedule(4, 10);
    l.s.tick();
    ASSERT_EQ(l.calls.size(), 2u);
    EXPECT_EQ(l.calls[1].slot, 10);
    l.s.tick();
    ASSERT_EQ(l.calls.size(), 3u);
    EXPECT_EQ(l.calls[2].slot, 2);
    EXPECT_EQ(l.calls[2].now, 896u);
}

TEST(Scheduler, TheCurrentTimeWrapsWithoutDisturbingPendingEvents)
{
    Logged l;
    l.s.next_event_at = 0x100000000ull - 3 * 448;  // three slices before the wrap
    l.s.countdown = 0;
    l.s.schedule(8, 1500);
    // The clock stands 1344 cycles before the wrap, so 1500 - 1344 = 156, or 0x9C. That is
    // numerically below the current time, yet the event must not run early.
    EXPECT_EQ(l.s.slots[8].due, 0x9Cu);
    l.ticks(3);  // the third ends exactly at the wrap
    EXPECT_TRUE(l.calls.empty());
    EXPECT_EQ(l.s.now(), 0u);
    l.ticks(1);
    ASSERT_EQ(l.calls.size(), 1u);
    EXPECT_EQ(l.calls[0].now, 0x1C0u);
    EXPECT_EQ(l.calls[0].period, 1500);
    EXPECT_EQ(l.calls[0].late, 0x1C0 - 0x9C);
    // time() keeps the full 64-bit count, while now() shows only the low 32 bits, 0x1C0.
    EXPECT_EQ(l.s.time(), 0x1000001C0ull);
}

TEST(Scheduler, ClearKeepsHandlersAndIdlesEverySlot)
{
    Logged l;
    l.s.schedule(1, 10);
    l.ticks(5);
    l.s.clear();
    EXPECT_EQ(l.s.countdown, 0);
    EXPECT_EQ(l.s.next_event_at, 0u);
    for (const auto& slot : l.s.slots) {
        EXPECT_EQ(slot.due, orvex2::kIdle);
        EXPECT_EQ(slot.base, orvex2::kIdle);
        // Handlers must survive clear(), since schedule() takes only a slot and a delay and could
        // not supply them again.
        EXPECT_TRUE(slot.handler);
    }
}

} // namespace
