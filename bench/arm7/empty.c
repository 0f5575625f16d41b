/* Benchmark baseline: starts and exits, to measure qemu-arm's own start-up. */
#include "suite.h"

int suite_main(void)
{
    return 0;
}
