// What the room state means for this player: a seat taken and its session
// started, a seat gone dead or stalled and reported, the seat lost to the
// line or won by the other's leaving, the ready call announced; then the
// game's decision of the match at the table, and the end of a seat's
// session.
#include "online/rooms2/client.h"

#include "settings/name_filters.h"

#include <cstdlib>

namespace online {

namespace {

// Side letters share their field with outcomes such as "void", "forfeit" and "draw", so a value
// has to pass this test before it is compared or flipped as a side.
bool is_ab(const std::string& s)
{
    return s == "a" || s == "b";
}

// One value for the whole run: the line about a state from before the seat
// and the one about seating during a regathering are logged once each.
int32_t stale_logged_n = -1;
std::string regather_logged_token;

} // namespace

// Undoes the part of take_seat() that moved the room's link into the session. session_token is
// left alone, so apply() still knows this seat's token as used and doesn't seat the player on it a
// second time.
void Room2Client::activity_stopping()
{
    Room2* r = room();
    if (!r || !r->session_set)
        return;
    // The seat's link goes back to the room; the session over it is let go
    // right after this.
    if (!r->link && o.room_link)
        r->link = std::move(o.room_link);
    r->session_set = false;
}

void Room2Client::session_made()
{
    Room2* r = room();
    if (!r)
        return;
    room2_send_op(slot, *this, "connecting", ",\"n\":" + std::to_string(r->match_n), false, r->match_n);
}

void Room2Client::match_began()
{
    rules.join_count = 0;
    rules.joined_seen = 0;
}

// True when the line is moving on past this table: someone else has been called, or somebody is
// READY and this player's match is already reported. With reported_n 7, match 7 counts in PLAYING,
// DECIDED or READY, and match 8 counts in PLAYING. The last test needs reported_n >= 0, or match 0
// would pass as following -1.
bool Room2Client::in_match() const
{
    const Room2* r = room();
    if (!r || !r->session_set)
        return false;
    if (r->called && !r->called_you)
        return true;
    bool someone_ready = false;
    for (const Room2::Player& p : r->line)
        someone_ready = someone_ready || p.ready;
    if (!someone_ready)
        return false;
    if (r->reported_n == r->match_n && (r->phase == "PLAYING" || r->phase == "DECIDED" || r->phase == "READY"))
        return true;
    return r->reported_n >= 0 && r->match_n == r->reported_n + 1 && r->phase == "PLAYING";
}

void Room2Client::send_result(const std::string& winner, int32_t n)
{
    room2_send_op(slot, *this, "result", ",\"winner\":" + zknet::json::quote(winner) + ",\"n\":" + std::to_string(n),
        true, n);
}

// The room's word on a match whose session ended before it came: the end
// of the match says who won, and who sits down next at a loser's side.
void Room2Client::tell_verdict()
{
    Room2& r = *room();
    const bool won = r.last_winner == r.verdict_side;
    std::string next;
    // Whoever now sits on the side this player had is the one who took over. The head of the line
    // is named when that seat is empty or has no name.
    if (r.verdict_side == "a" && r.has_a)
        next = r.seat_a.name;
    else if (r.verdict_side == "b" && r.has_b)
        next = r.seat_b.name;
    if (next.empty())
        next = r.next_in_line();
    const tr::line why = won ? tr::line(tr::ROOM2_WON_STAYS)
        : next.empty()       ? tr::line(tr::ROOM2_TO_LINE)
                             : tr::line(tr::ROOM2_LOST_NEXT, {{"name", tr::line(next)}});
    // Replaces the neutral reason session_ended() showed while the result was unknown. With no end
    // recorded there is nothing to replace, and the verdict goes to the log alone.
    if (o.last_end.ended)
        o.last_end.why = why;
    log("Rooms 2: match " + std::to_string(r.verdict_n) + " as the room tells it: " + tr::render_english(why));
}

// Sorts the state into one of four steps, acts on it, then does the table watching and
// announcements shared by those paths that don't return early. It is called repeatedly, so the
// timers and tokens kept in the room are what stop a report or a seating from happening twice.
void Room2Client::apply()
{
    Room2* rp = room();
    if (!rp || rp->entry_step != 2 || !rp->have_state)
        return;
    Room2& r = *rp;
    const double now = o.now;

    // The verdict waits until the room's last reported match is the very one in question; setting
    // it back to -1 makes it told once.
    if (r.verdict_n >= 0 && r.last_reported_n == r.verdict_n) {
        tell_verdict();
        r.verdict_n = -1;
    }

    // Where the state puts this player decides which step runs.
    enum { USED, SESSION, NEW_SEAT, REST } step;
    if (r.pos != 0) {
        if (r.session_set) {
            step = SESSION;
        } else {
            // Out of the seat with no session, the memory of the last opponent goes too, so a
            // later seating isn't taken for staying on. The branch below, for a player still at
            // the table without a partner, keeps that memory for this reason.
            r.stalled_since = r.idle_since = 0;
            r.seated_with.clear();
            r.seated_token.clear();
            step = REST;
        }
    } else if (!r.seated) {
        if (r.session_set) {
            step = SESSION;
        } else {
            r.stalled_since = r.idle_since = 0;
            step = REST;
        }
    } else if (r.seat_token == r.session_token || r.seat_token == r.failed_seat_token) {
        // A token that has been played on or has failed doesn't lead to a fresh seating. It is
        // either the running session or a used-up seat.
        step = r.session_set ? SESSION : USED;
    } else {
        step = NEW_SEAT;
    }

    if (step == USED) {
        // Two players who stay together keep the same seat token, so a new match number is the
        // sign that a new session is needed. Clearing session_token matters when the board is
        // held: the next pass then sees the token as a new seat, unless it is also the failed one.
        if (!r.ended_token.empty() && r.ended_token == r.seat_token && r.phase == "PLAYING" &&
            r.match_n != r.reported_n) {
            log("Rooms 2: the same two play on (match " + std::to_string(r.match_n) + "): their session started again");
            r.ended_token.clear();
            r.session_token.clear();
            if (!board_held())
                take_seat();
            return;
        }
        r.stalled_since = 0;
        if (o.phase == 0 && r.phase == "PLAYING" &&
            (r.seat_token == r.failed_seat_token || r.seat_token == r.session_token) && r.ended_token != r.seat_token) {
            if (r.idle_since <= 0)
                r.idle_since = now;
            // Times are in milliseconds. An ordinary seat gets 5 s for a session to appear, and a
            // failed one is reported at once. A seat already reported waits 30 s from the later of
            // the last report and the start of this idle spell: told at 100000 and idle since
            // 110000, the next report is due at 140000.
            double from = r.idle_since, wait = 5000;
            if (r.dead_token == r.seat_token) {
                wait = 30000;
                from = std::max(r.dead_told_at, r.idle_since);
            } else if (r.seat_token == r.failed_seat_token) {
                wait = 0;
            }
            // Two guards keep it to one report a match: dead_n for reports made here, reported_n
            // for those made anywhere else.
            if (r.dead_n != r.match_n && r.reported_n != r.match_n && now - from >= wait) {
                log("Rooms 2: seated with no session, the table playing match " + std::to_string(r.match_n) +
                    ": disconnect told");
                r.reported_n = r.dead_n = r.match_n;
                r.dead_token = r.seat_token;
                r.dead_told_at = now;
                // Marking the seat as ended lets the branch above start a session again when the
                // same two reach their next match. A failed seat isn't marked, so it stays without
                // one.
                if (r.seat_token != r.failed_seat_token)
                    r.ended_token = r.seat_token;
                send_result("disconnect", r.match_n);
            }
        } else {
            r.idle_since = 0;
        }
        step = REST;
    }

    bool banner_check = false;
    if (step == SESSION) {
        banner_check = true;
        // A session that isn't in state 1 while the table counts the match as on gets 30 s from
        // the first pass that sees it. Any pass where this doesn't hold starts the count over.
        if (o.session && o.session->state != 1 && (r.phase == "PLAYING" || r.phase == "DECIDED") &&
            r.reported_n != r.match_n) {
            if (r.stalled_since <= 0) {
                r.stalled_since = now;
                r.idle_since = 0;
            } else if (now - r.stalled_since >= 30000) {
                log("Rooms 2: the session not going for 30 s, the table " + r.phase + ": disconnect told");
                r.stalled_since = 0;
                r.reported_n = r.match_n;
                send_result("disconnect", r.match_n);
                // The token is marked as failed before the stop, so the following passes find a
                // used seat and don't connect on it again.
                r.failed_seat_token = r.seat_token;
                o.stop_activity(true, 0);
                return;
            } else {
                r.idle_since = 0;
            }
        } else {
            r.stalled_since = r.idle_since = 0;
        }
        // A state can arrive that describes an earlier match than the one this seat was given for.
        // With seat_from_n 8, a state for match 7 may still show this player in the line, and
        // acting on it would end the new session.
        if (r.match_n < r.seat_from_n) {
            if (stale_logged_n != r.match_n) {
                stale_logged_n = r.match_n;
                log("Rooms 2: a state from before this seat (match " + std::to_string(r.match_n) + " < " +
                    std::to_string(r.seat_from_n) + "): the seat kept");
            }
        } else {
            bool back_in_line = r.pos > 0 || ((r.pos < 0 || (r.pos == 0 && r.seated)) && r.watcher);
            bool other_left = !back_in_line && r.pos == 0 && !r.seated;
            // With the board held neither ending below runs. The session stays as it is, and a
            // later pass takes the same decision once the board is free.
            if (other_left && board_held()) {
                back_in_line = r.watcher;
                other_left = false;
            }
            if (back_in_line && !board_held()) {
                std::string next;
                if (r.seat_side == "a" && r.has_a)
                    next = r.seat_a.name;
                else if (r.seat_side == "b" && r.has_b)
                    next = r.seat_b.name;
                else
                    next = r.next_in_line();
                // A forfeit names no side in last_result, so its loser is found through
                // last_winner. A watcher gave up the seat and isn't counted as having lost it.
                bool lost = !r.watcher && ((is_ab(r.last_result) && r.last_result != r.seat_side) ||
                    (r.last_result == "forfeit" && r.last_winner != r.seat_side));
                // decide() may have put this banner up already with a ten-minute limit; setting it
                // again here brings that down to 4 s from now.
                if ((lost || r.banner == 1) && !next.empty()) {
                    r.banner = 1;
                    r.banner_name = next;
                    r.banner_until = now + 4000;
                } else if (r.banner == 1 && next.empty()) {
                    r.banner = 0;
                }
                if (o.phase == 3) {
                    tr::line why = !next.empty() ? tr::line(tr::ROOM2_LOST_NEXT, {{"name", tr::line(next)}})
                        : r.ready                ? tr::line(tr::ROOM2_TO_LINE)
                                                 : tr::line(tr::ROOM2_AWAY_SAID);
                    o.end_match(why, false);
                }
                log("Rooms 2: back in the line (" + std::to_string(r.pos) + " of " + std::to_string(r.line.size()) +
                    ")" + (next.empty() ? "" : ": next is " + next) + "; watching the room");
                o.stop_activity(true, 2);
                // Stopping can take the room with it, and r refers to that room, so it has to be
                // looked up again before r is used.
                if (!room())
                    return;
                r.seated_with.clear();
                r.seated_token.clear();
                // Without a session in_match() is false, and the check further down would remove
                // the banner that was just set.
                banner_check = false;
            } else if (other_left) {
                log("Rooms 2: the other player's no longer at the table: the session ended");
                if (o.phase == 3) {
                    bool playing[2];
                    int mine = o.hosts ? 0 : 1;
                    // The host plays index 0 and the guest index 1. Being the one player left in
                    // the game reads as a win; if both are still playing, or the adapter can't
                    // tell, the end is shown as the other's forfeit.
                    bool alone = o.adapter.players_playing(playing) && !(playing[0] && playing[1]) && playing[mine];
                    o.end_match(alone ? tr::line(tr::ROOM2_WON_STAYS)
                                      : tr::line(tr::ROOM2_FORFEIT, {{"name", tr::line(o.opponent_name())}}),
                        false);
                }
                o.stop_activity(true, 2);
                if (!room())
                    return;
                // Still at the table, this player keeps the last opponent's name and token, which
                // is how take_seat() tells that the next one is a challenger.
                if (r.pos != 0) {
                    r.seated_with.clear();
                    r.seated_token.clear();
                }
                banner_check = false;
            }
        }
    }

    if (step == NEW_SEAT) {
        // Nothing is lost by returning: the token stays unused, so each later pass comes back to
        // this step until the board is free.
        if (board_held())
            return;
        // The side that isn't the holder gives the holder time to finish its last game before
        // connecting. The clock starts once per seat token and runs for 8 s at most, after which
        // the seat is taken anyway.
        if (!r.session_set && r.hc_known && !r.holder_connecting && r.phase == "CONNECTING" && !r.seat_side.empty() &&
            !r.holder.empty() && r.seat_side != r.holder) {
            if (r.hold_token != r.seat_token) {
                r.hold_token = r.seat_token;
                r.hold_since = now;
                log("Rooms 2: seated; the holder's game not connecting yet (its ending): this one waits for it, 8 s at "
                    "most");
            }
            if (now - r.hold_since < 8000)
                return;
        }
        take_seat();
        return;
    }

    // Banners 1 and 4 are set by decide() to last 600000 ms, ten minutes, so they really end here,
    // when the line is no longer moving on.
    if (banner_check && (r.banner == 1 || r.banner == 4) && !in_match())
        r.banner = 0;

    watch_table();

    if (r.called_you && !r.call_announced) {
        r.call_announced = true;
        r.start_pressed = false;
        // Adding 0.5 before the cut to a whole number rounds to the nearest second: 9600 ms left
        // gives 10.1 and is logged as 10.
        log("Rooms 2: getting ready: seated in " + std::to_string(int64_t((r.called_until - now) / 1000 + 0.5)) +
            " s (AWAY: the menu's SKIP THIS TURN)");
        notice(5, tr::line(tr::ROOM2_CHIP_YOUR_TURN));
        r.test_press_at = (test_ready_action == "now" || test_ready_action == "esc") ? now + 1000 : 0;
    } else if (!r.called_you) {
        r.call_announced = false;
    }
    if (!r.session_set) {
        int32_t place = r.place_in_line();
        // Shown on reaching the head of the line, not while standing there, which is why
        // last_place is kept. Both seats must be taken, and a player already called gets the
        // call's own notice instead.
        if (place == 1 && r.last_place != 1 && !r.called_you && r.has_a && r.has_b) {
            r.banner = 3;
            r.banner_until = now + 4000;
        }
        r.last_place = place;
    }
}

// Ends whatever was running, moves the room's link into a new session and starts it as host or
// guest. Each early return before the link is moved leaves the token unused, so a later apply()
// can try again while the room lasts.
void Room2Client::take_seat()
{
    Room2& r = *room();
    const double now = o.now;
    if (regather_fetch) {
        // The lobby answers with the new addresses first; a later state
        // seats this player with them.
        if (regather_logged_token != r.seat_token) {
            regather_logged_token = r.seat_token;
            log("Rooms 2: seated while the lobby's being told the room's link's new addresses: its answer first");
        }
        return;
    }
    const std::string opponent = online_menu::player_name_filter(r.peer.name);
    // These are worked out before anything is stopped, since stopping clears session_set and the
    // lines further down overwrite the last opponent's name and token.
    bool stays = r.session_set || !r.seated_with.empty();
    bool void_why = r.last_why == "desync" || r.last_why == "disconnect" || r.last_why == "rejoin";
    // A match voided by a broken session is played again by the same two under a new token. If
    // match 6 was void for "desync" and the same name is seated for match 7, it is a rematch and
    // no challenger is announced.
    bool rematch = r.last_result == "void" && void_why && r.seat_n == r.last_reported_n + 1 && r.seated_with == opponent;
    bool challenger = stays && !r.seated_token.empty() && r.seated_token != r.seat_token &&
        !(r.last_result == "void" && rematch);

    if (r.session_set) {
        if (o.phase == 3)
            o.end_match(tr::line(tr::ROOM2_WON_STAYS), false);
        o.stop_activity(true, 2);
    } else if (o.phase != 0 || o.session) {
        o.stop_activity(false, 0);
    }
    if (!room())
        return;
    // Placed after the stop, when the old link is back with the room, and before the link is moved
    // out, so the exchange doesn't touch a link in use.
    if (new_link && new_link_told && !entry_fetch) {
        link_in_use();
        log("Rooms 2: the room's link gathered again: in use from this seat");
    }
    if (!r.link) {
        log("Rooms 2: the room's link is gone: leaving the room");
        leave();
        return;
    }

    // The session owns the link from here, and r.link stays empty until activity_stopping() moves
    // it back. The same link serves one opponent after another, so the previous peer is forgotten
    // first.
    o.room_link = std::move(r.link);
    o.room_link->forget_peer();
    o.room_link->impl->paired_by_token = true;
    o.lobby = true;
    o.public_match = false;
    o.room_persists = false;
    o.room_key.clear();
    o.room_code = r.code;
    o.hosts = r.seat_role == "host";
    o.lobby_peer_name = r.peer.name;
    o.their_country = country_code(r.peer.country);
    // The token is read as hexadecimal: "ff" becomes 255. Text that doesn't start with a hex digit
    // would give 0.
    o.session_id = std::strtoull(r.seat_token.c_str(), nullptr, 16);
    o.watch_id = r.watch_code;
    o.watch_key = o.hosts ? r.seat_wkey : "";

    // The token is recorded as used and session_set raised before anything below can fail. The
    // failure path depends on it: activity_stopping() returns the link to the room only while
    // session_set is true.
    r.session_token = r.seat_token;
    r.started_told = false;
    r.started_n = -1;
    r.seat_from_n = r.session_n = r.seat_n;
    // The result is disarmed until decide() has seen this match in play, so a result left on the
    // board from the last one isn't reported for it.
    r.result_armed = false;
    r.session_set = true;
    r.decided_seen = false;
    r.start_after_loss = false;
    picks.cur = Pick();
    picks.state = 0;
    picks.from = 0;
    picks.record = picks.keeping = false;
    r.decided_at = 0;
    r.decided_frame = 0;
    o.decided_code = -1;
    r.stalled_since = 0;
    r.seated_with = opponent;
    r.seated_token = r.seat_token;

    std::string holder = is_ab(r.holder) ? r.holder : "";
    // The holder as last heard can be out of date, so what this player knows itself comes first.
    // Meeting a challenger, its own side stays; coming from the line, the other side does. Seated
    // from the line on "b" with the holder still given as "b", the result is "a".
    r.stays_side = holder;
    if (challenger && !r.seat_side.empty()) {
        r.stays_side = r.seat_side;
    } else if (!stays && r.from_line && !r.stays_side.empty() && is_ab(r.seat_side)) {
        r.stays_side = r.seat_side == "a" ? "b" : "a";
    }
    if (r.stays_side != holder)
        log("Rooms 2: the one who stays is side " + r.stays_side + " (the holder as last heard: " + holder + ")");

    if (!o.take_version(r.seat_as)) {
        log("Rooms 2: the opponent's terms can't be played (" + r.seat_as + ")");
        r.failed_seat_token = r.seat_token;
        o.stop_activity(true, 0);
        return;
    }

    // The room's rules go into the host's match settings: no boss select
    // unless the room allows it, the challenger's stage select as the
    // game's setting, and the ranking-match rule.
    o.adapter.no_boss_rule = r.has_rules && !r.rule_ferrith ? 1 : 0;
    // A room without rules has its own value for each setting, so 0 here means a rule that is
    // switched off and not a rule that is absent.
    o.adapter.setting_override = r.has_rules ? (r.rule_stage ? 1 : 0) : -1;
    o.adapter.clear_rule = r.has_rules ? r.rule_ranking : 2;

    o.room_link->set_peer(r.peer_cands, r.peer_relay, o.hosts);
    o.start_session(o.hosts);
    o.waiting = 6;
    o.paired_at = now;
    o.phase = o.hosts ? 1 : 2;

    if (r.banner == 4)
        r.banner = 0;
    if (challenger) {
        r.banner = 2;
        r.banner_name = opponent;
        r.banner_until = now + 4000;
    }
    log("Rooms 2: at the table with " + opponent + " (match " + std::to_string(r.seat_n) + ", side " + r.seat_side +
        ", " + (o.hosts ? "the session's host" : "its guest") +
        (challenger ? ", staying on: a new challenger" : stays ? ", staying on: the same two again" : "") +
        "): their addresses " + addresses_text(r.peer_cands) + "; connecting");
}

// Reads the game's result while the session is running, reports it once, then keeps the banners
// and the board in step with the room. Codes 1 and 2 are wins for the host's side "a" and the
// guest's side "b", 0 is a draw, and 3 is a match in play.
void Room2Client::decide()
{
    Room2& r = *room();
    if (o.phase != 3 || !o.session || o.session->state != 1)
        return;
    const double now = o.now;
    const int mine = o.hosts ? 0 : 1;
    // Keeps the time and frame of the first pass that saw the decision; later passes change
    // nothing until the decision is withdrawn.
    auto sample = [&] {
        if (!r.decided_seen) {
            r.decided_at = now;
            r.decided_frame = int32_t(o.session ? o.session->frames_run : 0);
            r.decided_seen = true;
        }
    };

    // With the rounds to win known the step's decision counts; without
    // them the game's own result, once it has shown the match in play.
    const bool rounds_known = o.match_rounds >= 1 && o.match_rounds <= 5;
    const int32_t code = rounds_known ? o.decided_code : o.game_result();
    const bool in_play = code == 3 || (rounds_known && code < 0);
    const bool decided = !in_play && (rounds_known || o.game_result_seen);
    if (!decided) {
        // Seeing the match in play is what arms the report. A result that stands from the start of
        // the session is therefore not sent.
        if (in_play)
            r.result_armed = true;
        if (r.decided_seen)
            r.decided_seen = false;
        // The room moved on without this game's own decision, and this
        // player is alone in the game: its win is told.
        bool someone_ready = false;
        for (const Room2::Player& p : r.line)
            someone_ready = someone_ready || p.ready;
        // settled has bit 1 for the host and bit 2 for the guest. Equality asks for this player's
        // bit alone: for the guest 2 passes, while 3, with both set, doesn't.
        if (o.versus_seen && o.tally.settled == mine + 1 && (r.phase == "DECIDED" || r.phase == "READY") &&
            someone_ready && o.phase == 3) {
            log("Rooms 2: the room decided, this game's own decision not come, this player alone in the game: its "
                "win told, the board still");
            if (r.reported_n != r.match_n) {
                r.reported_n = r.match_n;
                send_result(mine == 0 ? "a" : "b", r.match_n);
            }
            if (!board_held()) {
                o.end_match(tr::line(tr::ROOM2_WON_STAYS), false);
                o.stop_activity(true, 2);
            }
        }
        return;
    }

    bool won = (code == 1 && mine == 0) || (code == 2 && mine == 1);
    if (r.result_armed && r.reported_n != r.match_n && (r.phase == "PLAYING" || r.phase == "DECIDED")) {
        std::string winner = code == 1 ? "a" : code == 2 ? "b" : "draw";
        r.result_armed = false;
        // reported_n is shared with the disconnect reports in apply() and session_ended(), so a
        // result sent here keeps those from reporting the same match again. result_n and
        // result_won let session_ended() know later who won.
        r.reported_n = r.match_n;
        send_result(winner, r.match_n);
        r.result_n = r.match_n;
        r.result_won = won;
        picks.won = won;
        // The winner keeps the fighter it won with for the next match.
        if (won && picks.last.column >= 0)
            picks.win = picks.last;
        else if (!won)
            picks.win = Pick();
        std::string next;
        for (const Room2::Player& p : r.line)
            if (p.ready) {
                next = p.name;
                break;
            }
        log("Rooms 2: match " + std::to_string(r.match_n) + " decided: " +
            (code == 0 ? std::string("a draw") : won ? std::string("this player won") : o.opponent_name() + " won") +
            " (side " + winner + "); " + (next.empty() ? "nobody READY in the line: the two play on" : next + " is next"));
    }
    if (r.reported_n < 0)
        return;
    sample();
    if (code == 0)
        return;
    if (won) {
        if (in_match() && r.banner != 4) {
            r.banner = 4;
            r.banner_until = now + 600000;
        }
        // The winner's session ends once the room calls the next pair. The link is then back with
        // the room, ready for the next seat.
        if (r.phase == "READY" && o.phase == 3 && !board_held()) {
            log("Rooms 2: won, " + r.next_in_line() + " called: the board still till the next pair's seated");
            o.end_match(tr::line(tr::ROOM2_WON_STAYS), false);
            o.stop_activity(true, 2);
        }
        return;
    }
    if (in_match()) {
        std::string next = r.next_in_line();
        if (r.banner != 1)
            log("Rooms 2: the line moves on: " + next + " next (this player's Start for a rematch held)");
        r.banner = 1;
        r.banner_name = next;
        r.banner_until = now + 600000;
        // Sent when this player's own bit isn't set and the room still has the match as PLAYING.
        // The count restarts for each reported match and allows three sends, tries 0, 1 and 2,
        // with at least 5 s between them.
        if (!(o.tally.settled & (1 << mine)) && r.phase == "PLAYING") {
            if (r.out_n != r.reported_n) {
                r.out_n = r.reported_n;
                r.out_tries = 0;
                log("Rooms 2: out of match " + std::to_string(r.reported_n) + ", " + next +
                    " READY: the lobby told to move on");
            }
            if (r.out_tries <= 2 && now >= r.out_due) {
                room2_send_op(slot, *this, "out", ",\"out\":" + std::to_string(r.reported_n), false, -1);
                ++r.out_tries;
                r.out_due = now + 5000;
            }
        }
    }
}

// Turns the end of a seat's session into a report, a reason on screen and a next step. Returning
// false means there was no seat session and nothing was done. What is needed from the session is
// read first, because it is stopped before the end.
bool Room2Client::session_ended(const zknet::Session::Event& event)
{
    Room2* rp = room();
    if (!rp || !rp->session_set)
        return false;
    Room2& r = *rp;
    const int kind = o.session->end_kind;
    const unsigned leave_reason = o.session->peer_leave_reason;
    const std::string name = o.opponent_name();
    int32_t n = r.session_n >= 0 ? r.session_n : r.seat_from_n;

    if (o.phase != 3) {
        r.failed_seat_token = r.session_token;
        r.seat_failed = true;
        // Sets the gathering time back to at least regather_ms ago, so the link's addresses count
        // as old after a failed connection. The minimum leaves an even older time as it is.
        r.gathered_at = std::min(r.gathered_at, o.now - regather_ms);
        log("Rooms 2: the session with " + online_menu::player_name_filter(o.lobby_peer_name) + " didn't get going (" +
            (o.room_link ? o.room_link->status_text(short_address) : std::string()) + "): " + event.text +
            "; the lobby moves on");
    } else {
        // An end that merely follows from the line moving on isn't a disconnect. It is known by
        // the leave reason the peer gave, or by this match being decided and reported here with
        // the next one being called.
        bool moved_on = (kind == 2 && leave_reason == 2) ||
            ((kind == 2 || kind == 3) && r.reported_n >= 0 && r.match_n == r.reported_n && r.result_n == n &&
                (in_match() || r.phase == "READY"));
        std::string word, detail;
        if (moved_on) {
            detail = ": the room's line moved on";
        } else if (kind != 1) {
            word = kind == 4 ? "desync" : "disconnect";
            detail = ": result " + word;
            // Reported when the room has reached this match and nothing has been sent for it. For
            // n 7, reported_n 6 sends the word; 7 means the result is already out and must not be
            // contradicted.
            if (r.match_n >= n && r.reported_n < n) {
                r.reported_n = n;
                send_result(word, n);
            }
        }
        log("Rooms 2: the session with " + name + " ended: " + event.text + detail);
        if (!word.empty())
            r.ended_token = r.session_token;
        // Without this game's own decision, the room's word on the match
        // says who won it.
        const std::string my_side = o.hosts ? "a" : "b";
        const bool decided_here = r.result_n == n, room_said = r.last_reported_n == n;
        const bool tally_says = o.tally.settled == 1 || o.tally.settled == 2;
        // The sources are asked in order of weight: the decision made here, then the room's word
        // on this same match, then this player's bit in the tally.
        bool won = decided_here ? r.result_won
            : room_said         ? r.last_winner == my_side
                                : (o.tally.settled & (o.hosts ? 1 : 2)) != 0;
        // The other player can have the room's word on the match before this
        // one has it: who won is then told once the word comes here too,
        // never guessed as a loss.
        const bool verdict_due = moved_on && !decided_here && !room_said && !tally_says;
        if (verdict_due) {
            // Saved for apply(), which calls tell_verdict() once the room's last reported match
            // reaches n. Until then the reason shown says just that the opponent left.
            r.verdict_n = n;
            r.verdict_side = my_side;
        }
        tr::line next = won ? tr::line(tr::ROOM2_WON_STAYS) : tr::line(tr::ROOM2_LOST_NEXT, {{"name", tr::line(r.next_in_line())}});
        tr::line why = verdict_due ? tr::line(tr::OPPONENT_LEFT, {{"name", tr::line(name)}})
            : moved_on             ? next
            : kind == 2         ? tr::line(tr::OPPONENT_LEFT, {{"name", tr::line(name)}})
            : kind == 3         ? tr::line(tr::OPPONENT_STOPPED, {{"name", tr::line(name)}})
            : kind == 4         ? tr::line(tr::MATCH_OUT_OF_STEP)
                                : tr::line(event.text);
        o.end_match(why, kind == 3);
    }
    o.stop_activity(true, 0);
    // The room's latest state may already hold the next seat or the awaited verdict, so it is
    // acted on at once, now that the old session is out of the way. apply() looks the room up
    // again itself, in case the stop removed it.
    apply();
    return true;
}

} // namespace online
