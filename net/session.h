// The rollback session: keeps one match between two programs in step.
//
// The host holds the match settings blob and sends it to the guest; both
// check that they run the same game, version and game files, start their
// games from the same blob, then exchange inputs every frame, run ahead on a
// guess of the peer's input, go back and run again when the guess was wrong,
// and compare state hashes now and then. It runs on one thread, never
// blocks, and takes no lock.
#pragma once

#include "net/clock.h"
#include "net/game.h"
#include "net/link.h"
#include "net/packets.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zknet {

class Session {
public:
    // What this side says about itself in its hello.
    struct Identity {
        std::string game_id;
        std::string version;
        uint64_t rom_check = 0;
        std::string name;
        std::string settings_text;
    };

    struct Config {
        int32_t input_delay = 2;
        int32_t rollback_window = 7;
        int32_t hash_interval = 120;
        double frame_ms = 17.384000044503;
        double interrupt_ms = 1000;
        double lost_ms = 8000;
        double handshake_ms = 15000;
        uint64_t max_settings_bytes = 4194304;
        bool use_wait_threshold = true;
        uint64_t session_id = 0;
        double wait_threshold = 2.5;
    };

    // Kinds: 0 the match begins (text: the peer's name), 1 the connection is
    // interrupted, 2 it is back, 3 the session ended (text: why).
    struct Event {
        int32_t kind;
        std::string text;
    };

    struct Rollback {
        double time;
        int32_t depth;
    };

    static constexpr uint32_t NONE = 0xFFFFFFFFu;

    std::function<void(const std::string&)> log;
    Link* link;
    Game* game;
    Identity identity;
    Config config;
    bool is_host;
    int32_t state = 0;  // 0 handshake, 1 match running, 2 ended
    int32_t end_kind = 0;
    unsigned char peer_leave_reason = 0;
    std::deque<Event> events;
    std::string peer_name;
    std::string peer_settings_text;

    // Measurements for the online client's log and choices.
    double ping_ms = 0;
    uint64_t ping_samples = 0;
    double jitter_ms = 0;
    int32_t last_rollback = 0;
    int32_t max_rollback_1s = 0;
    int32_t ahead_rounded = 0;
    double ahead = 0;
    double save_ms_total = 0;
    double run_ms_total = 0;
    double rerun_ms_total = 0;
    double hash_ms_total = 0;
    double worst_step_ms = 0;
    double recent_step_ms = 0;
    double recent_rerun_ms = 0;
    int32_t peer_rerun_capacity = -1;
    uint64_t steps = 0;
    uint64_t rollbacks = 0;
    uint64_t frames_rerun = 0;
    uint64_t stalls = 0;
    uint64_t time_waits = 0;
    double stall_ms_total = 0;

    // Handshake and connection watch.
    double now = 0;
    double handshake_start = 0;
    double last_received = 0;
    double last_sent = 0;
    double last_handshake_sent = 0;
    bool interrupted = false;
    bool game_begun = false;
    bool restart_clocks = false;
    std::vector<unsigned char> settings;
    std::vector<bool> chunks_got;
    uint32_t chunks_done = 0;
    uint32_t settings_size = 0;
    uint32_t chunk_count = 0;
    uint64_t settings_key = 0;
    bool answer_acked = false;
    int32_t answers_sent = 0;

    // Frames and inputs.
    uint32_t frames_run = 0;
    uint32_t stall_frame = NONE;
    int64_t stall_start = 0;
    std::vector<uint16_t> local_inputs;
    std::vector<uint16_t> remote_inputs;
    std::vector<uint16_t> used_remote;
    uint32_t first_mispredicted = NONE;
    uint32_t local_acked = 0;
    std::vector<std::vector<unsigned char>> saved;
    std::vector<uint32_t> saved_frame;
    uint32_t peer_frames = 0;
    double peer_frames_at = 0;
    int32_t peer_ahead = 0;
    std::deque<int32_t> ahead_samples;
    std::deque<int32_t> peer_ahead_samples;
    int32_t wait_cooldown = 0;
    std::deque<Rollback> rollback_history;

    // Desync check.
    uint32_t next_hash_frame = 0;
    bool hashing = false;
    uint32_t hash_frame = 0;
    int32_t hash_quarters = 0;
    uint64_t hash_acc = 0;
    std::map<uint32_t, uint64_t> own_hashes;
    std::map<uint32_t, uint64_t> peer_hashes;

    uint32_t peer_clock = 0;
    double last_inputs_at = 0;
    bool inputs_seen = false;
    unsigned char rerun_capacity = 255;
    uint64_t session_id = 0;
    bool session_id_known = false;
    double last_chunks_sent = 0;

    // Times the frame steps; the steady clock unless a test hands in its own.
    const Clock* clock;

    // The host passes its settings blob, the guest an empty one. Neither the
    // link nor the game is owned; both outlive the session.
    Session(Link* link, Game* game, const Identity& identity, const Config& config, bool is_host,
        const std::vector<unsigned char>& settings, const Clock& clock = steady_clock());
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Once per main-loop turn, with the time in milliseconds: reads the
    // waiting packets, carries the handshake on, watches the connection.
    void poll(double now);
    // One frame step with this player's input; true when a frame ran.
    bool step(unsigned short input);
    // This player leaves (reason 0, 1 or 2 as the leave packet carries it).
    void leave(unsigned char reason);

    void send_inputs();
    bool run_frame(uint32_t frame, bool replay);
    void check_desync(bool compute);
    void begin_match();
    void fail_start();
    // Every ending goes through here: the first reason stays.
    void end(int kind, const std::string& reason);
    void send_answer();
    void send_chunks(uint32_t from, uint32_t to);

private:
    void say(const std::string& line);
    void send_packet(const std::vector<unsigned char>& packet);
    void send_leaves(unsigned char reason);
    void send_hello();
    void send_chunk_ack();
    void send_ready();
    void start_guest_game();
    void watch_clocks();

    void take_packet(unsigned char type, uint64_t id, ByteReader& reader);
    void take_hello(uint64_t id, ByteReader& reader);
    void take_answer(ByteReader& reader);
    void take_refusal(ByteReader& reader);
    void take_chunk(ByteReader& reader);
    void take_chunk_ack(ByteReader& reader);
    void take_ready(ByteReader& reader);
    void take_inputs(ByteReader& reader);

    void hash_some_quarters();
    void compare_hashes();

    std::vector<unsigned char> datagram;
};

// How many frames this machine can run again within one frame's time, 0 to
// 3, from the session's recent step and re-run times.
int rerun_capacity(unsigned char slow, double frame_ms, const Session& session);

} // namespace zknet
