// The desync check: frame hashes spread over the steps, compared with the
// peer's.
#include "net/session.h"
#include "net/state_hash.h"

namespace zknet {

void Session::check_desync(bool compute)
{
    if (compute) {
        uint32_t slots = uint32_t(saved.size());
        if (hashing && frames_run - hash_frame > slots) {
            // The state left the ring before its hash was done.
            hashing = false;
        } else {
            if (!hashing && remote_inputs.size() >= next_hash_frame) {
                // Hash frame c once every peer input before it is known, it
                // has run, and no pending rollback reaches back before it.
                uint32_t c = next_hash_frame;
                uint32_t interval = uint32_t(config.hash_interval);
                bool stop = false;
                while (c < frames_run && c <= first_mispredicted) {
                    if (frames_run - c <= slots) {
                        hashing = true;
                        hash_frame = c;
                        hash_quarters = 0;
                        hash_acc = FRAME_HASH_SEED;
                        next_hash_frame = c + interval;
                        break;
                    }
                    // Frame c's state is gone already.
                    c += interval;
                    if (remote_inputs.size() < c) {
                        next_hash_frame = c;
                        stop = true;
                        break;
                    }
                }
                if (!hashing && !stop)
                    next_hash_frame = c;
            }
            if (hashing)
                hash_some_quarters();
        }
    }
    compare_hashes();
}

void Session::hash_some_quarters()
{
    // Spread the quarters over the steps left before the slot is reused.
    uint32_t slots = uint32_t(saved.size());
    int64_t left = 4 - hash_quarters;
    int64_t steps_left = int64_t(hash_frame) + slots - 1 - int64_t(frames_run);
    if (steps_left <= 0)
        steps_left = 1;
    int64_t now_quarters = (left + steps_left - 1) / steps_left;
    for (int64_t i = 0; i < now_quarters; ++i) {
        int64_t t = clock->now_ns();
        uint32_t slot = hash_frame % slots;
        if (saved_frame[slot] != hash_frame) {
            hashing = false;
            return;
        }
        const auto& state_bytes = saved[slot];
        hash_acc = frame_hash_quarter(hash_acc, state_bytes.data(), state_bytes.size(), game->hash_from(), hash_quarters);
        ++hash_quarters;
        hash_ms_total += double(clock->now_ns() - t) / 1e6;
        if (hash_quarters == 4) {
            hashing = false;
            own_hashes[hash_frame] = hash_acc;
            while (own_hashes.size() > 64)
                own_hashes.erase(own_hashes.begin());
            return;
        }
    }
}

void Session::compare_hashes()
{
    for (auto it = peer_hashes.begin(); it != peer_hashes.end();) {
        auto own = own_hashes.find(it->first);
        if (own == own_hashes.end()) {
            ++it;
            continue;
        }
        if (own->second == it->second) {
            it = peer_hashes.erase(it);
            continue;
        }
        // The side that finds the difference may not have sent its own hash
        // of that frame yet; without it the peer would only ever see silence.
        // The inputs packet carries the newest hash, so it goes out before
        // the end (three times, as nothing answers it).
        uint32_t frame = it->first;
        for (int i = 0; i < 3; ++i)
            send_inputs();
        end(4, "The match went out of step (a desync) at frame " + std::to_string(frame) + ".");
        return;
    }
}

} // namespace zknet
