// Shared fixtures of the save-state tests: a board with something going on
// in every device, a recompiler double with the save state's page tracking,
// and the offsets of the format's rows in a state.
#pragma once

#include "board/board.h"
#include "board/save_state.h"

#include <array>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <vector>

namespace savetest {

// Boards and states are about 90 MB each and the tests make many. By
// default every such block is a fresh mapping whose pages all fault in on
// first touch, which costs more than the saves and loads under test; kept
// in the heap, a freed block serves the next one.
inline const bool kHeapKept = [] {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

using orvex2::Board;
using orvex2::save_state::kFixedSize;
using orvex2::save_state::kHeaderSize;

inline std::unique_ptr<Board> make_board()
{
    std::vector<uint8_t> bios(2 << 20);
    for (size_t k = 0; k < bios.size(); ++k)
        bios[k] = static_cast<uint8_t>(k % 251);
    auto board = std::make_unique<Board>(std::move(bios), std::vector<uint8_t>{}, std::vector<uint8_t>{});
    board->reset();
    return board;
}

// Writes to all four memories through the bus, then `ticks` slices of
// board time: what a stretch of steady play changes.
inline void play(Board& b, int ticks, uint32_t seed)
{
    for (uint32_t k = 0; k < 8; ++k) {
        b.write32(0x0C001000 + 0x3000 * k, seed * 0x01010101 + k);
        b.write32(0x00800000 + 0x5000 * k, seed + k);        // sound RAM
        b.write32(0x04100000 + 0x2000 * k, seed ^ (k << 8));  // video RAM, 64-bit view
        b.write32(0x0A200000 + 0x7000 * k, seed * 3 + k);     // Quarn RAM
    }
    for (int i = 0; i < ticks; ++i)
        b.tick();
}

// Drives the devices through the bus without running the CPU: a playing
// sound channel and a DSP step, an open display list, a serial transfer
// whose answer waits for its completion (about 300 slices), two remembered
// accesses to nothing; then play().
inline void exercise(Board& b, int ticks = 100, uint32_t seed = 1)
{
    // Channel 0: 16-bit samples looping over 0x100 samples, a fast attack.
    auto sound = [&](uint32_t offset, uint32_t value) { b.write16(0x00700000 + offset, static_cast<uint16_t>(value)); };
    sound(0x04, 0x1000);
    sound(0x08, 0x0000);
    sound(0x0C, 0x0100);
    sound(0x10, 0x001F);
    sound(0x18, 0x0200);
    sound(0x1C, 0x0000);
    sound(0x24, 0x0F00);
    sound(0x28, 0x0000);
    sound(0x00, 0xC200);  // key on, execute, loop
    sound(0x3400, 0x8123);  // one DSP step: the program is dirty
    // An open display list.
    b.write32(0x005F8144, 0x80000000);
    // One bridge frame asking for the identification.
    b.write32(0x0C010000, 0x80000000);
    b.write32(0x0C010004, 0x0C020000);
    b.write32(0x0C010008, 0x00000082);
    b.write32(0x005F6C04, 0x0C010000);
    b.write32(0x005F6C14, 1);
    b.write32(0x005F6C18, 1);
    b.write32(0x00300000, seed);
    b.write32(0x00300100, seed + 1);
    play(b, ticks, seed);
}

inline std::vector<uint8_t> full_state(Board& b)
{
    std::vector<uint8_t> state;
    b.save_state(state);
    return state;
}

// A state's bytes after the header, which alone names the board.
inline bool same_body(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    return a.size() == b.size() && std::memcmp(a.data() + kHeaderSize, b.data() + kHeaderSize, a.size() - kHeaderSize) == 0;
}

inline uint32_t get32(const std::vector<uint8_t>& s, size_t at)
{
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
inline uint64_t get64(const std::vector<uint8_t>& s, size_t at)
{
    uint64_t v;
    std::memcpy(&v, s.data() + at, 8);
    return v;
}
inline void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) { std::memcpy(s.data() + at, &v, 4); }
inline void put64(std::vector<uint8_t>& s, size_t at, uint64_t v) { std::memcpy(s.data() + at, &v, 8); }

// Where each row of the device section starts, walked from the format's
// row table; `end` is where the last one ends.
struct Rows {
    std::array<size_t, 48> at{};
    size_t end = 0;
};

inline Rows rows_of(const std::vector<uint8_t>& s)
{
    Rows r;
    size_t o = kFixedSize;
    auto row = [&](int n, size_t bytes) {
        r.at[n] = o;
        o += bytes;
    };
    auto counted = [&](int n, size_t per_entry) {
        r.at[n] = o;
        o += 8 + per_entry * get64(s, o);
    };
    row(1, 700 + 4 + 8);
    row(2, 8);
    row(3, 4);
    row(4, 8);
    row(5, 18 * 8);
    row(6, 10 * 80);
    row(7, 8);
    row(8, 12 + 12 + 24 + 24);
    row(9, 16);
    row(10, 1);
    row(11, 32768);
    row(12, 16);
    row(13, 36);
    counted(14, 8);
    row(15, 20);
    row(16, 4 + 4 + 4 + 1 + 8);
    row(17, 128 + 16);
    row(18, 2);
    r.at[19] = o;
    uint64_t answers = get64(s, o);
    o += 8;
    for (uint64_t k = 0; k < answers; ++k)
        o += 12 + 4 * get64(s, o + 4);
    counted(20, 1);
    row(21, 1);
    row(22, 8192 + 8256 + 128 + 16);
    row(23, 4);
    row(24, 4);
    row(25, 2);
    row(26, 260);
    row(27, 4);
    row(28, 32);
    counted(29, 8);
    row(30, 12);
    row(31, 2049);
    row(32, 16);
    row(33, 212);
    row(34, 64 * 168);
    row(35, 8);
    row(36, 4316);
    row(37, 32768);
    row(38, 16);
    row(39, 12);
    row(40, 24);
    row(41, 13);
    row(42, 2 * 154);
    counted(43, 8);
    row(44, 8192);
    row(45, 32768);
    row(46, 8);
    row(47, 12);
    r.end = o;
    return r;
}

struct Notified {
    uint32_t offset, length, page;
    bool operator==(const Notified&) const = default;
};

// The page-record side of a recompiler: arming marks every page, the first
// write to an armed page records the current generation, and a rebuild of
// the flags (a new build) clears them and counts an epoch. It compiles
// nothing; pages given to `rebuild` count as holding compiled code, and
// writes that touch them are recorded.
class TrackingRecompiler : public sh4::Recompiler {
public:
    std::array<uint8_t, 8192> flags{};
    std::vector<Notified> code_writes;
    int armed = 0;

    TrackingRecompiler() { page_flags_at = flags.data(); }
    void arm_page_tracking() override
    {
        ++armed;
        for (uint8_t& f : flags)
            f |= 2;
    }
    bool before_instruction(sh4::Cpu&) override { return false; }
    void write_notify(uint32_t offset, uint32_t length, uint32_t page) override
    {
        if (length == 0)
            return;
        bool code = false;
        for (uint32_t p = offset >> 12; p <= (offset + length - 1) >> 12 && p < flags.size(); ++p) {
            if (page_generation && (flags[p] & 2)) {
                flags[p] &= ~2;
                page_generation[p] = *generation;
            }
            code = code || (flags[p] & 1);
        }
        if (code)
            code_writes.push_back({offset, length, page});
    }
    void rebuild(std::initializer_list<uint32_t> code_pages)
    {
        flags.fill(0);
        for (uint32_t p : code_pages)
            flags[p] = 1;
        ++flag_epoch;
    }
};

} // namespace savetest
