/* The graphics chip's registers that the scene program uses, and the
   windows it writes through. */
#ifndef GFX_REGS_H
#define GFX_REGS_H

/* Graphics core registers (uncached). */
#define GFX_INTAKE_RESET 0xA05F8008u  /* bit 0: the intake forgets where it was */
#define GFX_RENDER_START 0xA05F8014u
#define GFX_REGION_ARRAY 0xA05F802Cu
#define GFX_BORDER 0xA05F8040u
#define GFX_OBJECT_LISTS 0xA05F8124u  /* base of the object lists, the list's key */
#define GFX_PARAM_START 0xA05F8128u
#define GFX_TILES 0xA05F813Cu
#define GFX_LIST_SIZES 0xA05F8140u
#define GFX_LIST_INIT 0xA05F8144u     /* bit 31 opens a list */
#define GFX_BLOCK_START 0xA05F8164u

/* Video RAM through its 32-bit view. */
#define VRAM32(address) REG32(0xA5000000u + (address))

/* The store queues, and the control registers that send them to the
   parameter area (area 4). */
#define STORE_QUEUE 0xE0000000u
#define QACR0 0xFF000038u
#define QACR1 0xFF00003Cu
#define QACR_PARAMETERS 0x10u

/* The Quarn: its RAM, its command window and its status register. */
#define QUARN_RAM32(offset) REG32(0xAA000000u + (offset))
#define QUARN_WINDOW 0xA9000000u
#define QUARN_STATUS 0xA8800074u
#define QUARN_COPY_DONE 0x01u

/* The second normal status word, through its mirror. */
#define STATUS_NORMAL_2 0xA25F6900u

#endif
