// The watcher's replayer of one watched match: the players' inputs run on
// this side's game, their state hashes checked on the way.
#pragma once

#include "online/watch/format.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zknet {
class Game;
}

namespace zknet::watch {

class Viewer {
public:
    struct Arrival {
        double at;
        double at_less_frames;  // arrival minus the record's end frame × frame_ms
    };

    // What one call of play did.
    struct Played {
        bool ran = false;    // some frame advanced
        bool shown = false;  // a frame was shown at normal pace
    };

    bool streaming = false;
    std::function<void(bool)> quiet;
    uint64_t stalls = 0;
    uint64_t extra_frames = 0;
    uint64_t fell_behind = 0;
    unsigned hashes_matched = 0;
    std::string reason;
    uint64_t frames_run = 0;
    uint64_t frames_unseen = 0;
    Game* game = nullptr;
    double min_allowance_ms = 1500;
    double max_allowance_ms = 8000;
    double catch_up_margin_ms = 8000;
    double poll_ms = 1000;
    double max_wait_ms = 10000;
    double frame_ms = 1000 / 57.52416;
    int32_t max_frames_per_pass = 600;
    int32_t state = 0;  // 0 no start, 1 start taken, 2 catching up, 3 live, 4 waiting, 5 over, 6 out of step, 7 bad start
    uint64_t match = 0;
    Header header;
    std::vector<uint8_t> settings;
    bool has_start = false;
    bool asking = false;
    std::vector<uint16_t> inputs;
    std::map<uint32_t, uint64_t> hashes;
    uint8_t status[5] = {};
    uint32_t done = 0;
    uint32_t lobby_frames = 0;
    uint8_t lobby_state = 0;
    uint32_t lobby_watchers = 0;
    double asked_at = -1e18;
    double answered_at = -1e18;
    double now = 0;
    double wait_ms = 0;
    uint32_t frames_at_ask = 0;
    bool got_frames = false;
    double allowance_ms = 100;
    double live_at = -1;
    double allowance_raised_at = 0;
    std::deque<Arrival> arrivals;
    uint64_t frames_shown = 0;
    uint32_t snapshot_frame = 0;
    bool checking = false;
    uint32_t check_at = 0;
    int32_t check_quarters = 0;
    uint64_t check_hash = 0;
    std::vector<uint8_t> check_state;

    explicit Viewer(Game* game) : game(game) {}

    uint32_t received() const { return uint32_t(inputs.size() / 2); }

    // Takes a start that fits this side: the game begins from its settings
    // bytes; false (state 7) when it can't.
    bool begin(const Start& start);
    void take(const Frames& rec, double now_ms);
    void add_frames(const Frames& rec, double now_ms);
    void check_frame(bool shown);
    // One emulated frame of the watcher; `caught_up` says the live edge was
    // reached once.
    Played play(bool caught_up);
    // Moves to a loaded snapshot at `frame`: the frames before it are never run.
    void skip_to(uint32_t frame);
    // Checks a downloaded snapshot against this match and this game, loads
    // it and moves there; false with `reason` saying why not (state 6 when
    // the game was touched and can't go on).
    bool load_snapshot(const Snapshot& snap);

private:
    double jitter() const;
};

} // namespace zknet::watch
