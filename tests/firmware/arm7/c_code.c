/* Compiled C: the instruction mix of ordinary code (calls, loops, switch
   tables, 64-bit arithmetic, struct copies, recursion, division through
   the helpers) with results printed line by line. The sound processor has
   no halfword stores and no unsigned halfword loads, so the data here are
   words, bytes and signed halfwords that are only read. */
#include "suite.h"

/* Works through a fixed chain of computations and prints nearly every result as a labelled hex
   line. suite_main drives it all: it fills static buffers, hands them to the small helpers and
   passes what they return to the output routines. One seeded generator supplies the checksum
   bytes, the values to sort, the switch inputs and the struct blocks, in that order, so adding,
   dropping or moving a draw changes the results printed after it. The value 3 that suite_main
   returns is the program's exit status. */
static void line(const char* name, u32 value)
{
    put_str(name);
    put_str(": ");
    put_hex(value);
    put_char('\n');
}

static u32 seed = 12345;
static u32 next_random(void)
{
    seed = seed * 1103515245u + 12345u;
    return seed;
}

static u32 crc32_bitwise(const unsigned char* p, unsigned n)
{
    u32 crc = 0xFFFFFFFFu;
    while (n--) {
        /* The register shifts right, so each byte enters at the low end. Negating the low bit
           gives a mask of all ones or zero, which applies the polynomial without a branch. */
        crc ^= *p++;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

static u32 crc_table[256];
static u32 crc32_table(const unsigned char* p, unsigned n)
{
    /* Entry 1 serves as the "table is built" flag. Entry 0 could not, because its correct value is
       zero. */
    if (!crc_table[1])
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            crc_table[i] = c;
        }
    u32 crc = 0xFFFFFFFFu;
    while (n--)
        crc = crc_table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

static void quicksort(i32* a, int lo, int hi)
{
    if (lo >= hi)
        return;
    /* The pivot is copied out because the swaps below can move the element it came from. */
    i32 pivot = a[(lo + hi) / 2];
    int i = lo, j = hi;
    /* Both scans stop on values equal to the pivot, which keeps them inside the range without a
       bounds test. When the loop ends j is below i, and anything between them equals the pivot, so
       the two recursive calls can leave it out. */
    while (i <= j) {
        while (a[i] < pivot)
            ++i;
        while (a[j] > pivot)
            --j;
        if (i <= j) {
            i32 t = a[i];
            a[i] = a[j];
            a[j] = t;
            ++i;
            --j;
        }
    }
    quicksort(a, lo, j);
    quicksort(a, i, hi);
}

/* A voice mix as a sound driver does it: 16-bit samples (kept in words),
   volume and pan in 8-bit fixed point, saturation to 16 bits. */
typedef struct {
    const int* data;
    u32 position;   /* 16.16 */
    u32 step;
    /* A pan of 0 sends the voice to the left only and 255 to the right only. */
    int volume, pan;
} Voice;

static int clamp16(int v)
{
    return v > 32767 ? 32767 : v < -32768 ? -32768 : v;
}

static u32 mix(Voice* voices, int count, int* out, int frames, unsigned length)
{
    u32 hash = 0;
    for (int f = 0; f < frames; ++f) {
        int left = 0, right = 0;
        for (int v = 0; v < count; ++v) {
            Voice* voice = &voices[v];
            /* The products are formed before the shifts. The first voice starts at sample -32000
               with volume 200, giving -6400000 >> 8 = -25000; pan 40 then gives -20997 on the left
               and -3907 on the right, as the shift rounds down. */
            int s = voice->data[(voice->position >> 16) % length] * voice->volume >> 8;
            left += s * (255 - voice->pan) >> 8;
            right += s * voice->pan >> 8;
            /* The position is left to wrap at 32 bits. With 64 samples the wrap is seamless, since
               65536 is a multiple of 64. */
            voice->position += voice->step;
        }
        out[2 * f] = clamp16(left);
        out[2 * f + 1] = clamp16(right);
        hash = (hash * 31) ^ ((u32)out[2 * f] & 0xFFFF) ^ ((u32)out[2 * f + 1] << 16);
    }
    return hash;
}

static int classify(u32 x)
{
    /* Remainders 0 to 8 have their own case, and 9 and 10 share the default. */
    switch (x % 11) {
    case 0: return 7;
    case 1: return (int)x >> 3;
    case 2: return (int)(x ^ 0x55);
    case 3: return -1;
    case 4: return (int)(x * 3);
    case 5: return (int)(x >> 28);
    case 6: return 100;
    case 7: return (int)(x | 1);
    case 8: return (int)~x;
    default: return 42;
    }
}

typedef struct {
    u32 a, b, c, d, e, f, g;
    unsigned char tag;
    signed char s;
} Block;

static Block make_block(u32 k)
{
    Block b = {k, k * 2, k * 3, k ^ 0xFFFF, k << 3, k >> 2, k + 99, (unsigned char)k, (signed char)-k};
    return b;
}

static u32 fold(u32 (*f)(u32, u32), u32 start, int n)
{
    u32 acc = start;
    for (int i = 0; i < n; ++i)
        acc = f(acc, (u32)i);
    return acc;
}
/* A rotation left by 5, so no bit of the accumulator is lost before the index is mixed in. */
static u32 op_mix(u32 a, u32 b) { return (a << 5 | a >> 27) ^ b; }
static u32 op_sum(u32 a, u32 b) { return a + b * b; }

/* For n = 20 this makes 21891 calls and yields 6765. */
static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int suite_main(void)
{
    static unsigned char bytes[1024];
    for (unsigned i = 0; i < sizeof bytes; ++i)
        bytes[i] = (unsigned char)(next_random() >> 24);
    line("crc32 bitwise", crc32_bitwise(bytes, sizeof bytes));
    line("crc32 table", crc32_table(bytes, sizeof bytes));

    static i32 values[200];
    for (int i = 0; i < 200; ++i)
        values[i] = (i32)next_random() >> 7;
    quicksort(values, 0, 199);
    u32 sorted = 1, hash = 0;
    for (int i = 0; i < 200; ++i) {
        /* The test of i keeps the first turn from reading before the array. */
        if (i && values[i - 1] > values[i])
            sorted = 0;
        hash = hash * 33 + (u32)values[i];
    }
    line("sorted", sorted);
    line("sorted hash", hash);

    u64 big = 0x123456789ABCDEFull;
    i64 sbig = -0x76543210FEDCBAll;
    for (int i = 0; i < 20; ++i) {
        big = big * 0x9E3779B97F4A7C15ull + (u64)i;
        sbig = sbig * -3 + (big >> 17);
    }
    put_str("u64: ");
    put_hex64(big);
    put_str("\ni64: ");
    put_hex64((u64)sbig);
    put_char('\n');
    /* These shifts cross the 32-bit halves: the top 31 bits of big, its bits 11 to 42, and the
       sign bit of sbig. */
    line("u64 shifts", (u32)(big >> 33) ^ (u32)(big << 21 >> 32) ^ (u32)((u64)sbig >> 63));

    static const i32 dividends[] = {100, -100, 7, -7, 0x7FFFFFFF, -0x7FFFFFFF - 1, 12345678, 3};
    /* The pairs keep the smallest integer away from -1, whose quotient would not fit in 32 bits;
       -1 divides the largest one instead. */
    static const i32 divisors[] = {7, -7, 3, 1, -1, 1000, 0x10000, 5};
    for (int i = 0; i < 8; ++i) {
        i32 n = dividends[i], d = divisors[i];
        put_str("div ");
        put_dec(n);
        put_char(' ');
        put_dec(d);
        put_str(": ");
        put_dec(n / d);
        put_char(' ');
        put_dec(n % d);
        put_char(' ');
        put_hex((u32)n / (u32)d);
        put_char(' ');
        put_hex((u32)n % (u32)d);
        put_char('\n');
    }

    static int wave[64];
    /* A triangle wave: -32000 at 0, up to 32000 at 32, and back down to -30000 at 63. */
    for (int i = 0; i < 64; ++i)
        wave[i] = (i < 32 ? i : 64 - i) * 2000 - 32000;
    Voice voices[4] = {
        {wave, 0, 0x18000, 200, 40},
        {wave, 0x50000, 0x9000, 255, 200},
        {wave, 0x100000, 0x33333, 128, 128},
        {wave, 0, 0x10000, 255, 0},
    };
    static int out[2 * 256];
    line("mix", mix(voices, 4, out, 256, 64));

    u32 cls = 0;
    for (u32 x = 0; x < 300; ++x)
        cls = cls * 7 + (u32)classify(next_random() ^ x);
    line("switch", cls);

    Block blocks[4];
    for (int i = 0; i < 4; ++i)
        blocks[i] = make_block(next_random());
    Block copy = blocks[2];
    blocks[0] = blocks[3];
    /* The signed member is sign-extended to 32 bits before the exclusive or, while tag is
       zero-extended. */
    line("struct", copy.a ^ copy.g ^ blocks[0].b ^ (u32)blocks[0].s ^ copy.tag);

    line("fold mix", fold(op_mix, 1, 1000));
    line("fold sum", fold(op_sum, 0, 1000));
    line("fib 20", fib(20));

    /* Bytes, halfwords and sign extension through pointers. */
    static unsigned char mem[32];
    /* The values wrap at 256: entries 0 to 14 are negative as signed bytes, and entry 15 is 7. */
    for (int i = 0; i < 32; ++i)
        mem[i] = (unsigned char)(0x80 + i * 9);
    const signed char* sc = (const signed char*)mem;
    const short* hs = (const short*)mem;
    i32 sum = 0;
    for (int i = 0; i < 32; ++i)
        sum += sc[i] * (i + 1);
    for (int i = 0; i < 16; ++i)
        sum ^= hs[i] << (i & 7);
    line("narrow", (u32)sum);
    return 3;
}
