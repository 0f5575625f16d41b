// The cartridge DMA channel: start and stop, the chunked transfer from the
// ROM board and its end interrupt.
#include "board/cart_dma.h"

#include "board/board.h"

#include <algorithm>
#include <cstring>

namespace orvex2::cart_dma {

namespace {

uint32_t& reg(Board& b, uint32_t address) { return *b.tamsel.value_of(address); }

int chunk_delay(uint32_t remaining) { return static_cast<int>(std::min(remaining, kChunk)) * kCyclesPerByte; }

// The 0x0C-0x0F system RAM windows (and their P0-P3 mirrors) take a run as
// one block; everything else sees every word through the bus.
uint8_t* ram_block(Board& b, uint32_t a, uint32_t m)
{
    uint32_t region = (a >> 24) & 0x1F;
    uint32_t offset = a & 0x1FFFFFF;
    if (a > 0xDFFFFFFF || region <= 0x0B || (a & 0x10000000) || uint64_t{offset} + m > kSystemRamSize)
        return nullptr;
    return b.system_ram.data() + offset;
}

void deliver(Board& b, uint32_t a, const RomBoard::DmaRun& run)
{
    const uint32_t m = run.length;
    const bool fill = run.kind == RomBoard::DmaRun::kFill;
    if (uint8_t* to = ram_block(b, a, m)) {
        if (fill)
            std::memset(to, 0xFF, m);
        else
            std::memcpy(to, run.bytes, m);
        b.cpu.notify_write(a, m);
        return;
    }
    // A run that does not end on a word boundary ends its last word with
    // zeros rather than read past it.
    for (uint32_t off = 0; off < m; off += 4) {
        uint32_t word = 0;
        for (uint32_t k = 0; k < 4 && off + k < m; ++k)
            word |= uint32_t{fill ? uint8_t{0xFF} : run.bytes[off + k]} << (8 * k);
        b.write32(a + off, word);
    }
}

} // namespace

void install(Board& board)
{
    Board* b = &board;
    board.tamsel.add(kEnable, true, true).write = [b](uint32_t, uint32_t v) { enable_write(*b, v); };
    board.tamsel.add(kStart, true, true).write = [b](uint32_t, uint32_t v) { start_write(*b, v); };
    board.scheduler.slots[kSlotCartridgeDma].handler = [b](int, int) { return step(*b); };
}

void enable_write(Board& b, uint32_t value)
{
    uint32_t& enable = reg(b, kEnable);
    enable = value & 1;
    uint32_t& start = reg(b, kStart);
    if (enable == 0 && start == 1) {
        // Abandoned: no end interrupt.
        start = 0;
        b.scheduler.schedule(kSlotCartridgeDma, -1);
    }
}

void start_write(Board& b, uint32_t value)
{
    uint32_t& start = reg(b, kStart);
    if (!(value & 1) || start == 1 || reg(b, kEnable) == 0)
        return;
    start = 1;
    reg(b, kCurrent) = reg(b, kDestination) & 0x1FFFFFE0;
    reg(b, kCounted) = 0;
    b.scheduler.schedule(kSlotCartridgeDma, chunk_delay(reg(b, kLength)));
}

int step(Board& b)
{
    const uint32_t length = reg(b, kLength);
    uint32_t& current = reg(b, kCurrent);
    uint32_t& counted = reg(b, kCounted);
    // Transfers move whole 32-byte blocks.
    const uint32_t padded = (length + 31) & ~31u;
    uint32_t n = std::min(padded - counted, kChunk);
    counted += n;
    RomBoard& rom = b.rom_board;
    while (n != 0) {
        RomBoard::DmaRun run = rom.dma_run(n);
        if (run.kind == RomBoard::DmaRun::kEnd) {
            for (uint32_t covered = 0; covered < n; covered += 8) {
                b.write64(current, 0);
                current += 8;
            }
            break;
        }
        deliver(b, current, run);
        rom.dma_address = (rom.dma_address + run.length) & 0x7FFFFFFF;
        current += run.length;
        n -= run.length;
    }
    if (counted < length)
        return chunk_delay(length - counted);
    reg(b, kStart) = 0;
    b.tamsel.raise_normal(kEndInterrupt);
    return 0;
}

} // namespace orvex2::cart_dma
