/* The profile set: the demo program playing the last edition's game state
   in system RAM, so that the shell's per-field hooks see versus games end,
   and a game image that carries the card and emblem artwork. What the
   script, the image builder and the host tests agree on. Shared by SH-4 and
   host code. */
#ifndef PROFILE_LAYOUT_H
#define PROFILE_LAYOUT_H

/* The edition's game state, as offsets into system RAM. */
#define PROFILE_MODE 0x243148u      /* the game mode word */
#define PROFILE_SCREEN 0x24313Cu    /* the screen word, 12 bytes before it */
#define PROFILE_JOINED 0x370C84u    /* a byte per side: 4 while a person plays it */
#define PROFILE_RECORDS 0x37E8B4u   /* side 1's fighter record; its fighter at +3 */
#define PROFILE_RECORD_STRIDE 104u
#define PROFILE_WINS 0x2925D0u      /* rounds won, a byte per side */
#define PROFILE_PART_TABLES 0x2DD3D8u /* per fighter 16 bytes: entry count, entries' address */
#define PROFILE_ENTRIES 0x2E0000u   /* the script's item entries, 12 bytes each */

/* The versus game the script plays again and again: both sides played by a
   person, fighter 3 against fighter 7; side 1 wins 2 rounds to 1. */
#define PROFILE_FIGHTER_1 3
#define PROFILE_FIGHTER_2 7
#define PROFILE_ITEMS 8             /* items per fighter, two at each of the four places */
#define PROFILE_CYCLE 600           /* fields a game takes, select screen to result */
#define PROFILE_FIGHT_AT 200        /* the fight starts (a versus with no rounds won) */
#define PROFILE_ROUNDS_AT 400       /* the rounds are won */
#define PROFILE_END_AT 420          /* the game has ended */

/* Game modes the front end reads. */
#define PROFILE_MODE_SELECT 2
#define PROFILE_MODE_VERSUS 9
#define PROFILE_MODE_ENDED 15

/* Where the image builder puts the card artwork's archive (clear of the
   header and the program), and its emblem table and pictures. */
#define PROFILE_ARCHIVE_AT 0x80000u
#define PROFILE_EMBLEM_TABLE 3282532u
#define PROFILE_EMBLEM_FILE_AT 0x322200u /* the spr_emb.bin header, after the table */

#endif
