// A pair of CPUs on flat memory for recompiler tests: one runs with the recompiler, one is the interpreter's reference.
#pragma once

#include "tests/sh4rec/lockstep.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace rectest {

inline constexpr uint32_t kRamBase = 0x0C000000;
inline constexpr uint32_t kRamSize = 0x2000000;

// System RAM in every mirror the CPU's direct path knows, the store queues
// as the board has them, and elsewhere a sparse memory that reads a value
// made from the address until written. Writes into RAM through the bus are
// reported to the recompiler, as the board does.
class FlatBus : public sh4::Bus {
public:
    FlatBus();
    ~FlatBus() override;
    FlatBus(const FlatBus&) = delete;
    FlatBus& operator=(const FlatBus&) = delete;

    uint16_t fetch16(uint32_t a) override { return static_cast<uint16_t>(get(a, 2)); }
    uint8_t read8(uint32_t a) override { return static_cast<uint8_t>(get(a, 1)); }
    uint16_t read16(uint32_t a) override { return static_cast<uint16_t>(get(a, 2)); }
    uint32_t read32(uint32_t a) override { return get(a, 4); }
    uint64_t read64(uint32_t a) override { return get(a, 4) | (uint64_t{get(a + 4, 4)} << 32); }
    void write8(uint32_t a, uint8_t v) override { put(a, v, 1); }
    void write16(uint32_t a, uint16_t v) override { put(a, v, 2); }
    void write32(uint32_t a, uint32_t v) override { put(a, v, 4); }
    void write64(uint32_t a, uint64_t v) override
    {
        put(a, static_cast<uint32_t>(v), 4);
        put(a + 4, static_cast<uint32_t>(v >> 32), 4);
    }
    void flush_store_queue(uint32_t a, const uint32_t* data) override;
    void tick() override;

    uint8_t* ram;
    sh4::Cpu* cpu = nullptr;
    // Called at every tick, like a device event.
    std::function<void(FlatBus&, int64_t tick)> on_tick;
    int64_t ticks = 0;
    // Slices left before the run stops; each tick counts one.
    int64_t slices_left = 0;
    // Called at every write outside RAM and the store queues, like a
    // device register's write.
    std::function<void(FlatBus&, uint32_t address)> on_device_write;
    // The same for every read outside RAM and the store queues.
    std::function<void(FlatBus&, uint32_t address)> on_device_read;
    // When set, a queue flush writes its 32 bytes into system RAM at the
    // same offset, as the board does with the queues pointed at RAM;
    // otherwise it goes nowhere.
    bool queues_to_ram = false;

private:
    uint32_t get(uint32_t a, uint32_t size);
    void put(uint32_t a, uint32_t v, uint32_t size);
    std::unordered_map<uint32_t, uint8_t> other_;
};

// A CPU on its own flat bus, reset, in user mode with the FPU on.
struct Side {
    Side();
    void reset();
    FlatBus flat;
    LoggingBus bus{flat};
    sh4::Cpu cpu;
    void write16(uint32_t address, uint16_t v);
    void write32(uint32_t address, uint32_t v);
};

// Both sides with the same program and state, the recompiler seeded at
// `start`, compared in lock-step while the recompiling side runs
// `slices` slices through the CPU's own run loop.
struct Pair {
    Pair();
    // Back to the state after construction, for the next program: CPUs
    // reset, the code and data areas cleared.
    void clear();
    void load(uint32_t address, const std::vector<uint16_t>& code);
    // Copies the recompiling side's CPU state to the reference (their RAM
    // is kept alike by `load`).
    void mirror();
    // Builds at once from `start` and runs; returns the harness's verdict.
    bool run(uint32_t start, int64_t slices);

    std::unique_ptr<Side> rec_side = std::make_unique<Side>();
    std::unique_ptr<Side> ref_side = std::make_unique<Side>();
    // The RAM compared at the end, from offset 0.
    size_t compared_ram = kRamSize;
    std::vector<uint32_t> seed_addresses;
    sh4rec::Seeds seeds;
    std::unique_ptr<sh4rec::Rec> rec;
    std::unique_ptr<Lockstep> lockstep;
};

} // namespace rectest
