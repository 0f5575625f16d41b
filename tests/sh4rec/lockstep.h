// Lock-step runs: one CPU with the recompiler, one interpreting, compared at every instruction the first interprets and after every run of compiled code.
#pragma once

#include "board/sh4/sh4.h"
#include "sh4rec/rec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rectest {

struct Access {
    enum Kind : uint8_t { Read8, Read16, Read32, Write8, Write16, Write32, Flush, Tick } kind;
    uint32_t address;
    uint32_t value;
    bool operator==(const Access&) const = default;
};

std::string describe(const Access& a);

// Forwards to another bus and records every transaction that reaches a
// device: system RAM and the store queues are the CPU's own memory, reached
// directly by compiled code, so their accesses are left out; so are fetches (compiled code does
// not fetch) and reads of the register that waiting loops poll (the spin
// skip reads it again to check it). 64-bit accesses are recorded as the two
// 32-bit ones the board makes of them.
class LoggingBus : public sh4::Bus {
public:
    explicit LoggingBus(sh4::Bus& inner) : inner_(inner) {}

    uint16_t fetch16(uint32_t a) override { return inner_.fetch16(a); }
    uint8_t read8(uint32_t a) override;
    uint16_t read16(uint32_t a) override;
    uint32_t read32(uint32_t a) override;
    uint64_t read64(uint32_t a) override;
    void write8(uint32_t a, uint8_t v) override;
    void write16(uint32_t a, uint16_t v) override;
    void write32(uint32_t a, uint32_t v) override;
    void write64(uint32_t a, uint64_t v) override;
    void flush_store_queue(uint32_t a, const uint32_t data[8]) override;
    void tick() override;

    std::vector<Access> log;

private:
    void note(Access::Kind k, uint32_t a, uint32_t v);
    sh4::Bus& inner_;
};

// One instruction of the interpreter as the run loop runs it, then the
// slice end when the budget is spent.
void step_reference(sh4::Cpu& cpu);

// Stands between the CPU and the recompiler: before each instruction it
// lets the reference CPU catch up to the same instruction count and
// compares the two CPU records and their device transactions.
class Lockstep : public sh4::Recompiler {
public:
    Lockstep(sh4rec::Rec& real, sh4::Cpu& rec_cpu, LoggingBus& rec_bus, sh4::Cpu& ref_cpu, LoggingBus& ref_bus);

    void arm_page_tracking() override { real_.arm_page_tracking(); }
    bool before_instruction(sh4::Cpu& cpu) override;
    void write_notify(uint32_t offset, uint32_t length, uint32_t page) override
    {
        real_.write_notify(offset, length, page);
    }

    // Catches up and compares; false (with `mismatch` set) on the first
    // difference. Also compares system RAM when `ram_bytes` is not 0.
    bool sync(size_t ram_bytes = 0);

    // When the CPU first reaches this address, the program is built there
    // (0: never), instead of waiting for the build policy.
    uint32_t build_at = 0;
    std::string mismatch;
    uint64_t compares = 0;
    uint64_t compiled_runs = 0;
    uint64_t compiled_instructions = 0;

private:
    sh4rec::Rec& real_;
    sh4::Cpu& rec_;
    LoggingBus& rec_bus_;
    sh4::Cpu& ref_;
    LoggingBus& ref_bus_;
};

} // namespace rectest
