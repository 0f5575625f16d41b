/* Start-up, output and record printing for the ARMv4 test programs. */
#include "suite.h"

/* Carries a test program from its entry point to its exit without a C library. _start calls
   suite_main, flushes what the put_ functions gathered in one shared buffer, and exits with the
   returned status. Output reaches the system only when that buffer fills or at the final flush.
   The rest is what the compiler may call by name: memory copy and fill, and division built on one
   shift-and-subtract loop. */
static long syscall3(long n, long a, long b, long c)
{
    register long r7 __asm__("r7") = n;
    register long r0 __asm__("r0") = a;
    register long r1 __asm__("r1") = b;
    register long r2 __asm__("r2") = c;
    __asm__ volatile("svc 0" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2) : "memory");
    return r0;
}

static char out[4096];
static unsigned used;

static void flush(void)
{
    if (used)
        syscall3(4, 1, (long)out, used);
    used = 0;
}

void put_char(char c)
{
    if (used == sizeof out)
        flush();
    out[used++] = c;
}

void put_str(const char* s)
{
    while (*s)
        put_char(*s++);
}

void put_hex(u32 v)
{
    for (int shift = 28; shift >= 0; shift -= 4)
        put_char("0123456789abcdef"[(v >> shift) & 15]);
}

void put_hex64(u64 v)
{
    put_hex((u32)(v >> 32));
    put_hex((u32)v);
}

void put_dec(i32 v)
{
    char digits[12];
    int n = 0;
    /* Negating as unsigned also works for the smallest integer, whose magnitude 2147483648 does
       not fit in an i32. */
    u32 u = v < 0 ? 0u - (u32)v : (u32)v;
    if (v < 0)
        put_char('-');
    /* The body runs at least once, so zero prints as "0". */
    do {
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    while (n)
        put_char(digits[--n]);
}

int print_records(const u32* p, const u32* end)
{
    int records = 0;
    /* Each turn steps over the two header words and then n data words, so a wrong count would
       misplace every later record. */
    while (p < end) {
        const char* name = (const char*)p[0];
        u32 n = p[1];
        p += 2;
        put_str(name);
        put_char(':');
        for (u32 i = 0; i < n; ++i) {
            put_char(' ');
            put_hex(p[i]);
        }
        put_char('\n');
        p += n;
        ++records;
    }
    return records;
}

void* memcpy(void* dst, const void* src, unsigned long n)
{
    unsigned char* d = dst;
    const unsigned char* s = src;
    while (n--)
        *d++ = *s++;
    return dst;
}

void* memset(void* dst, int c, unsigned long n)
{
    unsigned char* d = dst;
    while (n--)
        *d++ = (unsigned char)c;
    return dst;
}

void _start(void) __attribute__((section(".text.start"), noreturn));
void _start(void)
{
    int status = suite_main();
    /* This must come before the exit call, or the text still buffered would be lost. */
    flush();
    syscall3(1, status, 0, 0);
    for (;;) {
    }
}

/* The compiler's division helpers. libgcc's own are built for a processor
   with BX, which an ARMv4 does not have. The remainder comes back in r1
   as the high half of the 64-bit result. */
static u32 divide(u32 n, u32 d, u32* remainder)
{
    /* Long division from the top bit down, with r below d after each step. For 13 / 5, r runs 1,
       3, 6; the 6 gives up 5 and sets bit 1 of q, and the last bit makes r 3, so the result is 2
       remainder 3. */
    u32 q = 0, r = 0;
    for (int bit = 31; bit >= 0; --bit) {
        r = (r << 1) | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= 1u << bit;
        }
    }
    *remainder = r;
    return q;
}

u32 __aeabi_uidiv(u32 n, u32 d)
{
    u32 r;
    return divide(n, d, &r);
}

u64 __aeabi_uidivmod(u32 n, u32 d)
{
    u32 r;
    u32 q = divide(n, d, &r);
    return (u64)r << 32 | q;
}

i32 __aeabi_idiv(i32 n, i32 d)
{
    u32 r;
    u32 q = divide(n < 0 ? 0u - (u32)n : (u32)n, d < 0 ? 0u - (u32)d : (u32)d, &r);
    return (n < 0) != (d < 0) ? (i32)(0u - q) : (i32)q;
}

u64 __aeabi_idivmod(i32 n, i32 d)
{
    u32 r;
    u32 q = divide(n < 0 ? 0u - (u32)n : (u32)n, d < 0 ? 0u - (u32)d : (u32)d, &r);
    if ((n < 0) != (d < 0))
        q = 0u - q;
    /* The remainder takes the dividend's sign: -100 by 7 gives -14 and -2. */
    if (n < 0)
        r = 0u - r;
    return (u64)r << 32 | q;
}
