/* What the busy program and the host code that runs it agree on: the
   counters it leaves in system RAM. Shared by SH-4 and host code. */
#ifndef BUSY_LAYOUT_H
#define BUSY_LAYOUT_H

/* Counters in system RAM (offsets from 0x8C000000), above the boot
   firmware's record. */
#define BUSY_FRAMES 0x300     /* frames rendered, at most one a field */
#define BUSY_ROUNDS 0x304     /* rounds of work done: world steps and transforms */
#define BUSY_CHECK 0x308      /* a running mix of the world and the transformed vertices */
#define BUSY_EXCEPTION 0x30C  /* EXPEVT of an unexpected exception, else 0 */

#endif
