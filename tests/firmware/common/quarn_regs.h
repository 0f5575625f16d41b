/* The Quarn as the synthetic programs reach it: its RAM, its command window
   and its status register. */
#ifndef QUARN_REGS_H
#define QUARN_REGS_H

#define QUARN_RAM32(offset) REG32(0xAA000000u + (offset))
#define QUARN_WINDOW 0xA9000000u
#define QUARN_STATUS 0xA8800074u
#define QUARN_COPY_DONE 0x01u

#endif
