// The online client: the one object through which the front end plays
// online. It starts matches by address and through the lobby, runs lobby
// requests on worker threads, and drives the rollback session from the
// main thread once per frame.
//
// Everything here runs on the main thread. Workers never touch Online: each
// holds a shared pointer to its own result record and sets the record's
// done flag last.
#pragma once

#include "net/adapter/score_tally.h"
#include "net/addresses.h"
#include "net/link.h"
#include "net/room_link.h"
#include "net/session.h"
#include "online/game_side.h"
#include "online/json.h"
#include "platform/http/http.h"
#include "settings/settings.h"
#include "ui/tr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The online protocol of this build: both sides of a match must say the same.
inline constexpr const char* kOnlineVersion = "zk4-online-27";
// One frame of the game in milliseconds.
inline constexpr double kFrameMs = 17.384000044503;

// Last requests still running on their own threads; the shell waits for
// them (bounded) at shutdown.
extern std::atomic<int32_t> farewells_in_flight;
inline std::atomic<int32_t>& last_requests_in_flight = farewells_in_flight;
// Set by the shell at shutdown: a last request still waiting for the answer
// it needs stops waiting.
extern std::atomic<bool> last_requests_stop;

// "online: TEXT" on standard error, with network addresses masked.
void online_log(const std::string& text);
// IPv4 addresses lose their last group, bracketed IPv6 addresses all but
// their first two groups; host names stay.
std::string mask_addresses(const std::string& text);
// An address with its port shortened for a log line or a screen.
std::string short_address(const std::string& address);
std::string addresses_text(const std::vector<std::string>& addresses);
// 16 lower-case hexadecimal digits.
std::string hex_id(uint64_t id);
// Hexadecimal digits only, 1 to 64 of them; exactly 32 when wanted is 32.
bool is_hex_key(const std::string& text, int wanted);
// The lobby names this machine, so plain http is allowed for it.
bool is_local_lobby(const std::string& url);
// ZK_LOBBY when set, else the lobby chosen at build time; no slash at the end.
std::string default_lobby();
// A last POST that nobody waits for, on a thread of its own.
void farewell(const std::string& url, const std::string& body);
// The text when it is exactly two upper-case letters, else empty.
std::string country_code(const std::string& text);
// A version mismatch that is only stage select ("+stage" on one side):
// the line that says so, else an empty line.
tr::line stage_apart(const std::string& theirs, const std::string& mine);
// An English mismatch message as the line that names its cause; the
// message itself as a literal line otherwise.
tr::line version_apart(const std::string& text, const std::string& mine);
// A failed lobby reply as the player reads it.
tr::line lobby_error(const zknet::http::Reply& reply, const std::string& code, const std::string& my_version,
    const std::string& my_game);

namespace online {
// Only code letters in upper case, at most 6 of them.
bool code_is_clean(const std::string& code);

// The hold of a Rooms 2 room on the client: the room library makes it, the
// client drives it from its poll and tells it of the session's turns.
class Rooms2Side {
public:
    virtual ~Rooms2Side() = default;
    // A room record exists.
    virtual bool in_room() const = 0;
    // This player's seat at the table has its link and session set up.
    virtual bool seat_session_set() const = 0;
    // This player's seat letter at the table ("a", "b"; empty for none).
    virtual std::string seat_letter() const = 0;
    // Once a frame, first in the poll, while in a room.
    virtual void poll() = 0;
    // The seat's session ended; true when the room took the end over.
    virtual bool session_ended(const zknet::Session::Event& event) = 0;
    // The activity stops: the seat's link goes back to the room.
    virtual void activity_stopping() = 0;
    // A session was made for the seat: the lobby hears "connecting".
    virtual void session_made() = 0;
    // A match began over the session: the step's records of a seat's
    // start begin again.
    virtual void match_began() = 0;
    // Leaves the room by this player's choice (a new activity begins).
    virtual void leave() = 0;
    // Each step before the frame: the room's rules on this player's input
    // word (Start taken away or pressed for it); `start_edge` is Start
    // pressed in this step. Runs with or without a room.
    virtual uint16_t step_rules(uint16_t input, bool start_edge) = 0;
    // After each frame of the match that ran.
    virtual void frame_ran() = 0;
    // Start pressed while watching the room's table.
    virtual void watching_start() = 0;
    // Watching the match at the room's table, which the client's watcher
    // runs: the table's phase as the room's last state gives it.
    virtual std::string table_phase() const = 0;
    // The watched match's start was taken.
    virtual void watch_started() = 0;
    // Watching inside the room ended: the room starts it again no sooner
    // than `hold_ms` from now; with `give_up` not before it is asked again.
    virtual void watch_ended(double hold_ms, bool give_up) = 0;
};
}

class Online {
public:
    struct MatchEnd {
        bool ended = false;
        bool hosted = false;
        bool lobby = false;
        bool stopped_answering = false;
        bool public_match = false;
        bool relayed = false;
        tr::line why;
        std::string opponent;
        std::string code;
        std::string address;
        int32_t seconds = 0;
        int32_t ping_ms = 0;
        int32_t score[2] = {0, 0};
        std::string countries[2];
        bool watched = false;
        std::string names[2];
        std::string watch_id;
    };

    // Kind 0 a match started, 2 a failure; other kinds belong to their producers.
    struct Notice {
        int32_t kind = 0;
        tr::line text;
    };

    // A lobby request's result, written by its worker before `done`.
    struct Job {
        std::atomic<uint8_t> done{0};
        int32_t status = 0;
        std::string body;
        std::string error;
        std::string stun;
        std::string relay;
        std::string username;
        std::string credential;
        std::string country;
    };

    struct Fetch {
        std::atomic<uint8_t> done{0};
        zknet::http::Reply reply;
    };

    // One row of the lobby's listing, filtered and clamped.
    struct RoomRow {
        bool playing = false;
        bool older = false;
        bool locked = false;
        bool random = false;
        std::string name;
        std::string code;
        std::string watch;
        std::string names[2];
        std::string countries[2];
        std::string region;
        int32_t score[2] = {0, 0};
        int32_t round = 0;
        int32_t watchers = 0;
        int32_t since = 0;
        int32_t line = 0;
        bool room2 = false;
        int32_t streak = 0;
        bool operator==(const RoomRow&) const = default;
    };

    // One frame's score as the frame hook saw it; frame all ones when empty.
    struct ScoreMark {
        uint32_t frame = ~0u;
        uint8_t wins[2] = {0, 0};
        uint8_t status = 0;
    };

    // The session's counters at the last statistics line.
    struct StatsBase {
        uint64_t rollbacks = 0;
        uint64_t frames_rerun = 0;
        uint64_t stalls = 0;
        uint64_t time_waits = 0;
        uint64_t steps = 0;
        double save_ms = 0;
        double run_ms = 0;
        double rerun_ms = 0;
        double hash_ms = 0;
    };

    // Per side (0 the host, 1 the guest): the Start presses after a side
    // went out of the game.
    struct StartTrack {
        static constexpr uint64_t NONE = ~uint64_t(0);
        uint64_t out_position = NONE;
        uint64_t out_limit = NONE;
        uint64_t start_frame = NONE;
        uint64_t seen_at = NONE;
        bool pressed_again = false;
        bool joined = false;
    };

    // The automatic input delay of the running match.
    struct DelayChoice {
        bool slow = false;
        double frame_ms = kFrameMs;
        int32_t last_choice = -1;
    };

    explicit Online(online::GameSide& adapter);
    ~Online();
    Online(const Online&) = delete;
    Online& operator=(const Online&) = delete;

    // 1. Identity and texts of this side.
    online::GameSide& adapter;
    zknet::Session::Identity identity;
    std::string default_name;
    std::string game_title;
    std::string agreed_version;
    double relay_time_ms = 18000000;

    // 2. Links and session; the session goes before the links it uses.
    std::unique_ptr<zknet::Link> direct_link;
    std::unique_ptr<zknet::RoomLink> room_link;
    std::unique_ptr<zknet::Link> lag_link;
    std::unique_ptr<zknet::Link> drop_link;
    std::unique_ptr<zknet::Session> session;

    // 3. Activity state.
    uint32_t phase = 0;  // 0 idle, 1 hosting, 2 connecting, 3 in a match, 4 watching
    // The step of a lobby wait: 1 gathering, 2 opening a room, 3 the room
    // open and waiting for a player, 4 joining a room, 5 searching a random
    // opponent, 6 paired and connecting; 0 none.
    uint32_t waiting = 0;
    bool hosts = false;
    bool auto_delay = false;
    bool delay_chosen = false;
    bool lobby = false;
    uint32_t udp_port = 0;
    std::string host_address;
    std::string join_target;
    std::vector<zknet::LocalAddress> local_addresses;
    double now = 0;
    double stats_at = 0;
    double match_start = 0;
    MatchEnd last_end;
    tr::line error;
    int32_t error_waiting = 0;
    tr::line wait_note;

    // 4. The running match.
    bool left_relay = false;
    bool on_relay = false;
    zk4net::ScoreTally tally;
    uint64_t start_scan[2] = {0, 0};
    bool start_pressed[2] = {false, false};
    // Per side: Start pressed since that side last left the game (at
    // left_frame), the leave it belongs to, and the scan's place.
    bool out_start[2] = {false, false};
    int64_t out_start_from[2] = {-1, -1};
    uint64_t out_scan[2] = {0, 0};

    // 5. Players online and room reopening.
    std::shared_ptr<int32_t> players_count;
    std::shared_ptr<std::atomic<bool>> count_running;
    double count_asked_at = -1e18;
    bool reopening = false;

    // 6. Input delay and the Start presses after going out.
    DelayChoice delay;
    bool out_tracking = false;
    uint32_t restart_mask = 0;
    uint32_t untracked_mask = 0;
    StartTrack start_track[2];

    // 7. Activity kind, codes and countries.
    uint32_t activity = 0;  // 1 host with code, 2 join by code, 3 host by address, 4 join by address, 5 random
    std::string wanted_code;
    std::string last_code;
    std::string last_key;
    std::string listed_as;
    double rejoin_until = 0;
    std::string rejoin_name;
    bool public_match = false;
    std::string ticket;
    std::string my_country;
    std::string their_country;
    int32_t queue_players = 0;
    std::deque<Notice> notices;

    // 8. Settings, job, lobby and room.
    OnlineSettings settings;
    int32_t generation = 0;
    std::shared_ptr<Job> job;
    std::string lobby_url;
    std::string room_code;
    std::string room_key;
    std::string lobby_peer_name;
    // The lobby's pairing token, which both sides' sessions carry.
    uint64_t session_id = 0;
    double activity_start = 0;
    // When the wait's next request may go; 0 none scheduled.
    double retry_at = 0;
    // When the lobby gave the host its player.
    double paired_at = 0;
    std::string relay_server;
    std::string relay_user;
    std::string relay_password;
    std::string stun_server;
    int32_t relay_probes = 0;
    // The STUN server's name, reached on port 3478 unless ":PORT" follows
    // it; chosen at build time, empty for none.
    std::string stun_name;
    // The room's watch code, and the host's key to feed its watchers.
    std::string watch_id;
    std::string watch_key;
    // This player's place in a room's line and the line's length.
    int32_t line_place = 0;
    int32_t line_length = 0;

    // 9. The per-frame driver's records.
    // The lobby's answer about a typed code; while it is asked the poll does
    // nothing else.
    std::shared_ptr<Fetch> peek_fetch;
    std::string peek_code;
    // A random match whose link is up and whose ping is still being measured.
    bool checking_ping = false;
    double connected_at = 0;
    std::string connected_text;
    bool began_on_relay = false;
    bool went_direct = false;
    // Room codes a random search keeps away from, with when they were added.
    std::vector<std::pair<std::string, double>> avoid_codes;
    // A hosted room that stays open across matches, and its line.
    bool room_persists = false;
    double persist_match_at = 0;
    double hold_since = 0;
    double hold_next_at = 0;
    std::shared_ptr<Fetch> hold_fetch;
    double hold_sent_since = 0;
    int32_t line_count = -2;
    double make_way_at = 0;
    // The match-start panel explains the relay by the system's local network
    // permission; only a Mac has such a permission, so nothing sets it here.
    bool local_network_note = false;
    // The game as the step sees it.
    bool versus_seen = false;
    int32_t match_rounds = 0;
    int64_t left_frame[2] = {-1, -1};
    uint8_t sides_left_in = 3;
    uint8_t prev_sides = 0;
    uint8_t prev_settled = 0;
    uint16_t prev_input = 0;
    // Scores on frames both sides confirmed, and the match's decision:
    // -1 none yet, 0 a draw, 1 side a won, 2 side b won.
    std::vector<ScoreMark> score_ring = std::vector<ScoreMark>(1024);
    zk4net::ScoreTally confirmed_tally;
    uint32_t confirmed_next = 0;
    bool game_result_seen = false;
    int32_t decided_code = -1;
    bool decide_armed = false;
    bool both_at_limit = false;
    uint8_t game_result() const { return confirmed_tally.settled; }
    // The automatic input delay's course through the match.
    std::string delay_reason;
    bool delay_started = false;
    double warm_since = 0;
    double raise_since = -1;
    int32_t raise_min = 0;
    double lower_since = -1;
    double lower_logged_at = -1e9;
    int32_t pending_delay = -1;
    int32_t last_change_frame = 0;
    double held_window_at = 0;
    uint64_t held_mark = 0;
    bool held_many = false;
    bool held_measuring = false;
    int32_t held_windows = 0;
    uint64_t held_burst = 0;
    uint64_t held_measured = 0;
    int32_t held_bursts = 0;
    double held_rule_off_until = 0;
    int32_t floor_delay = 0;
    double floor_until = 0;
    int32_t held_target = 0;
    int32_t round_mark[2] = {0, 0};
    bool between_rounds = false;
    StatsBase stats_base;

    // 10. The room's WebSocket and the lobby's listing.
    std::shared_ptr<zknet::http::Socket> room_socket;
    std::string room_socket_key;
    bool room_socket_off = false;
    int32_t room_socket_tries = 0;
    double room_socket_retry_at = 0;
    double room_socket_opened_at = 0;
    // Consecutive failed waits of the host or the random search.
    int32_t failed_requests = 0;
    std::shared_ptr<Fetch> listing_fetch;
    std::vector<RoomRow> rooms;
    double listing_asked_at = 0;
    int32_t listing_state = -1;  // -1 never asked, 0 asking, 1 listed, 2 failed, 3 no rooms, 4 no lobby
    int32_t listing_generation = 0;
    int32_t listing_failures = 0;
    bool lobby_can_watch = false;
    std::string listing_country;

    // A random match's tries after a connection that failed before its match.
    int32_t connect_retries = 0;

    // 11. Spectating (online/watching.h): the host's feed of its match and
    // the watcher of another's. Main thread only.
    struct FeedSide;
    struct Watcher;
    std::unique_ptr<FeedSide> feed_side;
    std::unique_ptr<Watcher> watcher;

    // Text operations.
    std::string my_name(const OnlineSettings& settings) const;
    std::string status_text() const;
    std::string opponent_name() const;
    // The room link's one-line status with short addresses; empty without one.
    std::string link_status() const;

    // Jobs and fetches.
    void start_job(std::function<void(Job&)> work);
    static std::shared_ptr<Fetch> fetch(const std::string& method, const std::string& url, std::string body,
        int timeout_ms, unsigned long long max_bytes);
    void drop_session();
    void close_room();
    void room_failed(const tr::line& why);

    // Matches by address.
    bool host_by_address(const OnlineSettings& settings, tr::line& error);
    bool open_udp_link(tr::line& error);
    bool join_by_address(const OnlineSettings& settings, tr::line& error);
    zknet::Link* test_links(zknet::Link* link);
    bool take_version(const std::string& version);

    // Matches through the lobby.
    bool find_random(const OnlineSettings& settings, tr::line& error);
    bool host_with_code(const OnlineSettings& settings, tr::line& error, const std::string& code);
    bool join_with_code(const OnlineSettings& settings, const std::string& code, tr::line& error, bool again);
    std::function<void(Job&)> gather(const std::string& lobby, const std::string& body) const;
    std::string game_json() const;
    std::string offer_json(const std::string& extra) const;
    std::string room_code_text() const;
    std::string watch_code_text() const;
    std::string player_name(int side) const;
    std::string player_country(int side) const;

    // Session start, Start presses and match end.
    zknet::Session* start_session(bool host);
    int32_t track_start();
    void end_match(const tr::line& why, bool stopped_answering);

    // Players online.
    int32_t players_online(const OnlineSettings& settings);

    // The per-frame driver.
    void poll(double now);
    bool step(unsigned short input);
    void room_poll();
    void stop_all();
    // `match_ended`: the caller has recorded the match's end already;
    // `leave_reason` goes with the session's leave (0 none).
    void stop_activity(bool match_ended = false, uint8_t leave_reason = 0);
    // The random search (again), and a random pairing undone before its
    // match began with the reason the search screen shows.
    void start_searching();
    void back_to_searching(const tr::line& why);
    // The host's player could not join or never came: the room opens again
    // (a random host searches again).
    void host_again(const tr::line& why);
    // A pairing answer for this side as the guest: the session is made.
    void join_found_room(const zknet::json::Value& answer);
    bool room_ws_poll(zknet::http::Reply& out);
    void room_ws_drop();
    const std::vector<RoomRow>& listing(const OnlineSettings& settings, bool at_once);

    // The host's feed to the lobby's watchers.
    void feed_begin();
    void feed_poll();
    bool lobby_off(const zknet::json::Value& answer);
    // Watching a match by its watch code (phase 4); watch_begin is also the
    // entry of a Rooms 2 member who watches the room's table.
    bool watch_by_code(const OnlineSettings& settings, const std::string& code, tr::line& why);
    void watch_begin(const std::string& code);
    std::string watch_status() const;
    bool watch_match_over() const;
    bool watch_catching_up() const;
    void watch_fail(const tr::line& why);
    // Frames the watcher has run of the watched match; 0 without one.
    uint32_t watched_frames() const;
    // The watcher's count of watchers, the overlay's to show (-1 unknown).
    int32_t watchers_shown() const;
    // The lobby's address from the settings (or the built-in one) into
    // lobby_url; false with the reason when there is none or it is not https.
    bool check_lobby(tr::line& error);

private:
    // The reset that every starter makes after stopping what ran.
    void reset_for_start(const OnlineSettings& settings);
    bool make_room_link(tr::line& error);
    zknet::Session::Config session_config() const;
    void begin_match(const std::string& name);
    void check_ping();
    void persisting_room_hold();
    void route_notes();
    void take_peek_answer();
    void session_ended(const zknet::Session::Event& event);
    void close_after_session(bool reopen);
    void reopen_check(int kind);
    // The session, the links and the job go; nothing runs any more.
    void let_go();
    // A random pairing undone: this side searches again as nobody's host.
    void search_afresh();
    void match_statistics();
    void automatic_delay();
    void set_delay(int32_t delay);
    void mark_frame(uint32_t frame);
    void take_confirmed_marks();
    void decide_on(const ScoreMark& mark);
    void note_sides();
    // The steps of the lobby wait.
    void gathering_step();
    void probe_relay();
    void opening_step();
    void room_open_step();
    void joining_step();
    void searching_step();
    void take_watch_code(const zknet::json::Value& answer, bool with_key);
    bool side_has_to_press_again(int side, const std::vector<uint16_t>& history);
    const std::vector<uint16_t>* history(int side) const;
    // Spectating's shares of the step, the match's end and the stop.
    void feed_fill();
    void feed_end();
    void feed_stop();
    void feed_uploads();
    void feed_count();
    bool feed_socket_pass();
    void feed_push();
    void watch_poll();
    bool watch_step();
    void watch_stop();
    void snap_poll();
    void stream_poll();
    void stream_stop();
    bool watch_seen_answer();
    bool watch_follow();
    bool watch_viewer_state();
    bool watch_take_answer();
    void watch_ask();
    void watch_new_viewer();
    bool run_dry() const;
    // Watching the match at a Rooms 2 room's table: the room's rules in
    // each pass (false when the pass ends there), and letting the viewer go.
    bool in_room2() const;
    bool watch_room_rules();
    void watch_let_go(const std::string& why, bool same_match_again);
    // The viewer goes with its stream and its start, frames and snapshot requests.
    void watch_drop_viewer();

public:
    // The Rooms 2 room this player is in; set by the shell, kept for the run.
    std::unique_ptr<online::Rooms2Side> rooms2;
};
