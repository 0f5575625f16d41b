@ Prints a line, then executes BX, which this ARMv4 core does not have:
@ arm7-run reports the undefined instruction and exits as a kernel's SIGILL would.
    .syntax unified
    .arm
    .section .text.start, "ax"
    .global _start
_start:
    mov r7, #4
    mov r0, #1
    adr r1, text
    mov r2, #(text_end - text)
    svc 0
    .inst 0xE12FFF1E            @ bx lr
text:
    .ascii "before the undefined instruction\n"
text_end:
