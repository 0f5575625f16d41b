/* The synthetic boot firmware: finds out whether a cartridge or the DIMM
   board sits in the slot, asks the DIMM board for its information block,
   checks the game header through the ROM board's data port, copies the
   program into system RAM (through the data port, or by cartridge DMA when
   built with BOOT_BY_DMA) and jumps to the header's entry word. */
#include "boot_layout.h"
#include "boot_regs.h"
#include "cart_layout.h"
#include "fw.h"

#ifndef BOOT_BY_DMA
#define BOOT_BY_DMA 0
#endif

static volatile unsigned int dma_ended;

static void seek(unsigned int address)
{
    REG16(ROM_ADDRESS_HI) = ROM_AUTO_INCREMENT | ((address >> 16) & 0x7FFF);
    REG16(ROM_ADDRESS_LO) = address & 0xFFFF;
}

static unsigned int word_at(unsigned int address)
{
    seek(address);
    unsigned int low = REG16(ROM_DATA);
    return low | (unsigned int)REG16(ROM_DATA) << 16;
}

static int header_matches(void)
{
    static const char magic[] = CART_MAGIC;
    seek(CART_MAGIC_AT);
    for (int i = 0; i < CART_MAGIC_SIZE; i += 2) {
        unsigned int w = REG16(ROM_DATA);
        if ((w & 0xFF) != (unsigned char)magic[i] || (w >> 8) != (unsigned char)magic[i + 1])
            return 0;
    }
    return 1;
}

/* The information command answers at once: the DIMM board writes its block
   into RAM, sets its reply and raises its line, which is lowered again. */
static void ask_dimm(void)
{
    REG16(DIMM_COMMAND) = DIMM_INFORMATION;
    REG16(DIMM_CONTROL) = 0;
    for (int i = 0; i < 1000 && REG16(DIMM_CONTROL) != DIMM_CONTROL_RAISED; ++i) {
    }
    RAM32(BOOT_DIMM_REPLY) = REG16(DIMM_COMMAND);
    RAM32(BOOT_DIMM_INFO) = REG32(DIMM_INFO_WORD);
    REG16(DIMM_CONTROL) = DIMM_LOWER_LINE | DIMM_NO_COMMAND;
}

/* GCC 12's SH-4 back end (its T-bit combine pass) can drop the test of a
   value read through a volatile pointer against zero, and the read with it,
   leaving a branch on a stale T bit: `while (!flag)` becomes a loop on T
   alone. Hence the wait below compares with 1, and the copy stays out of
   line so that its length test is made on an argument. */
__attribute__((noinline)) static void copy_program(unsigned int from, unsigned int length, unsigned int to)
{
#if BOOT_BY_DMA
    REG16(ROM_DMA_HI) = (from >> 16) & 0x7FFF;
    REG16(ROM_DMA_LO) = from & 0xFFFF;
    REG32(CART_DMA_DESTINATION) = to;
    REG32(CART_DMA_LENGTH) = length;
    REG32(CART_DMA_DIRECTION) = 1;
    REG32(CART_DMA_ENABLE) = 1;
    REG32(MASK_LEVEL4_NORMAL) = CART_DMA_END;
    REG32(CART_DMA_START) = 1;
    while (dma_ended != 1) {
    }
    REG32(MASK_LEVEL4_NORMAL) = 0;
#else
    seek(from);
    for (unsigned int i = 0; i < length; i += 2)
        REG16(to + i) = REG16(ROM_DATA);
#endif
}

void fw_main(void)
{
    RAM32(BOOT_STAGE) = BOOT_STARTED;
    RAM32(BOOT_DIMM_INFO) = 0;
    RAM32(BOOT_DMA_ENDS) = 0;
    RAM32(BOOT_EXCEPTION) = 0;
    int dimm = REG16(DIMM_CONTROL) != DIMM_CONTROL_CARTRIDGE;
    RAM32(BOOT_MEDIA) = dimm ? BOOT_DIMM : BOOT_CARTRIDGE;
    if (dimm)
        ask_dimm();

    if (!header_matches()) {
        RAM32(BOOT_STAGE) = BOOT_BAD_HEADER;
        for (;;) {
        }
    }
    unsigned int entry = word_at(CART_ENTRY_AT);
    unsigned int from = word_at(CART_PROGRAM_AT);
    unsigned int length = word_at(CART_LENGTH_AT);
    unsigned int to = word_at(CART_LOAD_AT);
    RAM32(BOOT_ENTRY) = entry;
    RAM32(BOOT_LENGTH) = length;
    RAM32(BOOT_REGION) = word_at(CART_REGION_AT) & 0xFF;

    copy_program(from, length, to);
    RAM32(BOOT_STAGE) = BOOT_COPIED;
    ((void (*)(void))entry)();
    for (;;) {
    }
}

void fw_interrupt(void)
{
    if (REG32(STATUS_NORMAL) & CART_DMA_END) {
        REG32(STATUS_NORMAL) = CART_DMA_END; /* write 1 to clear */
        RAM32(BOOT_DMA_ENDS) += 1;
        dma_ended = 1;
    }
}

void fw_exception(void)
{
    RAM32(BOOT_EXCEPTION) = REG32(EXPEVT);
    for (;;) {
    }
}
