// The condition table and the 4,096-entry decode table, built once from each unit's patterns.
#include "sound/arm7/handlers.h"

#include <array>

namespace arm7 {

const uint16_t cond_table[16] = {
    0xF0F0, // EQ  Z
    0x0F0F, // NE  !Z
    0xCCCC, // CS  C
    0x3333, // CC  !C
    0xFF00, // MI  N
    0x00FF, // PL  !N
    0xAAAA, // VS  V
    0x5555, // VC  !V
    0x0C0C, // HI  C && !Z
    0xF3F3, // LS  !C || Z
    0xAA55, // GE  N == V
    0x55AA, // LT  N != V
    0x0A05, // GT  !Z && N == V
    0xF5FA, // LE  Z || N != V
    0xFFFF, // AL
    0x0000, // condition 15 never executes on this processor
};

namespace {

std::array<Handler, 4096> build_decode_table()
{
    TableBuilder table;
    add_alu_handlers(table);
    add_system_handlers(table);
    add_memory_handlers(table);
    add_branch_handlers(table);
    // Whatever no unit claims is undefined: coprocessor space, halfword
    // stores, unsigned halfword loads, BX and the unallocated holes.
    std::array<Handler, 4096> out;
    for (unsigned i = 0; i < 4096; ++i)
        out[i] = table.entries[i] ? table.entries[i] : op_undefined;
    return out;
}

const std::array<Handler, 4096> built = build_decode_table();

} // namespace

const Handler* const decode_table = built.data();

} // namespace arm7
