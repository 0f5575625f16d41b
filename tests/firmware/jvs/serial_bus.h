/* The serial bus's registers and the frame layout the JVS polling program
   uses to reach the serial-to-JVS bridge on port A. */
#ifndef SERIAL_BUS_H
#define SERIAL_BUS_H

#define SB_TABLE 0xA05F6C04u   /* command table address (physical) */
#define SB_TRIGGER 0xA05F6C10u /* 1: start a transfer at every VBLANK-out */
#define SB_ENABLE 0xA05F6C14u
#define SB_START 0xA05F6C18u   /* write 1 to start; reads 1 while busy */
#define SB_CONTROL 0xA05F6C80u /* bit 12: the VBLANK trigger is single-shot */
#define SB_DONE 0x1000u        /* normal status bit 12 */

/* Command table entry, word 0. */
#define SB_LAST 0x80000000u
#define SB_PORT(p) ((unsigned int)(p) << 16)
/* Frame header: command, recipient, sender, data words. */
#define SB_FRAME(command, words) ((command) | (0x20u << 8) | ((unsigned int)(words) << 24))

/* Bridge command 0x86 and the subcommands used here. */
#define BRIDGE_JVS 0x86
#define BRIDGE_SEND 0x17  /* empty a channel, send a packet, keep its reply */
#define BRIDGE_FETCH 0x15 /* the channel's replies */

/* A fetched channel frame: its header, 16 bytes beginning 0x16, then 0x00,
   the channel and 0x8E; the first record {0x01, 0x00, n, n reply bytes}
   starts at byte 23. */
#define CHANNEL_FIRST_RECORD 23

#define BACKUP_RAM 0xA0200000u

#endif
