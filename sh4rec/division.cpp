// The division steps of a divide routine, 32 times ROTCL Rlo and DIV1 Rd,Rhi inside a run, as one host division.
#include "sh4rec/emit.h"

namespace sh4rec::detail {

namespace {

constexpr size_t kDivisionSteps = 64;

// The registers of ROTCL Rlo and DIV1 Rd,Rhi.
struct StepRegisters {
    uint32_t lo, hi, d;
};
StepRegisters step_registers(uint16_t rotcl, uint16_t div1)
{
    return {(rotcl >> 8) & 15u, (div1 >> 8) & 15u, (div1 >> 4) & 15u};
}

} // namespace

// Each step shifts a bit of Rlo into a partial remainder P = Rhi - Q * 2^32
// and subtracts the divisor D = Rd - M * 2^32 where P and D have one sign,
// else adds it; T records whether the next step subtracts, and ROTCL
// shifts it into Rlo. While P starts in [-|D|, |D|) it stays there, so the
// 32 steps split the 65-bit (Q:Rhi:Rlo) into D * E + P with E odd, made of
// the recorded bits: one division by |D| of the 64 bits Rhi:Rlo, each
// complemented when Q is set, gives both. With g and s its quotient and
// remainder (g < 2^32 while P starts in range) and T0 the T before the
// first step:
//   T = (g ^ -(Q ^ M)) & 1, Rlo = T0 << 31 | (g ^ -(Q ^ M)) >> 1 (32 bits),
//   Rhi = (s - (|D| if g is even)) ^ -Q, the new Q = T ^ M ^ 1, M kept.
// P starts in range exactly when (Rhi ^ -Q) < |D|, with |D| = Rd, or
// 2^32 - Rd when M is set (a divisor of 0 never passes): after DIV0U when
// Rhi < Rd, and after DIV0S on a sign-extended dividend with any divisor
// but 0. Elsewhere the steps run one by one.
int32_t Builder::division_steps_at(const std::vector<uint32_t>& body, size_t at, size_t end) const
{
    if (end < at + kDivisionSteps)
        return 0;
    auto word = [&](size_t k) { return rec.words[(body[at + k] - rec.first) >> 1]; };
    const uint16_t rotcl = word(0), div1 = word(1);
    if ((rotcl & 0xF0FF) != 0x4024 || (div1 & 0xF00F) != 0x3004)
        return 0;
    const auto [lo, hi, d] = step_registers(rotcl, div1);
    if (lo == hi || lo == d || hi == d || !plain_alu(rotcl) || !plain_alu(div1))
        return 0;
    for (size_t k = 2; k < kDivisionSteps; k += 2)
        if (word(k) != rotcl || word(k + 1) != div1)
            return 0;
    return static_cast<int32_t>(kDivisionSteps / 2 *
                                (sh4::timing_cycles(sh4::timing_table[rotcl]) + sh4::timing_cycles(sh4::timing_table[div1])));
}

size_t Builder::division_steps(const std::vector<uint32_t>& body, size_t at, size_t end, bool first)
{
    if (!division_steps_at(body, at, end))
        return 0;
    auto word = [&](size_t k) { return rec.words[(body[at + k] - rec.first) >> 1]; };
    const uint16_t rotcl = word(0), div1 = word(1);
    const auto [lo, hi, d] = step_registers(rotcl, div1);
    if (!first)
        mark_label(body[at]);

    // R3 = Q, R2 = M, R1 = |D|, R0 = Rhi ^ -Q.
    sljit_emit_op2(c, SLJIT_LSHR32, SLJIT_R3, 0, SH4REC_SR, SLJIT_IMM, 8);
    sljit_emit_op2(c, SLJIT_LSHR32, SLJIT_R2, 0, SLJIT_R3, 0, SLJIT_IMM, 1);
    sljit_emit_op2(c, SLJIT_AND32, SLJIT_R2, 0, SLJIT_R2, 0, SLJIT_IMM, 1);
    sljit_emit_op2(c, SLJIT_AND32, SLJIT_R3, 0, SLJIT_R3, 0, SLJIT_IMM, 1);
    sljit_emit_op2(c, SLJIT_SUB32, SLJIT_R1, 0, SLJIT_IMM, 0, SLJIT_R2, 0);
    sljit_emit_op2(c, SLJIT_XOR32, SLJIT_R1, 0, SLJIT_R1, 0, SH4REC_R(d));
    sljit_emit_op2(c, SLJIT_ADD32, SLJIT_R1, 0, SLJIT_R1, 0, SLJIT_R2, 0);
    sljit_emit_op2(c, SLJIT_SUB32, SLJIT_R3, 0, SLJIT_IMM, 0, SLJIT_R3, 0);
    sljit_emit_op2(c, SLJIT_XOR32, SLJIT_R0, 0, SH4REC_R(hi), SLJIT_R3, 0);
    sljit_jump* steps = sljit_emit_cmp(c, SLJIT_GREATER_EQUAL | SLJIT_32, SLJIT_R0, 0, SLJIT_R1, 0);
    // X / |D|, with R3 = -Q and R2 = |D| kept across.
    sljit_emit_op2(c, SLJIT_SHL, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_IMM, 32);
    sljit_emit_op2(c, SLJIT_XOR32, SLJIT_R2, 0, SH4REC_R(lo), SLJIT_R3, 0);
    sljit_emit_op2(c, SLJIT_OR, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_R2, 0);
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R2, 0, SLJIT_R1, 0);
    sljit_emit_op0(c, SLJIT_DIVMOD_UW);
    // Rhi, built in place once its old value is spent.
    sljit_emit_op2(c, SLJIT_AND32, SH4REC_R(hi), SLJIT_R0, 0, SLJIT_IMM, 1);
    sljit_emit_op2(c, SLJIT_SUB32, SH4REC_R(hi), SH4REC_R(hi), SLJIT_IMM, 1);
    sljit_emit_op2(c, SLJIT_AND32, SH4REC_R(hi), SH4REC_R(hi), SLJIT_R2, 0);
    sljit_emit_op2(c, SLJIT_SUB32, SLJIT_R1, 0, SLJIT_R1, 0, SH4REC_R(hi));
    sljit_emit_op2(c, SLJIT_XOR32, SH4REC_R(hi), SLJIT_R1, 0, SLJIT_R3, 0);
    // R0 = g ^ -(Q ^ M), R2 = -M: Rlo, T, then Q.
    sljit_emit_op2(c, SLJIT_SHL32, SLJIT_R2, 0, SH4REC_SR, SLJIT_IMM, 22);
    sljit_emit_op2(c, SLJIT_ASHR32, SLJIT_R2, 0, SLJIT_R2, 0, SLJIT_IMM, 31);
    sljit_emit_op2(c, SLJIT_XOR32, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_R3, 0);
    sljit_emit_op2(c, SLJIT_XOR32, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_R2, 0);
    sljit_emit_op2(c, SLJIT_AND32, SLJIT_R1, 0, SLJIT_R0, 0, SLJIT_IMM, 1);
    sljit_emit_op2(c, SLJIT_LSHR32, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_IMM, 1);
    sljit_emit_op2(c, SLJIT_SHL32, SLJIT_R3, 0, SH4REC_T, SLJIT_IMM, 31);
    sljit_emit_op2(c, SLJIT_OR32, SH4REC_R(lo), SLJIT_R0, 0, SLJIT_R3, 0);
    sljit_emit_op1(c, SLJIT_MOV32, SH4REC_T, SLJIT_R1, 0);
    sljit_emit_op2(c, SLJIT_AND32, SLJIT_R2, 0, SLJIT_R2, 0, SLJIT_IMM, sh4::SR_Q);
    sljit_emit_op2(c, SLJIT_SHL32, SLJIT_R1, 0, SLJIT_R1, 0, SLJIT_IMM, 8);
    sljit_emit_op2(c, SLJIT_XOR32, SLJIT_R2, 0, SLJIT_R2, 0, SLJIT_R1, 0);
    sljit_emit_op2(c, SLJIT_XOR32, SLJIT_R2, 0, SLJIT_R2, 0, SLJIT_IMM, sh4::SR_Q);
    sljit_emit_op2(c, SLJIT_AND32, SH4REC_SR, SH4REC_SR, SLJIT_IMM, ~sh4::SR_Q);
    sljit_emit_op2(c, SLJIT_OR32, SH4REC_SR, SH4REC_SR, SLJIT_R2, 0);

    // The steps one by one, out of line; they charge nothing, as the
    // charges below serve both ways.
    const uint32_t address = body[at] | base;
    aside({steps}, [this, address, rotcl, div1] {
        for (uint32_t k = 0; k < kDivisionSteps; ++k)
            integer(this, address + 2 * k, (k & 1) ? div1 : rotcl);
    });

    // What the steps charge and leave of the counters, one by one.
    for (size_t k = 0; k < kDivisionSteps; ++k)
        charge(word(k));
    const uint32_t last = body[at + kDivisionSteps - 1];
    continue_to(last, (last | base) + 2, false, true);
    return kDivisionSteps;
}

} // namespace sh4rec::detail
