/* Polls the JVS I/O board once a field through the serial bus, the way a
   game does: a command table in RAM sends identify, feature check and an
   input request (switches, coins, analog) to node 1 through the bridge and
   fetches the three reply channels. The bus runs the table at every
   VBLANK-out; at its completion interrupt the program checks the replies
   and writes the switch bytes and coin counts into backup RAM. */
#include "fw.h"
#include "jvs_layout.h"
#include "jvs_poll.h"

static const unsigned char identify[] = {0x10};
static const unsigned char features[] = {0x14};

static const unsigned char maker[] = "ZARN ENTERPRISES,LTD.;I/O BD JVS;";
static const unsigned char feature_list[] = {0x01, 0x02, 0x0D, 0x00, 0x02, 0x02, 0x00, 0x00, 0x03,
                                             0x08, 0x10, 0x00, 0x12, 0x06, 0x00, 0x00, 0x00};

static struct jvs_table table;
static unsigned int fetch_identify, fetch_features, fetch_inputs;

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
    struct jvs_inputs in;

    r = jvs_reply(&table, fetch_identify);
    if (r && r[3] == 1 && r[4] == 1 && same(r + 5, maker, sizeof maker - 1))
        checks |= JVS_OK_IDENTIFY;
    r = jvs_reply(&table, fetch_features);
    if (r && r[3] == 1 && r[4] == 1 && same(r + 5, feature_list, sizeof feature_list))
        checks |= JVS_OK_FEATURES;
    r = jvs_reply(&table, fetch_inputs);
    if (jvs_read_inputs(r, &in)) {
        checks |= JVS_OK_INPUTS;
        bytes[JVS_REC_SYSTEM] = in.system;
        bytes[JVS_REC_P1] = in.player[0][0];
        bytes[JVS_REC_P1 + 1] = in.player[0][1];
        bytes[JVS_REC_P2] = in.player[1][0];
        bytes[JVS_REC_P2 + 1] = in.player[1][1];
        bytes[JVS_REC_COIN1] = in.coins[0] & 0xFF;
        bytes[JVS_REC_COIN1 + 1] = in.coins[0] >> 8;
        bytes[JVS_REC_COIN2] = in.coins[1] & 0xFF;
        bytes[JVS_REC_COIN2 + 1] = in.coins[1] >> 8;
        for (k = 0; k < 8 && r[JVS_INPUT_ANALOG + 2 * k] == 0x80 && r[JVS_INPUT_ANALOG + 1 + 2 * k] == 0x00; ++k) {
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
    jvs_table_begin(&table, JVS_TABLE, JVS_ANSWERS);
    jvs_add_send(&table, 0, identify, sizeof identify);
    jvs_add_send(&table, 1, features, sizeof features);
    jvs_add_send(&table, 2, jvs_input_request, JVS_INPUT_REQUEST_SIZE);
    fetch_identify = jvs_add_fetch(&table, 0);
    fetch_features = jvs_add_fetch(&table, 1);
    fetch_inputs = jvs_add_fetch(&table, 2);
    jvs_poll_every_field(&table);
    REG32(MASK_LEVEL4_NORMAL) = SB_DONE;

    /* An idle loop rather than SLEEP, which would keep the board running
       past the end of a field until an interrupt comes. */
    for (;;) {
    }
}

void fw_interrupt(void)
{
    if (REG32(INTEVT) == INTEVT_IRL4 && jvs_poll_done())
        record_poll();
}

void fw_exception(void)
{
    RAM32(JVS_EXCEPTION) = REG32(EXPEVT);
    for (;;) {
    }
}
