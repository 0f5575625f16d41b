// The session's frame step: inputs both ways, prediction, rollback, stalls
// and keeping in time with the peer.
#include "net/session.h"

#include <algorithm>
#include <cmath>

namespace zknet {

namespace {

// Runs a match frame by frame on top of the input exchange. A step queues and sends local input,
// repairs wrong guesses by loading a saved state and running again, checks for a desync, and then
// either waits or saves and runs one new frame. Arriving packets extend remote_inputs and mark the
// earliest wrong guess in first_mispredicted, which the next step acts on. Both paths share the
// input lists, the ring of saved states and the timing samples, so packets should be polled before
// stepping.
double ms_between(int64_t from_ns, int64_t to_ns)
{
    return double(to_ns - from_ns) / 1e6;
}

double mean(const std::deque<int32_t>& samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (int32_t s : samples)
        sum += s;
    return sum / double(samples.size());
}

// Inputs carried by one packet at most, and lead samples kept.
constexpr uint32_t INPUTS_PER_PACKET = 240;
constexpr size_t AHEAD_SAMPLES = 60;

} // namespace

// Returns false when no new frame ran: the match isn't running, it ended here, the peer's inputs
// are too far behind, or this side gives up a frame to keep time. Sending comes first, so even a
// waiting side keeps the peer supplied.
bool Session::step(unsigned short input)
{
    if (state != 1)
        return false;
    int64_t t0 = clock->now_ns();

    // An input read now is used input_delay frames later.
    uint64_t delay = uint64_t(std::max(config.input_delay, 0));
    // With a delay of 2 the list starts with two zeros, so the input read at frame 0 lands at
    // index 2. A step repeated after a stall finds its place filled and adds nothing.
    while (uint64_t(frames_run) + delay >= local_inputs.size())
        local_inputs.push_back(input);

    send_inputs();

    // NONE is the largest 32-bit value, so this is false when no guess was wrong.
    if (first_mispredicted < frames_run) {
        uint32_t m = first_mispredicted;
        first_mispredicted = NONE;
        uint32_t slots = uint32_t(saved.size());
        // The ring has window + 2 slots. With 9 slots, frame 12 lives in slot 3 until frame 21
        // takes it; the stored frame number shows whether the slot still holds the wanted state.
        if (frames_run - m >= slots || saved_frame[m % slots] != m || !game->load(saved[m % slots])) {
            end(4, "The game couldn't go back to a frame (rollback).");
            return false;
        }
        int64_t t1 = clock->now_ns();
        // Frame m's own state was just loaded and is still right, so saving starts with the frame
        // after it.
        for (uint32_t f = m; f < frames_run; ++f) {
            if (f != m) {
                // Only a state that a later rollback or the desync check may
                // still ask for is worth saving.
                bool needed = f >= remote_inputs.size() || f == next_hash_frame || (hashing && hash_frame == f);
                if (needed) {
                    game->save(saved[f % slots]);
                    saved_frame[f % slots] = f;
                } else {
                    // The slot still holds a state from the wrong guess. Marking it empty keeps a
                    // later rollback or hash from using it.
                    saved_frame[f % slots] = NONE;
                }
            }
            run_frame(f, true);
        }
        double dt = ms_between(t1, clock->now_ns());
        int32_t n = int32_t(frames_run - m);
        rerun_ms_total += dt;
        // The first sample is taken whole; later ones weigh a tenth.
        if (n > 0)
            recent_rerun_ms = recent_rerun_ms == 0 ? dt / n : 0.9 * recent_rerun_ms + 0.1 * dt / n;
        last_rollback = n;
        ++rollbacks;
        frames_rerun += uint64_t(n);
        rollback_history.push_back({now, n});
    }
    while (!rollback_history.empty() && now - rollback_history.front().time > 1000)
        rollback_history.pop_front();
    max_rollback_1s = 0;
    for (const auto& r : rollback_history)
        max_rollback_1s = std::max(max_rollback_1s, r.depth);

    // This comes after the rollback, so hashes are taken from corrected states. It can end the
    // match.
    check_desync(true);
    if (state == 2)
        return false;

    // The next frame would guess more peer inputs than the window allows.
    if (uint64_t(frames_run) >= uint64_t(remote_inputs.size()) + uint64_t(config.rollback_window)) {
        // With 10 peer inputs and a window of 7, frames 10 to 16 may run on guesses and frame 17
        // has to wait.
        ++stalls;
        // Only the first stalled step of a frame sets the start, so repeated tries count as one
        // long stall.
        if (stall_frame != frames_run) {
            stall_frame = frames_run;
            stall_start = t0;
        }
        return false;
    }

    if (inputs_seen) {
        // Carries the peer's last reported frame forward by the time since then plus half a round
        // trip. At 17.384 ms a frame, a report of 100 that is 17.384 ms old with a ping of 34.768
        // ms gives about 102.
        double peer_now = peer_frames + (now - peer_frames_at + 0.5 * ping_ms) / config.frame_ms;
        double lead = std::clamp(double(frames_run) - peer_now, -120.0, 120.0);
        ahead_samples.push_back(int32_t(std::lround(lead)));
        peer_ahead_samples.push_back(peer_ahead);
        while (ahead_samples.size() > AHEAD_SAMPLES)
            ahead_samples.pop_front();
        while (peer_ahead_samples.size() > AHEAD_SAMPLES)
            peer_ahead_samples.pop_front();
        // Half the difference cancels an error common to both estimates: means of 4 here and -2 at
        // the peer give a lead of 3.
        ahead = (mean(ahead_samples) - mean(peer_ahead_samples)) * 0.5;
        ahead_rounded = int32_t(std::lround(ahead));
        if (wait_cooldown > 0) {
            --wait_cooldown;
        } else if (ahead >= (config.use_wait_threshold ? config.wait_threshold : 1.0)) {
            // Skip a frame so that the peer catches up; at most every 21 steps.
            ++time_waits;
            wait_cooldown = 20;
            return false;
        }
    }

    uint32_t f = frames_run;
    uint32_t slots = uint32_t(saved.size());
    int64_t t2 = clock->now_ns();
    // The save comes before the run: slot f holds the state from which frame f starts, as a
    // rollback needs it.
    game->save(saved[f % slots]);
    saved_frame[f % slots] = f;
    int64_t t3 = clock->now_ns();
    save_ms_total += ms_between(t2, t3);
    run_frame(f, false);
    int64_t t4 = clock->now_ns();
    run_ms_total += ms_between(t3, t4);
    ++steps;
    double x = ms_between(t2, t4);
    recent_step_ms = recent_step_ms == 0 ? x : 0.98 * recent_step_ms + 0.02 * x;
    worst_step_ms = std::max(worst_step_ms, ms_between(t0, t4));
    if (stall_frame == f) {
        stall_frame = NONE;
        stall_ms_total += ms_between(stall_start, t0);
    }
    ++frames_run;
    return true;
}

// Runs one frame for both first runs and reruns. A peer input that hasn't arrived is guessed to be
// the last known one, or 0 when there is none yet.
bool Session::run_frame(uint32_t frame, bool replay)
{
    uint16_t local = local_inputs[frame];
    uint16_t remote;
    if (frame < remote_inputs.size())
        remote = remote_inputs[frame];
    else
        remote = remote_inputs.empty() ? 0 : remote_inputs.back();
    if (used_remote.size() < size_t(frame) + 1)
        used_remote.resize(size_t(frame) + 1, 0);
    // take_inputs compares the real input with this record to find a wrong guess, so a rerun has
    // to overwrite it too.
    used_remote[frame] = remote;
    // The host is player 1.
    unsigned short inputs[2];
    // Both machines must hand the game the same order, whichever side is local.
    inputs[0] = is_host ? local : remote;
    inputs[1] = is_host ? remote : local;
    game->advance(inputs, replay);
    return true;
}

void Session::send_inputs()
{
    auto packet = packet_header(PACKET_INPUTS, session_id);
    // The number of peer inputs held doubles as the acknowledgement: the peer needn't send
    // anything before it again.
    put32(packet, uint32_t(remote_inputs.size()));
    put32(packet, frames_run);
    int32_t lead = 0;
    if (inputs_seen && !ahead_samples.empty())
        lead = std::clamp(ahead_samples.back(), -100, 100);
    put8(packet, unsigned(uint8_t(int8_t(lead))));
    put8(packet, 0);
    put32(packet, uint32_t(int64_t(now)));
    put32(packet, inputs_seen ? peer_clock : 0);
    // The peer subtracts this holding time from its round trip. The upper bound keeps it within 16
    // bits.
    double age = std::clamp(now - last_inputs_at, 0.0, 60000.0);
    put16(packet, unsigned(age));
    if (own_hashes.empty()) {
        put32(packet, NONE);
        put64(packet, 0);
    } else {
        put32(packet, own_hashes.rbegin()->first);
        put64(packet, own_hashes.rbegin()->second);
    }
    // Everything the peer hasn't confirmed goes again: acknowledgements are
    // cumulative, so a lost packet costs only delay.
    uint32_t first = uint32_t(std::min<size_t>(local_acked, local_inputs.size()));
    // With 300 inputs and 50 confirmed, 240 of the remaining 250 go out now; the count also has to
    // fit one byte.
    uint32_t count = uint32_t(std::min<size_t>(local_inputs.size() - first, INPUTS_PER_PACKET));
    put32(packet, first);
    put8(packet, count);
    for (uint32_t i = 0; i < count; ++i)
        put16(packet, local_inputs[first + i]);
    put8(packet, rerun_capacity);
    send_packet(packet);
}

void Session::take_inputs(ByteReader& reader)
{
    uint32_t held = reader.get32();
    uint32_t peer_run = reader.get32();
    int32_t peer_lead = int8_t(reader.get8());
    reader.get8();  // spare
    uint32_t clock_field = reader.get32();
    uint32_t echo = reader.get32();
    uint32_t echo_age = reader.get16();
    uint32_t hash_frame_field = reader.get32();
    uint64_t hash = reader.get64();
    uint32_t first = reader.get32();
    uint32_t count = reader.get8();
    // Nothing in the session has changed up to here, so a short packet is dropped whole.
    if (!reader.ok || reader.remaining() < size_t(count) * 2)
        return;
    uint16_t words[256];
    for (uint32_t i = 0; i < count; ++i)
        words[i] = reader.get16();
    if (reader.remaining() > 0) {
        unsigned capacity = reader.get8();
        peer_rerun_capacity = capacity == 255 ? -1 : int32_t(capacity);
    }

    // A late packet can't lower the acknowledgement, nor can a large number push it past the
    // inputs that exist.
    local_acked = std::max<uint32_t>(local_acked, uint32_t(std::min<size_t>(held, local_inputs.size())));
    // Packets can arrive out of order; an older frame count mustn't pull the estimate back.
    if (peer_run >= peer_frames) {
        peer_frames = peer_run;
        peer_ahead = peer_lead;
        peer_frames_at = now;
    }
    inputs_seen = true;
    last_inputs_at = now;
    peer_clock = clock_field;

    if (echo != 0) {
        // Round trip: our clock now minus the stamp the peer echoes, less the
        // time the peer held it. A clock step or an old echo gives nonsense,
        // which the range test throws away.
        double r = double(uint32_t(uint32_t(int64_t(now)) - echo)) - double(echo_age);
        if (r >= 0 && r < 5000) {
            if (ping_ms != 0) {
                // Jitter is measured against the old average, so it has to be updated before
                // ping_ms.
                jitter_ms = 0.9 * jitter_ms + 0.1 * std::fabs(r - ping_ms);
                ping_ms = 0.9 * ping_ms + 0.1 * r;
            } else {
                ping_ms = r;
            }
            ++ping_samples;
        }
    }

    if (hash_frame_field != NONE) {
        peer_hashes[hash_frame_field] = hash;
        while (peer_hashes.size() > 64)
            peer_hashes.erase(peer_hashes.begin());
    }

    // Bounds how far ahead the list may grow: at frame 100 with a window of 7, inputs from 133 on
    // are ignored.
    uint64_t limit = uint64_t(frames_run) + uint64_t(config.rollback_window) + 26;
    for (uint32_t k = 0; k < count; ++k) {
        uint64_t i = uint64_t(first) + k;
        if (i >= limit)
            break;
        // The first value received for a frame stays; resent ones are skipped.
        if (i < remote_inputs.size())
            continue;
        if (i > remote_inputs.size())
            break;  // a gap: the rest comes again in a later packet
        remote_inputs.push_back(words[k]);
        if (i < frames_run && words[k] != used_remote[i])
            first_mispredicted = std::min(first_mispredicted, uint32_t(i));
    }

    // Only compares hashes; computing them is left to step, after any rollback.
    check_desync(false);
}

} // namespace zknet
