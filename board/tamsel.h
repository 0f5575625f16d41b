// The system bus and graphics interface chip: the system register table,
// the graphics core register file, the interrupt controller and the video
// timing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>

namespace sh4 {
struct Cpu;
}

namespace orvex2 {

struct Scheduler;

// Interrupt sources in the status words.
inline constexpr uint32_t kIntVblankIn = 1u << 3;
inline constexpr uint32_t kIntVblankOut = 1u << 4;
inline constexpr uint32_t kIntHblank = 1u << 5;
inline constexpr uint32_t kExtSound = 1u << 1;
inline constexpr uint32_t kExtRomBoard = 1u << 3;

class Tamsel {
public:
    struct Register {
        bool readable = false;
        bool writable = false;
        uint32_t write_mask = 0xFFFFFFFF;
        uint32_t fixed = 0;
        uint32_t value = 0;
        uint32_t reset_value = 0;
        // Handlers get the address as the bus passed it, mirror bits included.
        std::function<uint32_t(uint32_t address)> read;
        std::function<void(uint32_t address, uint32_t value)> write;
    };

    // Installed by the board: ends the current run of the CPU.
    std::function<void()> field_end_hook;
    // Installed by the serial bus for its transfers that start at VBLANK.
    std::function<void()> vblank_out_hook;
    // Installed by the display-list intake: (offset, value) -> true when the
    // write was consumed and must not be stored.
    std::function<bool(uint32_t offset, uint32_t value)> core_write_hook;

    // The graphics core register file, offset 0 = 0x5F8000.
    std::array<uint32_t, 8192> regs{};

    uint32_t normal = 0;
    uint32_t normal2 = 0;  // seen and cleared only through the bit-25 mirror
    uint32_t external = 0;
    uint32_t error = 0;
    // Level 2 normal, external, error; level 4 the same; level 6 the same.
    std::array<uint32_t, 9> masks{};

    // Accesses to nothing in the system register window, by address.
    std::map<uint32_t, uint64_t> unknown;
    // Keyed by address - 0x5F6800.
    std::map<uint32_t, Register> table;

    sh4::Cpu* cpu = nullptr;
    Scheduler* scheduler = nullptr;

    uint32_t cycles_per_line = 0;
    uint32_t cycles_per_field = 0;
    uint32_t lines_per_field = 0;
    uint32_t line = 0;
    uint32_t accumulator = 0;  // cycles since the start of `line`

    // Fills the register table. Other devices add their entries afterwards.
    void init();
    void reset();

    // Adds or replaces a plain register entry; returns it for handlers.
    Register& add(uint32_t address, bool readable, bool writable, uint32_t write_mask = 0xFFFFFFFF,
                  uint32_t fixed = 0, uint32_t reset_value = 0);
    // The stored value of an entry, or null when the table has none.
    uint32_t* value_of(uint32_t address);

    uint32_t read_system(uint32_t address);
    void write_system(uint32_t address, uint32_t value);
    uint32_t read_core(uint32_t address) const { return regs[(address & 0x7FFC) >> 2]; }
    void write_core(uint32_t address, uint32_t value);

    // Folds the status words and masks into the CPU's IRL requests 2, 4
    // and 6; returns the CPU's pending set.
    uint32_t update_interrupts();
    // Sets or clears bits of the first normal word (or both words).
    void raise_normal(uint32_t bits, bool both = false);
    void set_external(uint32_t bits, bool on);

    // The video timing that registers 0x044, 0x0D0 and 0x0D8 ask for.
    struct VideoTiming {
        uint32_t cycles_per_line;
        uint32_t cycles_per_field;
        uint32_t lines_per_field;
    };
    static VideoTiming video_timing(uint32_t clock_reg, uint32_t sync_reg, uint32_t timing_reg);

    void retime();
    uint32_t next_event_delay() const;
    // Scheduler slot 2: catches up the lines elapsed since it was armed.
    int scanline_tick(int period, int late);

    uint32_t reg(uint32_t offset) const { return regs[offset >> 2]; }
    void set_reg(uint32_t offset, uint32_t value) { regs[offset >> 2] = value; }
};

} // namespace orvex2
