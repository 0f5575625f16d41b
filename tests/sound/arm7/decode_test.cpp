// The decode table's classes around the undefined holes, and the condition table.
#include "sound/arm7/arm7.h"

#include <gtest/gtest.h>

namespace {

using arm7::decode_table;

// hi holds instruction bits 27-20 and lo bits 7-4, so the BX pair 0x12 and 0x1 is entry 0x121.
// Neither is masked: hi must stay below 0x100 and lo below 16.
arm7::Handler entry(unsigned hi, unsigned lo) { return decode_table[(hi << 4) | lo]; }

TEST(Arm7DecodeTable, HasTheUndefinedEntriesOfAnArmv4WithoutHalfwordStores)
{
    int undefined = 0;
    for (unsigned i = 0; i < 4096; ++i) {
        // A null entry would otherwise pass as a defined one, so the scan stops at the first and
        // prints its index.
        ASSERT_NE(decode_table[i], nullptr) << i;
        undefined += decode_table[i] == arm7::op_undefined;
    }
    // The sum is 768 coprocessor entries (hi 0xC0-0xEF), 256 register offsets with bit 4 set
    // (0x60-0x7F, odd lo), 32 for hi 0x30 and 0x34, and 126 among 0x00-0x1F, in the gaps around
    // the multiplies, swaps, signed loads and status moves.
    EXPECT_EQ(undefined, 1182);
}

TEST(Arm7DecodeTable, NeighbouringEncodingsReachTheirHandlers)
{
    // Defined encodings stand against holes next to them: at lo 9, hi 0x03 multiplies, 0x04 is a
    // hole, 0x10 swaps and 0x12 is a hole again. This catches a misplaced hole that leaves the
    // total unchanged.
    struct Case {
        const char* what;
        unsigned hi, lo;
        arm7::Handler handler;
    } cases[] = {
        {"BX", 0x12, 0x1, arm7::op_undefined},
        {"LDRH", 0x01, 0xB, arm7::op_undefined},
        {"STRH", 0x1C, 0xB, arm7::op_undefined},
        {"signed store", 0x00, 0xD, arm7::op_undefined},
        {"signed store, halfword", 0x1E, 0xF, arm7::op_undefined},
        {"LDRSB", 0x01, 0xD, arm7::op_load_signed},
        {"LDRSH with write-back", 0x1F, 0xF, arm7::op_load_signed},
        {"MUL", 0x00, 0x9, arm7::op_multiply},
        {"MLAS", 0x03, 0x9, arm7::op_multiply},
        {"SMLALS", 0x0F, 0x9, arm7::op_multiply},
        {"no multiply at 0x04", 0x04, 0x9, arm7::op_undefined},
        {"no multiply at 0x11", 0x11, 0x9, arm7::op_undefined},
        {"SWP", 0x10, 0x9, arm7::op_swap},
        {"SWPB", 0x14, 0x9, arm7::op_swap_byte},
        {"no swap at 0x12", 0x12, 0x9, arm7::op_undefined},
        {"MRS CPSR", 0x10, 0x0, arm7::op_mrs_cpsr},
        {"MRS SPSR", 0x14, 0x0, arm7::op_mrs_spsr},
        {"MSR CPSR", 0x12, 0x0, arm7::op_msr_cpsr},
        {"MSR SPSR", 0x16, 0x0, arm7::op_msr_spsr},
        {"MSR CPSR immediate", 0x32, 0x7, arm7::op_msr_cpsr_imm},
        {"MSR SPSR immediate", 0x36, 0xF, arm7::op_msr_spsr_imm},
        {"hole beside MRS", 0x10, 0x8, arm7::op_undefined},
        {"hole beside MSR", 0x16, 0x1, arm7::op_undefined},
        {"immediate hole 0x30", 0x30, 0x0, arm7::op_undefined},
        {"immediate hole 0x34", 0x34, 0xC, arm7::op_undefined},
        {"register offset with bit 4", 0x79, 0x1, arm7::op_undefined},
        {"LDM", 0x89, 0x0, arm7::op_block_transfer},
        {"STMDB with S and write-back", 0x96, 0xF, arm7::op_block_transfer},
        {"B", 0xA7, 0x3, arm7::op_branch},
        {"BL", 0xBF, 0xE, arm7::op_branch_link},
        {"coprocessor, first", 0xC0, 0x0, arm7::op_undefined},
        {"MCR", 0xE0, 0x1, arm7::op_undefined},
        {"coprocessor, last", 0xEF, 0xF, arm7::op_undefined},
        {"SWI", 0xF0, 0x0, arm7::op_swi},
        {"SWI, last", 0xFF, 0xF, arm7::op_swi},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entry(c.hi, c.lo), c.handler) << c.what;
}

TEST(Arm7DecodeTable, EntriesSpecialiseByFormAndIgnoreOperandBits)
{
    // Bit 7 of an immediate-shift form is the amount's lowest bit; bits 7-4
    // of an immediate form and of an immediate-offset transfer are operand.
    EXPECT_EQ(entry(0x04, 0x0), entry(0x04, 0x8));
    EXPECT_EQ(entry(0x1B, 0x6), entry(0x1B, 0xE));
    // Bits 6-5 choose the shift type: LSL at 0x0, LSR at 0x2.
    EXPECT_NE(entry(0x04, 0x0), entry(0x04, 0x2));
    // Bit 4 takes the shift amount from a register instead of the instruction.
    EXPECT_NE(entry(0x04, 0x0), entry(0x04, 0x1));
    // hi 0x05 adds the S bit, so the flags are set as well.
    EXPECT_NE(entry(0x04, 0x0), entry(0x05, 0x0));
    EXPECT_NE(entry(0x04, 0x0), entry(0x06, 0x0));
    for (unsigned lo = 1; lo < 16; ++lo) {
        EXPECT_EQ(entry(0x28, lo), entry(0x28, 0)) << lo;
        EXPECT_EQ(entry(0x59, lo), entry(0x59, 0)) << lo;
    }
    EXPECT_EQ(entry(0x79, 0x2), entry(0x79, 0xA));
    EXPECT_NE(entry(0x79, 0x2), entry(0x79, 0x4));
    // The two differ in bit 21, the write-back bit.
    EXPECT_NE(entry(0x79, 0x0), entry(0x7B, 0x0));
}

TEST(Arm7ConditionTable, MasksFollowTheFlagsTheyTest)
{
    for (unsigned nzcv = 0; nzcv < 16; ++nzcv) {
        bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
        const bool passes[16] = {z,       !z,          c,       !c,      n,  !n,
                                 v,       !v,          c && !z, !c || z, n == v,
                                 n != v,  !z && n == v, z || n != v, true, false};
        // Bit nzcv of a condition's mask says whether it passes. Condition 0 needs Z, so it passes
        // for nzcv 4-7 and 12-15 and its mask is 0xF0F0; condition 15 passes for none.
        for (unsigned cond = 0; cond < 16; ++cond)
            EXPECT_EQ(((arm7::cond_table[cond] >> nzcv) & 1) != 0, passes[cond])
                << "condition " << cond << ", flags " << nzcv;
    }
}

} // namespace
