/* What the synthetic game, the set builders, the synthetic BIOS and the
   host tests agree on: the game header in the first bytes of the game
   image, where the builders put the program, the markers in the data
   chips, and the result words the game leaves in system RAM. Shared by
   SH-4 and host code. */
#ifndef CART_LAYOUT_H
#define CART_LAYOUT_H

/* The header, as byte offsets into the game image (little-endian words). */
#define CART_MAGIC_AT 0x000      /* 16 bytes: CART_MAGIC */
#define CART_MAGIC "SYNTHETIC GAME  "
#define CART_MAGIC_SIZE 16
#define CART_ENTRY_AT 0x420      /* the address the firmware jumps to */
#define CART_REGION_AT 0x428     /* region bits the firmware check reads */
#define CART_PROGRAM_AT 0x430    /* image offset of the program */
#define CART_LENGTH_AT 0x434     /* program length in bytes */
#define CART_LOAD_AT 0x438       /* SH-4 address the program is copied to */
#define CART_HEADER_SIZE 0x440

/* Where the builders put the program and where it runs: linked to run from
   system RAM, above the first 1 MB that firmware and the DIMM board use. */
#define CART_PROGRAM_OFFSET 0x1000
#define CART_LOAD_ADDRESS 0x8C100000u

/* Every data chip starts with CART_MARKER_SIZE marker bytes, byte j of chip
   k (k counted from 1 in the layout's rows after the program chip) being
   (k * 17 + j) & 0xFF; the rest of the chip is 0xFF. */
#define CART_MARKER_SIZE 16

/* The game's result words, as offsets into system RAM. */
#define GAME_SIGNATURE 0x200
#define GAME_SIGNATURE_VALUE 0x5A4B4741u
#define GAME_TURNS 0x204         /* turns of its main loop */

#endif
