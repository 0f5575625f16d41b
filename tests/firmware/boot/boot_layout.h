/* What the synthetic boot firmware leaves in system RAM for the tests, as
   offsets (SH-4 address 0x8C000000 + offset). Shared by the SH-4 program
   and the host tests. */
#ifndef BOOT_LAYOUT_H
#define BOOT_LAYOUT_H

#define BOOT_STAGE 0x100       /* how far it got: one of the stages below */
#define BOOT_MEDIA 0x104       /* BOOT_CARTRIDGE or BOOT_DIMM */
#define BOOT_ENTRY 0x108       /* the header's entry word */
#define BOOT_LENGTH 0x10C      /* the program length it copied */
#define BOOT_REGION 0x110      /* the header's region byte */
#define BOOT_DIMM_INFO 0x114   /* the DIMM's information word, 0 on a cartridge */
#define BOOT_DIMM_REPLY 0x118  /* the DIMM's command word after the information command */
#define BOOT_DMA_ENDS 0x11C    /* cartridge DMA end interrupts taken */
#define BOOT_EXCEPTION 0x120   /* EXPEVT of an unexpected exception */

#define BOOT_STARTED 1
#define BOOT_BAD_HEADER 2
#define BOOT_COPIED 3
#define BOOT_CARTRIDGE 1
#define BOOT_DIMM 2

#endif
