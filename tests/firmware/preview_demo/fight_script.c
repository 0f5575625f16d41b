/* The preview demo's game state: called by the demo program once a field,
   it answers a player's inputs as the game does on the way to a fight: a
   coin and Start leave the title for the select screen, Punch there picks
   the fighter, the loading follows, then a fight that goes on for good. */
#include "demo_layout.h"
#include "fight_layout.h"
#include "fw.h"

#define SW_START 0x8000u /* player 1's first switch byte, in bits 8-15 */
#define SW_PUNCH 0x0200u

/* In RAM with the rest of the game, so the board's saved states keep it. */
static unsigned mode = FIGHT_MODE_TITLE;
static unsigned loading;

void fight_script(unsigned frame)
{
    unsigned sw = RAM32(DEMO_SWITCHES);
    (void)frame;
    if (mode == FIGHT_MODE_TITLE && (RAM32(DEMO_COINS) & 0xFFFFu) && (sw & SW_START)) {
        mode = FIGHT_MODE_SELECT;
    } else if (mode == FIGHT_MODE_SELECT && (sw & SW_PUNCH)) {
        mode = FIGHT_MODE_LOADING;
        loading = 0;
    } else if (mode == FIGHT_MODE_LOADING && ++loading >= FIGHT_LOADING_FIELDS) {
        mode = FIGHT_MODE_FIGHT;
    }
    RAM32(FIGHT_MODE_WORD) = mode;
}
