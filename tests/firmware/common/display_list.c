/* Display-list submission shared by the synthetic SH-4 programs. */
#include "display_list.h"
#include "fw.h"

#define WAIT_LIMIT 100000u

/* A tile's block of one list type, or the empty pointer for a type without
   blocks. Out of line: inlined into the loop below, the SH-4 gcc here
   dropped the test of `step` and branched on a stale T bit (see fw.h). */
__attribute__((noinline)) static unsigned block_of(unsigned first, unsigned step, unsigned tile)
{
    if (!step)
        return 0x80000000u;
    return first + step * tile;
}

void dl_setup(const struct dl_layout *layout)
{
    unsigned tiles = layout->columns * layout->rows;
    unsigned first[4], step[4];
    unsigned at = layout->object_lists, type, x, y, t = 0;

    REG32(QACR0) = QACR_PARAMETERS;
    REG32(QACR1) = QACR_PARAMETERS;

    /* The object lists hold each type's blocks for every tile, one type
       after the other. */
    for (type = 0; type < 4; ++type) {
        unsigned size = (layout->list_sizes >> (4 * type)) & 3;
        step[type] = size ? 16u << size : 0;
        first[type] = at;
        at += tiles * step[type];
    }
    /* A layout has at least one tile, so the loops test at their end: the
       SH-4 gcc here dropped the entry test of a loop bounded by a value
       read from memory (see fw.h). */
    y = 0;
    do {
        x = 0;
        do {
            unsigned entry = layout->regions + 20 * t;
            VRAM32(entry) = (y << 8) | (x << 2) | (t + 1 == tiles ? 0x80000000u : 0);
            for (type = 0; type < 4; ++type)
                VRAM32(entry + 4 + 4 * type) = block_of(first[type], step[type], t);
            ++t;
        } while (++x < layout->columns);
    } while (++y < layout->rows);
    REG32(GFX_REGION_ARRAY) = layout->regions;
    REG32(GFX_OBJECT_LISTS) = layout->object_lists;
    REG32(GFX_PARAM_START) = layout->param_start;
    REG32(GFX_BLOCK_START) = layout->block_start;
    REG32(GFX_TILES) = ((layout->rows - 1) << 16) | (layout->columns - 1);
    REG32(GFX_LIST_SIZES) = layout->list_sizes;
}

void dl_open_list(void)
{
    REG32(GFX_INTAKE_RESET) = 1;
    REG32(GFX_LIST_INIT) = 0x80000000u;
}

void dl_send(const unsigned *block)
{
    volatile unsigned *sq = (volatile unsigned *)STORE_QUEUE;
    unsigned i;
    for (i = 0; i < 8; ++i)
        sq[i] = block[i];
    __asm__ volatile("pref @%0" : : "r"(sq) : "memory");
}

void dl_send_words(unsigned w0, unsigned w1, unsigned w2, unsigned w3, unsigned w4, unsigned w5, unsigned w6,
                   unsigned w7)
{
    unsigned b[8];
    b[0] = w0; b[1] = w1; b[2] = w2; b[3] = w3;
    b[4] = w4; b[5] = w5; b[6] = w6; b[7] = w7;
    dl_send(b);
}

int dl_wait(volatile unsigned *word, unsigned bits)
{
    unsigned n;
    for (n = 0; n < WAIT_LIMIT; ++n)
        if (*word & bits)
            return 1;
    return 0;
}

/* Kept out of line: inlined, the SH-4 gcc here merges the caller's test of
   the result into the `and #imm` that made it, which leaves T as it was,
   and branches on a stale T bit. */
__attribute__((noinline)) unsigned dl_take_status(unsigned bits)
{
    unsigned got = REG32(STATUS_NORMAL) & bits;
    REG32(STATUS_NORMAL) = got;
    REG32(STATUS_NORMAL_2) = got;
    return got;
}
