// What the ARM7's handler files share: the decode-table builder, operand and memory helpers.
#pragma once

#include "sound/arm7/arm7.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace arm7 {

// Collects the handlers of every unit; an entry claimed twice means two
// patterns overlap, which is a fault in the table itself.
struct TableBuilder {
    Handler entries[4096] = {};

    void set(unsigned hi, unsigned lo, Handler handler)
    {
        unsigned index = (hi << 4) | lo;
        assert(index < 4096 && !entries[index] && "two decode patterns overlap");
        entries[index] = handler;
    }
};

void add_alu_handlers(TableBuilder& table);
void add_system_handlers(TableBuilder& table);
void add_memory_handlers(TableBuilder& table);
void add_branch_handlers(TableBuilder& table);

inline constexpr unsigned field(uint32_t instruction, unsigned low, unsigned width)
{
    return (instruction >> low) & ((1u << width) - 1);
}

inline bool carry_flag(const Cpu& cpu) { return (cpu.flags & PSR_C) != 0; }

// Shift types of bits 6-5.
enum Shift : unsigned { LSL = 0, LSR = 1, ASR = 2, ROR = 3 };

// A register shifted by the immediate amount in bits 11-7, with the
// encodings' special cases for amount 0 (LSR/ASR #32, RRX).
template <Shift S> inline uint32_t shift_by_immediate(uint32_t rm, unsigned n, bool c)
{
    if constexpr (S == LSL)
        return rm << n;
    else if constexpr (S == LSR)
        return n == 0 ? 0 : rm >> n;
    else if constexpr (S == ASR)
        return static_cast<uint32_t>(static_cast<int32_t>(rm) >> (n == 0 ? 31 : n));
    else
        return n == 0 ? (static_cast<uint32_t>(c) << 31) | (rm >> 1) : std::rotr(rm, n);
}

// Data accesses: each goes through the direct window when its masked
// address lies inside it, else through the bus's slot with the address as
// the handler formed it.
inline uint32_t load_word(Cpu& cpu, uint32_t address)
{
    Bus& bus = *cpu.bus;
    uint32_t m = address & bus.data_mask;
    if (bus.data_base && m < bus.data_limit) {
        uint32_t v;
        std::memcpy(&v, bus.data_base + (m & ~3u), 4);
        return std::rotr(v, 8 * (m & 3));
    }
    return bus.read32(address);
}

inline uint32_t load_byte(Cpu& cpu, uint32_t address)
{
    Bus& bus = *cpu.bus;
    uint32_t m = address & bus.data_mask;
    if (bus.data_base && m < bus.data_limit)
        return bus.data_base[m];
    return bus.read8(address);
}

// A halfword at an odd address is the one at the even address below it.
inline uint32_t load_half(Cpu& cpu, uint32_t address)
{
    Bus& bus = *cpu.bus;
    uint32_t m = address & bus.data_mask;
    if (bus.data_base && m < bus.data_limit) {
        uint16_t v;
        std::memcpy(&v, bus.data_base + (m & ~1u), 2);
        return v;
    }
    return bus.read16(address);
}

inline void store_word(Cpu& cpu, uint32_t address, uint32_t value)
{
    Bus& bus = *cpu.bus;
    uint32_t m = address & bus.data_mask;
    if (bus.data_base && m < bus.data_limit) {
        std::memcpy(bus.data_base + (m & ~3u), &value, 4);
        if (bus.page_gen)
            bus.page_gen[m >> 12] = *bus.generation;
        return;
    }
    bus.write32(address, value);
}

inline void store_byte(Cpu& cpu, uint32_t address, uint32_t value)
{
    Bus& bus = *cpu.bus;
    uint32_t m = address & bus.data_mask;
    if (bus.data_base && m < bus.data_limit) {
        bus.data_base[m] = static_cast<uint8_t>(value);
        if (bus.page_gen)
            bus.page_gen[m >> 12] = *bus.generation;
        return;
    }
    bus.write8(address, value & 0xFF);
}

// Writes a new program counter: execution goes on at `target`; R15 is
// rewritten by the run slice before the next instruction reads it.
inline void jump(Cpu& cpu, uint32_t target)
{
    cpu.next_pc = target;
    cpu.r[15] = target + 4;
}

} // namespace arm7
