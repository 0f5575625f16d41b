// The frame half of the per-frame driver: one rollback frame of the match,
// and the records kept around it (the live score, the confirmed score and
// the match's decision, and when each side left the game).
#include "online/online.h"

#include <algorithm>

namespace {

// Scores of this many frames are kept until both sides have confirmed them.
constexpr size_t RING = 1024;

} // namespace

bool Online::step(unsigned short input)
{
    // The previous word gives the Start edge that a Rooms 2 table acts on.
    const bool start_edge = (input & 0x100) && !(prev_input & 0x100);
    prev_input = input;
    if (phase == 4) {
        if (start_edge && rooms2)
            rooms2->watching_start();
        return watch_step();
    }
    if (!versus_seen)
        match_rounds = adapter.rounds_to_win();
    if (rooms2)
        input = rooms2->step_rules(input, start_edge);
    if (!session || phase != 3 || session->state != 1)
        return false;

    if (!adapter.on_frame)
        adapter.on_frame = [this](uint32_t frame) { mark_frame(frame); };
    if (!session->step(input))
        return false;

    uint8_t bytes[3];
    if (adapter.score_bytes(bytes))
        tally.feed(bytes);
    take_confirmed_marks();
    feed_fill();
    if (tally.settled == 3)
        versus_seen = true;
    if (rooms2)
        rooms2->frame_ran();
    note_sides();
    track_start();
    return true;
}

void Online::mark_frame(uint32_t frame)
{
    uint8_t bytes[3];
    if (!adapter.score_bytes(bytes))
        return;
    ScoreMark& mark = score_ring[frame % RING];
    mark.frame = frame;
    mark.wins[0] = bytes[0];
    mark.wins[1] = bytes[1];
    mark.status = bytes[2];
}

void Online::take_confirmed_marks()
{
    // A frame is final once the other side's input for it has arrived: a
    // rollback can no longer change what it shows.
    uint32_t end = uint32_t(std::min<size_t>(session->frames_run, session->remote_inputs.size()));
    for (uint32_t f = confirmed_next; f < end; ++f) {
        const ScoreMark& mark = score_ring[f % RING];
        if (mark.frame == f) {
            uint8_t bytes[3] = {mark.wins[0], mark.wins[1], mark.status};
            confirmed_tally.feed(bytes);
            if (match_rounds >= 1 && match_rounds <= 5)
                decide_on(mark);
        }
        confirmed_next = f + 1;
    }
    if (confirmed_tally.settled == 3)
        game_result_seen = true;
}

void Online::decide_on(const ScoreMark& mark)
{
    int w1 = mark.wins[0];
    int w2 = mark.wins[1];
    int r = match_rounds;
    if (!decide_armed) {
        if (w1 == 0 && w2 == 0 && (mark.status & 3) == 3) {
            decided_code = -1;
            decide_armed = true;
            both_at_limit = false;
        }
        return;
    }
    if (w1 >= r || w2 >= r) {
        if (w1 != w2) {
            decided_code = w1 > w2 ? 1 : 2;
            decide_armed = false;
            both_at_limit = false;
        } else {
            both_at_limit = true;
        }
        return;
    }
    // A drawn match: both reached the limit together and the game went back to 0-0.
    if (both_at_limit && w1 == 0 && w2 == 0) {
        decided_code = 0;
        decide_armed = false;
    }
}

void Online::note_sides()
{
    if (prev_settled == 3 && tally.settled != 3)
        sides_left_in = tally.settled;
    prev_settled = tally.settled;
    for (int side = 0; side < 2; ++side) {
        uint8_t bit = uint8_t(1u << side);
        if ((prev_sides & bit) && !(tally.sides & bit)) {
            // Side a is player 1, the host.
            bool mine = (side == 0) == hosts;
            const std::vector<uint16_t>& inputs = mine ? session->local_inputs : session->remote_inputs;
            left_frame[side] = int64_t(inputs.size()) - 1;
        }
    }
    prev_sides = tally.sides;
}
