// A run of game-RAM bytes that held one of the game's zero-terminated texts.
#pragma once

#include <cstdint>

namespace orvex2 {

struct TextSpan {
    uint32_t offset;
    uint32_t length;  // with the terminating zero
    bool operator==(const TextSpan&) const = default;
};

} // namespace orvex2
