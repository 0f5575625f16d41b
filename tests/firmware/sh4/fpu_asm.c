/* The FPU instruction by instruction against qemu-sh4 (fpu_ops.S): single and
   double arithmetic under both rounding modes, FMAC, FSQRT, compares, FLOAT
   and FTRC at their bounds, conversions, and the bank and pair moves.
   Left out, because the interpreter deliberately differs from the hardware
   there and its unit tests hold it to its own rule: every NaN result (the
   unit stores one default NaN), FIPR, FTRV, FSCA and FSRRA. Pair moves to
   and from memory are checked by sh4_documented (qemu swaps their words). */
#include "sys.h"

/* Sends tables of raw IEEE bit patterns through one routine per FPU instruction and prints
   operands and result in hex, so two runs can be compared line by line. Single routines take and
   return 32-bit patterns, while most double routines read through pointers and store through out.
   The first argument of the arithmetic routines is the FPSCR value: callers add PR for doubles and
   print only the rounding mode. EACH_MODE runs the rounding-sensitive groups twice, and test_main
   fixes the order of the groups and so the order of the output. */
u32 s_fadd(u32 fpscr, u32 a, u32 b, u32 c);
u32 s_fsub(u32 fpscr, u32 a, u32 b, u32 c);
u32 s_fmul(u32 fpscr, u32 a, u32 b, u32 c);
u32 s_fdiv(u32 fpscr, u32 a, u32 b, u32 c);
u32 s_fmac(u32 fpscr, u32 a, u32 b, u32 c);
u32 s_fsqrt(u32 fpscr, u32 a, u32 b, u32 c);
u32 s_fneg(u32 fpscr, u32 a, u32 b, u32 c);
u32 s_fabs(u32 fpscr, u32 a, u32 b, u32 c);
u32 s_fldi0(u32 fpscr, u32 a, u32 b, u32 c);
u32 s_fldi1(u32 fpscr, u32 a, u32 b, u32 c);
u32 s_fmov(u32 fpscr, u32 a, u32 b, u32 c);
u32 s_float(u32 fpscr, u32 a, u32 b, u32 c);
u32 s_ftrc(u32 fpscr, u32 a, u32 b);
u32 s_fcmp_eq(u32 fpscr, u32 a, u32 b);
u32 s_fcmp_gt(u32 fpscr, u32 a, u32 b);
void d_fadd(u32 fpscr, const u64* a, const u64* b, u64* out);
void d_fsub(u32 fpscr, const u64* a, const u64* b, u64* out);
void d_fmul(u32 fpscr, const u64* a, const u64* b, u64* out);
void d_fdiv(u32 fpscr, const u64* a, const u64* b, u64* out);
void d_fsqrt(u32 fpscr, const u64* a, const u64* b, u64* out);
void d_fneg(u32 fpscr, const u64* a, const u64* b, u64* out);
void d_fabs(u32 fpscr, const u64* a, const u64* b, u64* out);
void d_float(u32 fpscr, const u64* a, const u64* b, u64* out);
void d_fcnvsd(u32 fpscr, const u64* a, const u64* b, u64* out);
u32 d_ftrc(u32 fpscr, const u64* a, const u64* b);
u32 d_fcnvds(u32 fpscr, const u64* a, const u64* b);
u32 d_fcmp_eq(u32 fpscr, const u64* a, const u64* b);
u32 d_fcmp_gt(u32 fpscr, const u64* a, const u64* b);
void banks(u32* out, u32* memory);

#define PR 0x00080000u
/* Low bit of the FPSCR rounding field: set means round toward zero, clear means round to nearest. */
#define RZ 0x00000001u

/* Normal numbers, zeros and infinities whose sums, products and quotients
   among themselves are never NaN or denormal. */
static const u32 singles[] = {
    0x3F800000, /* 1 */
    0xC0200000, /* -2.5 */
    0x40490FDB, /* pi */
    0x3A83126F, /* 0.001 */
    0x4640E6B7, /* 12345.679 */
    0xBDCCCCCD, /* -0.1 */
    0x501502F9, /* 1e10 */
    0x40155555, /* 7/3 */
    0x00000000, /* +0 */
    0x80000000, /* -0 */
    0x4B800001, /* 2^24 + 2 */
    0x3F7FFFFF, /* just below 1 */
};
#define NS (sizeof singles / sizeof singles[0])

/* Same order and length as singles. rounded_conversions walks both tables with one index, so keep
   them in step when adding a value. */
static const u64 doubles[] = {
    0x3FF0000000000000ull, /* 1 */
    0xC004000000000000ull, /* -2.5 */
    0x400921FB54442D18ull, /* pi */
    0x3F50624DD2F1A9FCull, /* 0.001 */
    0x40C81CD6C8B43958ull, /* 12345.6789 */
    0xBFB999999999999Aull, /* -0.1 */
    0x4202A05F20000000ull, /* 1e10 */
    0x4002AAAAAAAAAAABull, /* 7/3 */
    0x0000000000000000ull, /* +0 */
    0x8000000000000000ull, /* -0 */
    0x4340000000000001ull, /* 2^53 + 2 */
    0x3FEFFFFFFFFFFFFFull, /* just below 1 */
};
#define ND (sizeof doubles / sizeof doubles[0])

/* Masks off the sign bit so that -0 (0x80000000) counts as zero too; a plain comparison with 0
   would miss it. */
static int is_zero(u32 f) { return (f & 0x7FFFFFFF) == 0; }
static int is_zero64(u64 d) { return (d & 0x7FFFFFFFFFFFFFFFull) == 0; }

typedef u32 (*sfn)(u32, u32, u32, u32);
typedef void (*dfn)(u32, const u64*, const u64*, u64*);

/* The rounding modes run one call each. */
#define EACH_MODE(fn) \
    do {              \
        fn(0);        \
        fn(RZ);       \
    } while (0)

static __attribute__((noinline)) void single_pairs(u32 mode)
{
    static const sfn ops[] = {s_fadd, s_fsub, s_fmul, s_fdiv};
    static const char* names[] = {"fadd", "fsub", "fmul", "fdiv"};
        for (int o = 0; o < 4; ++o)
            for (unsigned i = 0; i < NS; ++i)
                for (unsigned j = 0; j < NS; ++j) {
                    /* Index 3 is fdiv in ops, so reordering the table means changing this test.
                       The two zeros in singles drop out as divisors, leaving 12 x 10 fdiv lines
                       per mode against 12 x 12 for the other operations. */
                    if (o == 3 && is_zero(singles[j]))
                        continue; /* x/0 is infinity or, for 0/0, NaN */
                    line_begin(names[o]);
                    field(mode);
                    field(singles[i]);
                    field(singles[j]);
                    field(ops[o](mode, singles[i], singles[j], 0));
                    line_end();
                }
}

static __attribute__((noinline)) void double_pairs(u32 mode)
{
    static const dfn ops[] = {d_fadd, d_fsub, d_fmul, d_fdiv};
    static const char* names[] = {"fadd.d", "fsub.d", "fmul.d", "fdiv.d"};
        for (int o = 0; o < 4; ++o)
            for (unsigned i = 0; i < ND; ++i)
                for (unsigned j = 0; j < ND; ++j) {
                    if (o == 3 && is_zero64(doubles[j]))
                        continue;
                    u64 r;
                    /* PR selects double precision for the instruction; the line below prints mode
                       without it, so the field reads 0 or 1 as in the single-precision lines. */
                    ops[o](PR | mode, &doubles[i], &doubles[j], &r);
                    line_begin(names[o]);
                    field(mode);
                    put_char(' ');
                    put_hex64(doubles[i]);
                    put_char(' ');
                    put_hex64(doubles[j]);
                    put_char(' ');
                    put_hex64(r);
                    line_end();
                }
}

static void compares(void)
{
    /* Infinities join only the compares: in the arithmetic tables they would produce NaN, for
       example as inf - inf or inf x 0. The NS + 2 bounds below must match the length of this
       array. */
    static const u32 extra[] = {0x7F800000, 0xFF800000};
    for (unsigned i = 0; i < NS + 2; ++i)
        for (unsigned j = 0; j < NS + 2; ++j) {
            /* Treats the two tables as one list: indices 0 to 11 read singles, and 12 and 13 read
               extra[0] and extra[1]. */
            u32 a = i < NS ? singles[i] : extra[i - NS], b = j < NS ? singles[j] : extra[j - NS];
            line_begin("fcmp");
            field(a);
            field(b);
            field(s_fcmp_eq(0, a, b));
            field(s_fcmp_gt(0, a, b));
            line_end();
        }
    for (unsigned i = 0; i < ND; ++i)
        for (unsigned j = 0; j < ND; ++j) {
            line_begin("fcmp.d");
            put_char(' ');
            put_hex64(doubles[i]);
            put_char(' ');
            put_hex64(doubles[j]);
            field(d_fcmp_eq(PR, &doubles[i], &doubles[j]));
            field(d_fcmp_gt(PR, &doubles[i], &doubles[j]));
            line_end();
        }
}

/* FMAC: FR0 x FRm + FRn with one rounding. */
static __attribute__((noinline)) void fmacs(u32 mode)
{
    static const u32 c[] = {0x3F800800, 0xBF800000, 0x3F800000, 0x4640E6B7, 0xB3800000};
        for (unsigned i = 0; i < NS; ++i)
            for (unsigned j = 0; j < 5; ++j) {
                /* 7 and the table length 12 share no factor, so for a fixed j the twelve values of
                   i pick each addend exactly once. With i = 1 and j = 4 the index is 11, the value
                   just below 1. */
                u32 n = singles[(i * 7 + j) % NS];
                line_begin("fmac");
                field(mode);
                field(c[j]);
                field(singles[i]);
                field(n);
                /* The addend goes first and the two factors after it, the reverse of the printed
                   order, which is factor, factor, addend. */
                field(s_fmac(mode, n, singles[i], c[j]));
                line_end();
            }
    /* (1 + 2^-12)^2 - 1: the unrounded product shows. */
    line_begin("fmac exact");
    field(mode);
    /* The exact product is 1 + 2^-11 + 2^-24, so subtracting 1 leaves 2^-11 + 2^-24, or
       0x3A000400. Rounding the product to single first would lose the 2^-24 and give 0x3A000000.
       The right answer is exact, so it is the same in both modes. */
    field(s_fmac(mode, 0xBF800000, 0x3F800800, 0x3F800800));
    line_end();
}

/* FTRC and FLOAT around the 32-bit bounds (NaN is left out: see above). */
static void conversions(void)
{
    /* Holds 2^31 and -2^31 with their neighbours: 0x4EFFFFFF is 2^31 - 128, the largest single
       that fits, and 0xCF000001 is -(2^31 + 256), the first one too low. 1.5 and -1.5 show
       truncation toward zero. */
    static const u32 fs[] = {0x4F000000, 0xCF000000, 0x4EFFFFFF, 0xCF000001, 0x4F32D05E,
                             0xCF32D05E, 0x3FC00000, 0xBFC00000, 0x7F800000, 0xFF800000,
                             0x00000000, 0x80000000, 0x3F7FFFFF};
    for (unsigned i = 0; i < sizeof fs / sizeof fs[0]; ++i) {
        line_begin("ftrc");
        field(fs[i]);
        field(s_ftrc(0, fs[i], 0));
        line_end();
    }
    /* Doubles can sit between the last integer and the bound. The first entry is 2147483647.5,
       which truncates to a value that fits; 0xC1E0000000100000 is -2147483648.5, which still
       truncates to -2^31, while 0xC1E0000000200000 is -2147483649 and does not fit. */
    static const u64 ds[] = {0x41DFFFFFFFE00000ull, 0x41DFFFFFFFFFFFFFull, 0x41E0000000000000ull,
                             0xC1E0000000000000ull, 0xC1E0000000100000ull, 0xC1E0000000200000ull,
                             0x41E65A0BC0000000ull, 0xC1E65A0BC0000000ull, 0x7FF0000000000000ull,
                             0xFFF0000000000000ull, 0xBFF8000000000000ull};
    for (unsigned i = 0; i < sizeof ds / sizeof ds[0]; ++i) {
        line_begin("ftrc.d");
        put_char(' ');
        put_hex64(ds[i]);
        field(d_ftrc(PR, &ds[i], &ds[i]));
        line_end();
    }
}

static __attribute__((noinline)) void rounded_conversions(u32 mode)
{
    /* Includes integers wider than the 24 significant bits of a single. 0x7FFFFFC0 lies halfway
       between 2^31 - 128 and 2^31: round to nearest takes the even one, 0x4F000000, and round
       toward zero takes 0x4EFFFFFF. */
    static const u32 ints[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x00FFFFFF,
                               0x01000001, 0x7FFFFFC0, 0x12345678, 0xFEDCBA98};
        for (unsigned i = 0; i < sizeof ints / sizeof ints[0]; ++i) {
            u64 in = ints[i], d;
            /* A double holds every 32-bit integer exactly, so this result must not change with the
               mode, unlike the single result printed beside it. */
            d_float(PR | mode, &in, &in, &d);
            line_begin("float");
            field(mode);
            field(ints[i]);
            field(s_float(mode, 0, 0, ints[i])); /* FPUL is the third operand */
            put_char(' ');
            put_hex64(d);
            line_end();
        }
        for (unsigned i = 0; i < ND; ++i) {
            /* The single's bits occupy the low word, with the high word zero. This input is not
               printed: the line shows doubles[i], its narrowed value, and then the widened singles
               entry. */
            u64 f = singles[i % NS], d;
            d_fcnvsd(PR | mode, &f, &f, &d);
            line_begin("fcnv");
            field(mode);
            put_char(' ');
            put_hex64(doubles[i]);
            /* Narrowing depends on the mode: pi gives 0x40490FDB to nearest but 0x40490FDA toward
               zero. */
            field(d_fcnvds(PR | mode, &doubles[i], &doubles[i]));
            put_char(' ');
            put_hex64(d);
            line_end();
        }
}

static __attribute__((noinline)) void unary(u32 mode)
{
        for (unsigned i = 0; i < NS; ++i) {
            /* The root is taken of p, with the sign cleared, because a negative operand such as
               -2.5 would give NaN. The printed operand is still a. */
            u32 a = singles[i], p = a & 0x7FFFFFFF;
            line_begin("unary");
            field(mode);
            field(a);
            field(s_fsqrt(mode, p, 0, 0));
            field(s_fneg(mode, a, 0, 0));
            field(s_fabs(mode, a, 0, 0));
            /* The move takes its value as the b operand, where the other calls here pass it as a. */
            field(s_fmov(mode, 0, a, 0));
            line_end();
        }
    line_begin("fsqrt -0");
    /* The loop above never passes a set sign bit to the square root, so -0, whose IEEE root is -0,
       gets a line of its own. */
    field(s_fsqrt(mode, 0x80000000, 0, 0));
    line_end();
    line_begin("fldi");
    /* The operand is neither 0 nor 1.0, so a constant load that left its input in place would show
       in the output. */
    field(s_fldi0(mode, 0x12345678, 0, 0));
    field(s_fldi1(mode, 0x12345678, 0, 0));
    line_end();
        for (unsigned i = 0; i < ND; ++i) {
            u64 a = doubles[i], p = a & 0x7FFFFFFFFFFFFFFFull, s, n, b;
            d_fsqrt(PR | mode, &p, &p, &s);
            d_fneg(PR | mode, &a, &a, &n);
            d_fabs(PR | mode, &a, &a, &b);
            line_begin("unary.d");
            field(mode);
            put_char(' ');
            put_hex64(a);
            put_char(' ');
            put_hex64(s);
            put_char(' ');
            put_hex64(n);
            put_char(' ');
            put_hex64(b);
            line_end();
        }
}

static void bank_moves(void)
{
    /* Words without an initialiser are zero, and so is all of out before the call, which keeps the
       printed lines the same on every run. */
    static u32 memory[16] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    static u32 out[32];
    banks(out, memory);
    for (int i = 0; i < 13; ++i) {
        line_begin("banks");
        put_char(' ');
        put_dec(i);
        field(out[i]);
        line_end();
    }
}

/* The groups called without a mode do not depend on rounding: compares are exact, FTRC always
   truncates, and moves only copy bits. The status is 0 whatever the results, since they are judged
   from the printed text. */
int test_main(void)
{
    EACH_MODE(single_pairs);
    EACH_MODE(double_pairs);
    compares();
    EACH_MODE(fmacs);
    conversions();
    EACH_MODE(rounded_conversions);
    EACH_MODE(unary);
    bank_moves();
    return 0;
}
