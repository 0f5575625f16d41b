/* Display-list submission shared by the synthetic SH-4 programs: the
   graphics chip's registers they use, the windows they write through, and
   the steps every frame takes: lay out the list memory, open a list, send
   32-byte parameter blocks through the store queues, wait for a list's end
   and start the render. */
#ifndef DISPLAY_LIST_H
#define DISPLAY_LIST_H

/* Graphics core registers (uncached). */
#define GFX_INTAKE_RESET 0xA05F8008u  /* bit 0: the intake forgets where it was */
#define GFX_RENDER_START 0xA05F8014u
#define GFX_PARAM_BASE 0xA05F8020u    /* bits 20-23: where the background plane's tag points into */
#define GFX_REGION_ARRAY 0xA05F802Cu
#define GFX_BORDER 0xA05F8040u
#define GFX_SHADOW 0xA05F8074u        /* bits 0-7: the intensity a shadowed pixel keeps, of 256 */
#define GFX_BG_DEPTH 0xA05F8088u      /* the background plane's depth, a float */
#define GFX_BG_TAG 0xA05F808Cu        /* the background plane: where, its vertex size, shadowed */
#define GFX_OBJECT_LISTS 0xA05F8124u  /* base of the object lists, the list's key */
#define GFX_PARAM_START 0xA05F8128u
#define GFX_TILES 0xA05F813Cu
#define GFX_LIST_SIZES 0xA05F8140u
#define GFX_LIST_INIT 0xA05F8144u     /* bit 31 opens a list */
#define GFX_BLOCK_START 0xA05F8164u

/* Video RAM through its 32-bit view (list memory, the background plane)
   and its 64-bit view, the layout textures are read in. */
#define VRAM32(address) REG32(0xA5000000u + (address))
#define VRAM64_16(offset) REG16(0xA4000000u + (offset))

/* The store queues, and the control registers that send them to the
   parameter area (area 4). */
#define STORE_QUEUE 0xE0000000u
#define QACR0 0xFF000038u
#define QACR1 0xFF00003Cu
#define QACR_PARAMETERS 0x10u

/* The second normal status word, through its mirror. */
#define STATUS_NORMAL_2 0xA25F6900u

/* End-of-list bits of the lists in the normal status word, and the three
   render-done bits. */
#define EOL_OPAQUE 0x080u
#define EOL_OPAQUE_VOLUME 0x100u
#define EOL_TRANSLUCENT 0x200u
#define RENDER_DONE_BITS 0x7u

/* Parameter control words: the parameter type in bits 29-31, the list type
   in bits 24-26 of a header, bit 28 ends a strip. */
#define PARA_END_OF_LIST 0x00000000u
#define PARA_POLYGON 0x80000000u
#define PARA_SPRITE 0xA0000000u
#define PARA_VERTEX 0xE0000000u
#define PARA_LAST_VERTEX 0xF0000000u
#define LIST_OPAQUE (0u << 24)
#define LIST_OPAQUE_VOLUME (1u << 24)
#define LIST_TRANSLUCENT (2u << 24)

/* Where the list memory lies, as 32-bit view addresses of video RAM, and
   how the screen is cut into 32 x 32 tiles. `list_sizes` is the list-sizes
   register: per list type, in the order opaque, opaque volume, translucent,
   translucent volume, a 2-bit field n giving 16 << n bytes per tile, 0 for
   a type the frame does not use. */
struct dl_layout {
    unsigned object_lists;
    unsigned regions;
    unsigned param_start;
    unsigned block_start;
    unsigned columns;
    unsigned rows;
    unsigned list_sizes;
};

/* Points the store queues at the parameter area, writes one region-array
   entry per tile (row by row, each naming its tile's blocks of the list
   types in use) and sets the list registers. */
void dl_setup(const struct dl_layout *layout);
/* Makes the intake start afresh and opens a list. */
void dl_open_list(void);
/* One 32-byte parameter block through a store queue. */
void dl_send(const unsigned *block);
/* The same for a block given word by word. */
void dl_send_words(unsigned w0, unsigned w1, unsigned w2, unsigned w3, unsigned w4, unsigned w5, unsigned w6,
                   unsigned w7);
/* Spins until the word has one of the bits: 1, or 0 when the wait runs out. */
int dl_wait(volatile unsigned *word, unsigned bits);
/* Clears the bits in both normal status words; returns those that were set. */
unsigned dl_take_status(unsigned bits);

#endif
