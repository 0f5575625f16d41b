// The session of a lobby match, the start of a match, the Start presses
// during a match, and the count of players waiting for a random match.
#include "online/online.h"
#include "online/watching.h"

#include "online/lobby_answers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Sessions that saw ZK4_TEST_DESYNC_AT; only the first is spoilt.
int32_t desync_sessions = 0;

constexpr uint16_t START_BUTTON = 0x100;
// A press this many frames before a player went out still counts.
constexpr uint64_t PRESS_BEFORE_OUT = 172;
// A press that has not made the player join after this many frames is asked for again.
constexpr uint64_t JOIN_FRAMES = 300;

bool pressed_at(const std::vector<uint16_t>& h, uint64_t i)
{
    return (h[i] & START_BUTTON) && (i == 0 || !(h[i - 1] & START_BUTTON));
}

void count_players(std::string url, std::string body, std::shared_ptr<int32_t> count,
    std::shared_ptr<std::atomic<bool>> running)
{
    zknet::http::Reply reply = zknet::http::request("POST", url, body, 5000, 65536);
    int32_t players = 0;
    if (reply.status == 200 && online::read_players_count(reply.body, players))
        std::atomic_ref<int32_t>(*count).exchange(players);
    running->exchange(false);
}

} // namespace

zknet::Session* Online::start_session(bool host)
{
    if (adapter.pause_emulation)
        adapter.pause_emulation();
    adapter.desync_test_frame = 0;
    const char* desync = std::getenv("ZK4_TEST_DESYNC_AT");
    if (desync && *desync) {
        if (desync_sessions++ == 0) {
            long frame = std::max(1L, std::strtol(desync, nullptr, 10));
            adapter.desync_test_frame = uint32_t(frame);
            online_log("(test) this session's desync check out of step from frame " + std::to_string(frame));
        }
    }
    zknet::Session::Config config = session_config();
    config.session_id = session_id;
    if (rooms2 && rooms2->in_room()) {
        // At a Rooms 2 table the other player's game may still be ending the
        // match before, so the handshake is given longer; longest when this
        // seat's side is not the one its role usually plays (a the host).
        std::string seat = rooms2->seat_letter();
        config.handshake_ms = (seat == "a" && host) || (seat == "b" && !host) ? 25000 : 50000;
    }
    adapter.is_host = host;
    std::vector<unsigned char> blob = host ? adapter.settings_blob() : std::vector<unsigned char>();
    zknet::Session::Identity id = identity;
    id.version = agreed_version;
    id.settings_text = adapter.settings_text();
    adapter.sent_text = id.settings_text;
    adapter.shape_in_use = adapter.shape;
    zknet::Link* over = test_links(room_link.get());
    session = std::make_unique<zknet::Session>(over, &adapter.game(), id, config, host, blob);
    session->log = online_log;
    if (rooms2)
        rooms2->session_made();
    return session.get();
}

const std::vector<uint16_t>* Online::history(int side) const
{
    bool mine = (side == 0) == hosts;
    return mine ? &session->local_inputs : &session->remote_inputs;
}

bool Online::side_has_to_press_again(int side, const std::vector<uint16_t>& h)
{
    StartTrack& t = start_track[side];
    if (restart_mask & (1u << side)) {
        t.out_position = StartTrack::NONE;
        t.pressed_again = false;
        t.joined = false;
        return false;
    }
    if (untracked_mask & (1u << side))
        return false;
    uint64_t length = h.size();
    if (t.out_position == StartTrack::NONE) {
        t.out_position = std::min(length, t.out_limit);
        uint64_t from = t.out_position > PRESS_BEFORE_OUT ? t.out_position - PRESS_BEFORE_OUT : 0;
        for (uint64_t i = t.out_position; i > from; --i) {
            if (pressed_at(h, i - 1)) {
                t.pressed_again = true;
                t.start_frame = t.out_position;
                std::fprintf(stderr, "online: player %d pressed Start at frame %zu, %zu frames before they went out at %zu\n",
                    side + 1, size_t(i - 1), size_t(t.out_position - (i - 1)), size_t(t.out_position));
                break;
            }
        }
        t.seen_at = length;
        std::fprintf(stderr, "online: player %d out of the game at frame %zu (seen at %zu)\n", side + 1,
            size_t(t.out_position), size_t(t.seen_at));
    }
    uint64_t i = t.out_position;
    for (; i < length; ++i) {
        if (!t.pressed_again && pressed_at(h, i)) {
            t.pressed_again = true;
            t.start_frame = i;
            std::fprintf(stderr, "online: player %d pressed Start at frame %zu%s\n", side + 1, size_t(i),
                i < t.seen_at ? " (before the reading caught up: missed before)" : "");
            ++i;
            break;
        }
    }
    t.out_position = std::max(t.out_position, i);
    if (!t.pressed_again)
        return true;
    if (t.joined)
        return false;
    bool playing[2] = {false, false};
    if (adapter.players_playing(playing) && playing[side]) {
        t.joined = true;
        return false;
    }
    if (length > t.start_frame + JOIN_FRAMES) {
        std::fprintf(stderr, "online: player %d's Start at frame %zu didn't take (not joined by %zu): asked for again\n",
            side + 1, size_t(t.start_frame), size_t(length));
        t.pressed_again = false;
        t.out_position = length;
        return true;
    }
    return false;
}

int32_t Online::track_start()
{
    if (!session || phase != 3)
        return 0;
    for (int side = 0; side < 2; ++side) {
        if (start_pressed[side])
            continue;
        const std::vector<uint16_t>& h = *history(side);
        for (uint64_t i = start_scan[side]; i < h.size(); ++i) {
            if (h[i] & START_BUTTON) {
                start_pressed[side] = true;
                start_scan[side] = i + 1;
                break;
            }
            start_scan[side] = i + 1;
        }
    }
    // Start pressed by a side that is out of the game: a Rooms 2 table
    // takes it as the rematch begun.
    for (int side = 0; side < 2; ++side) {
        if (left_frame[side] < 0)
            continue;
        const std::vector<uint16_t>& h = *history(side);
        if (out_start_from[side] != left_frame[side]) {
            out_start_from[side] = left_frame[side];
            out_start[side] = false;
            out_scan[side] = uint64_t(left_frame[side]) + 1;
        }
        for (; out_scan[side] < h.size() && !out_start[side]; ++out_scan[side])
            out_start[side] = pressed_at(h, out_scan[side]);
    }
    // A Rooms 2 table's own set-up presses Start for its players (the
    // joining at the seat's start); nobody is asked to.
    if (rooms2 && rooms2->in_room() && rooms2->seat_session_set() && !out_tracking)
        return 0;
    int mine = hosts ? 0 : 1;
    if (!start_pressed[mine])
        return 1;
    if (!start_pressed[1 - mine])
        return 2;
    if (!out_tracking)
        return 0;
    bool again[2];
    for (int side = 0; side < 2; ++side)
        again[side] = side_has_to_press_again(side, *history(side));
    if (again[mine])
        return 3;
    if (again[1 - mine])
        return 4;
    return 0;
}

void Online::begin_match(const std::string& name)
{
    phase = 3;
    stats_base = StatsBase();
    stats_at = now;
    match_start = now;
    if (lobby) {
        if (room_link)
            online_log(std::string("connected ") + (room_link->via_relay() ? "through a relay" : "directly") + ", " +
                short_address(room_link->route_text()) + ": " + room_link->status_text(short_address));
        // A room that stays open keeps its place at the lobby during the match.
        if (hosts && room_persists)
            persist_match_at = now;
        else
            close_room();
    }
    notices.push_back(Notice{0, tr::line(tr::PLAYING_PRESS_START, {{"name", tr::line(name)}})});

    went_direct = false;
    began_on_relay = lobby && room_link && room_link->via_relay();
    tally = zk4net::ScoreTally();

    delay = DelayChoice();
    delay_reason.clear();
    delay_started = false;
    held_window_at = 0;
    lower_since = -1;
    raise_since = -1;
    floor_until = 0;
    warm_since = 0;
    lower_logged_at = -1e9;
    raise_min = 0;
    held_many = false;
    held_measuring = false;
    held_windows = 0;
    held_bursts = 0;
    held_burst = 0;
    held_measured = 0;
    held_rule_off_until = 0;
    held_mark = 0;
    floor_delay = 0;
    held_target = 0;
    pending_delay = -1;
    last_change_frame = 0;
    round_mark[0] = round_mark[1] = 0;
    between_rounds = false;
    versus_seen = false;

    start_scan[0] = start_scan[1] = 0;
    start_pressed[0] = start_pressed[1] = false;
    start_track[0] = start_track[1] = StartTrack();
    out_start[0] = out_start[1] = false;
    out_start_from[0] = out_start_from[1] = -1;
    out_scan[0] = out_scan[1] = 0;
    left_frame[0] = left_frame[1] = -1;
    prev_sides = 0;
    sides_left_in = 3;
    prev_settled = 0;

    for (ScoreMark& mark : score_ring)
        mark.frame = ~0u;
    confirmed_tally = zk4net::ScoreTally();
    confirmed_next = 0;
    game_result_seen = false;
    decided_code = -1;
    decide_armed = false;
    both_at_limit = false;
    if (rooms2)
        rooms2->match_began();

    connect_retries = 0;
    wait_note.clear();
    ticket.clear();

    hold_fetch.reset();
    hold_next_at = hold_since = make_way_at = hold_sent_since = 0;
    line_count = -2;

    // A watchable room's host feeds its watchers from here on; its guest
    // asks how many watch once the overlay shows it.
    feed_side->count_watchers = -1;
    feed_side->count_next_at = now + 3000;
    if (hosts && !watch_key.empty())
        feed_begin();
}

int32_t Online::players_online(const OnlineSettings& from)
{
    double at = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch()).count());
    if (phase == 0 && !count_running->load() && at - count_asked_at > 30000 && !identity.game_id.empty()) {
        std::string url = !from.lobby.empty() ? from.lobby : default_lobby();
        // Plain http only to a lobby on this machine, as for the starters.
        bool allowed = url.compare(0, 8, "https://") == 0 || is_local_lobby(url);
        if (!url.empty() && url != "none" && allowed) {
            count_asked_at = at;
            count_running->exchange(true);
            std::thread(count_players, url + "/v1/random/count", game_json(), players_count, count_running).detach();
        }
    }
    return std::atomic_ref<int32_t>(*players_count).load();
}
