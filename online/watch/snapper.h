// The host's snapshot maker: a saved state copied and packed on a thread of
// its own, then uploaded to the lobby in paced parts for late watchers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zknet {
class Game;
class Session;
}

namespace zknet::watch {

class Snapper {
public:
    struct Flags {
        std::atomic<bool> stop{false};
        std::atomic<bool> busy{false};
        std::atomic<bool> done{false};
        std::vector<uint8_t> result;
        double copy_ms = 0;
        double pack_ms = 0;
        uint64_t raw_bytes = 0;
    };

    // One part handed to an upload slot.
    struct Part {
        uint32_t part = 0;
        uint32_t parts = 0;
        uint32_t frame = 0;
        uint64_t match = 0;
        std::vector<uint8_t> body;
    };

    // The counters last written to the log.
    struct Logged {
        uint32_t sent_count = 0;
        uint32_t let_go_count = 0;
        uint32_t too_slow_count = 0;
    };

    double part_gap_ms = 50;
    double give_up_ms = 120000;
    double bytes_per_s = 375000;
    int32_t parallel = 2;
    uint64_t part_bytes = 32768;
    uint32_t made = 0;
    uint32_t sent_count = 0;
    uint32_t let_go_count = 0;
    uint32_t too_slow_count = 0;
    uint32_t log_frame = 0;
    uint64_t raw_bytes = 0;
    uint64_t packed_bytes = 0;
    double copy_ms = 0;
    double pack_ms = 0;
    double send_ms = 0;
    double aborted_ms = 0;
    std::shared_ptr<Flags> flags;
    int32_t state = 0;  // 0 idle, 1 the thread works, 2 sending
    bool wanted = false;
    int32_t in_flight = 0;
    double wanted_at = 0;
    double begun_at = 0;
    double next_send_at = 0;
    double send_started_at = 0;
    double last_send_at = 0;
    double queue_ms = -1;
    double best_rtt_ms = 0;
    double best_rtt_at = -1e18;
    uint32_t frame = 0;
    uint32_t allowance = 0;
    uint32_t next_part = 0;
    uint32_t parts_taken = 0;
    int32_t failures = 0;
    std::vector<uint32_t> resend;
    uint64_t match = 0;
    std::vector<uint8_t> packed;
    // The copy's buffer, kept from a copy that the session outran for the
    // next try; let go once a copy is done.
    std::shared_ptr<std::vector<uint8_t>> copy_room;

    Snapper() = default;
    Snapper(const Snapper&) = delete;
    Snapper& operator=(const Snapper&) = delete;
    ~Snapper() { reset(); }

    void reset();
    void let_go(bool too_slow);
    // The lobby asked for a snapshot.
    void want(double now_ms);
    // A round trip of the feed's answers: the best of a 10-second window.
    void rtt_sample(double rtt_ms, double now_ms);
    void step(const Session& session, Game& game, uint64_t match_id, double now_ms);

    // The answer to an uploaded part; `log` gets the line to write, if any.
    void part_answer(const Part& sent, int status, double sent_at_ms, double now_ms, std::string& log);
    // The next part for a free upload slot, paced; false when none may go.
    bool take_part(double now_ms, Part& out);
    // The lines that the counters' changes call for since `logged`.
    std::vector<std::string> log_lines(Logged& logged) const;

private:
    double pace_ms(size_t bytes) const;
    void stop_thread();
};

} // namespace zknet::watch
