/* Integer arithmetic against qemu-sh4: carries and overflows, rotates through
   T, every SHAD/SHLD shift range, multiplies, multiply-accumulate, and 32-bit
   divisions built from DIV0S/DIV0U and DIV1 chains. */
#include "sys.h"

/* Runs SH-4 integer instructions through inline assembly over fixed operand tables and prints
   operands and results one line per case. The two-operand and one-operand wrappers take T as an
   argument and hand it back, so pairs and singles can drive them through function pointers without
   T leaking from one case to the next. Shifts reuse two of those wrappers, while multiplies,
   multiply-accumulate, divisions and the unary group have assembly of their own. S is the one mode
   bit set along the way, and the code that sets it clears it again before returning to compiled C.
   test_main fixes the order of the output lines. */
static const u32 values[] = {
    0,          1,          2,          0x7F,       0x80,       0x7FFF,     0xFFFF8000,
    0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF, 0x12345678, 0xDEADBEEF,
};
/* Counts elements only while values is visible as an array; on a pointer the division would give a
   wrong number. */
#define COUNT (sizeof values / sizeof values[0])

/* qemu-sh4 7.2 gets three things here wrong, so the comparison leaves them
   out and sh4_documented checks them against the manual instead: ADDV and
   SUBV store their result in Rm (Rn stays), ROTL and ROTR always clear T,
   MAC.W reads 32-bit words (a bus error at an address that is only
   2-aligned) and saturates every sum when S is set, and DIV1
   by a zero divisor borrows where the manual's subtraction of 0 does not. ADDV and SUBV are compared through T and through the Rn,Rn
   form, ROTL and ROTR through their result, MAC.W one aligned pair at a
   time and with S clear, DIV1 with non-zero divisors. */

/* Rn op Rm with T given and T returned. */
#define OP2T(fn, insn)                                                                     \
    static u32 fn(u32 n, u32 m, u32 t, u32* t_out)                                         \
    {                                                                                      \
        u32 to;                                                                            \
        __asm__("shlr %[t]\n\t" insn " %[m],%[n]\n\tmovt %[to]"                            \
                : [n] "+&r"(n), [t] "+&r"(t), [to] "=&r"(to)                                 \
                : [m] "r"(m)                                                               \
                : "t");                                                                    \
        *t_out = to;                                                                       \
        return n;                                                                          \
    }

/* op Rn with T given and T returned. */
#define OP1T(fn, insn)                                                                     \
    static u32 fn(u32 n, u32 t, u32* t_out)                                                \
    {                                                                                      \
        u32 to;                                                                            \
        __asm__("shlr %[t]\n\t" insn " %[n]\n\tmovt %[to]"                                 \
                : [n] "+&r"(n), [t] "+&r"(t), [to] "=&r"(to)                                 \
                :                                                                          \
                : "t");                                                                    \
        *t_out = to;                                                                       \
        return n;                                                                          \
    }

/* In each wrapper SHLR moves bit 0 of t into T directly before the tested instruction and MOVT
   reads T directly after it, all in one asm statement so that no compiler-generated code can alter
   T in between. The early-clobber marks keep m out of the registers of n, t and to, which are
   written while m is still needed. For example addc with n = 0xFFFFFFFF, m = 0 and t = 1 returns 0
   with T = 1. */
OP2T(addc, "addc")
OP2T(subc, "subc")
OP2T(addv, "addv")
OP2T(subv, "subv")
OP2T(negc, "negc")
OP2T(cmp_str, "cmp/str")
OP2T(cmp_ge, "cmp/ge")
OP2T(cmp_gt, "cmp/gt")
OP2T(cmp_hi, "cmp/hi")
OP2T(cmp_hs, "cmp/hs")
OP2T(tst, "tst")
OP2T(div0s, "div0s")
OP2T(shad, "shad")
OP2T(shld, "shld")
OP2T(xtrct, "xtrct")
/* Rn op Rn. */
#define OP1T_SAME(fn, insn)                                                                \
    static u32 fn(u32 n, u32 t, u32* t_out)                                                \
    {                                                                                      \
        u32 to;                                                                            \
        __asm__("shlr %[t]\n\t" insn " %[n],%[n]\n\tmovt %[to]"                          \
                : [n] "+&r"(n), [t] "+&r"(t), [to] "=&r"(to)                                 \
                :                                                                          \
                : "t");                                                                    \
        *t_out = to;                                                                       \
        return n;                                                                          \
    }

OP1T_SAME(addv_same, "addv")
OP1T_SAME(subv_same, "subv")
OP1T_SAME(addc_same, "addc")
OP1T(rotcl, "rotcl")
OP1T(rotcr, "rotcr")
OP1T(rotl, "rotl")
OP1T(rotr, "rotr")
OP1T(shal, "shal")
OP1T(shar, "shar")
OP1T(shlr, "shlr")
OP1T(dt, "dt")
OP1T(cmp_pz, "cmp/pz")
OP1T(cmp_pl, "cmp/pl")

typedef u32 (*op2t)(u32, u32, u32, u32*);
typedef u32 (*op1t)(u32, u32, u32*);

/* These are bits tested separately by pairs and singles, so BOTH has to stay the OR of the other
   two. FLAG alone suits the compares, which leave Rn as it was. */
enum { RESULT = 1, FLAG = 2, BOTH = 3 };

static void pairs(const char* name, op2t f, int show)
{
    /* Both orders of each operand pair are covered, as is each value with itself, which matters
       for subtraction and ordered compares. With 13 values and two states of T that is 13 * 13 * 2
       = 338 lines per instruction. */
    for (unsigned i = 0; i < COUNT; ++i)
        for (unsigned j = 0; j < COUNT; ++j)
            for (u32 t = 0; t < 2; ++t) {
                u32 to, r = f(values[i], values[j], t, &to);
                line_begin(name);
                field(values[i]);
                field(values[j]);
                field(t);
                if (show & RESULT)
                    field(r);
                if (show & FLAG)
                    field(to);
                line_end();
            }
}

static void singles(const char* name, op1t f, int show)
{
    /* Both incoming T values are run even for instructions that ignore T, which shows that the old
       flag does not reach the result. That makes 26 lines per instruction. */
    for (unsigned i = 0; i < COUNT; ++i)
        for (u32 t = 0; t < 2; ++t) {
            u32 to, r = f(values[i], t, &to);
            line_begin(name);
            field(values[i]);
            field(t);
            if (show & RESULT)
                field(r);
            if (show & FLAG)
                field(to);
            line_end();
        }
}

/* Every count from -33 to 33 and the ones whose low five bits hide a sign. */
static void shifts(void)
{
    /* SHAD and SHLD look only at the sign and the low five bits of the count. 0x80000000 is
       negative with low bits 0, a right shift by 32 that leaves the sign fill for SHAD and 0 for
       SHLD. 0x00000020 is positive with low bits 0 and shifts by nothing, and 0xFFFFFF9F shifts
       right by 1. */
    static const u32 extra[] = {0x80000000, 0x7FFFFFFF, 0xFFFFFFE0, 0xFFFFFFC0, 0x00000020,
                                0x00000040, 0x80000001, 0xFFFFFF9F};
    static const u32 subjects[] = {0x80000010, 0x7FFFFFF1, 0xFFFFFFFF, 0x00000001};
    /* The literal 4 has to follow the length of subjects. */
    for (unsigned s = 0; s < 4; ++s) {
        /* Only satisfies the wrapper's signature: neither shift changes T, so it is not printed. */
        u32 to;
        /* Going one past 32 on each side shows the wrap: 33 acts as a left shift by 1 and -33 as a
           right shift by 1. With subject 0x80000010 and count -1, SHAD gives 0xC0000008 and SHLD
           0x40000008. */
        for (s32 c = -33; c <= 33; ++c) {
            line_begin("shad/shld");
            field(subjects[s]);
            field((u32)c);
            field(shad(subjects[s], (u32)c, 0, &to));
            field(shld(subjects[s], (u32)c, 0, &to));
            line_end();
        }
        for (unsigned k = 0; k < sizeof extra / sizeof extra[0]; ++k) {
            line_begin("shad/shld");
            field(subjects[s]);
            field(extra[k]);
            field(shad(subjects[s], extra[k], 0, &to));
            field(shld(subjects[s], extra[k], 0, &to));
            line_end();
        }
    }
}

static void multiplies(void)
{
    for (unsigned i = 0; i < COUNT; ++i)
        for (unsigned j = 0; j < COUNT; ++j) {
            u32 a = values[i], b = values[j], sh, sl, uh, ul, l, sw, uw;
            /* Each product is copied out before the next multiply overwrites MACL, and a and b are
               read until the last multiply, so all outputs are early-clobber. MUL.L, MULS.W and
               MULU.W deliver 32 bits in MACL, hence no MACH read for them. With a = b = 0xFFFFFFFF
               the signed 64-bit product is 0:1, the unsigned one 0xFFFFFFFE:1, MULS.W gives 1 and
               MULU.W 0xFFFE0001. */
            __asm__("dmuls.l %[a],%[b]\n\tsts mach,%[sh]\n\tsts macl,%[sl]\n\t"
                    "dmulu.l %[a],%[b]\n\tsts mach,%[uh]\n\tsts macl,%[ul]\n\t"
                    "mul.l %[a],%[b]\n\tsts macl,%[l]\n\t"
                    "muls.w %[a],%[b]\n\tsts macl,%[sw]\n\t"
                    "mulu.w %[a],%[b]\n\tsts macl,%[uw]"
                    : [sh] "=&r"(sh), [sl] "=&r"(sl), [uh] "=&r"(uh), [ul] "=&r"(ul),
                      [l] "=&r"(l), [sw] "=&r"(sw), [uw] "=&r"(uw)
                    : [a] "r"(a), [b] "r"(b)
                    : "mach", "macl");
            line_begin("mul");
            field(a);
            field(b);
            field(sh);
            field(sl);
            field(uh);
            field(ul);
            field(l);
            field(sw);
            field(uw);
            line_end();
        }
}

/* MAC over n pairs from MACH:MACL = start, with S set or clear. The values
   with S set stay inside the saturation bounds, where every model agrees;
   the saturating cases are checked against the interpreter's own rule by
   its unit tests. */
static void mac_l(const s32* a, const s32* b, u32 n, u32 sat, u64 start)
{
    u32 h = (u32)(start >> 32), l = (u32)start;
    const s32 *pa = a, *pb = b;
    /* n must be at least 1, because DT counts down after the first MAC.L and a start of 0 would
       wrap to 0xFFFFFFFF. A zero sat makes TST set T and branch to CLRS; any other value takes
       SETS. The closing CLRS is needed since S stays in the status register and would change later
       multiply-accumulates. */
    __asm__ volatile("lds %[h],mach\n\tlds %[l],macl\n\t"
                     "tst %[s],%[s]\n\tbt 1f\n\tsets\n\tbra 2f\n\tnop\n1:\tclrs\n2:\n"
                     "3:\tmac.l @%[a]+,@%[b]+\n\tdt %[n]\n\tbf 3b\n\t"
                     "sts mach,%[h]\n\tsts macl,%[l]\n\tclrs"
                     : [a] "+&r"(pa), [b] "+&r"(pb), [n] "+&r"(n), [h] "+&r"(h), [l] "+&r"(l)
                     : [s] "r"(sat)
                     : "t", "mach", "macl", "memory");
    line_begin("mac.l");
    field(sat);
    field(h);
    field(l);
    /* Elements consumed, not bytes: each operand register must have stepped by n, also when both
       start at the same array. */
    field((u32)(pa - a));
    field((u32)(pb - b));
    line_end();
}

/* One MAC.W per step, each operand 4-aligned (see above). */
struct padded {
    /* The pad gives a stride of 4 bytes, so each v has the same alignment as the first one in its
       array. */
    short v;
    short pad;
};

static void mac_w(const struct padded* a, const struct padded* b, u32 n, u32 sat, u64 start)
{
    /* h and l carry the accumulator from one step to the next. Each step is its own asm statement
       and the compiler may use MACH and MACL in between, so they are loaded and saved every time
       round. */
    u32 h = (u32)(start >> 32), l = (u32)start, moved = 0;
    for (u32 k = 0; k < n; ++k) {
        const struct padded *pa = a + k, *pb = b + k;
        __asm__ volatile("lds %[h],mach\n\tlds %[l],macl\n\t"
                         "tst %[s],%[s]\n\tbt 1f\n\tsets\n\tbra 2f\n\tnop\n1:\tclrs\n2:\n\t"
                         "mac.w @%[a]+,@%[b]+\n\t"
                         "sts mach,%[h]\n\tsts macl,%[l]\n\tclrs"
                         : [a] "+&r"(pa), [b] "+&r"(pb), [h] "+&r"(h), [l] "+&r"(l)
                         : [s] "r"(sat)
                         : "t", "mach", "macl", "memory");
        /* Sums the bytes both pointers moved. A post-increment of 2 on each side adds 4 per step,
           so eight steps print 32 and seven print 28. */
        moved += (u32)((const char*)pa - (const char*)(a + k)) +
                 (u32)((const char*)pb - (const char*)(b + k));
    }
    line_begin("mac.w");
    field(sat);
    field(h);
    field(l);
    field(moved);
    line_end();
}

static void macs(void)
{
    static const s32 la[] = {0x7FFFFFFF, -0x7FFFFFFF - 1, 123456789, -987654321, 0x40000000, 3};
    static const s32 lb[] = {0x7FFFFFFF, 0x7FFFFFFF, -5, 77777, 0x40000000, -1};
    static const s32 sa[] = {1000, -2000, 30000, -40, 5, 6};
    static const s32 sb[] = {300, 7, -11, 50, 60000, -70000};
    static const struct padded wa[] = {{0x7FFF}, {-0x8000}, {1234}, {-4321}, {0x4000}, {2}, {3}, {4}};
    static const struct padded wb[] = {{0x7FFF}, {0x7FFF}, {-5}, {77}, {0x4000}, {-3}, {5}, {9}};
    mac_l(la, lb, 6, 0, 0);
    /* Starts at the largest positive sum, so with S clear the first product, 0x3FFFFFFF00000001,
       wraps it to 0xBFFFFFFF00000000. */
    mac_l(la, lb, 6, 0, 0x7FFFFFFFFFFFFFFFull);
    mac_l(la, la, 6, 0, 0x0000800000000000ull);
    /* The running sum goes 300000, 286000, -44000, -46000, 254000, -166000, far inside the 48-bit
       bounds that S imposes on MAC.L. The next call repeats this from -65536. */
    mac_l(sa, sb, 6, 1, 0);
    mac_l(sa, sb, 6, 1, 0xFFFFFFFFFFFF0000ull);
    mac_w(wa, wb, 8, 0, 0);
    /* The first product, 0x3FFF0001, carries out of MACL and leaves 1:0x3FFEFFF1, which exercises
       the carry into MACH. */
    mac_w(wa, wb, 8, 0, 0x00000000FFFFFFF0ull);
    /* Seven steps, since wa + 1 has only seven elements left. */
    mac_w(wa, wa + 1, 7, 0, 12345);
}

/* Out of line: the compiler cannot see how long the .rept bodies are and
   would place its constant pools out of reach. */
static __attribute__((noinline)) u32 udiv(u32 hi, u32 lo, u32 d, u32* rem, u32* t_out)
{
    /* q starts as the low dividend word and ends as the quotient. Each ROTCL pushes the next
       dividend bit into T for DIV1 to shift into r, and takes in the quotient bit DIV1 left
       before; the 33rd ROTCL collects the last one. r is not corrected at the end: when the last
       quotient bit is 0 it is too small by d, so 1 / 2 leaves r = 0xFFFFFFFF. t is the 0 that
       DIV0U put in T, coming out again after 33 rotates. */
    u32 q = lo, r = hi, t;
    __asm__("div0u\n\t.rept 32\n\trotcl %[q]\n\tdiv1 %[d],%[r]\n\t.endr\n\t"
            "rotcl %[q]\n\tmovt %[t]"
            : [q] "+&r"(q), [r] "+&r"(r), [t] "=&r"(t)
            : [d] "r"(d)
            : "t");
    *rem = r;
    *t_out = t;
    return q;
}

static __attribute__((noinline)) u32 sdiv(u32 a, u32 d, u32* rem, u32* t_out)
{
    u32 q = a, r, c, t;
    /* ROTCL on a copy puts the sign of a in T, and SUBC r,r turns that into 0 or -1 whatever r
       held, giving the sign-extended high word. The second SUBC takes 1 off a negative dividend,
       so the chain works in one's complement, and the final ADDC adds the sign DIV0S recorded in T
       to get back. For -7 / 2, q enters as -8, leaves the chain as -4 and becomes -3. The
       remainder stays uncorrected here too. */
    __asm__("mov %[q],%[c]\n\trotcl %[c]\n\tsubc %[r],%[r]\n\tmov #0,%[c]\n\t"
            "subc %[c],%[q]\n\tdiv0s %[d],%[r]\n\t"
            ".rept 32\n\trotcl %[q]\n\tdiv1 %[d],%[r]\n\t.endr\n\t"
            "rotcl %[q]\n\taddc %[c],%[q]\n\tmovt %[t]"
            : [q] "+&r"(q), [r] "=&r"(r), [c] "=&r"(c), [t] "=&r"(t)
            : [d] "r"(d)
            : "t");
    *rem = r;
    *t_out = t;
    return q;
}

static void divisions(void)
{
    for (unsigned i = 0; i < COUNT; ++i)
        for (unsigned j = 1; j < COUNT; ++j) {  /* values[0] is the zero divisor */
            /* ur and sr are the raw partial remainders, so they need not equal a % d. */
            u32 a = values[i], d = values[j], ur, ut, sr, st;
            u32 uq = udiv(0, a, d, &ur, &ut);
            u32 sq = sdiv(a, d, &sr, &st);
            line_begin("div");
            field(a);
            field(d);
            field(uq);
            field(ur);
            field(ut);
            field(sq);
            field(sr);
            field(st);
            line_end();
        }
    /* 64 by 32 bits, the high word below the divisor. */
    static const u32 wide[][3] = {{0x00000001, 0x00000000, 0x00000003},
                                  {0x12345677, 0x9ABCDEF0, 0x12345678},
                                  {0x7FFFFFFF, 0xFFFFFFFF, 0x80000000},
                                  {0x00000000, 0xFFFFFFFF, 0x00000001}};
    /* A high word below the divisor keeps the quotient within 32 bits. The first row, 2^32 / 3,
       gives 0x55555555 with remainder 1. */
    for (unsigned k = 0; k < 4; ++k) {
        u32 r, t, q = udiv(wide[k][0], wide[k][1], wide[k][2], &r, &t);
        line_begin("div64");
        field(wide[k][0]);
        field(wide[k][1]);
        field(wide[k][2]);
        field(q);
        field(r);
        field(t);
        line_end();
    }
}

static void unary(void)
{
    for (unsigned i = 0; i < COUNT; ++i) {
        u32 a = values[i], neg, not_, sb, sw, eb, ew, ub, uw;
        /* a is read by all eight instructions, so no output may share its register. For
           0xDEADBEEF, SWAP.B gives 0xDEADEFBE, SWAP.W 0xBEEFDEAD, EXTS.B 0xFFFFFFEF and EXTU.B
           0xEF. */
        __asm__("neg %[a],%[neg]\n\tnot %[a],%[not]\n\tswap.b %[a],%[sb]\n\t"
                "swap.w %[a],%[sw]\n\texts.b %[a],%[eb]\n\texts.w %[a],%[ew]\n\t"
                "extu.b %[a],%[ub]\n\textu.w %[a],%[uw]"
                : [neg] "=&r"(neg), [not] "=&r"(not_), [sb] "=&r"(sb), [sw] "=&r"(sw),
                  [eb] "=&r"(eb), [ew] "=&r"(ew), [ub] "=&r"(ub), [uw] "=&r"(uw)
                : [a] "r"(a));
        line_begin("unary");
        field(a);
        field(neg);
        field(not_);
        field(sb);
        field(sw);
        field(eb);
        field(ew);
        field(ub);
        field(uw);
        line_end();
    }
}

int test_main(void)
{
    pairs("addc", addc, BOTH);
    pairs("subc", subc, BOTH);
    pairs("addv", addv, FLAG);
    pairs("subv", subv, FLAG);
    pairs("negc", negc, BOTH);
    pairs("cmp/str", cmp_str, FLAG);
    pairs("cmp/ge", cmp_ge, FLAG);
    pairs("cmp/gt", cmp_gt, FLAG);
    pairs("cmp/hi", cmp_hi, FLAG);
    pairs("cmp/hs", cmp_hs, FLAG);
    pairs("tst", tst, FLAG);
    pairs("div0s", div0s, FLAG);
    /* XTRCT does not touch T, so only the result is shown: n = 0x12345678 with m = 0xDEADBEEF
       gives 0xBEEF1234. */
    pairs("xtrct", xtrct, RESULT);
    singles("addv rn,rn", addv_same, BOTH);
    singles("subv rn,rn", subv_same, BOTH);
    singles("addc rn,rn", addc_same, BOTH);
    singles("rotcl", rotcl, BOTH);
    singles("rotcr", rotcr, BOTH);
    singles("rotl", rotl, RESULT);
    singles("rotr", rotr, RESULT);
    singles("shal", shal, BOTH);
    singles("shar", shar, BOTH);
    singles("shlr", shlr, BOTH);
    /* DT sets T only on reaching zero: 1 becomes 0 with T set, while 0 wraps to 0xFFFFFFFF with T
       clear. */
    singles("dt", dt, BOTH);
    singles("cmp/pz", cmp_pz, FLAG);
    singles("cmp/pl", cmp_pl, FLAG);
    shifts();
    multiplies();
    macs();
    divisions();
    unary();
    return 0;
}
