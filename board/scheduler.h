// The board's event scheduler: 18 numbered slots counted in SH-4 cycles.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace orvex2 {

// 200,000,000 SH-4 cycles to the emulated second; the CPU ticks the board
// once per 448-cycle slice.
inline constexpr int64_t kCyclesPerSecond = 200000000;
inline constexpr int32_t kSliceCycles = 448;
inline constexpr int kSchedulerSlots = 18;
inline constexpr uint32_t kIdle = 0xFFFFFFFF;

// Slot numbers. Each slot belongs to one device; the numbers are part of
// the save state.
enum SchedulerSlot : int {
    kSlotRenderDone = 1,
    kSlotScanline = 2,
    kSlotQuarnCopy = 3,
    kSlotClock = 4,
    kSlotSound = 5,
    kSlotCartridgeDma = 7,
    kSlotSerialBus = 8,
    kSlotScifTransmit = 11,
    kSlotScifPort = 12,
    kSlotTimer0 = 13,  // 14 and 15 for timer channels 1 and 2
    kSlotDimm = 17,
};

struct Scheduler {
    // (period, late) -> the delay to the next call, or 0 or less to stay idle.
    using Handler = std::function<int(int period, int late)>;

    struct Slot {
        Handler handler;
        uint32_t base = kIdle;
        uint32_t due = kIdle;  // kIdle: nothing pending
    };

    int32_t countdown = 0;       // cycles to the earliest pending event
    uint64_t next_event_at = 0;  // the cycle count at which it falls due
    std::array<Slot, kSchedulerSlots> slots;

    // The current time; comparisons are made relative to it, so the wrap
    // after 2^32 cycles does not matter.
    uint32_t now() const { return static_cast<uint32_t>(time()); }
    // The same time without the wrap, for devices that count cycles over
    // longer spans (the on-chip timers).
    uint64_t time() const { return next_event_at - static_cast<int64_t>(countdown); }

    // Arms `slot` `delay` cycles from now; -1 makes it idle.
    int schedule(int slot, int delay);
    // Runs every event that fell due in the slice that has just ended.
    uint64_t run_due();
    // One slice has passed.
    void tick()
    {
        countdown -= kSliceCycles;
        if (countdown < 0)
            run_due();
    }
    // Times back to power-on; the handlers stay.
    void clear();

    bool pending(int slot) const { return slots[slot].due != kIdle; }

private:
    void find_earliest();
};

} // namespace orvex2
