// The instruction handlers, one per row of the decode table, and their operand helpers.
#pragma once

#include "board/sh4/sh4.h"

#include <cstdint>
#include <type_traits>

namespace sh4::op {

// The mask keeps the result in 0..15, so it can index `c.r` directly. For 0x2452, mov.l r5,@r4,
// this gives 4 and `rm` gives 5.
inline uint32_t rn(uint32_t op) { return (op >> 8) & 15; }
// The byte and word displacement stores, such as "10000000nnnndddd", hold their base register in
// these bits although the pattern calls it n, so `mov_store_disp` reads it from here.
inline uint32_t rm(uint32_t op) { return (op >> 4) & 15; }
// Zero-extended, 0..255. The GBR and PC-relative forms scale it by the access width, so they reach
// forward from their base and not back: at most 1020 bytes for a long.
inline uint32_t imm8(uint32_t op) { return op & 0xFF; }
// The int8_t cast makes bit 7 the sign: 0x7F stays 127 and 0xFF becomes 0xFFFFFFFF, which
// subtracts 1 when added modulo 2^32.
inline uint32_t simm8(uint32_t op) { return static_cast<uint32_t>(static_cast<int8_t>(op & 0xFF)); }
// Unscaled, 0..15; the memory handlers multiply it by the access width, which gives a reach of 15,
// 30 or 60 bytes.
inline uint32_t disp4(uint32_t op) { return op & 15; }
inline uint32_t sdisp12(uint32_t op)
{
    // Moves bit 11 up to bit 31 so that the arithmetic shift back copies it over the upper 20
    // bits: 0xFFE becomes 0xFFE00000, then 0xFFFFFFFE, or -2. The result is -2048..2047, not yet
    // scaled.
    return static_cast<uint32_t>(static_cast<int32_t>((op & 0xFFF) << 20) >> 20);
}

template <typename T> inline uint32_t sign_extend(uint32_t v)
{
    // The inner cast drops the bits above T and the next one spreads its sign: for uint16_t,
    // 0x8000 becomes 0xFFFF8000. With uint32_t the value comes back unchanged.
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<std::make_signed_t<T>>(v)));
}

// Returns the value as the bus read gave it, with no sign extension; handlers that need it wrap
// the call in `sign_extend`. A T that is neither one nor two bytes wide takes the 32-bit branch.
template <typename T> inline uint32_t load(Cpu& c, uint32_t address)
{
    if constexpr (sizeof(T) == 1)
        return c.read8(address);
    else if constexpr (sizeof(T) == 2)
        return c.read16(address);
    else
        return c.read32(address);
}

// The value is handed on unmasked, so a byte store from a register passes all 32 bits to `write8`.
template <typename T> inline void store(Cpu& c, uint32_t address, uint32_t value)
{
    if constexpr (sizeof(T) == 1)
        c.write8(address, value);
    else if constexpr (sizeof(T) == 2)
        c.write16(address, value);
    else
        c.write32(address, value);
}

// decode.cpp: the pattern of the row that holds the opcode, or null.
const char* pattern_for(uint32_t opcode);

// cpu.cpp: every opcode that is no instruction.
void illegal(Cpu& c, uint32_t op);

// alu.cpp
void mov(Cpu& c, uint32_t op);
void mov_imm(Cpu& c, uint32_t op);
void movt(Cpu& c, uint32_t op);
void swap_b(Cpu& c, uint32_t op);
void swap_w(Cpu& c, uint32_t op);
void xtrct(Cpu& c, uint32_t op);
void add(Cpu& c, uint32_t op);
void add_imm(Cpu& c, uint32_t op);
void addc(Cpu& c, uint32_t op);
void addv(Cpu& c, uint32_t op);
void sub(Cpu& c, uint32_t op);
void subc(Cpu& c, uint32_t op);
void subv(Cpu& c, uint32_t op);
void neg(Cpu& c, uint32_t op);
void negc(Cpu& c, uint32_t op);
void cmp_eq(Cpu& c, uint32_t op);
void cmp_hs(Cpu& c, uint32_t op);
void cmp_ge(Cpu& c, uint32_t op);
void cmp_hi(Cpu& c, uint32_t op);
void cmp_gt(Cpu& c, uint32_t op);
void cmp_pz(Cpu& c, uint32_t op);
void cmp_pl(Cpu& c, uint32_t op);
void cmp_str(Cpu& c, uint32_t op);
void cmp_eq_imm(Cpu& c, uint32_t op);
void tst(Cpu& c, uint32_t op);
void tst_imm(Cpu& c, uint32_t op);
void and_(Cpu& c, uint32_t op);
void and_imm(Cpu& c, uint32_t op);
void or_(Cpu& c, uint32_t op);
void or_imm(Cpu& c, uint32_t op);
void xor_(Cpu& c, uint32_t op);
void xor_imm(Cpu& c, uint32_t op);
void not_(Cpu& c, uint32_t op);
void tst_b(Cpu& c, uint32_t op);
void and_b(Cpu& c, uint32_t op);
void or_b(Cpu& c, uint32_t op);
void xor_b(Cpu& c, uint32_t op);
void exts_b(Cpu& c, uint32_t op);
void exts_w(Cpu& c, uint32_t op);
void extu_b(Cpu& c, uint32_t op);
void extu_w(Cpu& c, uint32_t op);
void dt(Cpu& c, uint32_t op);
void mul_l(Cpu& c, uint32_t op);
void muls_w(Cpu& c, uint32_t op);
void mulu_w(Cpu& c, uint32_t op);
void dmuls_l(Cpu& c, uint32_t op);
void dmulu_l(Cpu& c, uint32_t op);
void mac_l(Cpu& c, uint32_t op);
void mac_w(Cpu& c, uint32_t op);
void div0s(Cpu& c, uint32_t op);
void div0u(Cpu& c, uint32_t op);
void div1(Cpu& c, uint32_t op);
// Serves both the shll and the shal row, so a change here alters both instructions.
void shll(Cpu& c, uint32_t op);
void shar(Cpu& c, uint32_t op);
void shlr(Cpu& c, uint32_t op);
void shll2(Cpu& c, uint32_t op);
void shll8(Cpu& c, uint32_t op);
void shll16(Cpu& c, uint32_t op);
void shlr2(Cpu& c, uint32_t op);
void shlr8(Cpu& c, uint32_t op);
void shlr16(Cpu& c, uint32_t op);
void rotl(Cpu& c, uint32_t op);
void rotr(Cpu& c, uint32_t op);
void rotcl(Cpu& c, uint32_t op);
void rotcr(Cpu& c, uint32_t op);
void shad(Cpu& c, uint32_t op);
void shld(Cpu& c, uint32_t op);

// memory.cpp; T is the access width (uint8_t, uint16_t, uint32_t).
template <typename T> void mov_store(Cpu& c, uint32_t op);         // Rm,@Rn
// The body is in memory.cpp, which instantiates it for the three widths; a row with another T
// would compile but not link.
template <typename T> void mov_load(Cpu& c, uint32_t op);          // @Rm,Rn
template <typename T> void mov_store_dec(Cpu& c, uint32_t op);     // Rm,@-Rn
template <typename T> void mov_load_inc(Cpu& c, uint32_t op);      // @Rm+,Rn
template <typename T> void mov_store_r0(Cpu& c, uint32_t op);      // Rm,@(R0,Rn)
template <typename T> void mov_load_r0(Cpu& c, uint32_t op);       // @(R0,Rm),Rn
template <typename T> void mov_store_disp(Cpu& c, uint32_t op);    // R0,@(disp,Rn); Rm for .L
template <typename T> void mov_load_disp(Cpu& c, uint32_t op);     // @(disp,Rm),R0; Rn for .L
template <typename T> void mov_store_gbr(Cpu& c, uint32_t op);     // R0,@(disp,GBR)
template <typename T> void mov_load_gbr(Cpu& c, uint32_t op);      // @(disp,GBR),R0
void mov_w_load_pc(Cpu& c, uint32_t op);
// The base is rounded down to a multiple of 4, so instructions at 0x1000 and 0x1002 both count
// from 0x1004; a displacement of 1 then reads 0x1008.
void mov_l_load_pc(Cpu& c, uint32_t op);
void mova(Cpu& c, uint32_t op);
void movca_l(Cpu& c, uint32_t op);
// T is set from the byte as it was before the write: 0x00 gives T = 1 and 0x80 gives T = 0. The
// write happens in both cases.
void tas_b(Cpu& c, uint32_t op);

// branch.cpp
void bt(Cpu& c, uint32_t op);
void bf(Cpu& c, uint32_t op);
void bt_s(Cpu& c, uint32_t op);
void bf_s(Cpu& c, uint32_t op);
void bra(Cpu& c, uint32_t op);
void bsr(Cpu& c, uint32_t op);
void braf(Cpu& c, uint32_t op);
void bsrf(Cpu& c, uint32_t op);
void jmp(Cpu& c, uint32_t op);
void jsr(Cpu& c, uint32_t op);
void rts(Cpu& c, uint32_t op);
void rte(Cpu& c, uint32_t op);

// system.cpp; Reg names the control or system register.
template <uint32_t Cpu::*Reg> void stc(Cpu& c, uint32_t op);       // also STS
template <uint32_t Cpu::*Reg> void stc_l(Cpu& c, uint32_t op);     // also STS.L
template <uint32_t Cpu::*Reg> void ldc(Cpu& c, uint32_t op);       // also LDS
template <uint32_t Cpu::*Reg> void ldc_l(Cpu& c, uint32_t op);     // also LDS.L
void stc_sr(Cpu& c, uint32_t op);
void stc_l_sr(Cpu& c, uint32_t op);
void ldc_sr(Cpu& c, uint32_t op);
void ldc_l_sr(Cpu& c, uint32_t op);
// Bit 7 is fixed at 1 in the bank rows, so `rm` yields 8..15 here and the bank register number is
// its low three bits.
void stc_bank(Cpu& c, uint32_t op);
void stc_l_bank(Cpu& c, uint32_t op);
void ldc_bank(Cpu& c, uint32_t op);
void ldc_l_bank(Cpu& c, uint32_t op);
void lds_fpscr(Cpu& c, uint32_t op);
void lds_l_fpscr(Cpu& c, uint32_t op);
void clrt(Cpu& c, uint32_t op);
void sett(Cpu& c, uint32_t op);
void clrs(Cpu& c, uint32_t op);
void sets(Cpu& c, uint32_t op);
void clrmac(Cpu& c, uint32_t op);
void nop(Cpu& c, uint32_t op);
void ldtlb(Cpu& c, uint32_t op);
void ocbi(Cpu& c, uint32_t op);
void ocbp(Cpu& c, uint32_t op);
void ocbwb(Cpu& c, uint32_t op);
void pref(Cpu& c, uint32_t op);
void sleep(Cpu& c, uint32_t op);
void trapa(Cpu& c, uint32_t op);

// fpu.cpp
void fadd(Cpu& c, uint32_t op);
void fsub(Cpu& c, uint32_t op);
void fmul(Cpu& c, uint32_t op);
void fdiv(Cpu& c, uint32_t op);
void fcmp_eq(Cpu& c, uint32_t op);
void fcmp_gt(Cpu& c, uint32_t op);
void fmov_load_r0(Cpu& c, uint32_t op);
void fmov_store_r0(Cpu& c, uint32_t op);
void fmov_load(Cpu& c, uint32_t op);
void fmov_load_inc(Cpu& c, uint32_t op);
void fmov_store(Cpu& c, uint32_t op);
void fmov_store_dec(Cpu& c, uint32_t op);
void fmov(Cpu& c, uint32_t op);
void fmac(Cpu& c, uint32_t op);
void fsts(Cpu& c, uint32_t op);
void flds(Cpu& c, uint32_t op);
void float_(Cpu& c, uint32_t op);
void ftrc(Cpu& c, uint32_t op);
void fneg(Cpu& c, uint32_t op);
// Unqualified use in sh4::rows finds this one before the C library's global fabs, because the
// using directive makes the names of op visible as if they were in sh4.
void fabs(Cpu& c, uint32_t op);
void fsqrt(Cpu& c, uint32_t op);
void fsrra(Cpu& c, uint32_t op);
void fldi0(Cpu& c, uint32_t op);
void fldi1(Cpu& c, uint32_t op);
void fcnvsd(Cpu& c, uint32_t op);
void fcnvds(Cpu& c, uint32_t op);
void fipr(Cpu& c, uint32_t op);
void fsca(Cpu& c, uint32_t op);
void ftrv(Cpu& c, uint32_t op);
void frchg(Cpu& c, uint32_t op);
void fschg(Cpu& c, uint32_t op);

} // namespace sh4::op
