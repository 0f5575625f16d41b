/* A game that does nothing but sleep, so that a board runs its fields
   quickly: the preview's walk is tested on it with a script that plays
   the game's part in RAM. */
void _start(void) __attribute__((section(".text.start"), noreturn));

void _start(void)
{
    for (;;)
        __asm__ volatile("sleep");
}
