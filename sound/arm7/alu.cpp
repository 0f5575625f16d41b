// Data-processing instructions, one handler per opcode, S bit and operand form, and the multiplies.
#include "sound/arm7/handlers.h"

#include <array>
#include <utility>

namespace arm7 {

namespace {

enum Opcode : unsigned {
    AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN
};

// How the second operand is formed; the order is that of the handler rows.
enum Form : unsigned {
    IMMEDIATE, LSL_IMM, LSR_IMM, ASR_IMM, ROR_IMM, LSL_REG, LSR_REG, ASR_REG, ROR_REG, FORMS
};

constexpr bool is_test(unsigned op) { return op >= TST && op <= CMN; }
constexpr bool is_logical(unsigned op)
{
    return op == AND || op == EOR || op == TST || op == TEQ || op == ORR || op == MOV ||
           op == BIC || op == MVN;
}
constexpr bool reads_rn(unsigned op) { return op != MOV && op != MVN; }

inline uint32_t bit(uint32_t value, unsigned n) { return (value >> n) & 1; }
inline uint32_t sra(uint32_t value, unsigned n)
{
    return static_cast<uint32_t>(static_cast<int32_t>(value) >> n);
}

// The second operand; `carry` enters as the C flag and leaves as the
// shifter's carry-out (computed only when the flags want it).
// Register-shift forms charge their cycle and advance R15 to + 12 before Rm
// and Rn are read, as the processor fetches one more word meanwhile.
template <Form F, bool WantCarry> inline uint32_t operand2(Cpu& cpu, uint32_t op, bool& carry)
{
    if constexpr (F == IMMEDIATE) {
        unsigned rot = field(op, 8, 4) * 2;
        uint32_t v = std::rotr(op & 0xFF, rot);
        if (WantCarry && rot)
            carry = v >> 31;
        return v;
    } else if constexpr (F <= ROR_IMM) {
        uint32_t rm = cpu.r[op & 15];
        unsigned n = field(op, 7, 5);
        constexpr Shift type = static_cast<Shift>(F - LSL_IMM);
        if constexpr (WantCarry) {
            if constexpr (type == LSL) {
                if (n)
                    carry = bit(rm, 32 - n);
            } else if constexpr (type == ROR) {
                carry = n ? bit(rm, n - 1) : rm & 1;
            } else {
                carry = n ? bit(rm, n - 1) : rm >> 31;
            }
        }
        return shift_by_immediate<type>(rm, n, carry_flag(cpu));
    } else {
        cpu.cycles += 1;
        unsigned a = cpu.r[field(op, 8, 4)] & 0xFF;
        cpu.r[15] += 4;
        uint32_t rm = cpu.r[op & 15];
        if (a == 0)
            return rm;
        if constexpr (F == LSL_REG) {
            if (a < 32) {
                if (WantCarry)
                    carry = bit(rm, 32 - a);
                return rm << a;
            }
            if (WantCarry)
                carry = a == 32 ? rm & 1 : 0;
            return 0;
        } else if constexpr (F == LSR_REG) {
            if (a < 32) {
                if (WantCarry)
                    carry = bit(rm, a - 1);
                return rm >> a;
            }
            if (WantCarry)
                carry = a == 32 ? rm >> 31 : 0;
            return 0;
        } else if constexpr (F == ASR_REG) {
            if (a < 32) {
                if (WantCarry)
                    carry = bit(rm, a - 1);
                return sra(rm, a);
            }
            if (WantCarry)
                carry = rm >> 31;
            return sra(rm, 31);
        } else {
            unsigned n = a & 31;
            if (WantCarry)
                carry = n ? bit(rm, n - 1) : rm >> 31;
            return std::rotr(rm, n);
        }
    }
}

// a + b + carry_in with the carry out of bit 31 and the signed overflow.
inline uint32_t add_flags(uint32_t a, uint32_t b, uint32_t carry_in, bool& c, bool& v)
{
    uint64_t wide = uint64_t{a} + b + carry_in;
    uint32_t result = static_cast<uint32_t>(wide);
    c = (wide >> 32) != 0;
    v = ((~(a ^ b) & (a ^ result)) >> 31) != 0;
    return result;
}

// a - b - (1 - carry_in), computed as a + ~b + carry_in so that C means
// "no borrow".
inline uint32_t sub_flags(uint32_t a, uint32_t b, uint32_t carry_in, bool& c, bool& v)
{
    return add_flags(a, ~b, carry_in, c, v);
}

} // namespace

template <unsigned Op, bool S, Form F> void op_data_processing(Cpu& cpu, uint32_t instruction)
{
    constexpr bool logical = is_logical(Op);
    bool old_c = carry_flag(cpu);
    bool c = old_c;
    bool v = (cpu.flags & PSR_V) != 0;
    uint32_t op2 = operand2<F, S && logical>(cpu, instruction, c);
    uint32_t rn = reads_rn(Op) ? cpu.r[field(instruction, 16, 4)] : 0;
    uint32_t result;
    if constexpr (Op == AND || Op == TST)
        result = rn & op2;
    else if constexpr (Op == EOR || Op == TEQ)
        result = rn ^ op2;
    else if constexpr (Op == ORR)
        result = rn | op2;
    else if constexpr (Op == MOV)
        result = op2;
    else if constexpr (Op == BIC)
        result = rn & ~op2;
    else if constexpr (Op == MVN)
        result = ~op2;
    else if constexpr (!S) {
        if constexpr (Op == SUB)
            result = rn - op2;
        else if constexpr (Op == RSB)
            result = op2 - rn;
        else if constexpr (Op == ADD)
            result = rn + op2;
        else if constexpr (Op == ADC)
            result = rn + op2 + old_c;
        else if constexpr (Op == SBC)
            result = rn - op2 - !old_c;
        else
            result = op2 - rn - !old_c;
    } else if constexpr (Op == SUB || Op == CMP)
        result = sub_flags(rn, op2, 1, c, v);
    else if constexpr (Op == RSB)
        result = sub_flags(op2, rn, 1, c, v);
    else if constexpr (Op == ADD || Op == CMN)
        result = add_flags(rn, op2, 0, c, v);
    else if constexpr (Op == ADC)
        result = add_flags(rn, op2, old_c, c, v);
    else if constexpr (Op == SBC)
        result = sub_flags(rn, op2, old_c, c, v);
    else
        result = sub_flags(op2, rn, old_c, c, v);

    unsigned rd = field(instruction, 12, 4);
    if constexpr (is_test(Op)) {
        cpu.set_nzcv(result, c, v);
        if (rd == 15) {
            // The old status-restoring forms: the SPSR comes back and
            // execution resumes at R15 as read, skipping what follows.
            cpu.cycles += 1;
            cpu.switch_mode(cpu.spsr & PSR_MODE);
            jump(cpu, cpu.r[15] & ~3u);
        }
    } else if (rd != 15) {
        cpu.r[rd] = result;
        if constexpr (S)
            cpu.set_nzcv(result, c, v);
    } else if constexpr (!S) {
        jump(cpu, result & ~3u);
    } else {
        // Exception return: the operands were read in the mode being left.
        cpu.cycles += 1;
        cpu.switch_mode(cpu.spsr & PSR_MODE);
        jump(cpu, result & ~3u);
    }
}

namespace {

template <unsigned Op, bool S> constexpr std::array<Handler, FORMS> forms_of()
{
    if constexpr (is_test(Op) && !S) {
        return {}; // the encodings of MRS, MSR and the holes around them
    } else {
        return {&op_data_processing<Op, S, IMMEDIATE>, &op_data_processing<Op, S, LSL_IMM>,
                &op_data_processing<Op, S, LSR_IMM>,   &op_data_processing<Op, S, ASR_IMM>,
                &op_data_processing<Op, S, ROR_IMM>,   &op_data_processing<Op, S, LSL_REG>,
                &op_data_processing<Op, S, LSR_REG>,   &op_data_processing<Op, S, ASR_REG>,
                &op_data_processing<Op, S, ROR_REG>};
    }
}

// Indexed by bits 24-20 of the instruction: opcode and S.
template <size_t... I>
constexpr std::array<std::array<Handler, FORMS>, 32> all_forms(std::index_sequence<I...>)
{
    return {forms_of<I / 2, (I % 2) != 0>()...};
}

constexpr auto data_processing = all_forms(std::make_index_sequence<32>{});

} // namespace

void op_multiply(Cpu& cpu, uint32_t instruction)
{
    bool set_flags = bit(instruction, 20);
    bool accumulate = bit(instruction, 21);
    bool is_signed = bit(instruction, 22);
    bool is_long = bit(instruction, 23);
    uint32_t rm = cpu.r[instruction & 15];
    uint32_t rs = cpu.r[field(instruction, 8, 4)];
    unsigned hi = field(instruction, 16, 4);
    unsigned lo = field(instruction, 12, 4);

    // The multiplier array stops early on small multipliers; signed forms
    // count leading ones of a negative multiplier as small too.
    uint32_t size = (!is_long || is_signed) && static_cast<int32_t>(rs) < 0 ? ~rs : rs;
    int32_t m = size < 0x100 ? 1 : size < 0x10000 ? 2 : size < 0x1000000 ? 3 : 4;
    cpu.cycles += m + 1 + accumulate;

    if (!is_long) {
        uint32_t result = rm * rs + (accumulate ? cpu.r[lo] : 0);
        cpu.r[hi] = result;
        if (set_flags)
            cpu.flags = (cpu.flags & ~(PSR_N | PSR_Z)) | (result & PSR_N) | (result ? 0 : PSR_Z);
        return;
    }
    uint64_t result = is_signed ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(rm)} *
                                                        int64_t{static_cast<int32_t>(rs)})
                                : uint64_t{rm} * rs;
    if (accumulate)
        result += (uint64_t{cpu.r[hi]} << 32) | cpu.r[lo];
    // Low word first: with RdHi = RdLo the register ends with the high word.
    cpu.r[lo] = static_cast<uint32_t>(result);
    cpu.r[hi] = static_cast<uint32_t>(result >> 32);
    if (set_flags)
        cpu.flags = (cpu.flags & ~(PSR_N | PSR_Z)) | (static_cast<uint32_t>(result >> 32) & PSR_N) |
                    (result ? 0 : PSR_Z);
}

void add_alu_handlers(TableBuilder& table)
{
    for (unsigned hi = 0; hi < 0x40; ++hi) {
        const auto& forms = data_processing[hi & 0x1F];
        if (!forms[0])
            continue;
        if (hi & 0x20) {
            for (unsigned lo = 0; lo < 16; ++lo)
                table.set(hi, lo, forms[IMMEDIATE]);
            continue;
        }
        for (unsigned lo = 0; lo < 16; ++lo) {
            unsigned type = (lo >> 1) & 3;
            if ((lo & 1) == 0)
                table.set(hi, lo, forms[LSL_IMM + type]); // bit 7 is the amount's lowest bit
            else if ((lo & 8) == 0)
                table.set(hi, lo, forms[LSL_REG + type]);
        }
    }
    for (unsigned hi : {0x00u, 0x01u, 0x02u, 0x03u, 0x08u, 0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du,
                        0x0Eu, 0x0Fu})
        table.set(hi, 0x9, op_multiply);
}

} // namespace arm7
