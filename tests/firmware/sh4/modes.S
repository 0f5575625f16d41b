/* Every addressing mode, the branches with their delay slots, and the moves
   of GBR and the system registers. Each routine stores its results one
   word after another from r4 and returns the number of words in r0; values
   that would depend on where the loader put the stack are never stored. */

	.text
	.align 2

/* One result word. */
	.macro OUT reg
	mov.l	\reg,@r4
	add	#4,r4
	.endm

	.macro ENTER
	mov.l	r8,@-r15
	mov.l	r9,@-r15
	mov.l	r10,@-r15
	mov.l	r11,@-r15
	mov.l	r12,@-r15
	mov.l	r13,@-r15
	mov.l	r14,@-r15
	sts.l	pr,@-r15
	stc.l	gbr,@-r15
	mov	r4,r14
	.endm

	.macro LEAVE
	mov	r4,r0
	sub	r14,r0
	shlr2	r0
	ldc.l	@r15+,gbr
	lds.l	@r15+,pr
	mov.l	@r15+,r14
	mov.l	@r15+,r13
	mov.l	@r15+,r12
	mov.l	@r15+,r11
	mov.l	@r15+,r10
	mov.l	@r15+,r9
	rts
	mov.l	@r15+,r8
	.endm

/* int addressing(u32 *out, const u8 *pattern, u8 *scratch)
   pattern: 256 bytes, scratch: 2048 zero bytes. */
	.global	addressing
addressing:
	ENTER
	mov	r5,r8
	mov	r6,r9

	/* @Rm: sign extension of bytes and words */
	mov.b	@r8,r0
	OUT	r0
	mov	r8,r1
	add	#3,r1
	mov.b	@r1,r0
	OUT	r0
	mov.w	@r8,r0
	OUT	r0
	mov	r8,r1
	add	#6,r1
	mov.w	@r1,r0
	OUT	r0
	mov.l	@r8,r0
	OUT	r0

	/* @Rm+ with n != m: value and step */
	mov	r8,r1
	mov.l	@r1+,r0
	OUT	r0
	mov.w	@r1+,r0
	OUT	r0
	mov.b	@r1+,r0
	OUT	r0
	sub	r8,r1
	OUT	r1

	/* @Rm+ with n = m: the loaded value wins */
	mov	r8,r1
	add	#16,r1
	mov.l	@r1+,r1
	OUT	r1
	mov	r8,r1
	add	#21,r1
	mov.b	@r1+,r1
	OUT	r1
	mov	r8,r1
	add	#22,r1
	mov.w	@r1+,r1
	OUT	r1

	/* Rm,@Rn of every width into scratch, read back as longs */
	mov.l	.Lword,r2
	mov.b	r2,@r9
	mov	r9,r1
	add	#4,r1
	mov.w	r2,@r1
	add	#4,r1
	mov.l	r2,@r1
	mov.l	@r9,r0
	OUT	r0
	mov	r9,r1
	mov.l	@(4,r1),r0
	OUT	r0
	mov.l	@(8,r1),r0
	OUT	r0

	/* Rm,@-Rn with n != m and n = m */
	mov	r9,r1
	add	#32,r1
	mov.l	.Lword,r2
	mov.l	r2,@-r1
	mov.w	r2,@-r1
	mov.b	r2,@-r1
	mov	r1,r3
	sub	r9,r3
	OUT	r3
	mov	r9,r1
	mov.l	@(24,r1),r0
	OUT	r0
	mov.l	@(28,r1),r0
	OUT	r0
	mov	r9,r1
	add	#48,r1
	mov	r1,r5
	mov.l	r1,@-r1
	sub	r9,r1
	OUT	r1
	mov.l	@(44,r9),r0
	sub	r5,r0		/* the stored value was the address before */
	OUT	r0

	/* @(disp,Rn) at the largest displacements */
	mov	r9,r1
	add	#64,r1
	mov.l	.Lword,r0
	mov.b	r0,@(15,r1)
	mov.w	r0,@(30,r1)
	mov.l	r0,@(60,r1)
	mov.b	@(15,r1),r0
	OUT	r0
	mov.w	@(30,r1),r0
	OUT	r0
	mov.l	@(60,r1),r3
	OUT	r3
	mov	r8,r1
	mov.b	@(13,r1),r0
	OUT	r0
	mov.w	@(26,r1),r0
	OUT	r0
	mov.l	@(52,r1),r3
	OUT	r3

	/* @(R0,Rn) */
	mov	#100,r0
	mov	r9,r1
	mov.l	.Lword,r2
	mov.b	r2,@(r0,r1)
	add	#4,r0
	mov.w	r2,@(r0,r1)
	add	#4,r0
	mov.l	r2,@(r0,r1)
	mov	#100,r0
	mov.l	@(r0,r1),r3
	OUT	r3
	mov	#33,r0
	mov	r8,r1
	mov.b	@(r0,r1),r3
	OUT	r3
	mov	#34,r0
	mov.w	@(r0,r1),r3
	OUT	r3
	mov	#36,r0
	mov.l	@(r0,r1),r3
	OUT	r3

	/* @(disp,GBR) at the largest displacements, then the logic forms */
	ldc	r9,gbr
	mov.l	.Lword,r0
	mov.b	r0,@(255,gbr)
	mov.w	r0,@(510,gbr)
	mov.l	r0,@(1020,gbr)
	mov	#0,r0
	mov.b	@(255,gbr),r0
	OUT	r0
	mov.w	@(510,gbr),r0
	OUT	r0
	mov.l	@(1020,gbr),r0
	OUT	r0
	stc	gbr,r0
	sub	r9,r0
	OUT	r0
	mov	#120,r0
	or.b	#0xA5,@(r0,gbr)
	and.b	#0x3C,@(r0,gbr)
	xor.b	#0xFF,@(r0,gbr)
	tst.b	#0x10,@(r0,gbr)
	movt	r1
	OUT	r1
	tst.b	#0x04,@(r0,gbr)
	movt	r1
	OUT	r1
	mov.l	@(r0,r9),r0
	OUT	r0

	/* @(disp,PC) from both halves of a long word, and MOVA */
	mov.l	.Lword,r1
	OUT	r1
	nop
	mov.l	.Lword,r1
	OUT	r1
	mov.w	.Lhalf,r1
	OUT	r1
	nop
	mov.w	.Lhalf,r1
	OUT	r1
	mova	.Lword,r0
	mov.l	.Lword_at,r1
	sub	r1,r0
	OUT	r0
	nop
	mova	.Lword,r0
	mov.l	.Lword_at,r1
	sub	r1,r0
	OUT	r0

	/* TAS.B on a zero byte and on a set one */
	mov	r9,r1
	add	#127,r1
	add	#1,r1
	tas.b	@r1
	movt	r2
	OUT	r2
	tas.b	@r1
	movt	r2
	OUT	r2
	mov.b	@r1,r2
	OUT	r2

	/* MOVCA.L is a store; PREF and the cache operations change nothing */
	mov.l	.Lword,r0
	mov	r9,r1
	add	#127,r1
	add	#5,r1
	movca.l	r0,@r1
	pref	@r1
	ocbwb	@r1
	ocbp	@r1
	mov.l	@r1,r2
	OUT	r2

	/* Endianness: a long read back byte by byte */
	mov.l	.Lword,r0
	mov.l	r0,@r9
	mov.b	@r9,r1
	OUT	r1
	mov	r9,r2
	add	#3,r2
	mov.b	@r2,r1
	OUT	r1

	LEAVE

	.align 2
.Lword:	.long	0x8192A3B4
.Lword_at:
	.long	.Lword
.Lhalf:	.word	0x8765
	.word	0

/* int branches(u32 *out) */
	.global	branches
branches:
	ENTER
	mov	#0,r8

	/* BT and BF without a slot, taken and not */
	clrt
	bt	1f
	add	#1,r8
1:	bf	1f
	add	#2,r8
1:	sett
	bf	1f
	add	#4,r8
1:	OUT	r8

	/* BT/S taken: the slot runs, the next instruction does not */
	mov	#0,r0
	sett
	bt/s	1f
	add	#3,r0
	add	#50,r0
1:	OUT	r0
	/* BF/S not taken: the slot instruction simply runs next */
	mov	#0,r0
	bf/s	1f
	add	#3,r0
	add	#50,r0
1:	OUT	r0
	/* BF/S taken backwards, as a counting loop */
	mov	#5,r1
	mov	#0,r0
2:	dt	r1
	bf/s	2b
	add	#7,r0
	OUT	r0
	OUT	r1

	/* BRA with its slot */
	mov	#0,r0
	bra	1f
	add	#9,r0
	add	#100,r0
1:	OUT	r0

	/* BSR and RTS: the call's slot runs before the callee, the return's
	   slot before the caller continues */
	mov	#0,r1
	bsr	.Lcallee
	add	#5,r1
.Lafter:
	OUT	r1
	sts	pr,r0
	mov.l	.Lafter_bsr,r2
	sub	r2,r0
	OUT	r0

	/* BRAF and BSRF: relative to the branch + 4; a slot that changes the
	   register does not move the target */
	mov.l	.Lbraf_off,r1
	mov	#0,r0
.Lbraf:	braf	r1
	add	#64,r1
	add	#100,r0
.Lbraf_to:
	OUT	r1
	mov.l	.Lbsrf_off,r1
	mov	#0,r0
.Lbsrf:	bsrf	r1
	mov	#11,r1
.Lbsrf_ret:
	OUT	r1
	sts	pr,r0
	mov.l	.Lbsrf_ret_at,r2
	sub	r2,r0
	OUT	r0

	/* JSR and JMP through a register the slot overwrites */
	mov.l	.Lcallee2_at,r1
	mov	#0,r3
	jsr	@r1
	mov	#0,r1
.Ljsr_ret:
	OUT	r3
	sts	pr,r0
	mov.l	.Ljsr_ret_at,r2
	sub	r2,r0
	OUT	r0
	mov.l	.Ljmp_to_at,r1
	mov	#0,r0
	jmp	@r1
	mov	#1,r1
	mov	#99,r0
.Ljmp_to:
	OUT	r0
	OUT	r1

	/* RTS whose slot loads PR returns to the old PR */
	mov	#0,r3
	bsr	.Lcallee3
	nop
	OUT	r3

	/* A DT/BF loop of 300 turns ends with T set. */
	mov.l	.L300,r1
	mov	#0,r0
3:	add	#1,r0
	dt	r1
	bf	3b
	OUT	r0
	movt	r0
	OUT	r0

	LEAVE

.Lcallee:
	OUT	r1
	rts
	add	#1,r1

.Lcallee2:
	mov	#42,r3
	rts
	nop

.Lcallee3:
	mov	#77,r3
	mov.l	.Lwrong_at,r0
	rts
	lds	r0,pr
.Lwrong:
	mov	#1,r3		/* never reached */
	rts
	nop

	.align 2
.Lafter_bsr:
	.long	.Lafter
.Lbraf_off:
	.long	.Lbraf_to - (.Lbraf + 4)
.Lbsrf_off:
	.long	.Lcallee4 - (.Lbsrf + 4)
.Lbsrf_ret_at:
	.long	.Lbsrf_ret
.Lcallee2_at:
	.long	.Lcallee2
.Ljsr_ret_at:
	.long	.Ljsr_ret
.Ljmp_to_at:
	.long	.Ljmp_to
.Lwrong_at:
	.long	.Lwrong
.L300:	.long	300

.Lcallee4:
	rts
	add	#1,r1

/* int control(u32 *out, u32 *scratch) */
	.global	control
control:
	ENTER
	mov	r5,r9

	/* GBR: LDC, STC and their memory forms */
	mov.l	.Lc1,r1
	ldc	r1,gbr
	stc	gbr,r2
	OUT	r2
	mov	r9,r1
	add	#16,r1
	stc.l	gbr,@-r1
	mov.l	@r1,r2
	OUT	r2
	mov.l	.Lc2,r2
	mov.l	r2,@r1
	ldc.l	@r1+,gbr
	stc	gbr,r2
	OUT	r2
	sub	r9,r1
	OUT	r1

	/* MACH and MACL */
	mov.l	.Lc1,r1
	mov.l	.Lc2,r2
	lds	r1,mach
	lds	r2,macl
	sts	mach,r3
	OUT	r3
	sts	macl,r3
	OUT	r3
	mov	r9,r1
	add	#32,r1
	sts.l	mach,@-r1
	sts.l	macl,@-r1
	mov.l	@r1,r3
	OUT	r3
	mov.l	@(4,r1),r3
	OUT	r3
	clrmac
	sts	mach,r3
	OUT	r3
	lds.l	@r1+,mach
	lds.l	@r1+,macl
	sts	mach,r3
	OUT	r3
	sts	macl,r3
	OUT	r3

	/* PR */
	sts	pr,r8
	mov.l	.Lc1,r1
	lds	r1,pr
	sts	pr,r3
	OUT	r3
	mov	r9,r1
	add	#48,r1
	sts.l	pr,@-r1
	mov.l	@r1,r3
	OUT	r3
	mov.l	.Lc2,r3
	mov.l	r3,@r1
	lds.l	@r1+,pr
	sts	pr,r3
	OUT	r3
	lds	r8,pr

	/* FPUL */
	mov.l	.Lc1,r1
	lds	r1,fpul
	sts	fpul,r3
	OUT	r3
	mov	r9,r1
	add	#64,r1
	sts.l	fpul,@-r1
	mov.l	.Lc2,r3
	mov.l	r3,@r1
	lds.l	@r1+,fpul
	sts	fpul,r3
	OUT	r3

	/* FPSCR: values without cause bits, restored afterwards */
	sts	fpscr,r8
	OUT	r8
	mov.l	.Lfpscr1,r1
	lds	r1,fpscr
	sts	fpscr,r3
	OUT	r3
	mov	r9,r1
	add	#80,r1
	sts.l	fpscr,@-r1
	mov.l	@r1,r3
	OUT	r3
	mov.l	.Lfpscr2,r3
	mov.l	r3,@r1
	lds.l	@r1+,fpscr
	sts	fpscr,r3
	OUT	r3
	lds	r8,fpscr

	/* T: CLRT, SETT, MOVT; S through CLRS and SETS is seen by MAC */
	sett
	movt	r3
	OUT	r3
	clrt
	movt	r3
	OUT	r3

	LEAVE

	.align 2
.Lc1:	.long	0x13579BDF
.Lc2:	.long	0x2468ACE0
.Lfpscr1:
	.long	0x00040001
.Lfpscr2:
	.long	0x00180002

	.section .note.GNU-stack,"",%progbits
