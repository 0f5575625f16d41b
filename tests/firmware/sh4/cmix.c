/* Ordinary compiled C: table-driven CRC, a recursive sort through a function
   pointer, 64-bit arithmetic from libgcc, 32-bit division (done on the FPU
   by libgcc for this processor), a jump-table switch, byte and halfword
   arithmetic, struct copies and strings. Built for the host it is the
   oracle as well. The build compared with qemu is linked into system RAM,
   so the interpreter runs it on its direct path. */
#include "sys.h"

/* Runs ordinary compiled C over pseudo-random data and prints hashes or plain results for each
   section. Nearly all input comes from next_random, whose single seed is shared by the whole run,
   so adding or removing one draw changes the data of the sections after it. The CRC table has to
   be built before the first crc32 call, and the records section at the end relies on it again. */
typedef unsigned char u8;
typedef unsigned short u16;

/* The compiler may call these for struct copies and clears. */
void* memcpy(void* d, const void* s, unsigned long n)
{
    /* Copies upwards byte by byte, so neither pointer needs alignment, but overlapping blocks with
       d above s would be corrupted. */
    u8* dp = d;
    const u8* sp = s;
    while (n--)
        *dp++ = *sp++;
    return d;
}

void* memset(void* d, int c, unsigned long n)
{
    u8* dp = d;
    while (n--)
        *dp++ = (u8)c;
    return d;
}

static u32 seed = 12345;
static u32 next_random(void)
{
    /* Unsigned arithmetic, so the product wraps modulo 2^32 by definition on host and target
       alike. */
    seed = seed * 1103515245u + 12345u;
    return seed;
}

static u32 crc_table[256];
static void build_crc_table(void)
{
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        /* Bits leave at the low end, the reflected form of the CRC. Entry 0x80 shifts down to 1 in
           seven rounds and the eighth turns it into 0xEDB88320. */
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[i] = c;
    }
}

static u32 crc32(const u8* p, u32 n)
{
    /* With n = 0 the final inversion cancels this start value and the result is 0. */
    u32 c = 0xFFFFFFFFu;
    while (n--)
        c = crc_table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

typedef int (*compare_fn)(s32, s32);
/* Compares instead of subtracting, since a - b could overflow for full-range values. by_low_byte
   can subtract because both sides lie in 0 to 255. */
static int ascending(s32 a, s32 b) { return a < b ? -1 : a > b; }
static int by_low_byte(s32 a, s32 b) { return (a & 0xFF) - (b & 0xFF); }

static void sort(s32* v, int lo, int hi, compare_fn cmp)
{
    if (lo >= hi)
        return;
    /* Held by value, because the swaps below may move the pivot element. */
    s32 pivot = v[(lo + hi) / 2];
    int i = lo, j = hi;
    while (i <= j) {
        /* The strict tests stop both scans at elements equal to the pivot, which keeps i and j
           inside lo to hi without bounds checks. */
        while (cmp(v[i], pivot) < 0)
            ++i;
        while (cmp(v[j], pivot) > 0)
            --j;
        if (i <= j) {
            s32 t = v[i];
            v[i] = v[j];
            v[j] = t;
            ++i;
            --j;
        }
    }
    /* i has passed j here, so both parts are smaller than the input and the recursion ends. */
    sort(v, lo, j, cmp);
    sort(v, i, hi, cmp);
}

static const char* classify(u32 v)
{
    switch (v % 13) {
    case 0: return "zero";
    case 1: return "one";
    case 2: return "two";
    case 3: return "three";
    case 4: return "four";
    case 5: return "five";
    case 6: return "six";
    case 7: return "seven";
    case 8: return "eight";
    case 9: return "nine";
    case 10: return "ten";
    case 11: return "eleven";
    /* Takes the one remainder left, 12; v = 25 lands here. */
    default: return "twelve";
    }
}

struct record {
    u8 tag;
    s32 value;
    u16 half;
    char name[13];
    u64 wide;
};

static struct record make_record(u32 k)
{
    struct record r;
    /* Also supplies the terminator: the loop below fills only 12 of the 13 name bytes. */
    memset(&r, 0, sizeof r);
    r.tag = (u8)(k * 37);
    r.value = (s32)(k * 2654435761u);
    r.half = (u16)(k * 40503u);
    for (int i = 0; i < 12; ++i)
        r.name[i] = (char)('a' + (k + (u32)i * 7) % 26);
    r.wide = (u64)k * 0x9E3779B97F4A7C15ull;
    return r;
}

static u32 string_length(const char* s)
{
    u32 n = 0;
    while (s[n])
        ++n;
    return n;
}

int test_main(void)
{
    static u8 buf[4096];
    build_crc_table();
    for (u32 i = 0; i < sizeof buf; ++i)
        buf[i] = (u8)next_random();
    line_begin("crc");
    field(crc32(buf, sizeof buf));
    /* Starts at an odd offset from the buffer, giving the byte loads a different alignment. */
    field(crc32(buf + 1, 1000));
    line_end();

    static s32 v[300];
    for (int i = 0; i < 300; ++i)
        v[i] = (s32)next_random();
    sort(v, 0, 299, ascending);
    u32 h = 0;
    /* Multiplying by 31 makes the hash depend on order as well as content. */
    for (int i = 0; i < 300; ++i)
        h = h * 31 + (u32)v[i];
    line_begin("sort");
    field(h);
    field((u32)v[0]);
    field((u32)v[299]);
    line_end();
    sort(v, 0, 299, by_low_byte);
    h = 0;
    /* Hashes only the sort key, so the order of elements with equal low bytes does not show. */
    for (int i = 0; i < 300; ++i)
        h = h * 31 + (u32)(v[i] & 0xFF);
    line_begin("sort by byte");
    field(h);
    line_end();

    for (int i = 0; i < 24; ++i) {
        u64 a = ((u64)next_random() << 32) | next_random();
        /* The low bit keeps the unsigned divisor non-zero; sb is shifted further and may reach 0,
           hence the check below. */
        u64 b = ((u64)next_random() << (i % 32)) | 1;
        s64 sa = (s64)a, sb = (s64)b >> (i % 40);
        if (sb == 0)
            sb = 7;
        line_begin("64");
        put_char(' ');
        put_hex64(a * b);
        put_char(' ');
        put_hex64(a / b);
        put_char(' ');
        put_hex64(a % b);
        put_char(' ');
        put_hex64((u64)(sa / sb));
        put_char(' ');
        put_hex64((u64)(sa % sb));
        put_char(' ');
        /* The modulo keeps the shift counts below 64, beyond which C leaves the result undefined. */
        put_hex64(a >> (i * 3 % 64));
        put_char(' ');
        put_hex64((u64)(sa >> (i * 5 % 64)));
        put_char(' ');
        put_hex64(a << (i * 7 % 64));
        line_end();
    }

    for (int i = 0; i < 40; ++i) {
        u32 a = next_random(), b = next_random() >> (i % 31);
        /* The unsigned wrap makes most divisors negative: b = 10 gives 10 - 15 = -5. b = 0 and b =
           3 both give 0. */
        s32 sa = (s32)a, sb = (s32)(b - (b >> 1) * 3);
        if (b == 0)
            b = 3;
        /* Replaces the two signed divisions C leaves undefined, by zero and the most negative
           value by -1. */
        if (sb == 0 || (sa == -2147483647 - 1 && sb == -1))
            sb = 5;
        line_begin("div32");
        field(a / b);
        field(a % b);
        field((u32)(sa / sb));
        field((u32)(sa % sb));
        put_char(' ');
        put_str(classify(a));
        line_end();
    }

    for (int i = 0; i < 16; ++i) {
        signed char c = (signed char)next_random();
        short s = (short)next_random();
        u8 uc = (u8)next_random();
        u16 us = (u16)next_random();
        line_begin("narrow");
        field((u32)(c * s));
        field((u32)(uc * us));
        field((u32)(s >> 3));
        field((u32)(us >> 3));
        /* The sum is formed as int and then cut to 8 bits: 100 + 200 = 300 becomes 44. */
        field((u32)(signed char)(c + uc));
        field((u32)(short)(s * 3));
        line_end();
    }

    struct record table[8];
    for (u32 k = 0; k < 8; ++k)
        table[k] = make_record(k + 1);
    /* Built with k = 6, so the tag printed below is 6 * 37 = 222 and the name starts with "gnub". */
    struct record copy = table[5];
    /* The layouts differ between the host and the SH-4 (where a 64-bit
       member is 4-aligned), so only the members are hashed. */
    u32 rh = 0;
    for (u32 k = 0; k < 8; ++k)
        rh = rh * 131 + table[k].tag + (u32)table[k].value + table[k].half +
             crc32((const u8*)table[k].name, 12) + (u32)(table[k].wide >> 7);
    line_begin("records");
    field(rh);
    field(copy.tag);
    field((u32)copy.value);
    field(copy.half);
    field(string_length(copy.name));
    put_char(' ');
    put_str(copy.name);
    put_char(' ');
    put_hex64(copy.wide);
    line_end();
    return 0;
}
