// Integer arithmetic, logic, compares, multiplies, division steps and shifts.
#include "board/sh4/handlers.h"

namespace sh4::op {

void mov(Cpu& c, uint32_t op) { c.r[rn(op)] = c.r[rm(op)]; }
void mov_imm(Cpu& c, uint32_t op) { c.r[rn(op)] = simm8(op); }
// Rn receives T whole, so T must be stored as exactly 0 or 1; the carry, rotate and division
// handlers rely on the same rule.
void movt(Cpu& c, uint32_t op) { c.r[rn(op)] = c.t; }

void swap_b(Cpu& c, uint32_t op)
{
    uint32_t v = c.r[rm(op)];
    c.r[rn(op)] = (v & 0xFFFF0000) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
}

void swap_w(Cpu& c, uint32_t op)
{
    uint32_t v = c.r[rm(op)];
    c.r[rn(op)] = (v << 16) | (v >> 16);
}

// Takes the middle 32 bits of the pair Rm:Rn: 0x11112222 and 0x33334444 give 0x22223333.
void xtrct(Cpu& c, uint32_t op)
{
    uint32_t& n = c.r[rn(op)];
    n = (c.r[rm(op)] << 16) | (n >> 16);
}

void add(Cpu& c, uint32_t op) { c.r[rn(op)] += c.r[rm(op)]; }
void add_imm(Cpu& c, uint32_t op) { c.r[rn(op)] += simm8(op); }

void addc(Cpu& c, uint32_t op)
{
    // Summed in 64 bits so that the carry lands in bit 32: 0xFFFFFFFF + 0 + T of 1 leaves Rn 0 and
    // T 1.
    uint64_t sum = uint64_t{c.r[rn(op)]} + c.r[rm(op)] + c.t;
    c.r[rn(op)] = static_cast<uint32_t>(sum);
    c.t = static_cast<uint32_t>(sum >> 32);
}

void addv(Cpu& c, uint32_t op)
{
    uint32_t a = c.r[rn(op)], b = c.r[rm(op)], s = a + b;
    // Signed overflow needs operands of equal sign and a sum of the other sign: 0x7FFFFFFF + 1
    // gives 0x80000000 and sets T.
    c.t = ((~(a ^ b) & (a ^ s)) >> 31);
    c.r[rn(op)] = s;
}

void sub(Cpu& c, uint32_t op) { c.r[rn(op)] -= c.r[rm(op)]; }

void subc(Cpu& c, uint32_t op)
{
    uint64_t d = uint64_t{c.r[rn(op)]} - c.r[rm(op)] - c.t;
    c.r[rn(op)] = static_cast<uint32_t>(d);
    // A borrow wraps the 64-bit difference and sets its top bit; without one the result stays
    // below 2^32, so bit 63 is exactly the borrow.
    c.t = static_cast<uint32_t>(d >> 63);
}

void subv(Cpu& c, uint32_t op)
{
    uint32_t a = c.r[rn(op)], b = c.r[rm(op)], d = a - b;
    // Subtraction can overflow only when the operand signs differ, and has done so when the
    // result's sign is no longer that of Rn.
    c.t = (((a ^ b) & (a ^ d)) >> 31);
    c.r[rn(op)] = d;
}

void neg(Cpu& c, uint32_t op) { c.r[rn(op)] = 0u - c.r[rm(op)]; }

// Negates a number longer than one register, low word first, with T carrying the borrow upward. T
// stays 0 only while Rm and the incoming T are both 0.
void negc(Cpu& c, uint32_t op)
{
    uint64_t d = uint64_t{0} - c.r[rm(op)] - c.t;
    c.r[rn(op)] = static_cast<uint32_t>(d);
    c.t = static_cast<uint32_t>(d >> 63);
}

void cmp_eq(Cpu& c, uint32_t op) { c.t = c.r[rn(op)] == c.r[rm(op)]; }
void cmp_hs(Cpu& c, uint32_t op) { c.t = c.r[rn(op)] >= c.r[rm(op)]; }
void cmp_hi(Cpu& c, uint32_t op) { c.t = c.r[rn(op)] > c.r[rm(op)]; }

void cmp_ge(Cpu& c, uint32_t op)
{
    c.t = static_cast<int32_t>(c.r[rn(op)]) >= static_cast<int32_t>(c.r[rm(op)]);
}

void cmp_gt(Cpu& c, uint32_t op)
{
    c.t = static_cast<int32_t>(c.r[rn(op)]) > static_cast<int32_t>(c.r[rm(op)]);
}

void cmp_pz(Cpu& c, uint32_t op) { c.t = static_cast<int32_t>(c.r[rn(op)]) >= 0; }
void cmp_pl(Cpu& c, uint32_t op) { c.t = static_cast<int32_t>(c.r[rn(op)]) > 0; }

void cmp_str(Cpu& c, uint32_t op)
{
    // Equal bytes cancel to zero under XOR, so one zero byte in any position sets T: 0x11223344
    // and 0xAA22BBCC match in the second byte.
    uint32_t x = c.r[rn(op)] ^ c.r[rm(op)];
    c.t = (x & 0xFF000000) == 0 || (x & 0x00FF0000) == 0 || (x & 0x0000FF00) == 0 ||
          (x & 0x000000FF) == 0;
}

// The immediate is sign-extended here, so 0xFF compares with 0xFFFFFFFF; the logical immediates
// below are zero-extended, which makes `and_imm` clear the upper 24 bits of R0.
void cmp_eq_imm(Cpu& c, uint32_t op) { c.t = c.r[0] == simm8(op); }

void tst(Cpu& c, uint32_t op) { c.t = (c.r[rn(op)] & c.r[rm(op)]) == 0; }
void tst_imm(Cpu& c, uint32_t op) { c.t = (c.r[0] & imm8(op)) == 0; }
void and_(Cpu& c, uint32_t op) { c.r[rn(op)] &= c.r[rm(op)]; }
void and_imm(Cpu& c, uint32_t op) { c.r[0] &= imm8(op); }
void or_(Cpu& c, uint32_t op) { c.r[rn(op)] |= c.r[rm(op)]; }
void or_imm(Cpu& c, uint32_t op) { c.r[0] |= imm8(op); }
void xor_(Cpu& c, uint32_t op) { c.r[rn(op)] ^= c.r[rm(op)]; }
void xor_imm(Cpu& c, uint32_t op) { c.r[0] ^= imm8(op); }
void not_(Cpu& c, uint32_t op) { c.r[rn(op)] = ~c.r[rm(op)]; }

void tst_b(Cpu& c, uint32_t op) { c.t = (c.read8(c.gbr + c.r[0]) & imm8(op)) == 0; }

void and_b(Cpu& c, uint32_t op)
{
    uint32_t a = c.gbr + c.r[0];
    c.write8(a, c.read8(a) & imm8(op));
}

void or_b(Cpu& c, uint32_t op)
{
    uint32_t a = c.gbr + c.r[0];
    c.write8(a, c.read8(a) | imm8(op));
}

void xor_b(Cpu& c, uint32_t op)
{
    uint32_t a = c.gbr + c.r[0];
    c.write8(a, c.read8(a) ^ imm8(op));
}

void exts_b(Cpu& c, uint32_t op) { c.r[rn(op)] = sign_extend<uint8_t>(c.r[rm(op)]); }
void exts_w(Cpu& c, uint32_t op) { c.r[rn(op)] = sign_extend<uint16_t>(c.r[rm(op)]); }
void extu_b(Cpu& c, uint32_t op) { c.r[rn(op)] = c.r[rm(op)] & 0xFF; }
void extu_w(Cpu& c, uint32_t op) { c.r[rn(op)] = c.r[rm(op)] & 0xFFFF; }

// The decrement comes before the test: a count of 1 sets T, while a count of 0 wraps to 0xFFFFFFFF
// and clears it.
void dt(Cpu& c, uint32_t op) { c.t = --c.r[rn(op)] == 0; }

void mul_l(Cpu& c, uint32_t op) { c.macl = c.r[rn(op)] * c.r[rm(op)]; }

void muls_w(Cpu& c, uint32_t op)
{
    // The casts drop the upper halves and bring in the sign; even -32768 times -32768 is
    // 0x40000000 and fits. MACH is left as it was.
    int32_t p = int32_t{static_cast<int16_t>(c.r[rn(op)])} * static_cast<int16_t>(c.r[rm(op)]);
    c.macl = static_cast<uint32_t>(p);
}

void mulu_w(Cpu& c, uint32_t op) { c.macl = (c.r[rn(op)] & 0xFFFF) * (c.r[rm(op)] & 0xFFFF); }

static void set_mac(Cpu& c, uint64_t v)
{
    c.mach = static_cast<uint32_t>(v >> 32);
    c.macl = static_cast<uint32_t>(v);
}

void dmuls_l(Cpu& c, uint32_t op)
{
    // One operand is widened before multiplying; a 32-bit product would lose the half that goes to
    // MACH.
    int64_t p = int64_t{static_cast<int32_t>(c.r[rn(op)])} * static_cast<int32_t>(c.r[rm(op)]);
    set_mac(c, static_cast<uint64_t>(p));
}

void dmulu_l(Cpu& c, uint32_t op) { set_mac(c, uint64_t{c.r[rn(op)]} * c.r[rm(op)]); }

// Both multiply-accumulates ignore SR.S: the sum always wraps in 64 bits.
// With n = m the second operand is the word after the first.
void mac_l(Cpu& c, uint32_t op)
{
    uint32_t n = rn(op), m = rm(op);
    int32_t a = static_cast<int32_t>(c.read32(c.r[m]));
    uint32_t second = n == m ? c.r[n] + 4 : c.r[n];
    int32_t b = static_cast<int32_t>(c.read32(second));
    // Both increments apply even when n = m, so one register moves past both operands: from 0x1000
    // it reads 0x1000 and 0x1004 and ends at 0x1008.
    c.r[m] += 4;
    c.r[n] += 4;
    uint64_t acc = (uint64_t{c.mach} << 32) | c.macl;
    set_mac(c, acc + static_cast<uint64_t>(int64_t{a} * b));
}

void mac_w(Cpu& c, uint32_t op)
{
    uint32_t n = rn(op), m = rm(op);
    int16_t a = static_cast<int16_t>(c.read16(c.r[m]));
    uint32_t second = n == m ? c.r[n] + 2 : c.r[n];
    int16_t b = static_cast<int16_t>(c.read16(second));
    c.r[m] += 2;
    c.r[n] += 2;
    uint64_t acc = (uint64_t{c.mach} << 32) | c.macl;
    // The 16-bit operands give a signed 32-bit product, widened with its sign so that a negative
    // one lowers the 64-bit accumulator.
    set_mac(c, acc + static_cast<uint64_t>(int64_t{int32_t{a} * b}));
}

static uint32_t flag(const Cpu& c, uint32_t bit) { return (c.sr & bit) ? 1 : 0; }

static void set_flag(Cpu& c, uint32_t bit, uint32_t on)
{
    c.sr = on ? (c.sr | bit) : (c.sr & ~bit);
}

// Prepares a signed division for `div1`. Q and M hold the signs of dividend and divisor, and T is
// 1 when they differ; equal signs make the first step a subtraction.
void div0s(Cpu& c, uint32_t op)
{
    uint32_t q = c.r[rn(op)] >> 31, m = c.r[rm(op)] >> 31;
    set_flag(c, SR_Q, q);
    set_flag(c, SR_M, m);
    c.t = q ^ m;
}

void div0u(Cpu& c, uint32_t)
{
    c.sr &= ~(SR_Q | SR_M);
    c.t = 0;
}

// One step of the non-restoring division, as the manual defines it.
void div1(Cpu& c, uint32_t op)
{
    uint32_t& n = c.r[rn(op)];
    // Copied before Rn is shifted, because `n` is a reference and both fields may name the same
    // register.
    uint32_t divisor = c.r[rm(op)];
    uint32_t old_q = flag(c, SR_Q), m = flag(c, SR_M);
    // The top bit has to be saved before the shift drops it. T enters at the bottom as the next
    // dividend bit.
    uint32_t q = n >> 31;
    n = (n << 1) | c.t;
    uint32_t before = n;
    bool subtract = old_q == m;
    uint32_t carry;
    if (subtract) {
        n -= divisor;
        // An unsigned result larger than the starting value means the subtraction borrowed; in the
        // addition below, a smaller one means it carried.
        carry = n > before;
    } else {
        n += divisor;
        carry = n < before;
    }
    // The new Q is the old top bit combined with the carry or borrow, the
    // sense depending on whether M and the operation agree.
    q = (q ^ m) ^ carry;
    set_flag(c, SR_Q, q);
    // T is this step's quotient bit, and Q tells the next step whether to subtract or add. After
    // `div0u`, with Rn 0, T 1 and divisor 1, Rn becomes 1, then 0, with no borrow, so Q is 0 and T
    // is 1.
    c.t = q == m;
}

void shll(Cpu& c, uint32_t op)
{
    uint32_t& n = c.r[rn(op)];
    c.t = n >> 31;
    n <<= 1;
}

void shar(Cpu& c, uint32_t op)
{
    uint32_t& n = c.r[rn(op)];
    c.t = n & 1;
    // The signed shift copies the sign bit down, rounding toward minus infinity: -3 becomes -2,
    // with T 1.
    n = static_cast<uint32_t>(static_cast<int32_t>(n) >> 1);
}

void shlr(Cpu& c, uint32_t op)
{
    uint32_t& n = c.r[rn(op)];
    c.t = n & 1;
    n >>= 1;
}

// The fixed shifts by 2, 8 and 16 leave T alone, unlike the single-bit ones above.
void shll2(Cpu& c, uint32_t op) { c.r[rn(op)] <<= 2; }
void shll8(Cpu& c, uint32_t op) { c.r[rn(op)] <<= 8; }
void shll16(Cpu& c, uint32_t op) { c.r[rn(op)] <<= 16; }
void shlr2(Cpu& c, uint32_t op) { c.r[rn(op)] >>= 2; }
void shlr8(Cpu& c, uint32_t op) { c.r[rn(op)] >>= 8; }
void shlr16(Cpu& c, uint32_t op) { c.r[rn(op)] >>= 16; }

void rotl(Cpu& c, uint32_t op)
{
    uint32_t& n = c.r[rn(op)];
    c.t = n >> 31;
    // The bit that leaves goes both to T and round to bit 0; the old T is lost, whereas `rotcl`
    // feeds it in.
    n = (n << 1) | c.t;
}

void rotr(Cpu& c, uint32_t op)
{
    uint32_t& n = c.r[rn(op)];
    c.t = n & 1;
    n = (n >> 1) | (c.t << 31);
}

void rotcl(Cpu& c, uint32_t op)
{
    uint32_t& n = c.r[rn(op)];
    // A 33-bit rotation through T: the outgoing bit waits in `out` because the old T must enter Rn
    // first. 0x80000000 with T 0 becomes 0 with T 1.
    uint32_t out = n >> 31;
    n = (n << 1) | c.t;
    c.t = out;
}

void rotcr(Cpu& c, uint32_t op)
{
    uint32_t& n = c.r[rn(op)];
    uint32_t out = n & 1;
    n = (n >> 1) | (c.t << 31);
    c.t = out;
}

// A negative count shifts right by 32 minus its low five bits; a negative
// count whose low five bits are 0 shifts everything out.
void shad(Cpu& c, uint32_t op)
{
    uint32_t& n = c.r[rn(op)];
    uint32_t s = c.r[rm(op)];
    // A count of -4 has low five bits of 28 and shifts right by 4. Low bits of 0 need their own
    // case, since C++ does not define a 32-bit shift by 32.
    if (static_cast<int32_t>(s) >= 0)
        n <<= (s & 31);
    else if ((s & 31) == 0)
        n = static_cast<int32_t>(n) < 0 ? 0xFFFFFFFF : 0;
    else
        n = static_cast<uint32_t>(static_cast<int32_t>(n) >> (32 - (s & 31)));
}

// Counts work as in `shad`, but zeros come in from the left: 0x80000000 by -4 gives 0x08000000
// here and 0xF8000000 there.
void shld(Cpu& c, uint32_t op)
{
    uint32_t& n = c.r[rn(op)];
    uint32_t s = c.r[rm(op)];
    if (static_cast<int32_t>(s) >= 0)
        n <<= (s & 31);
    else if ((s & 31) == 0)
        n = 0;
    else
        n >>= (32 - (s & 31));
}

} // namespace sh4::op
