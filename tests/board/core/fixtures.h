// Shared fixtures for the board's tests: a reset board with a patterned
// BIOS, and a recompiler stand-in that records its write notifications.
#pragma once

#include "board/board.h"

#include <array>
#include <memory>
#include <vector>

namespace boardtest {

// BIOS byte k is k modulo 251, so neighbouring offsets never agree.
inline std::vector<uint8_t> pattern_bios()
{
    std::vector<uint8_t> bios(2 << 20);
    for (size_t k = 0; k < bios.size(); ++k)
        bios[k] = static_cast<uint8_t>(k % 251);
    return bios;
}

inline std::unique_ptr<orvex2::Board> reset_board(std::vector<uint8_t> bios = pattern_bios())
{
    auto board = std::make_unique<orvex2::Board>(std::move(bios), std::vector<uint8_t>{}, std::vector<uint8_t>{});
    board->reset();
    return board;
}

struct Notified {
    uint32_t offset, length, page;
    bool operator==(const Notified&) const = default;
};

class RecordingRecompiler : public sh4::Recompiler {
public:
    std::array<uint8_t, 8192> flags{};
    std::vector<Notified> calls;

    RecordingRecompiler() { page_flags_at = flags.data(); }
    void arm_page_tracking() override {}
    bool before_instruction(sh4::Cpu&) override { return false; }
    void write_notify(uint32_t offset, uint32_t length, uint32_t page) override
    {
        calls.push_back({offset, length, page});
    }
};

} // namespace boardtest
