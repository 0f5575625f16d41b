// The system bus's cartridge DMA channel: the ROM board's game image into
// SH-4 memory, in timed chunks from scheduler slot 7.
#pragma once

#include <cstdint>

namespace orvex2 {

class Board;

namespace cart_dma {

// The channel's registers in the system register table.
inline constexpr uint32_t kDestination = 0x5F7404;
inline constexpr uint32_t kLength = 0x5F7408;
inline constexpr uint32_t kDirection = 0x5F740C;
inline constexpr uint32_t kEnable = 0x5F7414;
inline constexpr uint32_t kStart = 0x5F7418;
inline constexpr uint32_t kCurrent = 0x5F74F4;
inline constexpr uint32_t kCounted = 0x5F74F8;
// Normal status bit 14: the transfer has ended.
inline constexpr uint32_t kEndInterrupt = 1u << 14;
// Each byte costs 10 SH-4 cycles, charged a chunk of up to 1 KB at a time.
inline constexpr uint32_t kChunk = 1024;
inline constexpr int kCyclesPerByte = 10;

// Adds the enable and start registers to the system register table and
// puts the transfer step into scheduler slot 7. Called once by the board's
// constructor, after the system register table is filled.
void install(Board& board);

void enable_write(Board& board, uint32_t value);
void start_write(Board& board, uint32_t value);
// Slot 7: moves one chunk; the delay to the next one, or 0 when done.
int step(Board& board);

} // namespace cart_dma
} // namespace orvex2
