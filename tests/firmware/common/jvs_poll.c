/* Polling the JVS I/O board through the serial bus. */
#include "jvs_poll.h"
#include "fw.h"

/* Builds a table of serial bus frames in system RAM, has the bus run it each field, and checks and
   unpacks the answers. A caller begins a table, adds send and fetch frames, arms polling once,
   then after each jvs_poll_done passes the entry number it got from an add call to jvs_reply, and
   that result to jvs_read_inputs. */
#define RAM8(offset) REG8(0x8C000000u + (offset))

const unsigned char jvs_input_request[JVS_INPUT_REQUEST_SIZE] = {0x20, 0x02, 0x02, 0x21, 0x02, 0x22, 0x08};

static unsigned int answer_place(const struct jvs_table *t, unsigned int entry) { return t->answers + 0x100 * entry; }

void jvs_table_begin(struct jvs_table *t, unsigned int table, unsigned int answers)
{
    t->table = table;
    t->answers = answers;
    t->end = table;
    /* Points at no frame yet, so add at least one before jvs_poll_every_field, which flags the
       word found here. */
    t->last_entry = table;
    t->entries = 0;
}

/* One frame to the bridge: command 0x86 with `length` data bytes. */
static unsigned int add_frame(struct jvs_table *t, const unsigned char *data, unsigned int length)
{
    /* Rounds up to whole words: 15 data bytes give 4 words, with the last byte zeroed, and the
       frame takes 12 + 16 = 28 bytes. */
    unsigned int words = (length + 3) / 4;
    unsigned int at = t->end;
    unsigned int k;
    t->last_entry = at;
    RAM32(at) = SB_PORT(0) | words;
    RAM32(at + 4) = 0x0C000000u + answer_place(t, t->entries);
    RAM32(at + 8) = SB_FRAME(BRIDGE_JVS, words);
    for (k = 0; k < 4 * words; ++k)
        RAM8(at + 12 + k) = k < length ? data[k] : 0;
    t->end = at + 12 + 4 * words;
    return t->entries++;
}

unsigned int jvs_add_send(struct jvs_table *t, unsigned int channel, const unsigned char *packet,
                          unsigned int length)
{
    unsigned char data[8 + 16];
    unsigned int k;
    for (k = 0; k < 8; ++k)
        data[k] = 0;
    data[0] = BRIDGE_SEND;
    data[5] = channel;
    data[6] = 1; /* node */
    data[7] = length;
    for (k = 0; k < length && k < 16; ++k)
        data[8 + k] = packet[k];
    /* k is now the number of packet bytes copied, at most 16. */
    return add_frame(t, data, 8 + k);
}

unsigned int jvs_add_fetch(struct jvs_table *t, unsigned int channel)
{
    unsigned char data[2] = {BRIDGE_FETCH, channel};
    return add_frame(t, data, 2);
}

void jvs_poll_every_field(struct jvs_table *t)
{
    /* Only the final frame may carry the end flag, so it is set here, once all frames are added
       and before the bus is enabled. */
    RAM32(t->last_entry) |= SB_LAST;
    REG32(SB_TABLE) = 0x0C000000u + t->table;
    REG32(SB_CONTROL) = 0; /* every VBLANK, not only the first */
    REG32(SB_TRIGGER) = 1;
    REG32(SB_ENABLE) = 1;
}

/* Out of line, so that the test of the status bit is not merged away (see
   the note in fw.h). */
__attribute__((noinline)) int jvs_poll_done(void)
{
    if (!(REG32(STATUS_NORMAL) & SB_DONE))
        return 0;
    REG32(STATUS_NORMAL) = SB_DONE; /* write 1 to clear */
    return 1;
}

const volatile unsigned char *jvs_reply(const struct jvs_table *t, unsigned int entry)
{
    unsigned int at = answer_place(t, entry);
    const volatile unsigned char *p;
    unsigned int n, k, sum = 0;
    if (RAM8(at + 4) != 0x16 || RAM8(at + CHANNEL_FIRST_RECORD) != 0x01)
        return 0;
    n = RAM8(at + CHANNEL_FIRST_RECORD + 2);
    p = &RAM8(at + CHANNEL_FIRST_RECORD + 3);
    if (n < 5 || p[0] != 0xE0 || p[1] != 0x00 || p[2] != n - 3)
        return 0;
    /* The sum leaves out the sync byte p[0] and the checksum itself, p[n - 1]. */
    for (k = 1; k + 1 < n; ++k)
        sum += p[k];
    return (sum & 0xFF) == p[n - 1] ? p : 0;
}

int jvs_read_inputs(const volatile unsigned char *r, struct jvs_inputs *in)
{
    /* Status, then reports: switches (1 + 5), coins (1 + 4), analog (1 + 16). */
    if (!r || r[2] != 1 + 6 + 5 + 17 + 1 || r[3] != 1 || r[4] != 1 || r[10] != 1 || r[15] != 1)
        return 0;
    in->system = r[5];
    in->player[0][0] = r[6];
    in->player[0][1] = r[7];
    in->player[1][0] = r[8];
    in->player[1][1] = r[9];
    in->coins[0] = (unsigned short)(r[11] << 8 | r[12]);
    in->coins[1] = (unsigned short)(r[13] << 8 | r[14]);
    return 1;
}
