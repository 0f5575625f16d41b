// The match's score counted from the game's three status bytes, frame by
// frame: what the online client keeps of a running match.
#pragma once

#include <cstdint>

namespace zk4net {

// Rounds and match wins counted from the score bytes, each value taken once
// it has stood for 30 frames so that a rollback's short-lived values pass
// by; beside them the sides in play as fed and once they have settled.
struct ScoreTally {
    int32_t match_wins[2] = {};
    int32_t round_wins[2] = {};
    int32_t rounds = 0;
    uint8_t last[2] = {};
    uint8_t seen[2] = {};
    uint8_t seen_kind = 0;
    uint8_t last_kind = 0;
    uint8_t versus_latch = 0;
    int32_t steady = 0;
    uint8_t counting = 0;
    // The sides in play (bit 0 side a, bit 1 side b) of the bytes fed last,
    // and those sides once all three bytes have stayed the same for 30 frames.
    uint8_t sides = 0;
    uint8_t settled = 0;
    uint8_t fed[3] = {};
    int32_t fed_steady = 0;

    void feed(const unsigned char bytes[3]);
};

} // namespace zk4net
