/* Benchmark workload: integer code of another kind: table-driven CRC-32,
   block copies, sorting with recursion and calls through pointers. Prints
   a checksum. */
#include "suite.h"

/* Fills the CRC table and a byte buffer, then in each round checksums the buffer, copies it in
   shuffled blocks, alters one byte and sorts fresh numbers, folding the results into one hash. The
   seed is fixed, so each run does the same work and prints the same hash. */
#define ROUNDS 300
#define BYTES 16384
#define ITEMS 2000

static u32 crc_table[256];
static unsigned char bytes[BYTES];
static unsigned char copy[BYTES];
static i32 items[ITEMS];

typedef struct {
    u32 w[8];
} Block;

static u32 seed = 99;
static u32 next_random(void)
{
    seed = seed * 1664525u + 1013904223u;
    return seed;
}

static u32 crc32(const unsigned char* p, unsigned n)
{
    u32 crc = 0xFFFFFFFFu;
    while (n--)
        crc = crc_table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

static int less(i32 a, i32 b) { return a < b; }
static int greater(i32 a, i32 b) { return a > b; }

static void sort(i32* a, int lo, int hi, int (*before)(i32, i32))
{
    while (lo < hi) {
        i32 pivot = a[(lo + hi) / 2];
        int i = lo, j = hi;
        while (i <= j) {
            /* The comparison is strict, so both scans stop at a value equal to the pivot and need
               no bounds check. */
            while (before(a[i], pivot))
                ++i;
            while (before(pivot, a[j]))
                --j;
            if (i <= j) {
                i32 t = a[i];
                a[i] = a[j];
                a[j] = t;
                ++i;
                --j;
            }
        }
        /* Recursing into the smaller part and looping on the larger keeps the stack shallow: about
           11 levels at most for 2000 items. */
        if (j - lo < hi - i) {
            sort(a, lo, j, before);
            lo = i;
        } else {
            sort(a, i, hi, before);
            hi = j;
        }
    }
}

int suite_main(void)
{
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crc_table[i] = c;
    }
    for (int i = 0; i < BYTES; ++i)
        bytes[i] = (unsigned char)(next_random() >> 24);

    u32 hash = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        hash ^= crc32(bytes, BYTES);
        /* Block copies: the compiler moves each 32-byte block with LDM/STM. */
        Block* from = (Block*)bytes;
        Block* to = (Block*)copy;
        /* There are 16384 / 32 = 512 blocks, and 7 is odd, so each target block is written exactly
           once. Block 100 goes to 700 & 511 = 188. */
        for (int i = 0; i < BYTES / (int)sizeof(Block); ++i)
            to[(i * 7) & (BYTES / (int)sizeof(Block) - 1)] = from[i];
        /* Feeds the copy back into the source, so the next round's CRC depends on it. */
        bytes[round] ^= copy[BYTES - 1 - round];

        for (int i = 0; i < ITEMS; ++i)
            items[i] = (i32)next_random();
        sort(items, 0, ITEMS - 1, round & 1 ? greater : less);
        hash = hash * 31 + (u32)items[ITEMS / 3];
    }
    put_str("integer ");
    put_hex(hash);
    put_char('\n');
    return 0;
}
