// A machine-code emitter for the recompiler: the calls and constants of the sljit subset it uses, on one x86-64 backend.
#pragma once

// Operands follow sljit's conventions: a register, an immediate (SLJIT_IMM
// with the value in the companion `w` argument) or memory (SLJIT_MEM0 with
// an absolute address in `w`, SLJIT_MEM1(base) with a displacement in `w`,
// SLJIT_MEM2(base, index) with the index's shift, 0 to 3, in `w`, or
// SLJIT_MEM2D(base, index) with a displacement in `w`).
//
// Registers: SLJIT_R0..R3 are scratch (clobbered by calls), SLJIT_S0..S8
// are saved (kept across calls; the System V ABI has six callee-saved
// registers, so the emitted code keeps S6, S7 and S8 itself around each
// call).
// Function arguments arrive in S0, S1, ...; call arguments go in R0, R1, ...
// and a call's result comes back in R0. SLJIT_FR0..FR5 are scratch
// floating-point registers.
//
// Flags: an ALU operation with SLJIT_SET_Z or SLJIT_SET(condition) leaves
// the flags for the next jump, SLJIT_emit_op_flags or ADDC/SUBC; only moves
// may stand in between. A shift by a constant other than 0 with
// SLJIT_SET(SLJIT_CARRY) leaves the last bit shifted out in the carry.
//
// Errors stick: after the first failure every call returns it and
// sljit_generate_code returns null. No function here throws.

#include <cstddef>
#include <cstdint>

typedef int32_t sljit_s32;
typedef uint32_t sljit_u32;
typedef intptr_t sljit_sw;
typedef uintptr_t sljit_uw;
typedef float sljit_f32;
typedef double sljit_f64;

struct sljit_compiler;
struct sljit_label;
struct sljit_jump;

#define SLJIT_SUCCESS 0
#define SLJIT_ERR_COMPILED 1
#define SLJIT_ERR_ALLOC_FAILED 2
#define SLJIT_ERR_EX_ALLOC_FAILED 3
#define SLJIT_ERR_UNSUPPORTED 4
#define SLJIT_ERR_BAD_ARGUMENT 5

#define SLJIT_NUMBER_OF_SCRATCH_REGISTERS 4
#define SLJIT_NUMBER_OF_SAVED_REGISTERS 9
#define SLJIT_NUMBER_OF_FLOAT_REGISTERS 6

#define SLJIT_R0 1
#define SLJIT_R1 2
#define SLJIT_R2 3
#define SLJIT_R3 4
#define SLJIT_R(i) (1 + (i))
#define SLJIT_S0 8
#define SLJIT_S1 9
#define SLJIT_S2 10
#define SLJIT_S3 11
#define SLJIT_S4 12
#define SLJIT_S5 13
#define SLJIT_S6 14
#define SLJIT_S7 15
#define SLJIT_S8 16
#define SLJIT_S(i) (8 + (i))
#define SLJIT_SP 17

#define SLJIT_FR0 1
#define SLJIT_FR1 2
#define SLJIT_FR2 3
#define SLJIT_FR3 4
#define SLJIT_FR4 5
#define SLJIT_FR5 6

#define SLJIT_IMM 0x40
#define SLJIT_MEM 0x80
#define SLJIT_MEM0() (SLJIT_MEM)
#define SLJIT_MEM1(r1) (SLJIT_MEM | (r1))
#define SLJIT_MEM2(r1, r2) (SLJIT_MEM | (r1) | ((r2) << 8))
// base + index + a 32-bit displacement in `w` (the index unshifted).
#define SLJIT_MEM2D(r1, r2) (SLJIT_MEM2(r1, r2) | 0x8000)

// Operation modifiers.
#define SLJIT_32 0x100
#define SLJIT_SET_Z 0x200
#define SLJIT_SET(condition) ((condition) << 10)

// sljit_emit_op1.
#define SLJIT_MOV 0x20
#define SLJIT_MOV_U8 0x21
#define SLJIT_MOV_S8 0x22
#define SLJIT_MOV_U16 0x23
#define SLJIT_MOV_S16 0x24
#define SLJIT_MOV_U32 0x25
#define SLJIT_MOV_S32 0x26
#define SLJIT_MOV32 (SLJIT_MOV | SLJIT_32)
#define SLJIT_MOV_P SLJIT_MOV

// sljit_emit_op2 and sljit_emit_op2u. Shift counts are taken modulo the
// operand width.
#define SLJIT_ADD 0x40
#define SLJIT_ADDC 0x41
#define SLJIT_SUB 0x42
#define SLJIT_SUBC 0x43
#define SLJIT_MUL 0x44
#define SLJIT_AND 0x45
#define SLJIT_OR 0x46
#define SLJIT_XOR 0x47
#define SLJIT_SHL 0x48
#define SLJIT_LSHR 0x49
#define SLJIT_ASHR 0x4A
#define SLJIT_ADD32 (SLJIT_ADD | SLJIT_32)
#define SLJIT_ADDC32 (SLJIT_ADDC | SLJIT_32)
#define SLJIT_SUB32 (SLJIT_SUB | SLJIT_32)
#define SLJIT_SUBC32 (SLJIT_SUBC | SLJIT_32)
#define SLJIT_MUL32 (SLJIT_MUL | SLJIT_32)
#define SLJIT_AND32 (SLJIT_AND | SLJIT_32)
#define SLJIT_OR32 (SLJIT_OR | SLJIT_32)
#define SLJIT_XOR32 (SLJIT_XOR | SLJIT_32)
#define SLJIT_SHL32 (SLJIT_SHL | SLJIT_32)
#define SLJIT_LSHR32 (SLJIT_LSHR | SLJIT_32)
#define SLJIT_ASHR32 (SLJIT_ASHR | SLJIT_32)

// sljit_emit_fop1 and sljit_emit_fop2; SLJIT_32 selects single precision.
// CONV_S32_FROM_F* truncates toward zero.
#define SLJIT_MOV_F64 0x60
#define SLJIT_NEG_F64 0x61
#define SLJIT_ABS_F64 0x62
#define SLJIT_CONV_F64_FROM_S32 0x63
#define SLJIT_CONV_S32_FROM_F64 0x64
#define SLJIT_CMP_F64 0x65
// Between the precisions: to double from single, or with SLJIT_32 to single
// from double (rounded as the host control says).
#define SLJIT_CONV_F64_FROM_F32 0x66
#define SLJIT_CONV_F32_FROM_F64 (SLJIT_CONV_F64_FROM_F32 | SLJIT_32)
#define SLJIT_ADD_F64 0x68
#define SLJIT_SUB_F64 0x69
#define SLJIT_MUL_F64 0x6A
#define SLJIT_DIV_F64 0x6B
#define SLJIT_MOV_F32 (SLJIT_MOV_F64 | SLJIT_32)
#define SLJIT_NEG_F32 (SLJIT_NEG_F64 | SLJIT_32)
#define SLJIT_ABS_F32 (SLJIT_ABS_F64 | SLJIT_32)
#define SLJIT_CONV_F32_FROM_S32 (SLJIT_CONV_F64_FROM_S32 | SLJIT_32)
#define SLJIT_CONV_S32_FROM_F32 (SLJIT_CONV_S32_FROM_F64 | SLJIT_32)
#define SLJIT_CMP_F32 (SLJIT_CMP_F64 | SLJIT_32)
#define SLJIT_ADD_F32 (SLJIT_ADD_F64 | SLJIT_32)
#define SLJIT_SUB_F32 (SLJIT_SUB_F64 | SLJIT_32)
#define SLJIT_MUL_F32 (SLJIT_MUL_F64 | SLJIT_32)
#define SLJIT_DIV_F32 (SLJIT_DIV_F64 | SLJIT_32)

// Operations on fixed registers (sljit_emit_op0). SLJIT_DIVMOD_UW: R0 =
// R0 / R1 and R1 = R0 % R1, unsigned and 64-bit; R2 and R3 keep their
// values. A divisor of 0 is the caller's fault (the host traps).
#define SLJIT_DIVMOD_UW 4

// Vector operations, on SLJIT_FR0..FR5 as 128-bit registers of float lanes
// (lane 0 the lowest): the forms of sljit's simd calls below, and two of
// this emitter's own where sljit has none, the lane-wise float arithmetic
// of sljit_emit_simd_op2 and sljit_emit_simd_narrow. Each takes a `type`
// that names its form exactly; any other is refused.
#define SLJIT_SIMD_STORE 0x000001
#define SLJIT_SIMD_FLOAT 0x000400
#define SLJIT_SIMD_REG_128 (4 << 12)
#define SLJIT_SIMD_ELEM_32 (2 << 18)
#define SLJIT_SIMD_ELEM_64 (3 << 18)
#define SLJIT_SIMD_EXTEND_64 (3 << 24)
// sljit_emit_simd_op2 on 64-bit float lanes: the sum, the product, and a
// lane of all ones where either operand's lane is not a number (else 0).
#define SLJIT_SIMD_OP2_ADD 0x000005
#define SLJIT_SIMD_OP2_MUL 0x000006
#define SLJIT_SIMD_OP2_UNORDERED 0x000007

// Conditions (jump types, op_flags types, SLJIT_SET arguments). LESS and
// GREATER are unsigned, SIG_ ones signed; the float ones follow a
// SLJIT_CMP_F* or sljit_emit_fcmp with the first operand on the left.
#define SLJIT_EQUAL 0
#define SLJIT_ZERO SLJIT_EQUAL
#define SLJIT_NOT_EQUAL 1
#define SLJIT_NOT_ZERO SLJIT_NOT_EQUAL
#define SLJIT_LESS 2
#define SLJIT_GREATER_EQUAL 3
#define SLJIT_GREATER 4
#define SLJIT_LESS_EQUAL 5
#define SLJIT_SIG_LESS 6
#define SLJIT_SIG_GREATER_EQUAL 7
#define SLJIT_SIG_GREATER 8
#define SLJIT_SIG_LESS_EQUAL 9
#define SLJIT_OVERFLOW 10
#define SLJIT_NOT_OVERFLOW 11
#define SLJIT_CARRY 12
#define SLJIT_NOT_CARRY 13
#define SLJIT_ORDERED_EQUAL 14
#define SLJIT_UNORDERED_OR_NOT_EQUAL 15
#define SLJIT_ORDERED_LESS 16
#define SLJIT_UNORDERED_OR_GREATER_EQUAL 17
#define SLJIT_ORDERED_GREATER 18
#define SLJIT_UNORDERED_OR_LESS_EQUAL 19
#define SLJIT_UNORDERED 20
#define SLJIT_ORDERED 21
#define SLJIT_F_EQUAL SLJIT_ORDERED_EQUAL
#define SLJIT_F_NOT_EQUAL SLJIT_UNORDERED_OR_NOT_EQUAL
#define SLJIT_F_GREATER SLJIT_ORDERED_GREATER
#define SLJIT_JUMP 24
#define SLJIT_CALL 25
// sljit_emit_jump: a call of a label inside the function, which begins
// with sljit_emit_fast_enter and ends with sljit_emit_fast_return.
#define SLJIT_FAST_CALL 26

// Argument types of sljit_emit_enter and sljit_emit_icall.
#define SLJIT_ARG_TYPE_VOID 0
#define SLJIT_ARG_TYPE_W 1
#define SLJIT_ARG_TYPE_32 2
#define SLJIT_ARG_TYPE_P 3
#define SLJIT_ARG_RETURN(type) (type)
#define SLJIT_ARG_VALUE(type, index) ((type) << (4 * (index)))
#define SLJIT_ARGS0(ret) SLJIT_ARG_RETURN(SLJIT_ARG_TYPE_##ret)
#define SLJIT_ARGS1(ret, a1) (SLJIT_ARGS0(ret) | SLJIT_ARG_VALUE(SLJIT_ARG_TYPE_##a1, 1))
#define SLJIT_ARGS2(ret, a1, a2) (SLJIT_ARGS1(ret, a1) | SLJIT_ARG_VALUE(SLJIT_ARG_TYPE_##a2, 2))
#define SLJIT_ARGS3(ret, a1, a2, a3) (SLJIT_ARGS2(ret, a1, a2) | SLJIT_ARG_VALUE(SLJIT_ARG_TYPE_##a3, 3))
#define SLJIT_ARGS4(ret, a1, a2, a3, a4) \
    (SLJIT_ARGS3(ret, a1, a2, a3) | SLJIT_ARG_VALUE(SLJIT_ARG_TYPE_##a4, 4))
#define SLJIT_ARGS0V() SLJIT_ARGS0(VOID)
#define SLJIT_ARGS1V(a1) SLJIT_ARGS1(VOID, a1)
#define SLJIT_ARGS2V(a1, a2) SLJIT_ARGS2(VOID, a1, a2)
#define SLJIT_ARGS3V(a1, a2, a3) SLJIT_ARGS3(VOID, a1, a2, a3)
#define SLJIT_ARGS4V(a1, a2, a3, a4) SLJIT_ARGS4(VOID, a1, a2, a3, a4)

// True on hosts with a backend; elsewhere every call fails with
// SLJIT_ERR_UNSUPPORTED and the program runs the interpreter.
bool sljit_has_backend() noexcept;

sljit_compiler* sljit_create_compiler(void* allocator_data) noexcept;
void sljit_free_compiler(sljit_compiler* compiler) noexcept;
sljit_s32 sljit_get_compiler_error(sljit_compiler* compiler) noexcept;

sljit_s32 sljit_emit_enter(sljit_compiler* compiler, sljit_s32 options, sljit_s32 arg_types,
                           sljit_s32 scratches, sljit_s32 saveds, sljit_s32 fscratches,
                           sljit_s32 fsaveds, sljit_s32 local_size) noexcept;
sljit_s32 sljit_emit_return_void(sljit_compiler* compiler) noexcept;
// Returns the value of `src` (SLJIT_MOV or SLJIT_MOV32).
sljit_s32 sljit_emit_return(sljit_compiler* compiler, sljit_s32 op, sljit_s32 src, sljit_sw srcw) noexcept;

sljit_s32 sljit_emit_op0(sljit_compiler* compiler, sljit_s32 op) noexcept;
sljit_s32 sljit_emit_op1(sljit_compiler* compiler, sljit_s32 op, sljit_s32 dst, sljit_sw dstw,
                         sljit_s32 src, sljit_sw srcw) noexcept;
sljit_s32 sljit_emit_op2(sljit_compiler* compiler, sljit_s32 op, sljit_s32 dst, sljit_sw dstw,
                         sljit_s32 src1, sljit_sw src1w, sljit_s32 src2, sljit_sw src2w) noexcept;
// op2 for its flags alone: SUB compares, AND tests.
sljit_s32 sljit_emit_op2u(sljit_compiler* compiler, sljit_s32 op, sljit_s32 src1, sljit_sw src1w,
                          sljit_s32 src2, sljit_sw src2w) noexcept;
sljit_s32 sljit_emit_fop1(sljit_compiler* compiler, sljit_s32 op, sljit_s32 dst, sljit_sw dstw,
                          sljit_s32 src, sljit_sw srcw) noexcept;
sljit_s32 sljit_emit_fop2(sljit_compiler* compiler, sljit_s32 op, sljit_s32 dst, sljit_sw dstw,
                          sljit_s32 src1, sljit_sw src1w, sljit_s32 src2, sljit_sw src2w) noexcept;
// vreg = the two 32-bit floats of src's low lanes (a vector register, or 8
// bytes of memory) widened to 64-bit floats; type REG_128 | FLOAT |
// ELEM_32 | EXTEND_64.
sljit_s32 sljit_emit_simd_extend(sljit_compiler* compiler, sljit_s32 type, sljit_s32 vreg, sljit_s32 src,
                                 sljit_sw srcw) noexcept;
// This emitter's own, the other way: vreg's lanes 0 and 1 = src's two
// 64-bit floats (a vector register) rounded as the host control says,
// lanes 2 and 3 zero; type REG_128 | FLOAT | ELEM_64.
sljit_s32 sljit_emit_simd_narrow(sljit_compiler* compiler, sljit_s32 type, sljit_s32 vreg, sljit_s32 src,
                                 sljit_sw srcw) noexcept;
// Every 64-bit lane of vreg = lane `src_lane_index` (0 or 1) of the vector
// register src; type REG_128 | FLOAT | ELEM_64.
sljit_s32 sljit_emit_simd_lane_replicate(sljit_compiler* compiler, sljit_s32 type, sljit_s32 vreg, sljit_s32 src,
                                         sljit_s32 src_lane_index) noexcept;
// The 64-bit lane `lane_index` (0 or 1) of vreg stored to memory; type
// STORE | REG_128 | FLOAT | ELEM_64.
sljit_s32 sljit_emit_simd_lane_mov(sljit_compiler* compiler, sljit_s32 type, sljit_s32 vreg, sljit_s32 lane_index,
                                   sljit_s32 srcdst, sljit_sw srcdstw) noexcept;
// dst (32 bits) = the sign bits of vreg's 64-bit lanes, lane 0 in bit 0;
// type STORE | REG_128 | FLOAT | ELEM_64.
sljit_s32 sljit_emit_simd_sign(sljit_compiler* compiler, sljit_s32 type, sljit_s32 vreg, sljit_s32 dst,
                               sljit_sw dstw) noexcept;
// dst_vreg = src1_vreg op src2 lane by lane, src2 a vector register; type
// an SLJIT_SIMD_OP2_ operation | REG_128 | FLOAT | ELEM_64.
sljit_s32 sljit_emit_simd_op2(sljit_compiler* compiler, sljit_s32 type, sljit_s32 dst_vreg, sljit_s32 src1_vreg,
                              sljit_s32 src2, sljit_sw src2w) noexcept;
// dst = 1 when `type` holds for the current flags, else 0 (op SLJIT_MOV or
// SLJIT_MOV32); with SLJIT_MOV_U8 only the low byte of a register dst is
// written, for a register known to hold 0 or 1.
sljit_s32 sljit_emit_op_flags(sljit_compiler* compiler, sljit_s32 op, sljit_s32 dst, sljit_sw dstw,
                              sljit_s32 type) noexcept;

sljit_label* sljit_emit_label(sljit_compiler* compiler) noexcept;
// A jump on `type` (a condition or SLJIT_JUMP) whose target is set later.
sljit_jump* sljit_emit_jump(sljit_compiler* compiler, sljit_s32 type) noexcept;
// Compare and jump; type may carry SLJIT_32.
sljit_jump* sljit_emit_cmp(sljit_compiler* compiler, sljit_s32 type, sljit_s32 src1, sljit_sw src1w,
                           sljit_s32 src2, sljit_sw src2w) noexcept;
// Float compare and jump; type carries SLJIT_32 for single precision.
sljit_jump* sljit_emit_fcmp(sljit_compiler* compiler, sljit_s32 type, sljit_s32 src1, sljit_sw src1w,
                            sljit_s32 src2, sljit_sw src2w) noexcept;
void sljit_set_label(sljit_jump* jump, sljit_label* label) noexcept;

// Jumps (SLJIT_JUMP) to the address in `src`.
sljit_s32 sljit_emit_ijump(sljit_compiler* compiler, sljit_s32 type, sljit_s32 src, sljit_sw srcw) noexcept;
// Calls (SLJIT_CALL) the function at `src` with the arguments in R0...
// Every function called this way must not throw.
sljit_s32 sljit_emit_icall(sljit_compiler* compiler, sljit_s32 type, sljit_s32 arg_types, sljit_s32 src,
                           sljit_sw srcw) noexcept;

// The start and end of code reached by SLJIT_FAST_CALL: the return address
// is moved to `dst` (a stack slot), so that the stack is the function's own
// in between and calls may be made, and is taken back from `src` at the end.
sljit_s32 sljit_emit_fast_enter(sljit_compiler* compiler, sljit_s32 dst, sljit_sw dstw) noexcept;
sljit_s32 sljit_emit_fast_return(sljit_compiler* compiler, sljit_s32 src, sljit_sw srcw) noexcept;

// Executable code, or null. The code outlives the compiler and is released
// with sljit_free_code.
void* sljit_generate_code(sljit_compiler* compiler, sljit_s32 options, void* exec_allocator_data) noexcept;
sljit_uw sljit_get_generated_code_size(sljit_compiler* compiler) noexcept;
// The native address of a label, valid after sljit_generate_code.
sljit_uw sljit_get_label_addr(sljit_label* label) noexcept;
void sljit_free_code(void* code, void* exec_allocator_data) noexcept;
