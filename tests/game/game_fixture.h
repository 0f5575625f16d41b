// A board with a synthetic game ROM naming an edition, direct little-endian
// access to its RAM for laying out game data, and a recompiler stand-in that
// records what it is told.
#pragma once

#include "board/board.h"
#include "game/edition.h"
#include "sh4rec/recompiler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace gametest {

struct Told {
    uint32_t offset, length;
    bool operator==(const Told&) const = default;
};

class RecordingRecompiler : public sh4::Recompiler {
public:
    std::array<uint8_t, 8192> flags;
    std::vector<Told> told;

    RecordingRecompiler()
    {
        flags.fill(1);  // every page holds compiled code
        page_flags_at = flags.data();
    }
    void arm_page_tracking() override {}
    bool before_instruction(sh4::Cpu&) override { return false; }
    void write_notify(uint32_t offset, uint32_t length, uint32_t) override { told.push_back({offset, length}); }
};

inline uint32_t id_of(orvex2::EditionKind kind)
{
    using orvex2::EditionKind;
    switch (kind) {
    case EditionKind::zk4:
    case EditionKind::zk4cart: return orvex2::placeholder::kFirstGameId;
    case EditionKind::zk4zam:
    case EditionKind::zk4zamct: return orvex2::placeholder::kZamirelId;
    case EditionKind::zk4halvn: break;
    }
    return orvex2::placeholder::kHalvaneId;
}

inline bool disc_of(orvex2::EditionKind kind)
{
    return kind != orvex2::EditionKind::zk4cart && kind != orvex2::EditionKind::zk4zamct;
}

inline void set_game(orvex2::Board& board, uint32_t id, bool disc, size_t rom_size = 1280)
{
    board.rom_board.game_image.assign(rom_size, 0);
    for (size_t k = 0; k < 4 && 308 + k < rom_size; ++k)
        board.rom_board.game_image[308 + k] = static_cast<uint8_t>(id >> (8 * k));
    board.rom_board.disc = disc;
}

// Boards come from a per-process pool: building one zeroes some 90 MB, so a
// test that needs several reuses those another test let go. A board goes
// back wiped to what a new one holds in everything the game code touches.
inline void wipe(orvex2::Board& b)
{
    std::fill(b.system_ram.begin(), b.system_ram.end(), 0);
    std::fill(b.video_ram.begin(), b.video_ram.end(), 0);
    b.backup_ram.fill(0);
    std::fill(b.vram_page_marks.begin(), b.vram_page_marks.end(), 1);
    std::fill(b.page_generations.video.begin(), b.page_generations.video.end(), 0);
    b.vram_generation = 1;
    b.generation = 1;
    b.lurrow.eeprom.fill(0);
    b.lurrow.converters = {};
    b.lurrow.input = {};
    b.field_hook = nullptr;
    b.recolour_list.reset();
    b.recolour_cache.clear();
    b.rom_board.game_image.clear();
    b.rom_board.disc = false;
    b.cpu.rec = nullptr;
}

inline std::vector<std::unique_ptr<orvex2::Board>>& board_pool()
{
    static std::vector<std::unique_ptr<orvex2::Board>> pool;
    return pool;
}

struct Recycle {
    void operator()(orvex2::Board* b) const
    {
        wipe(*b);
        board_pool().emplace_back(b);
    }
};
using BoardPtr = std::unique_ptr<orvex2::Board, Recycle>;

// A board that is not reset: zeroed memories, nothing running.
inline BoardPtr make_board()
{
    auto& pool = board_pool();
    if (!pool.empty()) {
        orvex2::Board* b = pool.back().release();
        pool.pop_back();
        return BoardPtr(b);
    }
    return BoardPtr(new orvex2::Board(std::vector<unsigned char>(2 << 20), std::vector<unsigned char>{},
                                      std::vector<unsigned char>{}));
}

inline BoardPtr make_board(orvex2::EditionKind kind)
{
    auto board = make_board();
    set_game(*board, id_of(kind), disc_of(kind));
    return board;
}

inline void put8(orvex2::Board& b, uint32_t at, uint8_t v) { b.system_ram.at(at) = v; }
inline void put16(orvex2::Board& b, uint32_t at, uint16_t v)
{
    put8(b, at, static_cast<uint8_t>(v));
    put8(b, at + 1, static_cast<uint8_t>(v >> 8));
}
inline void put32(orvex2::Board& b, uint32_t at, uint32_t v)
{
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
inline void put_float(orvex2::Board& b, uint32_t at, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, at, v);
}
inline void put_bytes(orvex2::Board& b, uint32_t at, const void* bytes, size_t n)
{
    std::memcpy(&b.system_ram.at(at), bytes, n);
}
inline uint8_t get8(const orvex2::Board& b, uint32_t at) { return b.system_ram.at(at); }
inline uint16_t get16(const orvex2::Board& b, uint32_t at) { return static_cast<uint16_t>(get8(b, at) | get8(b, at + 1) << 8); }
inline uint32_t get32(const orvex2::Board& b, uint32_t at) { return get16(b, at) | uint32_t{get16(b, at + 2)} << 16; }

// A game pointer to a RAM offset.
inline uint32_t ptr(uint32_t offset) { return 0x0C000000 | offset; }

// A copy of a RAM range, to show that nothing in it changed.
inline std::vector<uint8_t> snapshot(const orvex2::Board& b, uint32_t at, uint32_t n)
{
    return {b.system_ram.begin() + at, b.system_ram.begin() + at + n};
}

} // namespace gametest
