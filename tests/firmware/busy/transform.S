/* The busy program's geometry in the FPU's own terms: XMTRX loaded with
   paired moves, vertices through FTRV, lighting by FIPR, the perspective
   divide, and matrix products as four FTRVs. Each routine runs in single
   precision with 32-bit moves, keeps FR12-FR15 for its caller and gives
   the caller its FPSCR back. */

	.text
	.align 2

/* Loads the 16 floats at r4 (a matrix, column after column) into XMTRX,
   advancing r4; the FPU is in single precision with SZ = 0. */
	.macro LOAD_XMTRX
	fschg
	fmov	@r4+, xd0
	fmov	@r4+, xd2
	fmov	@r4+, xd4
	fmov	@r4+, xd6
	fmov	@r4+, xd8
	fmov	@r4+, xd10
	fmov	@r4+, xd12
	fmov	@r4+, xd14
	fschg
	.endm

/* void busy_transform(const struct busy_view *view, const float *in,
                       float *out, unsigned count)
   view: the matrix (16 floats), the light's direction (4), half the
   screen's width and height (2). in: count vertices of 8 floats (x, y,
   z, 1, then the normal and 0). out: count records of 4 floats (screen
   x, screen y, 1/w, light from 0 up). count is at least 1. */
	.global	busy_transform
busy_transform:
	sts	fpscr, r3
	mov.l	single, r0
	lds	r0, fpscr
	fmov.s	fr12, @-r15
	fmov.s	fr13, @-r15
	fmov.s	fr14, @-r15
	fmov.s	fr15, @-r15
	LOAD_XMTRX
	fmov.s	@r4+, fr8
	fmov.s	@r4+, fr9
	fmov.s	@r4+, fr10
	fmov.s	@r4+, fr11
	fmov.s	@r4+, fr12
	fmov.s	@r4+, fr13
1:	fmov.s	@r5+, fr0
	fmov.s	@r5+, fr1
	fmov.s	@r5+, fr2
	fmov.s	@r5+, fr3
	fmov.s	@r5+, fr4
	fmov.s	@r5+, fr5
	fmov.s	@r5+, fr6
	fmov.s	@r5+, fr7
	ftrv	xmtrx, fv0
	fipr	fv8, fv4
	fldi1	fr14
	fdiv	fr3, fr14
	fmul	fr14, fr0
	fmul	fr12, fr0
	fadd	fr12, fr0
	fmul	fr14, fr1
	fmul	fr13, fr1
	fadd	fr13, fr1
	fldi0	fr15
	fcmp/gt	fr15, fr7
	bt	2f
	fmov	fr15, fr7
2:	add	#16, r6
	fmov.s	fr7, @-r6
	fmov.s	fr14, @-r6
	fmov.s	fr1, @-r6
	fmov.s	fr0, @-r6
	dt	r7
	bf.s	1b
	add	#16, r6
	fmov.s	@r15+, fr15
	fmov.s	@r15+, fr14
	fmov.s	@r15+, fr13
	fmov.s	@r15+, fr12
	rts
	lds	r3, fpscr

/* void busy_concat(const float *a, const float *b, float *out):
   out = a times b, all three 4 x 4 matrices stored column after column;
   out may not be b. */
	.global	busy_concat
busy_concat:
	sts	fpscr, r3
	mov.l	single, r0
	lds	r0, fpscr
	LOAD_XMTRX
	mov	#4, r7
1:	fmov.s	@r5+, fr0
	fmov.s	@r5+, fr1
	fmov.s	@r5+, fr2
	fmov.s	@r5+, fr3
	ftrv	xmtrx, fv0
	add	#16, r6
	fmov.s	fr3, @-r6
	fmov.s	fr2, @-r6
	fmov.s	fr1, @-r6
	fmov.s	fr0, @-r6
	dt	r7
	bf.s	1b
	add	#16, r6
	rts
	lds	r3, fpscr

/* void busy_turn(unsigned angle, float *m): m = a turn about the y axis by
   angle (65536 to the full turn) followed by a small tilt about x, with a
   translation of (0, 0, 4), from FSCA's sine and cosine. */
	.global	busy_turn
busy_turn:
	sts	fpscr, r3
	mov.l	single, r0
	lds	r0, fpscr
	lds	r4, fpul
	fsca	fpul, dr0		/* fr0 sine, fr1 cosine */
	fldi0	fr2
	fldi1	fr3
	mov.l	tilt, r0
	lds	r0, fpul
	fsts	fpul, fr4		/* a small sine for the tilt */
	/* Column 0: (cos, sin * tilt, -sin, 0). */
	fmov	fr0, fr5
	fmul	fr4, fr5
	fmov	fr0, fr6
	fneg	fr6
	fmov.s	fr1, @r5
	add	#4, r5
	fmov.s	fr5, @r5
	add	#4, r5
	fmov.s	fr6, @r5
	add	#4, r5
	fmov.s	fr2, @r5
	add	#4, r5
	/* Column 1: (0, 1, tilt, 0). */
	fmov.s	fr2, @r5
	add	#4, r5
	fmov.s	fr3, @r5
	add	#4, r5
	fmov.s	fr4, @r5
	add	#4, r5
	fmov.s	fr2, @r5
	add	#4, r5
	/* Column 2: (sin, -tilt, cos, 0). */
	fmov	fr4, fr7
	fneg	fr7
	fmov.s	fr0, @r5
	add	#4, r5
	fmov.s	fr7, @r5
	add	#4, r5
	fmov.s	fr1, @r5
	add	#4, r5
	fmov.s	fr2, @r5
	add	#4, r5
	/* Column 3: (0, 0, 4, 1). */
	mov.l	four, r0
	lds	r0, fpul
	fsts	fpul, fr8
	fmov.s	fr2, @r5
	add	#4, r5
	fmov.s	fr2, @r5
	add	#4, r5
	fmov.s	fr8, @r5
	add	#4, r5
	fmov.s	fr3, @r5
	rts
	lds	r3, fpscr

	.align 2
single:	.long	0x00000000	/* single precision, 32-bit moves, to nearest */
tilt:	.long	0x3E19999A	/* 0.15 */
four:	.long	0x40800000	/* 4.0 */

	.section .note.GNU-stack, "", @progbits
