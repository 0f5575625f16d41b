/* Polls the JVS I/O board once a field through the serial bus, the way a
   game does: a command table in RAM sends identify, feature check and an
   input request (switches, coins, analog) to node 1 through the bridge and
   fetches the three reply channels. The bus runs the table at every
   VBLANK-out; at its completion interrupt the program checks the replies
   and writes the switch bytes and coin counts into backup RAM. */
#include "fw.h"
#include "jvs_layout.h"
#include "serial_bus.h"

#define RAM8(offset) REG8(0x8C000000u + (offset))

static const unsigned char identify[] = {0x10};
static const unsigned char features[] = {0x14};
/* Switches for 2 players of 2 bytes, 2 coin slots, 8 analog channels. */
static const unsigned char inputs[] = {0x20, 0x02, 0x02, 0x21, 0x02, 0x22, 0x08};

static const unsigned char maker[] = "ZARN ENTERPRISES,LTD.;I/O BD JVS;";
static const unsigned char feature_list[] = {0x01, 0x02, 0x0D, 0x00, 0x02, 0x02, 0x00, 0x00, 0x03,
                                             0x08, 0x10, 0x00, 0x12, 0x06, 0x00, 0x00, 0x00};

static unsigned int table_end;
static unsigned int last_entry;
static unsigned int entries;

static unsigned int answer_place(unsigned int entry) { return JVS_ANSWERS + 0x100 * entry; }

/* One frame to the bridge: command 0x86 with `length` data bytes. */
static void add_frame(const unsigned char *data, unsigned int length)
{
    unsigned int words = (length + 3) / 4;
    unsigned int at = table_end;
    unsigned int k;
    last_entry = at;
    RAM32(at) = SB_PORT(0) | words;
    RAM32(at + 4) = 0x0C000000u + answer_place(entries);
    RAM32(at + 8) = SB_FRAME(BRIDGE_JVS, words);
    for (k = 0; k < 4 * words; ++k)
        RAM8(at + 12 + k) = k < length ? data[k] : 0;
    table_end = at + 12 + 4 * words;
    ++entries;
}

static void add_send(unsigned int channel, const unsigned char *packet, unsigned int length)
{
    unsigned char data[8 + 16];
    unsigned int k;
    for (k = 0; k < 8; ++k)
        data[k] = 0;
    data[0] = BRIDGE_SEND;
    data[5] = channel;
    data[6] = 1; /* node */
    data[7] = length;
    for (k = 0; k < length; ++k)
        data[8 + k] = packet[k];
    add_frame(data, 8 + length);
}

static void add_fetch(unsigned int channel)
{
    unsigned char data[2] = {BRIDGE_FETCH, channel};
    add_frame(data, 2);
}

/* The reply packet of a fetched channel's first record, or 0 when the
   channel held none or the packet is not well-formed. */
static const volatile unsigned char *reply_of(unsigned int entry)
{
    unsigned int at = answer_place(entry);
    const volatile unsigned char *p;
    unsigned int n, k, sum = 0;
    if (RAM8(at + 4) != 0x16 || RAM8(at + CHANNEL_FIRST_RECORD) != 0x01)
        return 0;
    n = RAM8(at + CHANNEL_FIRST_RECORD + 2);
    p = &RAM8(at + CHANNEL_FIRST_RECORD + 3);
    if (n < 5 || p[0] != 0xE0 || p[1] != 0x00 || p[2] != n - 3)
        return 0;
    for (k = 1; k + 1 < n; ++k)
        sum += p[k];
    return (sum & 0xFF) == p[n - 1] ? p : 0;
}

static int same(const volatile unsigned char *p, const unsigned char *q, unsigned int n)
{
    unsigned int k;
    for (k = 0; k < n; ++k)
        if (p[k] != q[k])
            return 0;
    return 1;
}

static void record_poll(void)
{
    unsigned int poll = RAM32(JVS_POLLS) + 1;
    unsigned int slot = (poll - 1) % JVS_RECORDS;
    unsigned int checks = 0, k;
    unsigned int words[4] = {poll, 0, 0, 0};
    unsigned char *bytes = (unsigned char *)words;
    const volatile unsigned char *r;

    /* Entries 0-2 send, 3-5 fetch channels 0-2. */
    r = reply_of(3);
    if (r && r[3] == 1 && r[4] == 1 && same(r + 5, maker, sizeof maker - 1))
        checks |= JVS_OK_IDENTIFY;
    r = reply_of(4);
    if (r && r[3] == 1 && r[4] == 1 && same(r + 5, feature_list, sizeof feature_list))
        checks |= JVS_OK_FEATURES;
    r = reply_of(5);
    /* Status, then reports: switches (1 + 5), coins (1 + 4), analog (1 + 16). */
    if (r && r[2] == 1 + 6 + 5 + 17 + 1 && r[3] == 1 && r[4] == 1 && r[10] == 1 && r[15] == 1) {
        checks |= JVS_OK_INPUTS;
        for (k = 0; k < 5; ++k)
            bytes[JVS_REC_SYSTEM + k] = r[5 + k];
        bytes[JVS_REC_COIN1] = r[12];
        bytes[JVS_REC_COIN1 + 1] = r[11];
        bytes[JVS_REC_COIN2] = r[14];
        bytes[JVS_REC_COIN2 + 1] = r[13];
        for (k = 0; k < 8 && r[16 + 2 * k] == 0x80 && r[17 + 2 * k] == 0x00; ++k) {
        }
        if (k == 8)
            checks |= JVS_OK_ANALOG;
    }
    bytes[JVS_REC_CHECKS] = checks;
    for (k = 0; k < 4; ++k) {
        REG32(BACKUP_RAM + JVS_RECORD_SIZE * slot + 4 * k) = words[k];
        RAM32(JVS_MIRROR + (JVS_RECORD_SIZE * slot + 4 * k) % 0x1000) = words[k];
    }
    RAM32(JVS_POLLS) = poll;
}

void fw_main(void)
{
    RAM32(JVS_POLLS) = 0;
    RAM32(JVS_EXCEPTION) = 0;
    table_end = JVS_TABLE;
    entries = 0;
    add_send(0, identify, sizeof identify);
    add_send(1, features, sizeof features);
    add_send(2, inputs, sizeof inputs);
    add_fetch(0);
    add_fetch(1);
    add_fetch(2);
    RAM32(last_entry) |= SB_LAST;

    REG32(SB_TABLE) = 0x0C000000u + JVS_TABLE;
    REG32(SB_CONTROL) = 0; /* every VBLANK, not only the first */
    REG32(SB_TRIGGER) = 1;
    REG32(SB_ENABLE) = 1;
    REG32(MASK_LEVEL4_NORMAL) = SB_DONE;

    /* An idle loop rather than SLEEP, which would keep the board running
       past the end of a field until an interrupt comes. */
    for (;;) {
    }
}

void fw_interrupt(void)
{
    if (REG32(INTEVT) == INTEVT_IRL4 && (REG32(STATUS_NORMAL) & SB_DONE)) {
        REG32(STATUS_NORMAL) = SB_DONE;
        record_poll();
    }
}

void fw_exception(void)
{
    RAM32(JVS_EXCEPTION) = REG32(EXPEVT);
    for (;;) {
    }
}
