@ Loads and stores: LDR, STR, LDRB, STRB in every addressing mode with
@ write-back, LDRSB and LDRSH, SWP and SWPB, LDM and STM in every mode, R15
@ as base, as stored register and as loaded register. Every address is
@ aligned to its size: the reference processor loads unaligned data
@ unrotated, which an ARMv4 does not.
#include "cases.inc"

    .section .rodata
    .align 2
pattern:
    .word 0x83A8CDF2, 0x173C6186, 0xABD0F51A, 0x3F6489AE
    .word 0xD3F81D42, 0x678CB1D6, 0xFB20456A, 0x8FB4D9FE
    .word 0x23486D92, 0xB7DC0126, 0x4B7095BA, 0xDF04294E
    .word 0x7398BDE2, 0x072C5176, 0x9BC0E50A, 0x2F54799E

    .data
    .align 4
buffer:
    .space 64

@ An access with r1 = buffer + 32, r2 = 8, r3 = -8, r4 = 0x44,
@ r5 = 0x8899AA55, r0 = 0xA5B6C7D8 and the flags clear. Records r0, r1 as
@ an offset into the buffer, r2 to r5, and the buffer's words 6 to 10.
.macro MEM insn:vararg
    BEGIN 11, \insn
    MEM_BODY \insn
.endm

.macro MEM_BODY insn:vararg
    bl fill_buffer
    ldr r1, =buffer + 32
    mov r2, #8
    mvn r3, #7
    mov r4, #0x44
    ldr r5, =0x8899AA55
    ldr r0, =0xA5B6C7D8
    msr cpsr_f, #0
    \insn
    ldr r12, =buffer
    sub r1, r1, r12
    stmia r10!, {r0-r5}
    add r12, r12, #24
    ldmia r12, {r0-r4}
    stmia r10!, {r0-r4}
    POOL
.endm

@ The same for an encoding the assembler warns about, given as a word.
.macro MEM_WORD word, text:vararg
    MEM_AS "\text", .inst \word
.endm

.macro MEM_AS text, insn:vararg
    BEGIN 11, \text
    MEM_BODY \insn
.endm

    CASES_BEGIN

    @ Immediate offsets.
    .irp op, ldr, ldrb, str, strb
    MEM \op r0, [r1]
    MEM \op r0, [r1, #4]
    MEM \op r0, [r1, #-4]
    MEM \op r0, [r1, #8]!
    MEM \op r0, [r1, #-12]!
    MEM \op r0, [r1], #4
    MEM \op r0, [r1], #-8
    MEM \op\()t r0, [r1], #4
    MEM \op\()t r0, [r1], #-4
    .endr
    @ Register offsets, shifted by an immediate.
    .irp op, ldr, str
    MEM \op r0, [r1, r2]
    MEM \op r0, [r1, -r2]
    MEM \op r0, [r1, r2, lsl #1]
    MEM \op r0, [r1, -r2, lsr #1]
    MEM \op r0, [r1, r2, asr #1]!
    MEM \op r0, [r1, r3, asr #1]!
    MEM \op r0, [r1, r2, ror #1]
    MEM \op r0, [r1, r2, rrx]
    MEM \op r0, [r1, r2, lsr #32]
    MEM \op r0, [r1, r2, asr #32]
    MEM \op r0, [r1, r3]!
    MEM \op r0, [r1], r2
    MEM \op r0, [r1], -r2, lsl #1
    MEM \op r0, [r1], r3, asr #2
    MEM \op\()t r0, [r1], r2
    MEM \op\()t r0, [r1], -r2
    .endr
    .irp op, ldrb, strb
    MEM \op r0, [r1, r2]
    MEM \op r0, [r1, -r2, lsr #2]!
    MEM \op r0, [r1, r3, asr #32]
    MEM \op r0, [r1, r3, asr #1]!
    MEM \op r0, [r1, r4, ror #31]
    MEM \op r0, [r1], r3
    MEM \op\()t r0, [r1], -r2, lsl #1
    .endr
    @ Rn = Rd: a load with write-back keeps the loaded value; a
    @ post-indexed store stores the old base.
    MEM_WORD 0xE5B11004, ldr r1, [r1, #4]!
    MEM_WORD 0xE4911004, ldr r1, [r1], #4
    MEM_WORD 0xE7F11002, ldrb r1, [r1, r2]!
    MEM_WORD 0xE4811004, str r1, [r1], #4
    MEM_WORD 0xE6411002, strb r1, [r1], -r2
    MEM ldr r2, [r1, r2]

    @ Signed loads.
    .irp op, ldrsb, ldrsh
    MEM \op r0, [r1]
    MEM \op r0, [r1, #6]
    MEM \op r0, [r1, #-2]!
    MEM \op r0, [r1], #2
    MEM \op r0, [r1], #-0xFE
    MEM \op r0, [r1, r2]
    MEM \op r0, [r1, -r2]!
    MEM \op r0, [r1], r3
    .endr
    MEM_WORD 0xE1F110D2, ldrsb r1, [r1, #2]!
    MEM_WORD 0xE1F110F2, ldrsh r1, [r1, #2]!
    MEM ldrsb r0, [r1, #3]
    MEM ldrsb r0, [r1, #-1]
    MEM ldrsb r0, [r1, #0xFF]!

    @ Swaps.
    MEM swp r0, r2, [r1]
    MEM swp r2, r2, [r1]
    MEM_WORD 0xE1010091, swp r0, r1, [r1]
    MEM swpb r0, r5, [r1]
    MEM swpb r5, r5, [r1]
    MEM swpb r0, r4, [r1]

    @ Block transfers in every mode, with and without write-back.
    .irp mode, ia, ib, da, db
    MEM ldm\mode r1, {r0, r2, r3}
    MEM ldm\mode r1!, {r0, r2, r3}
    MEM ldm\mode r1, {r5}
    MEM ldm\mode r1!, {r4}
    MEM stm\mode r1, {r2-r5}
    MEM stm\mode r1!, {r0, r4}
    MEM stm\mode r1!, {r3}
    MEM stm\mode r1, {r0, r2, r3, r4, r5}
    .endr
    @ The base in the list: a store with the base lowest stores the old
    @ base; a load keeps the loaded value.
    MEM stmia r1!, {r1, r2}
    MEM stmdb r1!, {r1, r5}
    MEM_WORD 0xE8B10003, ldmia r1!, {r0, r1}
    MEM_WORD 0xE9310006, ldmdb r1!, {r1, r2}
    MEM ldmib r1, {r1}

    @ R15 as base and as stored register (STR stores its address + 8).
    MEM ldr r0, [pc, #-8]
    MEM ldr r0, [pc, r3]
    MEM str pc, [r1]
    MEM_WORD 0xE5C1F001, strb pc, [r1, #1]

    @ Loads into R15 branch (aligned targets).
    BEGIN 4, ldr and ldm into pc
    ldr r4, =targets
    mov r0, #0
    ldr pc, [r4]
    orr r0, r0, #1
1:  orr r0, r0, #2
    ldr pc, [r4, #4]!
    orr r0, r0, #4
2:  orr r0, r0, #8
    ldr r1, =targets
    sub r1, r4, r1
    ldmib r4!, {r2, pc}
    orr r0, r0, #16
3:  orr r0, r0, #32
    ldr r3, =targets
    sub r3, r4, r3
    stmia r10!, {r0-r3}
    POOL

    .pushsection .rodata
    .align 2
targets:
    .word 1b, 2b, 0x1234, 3b
    .popsection

    CASES_END

fill_buffer:
    ldr r11, =buffer
    ldr r12, =pattern
    mov r9, #16
1:  ldr r8, [r12], #4
    str r8, [r11], #4
    subs r9, r9, #1
    bne 1b
    mov pc, lr
    .ltorg
