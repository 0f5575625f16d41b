// The process entry: the process goes to SDL_main, which never returns from a normal quit.
#include "app/shell.h"

int main(int argc, char** argv) { return SDL_main(argc, argv); }
