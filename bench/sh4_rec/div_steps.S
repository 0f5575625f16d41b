/* 32-bit division by the processor's division steps, as the C library's
   divide routines do it: DIV0U or DIV0S, then ROTCL and DIV1 for each of
   the 32 quotient bits. */
    .text
    .global udiv32
    .global sdiv32

/* r0 = r4 / r5, unsigned; r5 must not be 0. */
udiv32:
    mov #0, r0
    div0u
    .rept 32
    rotcl r4
    div1 r5, r0
    .endr
    rotcl r4
    rts
    mov r4, r0

/* r0 = r4 / r5, signed, rounded toward zero; r5 must not be 0. */
sdiv32:
    mov r4, r0
    rotcl r0
    subc r1, r1         /* r1 = 0 or -1: the dividend's sign */
    xor r3, r3
    subc r3, r4         /* a negative dividend becomes its one's complement plus one */
    div0s r5, r1
    .rept 32
    rotcl r4
    div1 r5, r1
    .endr
    rotcl r4
    addc r3, r4         /* the quotient corrected by the last T */
    rts
    mov r4, r0
.section .note.GNU-stack,"",@progbits
