/* Runs forever; stopped by sh4-run's instruction bound. */
	.section .text.start
	.global	_start
_start:
	bra	_start
	add	#1,r0

	.section .note.GNU-stack,"",%progbits
