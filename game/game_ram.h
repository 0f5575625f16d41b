// Little-endian access to the game's RAM by offset, bounded by system RAM:
// reads outside give 0, writes outside are dropped, and every write goes
// through patch_ram so the recompiler hears of it.
#pragma once

#include "board/board.h"

#include <cstdint>
#include <cstring>

namespace orvex2::game_ram {

// SH-4 addresses of system RAM: offset o is seen at 0x0C000000 + o.
inline constexpr uint32_t kRamBase = 0x0C000000;

inline bool inside(const Board& board, uint64_t offset, uint64_t length)
{
    return offset <= board.system_ram.size() && length <= board.system_ram.size() - offset;
}

inline uint8_t read8(const Board& board, uint64_t offset)
{
    return inside(board, offset, 1) ? board.system_ram[offset] : 0;
}

inline uint16_t read16(const Board& board, uint64_t offset)
{
    if (!inside(board, offset, 2))
        return 0;
    const uint8_t* p = board.system_ram.data() + offset;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t read32(const Board& board, uint64_t offset)
{
    if (!inside(board, offset, 4))
        return 0;
    const uint8_t* p = board.system_ram.data() + offset;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline float read_float(const Board& board, uint64_t offset)
{
    uint32_t bits = read32(board, offset);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline bool write_bytes(Board& board, uint64_t offset, const uint8_t* bytes, size_t length)
{
    if (length == 0 || !inside(board, offset, length))
        return false;
    return patch_ram(board, static_cast<uint32_t>(offset), bytes, length);
}

inline bool write8(Board& board, uint64_t offset, uint8_t value)
{
    return write_bytes(board, offset, &value, 1);
}

inline bool write16(Board& board, uint64_t offset, uint16_t value)
{
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return write_bytes(board, offset, b, 2);
}

inline bool write32(Board& board, uint64_t offset, uint32_t value)
{
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 24)};
    return write_bytes(board, offset, b, 4);
}

} // namespace orvex2::game_ram
