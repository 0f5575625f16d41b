// Branches, calls and returns with their delay slots, and RTE.
#include "board/sh4/handlers.h"

namespace sh4::op {

// `pc` holds the branch's address + 2, so the architecture's PC + 4 is
// `pc` + 2. Every delayed branch computes its target before the slot runs.

void bt(Cpu& c, uint32_t op)
{
    if (c.t)
        c.pc += simm8(op) * 2 + 2;
}

void bf(Cpu& c, uint32_t op)
{
    if (!c.t)
        c.pc += simm8(op) * 2 + 2;
}

// Not taken, the slot simply runs next as an ordinary instruction.
void bt_s(Cpu& c, uint32_t op)
{
    if (c.t) {
        uint32_t target = c.pc + 2 + simm8(op) * 2;
        c.delay_slot();
        c.pc = target;
    }
}

void bf_s(Cpu& c, uint32_t op)
{
    if (!c.t) {
        uint32_t target = c.pc + 2 + simm8(op) * 2;
        c.delay_slot();
        c.pc = target;
    }
}

void bra(Cpu& c, uint32_t op)
{
    uint32_t target = c.pc + 2 + sdisp12(op) * 2;
    c.delay_slot();
    c.pc = target;
}

// PR is written after the slot, so a slot that loads PR loses.
void bsr(Cpu& c, uint32_t op)
{
    uint32_t ret = c.pc + 2;
    uint32_t target = ret + sdisp12(op) * 2;
    c.delay_slot();
    c.pr = ret;
    c.pc = target;
}

void braf(Cpu& c, uint32_t op)
{
    uint32_t target = c.pc + 2 + c.r[rn(op)];
    c.delay_slot();
    c.pc = target;
}

void bsrf(Cpu& c, uint32_t op)
{
    uint32_t ret = c.pc + 2;
    uint32_t target = ret + c.r[rn(op)];
    c.delay_slot();
    c.pr = ret;
    c.pc = target;
}

void jmp(Cpu& c, uint32_t op)
{
    uint32_t target = c.r[rn(op)];
    c.delay_slot();
    c.pc = target;
}

void jsr(Cpu& c, uint32_t op)
{
    uint32_t ret = c.pc + 2;
    uint32_t target = c.r[rn(op)];
    c.delay_slot();
    c.pr = ret;
    c.pc = target;
}

void rts(Cpu& c, uint32_t)
{
    uint32_t target = c.pr;
    c.delay_slot();
    c.pc = target;
}

// The slot runs with the restored SR but still with the old register bank
// in R0..R7; the bank swap comes with the final SR write. A fault in the
// slot is an ordinary fault of the slot instruction, not a slot code.
void rte(Cpu& c, uint32_t)
{
    uint32_t target = c.spc;
    uint32_t slot = c.pc;
    uint16_t opcode = c.bus->fetch16(slot);
    c.pc = slot + 2;
    c.sr = c.ssr & SR_MASK;
    c.t = c.ssr & 1;
    c.execute(opcode);
    c.pc = target;
    c.set_sr(c.sr | c.t);
    c.sr_changed();
}

} // namespace sh4::op
