// The score tally.
#include "net/adapter/score_tally.h"

namespace zk4net {

namespace {

// Counts rounds and match wins from three status bytes, taking a score only once it has stood
// unchanged for a while. feed expects one call per frame, because it measures time by its calls.
// It keeps two separate counters: one over the raw bytes for the settled sides, one over the
// scores and the corrected kind for the tally.
constexpr int kSettleFrames = 30;

} // namespace

void ScoreTally::feed(const unsigned char bytes[3])
{
    sides = bytes[2] & 3;
    if (fed_steady > 0 && bytes[0] == fed[0] && bytes[1] == fed[1] && bytes[2] == fed[2]) {
        ++fed_steady;
    } else {
        fed[0] = bytes[0];
        fed[1] = bytes[1];
        fed[2] = bytes[2];
        fed_steady = 1;
    }
    if (fed_steady >= kSettleFrames)
        settled = sides;

    uint8_t a = bytes[0], b = bytes[1];
    uint8_t k = bytes[2] & 3;
    uint8_t m = bytes[2] >> 2;
    if (k == 3)
        versus_latch = m >= 4 && m <= 15;
    else if (m >= 12 && m <= 15) {
        if (versus_latch)
            k = 3;
    } else
        versus_latch = 0;

    if (a != seen[0] || b != seen[1] || k != seen_kind) {
        seen[0] = a;
        seen[1] = b;
        seen_kind = k;
        steady = 0;
        return;
    }
    if (++steady != kSettleFrames)
        return;

    uint8_t p1 = last[0], p2 = last[1];
    uint8_t pk = last_kind;
    last_kind = k;
    bool versus = k == 3 || pk == 3;
    bool first_round = p1 + p2 == 0;
    // Only a step of exactly one counts as a round won.
    bool side_won[2] = {a == p1 + 1, b == p2 + 1};
    for (int s = 0; s < 2; ++s) {
        if (!side_won[s])
            continue;
        ++rounds;
        if (first_round) {
            counting = versus;
            if (versus)
                ++round_wins[s];
        } else if (!versus) {
            counting = 0;
        } else if (counting) {
            ++round_wins[s];
        }
    }
    // A fall to 0:0 ends the match: from 2:1 side 0 gets the win, from 1:1 nobody does.
    if (!side_won[0] && !side_won[1] && a == 0 && b == 0 && p1 + p2 > 0) {
        if (counting && p1 != p2)
            ++match_wins[p1 > p2 ? 0 : 1];
        counting = 0;
    }
    last[0] = a;
    last[1] = b;
}

} // namespace zk4net
