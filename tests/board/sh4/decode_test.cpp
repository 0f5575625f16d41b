// The decode table built from the instruction patterns, the sine table and the disassembler.
#include "board/sh4/sh4.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

using sh4::decode_table;

// Walks all 65536 opcodes and counts those whose entry is not the filler named "missing". Filler
// entries take part in the timing comparison too, so timing_table has to agree with decode_table
// over the whole opcode range, holes included.
TEST(DecodeTable, CoversExactlyTheOpcodesOfThePatterns)
{
    sh4::build_tables();
    int covered = 0;
    for (uint32_t op = 0; op < 65536; ++op) {
        // Building a string compares the characters; comparing the two pointers would depend on
        // whether equal literals share storage.
        if (std::string(decode_table[op].mnemonic) != "missing")
            ++covered;
        EXPECT_EQ(sh4::timing_table[op], decode_table[op].timing) << std::hex << op;
    }
    // A pattern with a wrong bit shifts this count; overlaps stop the build
    // of the table with an assertion.
    EXPECT_EQ(covered, 59050);
}

// Takes the packed timing word apart into cycles, group and two flags for selected opcodes.
// 0xF0FD, 0xF1FD, 0xF3FD and 0xFBFD differ only in bits 8 to 11 yet name four instructions, while
// 0xF7FD beside them has none, so the patterns there must test those bits.
TEST(DecodeTable, EntriesCarryTheirCostGroupAndFlags)
{
    struct Case {
        uint16_t opcode;
        const char* mnemonic;
        unsigned cycles, group;
        bool mem, fp;
    } cases[] = {
        {0x0000, "nop0", 1, sh4::MT, false, false},
        {0x0001, "missing", 1, sh4::CO, false, false},
        {0xF0FD, "fsca", 1, sh4::FE, false, true},
        {0xF1FD, "ftrv", 1, sh4::FE, false, true},
        {0xF3FD, "fschg", 1, sh4::FE, false, true},
        {0xFBFD, "frchg", 1, sh4::FE, false, true},
        {0xF7FD, "missing", 1, sh4::CO, false, false},
        {0xF2CD, "missing", 1, sh4::CO, false, false},
        {0xF2DD, "missing", 1, sh4::CO, false, false},
        {0xF12F, "missing", 1, sh4::CO, false, false},
        {0x410E, "ldc rn,sr", 4, sh4::CO, false, false},
        {0x410A, "lds rn,mach", 1, sh4::CO, false, false},
        {0x0038, "ldtlb", 1, sh4::CO, true, false},
        {0x0193, "ocbi @rn", 1, sh4::LS, false, false},
        {0x0183, "pref @rn", 1, sh4::LS, true, false},
        {0x6123, "mov rm,rn", 1, sh4::MT, false, false},
        {0x312C, "add rm,rn", 1, sh4::EX, false, false},
        {0xC701, "mova @(disp,pc),r0", 1, sh4::EX, false, false},
        {0x8901, "bt", 1, sh4::BR, false, false},
        {0xD101, "mov.l @(disp,pc),rn", 1, sh4::LS, true, false},
        {0x015A, "sts fpul,rn", 1, sh4::LS, false, true},
        {0x016A, "sts fpscr,rn", 1, sh4::CO, false, true},
        {0x4166, "lds.l @rn+,fpscr", 1, sh4::CO, true, true},
        {0x4F22, "sts.l pr,@-rn", 2, sh4::CO, true, false},
        {0x413A, "ldc rn,sgr", 3, sh4::CO, false, false},
        {0xF12C, "fmov fm,fn", 1, sh4::LS, false, true},
        {0xF128, "fmov @rm,fn", 1, sh4::LS, true, true},
        {0xF12E, "fmac", 1, sh4::FE, false, true},
        {0x400B, "jsr @rn", 2, sh4::CO, false, false},
        {0x002B, "rte", 5, sh4::CO, false, false},
        {0x001B, "sleep", 4, sh4::CO, false, false},
        {0xC310, "trapa #imm", 7, sh4::CO, false, false},
        {0xCC01, "tst.b #imm,@(r0,gbr)", 3, sh4::CO, true, false},
        {0xCD01, "and.b #imm,@(r0,gbr)", 4, sh4::CO, true, false},
        {0x411B, "tas.b @rn", 5, sh4::CO, true, false},
        {0x012F, "mac.l @rm+,@rn+", 2, sh4::CO, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mnemonic);
        const sh4::DecodeEntry& e = decode_table[c.opcode];
        EXPECT_STREQ(e.mnemonic, c.mnemonic);
        EXPECT_EQ(sh4::timing_cycles(e.timing), c.cycles);
        EXPECT_EQ(sh4::timing_group(e.timing), c.group);
        // The mask leaves the flag at its own bit position, so it is compared with zero before it
        // can equal a bool.
        EXPECT_EQ((e.timing & sh4::TIMING_MEM) != 0, c.mem);
        EXPECT_EQ((e.timing & sh4::TIMING_FP) != 0, c.fp);
    }
}

// Entry i is sin(i * pi / 32768): entry 8192 is sin(pi/4), 0.70710678 or 0x3F3504F3, and entry
// 16384 is sin(pi/2). The last entry lies one step short of pi and so must still be positive.
TEST(SineTable, HoldsTheFirstHalfTurnRoundedToSingle)
{
    // Compared as bits, because -0.0 == 0.0 would let a negative zero through.
    EXPECT_EQ(std::bit_cast<uint32_t>(sh4::sine_table[0]), 0u);
    EXPECT_EQ(std::bit_cast<uint32_t>(sh4::sine_table[8192]), 0x3F3504F3u);
    EXPECT_EQ(sh4::sine_table[16384], 1.0f);
    EXPECT_EQ(sh4::sine_table[1], static_cast<float>(std::sin(M_PI / 32768)));
    EXPECT_GT(sh4::sine_table[32767], 0.0f);
}

TEST(Disassembler, ShowsOperandsFromThePattern)
{
    // The address matters to PC-relative operands. 0xD102 at 0x0C000002 takes (address + 4) & ~3 =
    // 0x0C000004 and adds 2 * 4, giving 0x0C00000C; the word load 0x9102 skips the alignment and
    // scales by 2, giving 0x0C00000A. Branch displacements are signed: 0x8BFE at 0x0C000010 goes
    // to 0x0C000010 + 4 - 4, the branch itself.
    struct Case {
        uint32_t address;
        uint16_t opcode;
        const char* text;
    } cases[] = {
        {0x0C000000, 0x7FFC, "add #-4,r15"},
        {0x0C000000, 0xE17F, "mov #127,r1"},
        {0x0C000000, 0xC9F0, "and #0xf0,r0"},
        {0x0C000000, 0x5123, "mov.l @(12,r2),r1"},
        {0x0C000000, 0x8123, "mov.w r0,@(6,r2)"},
        {0x0C000002, 0xD102, "mov.l @0x0c00000c,r1"},
        {0x0C000002, 0x9102, "mov.w @0x0c00000a,r1"},
        {0x0C000010, 0x8BFE, "bf 0x0c000010"},
        {0x0C000010, 0xAFFF, "bra 0x0c000012"},
        {0x0C000000, 0x4F22, "sts.l pr,@-r15"},
        {0x0C000000, 0x03A2, "stc r2_bank,r3"},
        {0x0C000000, 0xF12E, "fmac fr0,fr2,fr1"},
        {0x0C000000, 0xF7ED, "fipr fv12,fv4"},
        {0x0C000000, 0xF6FD, "fsca fpul,dr6"},
        {0x0C000000, 0xF9FD, "ftrv xmtrx,fv8"},
        {0x0C000000, 0xC320, "trapa #0x20"},
        {0x0C000000, 0x0001, ".word 0x0001"},
        {0x0C000000, 0x0009, "nop"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sh4::disassemble(c.address, c.opcode), c.text);
}

} // namespace
