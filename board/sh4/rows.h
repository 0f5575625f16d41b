// The instruction patterns with their cost, group, flags and handler, one row
// per instruction; the decode table and the plain run loop are built from them.
#pragma once

#include "board/sh4/handlers.h"

#include <cassert>
#include <cstdint>

namespace sh4::rows {

using namespace op;

// The three flags are separate bits because rows combine them, as in M | F for an FMOV load. MOVA
// goes without this one, since it computes an address and reads nothing there. `row_timing` turns
// it into TIMING_MEM, and `issue_word` turns that into ISSUE_MEM.
inline constexpr uint8_t M = 1;  // touches data memory
// Also set on the rows that move FPUL or FPSCR, although their handlers are the general system
// register ones or the FPSCR loads. It travels as TIMING_FP and then ISSUE_FP, so a new row that
// touches FPU state has to carry it here to be marked in either word.
inline constexpr uint8_t F = 2;  // floating-point instruction (checked against SR.FD)
// May leave `pc` anywhere but past itself (a branch, a trap, SLEEP, an SR
// write that takes an interrupt), change SR.FD or run a delay slot.
inline constexpr uint8_t J = 4;

// A row describes a whole family of opcodes, and its position in `ROWS` is the number stored in
// `row_of`. That number is an index and not a stable name: inserting a row shifts the ones after
// it, so nothing should keep it beyond the table it was built with.
struct Row {
    // The first character is bit 15. "0010nnnnmmmm0010" fixes the bits under mask 0xF00F to the
    // value 0x2002, so 0x2452 belongs to it. The letters are for the reader: a handler takes its
    // operands by bit position and does not look at them. Rows with much in common differ in few
    // bits; ftrv, fsca, frchg and fschg share the low byte 0xFD and are told apart by bits 11..8.
    const char* pattern;  // bits 15..0: '0' and '1' fixed, any other letter an operand bit
    // Descriptive text whose detail varies: the moves spell out their operands while rows such as
    // "fadd" and "bt" give the name alone. It can differ between rows with the same handler, as
    // for "shll rn" and "shal rn", so the handler does not identify the text.
    const char* mnemonic;
    // The cost when the instruction issues alone; a paired one costs nothing, whatever is written
    // here. It has to stay within 0..7 because `issue_word` gives it three bits. TRAPA already
    // uses the full 7.
    uint8_t cycles;
    // Decides, together with the group of the instruction before, whether this one can pair. It
    // must not exceed CO, the last group that the loop in `issue_word` covers.
    uint8_t group;
    // An OR of M, F and J, or 0. The bits take two routes: M and F pass through the timing word,
    // while J has no place there and reaches `issue_word` as its separate `flags` argument.
    uint8_t flags;
    // Receives the full opcode and extracts the operands on each call, so one function serves
    // every register and displacement combination of the row. The width or system register is
    // fixed by the template argument instead, as in mov_store<B> or stc<&Cpu::gbr>.
    Handler handler;
};

using B = uint8_t;
using W = uint16_t;
using L = uint32_t;

// clang-format off
inline constexpr Row ROWS[] = {
    {"0000nnnn00000010", "stc sr,rn",            2, CO, 0, stc_sr},
    {"0000nnnn00010010", "stc gbr,rn",           2, CO, 0, stc<&Cpu::gbr>},
    {"0000nnnn00100010", "stc vbr,rn",           2, CO, 0, stc<&Cpu::vbr>},
    {"0000nnnn00110010", "stc ssr,rn",           2, CO, 0, stc<&Cpu::ssr>},
    {"0000nnnn01000010", "stc spc,rn",           2, CO, 0, stc<&Cpu::spc>},
    {"0000nnnn1mmm0010", "stc rm_bank,rn",       2, CO, 0, stc_bank},
    {"0000nnnn00111010", "stc sgr,rn",           3, CO, 0, stc<&Cpu::sgr>},
    {"0000nnnn11111010", "stc dbr,rn",           2, CO, 0, stc<&Cpu::dbr>},
    {"0000nnnn00000011", "bsrf rn",              2, CO, J, bsrf},
    {"0000nnnn00100011", "braf rn",              2, CO, J, braf},
    {"0000nnnn10000011", "pref @rn",             1, LS, M, pref},
    {"0000nnnn10010011", "ocbi @rn",             1, LS, 0, ocbi},
    {"0000nnnn10100011", "ocbp @rn",             1, LS, 0, ocbp},
    {"0000nnnn10110011", "ocbwb @rn",            1, LS, 0, ocbwb},
    {"0000nnnn11000011", "movca.l r0,@rn",       1, LS, M, movca_l},
    {"0000nnnnmmmm0100", "mov.b rm,@(r0,rn)",    1, LS, M, mov_store_r0<B>},
    {"0000nnnnmmmm0101", "mov.w rm,@(r0,rn)",    1, LS, M, mov_store_r0<W>},
    {"0000nnnnmmmm0110", "mov.l rm,@(r0,rn)",    1, LS, M, mov_store_r0<L>},
    {"0000nnnnmmmm0111", "mul.l rm,rn",          2, CO, 0, mul_l},
    {"0000000000001000", "clrt",                 1, MT, 0, clrt},
    {"0000000000101000", "clrmac",               1, CO, 0, clrmac},
    {"0000000001001000", "clrs",                 1, CO, 0, clrs},
    {"0000000000011000", "sett",                 1, MT, 0, sett},
    {"0000000001011000", "sets",                 1, CO, 0, sets},
    {"0000000000111000", "ldtlb",                1, CO, M, ldtlb},
    {"0000000000001001", "nop",                  1, MT, 0, nop},
    {"0000000000000000", "nop0",                 1, MT, 0, nop},
    {"0000000000011001", "div0u",                1, EX, 0, div0u},
    {"0000nnnn00101001", "movt rn",              1, EX, 0, movt},
    {"0000000000001011", "rts",                  2, CO, J, rts},
    {"0000000000011011", "sleep",                4, CO, J, sleep},
    {"0000000000101011", "rte",                  5, CO, J, rte},
    {"0000nnnn00001010", "sts mach,rn",          1, CO, 0, stc<&Cpu::mach>},
    {"0000nnnn00011010", "sts macl,rn",          1, CO, 0, stc<&Cpu::macl>},
    {"0000nnnn00101010", "sts pr,rn",            2, CO, 0, stc<&Cpu::pr>},
    {"0000nnnn01011010", "sts fpul,rn",          1, LS, F, stc<&Cpu::fpul>},
    {"0000nnnn01101010", "sts fpscr,rn",         1, CO, F, stc<&Cpu::fpscr>},
    {"0000nnnnmmmm1100", "mov.b @(r0,rm),rn",    1, LS, M, mov_load_r0<B>},
    {"0000nnnnmmmm1101", "mov.w @(r0,rm),rn",    1, LS, M, mov_load_r0<W>},
    {"0000nnnnmmmm1110", "mov.l @(r0,rm),rn",    1, LS, M, mov_load_r0<L>},
    {"0000nnnnmmmm1111", "mac.l @rm+,@rn+",      2, CO, M, mac_l},
    {"0001nnnnmmmmdddd", "mov.l rm,@(disp,rn)",  1, LS, M, mov_store_disp<L>},
    {"0010nnnnmmmm0000", "mov.b rm,@rn",         1, LS, M, mov_store<B>},
    {"0010nnnnmmmm0001", "mov.w rm,@rn",         1, LS, M, mov_store<W>},
    {"0010nnnnmmmm0010", "mov.l rm,@rn",         1, LS, M, mov_store<L>},
    {"0010nnnnmmmm0100", "mov.b rm,@-rn",        1, LS, M, mov_store_dec<B>},
    {"0010nnnnmmmm0101", "mov.w rm,@-rn",        1, LS, M, mov_store_dec<W>},
    {"0010nnnnmmmm0110", "mov.l rm,@-rn",        1, LS, M, mov_store_dec<L>},
    {"0010nnnnmmmm0111", "div0s rm,rn",          1, EX, 0, div0s},
    {"0010nnnnmmmm1000", "tst rm,rn",            1, MT, 0, tst},
    {"0010nnnnmmmm1001", "and rm,rn",            1, EX, 0, and_},
    {"0010nnnnmmmm1010", "xor rm,rn",            1, EX, 0, xor_},
    {"0010nnnnmmmm1011", "or rm,rn",             1, EX, 0, or_},
    {"0010nnnnmmmm1100", "cmp/str rm,rn",        1, MT, 0, cmp_str},
    {"0010nnnnmmmm1101", "xtrct rm,rn",          1, EX, 0, xtrct},
    {"0010nnnnmmmm1110", "mulu.w rm,rn",         2, CO, 0, mulu_w},
    {"0010nnnnmmmm1111", "muls.w rm,rn",         2, CO, 0, muls_w},
    {"0011nnnnmmmm0000", "cmp/eq rm,rn",         1, MT, 0, cmp_eq},
    {"0011nnnnmmmm0010", "cmp/hs rm,rn",         1, MT, 0, cmp_hs},
    {"0011nnnnmmmm0011", "cmp/ge rm,rn",         1, MT, 0, cmp_ge},
    {"0011nnnnmmmm0100", "div1 rm,rn",           1, EX, 0, div1},
    {"0011nnnnmmmm0101", "dmulu.l rm,rn",        2, CO, 0, dmulu_l},
    {"0011nnnnmmmm0110", "cmp/hi rm,rn",         1, MT, 0, cmp_hi},
    {"0011nnnnmmmm0111", "cmp/gt rm,rn",         1, MT, 0, cmp_gt},
    {"0011nnnnmmmm1000", "sub rm,rn",            1, EX, 0, sub},
    {"0011nnnnmmmm1010", "subc rm,rn",           1, EX, 0, subc},
    {"0011nnnnmmmm1011", "subv rm,rn",           1, EX, 0, subv},
    {"0011nnnnmmmm1100", "add rm,rn",            1, EX, 0, add},
    {"0011nnnnmmmm1101", "dmuls.l rm,rn",        2, CO, 0, dmuls_l},
    {"0011nnnnmmmm1110", "addc rm,rn",           1, EX, 0, addc},
    {"0011nnnnmmmm1111", "addv rm,rn",           1, EX, 0, addv},
    {"0100nnnn00000000", "shll rn",              1, EX, 0, shll},
    {"0100nnnn00010000", "dt rn",                1, EX, 0, dt},
    {"0100nnnn00100000", "shal rn",              1, EX, 0, shll},
    {"0100nnnn00000001", "shlr rn",              1, EX, 0, shlr},
    {"0100nnnn00010001", "cmp/pz rn",            1, MT, 0, cmp_pz},
    {"0100nnnn00100001", "shar rn",              1, EX, 0, shar},
    {"0100nnnn00000010", "sts.l mach,@-rn",      1, CO, M, stc_l<&Cpu::mach>},
    {"0100nnnn00010010", "sts.l macl,@-rn",      1, CO, M, stc_l<&Cpu::macl>},
    {"0100nnnn00100010", "sts.l pr,@-rn",        2, CO, M, stc_l<&Cpu::pr>},
    {"0100nnnn00110010", "stc.l sgr,@-rn",       3, CO, M, stc_l<&Cpu::sgr>},
    {"0100nnnn01010010", "sts.l fpul,@-rn",      1, CO, M | F, stc_l<&Cpu::fpul>},
    {"0100nnnn01100010", "sts.l fpscr,@-rn",     1, CO, M | F, stc_l<&Cpu::fpscr>},
    {"0100nnnn11110010", "stc.l dbr,@-rn",       2, CO, M, stc_l<&Cpu::dbr>},
    {"0100nnnn00000011", "stc.l sr,@-rn",        2, CO, M, stc_l_sr},
    {"0100nnnn00010011", "stc.l gbr,@-rn",       2, CO, M, stc_l<&Cpu::gbr>},
    {"0100nnnn00100011", "stc.l vbr,@-rn",       2, CO, M, stc_l<&Cpu::vbr>},
    {"0100nnnn00110011", "stc.l ssr,@-rn",       2, CO, M, stc_l<&Cpu::ssr>},
    {"0100nnnn01000011", "stc.l spc,@-rn",       2, CO, M, stc_l<&Cpu::spc>},
    {"0100nnnn1mmm0011", "stc.l rm_bank,@-rn",   2, CO, M, stc_l_bank},
    {"0100nnnn00000100", "rotl rn",              1, EX, 0, rotl},
    {"0100nnnn00100100", "rotcl rn",             1, EX, 0, rotcl},
    {"0100nnnn00000101", "rotr rn",              1, EX, 0, rotr},
    {"0100nnnn00010101", "cmp/pl rn",            1, MT, 0, cmp_pl},
    {"0100nnnn00100101", "rotcr rn",             1, EX, 0, rotcr},
    {"0100nnnn00000110", "lds.l @rn+,mach",      1, CO, M, ldc_l<&Cpu::mach>},
    {"0100nnnn00010110", "lds.l @rn+,macl",      1, CO, M, ldc_l<&Cpu::macl>},
    {"0100nnnn00100110", "lds.l @rn+,pr",        2, CO, M, ldc_l<&Cpu::pr>},
    {"0100nnnn01010110", "lds.l @rn+,fpul",      1, CO, M | F, ldc_l<&Cpu::fpul>},
    {"0100nnnn01100110", "lds.l @rn+,fpscr",     1, CO, M | F, lds_l_fpscr},
    {"0100nnnn11110110", "ldc.l @rn+,dbr",       1, CO, M, ldc_l<&Cpu::dbr>},
    {"0100nnnn00000111", "ldc.l @rn+,sr",        4, CO, M | J, ldc_l_sr},
    {"0100nnnn00010111", "ldc.l @rn+,gbr",       3, CO, M, ldc_l<&Cpu::gbr>},
    {"0100nnnn00100111", "ldc.l @rn+,vbr",       1, CO, M, ldc_l<&Cpu::vbr>},
    {"0100nnnn00110111", "ldc.l @rn+,ssr",       1, CO, M, ldc_l<&Cpu::ssr>},
    {"0100nnnn01000111", "ldc.l @rn+,spc",       1, CO, M, ldc_l<&Cpu::spc>},
    {"0100nnnn1mmm0111", "ldc.l @rn+,rm_bank",   1, CO, M, ldc_l_bank},
    {"0100nnnn00001000", "shll2 rn",             1, EX, 0, shll2},
    {"0100nnnn00011000", "shll8 rn",             1, EX, 0, shll8},
    {"0100nnnn00101000", "shll16 rn",            1, EX, 0, shll16},
    {"0100nnnn00001001", "shlr2 rn",             1, EX, 0, shlr2},
    {"0100nnnn00011001", "shlr8 rn",             1, EX, 0, shlr8},
    {"0100nnnn00101001", "shlr16 rn",            1, EX, 0, shlr16},
    {"0100nnnn00001010", "lds rn,mach",          1, CO, 0, ldc<&Cpu::mach>},
    {"0100nnnn00011010", "lds rn,macl",          1, CO, 0, ldc<&Cpu::macl>},
    {"0100nnnn00101010", "lds rn,pr",            2, CO, 0, ldc<&Cpu::pr>},
    {"0100nnnn01011010", "lds rn,fpul",          1, LS, F, ldc<&Cpu::fpul>},
    {"0100nnnn01101010", "lds rn,fpscr",         1, CO, F, lds_fpscr},
    {"0100nnnn11111010", "ldc rn,dbr",           1, CO, 0, ldc<&Cpu::dbr>},
    {"0100nnnn00111010", "ldc rn,sgr",           3, CO, 0, ldc<&Cpu::sgr>},
    {"0100nnnn00110110", "ldc.l @rn+,sgr",       3, CO, M, ldc_l<&Cpu::sgr>},
    {"0100nnnn00001011", "jsr @rn",              2, CO, J, jsr},
    {"0100nnnn00011011", "tas.b @rn",            5, CO, M, tas_b},
    {"0100nnnn00101011", "jmp @rn",              2, CO, J, jmp},
    {"0100nnnnmmmm1100", "shad rm,rn",           1, EX, 0, shad},
    {"0100nnnnmmmm1101", "shld rm,rn",           1, EX, 0, shld},
    {"0100nnnn00001110", "ldc rn,sr",            4, CO, J, ldc_sr},
    {"0100nnnn00011110", "ldc rn,gbr",           3, CO, 0, ldc<&Cpu::gbr>},
    {"0100nnnn00101110", "ldc rn,vbr",           1, CO, 0, ldc<&Cpu::vbr>},
    {"0100nnnn00111110", "ldc rn,ssr",           1, CO, 0, ldc<&Cpu::ssr>},
    {"0100nnnn01001110", "ldc rn,spc",           1, CO, 0, ldc<&Cpu::spc>},
    {"0100nnnn1mmm1110", "ldc rn,rm_bank",       1, CO, 0, ldc_bank},
    {"0100nnnnmmmm1111", "mac.w @rm+,@rn+",      2, CO, M, mac_w},
    {"0101nnnnmmmmdddd", "mov.l @(disp,rm),rn",  1, LS, M, mov_load_disp<L>},
    {"0110nnnnmmmm0000", "mov.b @rm,rn",         1, LS, M, mov_load<B>},
    {"0110nnnnmmmm0001", "mov.w @rm,rn",         1, LS, M, mov_load<W>},
    {"0110nnnnmmmm0010", "mov.l @rm,rn",         1, LS, M, mov_load<L>},
    {"0110nnnnmmmm0011", "mov rm,rn",            1, MT, 0, mov},
    {"0110nnnnmmmm0100", "mov.b @rm+,rn",        1, LS, M, mov_load_inc<B>},
    {"0110nnnnmmmm0101", "mov.w @rm+,rn",        1, LS, M, mov_load_inc<W>},
    {"0110nnnnmmmm0110", "mov.l @rm+,rn",        1, LS, M, mov_load_inc<L>},
    {"0110nnnnmmmm0111", "not rm,rn",            1, EX, 0, not_},
    {"0110nnnnmmmm1000", "swap.b rm,rn",         1, EX, 0, swap_b},
    {"0110nnnnmmmm1001", "swap.w rm,rn",         1, EX, 0, swap_w},
    {"0110nnnnmmmm1010", "negc rm,rn",           1, EX, 0, negc},
    {"0110nnnnmmmm1011", "neg rm,rn",            1, EX, 0, neg},
    {"0110nnnnmmmm1100", "extu.b rm,rn",         1, EX, 0, extu_b},
    {"0110nnnnmmmm1101", "extu.w rm,rn",         1, EX, 0, extu_w},
    {"0110nnnnmmmm1110", "exts.b rm,rn",         1, EX, 0, exts_b},
    {"0110nnnnmmmm1111", "exts.w rm,rn",         1, EX, 0, exts_w},
    {"0111nnnniiiiiiii", "add #imm,rn",          1, EX, 0, add_imm},
    {"10000000nnnndddd", "mov.b r0,@(disp,rn)",  1, LS, M, mov_store_disp<B>},
    {"10000001nnnndddd", "mov.w r0,@(disp,rn)",  1, LS, M, mov_store_disp<W>},
    {"10000100mmmmdddd", "mov.b @(disp,rm),r0",  1, LS, M, mov_load_disp<B>},
    {"10000101mmmmdddd", "mov.w @(disp,rm),r0",  1, LS, M, mov_load_disp<W>},
    {"10001000iiiiiiii", "cmp/eq #imm,r0",       1, MT, 0, cmp_eq_imm},
    {"10001001dddddddd", "bt",                   1, BR, J, bt},
    {"10001011dddddddd", "bf",                   1, BR, J, bf},
    {"10001101dddddddd", "bt/s",                 1, BR, J, bt_s},
    {"10001111dddddddd", "bf/s",                 1, BR, J, bf_s},
    {"1001nnnndddddddd", "mov.w @(disp,pc),rn",  1, LS, M, mov_w_load_pc},
    {"1010dddddddddddd", "bra",                  1, BR, J, bra},
    {"1011dddddddddddd", "bsr",                  1, BR, J, bsr},
    {"11000000dddddddd", "mov.b r0,@(disp,gbr)", 1, LS, M, mov_store_gbr<B>},
    {"11000001dddddddd", "mov.w r0,@(disp,gbr)", 1, LS, M, mov_store_gbr<W>},
    {"11000010dddddddd", "mov.l r0,@(disp,gbr)", 1, LS, M, mov_store_gbr<L>},
    {"11000011iiiiiiii", "trapa #imm",           7, CO, J, trapa},
    {"11000100dddddddd", "mov.b @(disp,gbr),r0", 1, LS, M, mov_load_gbr<B>},
    {"11000101dddddddd", "mov.w @(disp,gbr),r0", 1, LS, M, mov_load_gbr<W>},
    {"11000110dddddddd", "mov.l @(disp,gbr),r0", 1, LS, M, mov_load_gbr<L>},
    {"11000111dddddddd", "mova @(disp,pc),r0",   1, EX, 0, mova},
    {"11001000iiiiiiii", "tst #imm,r0",          1, MT, 0, tst_imm},
    {"11001001iiiiiiii", "and #imm,r0",          1, EX, 0, and_imm},
    {"11001010iiiiiiii", "xor #imm,r0",          1, EX, 0, xor_imm},
    {"11001011iiiiiiii", "or #imm,r0",           1, EX, 0, or_imm},
    {"11001100iiiiiiii", "tst.b #imm,@(r0,gbr)", 3, CO, M, tst_b},
    {"11001101iiiiiiii", "and.b #imm,@(r0,gbr)", 4, CO, M, and_b},
    {"11001110iiiiiiii", "xor.b #imm,@(r0,gbr)", 4, CO, M, xor_b},
    {"11001111iiiiiiii", "or.b #imm,@(r0,gbr)",  4, CO, M, or_b},
    {"1101nnnndddddddd", "mov.l @(disp,pc),rn",  1, LS, M, mov_l_load_pc},
    {"1110nnnniiiiiiii", "mov #imm,rn",          1, EX, 0, mov_imm},
    {"1111nnnnmmmm0000", "fadd",                 1, FE, F, fadd},
    {"1111nnnnmmmm0001", "fsub",                 1, FE, F, fsub},
    {"1111nnnnmmmm0010", "fmul",                 1, FE, F, fmul},
    {"1111nnnnmmmm0011", "fdiv",                 1, FE, F, fdiv},
    {"1111nnnnmmmm0100", "fcmp/eq",              1, FE, F, fcmp_eq},
    {"1111nnnnmmmm0101", "fcmp/gt",              1, FE, F, fcmp_gt},
    {"1111nnnnmmmm0110", "fmov @(r0,rm),fn",     1, LS, M | F, fmov_load_r0},
    {"1111nnnnmmmm0111", "fmov fm,@(r0,rn)",     1, LS, M | F, fmov_store_r0},
    {"1111nnnnmmmm1000", "fmov @rm,fn",          1, LS, M | F, fmov_load},
    {"1111nnnnmmmm1001", "fmov @rm+,fn",         1, LS, M | F, fmov_load_inc},
    {"1111nnnnmmmm1010", "fmov fm,@rn",          1, LS, M | F, fmov_store},
    {"1111nnnnmmmm1011", "fmov fm,@-rn",         1, LS, M | F, fmov_store_dec},
    {"1111nnnnmmmm1100", "fmov fm,fn",           1, LS, F, fmov},
    {"1111nnnnmmmm1110", "fmac",                 1, FE, F, fmac},
    {"1111nnnn00001101", "fsts fpul,fn",         1, LS, F, fsts},
    {"1111nnnn00011101", "flds fn,fpul",         1, LS, F, flds},
    {"1111nnnn00101101", "float fpul,fn",        1, FE, F, float_},
    {"1111nnnn00111101", "ftrc fn,fpul",         1, FE, F, ftrc},
    {"1111nnnn01001101", "fneg fn",              1, LS, F, fneg},
    {"1111nnnn01011101", "fabs fn",              1, LS, F, fabs},
    {"1111nnnn01101101", "fsqrt fn",             1, FE, F, fsqrt},
    {"1111nnnn01111101", "fsrra fn",             1, FE, F, fsrra},
    {"1111nnnn10001101", "fldi0 fn",             1, LS, F, fldi0},
    {"1111nnnn10011101", "fldi1 fn",             1, LS, F, fldi1},
    {"1111nnnn10101101", "fcnvsd fpul,dn",       1, FE, F, fcnvsd},
    {"1111nnnn10111101", "fcnvds dn,fpul",       1, FE, F, fcnvds},
    {"1111nnmm11101101", "fipr",                 1, FE, F, fipr},
    {"1111nnn011111101", "fsca",                 1, FE, F, fsca},
    {"1111nn0111111101", "ftrv",                 1, FE, F, op::ftrv},
    {"1111101111111101", "frchg",                1, FE, F, frchg},
    {"1111001111111101", "fschg",                1, FE, F, fschg},
};
// clang-format on

static_assert(sizeof(ROWS) / sizeof(ROWS[0]) == 212);

// Doubles as the "no instruction" mark in `row_of`. It is one past the last valid index, so an
// entry has to be compared with it before it is used to index `ROWS`.
inline constexpr uint32_t ROW_COUNT = sizeof(ROWS) / sizeof(ROWS[0]);
// The mark itself must fit the uint8_t entries of `row_of`, hence less than 256 and not equal to
// it. With 256 rows it would be stored as 0, and every opcode that is no instruction would appear
// to belong to row 0, "stc sr,rn". The present 212 rows leave room for 43 more; the exact count in
// the assertion above has to change with each one.
static_assert(ROW_COUNT < 256);

// The row that claims each opcode, or ROW_COUNT for an opcode that is no
// instruction; filled with the decode table.
extern __attribute__((visibility("hidden"))) uint8_t row_of[65536];

// The timing word of an opcode that is no instruction: it raises.
inline constexpr uint32_t MISSING_TIMING = 1u | (uint32_t{CO} << 8);

// The row's timing word (see `timing_table`).
constexpr uint32_t row_timing(const Row& row)
{
    // Cycles go in the low byte and the group starts at bit 8, the same layout as MISSING_TIMING;
    // `issue_word` takes them apart again with `timing_cycles` and `timing_group`. A long load,
    // "mov.l @rm,rn", gives 1 | LS << 8 | TIMING_MEM. J is dropped here, so the timing word alone
    // cannot tell that an instruction may move `pc`.
    return row.cycles | (uint32_t{row.group} << 8) | ((row.flags & M) ? TIMING_MEM : 0) |
           ((row.flags & F) ? TIMING_FP : 0);
}

// The cost rule for every previous group, and the flags (see `Dispatch`).
// Alone an instruction costs its cycles and the next one follows its group;
// paired it is free and the next one follows CO, so it cannot pair in turn.
constexpr uint64_t issue_word(uint32_t timing, uint8_t flags)
{
    // Working from the timing word and not from a Row lets a word with no row behind it, such as
    // MISSING_TIMING, be converted in the same way.
    const uint32_t cycles = timing_cycles(timing), g = timing_group(timing);
    // An entry keeps the cycles in bits 0..2 with the group directly above, so a count of 8 would
    // spill into the group and corrupt both. During constant evaluation a failed check stops the
    // build; at run time it acts only when NDEBUG is not defined.
    assert(cycles <= 7 && g <= CO);
    // Has to start at zero, since the entries and flags are merged in with OR and nothing clears a
    // bit afterwards.
    uint64_t word = 0;
    // p is the group of the instruction issued before this one, and each value gets its own byte.
    // The loop relies on the group constants being consecutive, with MT the lowest and CO the
    // highest; a group outside that range would get no entry.
    for (uint32_t p = MT; p <= CO; ++p) {
        // The order of the arguments matters: the previous group first, this instruction's group
        // second. The ban on pairing twice in a row rests on this being true for p = CO with every
        // g, because CO is what a paired instruction leaves behind.
        const bool alone = issues_alone(p, g);
        // The low three bits are the cost and the bits above are the group that the next
        // instruction will see as p. Take three one-cycle instructions of which the second can
        // pair with the first: the first costs 1 and leaves its own group, the second costs 0 and
        // leaves CO, and the third therefore issues alone for 1, which makes 2 cycles in total.
        // The paired entry leaves out `cycles` and `g` altogether.
        const uint32_t entry = alone ? cycles | (g << 3) : uint32_t{CO} << 3;
        // The entry is widened before the shift because the shift count reaches 32 when p is 4,
        // which is undefined for a 32-bit value. To read an entry back, shift the word right by
        // eight times the previous group and keep the low byte. An entry must stay below 256, or
        // it would run into the byte of the next group.
        word |= uint64_t{entry} << (p * 8);
    }
    // The flags share the word with the entries, so the ISSUE_ bits have to lie outside the bytes
    // filled by the loop. They do not depend on p: an access to memory is marked whether the
    // instruction pairs or not.
    if (timing & TIMING_MEM)
        word |= ISSUE_MEM;
    // Independent of the memory mark: "fmov @rm,fn" has M | F and sets both, while "fadd" sets
    // just this one.
    if (timing & TIMING_FP)
        word |= ISSUE_FP;
    // Read from `flags` because the timing word has no bit for it. A caller that starts from a
    // bare timing word has to pass J itself to get this mark.
    if (flags & J)
        word |= ISSUE_MOVES_PC;
    // For "fmov @rm,fn" the timing word is 1 | LS << 8 with both TIMING_ flags. Each entry is then
    // 1 | LS << 3 where it issues alone and CO << 3 where it pairs, with ISSUE_MEM and ISSUE_FP
    // set and ISSUE_MOVES_PC clear.
    return word;
}

} // namespace sh4::rows
