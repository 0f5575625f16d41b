/* Smallest SH-4 program: prints a line through the Linux write call and exits
   with a status, so the same binary runs under qemu-sh4 and the project's
   interpreter. */
static long syscall3(long n, long a, long b, long c)
{
    register long r3 __asm__("r3") = n;
    register long r4 __asm__("r4") = a;
    register long r5 __asm__("r5") = b;
    register long r6 __asm__("r6") = c;
    __asm__ volatile("trapa #0x13" : "+r"(r3) : "r"(r4), "r"(r5), "r"(r6) : "memory");
    return r3;
}

void _start(void) __attribute__((section(".text.start"), noreturn));
void _start(void)
{
    static const char text[] = "hello from the sh4\n";
    syscall3(4, 1, (long)text, sizeof text - 1);
    syscall3(1, 3, 0, 0);
    for (;;) {
    }
}
