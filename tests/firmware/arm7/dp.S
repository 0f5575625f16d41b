@ Data processing: every opcode with and without S, with immediates and with
@ the register operand shifted by an immediate or by a register, over a table
@ of operands and incoming flags; R15 as an operand; writes to the PC.
#include "cases.inc"

@ r1 = Rn, r2 = Rm, r3 = Rs, r4 = the incoming flags
    .section .rodata
    .align 2
dp_inputs:
    .word 0x00000000, 0x00000000, 0x00000000, 0x00000000
    .word 0x00000001, 0x00000001, 0x00000001, 0x00000000
    .word 0x80000000, 0x7FFFFFFF, 0x0000001F, 0x20000000
    .word 0x7FFFFFFF, 0x00000001, 0x00000020, 0x10000000
    .word 0xFFFFFFFF, 0xFFFFFFFF, 0x00000021, 0xF0000000
    .word 0x12345678, 0x87654321, 0x00000004, 0x20000000
    .word 0xFFFFFFFF, 0x80000001, 0x00000100, 0x20000000
    .word 0x80000000, 0x80000000, 0x00000120, 0x00000000
    .word 0x00000005, 0xF0F0F0F0, 0x000000FF, 0xA0000000
    .word 0x40000000, 0x40000000, 0x00000010, 0x50000000
    .word 0x00000000, 0xFFFFFFFF, 0x00000001, 0x20000000
    .word 0xC0000000, 0x00000003, 0x000000E1, 0x80000000
    .equ DP_INPUTS, 12

@ One instruction over every input: records the result (r0) and the CPSR.
.macro DP insn:vararg
    BEGIN DP_INPUTS*2, \insn
    DP_BODY \insn
.endm

@ The same for an encoding the assembler warns about, given as a word.
.macro DP_WORD word, text:vararg
    BEGIN DP_INPUTS*2, \text
    DP_BODY .inst \word
.endm

.macro DP_BODY insn:vararg
    ldr r11, =dp_inputs
    mov r9, #DP_INPUTS
1:  ldmia r11!, {r1-r4}
    msr cpsr_f, r4
    mov r0, #0
    \insn
    mrs r4, cpsr
    stmia r10!, {r0, r4}
    subs r9, r9, #1
    bne 1b
    POOL
.endm

@ Every operand form after the given opcode and registers.
.macro FORMS head:vararg
    DP \head, #0
    DP \head, #0xFF
    DP \head, #0xFF000000
    DP \head, #0x3FC
    DP \head, #0x80000001
    DP \head, r2
    DP \head, r2, lsl #1
    DP \head, r2, lsl #31
    DP \head, r2, lsr #1
    DP \head, r2, lsr #31
    DP \head, r2, lsr #32
    DP \head, r2, asr #1
    DP \head, r2, asr #31
    DP \head, r2, asr #32
    DP \head, r2, ror #1
    DP \head, r2, ror #31
    DP \head, r2, rrx
    DP \head, r2, lsl r3
    DP \head, r2, lsr r3
    DP \head, r2, asr r3
    DP \head, r2, ror r3
.endm

    CASES_BEGIN

    .irp op, and, ands, eor, eors, sub, subs, rsb, rsbs, add, adds, adc, adcs, sbc, sbcs, rsc, rscs, orr, orrs, bic, bics
    FORMS \op r0, r1
    .endr
    .irp op, mov, movs, mvn, mvns
    FORMS \op r0
    .endr
    .irp op, tst, teq, cmp, cmn
    FORMS \op r1
    .endr

    @ Rn, Rm and Rs the same register.
    DP adds r0, r1, r1
    DP subs r0, r1, r1
    DP movs r0, r3, lsl r3
    DP rscs r0, r2, r2, ror r2

    @ R15 read as Rn or Rm is the instruction's address + 8, and as Rs the
    @ low byte of that.
    DP add r0, pc, #0
    DP sub r0, pc, r2
    DP adds r0, r1, pc
    DP rsbs r0, r1, pc, lsl #2
    DP eors r0, pc, pc, ror #7
    DP mov r0, pc
    DP movs r0, pc, asr #3
    DP_WORD 0xE1B00F12, movs r0, r2, lsl pc
    DP_WORD 0xE1B00F72, movs r0, r2, ror pc

    @ Writing R15 without S: a jump to the result with bits 1-0 cleared.
    BEGIN 2, pc writes
    mov r0, #0
    add pc, pc, #0          @ continues at its address + 8
    mov r0, #1              @ skipped
    orr r0, r0, #2
    adr r1, 2f
    mov pc, r1
    orr r0, r0, #4          @ skipped
2:  orr r0, r0, #8
    adr r1, 3f + 3
    add pc, r1, #0          @ bits 1-0 of the target are dropped
    orr r0, r0, #16         @ skipped
3:  orr r0, r0, #32
    mov r2, #1
    add pc, pc, r2, lsl #2  @ a jump table: entry 1
    b 4f
    b 5f
    b 6f
4:  orr r0, r0, #64
    b 7f
6:  orr r0, r0, #128
    b 7f
5:  orr r0, r0, #256
7:  mrs r1, cpsr
    stmia r10!, {r0, r1}
    POOL

    CASES_END
