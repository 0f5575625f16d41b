// Branches, the software interrupt and the undefined-instruction entry.
#include "sound/arm7/handlers.h"

namespace arm7 {

namespace {

// The left shift drops the top byte and puts the field's sign in bit 31; the right shift leaves it
// times 4. 0xFFFFFE gives -8, a branch to itself since R15 is 8 ahead.
inline int32_t branch_offset(uint32_t instruction)
{
    return static_cast<int32_t>(instruction << 8) >> 6;
}

} // namespace

void op_branch(Cpu& cpu, uint32_t instruction)
{
    cpu.cycles += 3;
    jump(cpu, cpu.r[15] + branch_offset(instruction));
}

void op_branch_link(Cpu& cpu, uint32_t instruction)
{
    cpu.cycles += 3;
    cpu.r[14] = cpu.r[15] - 4;
    jump(cpu, cpu.r[15] + branch_offset(instruction));
}

void op_swi(Cpu& cpu, uint32_t)
{
    uint32_t after = cpu.next_pc;
    cpu.cycles += 3;
    cpu.enter_exception(MODE_SVC);
    // Set after the banking, or the address would land in the interrupted mode's R14.
    cpu.r[14] = after;
    cpu.irq_enabled = 0;
    jump(cpu, 0x08);
}

void op_undefined(Cpu& cpu, uint32_t)
{
    uint32_t after = cpu.next_pc;
    cpu.enter_exception(MODE_UND);
    cpu.r[14] = after;
    cpu.irq_enabled = 0;
    jump(cpu, 0x04);
}

void add_branch_handlers(TableBuilder& table)
{
    // Instruction bit 24, the link bit, is 0x10 in hi.
    for (unsigned hi = 0xA0; hi <= 0xBF; ++hi)
        for (unsigned lo = 0; lo < 16; ++lo)
            table.set(hi, lo, hi < 0xB0 ? op_branch : op_branch_link);
    for (unsigned hi = 0xF0; hi <= 0xFF; ++hi)
        for (unsigned lo = 0; lo < 16; ++lo)
            table.set(hi, lo, op_swi);
}

} // namespace arm7
