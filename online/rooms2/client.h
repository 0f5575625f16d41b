// Rooms 2 in the online client: creating and entering a room, the room's
// per-frame driver, seating this player at the table, the match results and
// the creator's actions.
//
// The client holds one of these for the whole run (Online::rooms2); the
// record of the room itself lives in `slot` while this player is in one.
// Everything here runs on the main thread.
#pragma once

#include "online/online.h"
#include "online/rooms2/room2.h"

#include <memory>
#include <string>

namespace online {

class Room2Client : public Rooms2Side, public Room2Host {
public:
    explicit Room2Client(Online& client);
    ~Room2Client() override;

    // Set by the shell at start-up.
    std::string file;               // room2.txt in the data folder; empty: none
    std::string build_text;         // version, build date and commit
    std::string test_ready_action;  // ZK4PLAY_ROOM2_READY: "now", "esc", "away"
    double regather_ms = 18000000;  // ZK4PLAY_ROOM2_REGATHER_S

    Room2Slot slot;
    // The gathering job and the create or enter request in flight.
    std::shared_ptr<Online::Job> job;
    std::shared_ptr<Online::Fetch> entry_fetch;
    double entry_sent_at = 0;
    // The code the entry asked for (empty when creating); the status
    // screens' try-again enters it again.
    std::string asked_code;
    // The step's rules (Start after a loss and at a seat's start, the game
    // notes); written by the step only.
    struct StepRules {
        bool lost = false;        // this player lost the match in play
        int32_t stale_wait = 0;   // frames a Start after a loss waited for a fresh state
        int32_t start_forced = 0; // frames Start is still pressed for this player
        int32_t join_count = 0;   // frames of the joining pattern
        uint8_t joined_seen = 0;  // sides joined since the seat's start
        int32_t game_note = -1;   // the game note last logged
        int32_t alone_frames = 0; // frames one player was alone at the seat's start
    };
    StepRules rules;
    // A fighter pick on the select screen: the cursor's cell and the
    // buttons that picked (input bits 0x107); column -1 for none.
    struct Pick {
        int32_t row = -1;
        int32_t column = -1;
        uint16_t button = 0;
        int32_t fighter = -1;
    };
    // The picks at the select screens of a seating; written by the step,
    // and by the match's decision (won, win).
    struct Picks {
        Pick cur;               // being recorded at this select
        Pick last;              // this player's pick at the last select
        Pick win;               // kept as the winner's for the next match
        bool won = false;       // this player won the match it last reported
        int32_t state = 0;      // 0 no select yet this seating, 1 at a select, 2 after it
        bool record = false;    // this select's pick becomes `last`
        bool keeping = false;   // this player's cursor is driven to `win`
        bool pressed = false;   // the pick pressed in this period
        int32_t tries = 0;      // periods pressed without the select ending
        uint64_t from = 0;      // this player's input count at the select's start
        int32_t select_count = 0;  // selects ended since the program started
        uint16_t input = 0;     // the previous select frame's input word
        std::string test_line;  // the last test line logged
    };
    Picks picks;
    // ZK4_ROOM2_PICK: picks made at every select, in turn; ZK4_TEST_SEL_LOG
    // logs the cursor at the select. Set by the shell at start-up.
    std::vector<Pick> pick_list;
    bool select_log = false;
    // The match whose rematch hold-back was logged last; one for the run.
    int32_t held_back_logged_n = -1;
    // The board's sides split last (both players no longer in the game).
    double sides_split_at = 0;
    // The regathering: the link being gathered, the enter request that
    // tells the lobby its addresses, and whether the lobby took them.
    std::unique_ptr<zknet::RoomLink> new_link;
    std::shared_ptr<Online::Fetch> regather_fetch;
    double regather_sent_at = 0;
    bool new_link_told = false;

    Room2* room() { return slot.room.get(); }
    const Room2* room() const { return slot.room.get(); }

    // Entry.
    bool create(const OnlineSettings& settings, tr::line& error);
    bool enter(const OnlineSettings& settings, const std::string& code, tr::line& error, bool from_watch);
    bool begin(const OnlineSettings& settings, const std::string& code, bool create, tr::line& error);
    // The room ends for this player by the lobby's word.
    void end(const std::string& why);

    // The player's own say.
    bool start_pressed();
    int seconds_left() const;
    void set_ready(bool on);
    void join_line(bool join);

    // The creator's actions.
    void owner_settings(const std::string& name, bool listed, int ready_ms, tr::line& error);
    void owner_rules(const OnlineSettings& settings);
    void owner_close();

    // Whether this player's match still holds the table.
    bool in_match() const;
    // The board is held still for the next pair after this player's win.
    bool board_held();
    // Once per frame while seated with a running match: the game's decision.
    void decide();
    // Once per frame while in the room: the room link gathered again when
    // it is old or lacks its relay.
    void regather();
    // Once per frame while in the room: the lobby told once per table
    // match that this player's session plays it.
    void started_report();

    // Rooms2Side.
    bool in_room() const override { return slot.room != nullptr; }
    bool seat_session_set() const override { return slot.room && slot.room->session_set; }
    std::string seat_letter() const override { return slot.room ? slot.room->seat_side : std::string(); }
    void poll() override;
    bool session_ended(const zknet::Session::Event& event) override;
    void activity_stopping() override;
    void session_made() override;
    void match_began() override;
    void leave() override;
    uint16_t step_rules(uint16_t input, bool start_edge) override;
    void frame_ran() override;
    void watching_start() override;
    std::string table_phase() const override;
    void watch_started() override;
    void watch_ended(double hold_ms, bool give_up) override;
    // Watches the table's match when this member waits in the line or only
    // watches, asked to, and nothing else runs.
    void watch_table();

    // Room2Host.
    double now() const override;
    void log(const std::string& text) override;
    void notice(int32_t kind, const tr::line& text) override;
    void end_room(const std::string& why) override { end(why); }
    int32_t phase() const override;
    std::string peer_name() const override;
    void seat_watchable(const std::string& key, const std::string& code) override;
    void apply() override;
    void owner_post(const std::string& kind, const std::string& body, int32_t attempt) override;
    std::shared_ptr<Online::Fetch> post(const std::string& path, const std::string& body) override;
    void farewell(const std::string& path, const std::string& body) override;
    void stop_activity() override;
    tr::line lobby_error(const zknet::http::Reply& reply) override;
    void entry_refused(const tr::line& why) override;
    void entry_fall_back(bool creating, const std::string& code, bool from_watch, const std::string& error) override;

private:
    Online& o;

    void forget_requests();
    // Asks the lobby what a typed code names (a room, or a match to watch);
    // the poll takes the answer.
    bool look_up(const OnlineSettings& settings, const std::string& code, tr::line& why);
    // The TURN servers and this player's country, asked on a thread into `job`.
    void start_gathering();
    void entry_step();
    void socket_step();
    void socket_down(bool quiet, double heard);
    void https_poll();
    void test_hooks();
    void take_seat();
    void tell_verdict();
    uint16_t start_rules(uint16_t input, bool start_edge);
    uint16_t join_rules(uint16_t input);
    uint16_t pick_rules(uint16_t input);
    Regather regather_moment() const;
    void regather_failed(const std::string& why);
    // The regathered link replaces the room's.
    void link_in_use();
    void send_result(const std::string& winner, int32_t n);
};

// The pick list of ZK4_ROOM2_PICK: "ROW,COLUMN[,BUTTON]" pieces separated
// by ";"; pieces without a row and a column are skipped.
std::vector<Room2Client::Pick> room2_pick_list(const std::string& text);

// The room's client when the online client has one; null otherwise.
Room2Client* rooms2_of(Online& client);

} // namespace online
