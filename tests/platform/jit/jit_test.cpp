// The emitter: generated functions run and give the results their operations promise.
#include "platform/jit/jit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

// Owns one compiler and the code it generated.
class Jit {
public:
    Jit() : c(sljit_create_compiler(nullptr)) {}
    ~Jit()
    {
        sljit_free_compiler(c);
        sljit_free_code(code, nullptr);
    }
    template <typename F> F finish()
    {
        code = sljit_generate_code(c, 0, nullptr);
        EXPECT_NE(code, nullptr) << "error " << sljit_get_compiler_error(c);
        return reinterpret_cast<F>(code);
    }
    sljit_compiler* c;
    void* code = nullptr;
};

using Fn2 = sljit_sw (*)(sljit_sw, sljit_sw);

// A function (a, b) -> a op b, with the operands taken from registers,
// memory or an immediate as the case asks.
enum Form { Registers, FromMemory, Immediate, IntoMemory, InPlace, InPlaceImmediate };

sljit_sw run_op2(sljit_s32 op, Form form, sljit_sw a, sljit_sw b)
{
    Jit j;
    struct Cell { sljit_sw a, b, out; } cell{a, b, 0};
    sljit_emit_enter(j.c, 0, SLJIT_ARGS2(W, W, W), 4, 3, 0, 0, 0);
    sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_S2, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(&cell));
    switch (form) {
    case Registers:
        sljit_emit_op2(j.c, op, SLJIT_R1, 0, SLJIT_S0, 0, SLJIT_S1, 0);
        sljit_emit_return(j.c, SLJIT_MOV, SLJIT_R1, 0);
        break;
    case FromMemory:
        sljit_emit_op2(j.c, op, SLJIT_R3, 0, SLJIT_MEM1(SLJIT_S2), offsetof(Cell, a), SLJIT_MEM1(SLJIT_S2),
                       offsetof(Cell, b));
        sljit_emit_return(j.c, SLJIT_MOV, SLJIT_R3, 0);
        break;
    case Immediate:
        sljit_emit_op2(j.c, op, SLJIT_R0, 0, SLJIT_S0, 0, SLJIT_IMM, b);
        sljit_emit_return(j.c, SLJIT_MOV, SLJIT_R0, 0);
        break;
    case IntoMemory:
        sljit_emit_op2(j.c, op, SLJIT_MEM1(SLJIT_S2), offsetof(Cell, out), SLJIT_S0, 0, SLJIT_S1, 0);
        sljit_emit_return(j.c, SLJIT_MOV, SLJIT_MEM1(SLJIT_S2), offsetof(Cell, out));
        break;
    case InPlace:
    case InPlaceImmediate:
        // a op= b in memory; a 32-bit operation writes the low half only.
        if (form == InPlace)
            sljit_emit_op2(j.c, op, SLJIT_MEM1(SLJIT_S2), offsetof(Cell, a), SLJIT_MEM1(SLJIT_S2), offsetof(Cell, a),
                           SLJIT_S1, 0);
        else
            sljit_emit_op2(j.c, op, SLJIT_MEM1(SLJIT_S2), offsetof(Cell, a), SLJIT_MEM1(SLJIT_S2), offsetof(Cell, a),
                           SLJIT_IMM, b);
        sljit_emit_op1(j.c, (op & SLJIT_32) ? SLJIT_MOV_U32 : SLJIT_MOV, SLJIT_R0, 0, SLJIT_MEM1(SLJIT_S2),
                       offsetof(Cell, a));
        sljit_emit_return(j.c, SLJIT_MOV, SLJIT_R0, 0);
        break;
    }
    auto f = j.finish<Fn2>();
    return f ? f(a, b) : 0;
}

TEST(JitTest, IntegerOperationsGiveTheirResultsInEveryOperandForm)
{
    struct Case {
        sljit_s32 op;
        sljit_sw a, b;
        std::function<sljit_sw(sljit_sw, sljit_sw)> expect;
    };
    auto u32 = [](uint64_t v) { return static_cast<sljit_sw>(static_cast<uint32_t>(v)); };
    const Case cases[] = {
        {SLJIT_ADD, 0x7FFFFFFFFFFF, 5, [](sljit_sw a, sljit_sw b) { return a + b; }},
        {SLJIT_ADD32, 0xFFFFFFFF, 2, [&](sljit_sw a, sljit_sw b) { return u32(a + b); }},
        {SLJIT_ADD32, 0x1000000005, 0xFFFFFFFC, [&](sljit_sw a, sljit_sw b) { return u32(a + b); }},
        {SLJIT_ADD, -5, -0x7FFFFFFF, [](sljit_sw a, sljit_sw b) { return a + b; }},
        {SLJIT_SUB, 3, 10, [](sljit_sw a, sljit_sw b) { return a - b; }},
        {SLJIT_SUB32, 3, 10, [&](sljit_sw a, sljit_sw b) { return u32(a - b); }},
        {SLJIT_SUB32, 0x1000000005, 0xFFFFFFFF, [&](sljit_sw a, sljit_sw b) { return u32(a - b); }},
        {SLJIT_SUB, 5, -0x7FFFFFFF, [](sljit_sw a, sljit_sw b) { return a - b; }},
        {SLJIT_SUB, 5, -0x80000000ll, [](sljit_sw a, sljit_sw b) { return a - b; }},
        {SLJIT_MUL32, 0x12345, 0x6789, [&](sljit_sw a, sljit_sw b) { return u32(a * b); }},
        {SLJIT_MUL, -7, 9, [](sljit_sw a, sljit_sw b) { return a * b; }},
        {SLJIT_AND32, 0xF0F0F0F0, 0x3C3C3C3C, [](sljit_sw a, sljit_sw b) { return a & b; }},
        {SLJIT_OR, 0x100000000, 1, [](sljit_sw a, sljit_sw b) { return a | b; }},
        {SLJIT_XOR32, 0xFFFFFFFF, 0x0F0F0F0F, [](sljit_sw a, sljit_sw b) { return a ^ b; }},
        {SLJIT_SHL32, 0x80000001, 1, [&](sljit_sw a, sljit_sw b) { return u32(a << b); }},
        {SLJIT_SHL32, 1, 33, [&](sljit_sw a, sljit_sw) { return u32(a << 1); }},  // count mod 32
        {SLJIT_LSHR32, 0x80000000, 31, [](sljit_sw, sljit_sw) { return sljit_sw{1}; }},
        {SLJIT_ASHR32, 0x80000000, 4, [](sljit_sw, sljit_sw) { return sljit_sw{0xF8000000}; }},
        {SLJIT_ASHR, -256, 4, [](sljit_sw a, sljit_sw b) { return a >> b; }},
        {SLJIT_LSHR, -1, 60, [](sljit_sw, sljit_sw) { return sljit_sw{15}; }},
    };
    for (const Case& k : cases) {
        for (Form form : {Registers, FromMemory, Immediate, IntoMemory, InPlace, InPlaceImmediate}) {
            // A 64-bit immediate that does not fit 32 bits goes through a
            // temporary; the 32-bit forms use the low half only.
            EXPECT_EQ(run_op2(k.op, form, k.a, k.b), k.expect(k.a, k.b))
                << "op " << std::hex << k.op << " form " << form << " a " << k.a << " b " << k.b;
        }
    }
}

TEST(JitTest, ShiftsWithTheCountInR3KeepR3)
{
    // The count register of the host is R3: shifting R3 by R3 or another
    // register by R3 must still give the right value and leave R3 intact.
    Jit j;
    sljit_emit_enter(j.c, 0, SLJIT_ARGS2(W, W, W), 4, 2, 0, 0, 0);
    sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R3, 0, SLJIT_S1, 0);
    sljit_emit_op2(j.c, SLJIT_SHL, SLJIT_R0, 0, SLJIT_S0, 0, SLJIT_R3, 0);
    sljit_emit_op2(j.c, SLJIT_ADD, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_R3, 0);
    sljit_emit_op2(j.c, SLJIT_LSHR, SLJIT_R3, 0, SLJIT_R3, 0, SLJIT_R3, 0);
    sljit_emit_op2(j.c, SLJIT_ADD, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_R3, 0);
    sljit_emit_return(j.c, SLJIT_MOV, SLJIT_R0, 0);
    auto f = j.finish<Fn2>();
    ASSERT_TRUE(f);
    // (5 << 3) + 3 + (3 >> 3)
    EXPECT_EQ(f(5, 3), 43);
}

TEST(JitTest, ConditionsFollowTheFlagsOfTheComparison)
{
    // The flags of a comparison or a test of a with b, or of the shift
    // `op` of a by the constant b, whose carry is the last bit shifted out.
    struct Case {
        sljit_s32 type;
        sljit_sw a, b;
        bool expect;
        sljit_s32 op = SLJIT_SUB;
    };
    const Case cases[] = {
        {SLJIT_EQUAL, 4, 4, true},          {SLJIT_NOT_EQUAL, 4, 4, false},
        {SLJIT_LESS, 1, -1, true},          {SLJIT_SIG_LESS, 1, -1, false},
        {SLJIT_GREATER_EQUAL, 7, 7, true},  {SLJIT_GREATER, -1, 1, true},
        {SLJIT_SIG_GREATER, -1, 1, false},  {SLJIT_LESS_EQUAL, 2, 3, true},
        {SLJIT_SIG_GREATER_EQUAL, -2, -3, true}, {SLJIT_SIG_LESS_EQUAL, -3, -3, true},
        {SLJIT_EQUAL | SLJIT_32, 0x100000004, 4, true},
        {SLJIT_LESS | SLJIT_32, 0x1FFFFFFFF, 0, false},
        // 32-bit constants above INT32_MAX, and 0, which compare as a test.
        {SLJIT_GREATER_EQUAL | SLJIT_32, 0xE0000000, 0xE0000000, true},
        {SLJIT_LESS | SLJIT_32, 0xDFFFFFFF, 0xE0000000, true},
        {SLJIT_SIG_LESS | SLJIT_32, 0x80000000, 0, true},
        {SLJIT_LESS_EQUAL | SLJIT_32, 0x100000000, 0, true},
        {SLJIT_SIG_LESS, -1, 0, true},
        {SLJIT_SIG_GREATER_EQUAL, 0x80000000, 0, true},
        {SLJIT_GREATER, 1, 0, true},
        {SLJIT_LESS, 0xDFFFFFFF, 0xE0000000, true},
        // Constants wider than 32 bits, as the budget's tests compare.
        {SLJIT_SIG_LESS, 0x6FFFFFFFF, 0x700000000, true},
        {SLJIT_SIG_LESS, -0x800000000, -0x700000000, true},
        {SLJIT_SIG_LESS, 0x700000000, 0x700000000, false},
        {SLJIT_CARRY, 0x80000000, 1, true, SLJIT_SHL32},  {SLJIT_CARRY, 0x7FFFFFFF, 1, false, SLJIT_SHL32},
        {SLJIT_CARRY, 0x00000001, 1, true, SLJIT_LSHR32}, {SLJIT_CARRY, 0xFFFFFFFE, 1, false, SLJIT_LSHR32},
        {SLJIT_CARRY, 0x80000003, 2, true, SLJIT_ASHR32}, {SLJIT_CARRY, 0x10, 60, true, SLJIT_SHL},
        {SLJIT_ZERO | SLJIT_32, 0x1F0F0F0F0, 0x0F0F0F0F, true, SLJIT_AND},
        {SLJIT_NOT_ZERO | SLJIT_32, 0xF0F0F0F0, 0x10000010, true, SLJIT_AND},
        {SLJIT_ZERO, 0x100000000, 0x100000000, false, SLJIT_AND},
    };
    static sljit_sw shifted = 0, operand = 0;
    for (const Case& k : cases) {
        for (int form = 0; form < 4; ++form) {
            bool as_jump = form == 1 || form == 2;
            Jit j;
            sljit_emit_enter(j.c, 0, SLJIT_ARGS2(W, W, W), 4, 2, 0, 0, 0);
            if (k.op == SLJIT_AND && as_jump)
                continue;
            if (k.op != SLJIT_SUB && k.op != SLJIT_AND) {
                // A shift in place (forms 0 and 3) or into memory.
                if (form == 2)
                    continue;
                sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R2, 0, SLJIT_IMM, 0x300);
                if (form == 1)
                    sljit_emit_op2(j.c, k.op | SLJIT_SET(SLJIT_CARRY), SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&shifted),
                                   SLJIT_S0, 0, SLJIT_IMM, k.b);
                else
                    sljit_emit_op2(j.c, k.op | SLJIT_SET(SLJIT_CARRY), SLJIT_S0, 0, SLJIT_S0, 0, SLJIT_IMM, k.b);
                sljit_emit_op_flags(j.c, form == 3 ? SLJIT_MOV_U8 : SLJIT_MOV32, SLJIT_R2, 0, SLJIT_CARRY);
                if (form == 3)
                    sljit_emit_op2(j.c, SLJIT_XOR, SLJIT_R2, 0, SLJIT_R2, 0, SLJIT_IMM, 0x300);
                sljit_emit_return(j.c, SLJIT_MOV, SLJIT_R2, 0);
            } else if (as_jump) {
                sljit_jump* taken = form == 1 ? sljit_emit_cmp(j.c, k.type, SLJIT_S0, 0, SLJIT_S1, 0)
                                              : sljit_emit_cmp(j.c, k.type, SLJIT_S0, 0, SLJIT_IMM, k.b);
                sljit_emit_return(j.c, SLJIT_MOV, SLJIT_IMM, 0);
                sljit_set_label(taken, sljit_emit_label(j.c));
                sljit_emit_return(j.c, SLJIT_MOV, SLJIT_IMM, 1);
            } else {
                // Form 3 takes b from memory and writes the byte alone, over
                // a register whose byte is clear and whose bits above it
                // must stay.
                sljit_s32 cond = k.type & 0xFF;
                sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R2, 0, SLJIT_IMM, 0x300);
                sljit_s32 op = k.op | (k.type & SLJIT_32) | SLJIT_SET(cond);
                operand = k.b;
                if (form == 3)
                    sljit_emit_op2u(j.c, op, SLJIT_S0, 0, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&operand));
                else
                    sljit_emit_op2u(j.c, op, SLJIT_S0, 0, SLJIT_S1, 0);
                sljit_emit_op_flags(j.c, form == 3 ? SLJIT_MOV_U8 : SLJIT_MOV32, SLJIT_R2, 0, cond);
                if (form == 3)
                    sljit_emit_op2(j.c, SLJIT_XOR, SLJIT_R2, 0, SLJIT_R2, 0, SLJIT_IMM, 0x300);
                sljit_emit_return(j.c, SLJIT_MOV, SLJIT_R2, 0);
            }
            auto f = j.finish<Fn2>();
            ASSERT_TRUE(f);
            EXPECT_EQ(f(k.a, k.b), k.expect ? 1 : 0) << "type " << k.type << " form " << form;
        }
    }
}

TEST(JitTest, UnsignedDivisionGivesQuotientAndRemainderAndKeepsR2AndR3)
{
    // The host's divide takes its dividend's upper half and leaves the
    // remainder in the register that is R2.
    struct Case {
        uint64_t a, b;
    } cases[] = {{7, 2}, {0, 5}, {5, 7}, {~0ull, 1}, {~0ull, ~0ull}, {0x8000000000000000ull, 3},
                 {0xFFFFFFFF00000000ull | 0x1234, 0xFFFFFFFFull}, {0x123456789ABCDEFull, 0x100000000ull}};
    for (const Case& k : cases) {
        Jit j;
        uint64_t cell[4] = {k.a, k.b, 0, 0};
        sljit_emit_enter(j.c, 0, SLJIT_ARGS1(VOID, P), 4, 1, 0, 0, 0);
        sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R2, 0, SLJIT_IMM, 0x2222);
        sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R3, 0, SLJIT_IMM, 0x3333);
        sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_MEM1(SLJIT_S0), 0);
        sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R1, 0, SLJIT_MEM1(SLJIT_S0), 8);
        sljit_emit_op0(j.c, SLJIT_DIVMOD_UW);
        sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_MEM1(SLJIT_S0), 0, SLJIT_R0, 0);
        sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_MEM1(SLJIT_S0), 8, SLJIT_R1, 0);
        sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_MEM1(SLJIT_S0), 16, SLJIT_R2, 0);
        sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_MEM1(SLJIT_S0), 24, SLJIT_R3, 0);
        sljit_emit_return_void(j.c);
        auto f = j.finish<void (*)(void*)>();
        ASSERT_TRUE(f);
        f(cell);
        EXPECT_EQ(cell[0], k.a / k.b) << k.a << " / " << k.b;
        EXPECT_EQ(cell[1], k.a % k.b) << k.a << " % " << k.b;
        EXPECT_EQ(cell[2], 0x2222u);
        EXPECT_EQ(cell[3], 0x3333u);
    }
}

TEST(JitTest, CarryChainsThroughAddcAndSubc)
{
    // A 64-bit sum from two 32-bit halves: the carry of the low half goes
    // into the high half, in a register or in place in memory; and a
    // borrow the same way.
    for (bool subtract : {false, true})
    for (bool in_place : {false, true}) {
        Jit j;
        // Both carry out of the low half: 0x1FFFFFFFF + 0x200000001 and
        // 0x200000001 - 0x1FFFFFFFF.
        uint32_t cell[6] = {0xFFFFFFFF, 1, 1, 2, 0, 0};
        if (subtract)
            std::swap_ranges(cell, cell + 2, cell + 2);
        sljit_emit_enter(j.c, 0, SLJIT_ARGS1(VOID, P), 4, 1, 0, 0, 0);
        sljit_s32 lo = subtract ? SLJIT_SUB32 : SLJIT_ADD32, hi = subtract ? SLJIT_SUBC32 : SLJIT_ADDC32;
        sljit_emit_op1(j.c, SLJIT_MOV32, SLJIT_R0, 0, SLJIT_MEM1(SLJIT_S0), 0);
        sljit_emit_op1(j.c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_MEM1(SLJIT_S0), 4);
        sljit_emit_op1(j.c, SLJIT_MOV32, SLJIT_R2, 0, SLJIT_MEM1(SLJIT_S0), 12);
        sljit_emit_op2(j.c, lo | SLJIT_SET(SLJIT_CARRY), SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_MEM1(SLJIT_S0), 8);
        if (in_place) {
            sljit_emit_op1(j.c, SLJIT_MOV32, SLJIT_MEM1(SLJIT_S0), 20, SLJIT_R1, 0);
            sljit_emit_op2(j.c, hi, SLJIT_MEM1(SLJIT_S0), 20, SLJIT_MEM1(SLJIT_S0), 20, SLJIT_R2, 0);
        } else {
            sljit_emit_op2(j.c, hi, SLJIT_R1, 0, SLJIT_R1, 0, SLJIT_MEM1(SLJIT_S0), 12);
            sljit_emit_op1(j.c, SLJIT_MOV32, SLJIT_MEM1(SLJIT_S0), 20, SLJIT_R1, 0);
        }
        sljit_emit_op1(j.c, SLJIT_MOV32, SLJIT_MEM1(SLJIT_S0), 16, SLJIT_R0, 0);
        sljit_emit_return_void(j.c);
        auto f = j.finish<void (*)(void*)>();
        ASSERT_TRUE(f);
        f(cell);
        uint64_t a = 0x1FFFFFFFFull, b = 0x200000001ull;
        uint64_t expect = subtract ? b - a : a + b;
        EXPECT_EQ(cell[4] | (uint64_t{cell[5]} << 32), expect);
    }
}

TEST(JitTest, LoadsAndStoresExtendAsTheirWidthSays)
{
    struct Case {
        sljit_s32 op;
        uint32_t stored;
        sljit_sw expect;
    };
    const Case cases[] = {
        {SLJIT_MOV_U8, 0x80, 0x80},          {SLJIT_MOV_S8, 0x80, -128},
        {SLJIT_MOV_U16, 0x8001, 0x8001},     {SLJIT_MOV_S16, 0x8001, -32767},
        {SLJIT_MOV_U32, 0x80000000, 0x80000000}, {SLJIT_MOV_S32, 0x80000000, -2147483648LL},
        {SLJIT_MOV32, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& k : cases) {
        Jit j;
        alignas(8) uint8_t memory[16] = {};
        std::memset(memory, 0xEE, sizeof memory);
        sljit_emit_enter(j.c, 0, SLJIT_ARGS2(W, P, W), 4, 2, 0, 0, 0);
        // Store the value at the width of the op, then load it back through
        // an indexed address: base + index << 0.
        sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R1, 0, SLJIT_IMM, 4);
        sljit_emit_op1(j.c, k.op, SLJIT_MEM2(SLJIT_S0, SLJIT_R1), 0, SLJIT_S1, 0);
        sljit_emit_op1(j.c, k.op, SLJIT_R0, 0, SLJIT_MEM1(SLJIT_S0), 4);
        sljit_emit_return(j.c, SLJIT_MOV, SLJIT_R0, 0);
        auto f = j.finish<sljit_sw (*)(void*, sljit_sw)>();
        ASSERT_TRUE(f);
        EXPECT_EQ(f(memory, k.stored), k.expect) << "op " << k.op;
        // Nothing beyond the store's width was touched.
        int width = k.op == SLJIT_MOV_U8 || k.op == SLJIT_MOV_S8 ? 1 : k.op == SLJIT_MOV_U16 || k.op == SLJIT_MOV_S16 ? 2 : 4;
        EXPECT_EQ(memory[4 + width], 0xEE);
        EXPECT_EQ(memory[3], 0xEE);
    }
}

// An index far from the data and a displacement that brings it back, as
// guest addresses reach the host's copy of a memory window.
TEST(JitTest, AnIndexWithADisplacementReachesMemory)
{
    Jit j;
    alignas(8) uint32_t memory[4] = {11, 22, 33, 44};
    sljit_emit_enter(j.c, 0, SLJIT_ARGS2(W, P, W), 4, 2, 0, 0, 0);
    sljit_emit_op1(j.c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_IMM, 0x4C000004);
    sljit_emit_op1(j.c, SLJIT_MOV32, SLJIT_R0, 0, SLJIT_MEM2D(SLJIT_S0, SLJIT_R1), -0x4C000000ll + 4);
    sljit_emit_op1(j.c, SLJIT_MOV32, SLJIT_MEM2D(SLJIT_S0, SLJIT_R1), -0x4C000000ll + 8, SLJIT_S1, 0);
    sljit_emit_return(j.c, SLJIT_MOV, SLJIT_R0, 0);
    auto f = j.finish<sljit_sw (*)(void*, sljit_sw)>();
    ASSERT_TRUE(f);
    EXPECT_EQ(f(memory, 99), 33);
    EXPECT_EQ(memory[3], 99u);
}

TEST(JitTest, AbsoluteAddressesAndWideImmediatesReachMemory)
{
    static uint32_t word = 0;
    static uint64_t wide = 0;
    Jit j;
    sljit_emit_enter(j.c, 0, SLJIT_ARGS0(VOID), 4, 0, 0, 0, 0);
    sljit_emit_op1(j.c, SLJIT_MOV32, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&word), SLJIT_IMM, 0xDEADBEEF);
    sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&wide), SLJIT_IMM,
                   static_cast<sljit_sw>(0x123456789ABCDEF0ull));
    sljit_emit_op2(j.c, SLJIT_ADD32, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&word), SLJIT_MEM0(),
                   reinterpret_cast<sljit_sw>(&word), SLJIT_IMM, 1);
    // A wide address and a wide constant or a count in one operation: the
    // backend makes both in its temporaries.
    static uint32_t count = 4, shifted = 0;
    sljit_emit_op2(j.c, SLJIT_SHL32, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&shifted), SLJIT_MEM0(),
                   reinterpret_cast<sljit_sw>(&word), SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&count));
    sljit_emit_op2(j.c, SLJIT_ADD, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&wide), SLJIT_MEM0(),
                   reinterpret_cast<sljit_sw>(&wide), SLJIT_IMM, static_cast<sljit_sw>(0x100000000ull));
    sljit_emit_return_void(j.c);
    auto f = j.finish<void (*)()>();
    ASSERT_TRUE(f);
    f();
    EXPECT_EQ(word, 0xDEADBEF0u);
    EXPECT_EQ(shifted, 0xEADBEF00u);
    EXPECT_EQ(wide, 0x123456799ABCDEF0ull);
}

float as_float(uint32_t v) { return std::bit_cast<float>(v); }

TEST(JitTest, SingleFloatOperationsAndCompares)
{
    struct Case {
        sljit_s32 op;
        float a, b, expect;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {SLJIT_ADD_F32, 1.5f, 2.25f, 3.75f}, {SLJIT_SUB_F32, 1.0f, 3.0f, -2.0f},
        {SLJIT_MUL_F32, 3.0f, -0.5f, -1.5f}, {SLJIT_DIV_F32, 1.0f, 4.0f, 0.25f},
    };
    for (const Case& k : cases) {
        Jit j;
        float cell[3] = {k.a, k.b, 0};
        sljit_emit_enter(j.c, 0, SLJIT_ARGS1(VOID, P), 4, 1, 2, 0, 0);
        sljit_emit_fop1(j.c, SLJIT_MOV_F32, SLJIT_FR1, 0, SLJIT_MEM1(SLJIT_S0), 4);
        // The second operand in the destination register: no clobbering.
        sljit_emit_fop2(j.c, k.op, SLJIT_FR1, 0, SLJIT_MEM1(SLJIT_S0), 0, SLJIT_FR1, 0);
        sljit_emit_fop1(j.c, SLJIT_MOV_F32, SLJIT_MEM1(SLJIT_S0), 8, SLJIT_FR1, 0);
        sljit_emit_return_void(j.c);
        auto f = j.finish<void (*)(float*)>();
        ASSERT_TRUE(f);
        f(cell);
        EXPECT_EQ(cell[2], k.expect);
    }

    struct Cmp {
        sljit_s32 type;
        float a, b;
        bool expect;
    };
    const Cmp cmps[] = {
        {SLJIT_ORDERED_EQUAL, 1.0f, 1.0f, true},   {SLJIT_ORDERED_EQUAL, nan, nan, false},
        {SLJIT_ORDERED_GREATER, 2.0f, 1.0f, true}, {SLJIT_ORDERED_GREATER, nan, 1.0f, false},
        {SLJIT_UNORDERED, nan, 1.0f, true},        {SLJIT_UNORDERED, 0.0f, -0.0f, false},
        {SLJIT_UNORDERED_OR_NOT_EQUAL, nan, nan, true}, {SLJIT_ORDERED_LESS, 1.0f, 2.0f, true},
        {SLJIT_ORDERED_LESS, nan, 2.0f, false},
    };
    for (const Cmp& k : cmps) {
        for (bool as_jump : {false, true}) {
            Jit j;
            float cell[2] = {k.a, k.b};
            sljit_emit_enter(j.c, 0, SLJIT_ARGS1(W, P), 4, 1, 2, 0, 0);
            sljit_emit_fop1(j.c, SLJIT_MOV_F32, SLJIT_FR0, 0, SLJIT_MEM1(SLJIT_S0), 0);
            if (as_jump) {
                sljit_jump* yes =
                    sljit_emit_fcmp(j.c, k.type | SLJIT_32, SLJIT_FR0, 0, SLJIT_MEM1(SLJIT_S0), 4);
                sljit_emit_return(j.c, SLJIT_MOV, SLJIT_IMM, 0);
                sljit_set_label(yes, sljit_emit_label(j.c));
                sljit_emit_return(j.c, SLJIT_MOV, SLJIT_IMM, 1);
            } else {
                sljit_emit_fop1(j.c, SLJIT_CMP_F32 | SLJIT_SET(k.type), SLJIT_FR0, 0, SLJIT_MEM1(SLJIT_S0), 4);
                sljit_emit_op_flags(j.c, SLJIT_MOV32, SLJIT_R0, 0, k.type);
                sljit_emit_return(j.c, SLJIT_MOV, SLJIT_R0, 0);
            }
            auto f = j.finish<sljit_sw (*)(float*)>();
            ASSERT_TRUE(f);
            EXPECT_EQ(f(cell), k.expect ? 1 : 0) << "type " << k.type << " " << k.a << " " << k.b;
        }
    }
}

TEST(JitTest, FloatConversionsNegationAndAbsolute)
{
    Jit j;
    uint32_t cell[6] = {static_cast<uint32_t>(-7), std::bit_cast<uint32_t>(-2.75f), 0, 0, 0, 0};
    sljit_emit_enter(j.c, 0, SLJIT_ARGS1(VOID, P), 4, 1, 2, 0, 0);
    sljit_emit_fop1(j.c, SLJIT_CONV_F32_FROM_S32, SLJIT_MEM1(SLJIT_S0), 8, SLJIT_MEM1(SLJIT_S0), 0);
    sljit_emit_fop1(j.c, SLJIT_CONV_S32_FROM_F32, SLJIT_MEM1(SLJIT_S0), 12, SLJIT_MEM1(SLJIT_S0), 4);
    sljit_emit_fop1(j.c, SLJIT_NEG_F32, SLJIT_FR0, 0, SLJIT_MEM1(SLJIT_S0), 4);
    sljit_emit_fop1(j.c, SLJIT_MOV_F32, SLJIT_MEM1(SLJIT_S0), 16, SLJIT_FR0, 0);
    sljit_emit_fop1(j.c, SLJIT_ABS_F32, SLJIT_MEM1(SLJIT_S0), 20, SLJIT_MEM1(SLJIT_S0), 4);
    sljit_emit_return_void(j.c);
    auto f = j.finish<void (*)(uint32_t*)>();
    ASSERT_TRUE(f);
    f(cell);
    EXPECT_EQ(as_float(cell[2]), -7.0f);
    EXPECT_EQ(static_cast<int32_t>(cell[3]), -2);  // truncation
    EXPECT_EQ(as_float(cell[4]), 2.75f);
    EXPECT_EQ(as_float(cell[5]), 2.75f);
}

// A single widened to double is exact, from memory or a register; the
// product of two is exact in double and rounds once on the way back, into
// memory or a register.
TEST(JitTest, ConversionsBetweenThePrecisions)
{
    Jit j;
    const float x = std::bit_cast<float>(0x3F800001u), y = std::bit_cast<float>(0x3F7FFFFFu);
    struct {
        float in[2];
        double wide;
        float narrow, in_register;
    } cell{{x, y}, 0, 0, 0};
    sljit_emit_enter(j.c, 0, SLJIT_ARGS1(VOID, P), 4, 1, 3, 0, 0);
    sljit_emit_fop1(j.c, SLJIT_CONV_F64_FROM_F32, SLJIT_FR0, 0, SLJIT_MEM1(SLJIT_S0), 0);
    sljit_emit_fop1(j.c, SLJIT_MOV_F32, SLJIT_FR2, 0, SLJIT_MEM1(SLJIT_S0), 4);
    sljit_emit_fop1(j.c, SLJIT_CONV_F64_FROM_F32, SLJIT_FR1, 0, SLJIT_FR2, 0);
    sljit_emit_fop2(j.c, SLJIT_MUL_F64, SLJIT_FR0, 0, SLJIT_FR0, 0, SLJIT_FR1, 0);
    sljit_emit_fop1(j.c, SLJIT_MOV_F64, SLJIT_MEM1(SLJIT_S0), 8, SLJIT_FR0, 0);
    sljit_emit_fop1(j.c, SLJIT_CONV_F32_FROM_F64, SLJIT_MEM1(SLJIT_S0), 16, SLJIT_FR0, 0);
    sljit_emit_fop1(j.c, SLJIT_CONV_F32_FROM_F64, SLJIT_FR2, 0, SLJIT_FR0, 0);
    sljit_emit_fop1(j.c, SLJIT_MOV_F32, SLJIT_MEM1(SLJIT_S0), 20, SLJIT_FR2, 0);
    sljit_emit_return_void(j.c);
    auto f = j.finish<void (*)(void*)>();
    ASSERT_TRUE(f);
    f(&cell);
    const double product = static_cast<double>(x) * static_cast<double>(y);
    EXPECT_EQ(std::bit_cast<uint64_t>(cell.wide), std::bit_cast<uint64_t>(product));
    EXPECT_EQ(std::bit_cast<uint32_t>(cell.narrow), std::bit_cast<uint32_t>(static_cast<float>(product)));
    EXPECT_EQ(std::bit_cast<uint32_t>(cell.in_register), std::bit_cast<uint32_t>(static_cast<float>(product)));
}

// The vector calls on lanes of doubles, against the host's own arithmetic:
// two singles widened from memory and from a register, a lane broadcast,
// products and sums (into a register apart from both operands and into
// the second), the unordered mask and its sign bits, narrowing, and the
// stores of either lane. NaNs and infinities reach the mask from either
// operand and from the arithmetic.
TEST(JitTest, VectorOperationsOnLanesOfDoubles)
{
    constexpr sljit_s32 lanes = SLJIT_SIMD_REG_128 | SLJIT_SIMD_FLOAT | SLJIT_SIMD_ELEM_64;
    constexpr sljit_s32 widen = SLJIT_SIMD_REG_128 | SLJIT_SIMD_FLOAT | SLJIT_SIMD_ELEM_32 | SLJIT_SIMD_EXTEND_64;
    struct Cell {
        float in[4];
        double a0, sum1, widened, zero;
        float narrow[4];
        uint32_t mask;
    };
    Jit j;
    sljit_emit_enter(j.c, 0, SLJIT_ARGS1(VOID, P), 4, 1, 6, 0, 0);
    const sljit_s32 cell = SLJIT_MEM1(SLJIT_S0);
    sljit_emit_simd_extend(j.c, widen, SLJIT_FR0, cell, offsetof(Cell, in));      // (a0, a1)
    sljit_emit_simd_extend(j.c, widen, SLJIT_FR1, cell, offsetof(Cell, in) + 8);  // (a2, a3)
    sljit_emit_simd_lane_replicate(j.c, lanes, SLJIT_FR2, SLJIT_FR1, 1);          // (a3, a3)
    sljit_emit_simd_op2(j.c, SLJIT_SIMD_OP2_MUL | lanes, SLJIT_FR3, SLJIT_FR0, SLJIT_FR2, 0);
    sljit_emit_simd_op2(j.c, SLJIT_SIMD_OP2_ADD | lanes, SLJIT_FR1, SLJIT_FR3, SLJIT_FR1, 0);
    sljit_emit_simd_op2(j.c, SLJIT_SIMD_OP2_UNORDERED | lanes, SLJIT_FR4, SLJIT_FR1, SLJIT_FR0, 0);
    sljit_emit_simd_sign(j.c, SLJIT_SIMD_STORE | lanes, SLJIT_FR4, cell, offsetof(Cell, mask));
    sljit_emit_simd_narrow(j.c, lanes, SLJIT_FR5, SLJIT_FR1, 0);
    sljit_emit_simd_lane_mov(j.c, SLJIT_SIMD_STORE | lanes, SLJIT_FR5, 0, cell, offsetof(Cell, narrow));
    sljit_emit_simd_lane_mov(j.c, SLJIT_SIMD_STORE | lanes, SLJIT_FR5, 1, cell, offsetof(Cell, narrow) + 8);
    sljit_emit_simd_lane_mov(j.c, SLJIT_SIMD_STORE | lanes, SLJIT_FR1, 1, cell, offsetof(Cell, sum1));
    sljit_emit_simd_lane_replicate(j.c, lanes, SLJIT_FR0, SLJIT_FR0, 0);
    sljit_emit_simd_lane_mov(j.c, SLJIT_SIMD_STORE | lanes, SLJIT_FR0, 1, cell, offsetof(Cell, a0));
    // A single alone in a register: its upper lanes are zero.
    sljit_emit_fop1(j.c, SLJIT_MOV_F32, SLJIT_FR2, 0, cell, offsetof(Cell, in) + 4);
    sljit_emit_simd_extend(j.c, widen, SLJIT_FR3, SLJIT_FR2, 0);
    sljit_emit_simd_lane_mov(j.c, SLJIT_SIMD_STORE | lanes, SLJIT_FR3, 0, cell, offsetof(Cell, widened));
    sljit_emit_simd_lane_mov(j.c, SLJIT_SIMD_STORE | lanes, SLJIT_FR3, 1, cell, offsetof(Cell, zero));
    sljit_emit_return_void(j.c);
    auto f = j.finish<void (*)(Cell*)>();
    ASSERT_TRUE(f);

    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float cases[][4] = {
        {1.5f, -2.25f, 3.0f, 0.1f},
        {std::bit_cast<float>(0x3F800001u), 1e30f, -1e-30f, 1e30f},  // a product past a single's range
        {nan, 2.0f, 1.0f, 4.0f},                                      // lane 0 of the first operand
        {1.0f, 2.0f, nan, 4.0f},                                      // lane 0 of the sum alone
        {inf, 1.0f, 5.0f, 0.0f},                                      // infinity times zero
        {inf, -inf, inf, 1.0f},                                       // infinities that cancel
    };
    auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    for (const auto& in : cases) {
        Cell cell{{in[0], in[1], in[2], in[3]}, 0, 0, 0, 1, {1, 1, 1, 1}, 0};
        f(&cell);
        const double a[4] = {in[0], in[1], in[2], in[3]};
        const double sum[2] = {a[0] * a[3] + a[2], a[1] * a[3] + a[3]};
        const uint32_t mask = (std::isnan(sum[0]) || std::isnan(a[0]) ? 1u : 0u) |
                              (std::isnan(sum[1]) || std::isnan(a[1]) ? 2u : 0u);
        SCOPED_TRACE(testing::Message() << in[0] << " " << in[1] << " " << in[2] << " " << in[3]);
        EXPECT_EQ(cell.mask, mask);
        EXPECT_EQ(bits(cell.sum1), bits(sum[1]));
        EXPECT_EQ(bits(cell.a0), bits(a[0]));
        EXPECT_EQ(bits(cell.widened), bits(a[1]));
        EXPECT_EQ(bits(cell.zero), 0u);
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(std::bit_cast<uint32_t>(cell.narrow[k]), std::bit_cast<uint32_t>(static_cast<float>(sum[k])));
        EXPECT_EQ(std::bit_cast<uint32_t>(cell.narrow[2]) | std::bit_cast<uint32_t>(cell.narrow[3]), 0u);
    }
}

// Called from generated code: records its arguments and reports whether the
// stack was aligned at the call.
struct Calls {
    sljit_sw args[3] = {};
    bool aligned = false;
    int count = 0;
};
Calls calls;

__attribute__((noinline)) sljit_u32 callee(sljit_sw a, sljit_u32 b, sljit_sw c) noexcept
{
    // With a frame pointer, rbp is 16-byte aligned exactly when the caller's
    // stack was at the call.
    auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    calls.aligned = frame % 16 == 0;
    calls.args[0] = a;
    calls.args[1] = b;
    calls.args[2] = c;
    ++calls.count;
    // Clobber what the ABI lets a callee clobber.
    asm volatile("" ::: "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "xmm0", "xmm1");
    return b + 1;
}

TEST(JitTest, CallsKeepEverySavedRegisterAndAlignTheStack)
{
    calls = Calls{};
    Jit j;
    sljit_emit_enter(j.c, 0, SLJIT_ARGS1(W, W), 4, 9, 0, 0, 0);
    for (int i = 1; i < 9; ++i)
        sljit_emit_op2(j.c, SLJIT_ADD, SLJIT_S(i), 0, SLJIT_S0, 0, SLJIT_IMM, i * 100);
    sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_IMM, 11);
    sljit_emit_op1(j.c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_IMM, 22);
    sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R2, 0, SLJIT_S7, 0);
    sljit_emit_icall(j.c, SLJIT_CALL, SLJIT_ARGS3(32, W, 32, W), SLJIT_IMM, reinterpret_cast<sljit_sw>(&callee));
    // Sum of every saved register plus the result.
    for (int i = 0; i < 9; ++i)
        sljit_emit_op2(j.c, SLJIT_ADD, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_S(i), 0);
    sljit_emit_return(j.c, SLJIT_MOV, SLJIT_R0, 0);
    auto f = j.finish<sljit_sw (*)(sljit_sw)>();
    ASSERT_TRUE(f);
    sljit_sw r = f(1000);
    EXPECT_EQ(calls.count, 1);
    EXPECT_TRUE(calls.aligned);
    EXPECT_EQ(calls.args[0], 11);
    EXPECT_EQ(calls.args[1], 22);
    EXPECT_EQ(calls.args[2], 1700);
    EXPECT_EQ(r, 23 + 9 * 1000 + 100 * (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8));
}

// A path inside the function reached by a local call from two places: its
// stack slots and calls are the function's own in between, and each call
// returns to where it was made.
TEST(JitTest, LocalCallsReturnWhereTheyWereMadeWithTheFunctionsStack)
{
    calls = Calls{};
    Jit j;
    sljit_emit_enter(j.c, 0, SLJIT_ARGS1(W, W), 4, 8, 0, 0, 24);
    sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_S7, 0, SLJIT_S0, 0);
    sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_MEM1(SLJIT_SP), 8, SLJIT_IMM, 5);
    sljit_emit_op1(j.c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_IMM, 40);
    sljit_jump* first = sljit_emit_jump(j.c, SLJIT_FAST_CALL);
    sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_S1, 0, SLJIT_R0, 0);
    sljit_emit_op1(j.c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_IMM, 60);
    sljit_jump* second = sljit_emit_jump(j.c, SLJIT_FAST_CALL);
    // First result + second result + the slot + S7.
    sljit_emit_op2(j.c, SLJIT_ADD, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_S1, 0);
    sljit_emit_op2(j.c, SLJIT_ADD, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_MEM1(SLJIT_SP), 8);
    sljit_emit_op2(j.c, SLJIT_ADD, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_S7, 0);
    sljit_emit_return(j.c, SLJIT_MOV, SLJIT_R0, 0);
    // The shared path: callee(S7, R1, slot), the slot raised by one.
    sljit_label* shared = sljit_emit_label(j.c);
    sljit_set_label(first, shared);
    sljit_set_label(second, shared);
    sljit_emit_fast_enter(j.c, SLJIT_MEM1(SLJIT_SP), 16);
    sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_S7, 0);
    sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R2, 0, SLJIT_MEM1(SLJIT_SP), 8);
    sljit_emit_icall(j.c, SLJIT_CALL, SLJIT_ARGS3(32, W, 32, W), SLJIT_IMM, reinterpret_cast<sljit_sw>(&callee));
    sljit_emit_op2(j.c, SLJIT_ADD, SLJIT_MEM1(SLJIT_SP), 8, SLJIT_MEM1(SLJIT_SP), 8, SLJIT_IMM, 1);
    sljit_emit_fast_return(j.c, SLJIT_MEM1(SLJIT_SP), 16);
    auto f = j.finish<sljit_sw (*)(sljit_sw)>();
    ASSERT_TRUE(f);
    sljit_sw r = f(1000);
    EXPECT_EQ(calls.count, 2);
    EXPECT_TRUE(calls.aligned);
    EXPECT_EQ(calls.args[0], 1000);
    EXPECT_EQ(calls.args[1], 60);
    EXPECT_EQ(calls.args[2], 6);
    EXPECT_EQ(r, 41 + 61 + 7 + 1000);
}

TEST(JitTest, LoopsLabelsAndIndirectJumpsThroughATable)
{
    // sum = 0; for (i = n; i != 0; --i) sum += i; then jump through a
    // table of label addresses chosen by the second argument.
    Jit j;
    static sljit_uw table[2];
    sljit_emit_enter(j.c, 0, SLJIT_ARGS2(W, W, W), 4, 2, 0, 0, 0);
    sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_IMM, 0);
    sljit_jump* skip = sljit_emit_cmp(j.c, SLJIT_EQUAL, SLJIT_S0, 0, SLJIT_IMM, 0);
    sljit_label* loop = sljit_emit_label(j.c);
    sljit_emit_op2(j.c, SLJIT_ADD, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_S0, 0);
    sljit_emit_op2(j.c, SLJIT_SUB | SLJIT_SET_Z, SLJIT_S0, 0, SLJIT_S0, 0, SLJIT_IMM, 1);
    sljit_set_label(sljit_emit_jump(j.c, SLJIT_NOT_ZERO), loop);
    sljit_set_label(skip, sljit_emit_label(j.c));
    sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R1, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(table));
    sljit_emit_ijump(j.c, SLJIT_JUMP, SLJIT_MEM2(SLJIT_R1, SLJIT_S1), 3);
    sljit_label* plus = sljit_emit_label(j.c);
    sljit_emit_op2(j.c, SLJIT_ADD, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_IMM, 1000);
    sljit_label* done = sljit_emit_label(j.c);
    sljit_emit_return(j.c, SLJIT_MOV, SLJIT_R0, 0);
    auto f = j.finish<Fn2>();
    ASSERT_TRUE(f);
    table[0] = sljit_get_label_addr(plus);
    table[1] = sljit_get_label_addr(done);
    EXPECT_EQ(f(10, 1), 55);
    EXPECT_EQ(f(10, 0), 1055);
    EXPECT_EQ(f(0, 1), 0);
    EXPECT_GT(sljit_get_generated_code_size(j.c), 0u);
}

TEST(JitTest, ErrorsStickAndGiveNoCode)
{
    Jit j;
    // An operation before the function is entered.
    EXPECT_EQ(sljit_emit_op1(j.c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_IMM, 1), SLJIT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(sljit_emit_enter(j.c, 0, SLJIT_ARGS0(VOID), 4, 0, 0, 0, 0), SLJIT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(sljit_generate_code(j.c, 0, nullptr), nullptr);

    // A register the function did not ask for, and a jump without target.
    Jit k;
    EXPECT_EQ(sljit_emit_enter(k.c, 0, SLJIT_ARGS0(VOID), 2, 1, 0, 0, 0), SLJIT_SUCCESS);
    EXPECT_EQ(sljit_emit_op1(k.c, SLJIT_MOV, SLJIT_R3, 0, SLJIT_IMM, 1), SLJIT_ERR_BAD_ARGUMENT);
    Jit m;
    sljit_emit_enter(m.c, 0, SLJIT_ARGS0(VOID), 2, 1, 0, 0, 0);
    sljit_emit_jump(m.c, SLJIT_JUMP);
    sljit_emit_return_void(m.c);
    EXPECT_EQ(sljit_generate_code(m.c, 0, nullptr), nullptr);
    // More saved registers than there are.
    Jit n;
    EXPECT_EQ(sljit_emit_enter(n.c, 0, SLJIT_ARGS0(VOID), 4, 10, 0, 0, 0), SLJIT_ERR_BAD_ARGUMENT);
}

} // namespace
