/* Start-up and exit for the benchmark workloads: they print one checksum
   line through the Linux write call and exit 0. */
#ifndef SH4_BENCH_START_H
#define SH4_BENCH_START_H

#include "../../tests/firmware/sh4/stack_start.h"

typedef unsigned int u32;

static inline long bench_call3(long n, long a, long b, long c)
{
    register long r3 __asm__("r3") = n;
    register long r4 __asm__("r4") = a;
    register long r5 __asm__("r5") = b;
    register long r6 __asm__("r6") = c;
    register long r0 __asm__("r0");
    __asm__ volatile("trapa #0x13" : "=r"(r0) : "r"(r3), "r"(r4), "r"(r5), "r"(r6) : "memory");
    return r0;
}

static inline void bench_report(const char* name, u32 sum)
{
    char line[48];
    int n = 0;
    while (*name)
        line[n++] = *name++;
    line[n++] = ' ';
    for (int i = 7; i >= 0; --i)
        line[n++] = "0123456789abcdef"[(sum >> (4 * i)) & 15];
    line[n++] = '\n';
    bench_call3(4, 1, (long)line, n);
}

u32 workload(void);
extern const char workload_name[];

/* The workload runs as many times as its first argument says (once
   without one), so that a run can be made long against a host's start-up;
   the checksums of the runs are combined. */
void bench_start(u32* sp) __attribute__((noreturn));
void bench_start(u32* sp)
{
    u32 repeats = 1;
    if (sp[0] > 1) {
        const char* p = (const char*)sp[2];
        u32 n = 0;
        while (*p >= '0' && *p <= '9')
            n = n * 10 + (u32)(*p++ - '0');
        if (n)
            repeats = n;
    }
    /* Called through a volatile pointer: a workload without side effects
       would otherwise run once for every repeat. */
    u32 (*volatile run)(void) = workload;
    u32 sum = 0;
    for (u32 i = 0; i < repeats; ++i)
        sum = (sum << 1 | sum >> 31) ^ run();
    bench_report(workload_name, sum);
    bench_call3(1, 0, 0, 0);
    for (;;) {
    }
}

SH4_STACK_START(bench_start)

#endif
