/* A program entry that passes the start-up stack pointer (argc, argv and
   the auxiliary vector above it) to a C function as its one argument. */
#ifndef SH4_STACK_START_H
#define SH4_STACK_START_H

#define SH4_STACK_START(fn)                                                                                  \
    __asm__(".section .text.start\n"                                                                         \
            ".global _start\n"                                                                               \
            "_start:\n"                                                                                      \
            "\tmov r15,r4\n"                                                                                 \
            "\tmov.l 1f,r0\n"                                                                                \
            "\tjmp @r0\n"                                                                                    \
            "\tnop\n"                                                                                        \
            "\t.align 2\n"                                                                                   \
            "1:\t.long " #fn "\n");

#endif
