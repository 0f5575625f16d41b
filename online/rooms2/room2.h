// Rooms 2: the record of a persistent room with a line of players, and the
// readers of what the lobby sends about it.
//
// The lobby is the authority on the room: it sends each member the room's
// state as seen from that member. Everything here runs on the main thread;
// what the record needs of the online client goes through Room2Host.
#pragma once

#include "net/room_link.h"
#include "online/json.h"
#include "online/online.h"
#include "platform/http/http.h"
#include "ui/tr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace online {

struct Room2 {
    struct Player {
        std::string name;     // through the player-name filter
        std::string country;  // two letters or empty
        bool ready = true;
    };

    // The rules as the lobby last stated them; shown again when a change of
    // the creator's is lost.
    struct Rules {
        bool known = false;
        bool side = false;
        bool change = false;
        bool ferrith = false;
        bool stage = true;
        int32_t max = 0;
        int32_t ranking = 2;
    };

    // An operation kept until a state shows it taken.
    struct PendingOp {
        std::string op;
        std::string fields;  // members after the op's name, each with its comma
        int32_t n = -1;      // the table match it is about
        double due = 0;
        int32_t tries = 1;
        bool sent_connecting = false;
        bool from_start = false;  // a "ready" sent by Start during a ready call
    };

    // Membership and entry.
    std::string code;
    std::string mid;
    std::string mkey;
    std::string owner_key;
    std::string watch_code;
    bool creating = false;
    bool rejoining = false;
    bool from_watch = false;
    bool back = false;

    // The room and the table.
    std::string name;
    bool listed = false;
    bool has_rules = false;
    bool rule_side = false;
    bool rule_ferrith = false;
    bool rule_custom = false;
    bool rule_stage = true;
    Rules lobby_rules;
    std::string rules_text;
    bool hc_known = false;
    bool holder_connecting = false;
    std::string hold_token;
    double hold_since = 0;
    bool rule_change = false;
    int32_t rule_max = 0;
    int32_t rule_ranking = 2;
    int32_t ready_ms = 15000;
    Player seat_a, seat_b;
    bool has_a = false, has_b = false;
    std::string phase = "EMPTY";
    std::string holder;
    int32_t streak = 0;
    int32_t match_n = 0;
    std::string last_result, last_why, last_winner;
    bool last_twice = false;
    std::string passed_over_by;
    int32_t last_reported_n = -1;
    std::vector<Player> line;

    // This player.
    int32_t pos = -1;
    bool from_line = false;
    bool ready = true;
    double ready_changed_at = -1e9;
    double ready_on_at = -1e9;
    bool watcher = false;
    int32_t watchers = 0;
    int32_t cur_n = -1;
    int32_t cur_streak = 0;
    std::string cur_holder;
    std::string holder_seat;
    int32_t holder_seat_n = -1;
    int32_t pairings = 0;
    int32_t pairing_n = -1;
    int32_t watched_pairing = -1;
    std::string pairing;
    double watch_started_at = -1e18;
    double state_at = -1e18;
    std::string you_side;
    std::string stays_side;

    // This player's seat, meaningful only while `seated`.
    bool seated = false;
    std::string seat_role, seat_side, seat_token, seat_as, seat_them;
    std::string seat_wkey;
    Player peer;
    std::vector<std::string> peer_cands;
    std::string peer_relay;
    int32_t seat_n = 0;

    // The ready call.
    bool called = false;
    bool called_you = false;
    int32_t called_pos = 0;
    double called_until = 0;

    // View and order.
    int32_t view_rev = 0;
    std::string view_sig;
    bool have_state = false;
    double state_time = -1e18;
    int32_t top_n = -1;
    double last_seq = -1;
    bool you_ready = true;

    // The link, the socket and the driver.
    std::unique_ptr<zknet::RoomLink> link;
    double gathered_at = 0;
    bool relay_given = false;
    std::string saved_line;
    std::shared_ptr<zknet::http::Socket> socket;
    int32_t quick_retries = 0;
    double socket_again_at = 0, ping_at = 0, poll_at = 0, polled_at = 0, heard_at = 0, keepalive_at = 0,
           open_since = 0;
    bool fresh_socket = false;
    int32_t backoff = 0;
    std::vector<PendingOp> pending_ops;
    int32_t entry_step = 0;  // 0 gathering, 1 request sent, 2 reply taken

    // The seat's session, the results and the banners.
    double stalled_since = 0;
    int32_t out_n = 0, out_tries = 0;
    double out_due = 0, decided_at = 0;
    int32_t decided_frame = 0;
    bool decided_seen = false;
    bool session_set = false;
    std::string session_token;
    std::string ended_token;
    std::string failed_seat_token;
    int32_t dead_n = 0;
    std::string dead_token;
    double idle_since = 0, dead_told_at = 0;
    int32_t seat_from_n = -1;
    int32_t session_n = -1;
    bool seat_failed = false;
    bool started_told = false;
    int32_t started_n = -1, reported_n = -1;
    bool result_armed = false;
    // The match whose decision this player's game reported, and whether it won.
    int32_t result_n = -1;
    bool result_won = false;
    // A match whose session ended before the room's word on it came, and
    // this player's side in it.
    int32_t verdict_n = -1;
    std::string verdict_side;
    bool want_watch = false;
    double watch_not_before = 0;
    std::string seated_with, seated_token;
    int32_t last_place = -1;
    bool call_announced = false;
    double banner_until = 0;
    int32_t banner = 0;
    std::string banner_name;
    bool start_pressed = false;
    // This player held Start at the table after losing the match in play.
    bool start_after_loss = false;
    double test_press_at = 0;
    bool test_away_done = false;
    double regather_not_before = 0;
    int32_t relay_tries = 0;

    // Recomputes the view signature; counts view_rev up when it changed.
    void update_view();
    // Who plays next: the called place when the line reaches it, else the
    // first READY player of the line, else empty.
    std::string next_in_line() const;
    // This player's place among the READY players of the line; 0 when not
    // READY or not in line.
    int32_t place_in_line() const;
};

// A posted request awaiting its answer, oldest first.
struct Room2Post {
    std::string op;
    std::shared_ptr<Online::Fetch> fetch;
    double sent_at = 0;
    std::string body;
    int32_t attempt = 1;
    int32_t seq = 0;
};

// A creator's operation that the lobby did not take, posted again at `due`.
struct Room2Retry {
    std::string kind;  // "settings" or "rules"
    std::string body;
    int32_t seq = 0;
    int32_t attempt = 1;
    double due = 0;
};

// The newest operation of each of the creator's kinds.
struct Room2Latest {
    std::string kind;
    int32_t seq = 0;
};

// What the room needs of the online client that holds it.
class Room2Host {
public:
    virtual ~Room2Host() = default;
    // The client's clock (ms).
    virtual double now() const = 0;
    // One "online: " log line; addresses masked by the client.
    virtual void log(const std::string& text) = 0;
    virtual void notice(int32_t kind, const tr::line& text) = 0;
    // Ends the room for this player; the record is gone afterwards.
    virtual void end_room(const std::string& why) = 0;
    // The client's activity phase (4 watching, 3 in a match).
    virtual int32_t phase() const = 0;
    // The last match's opponent as the session named it.
    virtual std::string peer_name() const = 0;
    // This seat's session may be watched with the lobby's key and code; the
    // client takes them when it hosts and has no watch key yet.
    virtual void seat_watchable(const std::string& key, const std::string& code) = 0;
    // Turns a freshly read state into actions (seating, watching, notices).
    virtual void apply() = 0;
    // Posts a creator's operation again.
    virtual void owner_post(const std::string& kind, const std::string& body, int32_t attempt) = 0;
    // POSTs the body to the lobby's address + `path` on a worker (8000 ms,
    // 65,536 bytes at most).
    virtual std::shared_ptr<Online::Fetch> post(const std::string& path, const std::string& body) = 0;
    // A last POST to the lobby's address + `path` that nobody waits for.
    virtual void farewell(const std::string& path, const std::string& body) = 0;
    // Stops the match or the watching that runs (the room stays the caller's).
    virtual void stop_activity() = 0;
    // The translated line of a lobby refusal.
    virtual tr::line lobby_error(const zknet::http::Reply& reply) = 0;
    // The entry was refused: the record is gone; the client keeps the line
    // as the end reason for the status screens and tells the player.
    virtual void entry_refused(const tr::line& why) = 0;
    // The lobby has no Rooms 2 room for this entry: the record is gone and
    // the client starts a room of the first kind instead (or asks the lobby
    // what the code names).
    virtual void entry_fall_back(bool creating, const std::string& code, bool from_watch, const std::string& error) = 0;
};

// The room, its pending requests and the bookkeeping of the creator's
// operations, as the client holds them.
struct Room2Slot {
    std::unique_ptr<Room2> room;
    std::vector<Room2Post> posts;
    std::vector<Room2Latest> owner_latest;
    std::vector<Room2Retry> owner_retry;
    int32_t owner_seq = 0;
    // The room summary last logged: one for the whole run, not per room.
    std::string last_summary;
};

// "1 WIN", "N WINS IN A ROW", empty for none.
std::string room2_streak_text(int n);
// The membership part that begins every request body in the room; `tail`
// is empty or members each beginning with a comma.
std::string room2_body(const Room2& room, const std::string& tail);

// The overlay's next-in-line values.
struct NextInLine {
    std::string name;
    bool you = false;
};
// False (and `out` untouched) before a state has been read.
bool room2_show_next(const Room2& room, NextInLine& out);

// The membership file: one line "CODE MID MKEY OWNER|- MS", kept 12 hours.
// It holds the membership key, so it is written whole with mode 0600.
// `now_ms` is wall-clock milliseconds since 1970.
void room2_save_membership(Room2& room, const std::string& file, double now_ms);
// True when the file names this room, is recent enough and well formed;
// then mid and mkey are filled, and owner_key when the file has one.
struct Membership {
    std::string mid;
    std::string mkey;
    std::string owner_key;
};
bool room2_read_membership(const std::string& file, const std::string& code, double now_ms, Membership& out);
void room2_forget_membership(const std::string& file);
double wall_clock_ms();

// A player object of a state.
Room2::Player room2_read_player(const zknet::json::Value& v);

// The one entry for every room state; `stamp` is the time the state stands
// for on the host's clock. The slot's room may be gone afterwards.
void room2_take_state(Room2Slot& slot, Room2Host& host, const zknet::json::Value& doc, double stamp);

// The lobby's reply to the create or enter request, judged.
struct EnterReply {
    enum Road { TAKE, REFUSE, FALL_BACK };
    Road road = REFUSE;
    tr::line line;         // the refusal's line
    std::string error;     // the lobby's "error"
    std::string code, mid, mkey, owner_key, watch_code;
    bool back = false;
    const zknet::json::Value* state = nullptr;  // into `doc`
};
EnterReply room2_judge_enter(const zknet::http::Reply& reply, bool creating, bool rejoining,
    const std::string& my_version, const tr::line& lobby_error, zknet::json::Value& doc);
// Takes the reply to the create or enter request sent at `sent_at`: the
// membership and the first state, a refusal or a fall-back. `file` is
// room2.txt's path (empty: none).
void room2_enter_reply(Room2Slot& slot, Room2Host& host, const zknet::http::Reply& reply, double sent_at,
    const std::string& my_version, const std::string& file);

// Takes the answers of posted requests whose fetch is done.
void room2_take_answers(Room2Slot& slot, Room2Host& host);
// Posts at most one creator's operation again when its time has come.
void room2_post_again(Room2Slot& slot, Room2Host& host);
// Sends one operation: over the room's socket when it is open, else by
// HTTPS; kept pending until a state shows it taken when `keep`.
void room2_send_op(Room2Slot& slot, Room2Host& host, const std::string& op, const std::string& fields, bool keep,
    int32_t n);
// Once a frame: drops the operations that the state shows taken and sends
// the others again on a doubling schedule, five sends at most.
void room2_resend(Room2Slot& slot, Room2Host& host);
// The player's line for the lobby's word that put it out of the room.
tr::line room2_end_reason(const std::string& why);
// Frees the room for this player: the socket goes to a thread of its own,
// the record, its requests and retries are dropped, room2.txt is removed and
// the reason is noticed. The client stops its activity first. Returns the
// reason.
tr::line room2_release(Room2Slot& slot, Room2Host& host, const std::string& why, const std::string& file);
// Leaves the room by this player's own choice: tells the lobby (at once, or
// once the entry's answer is in when `entry` is still on its way), stops
// the match at the table or the watching of the room's match, frees the
// room and removes room2.txt. Tells the player nothing. False without a room.
// `stop` is the shutdown's process-wide flag for last requests (it must
// outlive the late leave's thread); `send` posts the late leave (the
// client's farewell).
bool room2_leave(Room2Slot& slot, Room2Host& host, std::shared_ptr<Online::Fetch> entry, const std::string& leave_url,
    const std::string& file, const std::atomic<bool>& stop,
    std::function<void(const std::string& url, const std::string& body)> send);
// The leave body from the answer to entering: empty unless it is a 200 with
// a clean code and a proper membership.
std::string room2_leave_body(const zknet::http::Reply& entered);
// This player's own say in the room. Start answers the ready call: false
// without a call or when it was already answered.
bool room2_start_pressed(Room2Slot& slot, Room2Host& host);
// Whole seconds left of this player's ready call; -1 without one.
int room2_seconds_left(const Room2Slot& slot, double now);
// READY on, or off (AWAY); `fields` go with "away".
void room2_set_ready(Room2Slot& slot, Room2Host& host, bool on, const std::string& fields);
// Joins the line, or leaves it to only watch the room.
void room2_join_line(Room2Slot& slot, Room2Host& host, bool join);
// Settles the pending operations named `op` after the lobby refused one.
void room2_settle_op(Room2& room, const std::string& op, const std::string& error, double now);

// The wait before the room's socket is made again after it closed (with
// the HTTP status of its upgrade, 0 none) or stayed quiet; counts the
// record's quick retries and back-off level.
double room2_socket_delay(Room2& room, bool quiet, int status, double now);
// How often the room is polled by HTTPS while it has no open socket.
double room2_poll_interval(const Room2& room);

// Whether this is a good moment to gather the room link again, and why:
// PLAIN for an old link, NO_RELAY for a link that lacks the relay the lobby
// gave (`relay_missing`). Never while the player is called, changes its
// READY or is about to play.
enum class Regather { NONE, PLAIN, NO_RELAY };
Regather room2_regather_moment(const Room2& room, bool relay_missing);
// The link's age at which it is gathered again: `regather_ms` for an old
// link; for a missing relay 3 minutes (at most `regather_ms`), doubled for
// each try made since the relay last answered, up to eight times.
double room2_regather_interval(Regather kind, double regather_ms, int32_t relay_tries);

} // namespace online
