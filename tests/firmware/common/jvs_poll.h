/* Polling the JVS I/O board the way a game does, shared by the synthetic
   SH-4 programs: a command table in system RAM whose frames go to the
   serial-to-JVS bridge on port A of the serial bus, each sending a packet
   to node 1 (its reply kept in a channel) or fetching a channel's replies.
   The bus runs the table at every VBLANK-out and then raises its completion
   interrupt, normal status bit 12, which the program takes at level 4. */
#ifndef JVS_POLL_H
#define JVS_POLL_H

/* The serial bus's registers. */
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

/* A table being built: where it and its answers lie (offsets into system
   RAM; each entry's answer gets 256 bytes), how far it has got. */
struct jvs_table {
    unsigned int table;
    unsigned int answers;
    unsigned int end;
    unsigned int last_entry;
    unsigned int entries;
};

void jvs_table_begin(struct jvs_table *t, unsigned int table, unsigned int answers);
/* Both return the entry's number, which names its answer. */
unsigned int jvs_add_send(struct jvs_table *t, unsigned int channel, const unsigned char *packet,
                          unsigned int length);
unsigned int jvs_add_fetch(struct jvs_table *t, unsigned int channel);
/* Ends the table and has the bus run it at every VBLANK-out. The caller
   unmasks SB_DONE. */
void jvs_poll_every_field(struct jvs_table *t);
/* In the interrupt handler: 1 when the bus has completed a run (the status
   bit is then cleared). */
int jvs_poll_done(void);
/* The reply packet (sync byte first) of a fetch entry's first record, or 0
   when the channel held none or the packet is not well-formed. */
const volatile unsigned char *jvs_reply(const struct jvs_table *t, unsigned int entry);

/* The input request: switches for 2 players of 2 bytes, 2 coin slots, 8
   analog channels. */
#define JVS_INPUT_REQUEST_SIZE 7
extern const unsigned char jvs_input_request[JVS_INPUT_REQUEST_SIZE];
/* Where its reply holds the analog report's channels, 2 bytes each. */
#define JVS_INPUT_ANALOG 16

/* The switches and coin slots of an input reply: the system byte, each
   player's two switch bytes, each slot's 16-bit coin word (its condition
   in the top two bits, the count below). */
struct jvs_inputs {
    unsigned char system;
    unsigned char player[2][2];
    unsigned short coins[2];
};
#define JVS_COIN_COUNT 0x3FFFu
/* 1 when the reply to jvs_input_request is well-formed; then `in` is filled. */
int jvs_read_inputs(const volatile unsigned char *reply, struct jvs_inputs *in);

#endif
