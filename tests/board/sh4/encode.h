// Encoders for the SH-4 instructions the tests use; operands in assembler order (source, destination).
#pragma once

#include <cstdint>

namespace sh4test::op {

// Puts n in bits 8 to 11 and m in bits 4 to 7. Nothing is masked, so both must be 0 to 15; a
// larger m would spill into the n field. nm(0x6003, 3, 1) gives 0x6313.
constexpr uint16_t nm(uint16_t base, unsigned n, unsigned m)
{
    return static_cast<uint16_t>(base | (n << 8) | (m << 4));
}
// For opcodes with one register field; bits 4 to 7 belong to the base here.
constexpr uint16_t n_(uint16_t base, unsigned n) { return static_cast<uint16_t>(base | (n << 8)); }
// The mask keeps the low byte of a negative value in two's complement: i8(0x7F00, -4) is 0x7FFC.
// There is no range check, so 256 encodes as 0.
constexpr uint16_t i8(uint16_t base, int v) { return static_cast<uint16_t>(base | (v & 0xFF)); }

constexpr uint16_t NOP = 0x0009;
// The decode table has no pattern for this opcode; its entry is the "missing" one.
constexpr uint16_t ILLEGAL = 0x0001;
constexpr uint16_t CLRT = 0x0008;
constexpr uint16_t SETT = 0x0018;
constexpr uint16_t SETS = 0x0058;
constexpr uint16_t CLRMAC = 0x0028;
constexpr uint16_t DIV0U = 0x0019;
constexpr uint16_t RTS = 0x000B;
constexpr uint16_t RTE = 0x002B;
constexpr uint16_t SLEEP = 0x001B;
constexpr uint16_t FRCHG = 0xFBFD;
constexpr uint16_t FSCHG = 0xF3FD;

// Callers pass source then destination, while nm wants n first, so the two-register encoders swap
// their arguments on the way through.
constexpr uint16_t MOV(unsigned m, unsigned n) { return nm(0x6003, n, m); }
constexpr uint16_t MOVI(int imm, unsigned n) { return i8(n_(0xE000, n), imm); }
constexpr uint16_t ADD(unsigned m, unsigned n) { return nm(0x300C, n, m); }
constexpr uint16_t ADDI(int imm, unsigned n) { return i8(n_(0x7000, n), imm); }
constexpr uint16_t CMPEQ(unsigned m, unsigned n) { return nm(0x3000, n, m); }
constexpr uint16_t MULL(unsigned m, unsigned n) { return nm(0x0007, n, m); }
constexpr uint16_t DIV0S(unsigned m, unsigned n) { return nm(0x2007, n, m); }
constexpr uint16_t DIV1(unsigned m, unsigned n) { return nm(0x3004, n, m); }
constexpr uint16_t ROTCL(unsigned n) { return n_(0x4024, n); }
constexpr uint16_t MACL(unsigned m, unsigned n) { return nm(0x000F, n, m); }
constexpr uint16_t MACW(unsigned m, unsigned n) { return nm(0x400F, n, m); }
constexpr uint16_t MOVL_LOAD(unsigned m, unsigned n) { return nm(0x6002, n, m); }     // @Rm,Rn
// The first argument holds the value and the second the address, the reverse of the load:
// MOVL_STORE(1, 2) is 0x2212 and writes R1 to the address in R2.
constexpr uint16_t MOVL_STORE(unsigned m, unsigned n) { return nm(0x2002, n, m); }    // Rm,@Rn
constexpr uint16_t MOVL_INC(unsigned m, unsigned n) { return nm(0x6006, n, m); }      // @Rm+,Rn
constexpr uint16_t MOVL_DEC(unsigned m, unsigned n) { return nm(0x2006, n, m); }      // Rm,@-Rn
constexpr uint16_t MOVB_INC(unsigned m, unsigned n) { return nm(0x6004, n, m); }
constexpr uint16_t MOVW_DEC(unsigned m, unsigned n) { return nm(0x2005, n, m); }
// disp is the raw field, counted in longwords from the aligned base, so a caller passes 1 to reach
// 4 bytes past it.
constexpr uint16_t MOVL_PC(int disp, unsigned n) { return i8(n_(0xD000, n), disp); }
// Here the field counts 16-bit words from the instruction address + 4, without alignment.
constexpr uint16_t MOVW_PC(int disp, unsigned n) { return i8(n_(0x9000, n), disp); }
constexpr uint16_t MOVA(int disp) { return i8(0xC700, disp); }
constexpr uint16_t TASB(unsigned n) { return n_(0x401B, n); }
constexpr uint16_t PREF(unsigned n) { return n_(0x0083, n); }
// The 12-bit field is signed and counts 2-byte units from the branch + 4. Masking with 0xFFF keeps
// negative values inside it: BRA(-1) is 0xAFFF.
constexpr uint16_t BRA(int disp) { return static_cast<uint16_t>(0xA000 | (disp & 0xFFF)); }
constexpr uint16_t BSR(int disp) { return static_cast<uint16_t>(0xB000 | (disp & 0xFFF)); }
// The conditional branches have an 8-bit field in the same units, so -2 makes a branch to itself.
constexpr uint16_t BTS(int disp) { return i8(0x8D00, disp); }
constexpr uint16_t BFS(int disp) { return i8(0x8F00, disp); }
constexpr uint16_t BT(int disp) { return i8(0x8900, disp); }
constexpr uint16_t BF(int disp) { return i8(0x8B00, disp); }
constexpr uint16_t BRAF(unsigned n) { return n_(0x0023, n); }
constexpr uint16_t BSRF(unsigned n) { return n_(0x0003, n); }
constexpr uint16_t JMP(unsigned n) { return n_(0x402B, n); }
constexpr uint16_t JSR(unsigned n) { return n_(0x400B, n); }
constexpr uint16_t TRAPA(int imm) { return i8(0xC300, imm); }
// In the LDC and LDS forms the register in the n field is the source, not the destination.
constexpr uint16_t LDC_SR(unsigned n) { return n_(0x400E, n); }
constexpr uint16_t LDCL_SR(unsigned n) { return n_(0x4007, n); }
constexpr uint16_t STC_SR(unsigned n) { return n_(0x0002, n); }
constexpr uint16_t LDS_PR(unsigned n) { return n_(0x402A, n); }
constexpr uint16_t LDS_FPSCR(unsigned n) { return n_(0x406A, n); }
constexpr uint16_t LDS_FPUL(unsigned n) { return n_(0x405A, n); }
constexpr uint16_t STS_FPUL(unsigned n) { return n_(0x005A, n); }
constexpr uint16_t STS_MACH(unsigned n) { return n_(0x000A, n); }
constexpr uint16_t STS_MACL(unsigned n) { return n_(0x001A, n); }
constexpr uint16_t FADD(unsigned m, unsigned n) { return nm(0xF000, n, m); }
constexpr uint16_t FMUL(unsigned m, unsigned n) { return nm(0xF002, n, m); }
// FRn is the dividend and receives the quotient: FDIV(2, 1) is FR1 = FR1 / FR2.
constexpr uint16_t FDIV(unsigned m, unsigned n) { return nm(0xF003, n, m); }
constexpr uint16_t FCMPEQ(unsigned m, unsigned n) { return nm(0xF004, n, m); }
// Sets T when FRn > FRm, so the second argument is the one tested for being greater.
constexpr uint16_t FCMPGT(unsigned m, unsigned n) { return nm(0xF005, n, m); }
// FR0 is an implied factor: FRn = FR0 * FRm + FRn.
constexpr uint16_t FMAC(unsigned m, unsigned n) { return nm(0xF00E, n, m); }
constexpr uint16_t FMOV(unsigned m, unsigned n) { return nm(0xF00C, n, m); }
constexpr uint16_t FMOV_LOAD(unsigned m, unsigned n) { return nm(0xF008, n, m); }   // @Rm,FRn
constexpr uint16_t FMOV_STORE(unsigned m, unsigned n) { return nm(0xF00A, n, m); }  // FRm,@Rn
constexpr uint16_t FMOV_INC(unsigned m, unsigned n) { return nm(0xF009, n, m); }    // @Rm+,FRn
constexpr uint16_t FMOV_DEC(unsigned m, unsigned n) { return nm(0xF00B, n, m); }    // FRm,@-Rn
constexpr uint16_t FLOAT(unsigned n) { return n_(0xF02D, n); }
constexpr uint16_t FTRC(unsigned n) { return n_(0xF03D, n); }
constexpr uint16_t FNEG(unsigned n) { return n_(0xF04D, n); }
constexpr uint16_t FABS(unsigned n) { return n_(0xF05D, n); }
constexpr uint16_t FSQRT(unsigned n) { return n_(0xF06D, n); }
constexpr uint16_t FSRRA(unsigned n) { return n_(0xF07D, n); }
constexpr uint16_t FLDI1(unsigned n) { return n_(0xF09D, n); }
constexpr uint16_t FCNVSD(unsigned n) { return n_(0xF0AD, n); }
constexpr uint16_t FCNVDS(unsigned n) { return n_(0xF0BD, n); }
// Takes the number of each vector's first FR register, a multiple of 4, and stores the vector
// number: FIPR(4, 0) is 0xF1ED. Any other number is rounded down by the division.
constexpr uint16_t FIPR(unsigned m, unsigned n) { return static_cast<uint16_t>(0xF0ED | (n / 4) << 10 | (m / 4) << 8); }
// Takes the even FR number that starts the pair; FSCA(6) is 0xF0FD | 3 << 9 = 0xF6FD.
constexpr uint16_t FSCA(unsigned n) { return static_cast<uint16_t>(0xF0FD | (n / 2) << 9); }
// Bit 8 is already set in the base, so only the vector number in bits 10 and 11 is added: FTRV(8)
// is 0xF9FD.
constexpr uint16_t FTRV(unsigned n) { return static_cast<uint16_t>(0xF1FD | (n / 4) << 10); }

} // namespace sh4test::op
