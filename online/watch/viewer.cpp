// The watched match's replay: taking frames, pacing and the hash checks.
#include "online/watch/viewer.h"

#include "net/game.h"
#include "net/state_hash.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zknet::watch {

// Replays a watched match by running the players' received inputs through this side's game. begin
// sets the game up from a start record, take adds frames records to inputs, and play decides per
// call how many waiting frames to run. Its fast and normal paths both go through check_frame,
// which advances the game and compares its state with the hashes that came along. load_snapshot
// can jump ahead instead, ending in skip_to. They share done, the next frame to run, and state,
// where 5 and above stops play.
bool Viewer::begin(const Start& start)
{
    match = start.match;
    header = start.header;
    settings = start.settings;
    inputs.clear();
    hashes.clear();
    done = 0;
    checking = false;
    if (!game->begin(settings)) {
        state = 7;
        reason = "The match's start couldn't be loaded.";
        return false;
    }
    has_start = true;
    state = 1;
    return true;
}

void Viewer::take(const Frames& rec, double now_ms)
{
    if (!has_start || rec.match == 0)
        return;
    if (rec.match == match) {
        add_frames(rec, now_ms);
        return;
    }
    // The players have begun their next match.
    state = 5;
    reason = "next";
}

void Viewer::add_frames(const Frames& rec, double now_ms)
{
    got_frames = true;
    lobby_frames = std::max(lobby_frames, rec.lobby_frames);
    lobby_state = rec.lobby_state;
    lobby_watchers = std::min<uint32_t>(rec.watchers, 1000000);
    std::copy(rec.status, rec.status + 5, status);

    // Two inputs make a frame. The part of a record already held is skipped: with 105 frames here,
    // a record of 10 frames from 100 ends at 110 and gives its last 5, from index 10 on. A record
    // starting past 105 would leave a gap, so its inputs are dropped.
    uint32_t have = received();
    uint32_t end = rec.first + uint32_t(rec.inputs.size() / 2);
    if (rec.first <= have && have < end) {
        inputs.insert(inputs.end(), rec.inputs.begin() + 2 * size_t(have - rec.first), rec.inputs.end());
        // Arrivals are sampled from records that reach the lobby's newest frame; a backlog fetched
        // late would pass for jitter.
        if (now_ms >= 0 && end >= rec.lobby_frames) {
            arrivals.push_back(Arrival{now_ms, now_ms - end * frame_ms});
            while (!arrivals.empty() && arrivals.front().at < now_ms - 10000)
                arrivals.pop_front();
            live_at = now_ms;
        }
    }
    // A hash belongs to the state before its frame runs, so one for done itself is still of use
    // and an older one isn't.
    for (const Hash& h : rec.hashes)
        if (h.frame >= done && h.frame <= end)
            hashes[h.frame] = h.hash;
    // The frame under check keeps its hash until the check ends.
    while (!hashes.empty() && hashes.begin()->first < done && !(checking && hashes.begin()->first == check_at))
        hashes.erase(hashes.begin());
    if (state == 1)
        state = 2;
}

// Spreads the hashing of one state over several calls. With a hash for frame 600, the call that
// runs 600 saves the state first, the calls for 601 to 603 hash a quarter each, and the call for
// 604 hashes the last quarter and compares. A mismatch sets state 6 and returns with done
// unchanged, so callers must look at state or done afterwards.
void Viewer::check_frame(bool shown)
{
    if (checking) {
        size_t skip = game->hash_from();
        check_hash = frame_hash_quarter(check_hash, check_state.data(), check_state.size(), skip, check_quarters);
        if (++check_quarters == 4) {
            checking = false;
            auto want = hashes.find(check_at);
            if (want != hashes.end() && want->second != check_hash) {
                state = 6;
                reason = "The match went out of step here at frame " + std::to_string(check_at)
                    + " (the players' game and this one differ).";
                return;
            }
            ++hashes_matched;
        }
    }
    if (!checking && hashes.count(done)) {
        checking = true;
        check_at = done;
        check_quarters = 0;
        check_hash = FRAME_HASH_SEED;
        game->save(check_state);
    }
    game->advance(inputs.data() + 2 * size_t(done), !shown);
    ++done;
    ++frames_run;
    if (!shown)
        ++frames_unseen;
}

// Gives how much later than the earliest record the latest one came, with the frames' own time
// taken out. Latenesses of 0, 5, 40 and 12 ms give 40. Three arrivals or fewer give 0.
double Viewer::jitter() const
{
    if (arrivals.size() <= 3)
        return 0;
    double least = arrivals.front().at_less_frames;
    for (const Arrival& a : arrivals)
        least = std::min(least, a.at_less_frames);
    double top = 0, second = 0;
    for (const Arrival& a : arrivals) {
        double d = a.at_less_frames - least;
        if (d > top) {
            second = top;
            top = d;
        } else if (d > second) {
            second = d;
        }
    }
    // One late record among many is an outlier, not the network's jitter.
    return arrivals.size() > 49 ? second : top;
}

Viewer::Played Viewer::play(bool caught_up)
{
    Played played;
    if (!has_start || state == 1 || state >= 5)
        return played;
    uint64_t run_before = frames_run;

    double budget_ms = !caught_up || state == 2 ? 40 : 10;
    double target = std::min(max_allowance_ms, std::max(min_allowance_ms, jitter() + frame_ms));
    // The allowance rises to the target at once, but sinks by 0.3% of the difference per call and
    // not within 3 seconds of a stall.
    if (allowance_ms < target)
        allowance_ms = target;
    else if (allowance_ms > target && now - allowance_raised_at > 3000)
        allowance_ms -= (allowance_ms - target) * 0.003;

    // A frame lasts about 17.38 ms, so an allowance of 1500 ms makes ahead 87 frames and a margin
    // of 8000 ms makes 461.
    int64_t ahead = int64_t(std::ceil(allowance_ms / frame_ms));
    int64_t margin = int64_t(std::ceil(catch_up_margin_ms / frame_ms));
    auto n = [&] { return int64_t(received()); };
    auto behind = [&] { return std::max(n(), int64_t(lobby_frames)) - int64_t(done); };

    // Once frames have been shown, catching up starts beyond ahead + margin but goes on down to
    // ahead, so play doesn't flip back and forth at one threshold.
    bool far = behind() > ahead + margin;
    if (far || (behind() > ahead && (state == 2 || frames_shown == 0))) {
        if (far && state != 0 && state != 2 && frames_shown != 0)
            ++fell_behind;
        state = 2;
        if (quiet)
            quiet(true);
        auto t0 = std::chrono::steady_clock::now();
        int32_t ran = 0;
        // The newest received frame is kept back: it may be the only one
        // to show at normal pace once caught up.
        while (behind() > ahead && int64_t(done) + 1 < n() && ran < max_frames_per_pass && state == 2) {
            std::chrono::duration<double, std::milli> used = std::chrono::steady_clock::now() - t0;
            if (used.count() >= budget_ms)
                break;
            check_frame(false);
            ++ran;
        }
        if (quiet)
            quiet(false);
        if (state == 2 && behind() > ahead && int64_t(done) + 1 < n()) {
            played.ran = frames_run != run_before;
            return played;
        }
        if (state != 2) {
            played.ran = frames_run != run_before;
            return played;
        }
    }

    int64_t in_hand = n() - int64_t(done);
    if (in_hand <= 0) {
        if (lobby_state == 2 && done >= lobby_frames) {
            state = 5;
            reason = "over";
        } else {
            if (state == 3) {
                ++stalls;
                allowance_raised_at = now;
                allowance_ms = std::min(max_allowance_ms, allowance_ms + 2 * frame_ms);
            }
            state = 4;
        }
        played.ran = frames_run != run_before;
        return played;
    }
    // After a wait or a catch-up, play resumes when the whole allowance is in hand. With
    // lobby_state 2 it plays out what is left.
    if (state != 3 && in_hand < ahead && lobby_state != 2) {
        played.ran = frames_run != run_before;
        return played;
    }
    state = 3;
    uint64_t k = ++frames_shown;
    // With ahead at 87, fewer than 29 frames in hand skips one call in three, and more than 108
    // runs an unseen frame besides the shown one in one call of four. k counts the skipped calls
    // too.
    bool low = ahead > 8 ? in_hand < ahead / 3 : in_hand <= 1;
    if (k % 3 == 0 && lobby_state != 2 && low) {
        played.ran = frames_run != run_before;
        return played;
    }
    int64_t step = ahead <= 11 ? 2 : ahead / 4;
    if (in_hand > ahead + step && k % 4 == 0 && int64_t(done) + 1 < n()) {
        check_frame(false);
        ++extra_frames;
    }
    if (state == 3 && done < received()) {
        uint32_t before = done;
        check_frame(true);
        played.shown = done != before;
    }
    played.ran = frames_run != run_before;
    return played;
}

void Viewer::skip_to(uint32_t frame)
{
    // Zeros fill the place of inputs that weren't received, so frame f stays at index 2 * f and
    // the next record joins at the right frame.
    if (inputs.size() < 2 * size_t(frame))
        inputs.resize(2 * size_t(frame), 0);
    snapshot_frame = frame;
    done = frame;
    checking = false;
    while (!hashes.empty() && hashes.begin()->first < frame)
        hashes.erase(hashes.begin());
    if (state < 2)
        state = 2;
}

bool Viewer::load_snapshot(const Snapshot& snap)
{
    // The refusals before load_snap leave the game untouched, and the replay can go on from done.
    // From load_snap on, a failure sets state 6, because the old position is lost.
    if (!has_start || snap.match != match) {
        reason = "another match";
        return false;
    }
    if (snap.frame <= done || snap.frame > MAX_MATCH_FRAMES) {
        reason = "behind";
        return false;
    }
    int32_t version = game->snap_version();
    if (version == 0 || uint32_t(version) != snap.version) {
        reason = "another format";
        return false;
    }
    Game::StateSizes sizes = game->state_sizes();
    if (snap.state.size() < sizes.min || snap.state.size() > sizes.max) {
        reason = "its state's length isn't this build's";
        return false;
    }
    uint64_t hash = snapshot_hash(snap.state.data(), snap.state.size(), game->hash_from());
    if (hash != snap.hash) {
        reason = "its hash isn't its state's";
        return false;
    }
    if (!game->load_snap(snap.state, snap.extra, snap.frame)) {
        state = 6;
        reason = "The match's snapshot couldn't be loaded.";
        return false;
    }
    // What the game holds now must be what the host hashed.
    std::vector<uint8_t> loaded;
    game->save(loaded);
    if (snapshot_hash(loaded.data(), loaded.size(), game->hash_from()) != hash) {
        state = 6;
        reason = "The match's snapshot wasn't taken whole.";
        return false;
    }
    skip_to(snap.frame);
    return true;
}

} // namespace zknet::watch
