// Status-register transfers: MRS and MSR to the CPSR and the SPSR.
#include "sound/arm7/handlers.h"

namespace arm7 {

namespace {

inline uint32_t rotated_immediate(uint32_t instruction)
{
    return std::rotr(instruction & 0xFF, field(instruction, 8, 4) * 2);
}

// Bits 16-19: the c, x, s and f fields, bytes 0 to 3 of the word.
inline bool mask_bit(uint32_t instruction, unsigned n) { return (instruction >> (16 + n)) & 1; }

void write_cpsr(Cpu& cpu, uint32_t instruction, uint32_t v)
{
    uint32_t word = cpu.compose_cpsr();
    cpu.cpsr = word;
    // Outside user mode the control field replaces the low byte, and the
    // extension and status fields can only add bits; user mode writes the
    // flags alone.
    uint32_t t = word;
    if (cpu.mode > MODE_USR) {
        t = mask_bit(instruction, 0) ? (cpu.flags & PSR_NZCV) | (v & 0xFF) : word;
        if (mask_bit(instruction, 1))
            t |= v & 0xFF00;
        if (mask_bit(instruction, 2))
            t |= v & 0xFF0000;
    }
    // Mode bit 4 is always forced: 0x03 selects supervisor mode.
    cpu.switch_mode((t & PSR_MODE) | 0x10);
    uint32_t f = mask_bit(instruction, 3) ? (v & 0xFF000000) | (t & 0x00FFFFFF) : t;
    cpu.cpsr = f | 0x10;
    cpu.flags = f & PSR_NZCV;
    cpu.irq_enabled = (t & PSR_I) == 0;
    cpu.fiq_enabled = (t & PSR_F) == 0;
    cpu.fiq_pending = cpu.fiq_enabled && cpu.fiq_line;
}

void write_spsr(Cpu& cpu, uint32_t instruction, uint32_t v)
{
    // User and system mode have no SPSR to write.
    if (cpu.mode < MODE_FIQ || cpu.mode > 0x1E)
        return;
    for (unsigned n = 0; n < 4; ++n) {
        if (mask_bit(instruction, n)) {
            uint32_t byte = 0xFFu << (8 * n);
            cpu.spsr = (cpu.spsr & ~byte) | (v & byte);
        }
    }
}

} // namespace

void op_mrs_cpsr(Cpu& cpu, uint32_t instruction)
{
    uint32_t word = cpu.compose_cpsr();
    cpu.cpsr = word;
    cpu.r[field(instruction, 12, 4)] = word;
}

void op_mrs_spsr(Cpu& cpu, uint32_t instruction)
{
    cpu.r[field(instruction, 12, 4)] = cpu.spsr;
}

void op_msr_cpsr(Cpu& cpu, uint32_t instruction)
{
    write_cpsr(cpu, instruction, cpu.r[instruction & 15]);
}

void op_msr_spsr(Cpu& cpu, uint32_t instruction)
{
    write_spsr(cpu, instruction, cpu.r[instruction & 15]);
}

void op_msr_cpsr_imm(Cpu& cpu, uint32_t instruction)
{
    write_cpsr(cpu, instruction, rotated_immediate(instruction));
}

void op_msr_spsr_imm(Cpu& cpu, uint32_t instruction)
{
    write_spsr(cpu, instruction, rotated_immediate(instruction));
}

void add_system_handlers(TableBuilder& table)
{
    table.set(0x10, 0, op_mrs_cpsr);
    table.set(0x14, 0, op_mrs_spsr);
    table.set(0x12, 0, op_msr_cpsr);
    table.set(0x16, 0, op_msr_spsr);
    for (unsigned lo = 0; lo < 16; ++lo) {
        table.set(0x32, lo, op_msr_cpsr_imm);
        table.set(0x36, lo, op_msr_spsr_imm);
    }
}

} // namespace arm7
