// The functions compiled code calls: the interpreter fallback, bus access, write notification, spin entry and floating point.
#pragma once

#include "board/sh4/sh4.h"

#include <cstdint>

namespace sh4rec {

class Rec;
struct Spin;

// Every one of these is called from generated code, which no exception may
// cross.
void fallback(sh4::Cpu* cpu, uint32_t address, uint32_t opcode) noexcept;
// Interprets from `from` while the memory count is near the first
// accesses' penalty, the slice lasts and `pc` stays in [from, last].
void interpret_near(Rec* rec, sh4::Cpu* cpu, uint32_t from, uint32_t last) noexcept;
// The accesses that miss system RAM: the store queues, the second memory
// region (stores), else the bus.
uint32_t read8(sh4::Cpu* cpu, uint32_t address) noexcept;
uint32_t read16(sh4::Cpu* cpu, uint32_t address) noexcept;
uint32_t read32(sh4::Cpu* cpu, uint32_t address) noexcept;
void write8(sh4::Cpu* cpu, uint32_t address, uint32_t value) noexcept;
void write16(sh4::Cpu* cpu, uint32_t address, uint32_t value) noexcept;
void write32(sh4::Cpu* cpu, uint32_t address, uint32_t value) noexcept;
void flush_queue(sh4::Cpu* cpu, uint32_t address) noexcept;
void notify(Rec* rec, uint32_t offset, uint32_t size) noexcept;
// 1 when the interpreter moved the CPU on, 0 when compiled code goes on
// into the loop.
uint32_t spin_entry(Rec* rec, Spin* spin) noexcept;
// The end of a slice that compiled code has spent: 1 when it goes on at
// `pc` (the recompiler needs nothing of the run loop there), 0 when it
// returns to the loop, which returns at once when the run stopped.
uint32_t next_slice(Rec* rec, sh4::Cpu* cpu) noexcept;

// The floating-point instructions whose exact results are fixed here;
// register fields as in the opcode.
void ftrc(sh4::Cpu* cpu, uint32_t m) noexcept;
void fsca(sh4::Cpu* cpu, uint32_t n) noexcept;
void fipr(sh4::Cpu* cpu, uint32_t fields) noexcept;
void ftrv(sh4::Cpu* cpu, uint32_t field) noexcept;
void fsqrt(sh4::Cpu* cpu, uint32_t n) noexcept;
void fsrra(sh4::Cpu* cpu, uint32_t n) noexcept;
void fmac(sh4::Cpu* cpu, uint32_t n, uint32_t m) noexcept;
void frchg(sh4::Cpu* cpu) noexcept;
// LDS to FPSCR when it changes the bank or the host's modes.
void set_fpscr(sh4::Cpu* cpu, uint32_t value) noexcept;

} // namespace sh4rec
