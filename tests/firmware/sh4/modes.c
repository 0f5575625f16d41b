/* Prints what modes.S stores: addressing modes, branches with their delay
   slots, and the moves of GBR and the system registers. */
#include "sys.h"

int addressing(u32* out, const unsigned char* pattern, unsigned char* scratch);
int branches(u32* out);
int control(u32* out, u32* scratch);

static u32 out[256];
static u32 pattern[64];
static u32 scratch[512];

static void show(const char* name, int count)
{
    for (int i = 0; i < count; ++i) {
        line_begin(name);
        put_char(' ');
        put_dec(i);
        field(out[i]);
        line_end();
    }
}

int test_main(void)
{
    unsigned char* p = (unsigned char*)pattern;
    for (int i = 0; i < 256; ++i)
        p[i] = (unsigned char)(i * 0x9D + 0x35);
    show("addressing", addressing(out, p, (unsigned char*)scratch));
    show("branches", branches(out));
    show("control", control(out, scratch));
    return 0;
}
