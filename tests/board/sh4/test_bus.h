// A flat-memory SH-4 bus that records every transaction, and a CPU fixture on it.
#pragma once

#include "board/sh4/sh4.h"

#include <cfenv>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <vector>

namespace sh4test {

struct Access {
    enum Kind : uint8_t {
        Fetch, Read8, Read16, Read32, Read64, Write8, Write16, Write32, Write64, Flush, Tick
    };
    Kind kind;
    uint32_t address;
    uint64_t value;
    bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Access& a);

// Memory is flat: system RAM and its mirrors are the CPU's `ram` block, as
// on the board, so the bus and the direct path see the same bytes; every
// other address is a sparse byte store that reads 0 until written.
class TestBus : public sh4::Bus {
public:
    TestBus();
    ~TestBus() override;

    uint16_t fetch16(uint32_t address) override;
    uint8_t read8(uint32_t address) override;
    uint16_t read16(uint32_t address) override;
    uint32_t read32(uint32_t address) override;
    uint64_t read64(uint32_t address) override;
    void write8(uint32_t address, uint8_t value) override;
    void write16(uint32_t address, uint16_t value) override;
    void write32(uint32_t address, uint32_t value) override;
    void write64(uint32_t address, uint64_t value) override;
    void flush_store_queue(uint32_t address, const uint32_t data[8]) override;
    void tick() override;

    // Unrecorded access for setting up and checking memory.
    uint8_t peek(uint32_t address) const;
    void poke(uint32_t address, uint8_t value);
    uint32_t peek32(uint32_t address) const;
    void poke32(uint32_t address, uint32_t value);
    void poke16(uint32_t address, uint16_t value);

    uint8_t* ram() { return ram_; }

    // Every recorded transaction except ticks, which are only counted.
    std::vector<Access> log;
    int ticks = 0;
    // Called inside each tick, like the board's scheduler events.
    std::function<void(int tick)> on_tick;
    uint32_t flushed[8] = {};

private:
    uint8_t* ram_;
    std::unordered_map<uint32_t, uint8_t> other_;
};

inline constexpr uint32_t RAM = 0x0C000000;

// A reset CPU on a TestBus with its own system RAM.
class Machine {
public:
    Machine();

    // Writes the opcodes from `address` on and points `pc` there.
    void load(uint32_t address, std::initializer_list<uint16_t> code);
    void load(uint32_t address, const std::vector<uint16_t>& code);
    // Runs the run loop until `count` instructions have completed, then
    // ends the slice (one tick, one interrupt check). `costs` receives the
    // cycles each instruction charged.
    void run(int count);
    // Runs until `pc` reaches `address` or `limit` instructions have run.
    void run_to(uint32_t address, int limit = 100000);

    TestBus bus;
    sh4::Cpu cpu;
    std::vector<int> costs;

private:
    int remaining_ = 0;
    uint32_t stop_at_ = 0;
    bool use_stop_ = false;
    int32_t last_budget_ = 0;
    static void after(void* ctx, sh4::Cpu* cpu, uint32_t pc, uint32_t opcode);
};

// Restores the host's floating-point control after a test that ran FPU
// instructions outside the run loop.
class HostFpGuard {
public:
    HostFpGuard();
    ~HostFpGuard();

private:
    std::fenv_t saved_;
};

} // namespace sh4test
