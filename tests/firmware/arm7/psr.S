@ MRS and MSR with each field mask in user mode, and conditional execution:
@ every condition under every combination of N Z C V, on several kinds of
@ instruction.
#include "cases.inc"

    .section .rodata
    .align 2
@ Values written with MSR. Bits 27-24 stay clear: the reference processor
@ keeps more of them than an ARMv4 does.
psr_values:
    .word 0x00000000, 0xF0000000, 0x500000FF, 0xA0FFFFFF, 0x30001F00, 0xC0FF0000, 0x80000013
    .equ PSR_VALUES, 7
one_word:
    .word 1

    .data
    .align 2
scratch_word:
    .word 0

@ One MSR form over every value, starting from flags N Z C V set; records
@ the CPSR after it.
.macro MSR_CASE insn:vararg
    BEGIN PSR_VALUES, \insn
    ldr r11, =psr_values
    mov r9, #PSR_VALUES
1:  ldr r1, [r11], #4
    msr cpsr_f, #0xF0000000
    \insn
    mrs r0, cpsr
    str r0, [r10], #4
    subs r9, r9, #1
    bne 1b
    POOL
.endm

@ One conditional instruction under the 16 flag combinations: records r0
@ plus twice the scratch word; both start 0, r1 is 1, r11 points at a word
@ holding 1, r12 at the scratch word.
.macro COND insn:vararg
    BEGIN 16, \insn
    mov r9, #0
    ldr r11, =one_word
    ldr r12, =scratch_word
1:  mov r0, #0
    str r0, [r12]
    mov r1, #1
    mov r2, r9, lsl #28
    msr cpsr_f, r2
    \insn
    ldr r3, [r12]
    add r0, r0, r3, lsl #1
    str r0, [r10], #4
    add r9, r9, #1
    cmp r9, #16
    bne 1b
    POOL
.endm

@ A branch that skips one instruction when taken; records 1 when it was taken.
.macro COND_BRANCH cc
    BEGIN 16, b\cc
    mov r9, #0
1:  mov r0, #1
    mov r2, r9, lsl #28
    msr cpsr_f, r2
    b\cc 2f
    mov r0, #0
2:  str r0, [r10], #4
    add r9, r9, #1
    cmp r9, #16
    bne 1b
    POOL
.endm

@ A call that sets r0; records 1 when it was made.
.macro COND_CALL cc
    BEGIN 16, bl\cc
    mov r9, #0
1:  mov r0, #0
    mov r2, r9, lsl #28
    msr cpsr_f, r2
    bl\cc set_r0
    str r0, [r10], #4
    add r9, r9, #1
    cmp r9, #16
    bne 1b
    POOL
.endm

    CASES_BEGIN

    @ The CPSR as user mode reads it.
    BEGIN 4, mrs cpsr
    msr cpsr_f, #0
    mrs r0, cpsr
    msr cpsr_f, #0x90000000
    mrs r1, cpsr
    msr cpsr_f, #0x60000000
    mrs r2, cpsr
    cmp r0, r0
    mrs r3, cpsr
    stmia r10!, {r0-r3}

    @ In user mode only the flags field is written; the control, extension
    @ and status fields are ignored.
    MSR_CASE msr cpsr_f, r1
    MSR_CASE msr cpsr_c, r1
    MSR_CASE msr cpsr_x, r1
    MSR_CASE msr cpsr_s, r1
    MSR_CASE msr cpsr_fc, r1
    MSR_CASE msr cpsr_fsxc, r1
    MSR_CASE msr cpsr_sx, r1
    MSR_CASE msr cpsr_f, #0x50000000
    MSR_CASE msr cpsr_f, #0xA0000000
    MSR_CASE msr cpsr_c, #0xD3
    MSR_CASE msr cpsr_fc, #0x1F

    @ The flags written by MSR steer the next instruction.
    BEGIN 2, msr then condition
    mov r0, #0
    mov r1, #0
    msr cpsr_f, #0x40000000
    moveq r0, #1
    msr cpsr_f, #0x00000000
    moveq r1, #1
    stmia r10!, {r0, r1}

    .irp cc, eq, ne, cs, cc, mi, pl, vs, vc, hi, ls, ge, lt, gt, le, al
    COND mov\cc r0, #1
    .endr
    COND addseq r0, r1, #0
    COND rsbsne r0, r1, #2
    COND movlt r0, r1, lsl #0
    COND ldrgt r0, =1
    COND movge r0, r1, ror r1
    COND mulls r0, r1, r1
    COND ldmiacc r11, {r0}
    COND strhi r1, [r12]
    COND strbvc r1, [r12]
    .irp cc, eq, cc, vs, hi, ge, lt, gt, le
    COND_BRANCH \cc
    .endr
    COND_CALL lt
    COND_CALL pl

    CASES_END

set_r0:
    mov r0, #1
    mov pc, lr
