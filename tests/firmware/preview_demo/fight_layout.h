/* The preview's demo set: the demo program playing, in system RAM, the way
   from the title to a fight as the cartridge edition with the Zamirel id
   keeps it, so that the preview board's walk reaches a fight on a game of
   our own. What the script and the host tests agree on. Shared by SH-4 and
   host code. */
#ifndef FIGHT_LAYOUT_H
#define FIGHT_LAYOUT_H

/* The edition's game state, as offsets into system RAM. */
#define FIGHT_MODE_WORD 0x1F3184u     /* the game mode word */
#define FIGHT_SELECT_TABLE 0x247B84u  /* the select screen's table, 12 bytes an entry */
#define FIGHT_CURSOR 0x31475Cu        /* the first player's cursor byte */
#define FIGHT_STAGE_WORD 0x241D2Cu
#define FIGHT_COUNTDOWN 0x241B78u
#define FIGHT_CAMERA_RECORD 0x30EAF8u

/* Game modes the walk reads. */
#define FIGHT_MODE_LOADING 0
#define FIGHT_MODE_TITLE 1
#define FIGHT_MODE_SELECT 2
#define FIGHT_MODE_FIGHT 9

/* Fields the loading takes between the select screen and the fight. */
#define FIGHT_LOADING_FIELDS 170

#endif
