/* Smallest ARMv4 program: prints a line through the Linux EABI write call and
   exits with a status, for qemu-arm and the project's ARM7 core alike. */
static long syscall3(long n, long a, long b, long c)
{
    register long r7 __asm__("r7") = n;
    register long r0 __asm__("r0") = a;
    register long r1 __asm__("r1") = b;
    register long r2 __asm__("r2") = c;
    __asm__ volatile("svc 0" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2) : "memory");
    return r0;
}

void _start(void) __attribute__((section(".text.start"), noreturn));
void _start(void)
{
    static const char text[] = "hello from the arm7\n";
    syscall3(4, 1, (long)text, sizeof text - 1);
    syscall3(1, 5, 0, 0);
    for (;;) {
    }
}
