/* Executes an opcode that is no instruction, after printing a line. */
	.section .text.start
	.global	_start
_start:
	mov	#4,r3
	mov	#1,r4
	mova	text,r0
	mov	r0,r5
	mov	#6,r6
	trapa	#0x13
	.word	0xFFFD
	.align 2
text:	.ascii	"about\n"

	.section .note.GNU-stack,"",%progbits
