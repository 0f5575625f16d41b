/* Runs a program's assembly cases and prints their records. */
#include "suite.h"

u32* cases(u32* records);

#define RECORD_WORDS 65536
static u32 records[RECORD_WORDS];

int suite_main(void)
{
    u32* end = cases(records);
    if (end > records + RECORD_WORDS) {
        put_str("the cases overran the record buffer\n");
        return 1;
    }
    print_records(records, end);
    return 0;
}
