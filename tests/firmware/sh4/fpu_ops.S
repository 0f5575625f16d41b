/* Single floating-point instructions with a given FPSCR, for fpu_asm.c.
   Operands arrive as bit patterns and results leave as bit patterns; each
   routine sets FPSCR for its body and restores the caller's on return. */

	.text
	.align 2

/* u32 NAME(u32 fpscr, u32 a, u32 b, u32 c): FR1 = a, FR2 = b, FR0 = c;
   returns FR1 after the body. */
	.macro SINGLE name, body:vararg
	.global	\name
\name:
	sts	fpscr,r3
	lds	r4,fpscr
	lds	r5,fpul
	fsts	fpul,fr1
	lds	r6,fpul
	fsts	fpul,fr2
	lds	r7,fpul
	fsts	fpul,fr0
	\body
	flds	fr1,fpul
	sts	fpul,r0
	rts
	lds	r3,fpscr
	.endm

/* u32 NAME(u32 fpscr, u32 a, u32 b): FR1 = a, FR2 = b; returns FPUL. */
	.macro TO_FPUL name, body:vararg
	.global	\name
\name:
	sts	fpscr,r3
	lds	r4,fpscr
	lds	r5,fpul
	fsts	fpul,fr1
	lds	r6,fpul
	fsts	fpul,fr2
	lds	r5,fpul
	\body
	sts	fpul,r0
	rts
	lds	r3,fpscr
	.endm

/* u32 NAME(u32 fpscr, u32 a, u32 b): FR1 = a, FR2 = b; returns T. */
	.macro TO_T name, body:vararg
	.global	\name
\name:
	sts	fpscr,r3
	lds	r4,fpscr
	lds	r5,fpul
	fsts	fpul,fr1
	lds	r6,fpul
	fsts	fpul,fr2
	\body
	movt	r0
	rts
	lds	r3,fpscr
	.endm

/* void NAME(u32 fpscr, const u64 *a, const u64 *b, u64 *out): DR2 = *a,
   DR4 = *b, FPUL = low word of *a; *out = DR2 after the body. DRn keeps
   its high word in FRn, so the words swap on the way in and out. */
	.macro DOUBLE name, body:vararg
	.global	\name
\name:
	sts	fpscr,r3
	lds	r4,fpscr
	mov.l	@r5,r0
	lds	r0,fpul
	fsts	fpul,fr3
	mov.l	@(4,r5),r0
	lds	r0,fpul
	fsts	fpul,fr2
	mov.l	@r6,r0
	lds	r0,fpul
	fsts	fpul,fr5
	mov.l	@(4,r6),r0
	lds	r0,fpul
	fsts	fpul,fr4
	mov.l	@r5,r0
	lds	r0,fpul
	\body
	flds	fr3,fpul
	sts	fpul,r0
	mov.l	r0,@r7
	flds	fr2,fpul
	sts	fpul,r0
	mov.l	r0,@(4,r7)
	rts
	lds	r3,fpscr
	.endm

/* u32 NAME(u32 fpscr, const u64 *a, const u64 *b): DR2 = *a, DR4 = *b;
   returns what RESULT leaves in R0 (FPUL or T). */
	.macro DOUBLE_TO name, result, body:vararg
	.global	\name
\name:
	sts	fpscr,r3
	lds	r4,fpscr
	mov.l	@r5,r0
	lds	r0,fpul
	fsts	fpul,fr3
	mov.l	@(4,r5),r0
	lds	r0,fpul
	fsts	fpul,fr2
	mov.l	@r6,r0
	lds	r0,fpul
	fsts	fpul,fr5
	mov.l	@(4,r6),r0
	lds	r0,fpul
	fsts	fpul,fr4
	\body
	\result
	rts
	lds	r3,fpscr
	.endm

	.macro FPUL_R0
	sts	fpul,r0
	.endm

	.macro T_R0
	movt	r0
	.endm

	SINGLE	s_fadd, fadd fr2,fr1
	SINGLE	s_fsub, fsub fr2,fr1
	SINGLE	s_fmul, fmul fr2,fr1
	SINGLE	s_fdiv, fdiv fr2,fr1
	SINGLE	s_fmac, fmac fr0,fr2,fr1
	SINGLE	s_fsqrt, fsqrt fr1
	SINGLE	s_fneg, fneg fr1
	SINGLE	s_fabs, fabs fr1
	SINGLE	s_fldi0, fldi0 fr1
	SINGLE	s_fldi1, fldi1 fr1
	SINGLE	s_fmov, fmov fr2,fr1
	SINGLE	s_float, float fpul,fr1
	TO_FPUL	s_ftrc, ftrc fr1,fpul
	TO_T	s_fcmp_eq, fcmp/eq fr2,fr1
	TO_T	s_fcmp_gt, fcmp/gt fr2,fr1

	DOUBLE	d_fadd, fadd dr4,dr2
	DOUBLE	d_fsub, fsub dr4,dr2
	DOUBLE	d_fmul, fmul dr4,dr2
	DOUBLE	d_fdiv, fdiv dr4,dr2
	DOUBLE	d_fsqrt, fsqrt dr2
	DOUBLE	d_fneg, fneg dr2
	DOUBLE	d_fabs, fabs dr2
	DOUBLE	d_float, float fpul,dr2
	DOUBLE	d_fcnvsd, fcnvsd fpul,dr2
	DOUBLE_TO d_ftrc, FPUL_R0, ftrc dr2,fpul
	DOUBLE_TO d_fcnvds, FPUL_R0, fcnvds dr2,fpul
	DOUBLE_TO d_fcmp_eq, T_R0, fcmp/eq dr4,dr2
	DOUBLE_TO d_fcmp_gt, T_R0, fcmp/gt dr4,dr2

/* void banks(u32 *out, u32 *memory): FR/XF exchanges by FRCHG and by pair
   moves between registers with SZ set, FSCHG, and single moves through
   memory. memory: 64 bytes, the first 16 holding four words. Pair moves
   to and from memory are left to sh4_documented: qemu orders their words
   the other way round. */
	.global	banks
banks:
	sts	fpscr,r3
	mov.l	.Lsingle,r0
	lds	r0,fpscr
	/* FR0 = 1.0, XF0 = 0.0 through FRCHG */
	fldi1	fr0
	frchg
	fldi0	fr0
	frchg
	flds	fr0,fpul
	sts	fpul,r0
	mov.l	r0,@r4
	add	#4,r4
	frchg
	flds	fr0,fpul
	sts	fpul,r0
	mov.l	r0,@r4
	add	#4,r4
	frchg
	/* FR4..FR7 from memory one word each, then pair copies across banks */
	mov	r5,r1
	fmov.s	@r1+,fr4
	fmov.s	@r1+,fr5
	fmov.s	@r1+,fr6
	fmov.s	@r1+,fr7
	fschg
	fmov	dr4,xd2
	fmov	dr6,xd6
	fmov	xd2,dr8
	fmov	xd6,dr4
	fmov	dr8,dr6
	fschg
	mov	r1,r0
	sub	r5,r0
	mov.l	r0,@r4
	add	#4,r4
	flds	fr4,fpul
	sts	fpul,r0
	mov.l	r0,@r4
	add	#4,r4
	flds	fr5,fpul
	sts	fpul,r0
	mov.l	r0,@r4
	add	#4,r4
	flds	fr6,fpul
	sts	fpul,r0
	mov.l	r0,@r4
	add	#4,r4
	flds	fr7,fpul
	sts	fpul,r0
	mov.l	r0,@r4
	add	#4,r4
	frchg
	flds	fr3,fpul	/* XF3: the copy of DR4's low word */
	sts	fpul,r0
	mov.l	r0,@r4
	add	#4,r4
	flds	fr6,fpul	/* XF6: DR6's high word */
	sts	fpul,r0
	mov.l	r0,@r4
	add	#4,r4
	frchg
	/* SZ clear: single stores with pre-decrement and through @(R0,Rn) */
	mov	r5,r1
	add	#48,r1
	fmov.s	fr5,@-r1
	fmov.s	fr4,@-r1
	mov	#4,r0
	fmov.s	@(r0,r1),fr10
	fmov.s	fr10,@(r0,r1)
	mov	r1,r0
	sub	r5,r0
	mov.l	r0,@r4
	add	#4,r4
	mov.l	@r1,r0
	mov.l	r0,@r4
	add	#4,r4
	flds	fr10,fpul
	sts	fpul,r0
	mov.l	r0,@r4
	add	#4,r4
	/* FPSCR as the moves left it */
	sts	fpscr,r0
	mov.l	r0,@r4
	rts
	lds	r3,fpscr

	.align 2
.Lsingle:
	.long	0x00000000

	.section .note.GNU-stack,"",%progbits
