/* The vectors and entry of the synthetic ARM7 sound drivers: a driver
   starts at 0 out of the chip's reset, sets a stack for the FIQ and the
   supervisor modes and runs arm_main; the FIQ vector saves what C uses and
   calls arm_fiq. */
	.section .text.start, "ax"
	.arm
	.global _start
_start:
	b	entry		/* 0x00 reset */
	b	.		/* 0x04 undefined instruction */
	b	.		/* 0x08 software interrupt */
	b	.		/* 0x0C */
	b	.		/* 0x10 */
	b	.		/* 0x14 */
	b	.		/* 0x18 IRQ: never raised */
fiq:				/* 0x1C */
	stmfd	sp!, {r0-r3, r12, lr}
	bl	arm_fiq
	ldmfd	sp!, {r0-r3, r12, lr}
	subs	pc, lr, #4

entry:
	msr	cpsr_c, #0xD1	/* FIQ mode, I and F set */
	ldr	sp, fiq_stack
	msr	cpsr_c, #0xD3	/* supervisor mode, I and F set */
	ldr	sp, svc_stack
	bl	arm_main
	b	.

fiq_stack:	.word 0x7000
svc_stack:	.word 0x7800

	.global arm_enable_fiq
arm_enable_fiq:
	msr	cpsr_c, #0x93	/* supervisor mode, I set, F clear */
	mov	pc, lr

