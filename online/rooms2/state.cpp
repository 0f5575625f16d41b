// Reading a room state: whether an arriving state is newer than the one
// held, and reading it into the record with its log lines and notices.
#include "online/rooms2/room2.h"

#include "settings/name_filters.h"

#include <algorithm>
#include <cstdio>

namespace online {

namespace {

using zknet::json::Value;

// Takes one JSON state document into the held room record. room2_take_state is the way in: it
// handles a closed room, then weighs match number, sequence number and stamp, and hands only an
// accepted document to read_state. read_state overwrites the record section by section and sets a
// few earlier values aside first, so that changes of place can be told afterwards. Order matters
// there: later sections use the phase, seats and place read by earlier ones, and host.apply()
// comes last, when the record is complete.
constexpr double kMatchMax = 1073741824.0;  // 2^30

// A number member: below `low` counts as `low`, limited to `high`,
// truncated toward zero; `otherwise` when missing or of another type.
int32_t number(const Value& v, double high, int32_t otherwise, double low = 0)
{
    // Type codes as used here: 1 boolean, 2 number, 3 string, 4 array, 5 object. `otherwise` isn't
    // clamped, so a caller can pass -1 for "missing" although real values start at 0.
    if (v.type != 2)
        return otherwise;
    // The clamp has to come before the cast, since converting a double outside int32_t's range is
    // undefined. With the limits of ready_ms, 500 becomes 1000, 1500.9 becomes 1500 and 200000
    // becomes 120000.
    return static_cast<int32_t>(std::clamp(v.number, low, high));
}

std::string text(const Value& v) { return v.type == 3 ? v.text : std::string(); }
bool flag(const Value& v, bool otherwise) { return v.type == 1 ? v.boolean : otherwise; }
const char* yes_no(bool b) { return b ? "yes" : "no"; }

// A seat that isn't an object is empty, and the record is then reset to a default Player so that
// the last occupant's name can't linger.
void read_seat(const Value& v, Room2::Player& seat, bool& taken)
{
    taken = v.type == 5;
    seat = taken ? room2_read_player(v) : Room2::Player{};
}

// The result is also the key for change detection: read_state logs it only when it differs from
// slot.last_summary. A value that changes with each state, such as a time, would make every state
// log a line.
std::string summary(const Room2& r, const std::string& code_text)
{
    std::string line;
    for (const Room2::Player& p : r.line) {
        if (!line.empty())
            line += ",";
        // The star marks a player who isn't ready: Ann ready and Bo not gives "Ann,Bo*".
        line += p.name + (p.ready ? "" : "*");
    }
    std::string you;
    // Place 0 is a seat at the table, and places in the line count from 1, so the second of three
    // reads "in line, 2 of 3".
    if (r.pos == 0)
        you = "at the table, side " + r.you_side;
    else if (r.watcher)
        you = "watching, not in line";
    else
        you = "in line, " + std::to_string(r.pos) + " of " + std::to_string(r.line.size());
    std::string call;
    if (r.called && r.called_you)
        call = ", getting ready";
    else if (r.called)
        call = ", " + std::to_string(r.called_pos) + " in line getting ready";
    if (!r.ready)
        call += " (AWAY)";
    // snprintf cuts the text at 399 characters and ends it, so long names or a long line shorten
    // the summary instead of overrunning the buffer.
    char out[400];
    std::snprintf(out, sizeof out, "Rooms 2: room %s: %s %s vs %s, streak %d (%s), match %d; line [%s]; this player %s%s",
        code_text.c_str(), r.phase.c_str(), r.has_a ? r.seat_a.name.c_str() : "-", r.has_b ? r.seat_b.name.c_str() : "-",
        r.streak, r.holder.empty() ? "-" : r.holder.c_str(), r.match_n, line.c_str(), you.c_str(), call.c_str());
    return out;
}

// Six characters are split in the middle, ABC123 to ABC-123; a code of any other length gives an
// empty text.
std::string code_text_of(const std::string& code)
{
    return code.size() == 6 ? code.substr(0, 3) + "-" + code.substr(3) : std::string();
}

// Expects slot.room to be set and doc to be an object, both checked by room2_take_state. Most
// missing members fall back to a default, but the rules, the seat's details and the watch code
// keep their old values when their part is absent.
void read_state(Room2Slot& slot, Room2Host& host, const Value& doc)
{
    Room2& r = *slot.room;
    // Read once, so that state_at, called_until and banner_until are all measured from the same
    // instant.
    double now = host.now();

    // 1. The room.
    const Value& room = doc.get("room");
    r.name = room.get("name").type == 3 ? online_menu::name_filter(room.get("name").text) : std::string();
    r.listed = flag(room.get("listed"), false);
    r.ready_ms = number(room.get("ready_ms"), 120000, 15000, 1000);
    const Value& rules = room.get("rules");
    // Without a rules object the old rule values stay in the record, so readers must test
    // has_rules first, as pick_rules does.
    r.has_rules = rules.type == 5;
    if (r.has_rules) {
        r.rule_side = flag(rules.get("side"), false);
        r.rule_change = flag(rules.get("change"), false);
        r.rule_ferrith = flag(rules.get("ferrith"), false);
        r.rule_custom = flag(rules.get("custom"), false);
        // The challenger's stage select is the one flag here that defaults to true.
        r.rule_stage = flag(rules.get("stage"), true);
        r.rule_max = number(rules.get("max"), 99, 0);
        r.rule_ranking = number(rules.get("ranking"), 2, 2);
        r.lobby_rules = {true, r.rule_side, r.rule_change, r.rule_ferrith, r.rule_stage, r.rule_max, r.rule_ranking};
        std::string rt = std::string("the winner may change side ") + yes_no(r.rule_side) + ", character " +
                         yes_no(r.rule_change) + ", Ferrith " + yes_no(r.rule_ferrith) + ", players at most " +
                         (r.rule_max == 0 ? std::string("no limit") : std::to_string(r.rule_max)) +
                         ", the challenger's stage select " + yes_no(r.rule_stage) + ", ranking matches " +
                         std::to_string(r.rule_ranking);
        if (rt != r.rules_text) {
            r.rules_text = rt;
            host.log("Rooms 2: the room's rules, as the lobby has them: " + rt);
        }
    }

    // 2. The table and the last match.
    const Value& table = doc.get("table");
    read_seat(table.get("a"), r.seat_a, r.has_a);
    read_seat(table.get("b"), r.seat_b, r.has_b);
    r.phase = text(table.get("phase"));
    // holder_connecting is false both when the lobby says false and when it says nothing; hc_known
    // tells the two apart.
    r.hc_known = table.get("hc").type == 1;
    r.holder_connecting = flag(table.get("hc"), false);
    r.streak = number(table.get("streak"), 9999, 0);
    r.holder = text(table.get("holder"));
    r.match_n = number(table.get("n"), kMatchMax, 0);
    const Value& last = table.get("last");
    // -1 stands for no last match. 0 is a usable number, which is why step 17 tests for >= 0.
    int32_t last_n = last.type == 5 ? number(last.get("n"), kMatchMax, -1) : -1;
    r.last_result = text(last.get("result"));
    r.last_why = text(last.get("why"));
    r.last_winner = text(last.get("winner"));
    r.last_twice = flag(last.get("twice"), false);

    // 3. Passed over in the line.
    const Value& you = doc.get("you");
    const Value& bar = you.get("bar");
    std::string bar_name;
    int32_t bar_ms = 0;
    if (bar.type == 5) {
        bar_name = online_menu::player_name_filter(text(bar.get("name")));
        bar_ms = number(bar.get("ms"), 10000000, 0);
    }
    // Logged when the name changes, not with each state. A state without a bar empties
    // passed_over_by, so the same name is logged again if it returns later.
    if (!bar_name.empty() && bar_name != r.passed_over_by)
        host.log("Rooms 2: passed over in the line while " + bar_name +
                 " is at the table (the two couldn't connect twice in a row), " + std::to_string(bar_ms / 1000) +
                 " s at most");
    r.passed_over_by = bar_name;

    // 4. The line.
    r.line.clear();
    const Value& line = doc.get("line");
    if (line.type == 4) {
        for (const Value& v : line.items)
            r.line.push_back(room2_read_player(v));
    }

    // 5. This player's place.
    int32_t was_pos = r.pos;
    bool was_watcher = r.watcher;
    // Both the low limit and the default are -1, so a missing place reads as neither at the table
    // nor in the line.
    r.pos = number(you.get("pos"), 99, -1, -1);
    r.watcher = flag(you.get("watcher"), false);
    // Set on the change, on becoming a watcher or going from the table to the line, and not on
    // each state; otherwise the next state would undo the give-up in watch_ended.
    if ((!was_watcher && r.watcher) || (was_pos == 0 && r.pos > 0))
        r.want_watch = true;

    // 6. Watchers and the match in progress.
    r.watchers = number(doc.get("watchers"), 99, 0);
    const Value& match = table.get("match");
    r.cur_n = match.type == 5 ? number(match.get("n"), kMatchMax, -1) : -1;
    r.cur_streak = number(match.get("streak"), 9999, 0);
    r.cur_holder = match.get("holder").type == 3 ? online_menu::player_name_filter(match.get("holder").text) : "";

    // 7. The seat that holds the streak.
    if (r.cur_n < 0) {
        // No match in progress: the remembered seat is dropped, so the next match has to work it
        // out anew.
        r.holder_seat.clear();
        r.holder_seat_n = -1;
    } else if (r.cur_n == r.match_n && (r.phase == "CONNECTING" || r.phase == "PLAYING" || r.phase == "DECIDED")) {
        // Here the table's own match is the one in progress, so its holder letter applies
        // directly. Anything but "a" or "b" leaves the seat unknown.
        r.holder_seat = r.holder == "a" || r.holder == "b" ? r.holder : "";
        r.holder_seat_n = r.cur_n;
    } else if (r.cur_n != r.holder_seat_n) {
        // Otherwise the holder is found by name, once per match number, and then kept even if the
        // seats change. Holder Ann with Ann in seat a and Bo in seat b gives "a"; if both or
        // neither bear the name, it stays empty.
        bool a = !r.cur_holder.empty() && r.has_a && r.seat_a.name == r.cur_holder;
        bool b = !r.cur_holder.empty() && r.has_b && r.seat_b.name == r.cur_holder;
        r.holder_seat = a && !b ? "a" : b && !a ? "b" : "";
        r.holder_seat_n = r.cur_n;
    }

    // 8. The pairs seen at the table.
    if (r.has_a && r.has_b) {
        std::string pair = r.seat_a.name + "|" + r.seat_b.name;
        bool connecting = r.phase == "CONNECTING";
        // A rematch of the same two counts as a new pairing once its new match number reaches
        // CONNECTING; a different pair counts in any phase.
        if ((connecting && r.pairing_n != r.match_n) || pair != r.pairing) {
            ++r.pairings;
            if (connecting)
                r.pairing_n = r.match_n;
            r.pairing = pair;
            // state_at still holds the previous state's time here, because it is updated only
            // after this step. A watch begun since that state is thereby tied to the new pairing.
            if (host.phase() == 4 && r.watch_started_at > r.state_at)
                r.watched_pairing = r.pairings;
        }
    }

    // 9 to 11.
    r.state_at = now;
    r.you_side = text(you.get("side"));
    // Kept before have_state is set below, so that step 17 can tell a first state from a later
    // one.
    bool had_state = r.have_state;
    r.you_ready = flag(you.get("ready"), true);
    r.ready = r.you_ready;
    // you_ready stays the lobby's word, while ready also reflects this player's unanswered
    // requests. They apply in order and the last wins: lobby true, then "ready", then "away" gives
    // false.
    for (const Room2::PendingOp& op : r.pending_ops) {
        if (op.op == "ready")
            r.ready = true;
        else if (op.op == "away")
            r.ready = false;
    }

    // 12. The seat: without a token the other members keep their values.
    const Value& seat = you.get("seat");
    std::string token = text(seat.get("token"));
    r.seated = !token.empty();
    if (r.seated) {
        r.seat_token = token;
        r.seat_role = text(seat.get("role"));
        r.seat_side = text(seat.get("side"));
        r.seat_as = text(seat.get("as"));
        r.seat_them = text(seat.get("them"));
        std::string wkey = text(seat.get("wkey"));
        // A malformed key becomes empty, and step 18 then skips the call.
        r.seat_wkey = is_hex_key(wkey, 32) ? wkey : "";
        const Value& peer = seat.get("peer");
        r.peer = room2_read_player(peer);
        r.peer_cands = zknet::json::strings(peer.get("cands"));
        r.peer_relay = text(peer.get("relay"));
        r.seat_n = number(seat.get("n"), kMatchMax, 0);
    }

    // 13.
    if (r.pos > 0)
        r.from_line = true;
    else if (r.pos == 0 && !r.seated)
        r.from_line = false;
    // The running session counts as this seat's only if the tokens match; a state about another
    // seat must not move session_n.
    bool own_seat = r.session_set && r.seated && r.seat_token == r.session_token;
    if (own_seat)
        r.session_n = r.match_n;
    // A failure belongs to one token. Losing the seat or getting a new token clears it.
    if (r.seat_failed && (!r.seated || r.seat_token != r.failed_seat_token))
        r.seat_failed = false;

    // 14. The ready call and the watch code.
    const Value& call = doc.get("ready");
    r.called = call.type == 5;
    if (r.called) {
        r.called_you = flag(call.get("you"), false);
        r.called_pos = number(call.get("pos"), 99, 0);
        // The lobby sends time remaining, turned here into a point on the host's clock: now 5000
        // plus 15000 gives 20000.
        r.called_until = now + number(call.get("deadline_ms"), 600000, 0);
    } else {
        r.called_you = false;
        r.called_pos = 0;
    }
    const Value& watch = doc.get("watch");
    // A missing or non-string member keeps the held code, while a string that fails the check
    // clears it, and watch_table won't start without one.
    if (watch.type == 3)
        r.watch_code = watch.text.size() == 6 && code_is_clean(watch.text) ? watch.text : "";

    // 15, 16.
    r.have_state = true;
    r.update_view();
    std::string sum = summary(r, code_text_of(r.code));
    if (sum != slot.last_summary) {
        slot.last_summary = sum;
        host.log(sum);
    }

    // 17. The end of the last match, once per match number.
    if (last_n >= 0 && last_n != r.last_reported_n) {
        r.last_reported_n = last_n;
        std::string l = "Rooms 2: match " + std::to_string(last_n) + " ended: " + r.last_result;
        if (!r.last_why.empty())
            l += " (" + r.last_why + ")";
        if (!r.last_winner.empty())
            l += ", side " + r.last_winner;
        host.log(l);
        if (r.last_result == "forfeit" && r.pos == 0 && !r.seated_with.empty()) {
            r.banner = 5;
            r.banner_name = r.seated_with;
            r.banner_until = now + 4000;
        }
        // Only for a player who was at the table in the previous state, not one whose first state
        // happens to mention an old failure.
        if (was_pos == 0 && had_state && r.last_result == "void" && r.last_why == "connect") {
            std::string name = online_menu::player_name_filter(host.peer_name());
            // Tests the lobby's own word, you_ready, since ready may already be altered by a
            // pending request.
            if (r.pos != 0 && !r.you_ready) {
                std::string m = "Rooms 2: the lobby set this player AWAY (its session didn't start in time)";
                if (r.last_twice)
                    m += "; the second time in a row with " + name + ": the two kept apart a while";
                host.log(m);
                host.notice(3, r.last_twice ? tr::line(tr::ROOM2_PAIR_BARRED, {{"name", tr::line(name)}})
                                            : tr::line(tr::ROOM2_SET_AWAY));
            } else if (r.pos == 0 && r.last_twice) {
                host.log("Rooms 2: couldn't connect with " + name + " twice in a row: the lobby keeps the two apart a while");
                host.notice(3, tr::line(tr::ROOM2_PAIR_BARRED_STAY, {{"name", tr::line(name)}}));
            }
        }
    }

    // 18. This seat's match made watchable.
    if (own_seat && !r.seat_wkey.empty())
        host.seat_watchable(r.seat_wkey, r.watch_code);

    // 19.
    host.apply();
}

} // namespace

void room2_take_state(Room2Slot& slot, Room2Host& host, const Value& doc, double stamp)
{
    if (!slot.room || doc.type != 5)
        return;
    // Checked before any ordering, so a closing document counts whatever its number or stamp.
    // Nothing touches the record after end_room.
    if (flag(doc.get("closed"), false)) {
        host.end_room("closed");
        return;
    }
    Room2& r = *slot.room;
    const Value& table = doc.get("table");
    // -1 means no match number was given; such a state can't count as advanced.
    int32_t n = table.type == 5 && table.get("n").type == 2 ? number(table.get("n"), kMatchMax, 0) : -1;
    const Value& seq = doc.get("seq");
    if (seq.type == 2) {
        // A higher match number outranks a lower sequence number. With 50 and match 3 held,
        // sequence 2 with match 4 is taken, and with match 3 it is dropped. An equal sequence
        // number is taken.
        bool advanced = n >= 0 && n > r.top_n;
        if (r.last_seq > seq.number && !advanced) {
            host.log("Rooms 2: a state older than the last (seq " +
                     std::to_string(static_cast<long long>(std::clamp(seq.number, -9.2e18, 9.2e18))) + "): not applied");
            return;
        }
        r.last_seq = seq.number;
        // On an advance the stamp is accepted even if it is earlier; otherwise state_time never
        // moves back. start_rules judges freshness by it.
        r.state_time = advanced ? stamp : std::max(stamp, r.state_time);
        r.top_n = std::max(n, r.top_n);
    } else if (n >= 0 && n > r.top_n) {
        r.state_time = stamp;
        r.top_n = n;
    } else if (stamp < r.state_time || (n >= 0 && n < r.top_n)) {
        // Without a sequence number, an older stamp or a lower match number rejects the state.
        // Held match 3 at 10000, a state of match 3 at 9000 is dropped and logged as 1000 ms.
        host.log("Rooms 2: a state older than the last (match " + std::to_string(n) + ", " +
                 std::to_string(static_cast<long long>(std::clamp(r.state_time - stamp, -9.2e18, 9.2e18))) +
                 " ms): not applied");
        return;
    } else {
        r.state_time = stamp;
    }
    read_state(slot, host, doc);
}

} // namespace online
