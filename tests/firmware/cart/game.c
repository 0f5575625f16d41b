/* The synthetic game program: copied into system RAM by the firmware and
   entered at its first instruction. It leaves its signature where the tests
   look and then counts the turns of its loop. It relies on nothing of the
   firmware's but the stack. */
#include "cart_layout.h"
#include "fw.h"

void _start(void) __attribute__((section(".text.start"), noreturn));

void _start(void)
{
    RAM32(GAME_SIGNATURE) = GAME_SIGNATURE_VALUE;
    RAM32(GAME_TURNS) = 0;
    for (;;)
        RAM32(GAME_TURNS) += 1;
}
