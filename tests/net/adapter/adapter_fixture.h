// Boards for the adapter's tests: the game tests' pooled boards whose game
// ROM names an edition, and direct access to their RAM for laying out the
// game's state.
#pragma once

#include "board/board.h"
#include "game/edition.h"
#include "tests/game/game_fixture.h"

#include <cstring>
#include <vector>

namespace adaptertest {

using gametest::BoardPtr;
using gametest::put32;
using gametest::put8;
using gametest::set_game;

// A board with a 2 MB BIOS of zeros and nothing loaded. Tests that need a
// board's devices as at power-on reset it (begin does).
inline BoardPtr bare_board()
{
    return gametest::make_board();
}

inline uint32_t get32(const std::vector<unsigned char>& v, size_t at)
{
    uint32_t x;
    std::memcpy(&x, v.data() + at, 4);
    return x;
}

// The game's view of one side: joined or not, its fighter, its round wins.
inline void set_side(orvex2::Board& b, int side, bool joined, int fighter, int wins, uint32_t wins_at)
{
    const orvex2::Edition& ed = *orvex2::edition_of(b);
    if (ed.side_masks) {
        put32(b, ed.side_masks + 16 * side, 1u << side);
        uint32_t flags = b.system_ram[ed.joined_flags] & ~(1u << side);
        put32(b, ed.joined_flags, flags | (joined ? 1u << side : 0));
    } else {
        put8(b, ed.joined_flags + side, joined ? 4 : 0);
    }
    put8(b, orvex2::fighter_record(ed, side) + 3, static_cast<uint8_t>(fighter));
    put8(b, wins_at + side, static_cast<uint8_t>(wins));
}

} // namespace adaptertest
