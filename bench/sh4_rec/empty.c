/* Nothing but start-up and exit: its time under qemu-sh4 is qemu's own
   start-up, taken off the other workloads' times. */
#include "start.h"

const char workload_name[] = "empty";

u32 workload(void) { return 0; }
