/* The profile set's game state: called by the demo program once a field, it
   lays out the state the last edition keeps in RAM for a versus game: the
   select screen, the fight, the rounds won and the end, over and over. */
#include "fw.h"
#include "profile_layout.h"

#define RAM8(offset) REG8(0x8C000000u + (offset))

static void item_tables(void)
{
    static const int fighters[2] = {PROFILE_FIGHTER_1, PROFILE_FIGHTER_2};
    unsigned i, s;
    for (i = 0; i < PROFILE_ITEMS; ++i) {
        unsigned at = PROFILE_ENTRIES + 12u * i;
        RAM8(at) = (unsigned char)(i / 2); /* the place: head, face, upper, lower body */
        RAM8(at + 1) = 0;
        RAM32(at + 4) = 0x100u + i;          /* a texture: the entry is in use */
    }
    for (s = 0; s < 2; ++s) {
        unsigned table = PROFILE_PART_TABLES + 16u * (unsigned)fighters[s];
        RAM32(table) = PROFILE_ITEMS;
        RAM32(table + 4) = 0x0C000000u | PROFILE_ENTRIES;
        RAM8(PROFILE_RECORDS + PROFILE_RECORD_STRIDE * s + 3) = (unsigned char)fighters[s];
        RAM8(PROFILE_JOINED + s) = 4;
    }
}

void profile_script(unsigned frame)
{
    unsigned t = frame % PROFILE_CYCLE;
    item_tables();
    RAM32(PROFILE_SCREEN) = 3;
    if (t < PROFILE_FIGHT_AT) {
        RAM32(PROFILE_MODE) = PROFILE_MODE_SELECT;
        RAM8(PROFILE_WINS) = 0;
        RAM8(PROFILE_WINS + 1) = 0;
    } else if (t < PROFILE_ROUNDS_AT) {
        RAM32(PROFILE_MODE) = PROFILE_MODE_VERSUS;
    } else {
        RAM8(PROFILE_WINS) = 2;
        RAM8(PROFILE_WINS + 1) = 1;
        RAM32(PROFILE_MODE) = t < PROFILE_END_AT ? PROFILE_MODE_VERSUS : PROFILE_MODE_ENDED;
    }
}
