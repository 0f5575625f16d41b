/* Output and exit for the SH-4 test programs: the Linux write and exit calls
   through TRAPA, or the host's own when built with -DNATIVE as an oracle.
   Output is buffered and written at exit and whenever the buffer fills. */
#ifndef SH4_TEST_SYS_H
#define SH4_TEST_SYS_H

#ifdef NATIVE
#include <stdlib.h>
#include <unistd.h>
#endif

typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

#ifndef NATIVE
static inline long sys_call3(long n, long a, long b, long c)
{
    register long r3 __asm__("r3") = n;
    register long r4 __asm__("r4") = a;
    register long r5 __asm__("r5") = b;
    register long r6 __asm__("r6") = c;
    register long r0 __asm__("r0");
    __asm__ volatile("trapa #0x13" : "=r"(r0) : "r"(r3), "r"(r4), "r"(r5), "r"(r6) : "memory");
    return r0;
}
#endif

static char out_buf[4096];
static unsigned out_len;

static void out_flush(void)
{
#ifdef NATIVE
    if (write(1, out_buf, out_len) < 0)
        exit(99);
#else
    sys_call3(4, 1, (long)out_buf, out_len);
#endif
    out_len = 0;
}

static __attribute__((noreturn)) void sys_exit(int status)
{
    out_flush();
#ifdef NATIVE
    exit(status);
#else
    sys_call3(1, status, 0, 0);
    for (;;) {
    }
#endif
}

static inline void put_char(char c)
{
    if (out_len == sizeof out_buf)
        out_flush();
    out_buf[out_len++] = c;
}

static inline void put_str(const char* s)
{
    while (*s)
        put_char(*s++);
}

static inline void put_hex(u32 v)
{
    for (int i = 7; i >= 0; --i)
        put_char("0123456789abcdef"[(v >> (4 * i)) & 15]);
}

static inline void put_hex64(u64 v)
{
    put_hex((u32)(v >> 32));
    put_hex((u32)v);
}

static inline void put_dec(s32 v)
{
    char b[12];
    int n = 0;
    u32 u = v < 0 ? 0u - (u32)v : (u32)v;
    do {
        b[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        put_char('-');
    while (n)
        put_char(b[--n]);
}

/* "name a b -> r" lines, the unit of every program's output. */
static inline void line_begin(const char* name)
{
    put_str(name);
}

static inline void field(u32 v)
{
    put_char(' ');
    put_hex(v);
}

static inline void line_end(void)
{
    put_char('\n');
}

/* Every program defines test_main() and returns its exit status, unless it
   brings its own entry (SYS_OWN_START). */
#ifndef SYS_OWN_START
int test_main(void);

#ifdef NATIVE
int main(void)
{
    sys_exit(test_main());
}
#else
void _start(void) __attribute__((section(".text.start"), noreturn));
void _start(void)
{
    sys_exit(test_main());
}
#endif
#endif

#endif
