// The ARM7's reset, run slice, mode switches with register banking, and exception entry.
#include "sound/arm7/arm7.h"

#include <cstring>
#include <utility>

namespace arm7 {

void Cpu::reset()
{
    int32_t kept_cycles = cycles;
    Bus* kept_bus = bus;
    // Every register, bank and reserved word, as one block.
    std::memset(static_cast<void*>(this), 0, REGISTER_BLOCK_BYTES);
    // The boot values of the stack pointers. R13 of the current mode is
    // not r13_svc: that becomes current only once supervisor mode has been
    // left and entered again.
    r[13] = 0x03007F00;
    r13_irq = 0x03007FA0;
    r13_svc = 0x03007FE0;
    mode = MODE_SVC;
    irq_enabled = 1;
    fiq_enabled = 0;
    running = 0;
    fiq_line = 0;
    r[15] = 4;
    cpsr = MODE_SVC | PSR_F;
    cycles = kept_cycles;
    bus = kept_bus;
}

void Cpu::run_slice()
{
    // Tested only here: a stop inside a slice lets the slice finish.
    if (!running)
        return;
    cycles -= SLICE_CYCLES;
    const Handler* table = decode_table;
    while (cycles < 0) {
        uint32_t pc = next_pc;
        if (fiq_pending) {
            enter_exception(MODE_FIQ);
            r[14] = pc + 4;
            irq_enabled = 0;
            fiq_enabled = 0;
            fiq_pending = 0;
            pc = 0x1C;
        }
        r[15] = pc + 8;
        uint32_t instruction;
        if (const uint8_t* base = bus->fetch_base)
            std::memcpy(&instruction, base + (pc & bus->fetch_mask), 4);
        else
            instruction = bus->fetch32(pc);
        next_pc = pc + 4;
        cycles += FETCH_CYCLES;
        if ((cond_table[instruction >> 28] >> (flags >> 28)) & 1)
            table[decode_index(instruction)](*this, instruction);
    }
}

uint32_t Cpu::bank_out(uint32_t word)
{
    switch (mode) {
    case MODE_USR:
    case MODE_SYS:
        r13_usr = r[13];
        r14_usr = r[14];
        spsr = word;
        return word;
    case MODE_FIQ:
        for (int i = 0; i < 5; ++i)
            std::swap(r[8 + i], fiq_other[i]);
        r13_fiq = r[13];
        r14_fiq = r[14];
        spsr_fiq = spsr;
        return spsr;
    case MODE_IRQ:
        r13_irq = r[13], r14_irq = r[14], spsr_irq = spsr;
        return spsr;
    case MODE_SVC:
        r13_svc = r[13], r14_svc = r[14], spsr_svc = spsr;
        return spsr;
    case MODE_ABT:
        r13_abt = r[13], r14_abt = r[14], spsr_abt = spsr;
        return spsr;
    case MODE_UND:
        r13_und = r[13], r14_und = r[14], spsr_und = spsr;
        return spsr;
    default:
        // A mode that names no bank keeps nothing.
        return spsr;
    }
}

bool Cpu::bank_in(uint32_t new_mode, bool load_spsr)
{
    switch (new_mode) {
    case MODE_USR:
    case MODE_SYS:
        r[13] = r13_usr;
        r[14] = r14_usr;
        return true;
    case MODE_FIQ:
        for (int i = 0; i < 5; ++i)
            std::swap(r[8 + i], fiq_other[i]);
        r[13] = r13_fiq, r[14] = r14_fiq;
        if (load_spsr)
            spsr = spsr_fiq;
        return true;
    case MODE_IRQ:
        r[13] = r13_irq, r[14] = r14_irq;
        if (load_spsr)
            spsr = spsr_irq;
        return true;
    case MODE_SVC:
        r[13] = r13_svc, r[14] = r14_svc;
        if (load_spsr)
            spsr = spsr_svc;
        return true;
    case MODE_ABT:
        r[13] = r13_abt, r[14] = r14_abt;
        if (load_spsr)
            spsr = spsr_abt;
        return true;
    case MODE_UND:
        r[13] = r13_und, r[14] = r14_und;
        if (load_spsr)
            spsr = spsr_und;
        return true;
    default:
        return false;
    }
}

void Cpu::switch_mode(uint32_t new_mode)
{
    uint32_t word = compose_cpsr();
    cpsr = word;
    uint32_t restored = bank_out(word);
    if (!bank_in(new_mode, true)) {
        // No such mode: the processor stops from the next slice on.
        running = 0;
        restored = word;
    }
    mode = new_mode;
    flags = restored & PSR_NZCV;
    irq_enabled = (restored & PSR_I) == 0;
    fiq_enabled = (restored & PSR_F) == 0;
    fiq_pending = fiq_enabled && fiq_line;
    cpsr = new_mode | (restored & (PSR_NZCV | PSR_I | PSR_F));
}

void Cpu::enter_exception(uint32_t new_mode)
{
    uint32_t word = compose_cpsr();
    cpsr = word;
    bank_out(word);
    bank_in(new_mode, false);
    spsr = word;
    mode = new_mode;
    cpsr = (word & ~PSR_MODE) | new_mode;
}

} // namespace arm7
