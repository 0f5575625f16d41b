/* Cases where qemu-sh4 7.2 is wrong, so they are checked against the results
   the SH-4 manual's definitions give instead of against qemu:
   - ADDV and SUBV store their result in Rm and leave Rn (qemu), where the
     manual writes Rn;
   - ROTL and ROTR leave T clear (qemu), where the manual shifts the bit that
     goes round into T;
   - MAC.W reads 32-bit words, which faults at an address that is only
     2-aligned, and saturates every sum when S is set (qemu); the manual
     reads 16-bit words and saturates only past the 32-bit range;
   - DIV1 by a zero divisor borrows (qemu); the manual's subtraction of 0
     never does, so the quotient bits all come out 1;
   - FMOV of a register pair to or from memory (SZ set) moves one 64-bit
     little-endian value, the word at the lower address into the odd
     register (qemu); the processor moves the pair as two 32-bit words, the
     even register's at the lower address. */
#include "sys.h"

static void two(const char* name, u32 n, u32 m, u32 t)
{
    line_begin(name);
    field(n);
    field(m);
    field(t);
    line_end();
}

int test_main(void)
{
    u32 n, m, t;

    n = 0x7FFFFFFF, m = 1;
    __asm__("addv %[m],%[n]\n\tmovt %[t]" : [n] "+&r"(n), [m] "+&r"(m), [t] "=r"(t) : : "t");
    two("addv", n, m, t);
    n = 0x80000000, m = 1;
    __asm__("subv %[m],%[n]\n\tmovt %[t]" : [n] "+&r"(n), [m] "+&r"(m), [t] "=r"(t) : : "t");
    two("subv", n, m, t);

    n = 0x80000000;
    __asm__("clrt\n\trotl %[n]\n\tmovt %[t]" : [n] "+&r"(n), [t] "=r"(t) : : "t");
    two("rotl", n, 0, t);
    n = 0x00000001;
    __asm__("clrt\n\trotr %[n]\n\tmovt %[t]" : [n] "+&r"(n), [t] "=r"(t) : : "t");
    two("rotr", n, 0, t);

    /* Operands at 4-aligned + 2, then a sum with S set far inside the range. */
    static const short words[] = {0, 3, 0, -2, 100, 200, 300, 400};
    const short *a = words + 1, *b = words + 3;
    u32 h, l;
    __asm__ volatile("clrmac\n\tclrs\n\tmac.w @%[a]+,@%[b]+\n\tsts mach,%[h]\n\tsts macl,%[l]"
                     : [a] "+&r"(a), [b] "+&r"(b), [h] "=r"(h), [l] "=r"(l)
                     :
                     : "mach", "macl", "memory");
    two("mac.w", h, l, (u32)(a - words));
    a = words + 4;
    b = words + 6;
    __asm__ volatile("clrmac\n\tsets\n\tmac.w @%[a]+,@%[b]+\n\tmac.w @%[a]+,@%[b]+\n\t"
                     "sts mach,%[h]\n\tsts macl,%[l]\n\tclrs"
                     : [a] "+&r"(a), [b] "+&r"(b), [h] "=r"(h), [l] "=r"(l)
                     :
                     : "mach", "macl", "memory");
    two("mac.w/s", h, l, (u32)(b - words));

    /* 5 / 0 with DIV0U and 32 DIV1 steps. */
    u32 q = 5, r = 0;
    __asm__("div0u\n\t.rept 32\n\trotcl %[q]\n\tdiv1 %[d],%[r]\n\t.endr\n\t"
            "rotcl %[q]\n\tmovt %[t]"
            : [q] "+&r"(q), [r] "+&r"(r), [t] "=&r"(t)
            : [d] "r"(0)
            : "t");
    two("div1/0", q, r, t);

    /* DR2 from memory, then DR2 to memory at the next pair, SZ set. */
    static u32 pair[4] = {0x11111111, 0x22222222, 0, 0};
    u32 even, odd, saved;
    __asm__ volatile("sts fpscr,%[saved]\n\tlds %[sz],fpscr\n\t"
                     "fmov @%[p],dr2\n\tfmov dr2,@%[q]\n\t"
                     "flds fr2,fpul\n\tsts fpul,%[even]\n\tflds fr3,fpul\n\tsts fpul,%[odd]\n\t"
                     "lds %[saved],fpscr"
                     : [saved] "=&r"(saved), [even] "=&r"(even), [odd] "=&r"(odd)
                     : [sz] "r"(0x00100000), [p] "r"(pair), [q] "r"(pair + 2)
                     : "fr2", "fr3", "fpul", "memory");
    two("fmov.d load", even, odd, 0);
    two("fmov.d store", pair[2], pair[3], 0);
    return 0;
}
