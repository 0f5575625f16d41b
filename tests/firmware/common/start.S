/* Reset entry and vectors shared by the synthetic SH-4 firmware images.
   The CPU starts at 0xA0000000 with SR.MD, RB and BL set; we pick VBR and
   an SR that lets interrupts in (bank 0, IMASK 0) only after the stack is
   set, .data copied and .bss cleared, so no C code sees its registers
   change bank under it. The program provides fw_main, fw_interrupt and
   fw_exception. */
	.section .text.start, "ax"
	.global _start
_start:
	mov.l	stack_top, r15
	/* Copy .data from the image into RAM, then clear .bss. */
	mov.l	data_load, r1
	mov.l	data_start, r2
	mov.l	data_end, r3
1:	cmp/hs	r3, r2
	bt	2f
	mov.l	@r1+, r0
	mov.l	r0, @r2
	bra	1b
	add	#4, r2
2:	mov.l	bss_end, r3
	mov	#0, r0
3:	cmp/hs	r3, r2
	bt	4f
	mov.l	r0, @r2
	bra	3b
	add	#4, r2
4:	mov.l	vectors, r0
	ldc	r0, vbr
	mov.l	run_sr, r0
	ldc	r0, sr
	mov.l	main, r0
	jmp	@r0
	nop
	.balign 4
stack_top:	.long 0x8D000000	/* the top of the first 16 MB of system RAM */
data_load:	.long __data_load
data_start:	.long __data_start
data_end:	.long __data_end
bss_end:	.long __bss_end
vectors:	.long fw_vectors
run_sr:		.long 0x40000000	/* MD: privileged, bank 0, BL clear, IMASK 0 */
main:		.long fw_main

/* VBR + 0x100 takes every exception, VBR + 0x600 every interrupt. Both run
   in bank 1, so R0-R7 are free; PR and MAC are kept for the C handler. */
	.section .vectors, "ax"
	.global fw_vectors
fw_vectors:
	.org	0x100
	mov.l	exception_handler, r0
	jmp	@r0
	nop
	.balign 4
exception_handler:	.long fw_exception

	.org	0x600
	sts.l	pr, @-r15
	sts.l	mach, @-r15
	sts.l	macl, @-r15
	mov.l	interrupt_handler, r0
	jsr	@r0
	nop
	lds.l	@r15+, macl
	lds.l	@r15+, mach
	lds.l	@r15+, pr
	rte
	nop
	.balign 4
interrupt_handler:	.long fw_interrupt

	.section .note.GNU-stack, "", @progbits
