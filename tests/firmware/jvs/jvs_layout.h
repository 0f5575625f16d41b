/* What the JVS polling program and the host tests that run it agree on:
   where it keeps its command table, answers and counters in system RAM, and
   the record it writes into backup RAM after every poll. Shared by the SH-4
   program and the host tests. */
#ifndef JVS_LAYOUT_H
#define JVS_LAYOUT_H

/* Offsets into system RAM (SH-4 address 0x8C000000 + offset). */
#define JVS_POLLS 0x100     /* polls completed */
#define JVS_EXCEPTION 0x104 /* EXPEVT of an unexpected exception, else 0 */
#define JVS_TABLE 0x1000    /* the command table */
#define JVS_ANSWERS 0x2000  /* one 256-byte answer place per table entry */
#define JVS_MIRROR 0x4000   /* the backup RAM records, also kept here */

/* Backup RAM: poll n (from 1) writes record (n - 1) mod JVS_RECORDS. */
#define JVS_RECORD_SIZE 16
#define JVS_RECORDS 2048
#define JVS_REC_POLL 0     /* u32: the poll's number */
#define JVS_REC_SYSTEM 4   /* the system switch byte */
#define JVS_REC_P1 5       /* player 1's two switch bytes */
#define JVS_REC_P2 7       /* player 2's two switch bytes */
#define JVS_REC_CHECKS 9   /* JVS_OK_* bits of what matched */
#define JVS_REC_COIN1 10   /* u16: slot 1's coin count */
#define JVS_REC_COIN2 12   /* u16: slot 2's coin count */

#define JVS_OK_IDENTIFY 0x01 /* the identify reply names the I/O board */
#define JVS_OK_FEATURES 0x02 /* the feature check lists its functions */
#define JVS_OK_INPUTS 0x04   /* the input reply is well-formed */
#define JVS_OK_ANALOG 0x08   /* all eight analog channels are centred */
#define JVS_OK_ALL 0x0F

/* The completion interrupt (normal status bit 12) is taken at IRL level 4. */
#define JVS_DONE_LEVEL 4

#endif
