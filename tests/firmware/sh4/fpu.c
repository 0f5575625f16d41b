/* Float and double arithmetic as the compiler emits it (gcc -O2 -m4 switches
   FPSCR.PR around every single-precision sequence), on normal numbers with
   round to nearest. The same source built for the host is the oracle: with
   contraction off, IEEE single and double there give the SH-4's results. */
#include "sys.h"

static u32 fbits(float f)
{
    union {
        float f;
        u32 u;
    } v = {f};
    return v.u;
}

static u64 dbits(double d)
{
    union {
        double d;
        u64 u;
    } v = {d};
    return v.u;
}

static void fline(const char* name, float a, float b, float r)
{
    line_begin(name);
    field(fbits(a));
    field(fbits(b));
    field(fbits(r));
    line_end();
}

static void dline(const char* name, double a, double b, double r)
{
    line_begin(name);
    put_char(' ');
    put_hex64(dbits(a));
    put_char(' ');
    put_hex64(dbits(b));
    put_char(' ');
    put_hex64(dbits(r));
    line_end();
}

/* Kept in memory so that nothing is folded at compile time. */
static volatile float fv[] = {1.0f,  -2.5f,       3.14159265f, 0.001f,  12345.678f, -0.1f,
                              1e10f, 7.0f / 3.0f, 65536.5f,    -1e-5f,  0.75f,      -123.125f};
static volatile double dv[] = {1.0,  -2.5,      3.141592653589793, 0.001,  12345.6789, -0.1,
                               1e10, 7.0 / 3.0, 65536.5,           -1e-5,  0.75,       -123.125};
#define NF (sizeof fv / sizeof fv[0])
#define NDV (sizeof dv / sizeof dv[0])

static void single_ops(void)
{
    for (unsigned i = 0; i < NF; ++i)
        for (unsigned j = 0; j < NF; ++j) {
            float a = fv[i], b = fv[j];
            fline("add", a, b, a + b);
            fline("sub", a, b, a - b);
            fline("mul", a, b, a * b);
            fline("div", a, b, a / b);
            line_begin("cmp");
            field(fbits(a));
            field(fbits(b));
            field(a < b);
            field(a == b);
            field(a >= b);
            line_end();
        }
}

static void double_ops(void)
{
    for (unsigned i = 0; i < NDV; ++i)
        for (unsigned j = 0; j < NDV; ++j) {
            double a = dv[i], b = dv[j];
            dline("add.d", a, b, a + b);
            dline("sub.d", a, b, a - b);
            dline("mul.d", a, b, a * b);
            dline("div.d", a, b, a / b);
            line_begin("cmp.d");
            field(a < b);
            field(a == b);
            field(a > b);
            line_end();
        }
}

/* Conversions between the integer, single and double types, including the
   product-to-integer code in which qemu has been seen to go wrong. */
static void conversions(void)
{
    static volatile int ints[] = {0, 1, -1, 16777217, -16777217, 2147483647, -2147483647 - 1,
                                  123456789, -98765};
    for (unsigned i = 0; i < sizeof ints / sizeof ints[0]; ++i) {
        int k = ints[i];
        line_begin("itof");
        field((u32)k);
        field(fbits((float)k));
        put_char(' ');
        put_hex64(dbits((double)k));
        line_end();
    }
    for (unsigned i = 0; i < NF; ++i) {
        float a = fv[i];
        double d = dv[i];
        if (a > 20000.0f || a < -20000.0f)
            continue; /* the products below must fit in an int */
        line_begin("ftoi");
        field(fbits(a));
        field((u32)(int)(a * 100.0f));
        field((u32)(int)(d * 100.0));
        field((u32)(int)(a * a));
        field(fbits((float)d));
        put_char(' ');
        put_hex64(dbits((double)a));
        line_end();
    }
}

static void functions(void)
{
    for (unsigned i = 0; i < NF; ++i) {
        float a = fv[i] < 0 ? -fv[i] : fv[i];
        double d = dv[i] < 0 ? -dv[i] : dv[i];
        line_begin("sqrt");
        field(fbits(__builtin_sqrtf(a)));
        put_char(' ');
        put_hex64(dbits(__builtin_sqrt(d)));
        field(fbits(-fv[i]));
        field(fbits(__builtin_fabsf(fv[i])));
        line_end();
    }
}

/* Longer computations where rounding accumulates. */
static void kernels(void)
{
    float m[4][4], n[4][4], p[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            m[i][j] = fv[(i * 4 + j) % NF];
            n[i][j] = fv[(i + j * 3) % NF] * 0.5f;
        }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s = s + m[i][k] * n[k][j];
            p[i][j] = s;
        }
    for (int i = 0; i < 4; ++i) {
        line_begin("matrix");
        for (int j = 0; j < 4; ++j)
            field(fbits(p[i][j]));
        line_end();
    }

    /* Newton's square root and a polynomial by Horner's rule, in double. */
    double x = 2.0, r = 1.0;
    for (int k = 0; k < 8; ++k)
        r = 0.5 * (r + x / r);
    double poly = 0;
    static const double c[] = {1.0, -0.5, 0.041666666666666664, -0.001388888888888889};
    double t = dv[2] * dv[2];
    for (int k = 3; k >= 0; --k)
        poly = poly * t + c[k];
    line_begin("newton");
    put_char(' ');
    put_hex64(dbits(r));
    put_char(' ');
    put_hex64(dbits(poly));
    line_end();

    /* A float accumulation long enough to lose low bits. */
    float acc = 0;
    for (int k = 1; k <= 1000; ++k)
        acc = acc + 1.0f / (float)k;
    line_begin("harmonic");
    field(fbits(acc));
    line_end();
}

int test_main(void)
{
    single_ops();
    double_ops();
    conversions();
    functions();
    kernels();
    return 0;
}
