@ MUL, MLA, UMULL, UMLAL, SMULL and SMLAL with and without S, over a table
@ of operands, accumulators and incoming flags.
#include "cases.inc"

@ r1 = Rm, r2 = Rs, r3 = low accumulator (Rn of MLA), r4 = high accumulator,
@ r5 = the incoming flags
    .section .rodata
    .align 2
mul_inputs:
    .word 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000
    .word 0x00000001, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x30000000
    .word 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xF0000000
    .word 0x80000000, 0x80000000, 0x00000001, 0x80000000, 0x20000000
    .word 0x12345678, 0x9ABCDEF0, 0x11111111, 0x22222222, 0x10000000
    .word 0x7FFFFFFF, 0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 0x00000000
    .word 0xFFFFFF80, 0x00000100, 0x00000080, 0x00000000, 0x60000000
    .word 0x00010000, 0x00010000, 0x00000000, 0xFFFFFFFF, 0xA0000000
    .word 0xDEADBEEF, 0xFFFF0000, 0xCAFEBABE, 0x0BADF00D, 0x90000000
    .word 0x00000003, 0xFFFFFFFD, 0x00000009, 0xFFFFFFFF, 0x20000000
    .equ MUL_INPUTS, 10

@ A multiply over every input; r0 is the (low) result, r6 the high result,
@ preset from the accumulators for the accumulating long forms. Records
@ r0, the CPSR and r6.
.macro MUL_CASE insn:vararg
    BEGIN MUL_INPUTS*3, \insn
    ldr r11, =mul_inputs
    mov r9, #MUL_INPUTS
1:  ldmia r11!, {r1-r5}
    msr cpsr_f, r5
    mov r0, r3
    mov r6, r4
    \insn
    mrs r5, cpsr
    stmia r10!, {r0, r5, r6}
    subs r9, r9, #1
    bne 1b
    POOL
.endm

    CASES_BEGIN
    .irp op, mul, muls
    MUL_CASE \op r0, r1, r2
    MUL_CASE \op r0, r2, r1
    .endr
    .irp op, mla, mlas
    MUL_CASE \op r0, r1, r2, r3
    MUL_CASE \op r0, r2, r1, r4
    .endr
    .irp op, umull, umulls, umlal, umlals, smull, smulls, smlal, smlals
    MUL_CASE \op r0, r6, r1, r2
    MUL_CASE \op r6, r0, r2, r1
    .endr
    @ Rm and Rs the same register.
    MUL_CASE muls r0, r1, r1
    MUL_CASE smulls r0, r6, r2, r2
    CASES_END
