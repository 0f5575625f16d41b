// Control and system register moves, flag instructions, cache hints, PREF, SLEEP and TRAPA.
#include "board/sh4/handlers.h"

namespace sh4::op {

// There are no privilege checks: every move works in either mode.

template <uint32_t Cpu::*Reg> void stc(Cpu& c, uint32_t op) { c.r[rn(op)] = c.*Reg; }

template <uint32_t Cpu::*Reg> void stc_l(Cpu& c, uint32_t op)
{
    uint32_t a = c.r[rn(op)] - 4;
    c.write32(a, c.*Reg);
    c.r[rn(op)] = a;
}

template <uint32_t Cpu::*Reg> void ldc(Cpu& c, uint32_t op) { c.*Reg = c.r[rn(op)]; }

template <uint32_t Cpu::*Reg> void ldc_l(Cpu& c, uint32_t op)
{
    uint32_t a = c.r[rn(op)];
    uint32_t v = c.read32(a);
    c.r[rn(op)] = a + 4;
    c.*Reg = v;
}

void stc_sr(Cpu& c, uint32_t op) { c.r[rn(op)] = c.get_sr(); }

void stc_l_sr(Cpu& c, uint32_t op)
{
    uint32_t a = c.r[rn(op)] - 4;
    c.write32(a, c.get_sr());
    c.r[rn(op)] = a;
}

void ldc_sr(Cpu& c, uint32_t op)
{
    c.set_sr(c.r[rn(op)]);
    c.sr_changed();
}

void ldc_l_sr(Cpu& c, uint32_t op)
{
    uint32_t a = c.r[rn(op)];
    uint32_t v = c.read32(a) & 0x700083F3;
    c.r[rn(op)] = a + 4;
    c.set_sr(v);
    c.sr_changed();
}

// Rm_BANK (bits 6..4) is always the bank that is not in R0..R7.
void stc_bank(Cpu& c, uint32_t op) { c.r[rn(op)] = c.r_bank[rm(op) & 7]; }

void stc_l_bank(Cpu& c, uint32_t op)
{
    uint32_t a = c.r[rn(op)] - 4;
    c.write32(a, c.r_bank[rm(op) & 7]);
    c.r[rn(op)] = a;
}

void ldc_bank(Cpu& c, uint32_t op) { c.r_bank[rm(op) & 7] = c.r[rn(op)]; }

void ldc_l_bank(Cpu& c, uint32_t op)
{
    uint32_t a = c.r[rn(op)];
    uint32_t v = c.read32(a);
    c.r[rn(op)] = a + 4;
    c.r_bank[rm(op) & 7] = v;
}

void lds_fpscr(Cpu& c, uint32_t op) { c.set_fpscr(c.r[rn(op)]); }

void lds_l_fpscr(Cpu& c, uint32_t op)
{
    uint32_t a = c.r[rn(op)];
    uint32_t v = c.read32(a);
    c.r[rn(op)] = a + 4;
    c.set_fpscr(v);
}

void clrt(Cpu& c, uint32_t) { c.t = 0; }
void sett(Cpu& c, uint32_t) { c.t = 1; }
void clrs(Cpu& c, uint32_t) { c.sr &= ~SR_S; }
void sets(Cpu& c, uint32_t) { c.sr |= SR_S; }

void clrmac(Cpu& c, uint32_t)
{
    c.mach = 0;
    c.macl = 0;
}

void nop(Cpu&, uint32_t) {}

// No TLB and no cache are modelled.
void ldtlb(Cpu&, uint32_t) {}
void ocbi(Cpu&, uint32_t) {}
void ocbp(Cpu&, uint32_t) {}
void ocbwb(Cpu&, uint32_t) {}

// Only a prefetch into the store-queue area does anything: it writes the
// queue that address bit 5 selects back through the bus.
void pref(Cpu& c, uint32_t op)
{
    uint32_t a = c.r[rn(op)];
    if ((a & 0xFC000000) == 0xE0000000)
        c.bus->flush_store_queue(a, c.sq[(a >> 5) & 1]);
}

// The board keeps running while the CPU sleeps: one tick per slice, up to
// a limit, after which SLEEP runs again so that the run loop gets its own
// slice end. `budget` is not touched.
void sleep(Cpu& c, uint32_t)
{
    for (int i = 0; i < SLEEP_SLICES; ++i) {
        c.bus->tick();
        if (c.irq_pending && c.accept_interrupt())
            return;
    }
    c.pc -= 2;
}

// The entry's own five cycles are given back: TRAPA costs its table cycles.
void trapa(Cpu& c, uint32_t op)
{
    c.tra = imm8(op) * 4;
    c.raise_exception(c.pc, EXC_TRAPA);
    c.budget += 5;
}

template void stc<&Cpu::gbr>(Cpu&, uint32_t);
template void stc<&Cpu::vbr>(Cpu&, uint32_t);
template void stc<&Cpu::ssr>(Cpu&, uint32_t);
template void stc<&Cpu::spc>(Cpu&, uint32_t);
template void stc<&Cpu::sgr>(Cpu&, uint32_t);
template void stc<&Cpu::dbr>(Cpu&, uint32_t);
template void stc<&Cpu::mach>(Cpu&, uint32_t);
template void stc<&Cpu::macl>(Cpu&, uint32_t);
template void stc<&Cpu::pr>(Cpu&, uint32_t);
template void stc<&Cpu::fpul>(Cpu&, uint32_t);
template void stc<&Cpu::fpscr>(Cpu&, uint32_t);
template void stc_l<&Cpu::gbr>(Cpu&, uint32_t);
template void stc_l<&Cpu::vbr>(Cpu&, uint32_t);
template void stc_l<&Cpu::ssr>(Cpu&, uint32_t);
template void stc_l<&Cpu::spc>(Cpu&, uint32_t);
template void stc_l<&Cpu::sgr>(Cpu&, uint32_t);
template void stc_l<&Cpu::dbr>(Cpu&, uint32_t);
template void stc_l<&Cpu::mach>(Cpu&, uint32_t);
template void stc_l<&Cpu::macl>(Cpu&, uint32_t);
template void stc_l<&Cpu::pr>(Cpu&, uint32_t);
template void stc_l<&Cpu::fpul>(Cpu&, uint32_t);
template void stc_l<&Cpu::fpscr>(Cpu&, uint32_t);
template void ldc<&Cpu::gbr>(Cpu&, uint32_t);
template void ldc<&Cpu::vbr>(Cpu&, uint32_t);
template void ldc<&Cpu::ssr>(Cpu&, uint32_t);
template void ldc<&Cpu::spc>(Cpu&, uint32_t);
template void ldc<&Cpu::sgr>(Cpu&, uint32_t);
template void ldc<&Cpu::dbr>(Cpu&, uint32_t);
template void ldc<&Cpu::mach>(Cpu&, uint32_t);
template void ldc<&Cpu::macl>(Cpu&, uint32_t);
template void ldc<&Cpu::pr>(Cpu&, uint32_t);
template void ldc<&Cpu::fpul>(Cpu&, uint32_t);
template void ldc_l<&Cpu::gbr>(Cpu&, uint32_t);
template void ldc_l<&Cpu::vbr>(Cpu&, uint32_t);
template void ldc_l<&Cpu::ssr>(Cpu&, uint32_t);
template void ldc_l<&Cpu::spc>(Cpu&, uint32_t);
template void ldc_l<&Cpu::sgr>(Cpu&, uint32_t);
template void ldc_l<&Cpu::dbr>(Cpu&, uint32_t);
template void ldc_l<&Cpu::mach>(Cpu&, uint32_t);
template void ldc_l<&Cpu::macl>(Cpu&, uint32_t);
template void ldc_l<&Cpu::pr>(Cpu&, uint32_t);
template void ldc_l<&Cpu::fpul>(Cpu&, uint32_t);

} // namespace sh4::op
