// The instruction translators: integer instructions inline, floating-point ones behind their guard.
#include "sh4rec/emit.h"
#include "sh4rec/runtime.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace sh4rec::detail {

namespace {

constexpr uint32_t kDefaultNan = 0x7FC00000;

uint32_t rn(uint16_t op) { return (op >> 8) & 15; }
uint32_t rm(uint16_t op) { return (op >> 4) & 15; }
sljit_sw simm8(uint16_t op) { return static_cast<int8_t>(op & 0xFF); }
sljit_sw imm8(uint16_t op) { return op & 0xFF; }

// Small emission shorthands on the CPU record.
struct E {
    Builder* b;
    sljit_compiler* c;

    void ld(sljit_s32 r, sljit_s32 m, sljit_sw w) { sljit_emit_op1(c, SLJIT_MOV32, r, 0, m, w); }
    void st(sljit_s32 m, sljit_sw w, sljit_s32 r) { sljit_emit_op1(c, SLJIT_MOV32, m, w, r, 0); }
    void st_imm(sljit_s32 m, sljit_sw w, uint32_t v) { sljit_emit_op1(c, SLJIT_MOV32, m, w, SLJIT_IMM, v); }
    void op(sljit_s32 o, sljit_s32 d, sljit_s32 a, sljit_sw aw, sljit_s32 s, sljit_sw sw)
    {
        sljit_emit_op2(c, o, d, 0, a, aw, s, sw);
    }
    // Rn op= Rm (or an immediate) in place: one host instruction where
    // the block keeps Rn in a host register.
    void rn_op(sljit_s32 o, uint32_t n, sljit_s32 s, sljit_sw sw)
    {
        sljit_emit_op2(c, o, SH4REC_R(n), SH4REC_R(n), s, sw);
    }
    // SR op= an operand, in place.
    void rn_op_sr(sljit_s32 o, sljit_s32 s, sljit_sw sw) { sljit_emit_op2(c, o, SH4REC_SR, SH4REC_SR, s, sw); }
    // T from a comparison of two operands.
    // A first operand kept in a host register is compared where it is.
    void compare(sljit_s32 cond, sljit_s32 a, sljit_sw aw, sljit_s32 s, sljit_sw sw)
    {
        if (a & SLJIT_MEM) {
            ld(SLJIT_R0, a, aw);
            a = SLJIT_R0;
            aw = 0;
        }
        sljit_emit_op2u(c, SLJIT_SUB32 | SLJIT_SET(cond), a, aw, s, sw);
        b->set_t(cond);
    }
    // T into the host's carry alone, as `a` below `s` unsigned, for the
    // ADDC, SUBC or NEGC that takes it.
    void carry_compare(sljit_s32 a, sljit_sw aw, sljit_s32 s, sljit_sw sw)
    {
        if (a & SLJIT_MEM) {
            ld(SLJIT_R0, a, aw);
            a = SLJIT_R0;
            aw = 0;
        }
        sljit_emit_op2u(c, SLJIT_SUB32 | SLJIT_SET(SLJIT_LESS), a, aw, s, sw);
    }
    void test(sljit_s32 a, sljit_sw aw, sljit_s32 s, sljit_sw sw)
    {
        // The operands of a test trade places: a kept one is tested where it is.
        if ((a & SLJIT_MEM) && !(s & SLJIT_MEM) && s != SLJIT_IMM) {
            std::swap(a, s);
            std::swap(aw, sw);
        }
        if (a & SLJIT_MEM) {
            ld(SLJIT_R0, a, aw);
            a = SLJIT_R0;
            aw = 0;
        }
        sljit_emit_op2u(c, SLJIT_AND32 | SLJIT_SET_Z, a, aw, s, sw);
        b->set_t(SLJIT_ZERO);
    }
    // R0 = address in a register plus a constant.
    void address(uint32_t reg, uint32_t plus)
    {
        if (plus)
            op(SLJIT_ADD32, SLJIT_R0, SH4REC_R(reg), SLJIT_IMM, plus);
        else
            ld(SLJIT_R0, SH4REC_R(reg));
    }
    // An access through `reg` plus a constant: inside a run whose head
    // tested it the access takes the register as it stands (loaded into
    // R0 where it is not kept), elsewhere its address is made in R0.
    AccessAt at(uint32_t reg, uint32_t plus)
    {
        if (!b->known_ram) {
            address(reg, plus);
            return {};
        }
        GuestOperand g = guest(reg);
        if (!(g.kind & SLJIT_MEM))
            return {g.kind, plus};
        ld(SLJIT_R0, g.kind, g.w);
        return {SLJIT_R0, plus};
    }
    AccessAt at_gbr(uint32_t plus)
    {
        if (!b->known_ram) {
            address_gbr(plus);
            return {};
        }
        ld(SLJIT_R0, SH4REC_FIELD(gbr));
        return {SLJIT_R0, plus};
    }
    void address_r0(uint32_t reg)
    {
        ld(SLJIT_R0, SH4REC_R(reg));
        op(SLJIT_ADD32, SLJIT_R0, SLJIT_R0, 0, SH4REC_R(0));
    }
    void address_gbr(uint32_t plus)
    {
        ld(SLJIT_R0, SH4REC_FIELD(gbr));
        op(SLJIT_ADD32, SLJIT_R0, SLJIT_R0, 0, SLJIT_IMM, plus);
    }
    // Loads at R0 (or `to`) into Rd (sign-extended).
    void load_into(int size, sljit_s32 m, sljit_sw w, AccessAt to = {})
    {
        if (size == 4) {
            b->load_word(m, w, to);
            return;
        }
        b->load(size, true, to);
        st(m, w, SLJIT_R0);
    }
    // Stores a CPU field at R0 (or `to`).
    void store_from(int size, sljit_s32 m, sljit_sw w, AccessAt to = {})
    {
        if (!(m & SLJIT_MEM)) {
            b->store(size, m, to);
            return;
        }
        ld(SLJIT_R1, m, w);
        b->store(size, SLJIT_R1, to);
    }
    // Rm,@-Rn: the value is read first, the register updated before the store.
    void store_dec(int size, uint32_t n, sljit_s32 m, sljit_sw w)
    {
        ld(SLJIT_R1, m, w);
        ld(SLJIT_R0, SH4REC_R(n));
        op(SLJIT_SUB32, SLJIT_R0, SLJIT_R0, 0, SLJIT_IMM, size);
        st(SH4REC_R(n), SLJIT_R0);
        b->store(size);
    }
    // @Rm+: with the same register as destination no increment.
    void load_inc(int size, uint32_t m, sljit_s32 d, sljit_sw dw, bool same)
    {
        ld(SLJIT_R0, SH4REC_R(m));
        if (!same) {
            op(SLJIT_ADD32, SLJIT_R1, SLJIT_R0, 0, SLJIT_IMM, size);
            st(SH4REC_R(m), SLJIT_R1);
        }
        if (size == 4) {
            b->load_word(d, dw);
            return;
        }
        b->load(size, true);
        st(d, dw, SLJIT_R0);
    }
};

int size_of(uint16_t low) { return low == 0 || low == 4 || low == 0xC ? 1 : low == 1 || low == 5 || low == 0xD ? 2 : 4; }

// SHAD (arithmetic) and SHLD: a non-negative count shifts left by its low
// five bits; a negative one right by 32 minus them, everything when they
// are 0.
void shift_dynamic(E& e, uint32_t address, uint32_t n, uint32_t m, bool arithmetic)
{
    sljit_compiler* c = e.c;
    int32_t count;
    if (e.b->known_constant(address & 0x1FFFFFF, m, count)) {
        // The count set by a MOV #imm just before: one shift.
        uint32_t low = static_cast<uint32_t>(count) & 31;
        if (count >= 0) {
            if (low)
                e.rn_op(SLJIT_SHL32, n, SLJIT_IMM, low);
        } else if (low) {
            e.rn_op(arithmetic ? SLJIT_ASHR32 : SLJIT_LSHR32, n, SLJIT_IMM, 32 - low);
        } else if (arithmetic) {
            e.rn_op(SLJIT_ASHR32, n, SLJIT_IMM, 31);
        } else {
            e.st_imm(SH4REC_R(n), 0);
        }
        return;
    }
    // Rn and the count where they are: the common left shift is a test
    // and one shift in place, the right shifts out of line.
    sljit_jump* negative = sljit_emit_cmp(c, SLJIT_SIG_LESS | SLJIT_32, SH4REC_R(m), SLJIT_IMM, 0);
    e.rn_op(SLJIT_SHL32, n, SH4REC_R(m));
    e.b->aside({negative}, [c, e, n, m, arithmetic]() mutable {
        e.op(SLJIT_AND32, SLJIT_R1, SH4REC_R(m), SLJIT_IMM, 31);
        sljit_jump* all = sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, SLJIT_R1, 0, SLJIT_IMM, 0);
        e.op(SLJIT_SUB32, SLJIT_R1, SLJIT_IMM, 32, SLJIT_R1, 0);
        e.rn_op(arithmetic ? SLJIT_ASHR32 : SLJIT_LSHR32, n, SLJIT_R1, 0);
        sljit_jump* done = sljit_emit_jump(c, SLJIT_JUMP);
        sljit_set_label(all, e.b->here());
        if (arithmetic)
            e.rn_op(SLJIT_ASHR32, n, SLJIT_IMM, 31);
        else
            e.st_imm(SH4REC_R(n), 0);
        sljit_set_label(done, e.b->here());
    });
}

// ADDC, SUBC and NEGC through the host's carry: T + 0xFFFFFFFF carries
// exactly when T is set, the addition or subtraction with carry takes it
// in and leaves T's new value there. Only moves stand between the two.
// T is not written where a later instruction sets it unseen.
void with_carry(E& e, uint32_t address, sljit_s32 o, sljit_s32 first, sljit_sw first_w, uint32_t m, uint32_t n)
{
    // The compare before may have left T in the carry already.
    if (e.b->carry_t_at_ != static_cast<int64_t>(address & 0x1FFFFFF))
        sljit_emit_op2u(e.c, SLJIT_ADD32 | SLJIT_SET(SLJIT_CARRY), SH4REC_T, SLJIT_IMM, 0xFFFFFFFF);
    e.b->carry_t_at_ = -1;
    e.b->hold_flags_ = false;
    sljit_emit_op2(e.c, (o == SLJIT_ADD ? SLJIT_ADDC32 : SLJIT_SUBC32) | SLJIT_SET(SLJIT_CARRY), SH4REC_R(n), first,
                   first_w, SH4REC_R(m));
    if (!e.b->t_overwritten_after(address))
        e.b->set_t(SLJIT_CARRY);
}

// Shifts and rotates by one: the bit shifted out goes to T; a rotate puts
// it back in at the other end, a rotate through T puts the old T there.
enum class In { Zero, Out, OldT };

void shift_one(E& e, uint32_t address, uint32_t n, sljit_s32 o, bool out_top, In in = In::Zero)
{
    if (in == In::Zero) {
        // The host's shift leaves the bit shifted out in its carry.
        e.rn_op(o | SLJIT_SET(SLJIT_CARRY), n, SLJIT_IMM, 1);
        if (!e.b->t_overwritten_after(address))
            e.b->set_t(SLJIT_CARRY);
        return;
    }
    // The bit shifted out first, then Rn shifted in place.
    if (out_top)
        e.op(SLJIT_LSHR32, SLJIT_R1, SH4REC_R(n), SLJIT_IMM, 31);
    else
        e.op(SLJIT_AND32, SLJIT_R1, SH4REC_R(n), SLJIT_IMM, 1);
    e.rn_op(o, n, SLJIT_IMM, 1);
    if (in == In::OldT && out_top) {
        e.rn_op(SLJIT_OR32, n, SH4REC_T);
    } else if (in != In::Zero) {
        if (in == In::OldT)
            e.ld(SLJIT_R2, SH4REC_T);
        else
            sljit_emit_op1(e.c, SLJIT_MOV32, SLJIT_R2, 0, SLJIT_R1, 0);
        if (!out_top)
            e.op(SLJIT_SHL32, SLJIT_R2, SLJIT_R2, 0, SLJIT_IMM, 31);
        e.rn_op(SLJIT_OR32, n, SLJIT_R2, 0);
    }
    e.st(SH4REC_T, SLJIT_R1);
}

// Logical shifts of one register by constants in a row, inside a run:
// the first makes them all as one shift, the rest emit nothing. True where
// the shift at `address` is done.
bool shifts_together(E& e, uint32_t address, uint32_t n, bool left)
{
    if (e.b->made_earlier(address))
        return true;
    uint32_t last;
    bool sets_t;
    int32_t sum = e.b->shift_sum(address, n, left, last, sets_t);
    if (!sum)
        return false;
    e.rn_op((left ? SLJIT_SHL32 : SLJIT_LSHR32) | (sets_t ? SLJIT_SET(SLJIT_CARRY) : 0), n, SLJIT_IMM, sum);
    e.b->made_with(address, last);
    // The carry is the last bit shifted out, the last shift's T.
    if (sets_t && !e.b->t_overwritten_after(last | e.b->base))
        e.b->set_t(SLJIT_CARRY);
    return true;
}

void b_set_t(E& e, sljit_s32 cond) { e.b->set_t(cond); }

void flush_if_queue(E& e, uint32_t n)
{
    sljit_compiler* c = e.c;
    e.ld(SLJIT_R1, SH4REC_R(n));
    e.op(SLJIT_LSHR32, SLJIT_R0, SLJIT_R1, 0, SLJIT_IMM, 26);
    sljit_jump* other = sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, SLJIT_R0, 0, SLJIT_IMM, 0x38);
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, CPU, 0);
    e.b->call(SLJIT_ARGS2(VOID, P, 32), reinterpret_cast<const void*>(&flush_queue));
    sljit_set_label(other, e.b->here());
}


// DIV0S: Q and M from the operands' signs, T = Q ^ M.
void div0s(E& e, uint32_t n, uint32_t m)
{
    e.ld(SLJIT_R0, SH4REC_R(n));
    e.op(SLJIT_LSHR32, SLJIT_R0, SLJIT_R0, 0, SLJIT_IMM, 31);
    e.ld(SLJIT_R1, SH4REC_R(m));
    e.op(SLJIT_LSHR32, SLJIT_R1, SLJIT_R1, 0, SLJIT_IMM, 31);
    e.op(SLJIT_XOR32, SLJIT_R2, SLJIT_R0, 0, SLJIT_R1, 0);
    e.st(SH4REC_T, SLJIT_R2);
    e.op(SLJIT_SHL32, SLJIT_R1, SLJIT_R1, 0, SLJIT_IMM, 9);
    e.op(SLJIT_SHL32, SLJIT_R0, SLJIT_R0, 0, SLJIT_IMM, 8);
    e.op(SLJIT_OR32, SLJIT_R0, SLJIT_R0, 0, SLJIT_R1, 0);
    e.rn_op_sr(SLJIT_AND32, SLJIT_IMM, ~(sh4::SR_Q | sh4::SR_M));
    e.rn_op_sr(SLJIT_OR32, SLJIT_R0, 0);
}

// One step of the non-restoring division: Rn shifts T in, then the divisor
// is subtracted when Q equals M, else added; the new Q is the bit shifted
// out combined with M and the carry, and T = (Q == M). Without a branch,
// since Q follows the data: the subtraction is the addition of NOT Rm and
// 1 in 64 bits, whose carry is the complement of the borrow.
void div1(E& e, uint32_t n, uint32_t m)
{
    // With d = Q ^ M (1: add Rm, 0: subtract it) and b bit 32 of the 64-bit
    // sum below (the carry of an addition, the complement of the borrow of
    // a subtraction), the new T is top ^ b ^ d and the new Q is the old one
    // flipped by 1 ^ top ^ b, where top is the bit shifted out of Rn.
    e.ld(SLJIT_R0, SH4REC_R(n));
    e.op(SLJIT_LSHR32, SLJIT_R1, SLJIT_R0, 0, SLJIT_IMM, 31);
    e.op(SLJIT_SHL32, SLJIT_R0, SLJIT_R0, 0, SLJIT_IMM, 1);
    e.op(SLJIT_OR32, SLJIT_R0, SLJIT_R0, 0, SH4REC_T);
    e.op(SLJIT_LSHR32, SLJIT_R3, SH4REC_SR, SLJIT_IMM, 1);
    e.op(SLJIT_XOR32, SLJIT_R3, SLJIT_R3, 0, SH4REC_SR);
    e.op(SLJIT_LSHR32, SLJIT_R3, SLJIT_R3, 0, SLJIT_IMM, 8);
    e.op(SLJIT_AND32, SLJIT_R3, SLJIT_R3, 0, SLJIT_IMM, 1);
    // Rm when adding, NOT Rm plus 1 when subtracting, zero-extended.
    e.op(SLJIT_SUB32, SLJIT_R2, SLJIT_R3, 0, SLJIT_IMM, 1);
    e.op(SLJIT_XOR32, SLJIT_R2, SLJIT_R2, 0, SH4REC_R(m));
    e.op(SLJIT_ADD, SLJIT_R0, SLJIT_R0, 0, SLJIT_R2, 0);
    e.op(SLJIT_ADD, SLJIT_R0, SLJIT_R0, 0, SLJIT_IMM, 1);
    e.op(SLJIT_SUB, SLJIT_R0, SLJIT_R0, 0, SLJIT_R3, 0);
    e.st(SH4REC_R(n), SLJIT_R0);
    e.op(SLJIT_LSHR, SLJIT_R0, SLJIT_R0, 0, SLJIT_IMM, 32);
    e.op(SLJIT_XOR32, SLJIT_R1, SLJIT_R1, 0, SLJIT_R0, 0);
    e.op(SLJIT_XOR32, SLJIT_R3, SLJIT_R3, 0, SLJIT_R1, 0);
    e.st(SH4REC_T, SLJIT_R3);
    e.op(SLJIT_XOR32, SLJIT_R1, SLJIT_R1, 0, SLJIT_IMM, 1);
    e.op(SLJIT_SHL32, SLJIT_R1, SLJIT_R1, 0, SLJIT_IMM, 8);
    e.rn_op_sr(SLJIT_XOR32, SLJIT_R1, 0);
}

// ADDV and SUBV: T is the signed overflow.
void overflow_op(E& e, uint32_t n, uint32_t m, bool add)
{
    e.ld(SLJIT_R0, SH4REC_R(n));
    sljit_emit_op2(e.c, (add ? SLJIT_ADD32 : SLJIT_SUB32) | SLJIT_SET(SLJIT_OVERFLOW), SLJIT_R0, 0, SLJIT_R0, 0,
                   SH4REC_R(m));
    b_set_t(e, SLJIT_OVERFLOW);
    e.st(SH4REC_R(n), SLJIT_R0);
}

// DMULU.L and DMULS.L: the 64-bit product into MACH:MACL.
void dmul(E& e, uint32_t n, uint32_t m, bool sign)
{
    sljit_s32 ext = sign ? SLJIT_MOV_S32 : SLJIT_MOV_U32;
    sljit_emit_op1(e.c, ext, SLJIT_R0, 0, SH4REC_R(n));
    sljit_emit_op1(e.c, ext, SLJIT_R1, 0, SH4REC_R(m));
    e.op(SLJIT_MUL, SLJIT_R0, SLJIT_R0, 0, SLJIT_R1, 0);
    e.st(SH4REC_FIELD(macl), SLJIT_R0);
    e.op(SLJIT_LSHR, SLJIT_R0, SLJIT_R0, 0, SLJIT_IMM, 32);
    e.st(SH4REC_FIELD(mach), SLJIT_R0);
}

// CMP/STR: T when any byte of Rn equals the same byte of Rm.
void cmp_str(E& e, uint32_t n, uint32_t m)
{
    sljit_compiler* c = e.c;
    e.ld(SLJIT_R0, SH4REC_R(n));
    e.op(SLJIT_XOR32, SLJIT_R0, SLJIT_R0, 0, SH4REC_R(m));
    std::vector<sljit_jump*> hit;
    for (uint32_t mask : {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu}) {
        sljit_emit_op2u(c, SLJIT_AND32 | SLJIT_SET_Z, SLJIT_R0, 0, SLJIT_IMM, static_cast<sljit_sw>(mask));
        hit.push_back(sljit_emit_jump(c, SLJIT_ZERO));
    }
    e.st_imm(SH4REC_T, 0);
    sljit_jump* done = sljit_emit_jump(c, SLJIT_JUMP);
    sljit_label* yes = e.b->here();
    for (sljit_jump* j : hit)
        sljit_set_label(j, yes);
    e.st_imm(SH4REC_T, 1);
    sljit_set_label(done, e.b->here());
}

// MAC.L and MAC.W: both words read (the second after the first when n = m),
// both registers stepped, the product added to MACH:MACL in 64 bits. The
// first word, sign-extended to 64 bits, waits in its stack slot.
void mac(E& e, uint32_t n, uint32_t m, int size)
{
    sljit_compiler* c = e.c;
    e.ld(SLJIT_R0, SH4REC_R(m));
    e.b->load(size, true);
    sljit_emit_op1(c, SLJIT_MOV_S32, SLJIT_R0, 0, SLJIT_R0, 0);
    sljit_emit_op1(c, SLJIT_MOV, SH4REC_KEEP_ADDRESS, SLJIT_R0, 0);
    e.address(n, n == m ? static_cast<uint32_t>(size) : 0);
    e.b->load(size, true);
    sljit_emit_op1(c, SLJIT_MOV_S32, SLJIT_R0, 0, SLJIT_R0, 0);
    e.op(SLJIT_MUL, SLJIT_R0, SLJIT_R0, 0, SH4REC_KEEP_ADDRESS);
    sljit_emit_op1(c, SLJIT_MOV_U32, SLJIT_R1, 0, SH4REC_FIELD(mach));
    e.op(SLJIT_SHL, SLJIT_R1, SLJIT_R1, 0, SLJIT_IMM, 32);
    sljit_emit_op1(c, SLJIT_MOV_U32, SLJIT_R2, 0, SH4REC_FIELD(macl));
    e.op(SLJIT_OR, SLJIT_R1, SLJIT_R1, 0, SLJIT_R2, 0);
    e.op(SLJIT_ADD, SLJIT_R0, SLJIT_R0, 0, SLJIT_R1, 0);
    e.st(SH4REC_FIELD(macl), SLJIT_R0);
    e.op(SLJIT_LSHR, SLJIT_R0, SLJIT_R0, 0, SLJIT_IMM, 32);
    e.st(SH4REC_FIELD(mach), SLJIT_R0);
    sljit_emit_op2(c, SLJIT_ADD32, SH4REC_R(m), SH4REC_R(m), SLJIT_IMM, size);
    sljit_emit_op2(c, SLJIT_ADD32, SH4REC_R(n), SH4REC_R(n), SLJIT_IMM, size);
}

// TST.B, AND.B, XOR.B and OR.B on the byte at (R0 + GBR).
void gbr_byte(E& e, uint32_t k, sljit_sw imm)
{
    sljit_compiler* c = e.c;
    e.ld(SLJIT_R0, SH4REC_FIELD(gbr));
    e.op(SLJIT_ADD32, SLJIT_R0, SLJIT_R0, 0, SH4REC_R(0));
    if (k == 0xC) {
        e.b->load(1, false);
        sljit_emit_op2u(c, SLJIT_AND32 | SLJIT_SET_Z, SLJIT_R0, 0, SLJIT_IMM, imm);
        e.b->set_t(SLJIT_ZERO);
        return;
    }
    sljit_emit_op1(c, SLJIT_MOV32, SH4REC_KEEP_ADDRESS, SLJIT_R0, 0);
    e.b->load(1, false);
    static constexpr sljit_s32 ops[] = {SLJIT_AND32, SLJIT_XOR32, SLJIT_OR32};
    e.op(ops[k - 0xD], SLJIT_R1, SLJIT_R0, 0, SLJIT_IMM, imm);
    sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R0, 0, SH4REC_KEEP_ADDRESS);
    e.b->store(1);
}

// A load at a constant address: one in system RAM needs no test.
void pc_relative(E& e, uint32_t at, int size, uint32_t n)
{
    if (!sh4::Cpu::ram_range(at, static_cast<uint32_t>(size))) {
        sljit_emit_op1(e.c, SLJIT_MOV32, SLJIT_R0, 0, SLJIT_IMM, at);
        e.load_into(size, SH4REC_R(n));
        return;
    }
    // A 32-bit load clears a kept register's upper half, as the 32-bit
    // operations on it expect.
    sljit_sw offset = static_cast<sljit_sw>(at & 0x1FFFFFF);
    GuestOperand d = guest(n);
    if (size == 4 && !(d.kind & SLJIT_MEM)) {
        sljit_emit_op1(e.c, SLJIT_MOV32, d.kind, d.w, SLJIT_MEM1(RAM), e.b->ram_disp(offset));
        return;
    }
    sljit_emit_op1(e.c, size == 4 ? SLJIT_MOV32 : SLJIT_MOV_S16, SLJIT_R0, 0, SLJIT_MEM1(RAM), e.b->ram_disp(offset));
    e.st(d.kind, d.w, SLJIT_R0);
}

} // namespace

#define ACCEPT(w)                                                                                                  \
    do {                                                                                                           \
        if (!b)                                                                                                    \
            return (w);                                                                                            \
    } while (0)

int integer(Builder* b, uint32_t address, uint16_t op)
{
    uint32_t n = rn(op), m = rm(op);
    uint32_t low = op & 15;
    if (op >= 0xF000)
        return -1;
    // Only built when emitting; nothing below touches it before ACCEPT.
    E e{b, b ? b->c : nullptr};
    switch (op >> 12) {
    case 0x0:
        if ((op & 0xF0FF) == 0x0083) {  // PREF @Rn
            // A flush of the queues writes memory, compiled code included.
            ACCEPT(1);
            flush_if_queue(e, n);
            return 1;
        }
        if (low >= 4 && low <= 6) {  // MOV.x Rm,@(R0,Rn)
            ACCEPT(1);
            e.address_r0(n);
            e.store_from(size_of(low), SH4REC_R(m));
            return 1;
        }
        if (low == 7) {  // MUL.L
            ACCEPT(0);
            e.ld(SLJIT_R0, SH4REC_R(n));
            e.op(SLJIT_MUL32, SLJIT_R0, SLJIT_R0, 0, SH4REC_R(m));
            e.st(SH4REC_FIELD(macl), SLJIT_R0);
            return 0;
        }
        if (low >= 0xC && low <= 0xE) {  // MOV.x @(R0,Rm),Rn
            ACCEPT(0);
            e.address_r0(m);
            e.load_into(size_of(low), SH4REC_R(n));
            return 0;
        }
        if (low == 0xF) {  // MAC.L
            ACCEPT(0);
            mac(e, n, m, 4);
            return 0;
        }
        switch (op) {
        case 0x0019:  // DIV0U
            ACCEPT(0);
            e.rn_op_sr(SLJIT_AND32, SLJIT_IMM, ~(sh4::SR_Q | sh4::SR_M));
            e.st_imm(SH4REC_T, 0);
            return 0;
        case 0x0028:  // CLRMAC
            ACCEPT(0);
            e.st_imm(SH4REC_FIELD(mach), 0);
            e.st_imm(SH4REC_FIELD(macl), 0);
            return 0;
        case 0x0008: ACCEPT(0); e.st_imm(SH4REC_T, 0); return 0;  // CLRT
        case 0x0018: ACCEPT(0); e.st_imm(SH4REC_T, 1); return 0;  // SETT
        case 0x0009:
        case 0x0000: ACCEPT(0); return 0;  // NOP
        }
        switch (op & 0xF0FF) {
        case 0x0029: ACCEPT(0); e.ld(SLJIT_R0, SH4REC_T); e.st(SH4REC_R(n), SLJIT_R0); return 0;  // MOVT
        case 0x000A: ACCEPT(0); e.ld(SLJIT_R0, SH4REC_FIELD(mach)); e.st(SH4REC_R(n), SLJIT_R0); return 0;
        case 0x001A: ACCEPT(0); e.ld(SLJIT_R0, SH4REC_FIELD(macl)); e.st(SH4REC_R(n), SLJIT_R0); return 0;
        case 0x002A: ACCEPT(0); e.ld(SLJIT_R0, SH4REC_FIELD(pr)); e.st(SH4REC_R(n), SLJIT_R0); return 0;
        case 0x0012: ACCEPT(0); e.ld(SLJIT_R0, SH4REC_FIELD(gbr)); e.st(SH4REC_R(n), SLJIT_R0); return 0;  // STC GBR
        }
        return -1;
    case 0x1: {  // MOV.L Rm,@(disp,Rn)
        ACCEPT(1);
        AccessAt to = e.at(n, low * 4);
        e.store_from(4, SH4REC_R(m), to);
        return 1;
    }
    case 0x2:
        switch (low) {
        case 0: case 1: case 2: {
            ACCEPT(1);
            AccessAt to = e.at(n, 0);
            e.store_from(size_of(low), SH4REC_R(m), to);
            return 1;
        }
        case 4: case 5: case 6:
            ACCEPT(1);
            e.store_dec(size_of(low - 4), n, SH4REC_R(m));
            return 1;
        case 7: ACCEPT(0); div0s(e, n, m); return 0;
        case 0xC: ACCEPT(0); cmp_str(e, n, m); return 0;
        case 0xD:  // XTRCT
            ACCEPT(0);
            e.ld(SLJIT_R0, SH4REC_R(n));
            e.op(SLJIT_LSHR32, SLJIT_R0, SLJIT_R0, 0, SLJIT_IMM, 16);
            e.ld(SLJIT_R1, SH4REC_R(m));
            e.op(SLJIT_SHL32, SLJIT_R1, SLJIT_R1, 0, SLJIT_IMM, 16);
            e.op(SLJIT_OR32, SLJIT_R0, SLJIT_R0, 0, SLJIT_R1, 0);
            e.st(SH4REC_R(n), SLJIT_R0);
            return 0;
        case 8: ACCEPT(0); e.test(SH4REC_R(n), SH4REC_R(m)); return 0;
        case 9: ACCEPT(0); e.rn_op(SLJIT_AND32, n, SH4REC_R(m)); return 0;
        case 0xA: ACCEPT(0); e.rn_op(SLJIT_XOR32, n, SH4REC_R(m)); return 0;
        case 0xB: ACCEPT(0); e.rn_op(SLJIT_OR32, n, SH4REC_R(m)); return 0;
        case 0xE:
        case 0xF: {  // MULU.W, MULS.W
            ACCEPT(0);
            sljit_s32 ext = low == 0xE ? SLJIT_MOV_U16 : SLJIT_MOV_S16;
            sljit_emit_op1(e.c, ext, SLJIT_R0, 0, SH4REC_R(n));
            sljit_emit_op1(e.c, ext, SLJIT_R1, 0, SH4REC_R(m));
            e.op(SLJIT_MUL32, SLJIT_R0, SLJIT_R0, 0, SLJIT_R1, 0);
            e.st(SH4REC_FIELD(macl), SLJIT_R0);
            return 0;
        }
        }
        return -1;
    case 0x3:
        switch (low) {
        case 0: ACCEPT(0); e.compare(SLJIT_EQUAL, SH4REC_R(n), SH4REC_R(m)); return 0;
        case 2: ACCEPT(0); e.compare(SLJIT_GREATER_EQUAL, SH4REC_R(n), SH4REC_R(m)); return 0;
        case 3: ACCEPT(0); e.compare(SLJIT_SIG_GREATER_EQUAL, SH4REC_R(n), SH4REC_R(m)); return 0;
        case 6:  // CMP/HI: Rm below Rn leaves T in the carry
            ACCEPT(0);
            if (b->carry_takes_t(address))
                e.carry_compare(SH4REC_R(m), SH4REC_R(n));
            else
                e.compare(SLJIT_GREATER, SH4REC_R(n), SH4REC_R(m));
            return 0;
        case 7: ACCEPT(0); e.compare(SLJIT_SIG_GREATER, SH4REC_R(n), SH4REC_R(m)); return 0;
        case 8: ACCEPT(0); e.rn_op(SLJIT_SUB32, n, SH4REC_R(m)); return 0;
        case 0xC: ACCEPT(0); e.rn_op(SLJIT_ADD32, n, SH4REC_R(m)); return 0;
        case 0xA: ACCEPT(0); with_carry(e, address, SLJIT_SUB, SH4REC_R(n), m, n); return 0;
        case 0xE: ACCEPT(0); with_carry(e, address, SLJIT_ADD, SH4REC_R(n), m, n); return 0;
        case 4: ACCEPT(0); div1(e, n, m); return 0;
        case 5: ACCEPT(0); dmul(e, n, m, false); return 0;
        case 0xD: ACCEPT(0); dmul(e, n, m, true); return 0;
        case 0xB: ACCEPT(0); overflow_op(e, n, m, false); return 0;
        case 0xF: ACCEPT(0); overflow_op(e, n, m, true); return 0;
        }
        return -1;
    case 0x4:
        if (low == 0xF) {  // MAC.W
            ACCEPT(0);
            mac(e, n, m, 2);
            return 0;
        }
        if (low == 0xC || low == 0xD) {  // SHAD, SHLD
            ACCEPT(0);
            shift_dynamic(e, address, n, m, low == 0xC);
            return 0;
        }
        switch (op & 0xF0FF) {
        case 0x4000: case 0x4020:  // SHLL, SHAL
            ACCEPT(0);
            if (!shifts_together(e, address, n, true))
                shift_one(e, address, n, SLJIT_SHL32, true);
            return 0;
        case 0x4001:  // SHLR
            ACCEPT(0);
            if (!shifts_together(e, address, n, false))
                shift_one(e, address, n, SLJIT_LSHR32, false);
            return 0;
        case 0x4004: ACCEPT(0); shift_one(e, address, n, SLJIT_SHL32, true, In::Out); return 0;         // ROTL
        case 0x4005: ACCEPT(0); shift_one(e, address, n, SLJIT_LSHR32, false, In::Out); return 0;       // ROTR
        case 0x4024: ACCEPT(0); shift_one(e, address, n, SLJIT_SHL32, true, In::OldT); return 0;        // ROTCL
        case 0x4025: ACCEPT(0); shift_one(e, address, n, SLJIT_LSHR32, false, In::OldT); return 0;      // ROTCR
        case 0x401E: ACCEPT(0); e.ld(SLJIT_R0, SH4REC_R(n)); e.st(SH4REC_FIELD(gbr), SLJIT_R0); return 0;  // LDC GBR
        case 0x4021: ACCEPT(0); shift_one(e, address, n, SLJIT_ASHR32, false); return 0;               // SHAR
        case 0x4008: case 0x4018: case 0x4028:  // SHLL2, SHLL8, SHLL16
        case 0x4009: case 0x4019: case 0x4029: {  // SHLR2, SHLR8, SHLR16
            ACCEPT(0);
            int count = shift_count(op, n);
            bool left = count > 0;
            if (!shifts_together(e, address, n, left))
                e.rn_op(left ? SLJIT_SHL32 : SLJIT_LSHR32, n, SLJIT_IMM, std::abs(count));
            return 0;
        }
        case 0x4010:  // DT
            ACCEPT(0);
            // In place, the subtraction's own flags giving T.
            sljit_emit_op2(e.c, SLJIT_SUB32 | SLJIT_SET_Z, SH4REC_R(n), SH4REC_R(n), SLJIT_IMM, 1);
            e.b->set_t(SLJIT_ZERO);
            return 0;
        case 0x4011:  // CMP/PZ: Rn below 1 << 31 as unsigned leaves T in the carry
            ACCEPT(0);
            if (b->carry_takes_t(address))
                e.carry_compare(SH4REC_R(n), SLJIT_IMM, 0x80000000);
            else
                e.compare(SLJIT_SIG_GREATER_EQUAL, SH4REC_R(n), SLJIT_IMM, 0);
            return 0;
        case 0x4015: ACCEPT(0); e.compare(SLJIT_SIG_GREATER, SH4REC_R(n), SLJIT_IMM, 0); return 0;        // CMP/PL
        case 0x400A: ACCEPT(0); e.ld(SLJIT_R0, SH4REC_R(n)); e.st(SH4REC_FIELD(mach), SLJIT_R0); return 0;
        case 0x401A: ACCEPT(0); e.ld(SLJIT_R0, SH4REC_R(n)); e.st(SH4REC_FIELD(macl), SLJIT_R0); return 0;
        case 0x402A: ACCEPT(0); e.ld(SLJIT_R0, SH4REC_R(n)); e.st(SH4REC_FIELD(pr), SLJIT_R0); return 0;
        case 0x4006: ACCEPT(0); e.load_inc(4, n, SH4REC_FIELD(mach), false); return 0;
        case 0x4016: ACCEPT(0); e.load_inc(4, n, SH4REC_FIELD(macl), false); return 0;
        case 0x4026: ACCEPT(0); e.load_inc(4, n, SH4REC_FIELD(pr), false); return 0;
        case 0x4002: ACCEPT(1); e.store_dec(4, n, SH4REC_FIELD(mach)); return 1;
        case 0x4012: ACCEPT(1); e.store_dec(4, n, SH4REC_FIELD(macl)); return 1;
        case 0x4022: ACCEPT(1); e.store_dec(4, n, SH4REC_FIELD(pr)); return 1;
        }
        return -1;
    case 0x5: {  // MOV.L @(disp,Rm),Rn
        ACCEPT(0);
        AccessAt from = e.at(m, low * 4);
        e.load_into(4, SH4REC_R(n), from);
        return 0;
    }
    case 0x6:
        switch (low) {
        case 0: case 1: case 2: {
            ACCEPT(0);
            AccessAt from = e.at(m, 0);
            e.load_into(size_of(low), SH4REC_R(n), from);
            return 0;
        }
        case 3: ACCEPT(0); sljit_emit_op1(e.c, SLJIT_MOV32, SH4REC_R(n), SH4REC_R(m)); return 0;
        case 4: case 5: case 6:
            ACCEPT(0);
            e.load_inc(size_of(low - 4), m, SH4REC_R(n), n == m);
            return 0;
        case 7:
            ACCEPT(0);
            e.ld(SLJIT_R0, SH4REC_R(m));
            e.op(SLJIT_XOR32, SLJIT_R0, SLJIT_R0, 0, SLJIT_IMM, -1);
            e.st(SH4REC_R(n), SLJIT_R0);
            return 0;
        case 8:  // SWAP.B
            ACCEPT(0);
            e.ld(SLJIT_R0, SH4REC_R(m));
            sljit_emit_op1(e.c, SLJIT_MOV_U8, SLJIT_R1, 0, SLJIT_R0, 0);
            e.op(SLJIT_SHL32, SLJIT_R1, SLJIT_R1, 0, SLJIT_IMM, 8);
            e.op(SLJIT_LSHR32, SLJIT_R2, SLJIT_R0, 0, SLJIT_IMM, 8);
            sljit_emit_op1(e.c, SLJIT_MOV_U8, SLJIT_R2, 0, SLJIT_R2, 0);
            e.op(SLJIT_AND32, SLJIT_R0, SLJIT_R0, 0, SLJIT_IMM, static_cast<sljit_sw>(0xFFFF0000u));
            e.op(SLJIT_OR32, SLJIT_R0, SLJIT_R0, 0, SLJIT_R1, 0);
            e.op(SLJIT_OR32, SLJIT_R0, SLJIT_R0, 0, SLJIT_R2, 0);
            e.st(SH4REC_R(n), SLJIT_R0);
            return 0;
        case 9:  // SWAP.W
            ACCEPT(0);
            e.ld(SLJIT_R0, SH4REC_R(m));
            e.op(SLJIT_SHL32, SLJIT_R1, SLJIT_R0, 0, SLJIT_IMM, 16);
            e.op(SLJIT_LSHR32, SLJIT_R0, SLJIT_R0, 0, SLJIT_IMM, 16);
            e.op(SLJIT_OR32, SLJIT_R0, SLJIT_R0, 0, SLJIT_R1, 0);
            e.st(SH4REC_R(n), SLJIT_R0);
            return 0;
        case 0xA: ACCEPT(0); with_carry(e, address, SLJIT_SUB, SLJIT_IMM, 0, m, n); return 0;  // NEGC
        case 0xB:
            ACCEPT(0);
            e.op(SLJIT_SUB32, SLJIT_R0, SLJIT_IMM, 0, SH4REC_R(m));
            e.st(SH4REC_R(n), SLJIT_R0);
            return 0;
        case 0xC: case 0xD: case 0xE: case 0xF: {
            ACCEPT(0);
            static constexpr sljit_s32 ops[] = {SLJIT_MOV_U8, SLJIT_MOV_U16, SLJIT_MOV_S8, SLJIT_MOV_S16};
            // A kept Rn takes a zero extension directly, which clears the
            // upper half of its host register as 32-bit operations do; a
            // sign extension would fill it.
            if (low <= 0xD && !(guest(n).kind & SLJIT_MEM)) {
                sljit_emit_op1(e.c, ops[low - 0xC], SH4REC_R(n), SH4REC_R(m));
                return 0;
            }
            sljit_emit_op1(e.c, ops[low - 0xC], SLJIT_R0, 0, SH4REC_R(m));
            e.st(SH4REC_R(n), SLJIT_R0);
            return 0;
        }
        }
        return -1;
    case 0x7: ACCEPT(0); e.rn_op(SLJIT_ADD32, n, SLJIT_IMM, simm8(op)); return 0;
    case 0x8:
        switch (n) {
        case 0x0: case 0x1: {  // MOV.B/W R0,@(disp,Rn), Rn in bits 7..4
            int size = n == 0 ? 1 : 2;
            ACCEPT(1);
            AccessAt to = e.at(m, low * size);
            e.store_from(size, SH4REC_R(0), to);
            return 1;
        }
        case 0x4: case 0x5: {  // MOV.B/W @(disp,Rm),R0
            int size = n == 4 ? 1 : 2;
            ACCEPT(0);
            AccessAt from = e.at(m, low * size);
            e.load_into(size, SH4REC_R(0), from);
            return 0;
        }
        case 0x8: ACCEPT(0); e.compare(SLJIT_EQUAL, SH4REC_R(0), SLJIT_IMM, simm8(op)); return 0;
        }
        return -1;
    case 0x9:  // MOV.W @(disp,PC),Rn
        ACCEPT(0);
        pc_relative(e, address + 4 + imm8(op) * 2, 2, n);
        return 0;
    case 0xC: {
        uint32_t k = (op >> 8) & 15;
        switch (k) {
        case 0: case 1: case 2: {
            int size = 1 << k;
            ACCEPT(1);
            AccessAt to = e.at_gbr(static_cast<uint32_t>(imm8(op) * size));
            e.store_from(size, SH4REC_R(0), to);
            return 1;
        }
        case 4: case 5: case 6: {
            int size = 1 << (k - 4);
            ACCEPT(0);
            AccessAt from = e.at_gbr(static_cast<uint32_t>(imm8(op) * size));
            e.load_into(size, SH4REC_R(0), from);
            return 0;
        }
        case 7:  // MOVA
            ACCEPT(0);
            e.st_imm(SH4REC_R(0), (address & ~3u) + 4 + static_cast<uint32_t>(imm8(op)) * 4);
            return 0;
        case 8: ACCEPT(0); e.test(SH4REC_R(0), SLJIT_IMM, imm8(op)); return 0;
        case 9: ACCEPT(0); e.rn_op(SLJIT_AND32, 0, SLJIT_IMM, imm8(op)); return 0;
        case 0xA: ACCEPT(0); e.rn_op(SLJIT_XOR32, 0, SLJIT_IMM, imm8(op)); return 0;
        case 0xB: ACCEPT(0); e.rn_op(SLJIT_OR32, 0, SLJIT_IMM, imm8(op)); return 0;
        case 0xC: ACCEPT(0); gbr_byte(e, k, imm8(op)); return 0;
        case 0xD: case 0xE: case 0xF: ACCEPT(1); gbr_byte(e, k, imm8(op)); return 1;
        }
        return -1;
    }
    case 0xD:  // MOV.L @(disp,PC),Rn
        ACCEPT(0);
        pc_relative(e, (address & ~3u) + 4 + imm8(op) * 4, 4, n);
        return 0;
    case 0xE:
        ACCEPT(0);
        if (!b->constant_unread_after(address, n))
            e.st_imm(SH4REC_R(n), static_cast<uint32_t>(simm8(op)));
        return 0;
    }
    return -1;
}

#undef ACCEPT

int fp_class(uint16_t op)
{
    if (!(sh4::timing_table[op] & sh4::TIMING_FP))
        return 0;
    uint32_t low = op & 15;
    if ((op >> 12) != 0xF) {
        switch (op & 0xF0FF) {
        case 0x005A: case 0x006A: case 0x405A: case 0x4056: case 0x4052: case 0x4062: case 0x406A: case 0x4066:
            return 1;
        default: return 0;
        }
    }
    if (low <= 5 || low == 0xE)
        return 2;
    if (low >= 6 && low <= 0xC)
        return 3;
    if (low != 0xD)
        return 0;
    switch ((op >> 4) & 15) {
    case 0x0: case 0x1: case 0x4: return 1;  // FSTS, FLDS, FNEG
    case 0xF:
        if (op == 0xF3FD || op == 0xFBFD)
            return 1;  // FSCHG, FRCHG
        return 2;      // FSCA, FTRV
    default: return 2;
    }
}

namespace {

// Whether guest register `reg` is kept in a host register here.
bool kept(uint32_t reg) { return !(guest(reg).kind & SLJIT_MEM); }

// FRn = result in FR0, or the default NaN.
void store_float(Builder& b, uint32_t n)
{
    sljit_compiler* c = b.c;
    sljit_emit_fop1(c, SLJIT_MOV_F32, SH4REC_FR(n), SLJIT_FR0, 0);
    sljit_jump* number = sljit_emit_fcmp(c, SLJIT_ORDERED | SLJIT_32, SLJIT_FR0, 0, SLJIT_FR0, 0);
    sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FR(n), SLJIT_IMM, kDefaultNan);
    sljit_set_label(number, b.here());
}

// The CPU-record offset of pair register `reg` (bit 0 picks XD over DR).
sljit_sw pair_offset(uint32_t reg) { return (reg & 1) ? off_xf(reg & 14) : off_fr(reg & 14); }

void fmov_load(Builder& b, uint32_t n, bool pair, AccessAt from = {})
{
    sljit_compiler* c = b.c;
    if (!pair) {
        b.load(4, false, from);
        sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FR(n), SLJIT_R0, 0);
        return;
    }
    b.address_in_r0(from);
    sljit_emit_op1(c, SLJIT_MOV32, SH4REC_KEEP_ADDRESS, SLJIT_R0, 0);
    b.load(4, false);
    sljit_emit_op1(c, SLJIT_MOV32, SLJIT_MEM1(CPU), pair_offset(n), SLJIT_R0, 0);
    sljit_emit_op2(c, SLJIT_ADD32, SLJIT_R0, 0, SH4REC_KEEP_ADDRESS, SLJIT_IMM, 4);
    b.load(4, false);
    sljit_emit_op1(c, SLJIT_MOV32, SLJIT_MEM1(CPU), pair_offset(n) + 4, SLJIT_R0, 0);
}

void fmov_store(Builder& b, uint32_t m, bool pair, AccessAt to = {})
{
    sljit_compiler* c = b.c;
    if (!pair) {
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R1, 0, SH4REC_FR(m));
        b.store(4, SLJIT_R1, to);
        return;
    }
    b.address_in_r0(to);
    sljit_emit_op1(c, SLJIT_MOV32, SH4REC_KEEP_ADDRESS, SLJIT_R0, 0);
    sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_MEM1(CPU), pair_offset(m));
    b.store(4);
    sljit_emit_op2(c, SLJIT_ADD32, SLJIT_R0, 0, SH4REC_KEEP_ADDRESS, SLJIT_IMM, 4);
    sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_MEM1(CPU), pair_offset(m) + 4);
    b.store(4);
}

// An FPSCR write from R0: a plain store while the bank, the rounding mode
// and the denormal mode stay as they are, else the interpreter's own write,
// which swaps the banks and sets the host's control.
void load_fpscr(Builder& b)
{
    sljit_compiler* c = b.c;
    sljit_emit_op2(c, SLJIT_AND32, SLJIT_R1, 0, SLJIT_R0, 0, SLJIT_IMM, ~sh4::FPSCR_CAUSE);
    sljit_emit_op2(c, SLJIT_XOR32, SLJIT_R2, 0, SLJIT_R1, 0, SH4REC_FIELD(fpscr));
    sljit_emit_op2u(c, SLJIT_AND32 | SLJIT_SET_Z, SLJIT_R2, 0, SLJIT_IMM,
                    sh4::FPSCR_FR | sh4::FPSCR_RM | sh4::FPSCR_DN);
    sljit_jump* mode = sljit_emit_jump(c, SLJIT_NOT_ZERO);
    sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(fpscr), SLJIT_R1, 0);
    sljit_jump* done = sljit_emit_jump(c, SLJIT_JUMP);
    sljit_set_label(mode, b.here());
    sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_R0, 0);
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, CPU, 0);
    b.plain_call(SLJIT_ARGS2(VOID, P, 32), reinterpret_cast<const void*>(&set_fpscr));
    sljit_set_label(done, b.here());
}

void call_fields(Builder& b, const void* f, uint32_t first)
{
    sljit_emit_op1(b.c, SLJIT_MOV, SLJIT_R0, 0, CPU, 0);
    sljit_emit_op1(b.c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_IMM, first);
    b.plain_call(SLJIT_ARGS2(VOID, P, 32), f);
}

// FIPR: the four products of the singles widened to double, summed left
// to right and rounded once, as the interpreter forms them.
void emit_fipr(Builder& b, uint32_t fields)
{
    sljit_compiler* c = b.c;
    const uint32_t vn = ((fields >> 2) & 3) * 4, vm = (fields & 3) * 4;
    for (uint32_t i = 0; i < 4; ++i) {
        const sljit_s32 product = i == 0 ? SLJIT_FR0 : SLJIT_FR1;
        sljit_emit_fop1(c, SLJIT_CONV_F64_FROM_F32, product, 0, SH4REC_FR(vn + i));
        sljit_emit_fop1(c, SLJIT_CONV_F64_FROM_F32, SLJIT_FR2, 0, SH4REC_FR(vm + i));
        sljit_emit_fop2(c, SLJIT_MUL_F64, product, 0, product, 0, SLJIT_FR2, 0);
        if (i != 0)
            sljit_emit_fop2(c, SLJIT_ADD_F64, SLJIT_FR0, 0, SLJIT_FR0, 0, SLJIT_FR1, 0);
    }
    sljit_emit_fop1(c, SLJIT_CONV_F32_FROM_F64, SLJIT_FR0, 0, SLJIT_FR0, 0);
    store_float(b, vn + 3);
}

// FTRV: XMTRX times FVn, each row's products in double added left to
// right and rounded once, as the interpreter forms them, the rows side by
// side: rows 0 and 1 in the lanes of one register, 2 and 3 in another.
// Each element of the vector is widened as its column is reached (an FMOV
// has usually just written it alone, which a wider load would wait for),
// and the results are stored once all four are formed. A NaN among the
// sums is rare: one test of all four skips the code that makes each NaN
// the default NaN.
void emit_ftrv(Builder& b, uint32_t v)
{
    sljit_compiler* c = b.c;
    constexpr sljit_s32 lanes = SLJIT_SIMD_REG_128 | SLJIT_SIMD_FLOAT | SLJIT_SIMD_ELEM_64;
    constexpr sljit_s32 widen = SLJIT_SIMD_REG_128 | SLJIT_SIMD_FLOAT | SLJIT_SIMD_ELEM_32 | SLJIT_SIMD_EXTEND_64;
    constexpr sljit_s32 low = SLJIT_FR0, high = SLJIT_FR1, x = SLJIT_FR2;
    for (uint32_t j = 0; j < 4; ++j) {
        sljit_emit_fop1(c, SLJIT_CONV_F64_FROM_F32, x, 0, SH4REC_FR(v + j));
        sljit_emit_simd_lane_replicate(c, lanes, x, x, 0);
        // Column j, XF(4j) to XF(4j+3), times element j: the first column's
        // products start the sums.
        const sljit_s32 p_low = j == 0 ? low : SLJIT_FR3, p_high = j == 0 ? high : SLJIT_FR4;
        sljit_emit_simd_extend(c, widen, p_low, SLJIT_MEM1(CPU), off_xf(4 * j));
        sljit_emit_simd_extend(c, widen, p_high, SLJIT_MEM1(CPU), off_xf(4 * j + 2));
        sljit_emit_simd_op2(c, SLJIT_SIMD_OP2_MUL | lanes, p_low, p_low, x, 0);
        sljit_emit_simd_op2(c, SLJIT_SIMD_OP2_MUL | lanes, p_high, p_high, x, 0);
        if (j != 0) {
            sljit_emit_simd_op2(c, SLJIT_SIMD_OP2_ADD | lanes, low, low, p_low, 0);
            sljit_emit_simd_op2(c, SLJIT_SIMD_OP2_ADD | lanes, high, high, p_high, 0);
        }
    }
    // A sum is NaN exactly when its single is.
    sljit_emit_simd_op2(c, SLJIT_SIMD_OP2_UNORDERED | lanes, x, low, high, 0);
    sljit_emit_simd_sign(c, SLJIT_SIMD_STORE | lanes, x, SLJIT_R0, 0);
    sljit_emit_simd_narrow(c, lanes, low, low, 0);
    sljit_emit_simd_narrow(c, lanes, high, high, 0);
    sljit_emit_simd_lane_mov(c, SLJIT_SIMD_STORE | lanes, low, 0, SH4REC_FR(v));
    sljit_emit_simd_lane_mov(c, SLJIT_SIMD_STORE | lanes, high, 0, SH4REC_FR(v + 2));
    sljit_jump* numbers = sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, SLJIT_R0, 0, SLJIT_IMM, 0);
    for (uint32_t k = 0; k < 4; ++k) {
        sljit_emit_fop1(c, SLJIT_MOV_F32, SLJIT_FR0, 0, SH4REC_FR(v + k));
        store_float(b, v + k);
    }
    sljit_set_label(numbers, b.here());
}

// FSCA: sine and cosine of FPUL's low 16 bits from the half-turn table;
// the second half-turn flips the sign of the first's entry.
void emit_fsca(Builder& b, uint32_t n)
{
    sljit_compiler* c = b.c;
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R2, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(sh4::sine_table));
    sljit_emit_op2(c, SLJIT_AND32, SLJIT_R0, 0, SH4REC_FIELD(fpul), SLJIT_IMM, 0xFFFF);
    for (uint32_t k = 0; k < 2; ++k) {
        if (k == 1) {  // the cosine, a quarter-turn on
            sljit_emit_op2(c, SLJIT_ADD32, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_IMM, 0x4000);
            sljit_emit_op2(c, SLJIT_AND32, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_IMM, 0xFFFF);
        }
        sljit_emit_op2(c, SLJIT_AND32, SLJIT_R1, 0, SLJIT_R0, 0, SLJIT_IMM, 0x7FFF);
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_MEM2(SLJIT_R2, SLJIT_R1), 2);
        sljit_emit_op2(c, SLJIT_AND32, SLJIT_R3, 0, SLJIT_R0, 0, SLJIT_IMM, 0x8000);
        sljit_emit_op2(c, SLJIT_SHL32, SLJIT_R3, 0, SLJIT_R3, 0, SLJIT_IMM, 16);
        sljit_emit_op2(c, SLJIT_XOR32, SH4REC_FR(n + k), SLJIT_R1, 0, SLJIT_R3, 0);
    }
}

} // namespace

bool emit_fp(Builder& b, uint32_t address, uint16_t op, bool pair)
{
    sljit_compiler* c = b.c;
    E e{&b, c};
    uint32_t n = rn(op), m = rm(op), low = op & 15;
    if ((op >> 12) != 0xF) {
        switch (op & 0xF0FF) {
        case 0x005A: e.ld(SLJIT_R0, SH4REC_FIELD(fpul)); e.st(SH4REC_R(n), SLJIT_R0); return false;
        case 0x006A: e.ld(SLJIT_R0, SH4REC_FIELD(fpscr)); e.st(SH4REC_R(n), SLJIT_R0); return false;
        case 0x405A: e.ld(SLJIT_R0, SH4REC_R(n)); e.st(SH4REC_FIELD(fpul), SLJIT_R0); return false;
        case 0x4056: e.load_inc(4, n, SH4REC_FIELD(fpul), false); return false;
        case 0x4052: e.store_dec(4, n, SH4REC_FIELD(fpul)); return true;
        case 0x4062: e.store_dec(4, n, SH4REC_FIELD(fpscr)); return true;
        case 0x406A: e.ld(SLJIT_R0, SH4REC_R(n)); load_fpscr(b); return false;
        case 0x4066:  // LDS.L @Rn+,FPSCR
            e.ld(SLJIT_R0, SH4REC_R(n));
            b.load(4, false);
            sljit_emit_op2(c, SLJIT_ADD32, SH4REC_R(n), SH4REC_R(n), SLJIT_IMM, 4);
            load_fpscr(b);
            return false;
        }
        return false;
    }
    uint32_t step = pair ? 8 : 4;
    switch (low) {
    case 0x0: case 0x1: case 0x2: case 0x3: {
        static constexpr sljit_s32 ops[] = {SLJIT_ADD_F32, SLJIT_SUB_F32, SLJIT_MUL_F32, SLJIT_DIV_F32};
        // A chain of operations reads the register the last one wrote
        // where it left it: as FRn, or as FRm of an FADD or FMUL, whose
        // operands may change places (a NaN result becomes the default NaN
        // whichever operand it came from).
        if (b.result_in_fr0(address, n)) {
            sljit_emit_fop2(c, ops[low], SLJIT_FR0, 0, SLJIT_FR0, 0, SH4REC_FR(m));
        } else if ((low == 0 || low == 2) && b.result_in_fr0(address, m)) {
            sljit_emit_fop2(c, ops[low], SLJIT_FR0, 0, SLJIT_FR0, 0, SH4REC_FR(n));
        } else {
            sljit_emit_fop1(c, SLJIT_MOV_F32, SLJIT_FR0, 0, SH4REC_FR(n));
            sljit_emit_fop2(c, ops[low], SLJIT_FR0, 0, SLJIT_FR0, 0, SH4REC_FR(m));
        }
        if (!b.result_overwritten_after(address, n))
            store_float(b, n);
        return false;
    }
    case 0x4: case 0x5: {
        sljit_s32 cond = low == 4 ? SLJIT_ORDERED_EQUAL : SLJIT_ORDERED_GREATER;
        sljit_emit_fop1(c, SLJIT_MOV_F32, SLJIT_FR0, 0, SH4REC_FR(n));
        sljit_emit_fop1(c, SLJIT_CMP_F32 | SLJIT_SET(cond), SLJIT_FR0, 0, SH4REC_FR(m));
        b.set_t(cond);
        return false;
    }
    case 0x6:  // FMOV @(R0,Rm),FRn
        e.address_r0(m);
        fmov_load(b, n, pair);
        return false;
    case 0x7:  // FMOV FRm,@(R0,Rn)
        e.address_r0(n);
        fmov_store(b, m, pair);
        return true;
    case 0x8: {  // FMOV @Rm,FRn
        AccessAt from = e.at(m, 0);
        fmov_load(b, n, pair, from);
        return false;
    }
    case 0x9:  // FMOV @Rm+,FRn: Rm steps on in place once the address is taken
        if (b.known_ram) {
            // Inside a run the access goes nowhere else: through Rm as it
            // stands, then the step. Single loads after it through the same
            // Rm are made here, at their distances, with one step for all
            // (where Rm is kept: a load into R0 would lose it there).
            if (b.made_earlier(address))
                return false;
            uint32_t k = kept(m) && !pair ? b.fmov_batch(address, op) : 0;
            AccessAt from = e.at(m, 0);
            for (uint32_t j = 0; j <= k; ++j)
                fmov_load(b, rn(b.word_at(address + 2 * j)), pair, {from.reg, static_cast<sljit_sw>(j * step)});
            e.rn_op(SLJIT_ADD32, m, SLJIT_IMM, (k + 1) * step);
            return false;
        }
        e.ld(SLJIT_R0, SH4REC_R(m));
        e.rn_op(SLJIT_ADD32, m, SLJIT_IMM, step);
        fmov_load(b, n, pair);
        return false;
    case 0xA: {  // FMOV FRm,@Rn
        AccessAt to = e.at(n, 0);
        fmov_store(b, m, pair, to);
        return true;
    }
    case 0xB: {  // FMOV FRm,@-Rn: Rn steps back in place, then is the address
        // Inside a run, single stores after it through the same kept Rn
        // are made here with one step for all, each at its distance from
        // where Rn ends.
        if (b.made_earlier(address))
            return true;
        uint32_t k = b.known_ram && kept(n) && !pair ? b.fmov_batch(address, op) : 0;
        e.rn_op(SLJIT_SUB32, n, SLJIT_IMM, (k + 1) * step);
        AccessAt to = e.at(n, 0);
        for (uint32_t j = 0; j <= k; ++j)
            fmov_store(b, rm(b.word_at(address + 2 * j)), pair, {to.reg, static_cast<sljit_sw>((k - j) * step)});
        return true;
    }
    case 0xC:  // FMOV FRm,FRn
        if (pair) {
            e.ld(SLJIT_R0, SLJIT_MEM1(CPU), pair_offset(m));
            e.ld(SLJIT_R1, SLJIT_MEM1(CPU), pair_offset(m) + 4);
            e.st(SLJIT_MEM1(CPU), pair_offset(n), SLJIT_R0);
            e.st(SLJIT_MEM1(CPU), pair_offset(n) + 4, SLJIT_R1);
        } else {
            e.ld(SLJIT_R0, SH4REC_FR(m));
            e.st(SH4REC_FR(n), SLJIT_R0);
        }
        return false;
    case 0xE:  // FMAC FR0,FRm,FRn
        sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, CPU, 0);
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_IMM, n);
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R2, 0, SLJIT_IMM, m);
        b.plain_call(SLJIT_ARGS3(VOID, P, 32, 32), reinterpret_cast<const void*>(&fmac));
        return false;
    }
    // The 0xFnXD row.
    switch (m) {
    case 0x0: e.ld(SLJIT_R0, SH4REC_FIELD(fpul)); e.st(SH4REC_FR(n), SLJIT_R0); return false;  // FSTS
    case 0x1: e.ld(SLJIT_R0, SH4REC_FR(n)); e.st(SH4REC_FIELD(fpul), SLJIT_R0); return false;  // FLDS
    case 0x2:  // FLOAT
        sljit_emit_fop1(c, SLJIT_CONV_F32_FROM_S32, SLJIT_FR0, 0, SH4REC_FIELD(fpul));
        sljit_emit_fop1(c, SLJIT_MOV_F32, SH4REC_FR(n), SLJIT_FR0, 0);
        return false;
    case 0x3: call_fields(b, reinterpret_cast<const void*>(&ftrc), n); return false;
    case 0x4: sljit_emit_op2(c, SLJIT_XOR32, SH4REC_FR(n), SH4REC_FR(n), SLJIT_IMM, static_cast<sljit_sw>(0x80000000u)); return false;
    case 0x5: sljit_emit_op2(c, SLJIT_AND32, SH4REC_FR(n), SH4REC_FR(n), SLJIT_IMM, 0x7FFFFFFF); return false;
    case 0x6: call_fields(b, reinterpret_cast<const void*>(&fsqrt), n); return false;
    case 0x7: call_fields(b, reinterpret_cast<const void*>(&fsrra), n); return false;
    case 0x8: e.st_imm(SH4REC_FR(n), 0); return false;
    case 0x9: e.st_imm(SH4REC_FR(n), 0x3F800000); return false;
    case 0xA: case 0xB: return false;  // FCNVSD, FCNVDS: only reached with PR = 0
    case 0xE: emit_fipr(b, n); return false;
    case 0xF:
        if (op == 0xF3FD) {  // FSCHG
            sljit_emit_op2(c, SLJIT_XOR32, SH4REC_FIELD(fpscr), SH4REC_FIELD(fpscr), SLJIT_IMM, sh4::FPSCR_SZ);
        } else if (op == 0xFBFD) {
            sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, CPU, 0);
            b.plain_call(SLJIT_ARGS1(VOID, P), reinterpret_cast<const void*>(&frchg));
        } else if ((op & 0x0100) == 0) {
            emit_fsca(b, n & 14);
        } else {
            emit_ftrv(b, n & 12);
        }
        return false;
    }
    return false;
}

} // namespace sh4rec::detail
