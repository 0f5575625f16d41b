// A reset board with the intake's capture on, and the few ways the tests
// reach the intake: graphics registers, video RAM through the 32-bit view,
// parameter blocks and the passing of cycles.
#pragma once

#include "board/board.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tatest {

using Block = std::array<uint32_t, 8>;

inline std::unique_ptr<orvex2::Board> make_board()
{
    auto board = std::make_unique<orvex2::Board>(std::vector<uint8_t>(2 << 20), std::vector<uint8_t>{},
                                                 std::vector<uint8_t>{});
    board->reset();
    board->ta.capture = true;
    return board;
}

class TaTest : public ::testing::Test {
protected:
    std::unique_ptr<orvex2::Board> board = make_board();
    orvex2::Ta& ta = board->ta;

    // Graphics core registers through the bus, so the intake's hook sees them.
    void reg(uint32_t offset, uint32_t value) { board->store32(0xA05F8000 + offset, value); }
    uint32_t reg(uint32_t offset) { return board->load32(0xA05F8000 + offset); }
    // Video RAM by its 32-bit view address, as display lists address it.
    void vram(uint32_t address, uint32_t value) { board->store32(0xA5000000 + address, value); }
    uint32_t vram(uint32_t address) { return board->load32(0xA5000000 + address); }

    void send(const Block& b) { ta.parameter(b.data()); }
    void send(uint32_t pcw, uint32_t tag = 0) { send(Block{pcw, tag, 0, 0, 0, 0, 0, 0}); }

    // Opens a list at `base` with no list blocks to stamp.
    void open_list(uint32_t base)
    {
        reg(0x124, base);
        reg(0x144, 0x80000000);
    }
    void run_cycles(int cycles)
    {
        for (int c = 0; c < cycles; c += orvex2::kSliceCycles)
            board->scheduler.tick();
    }
    uint32_t both_normal_words() const { return board->tamsel.normal & board->tamsel.normal2; }
    void clear_status()
    {
        board->tamsel.normal = board->tamsel.normal2 = 0;
        board->tamsel.update_interrupts();
    }
};

inline std::vector<uint8_t> bytes_of(const std::vector<Block>& blocks)
{
    std::vector<uint8_t> out(blocks.size() * 32);
    if (!blocks.empty())
        std::memcpy(out.data(), blocks.data(), out.size());
    return out;
}

} // namespace tatest
