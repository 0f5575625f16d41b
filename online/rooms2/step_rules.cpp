// The room's rules on this player's input word. The table plays the arcade
// game itself, which has its own ways to start (Start joins a side) and to
// continue after a loss (Start again); the room wants the winner to stay and
// the next in line to challenge. So a rematch Start is taken away while the
// line wants the next challenger, both players are pressed in at a seat's
// start (the one who stays first), and what the game shows is logged.
#include "online/rooms2/client.h"

#include "settings/name_filters.h"

#include <algorithm>
#include <cstdio>

namespace online {

namespace {

// Rewrites this player's input word frame by frame. step_rules is the way in: it works out whether
// the match is lost, then sends the word through start_rules once the match has been seen or
// join_rules before that, and through pick_rules last. These three use room() unchecked and rely
// on its tests for a room and a running session. Their counters live in `rules` and `picks` and
// advance with each call, so one call has to stand for one frame. frame_ran only watches and logs,
// and room2_pick_list supplies scripted picks.
constexpr uint16_t kStart = 0x100;

// Any other phase, the empty text included, counts as not busy, and then a loss alone doesn't hold
// Start back.
bool table_busy(const std::string& phase)
{
    return phase == "PLAYING" || phase == "DECIDED" || phase == "READY" || phase == "CONNECTING";
}

} // namespace

// Order matters: the loss is settled first because start_rules reads it, and pick_rules runs last
// so that its steering replaces whatever the earlier steps left in the word.
uint16_t Room2Client::step_rules(uint16_t input, bool start_edge)
{
    StepRules& s = rules;
    Room2* rp = room();
    if (!rp) {
        // With no room the counters are cleared, so a half-finished Start or wait can't carry over
        // into the next room.
        s.lost = false;
        s.stale_wait = s.start_forced = 0;
        s.joined_seen = 0;
        return input;
    }
    Room2& r = *rp;
    const bool playing = r.session_set && o.phase == 3 && o.session;
    // The host is side 0 and the guest side 1; this index also picks the bits in the side masks.
    const int mine = o.hosts ? 0 : 1;
    const int other = 1 - mine;
    const int32_t wins_mine = o.tally.round_wins[mine];
    const int32_t wins_other = o.tally.round_wins[other];

    // Whether this player has lost the match in play.
    if (!o.versus_seen || !playing) {
        s.lost = false;
    } else {
        const int32_t rounds = o.match_rounds;
        // With a round count of 1 to 5, the other side must reach it and lead: at 2 rounds, 0-2 is
        // lost and 1-1 isn't. Outside that range a lead is enough. Once set, the loss stays until
        // both sides are in at 0-0, so a score that clears while one side is out doesn't cancel
        // it.
        if ((rounds < 1 || rounds > 5 || wins_other >= rounds) && wins_other > wins_mine)
            s.lost = true;
        else if (o.tally.sides == 3 && wins_mine == 0 && wins_other == 0)
            s.lost = false;
    }
    // Noted before start_rules runs, because that may take the Start bit out of the word.
    if (playing && o.versus_seen && (input & kStart) && s.lost)
        r.start_after_loss = true;

    if (playing && o.versus_seen)
        input = start_rules(input, start_edge);
    else
        s.stale_wait = s.start_forced = 0;

    if (playing && !o.versus_seen)
        input = join_rules(input);
    else
        s.joined_seen = 0;
    if (playing)
        input = pick_rules(input);
    return input;
}

// The added semicolon closes the last entry. "2,5,4;0,3" gives row 2, column 5, button 4, then row
// 0, column 3, button 0. Entries with fewer than two numbers are skipped, and the fighter starts
// as -1, not known.
std::vector<Room2Client::Pick> room2_pick_list(const std::string& text)
{
    std::vector<Room2Client::Pick> out;
    const std::string all = text + ";";
    size_t at = 0;
    for (size_t end; (end = all.find(';', at)) != std::string::npos; at = end + 1) {
        // The button needs its 0 because sscanf leaves it untouched when an entry has only two
        // numbers.
        int row, column, button = 0;
        if (std::sscanf(all.substr(at, end - at).c_str(), "%d,%d,%d", &row, &column, &button) >= 2)
            out.push_back({row, column, uint16_t(button), -1});
    }
    return out;
}

// Works as three states: 0 before a select, 1 while one is open, 2 after it closes; another select
// leads from 2 back to 1. While a target is being steered to, the player's own word is replaced.
uint16_t Room2Client::pick_rules(uint16_t input)
{
    Picks& p = picks;
    Room2& r = *room();
    const int mine = o.hosts ? 0 : 1;
    const std::string letter = mine == 0 ? "a" : "b";
    const bool choosing = o.adapter.choosing();
    const uint64_t count = o.session->local_inputs.size();
    auto text = [](int32_t v) { return std::to_string(v); };

    // Unless the room lets the winner change character, the winner plays
    // on with the fighter it won with.
    const bool keep_rules = !(r.has_rules && r.rule_change);
    // Before the select opens, a player whose pick will be made for them keeps only Start, which
    // join_rules needs to get them in.
    if (p.state == 0 && !o.versus_seen &&
        (!pick_list.empty() || (keep_rules && r.stays_side == letter && p.win.column >= 0)))
        input &= kStart;

    if (choosing && (p.state == 0 || p.state == 2)) {
        p.pressed = false;
        p.cur = Pick();
        p.from = count;
        p.tries = 0;
        p.state = 1;
        // After a win, a later select isn't recorded, so it can't overwrite the remembered pick; a
        // select at the seat's start is recorded either way.
        p.record = !o.versus_seen || !p.won;
        p.keeping = false;
        if (keep_rules && p.won && r.holder == letter) {
            if (p.win.column < 0 && p.last.column >= 0) {
                p.win = p.last;
                log("Rooms 2: the holder's pick not kept as a win's: their last pick kept instead");
            }
            if (p.win.column >= 0) {
                p.keeping = true;
                log("Rooms 2: the winner keeps their fighter: the cursor to row " + text(p.win.row) + ", column " +
                    text(p.win.column) + ", picked with " + text(p.win.button) + ", fighter " + text(p.win.fighter));
            }
        }
    }

    if (p.state == 1 && choosing) {
        int row = -1, column = -1, columns = 8;
        const bool valid = o.adapter.select_cursor(mine, row, column, columns);
        if (!valid)
            row = column = -1;
        // Each try is one full period of pressing on the right cell. After four without the select
        // closing, the player gets the controls back.
        if (p.keeping && p.tries > 3) {
            log("Rooms 2: the winner's fighter couldn't be picked for them: their own controls back");
            p.keeping = false;
        }
        // The kept fighter goes before the list. The list repeats: with three entries, the fourth
        // select uses the first again.
        const Pick* target = p.keeping ? &p.win
            : !pick_list.empty()      ? &pick_list[size_t(p.select_count) % pick_list.size()]
                                      : nullptr;
        if (target && valid) {
            // One period of cursor steps and presses: long enough for the
            // input delay to bring each press to the game.
            const uint64_t period = std::max<uint64_t>(16, 2 * uint64_t(o.session->config.input_delay) + 8);
            // k is the frame within the current period: an input delay of 4 gives 16 frames, one
            // of 10 gives 28. The max keeps the unsigned subtraction from wrapping should count be
            // below from.
            const uint64_t k = (std::max(count, p.from) - p.from) % period;
            if (row == target->row && column == target->column) {
                // The low three bits are the pick buttons, with 4 when none is given: 0x102
                // presses 2 with Start held, and 0 presses 4.
                uint16_t press = target->button & 7;
                if (press == 0)
                    press = 4;
                // On the target, the button goes down in frames 3 and 4, frame 7 marks the press
                // as made, and the rest of the period sends nothing so that the game can react.
                // The last frame counts the try and allows another.
                if (p.pressed) {
                    input = 0;
                    if (k == period - 1) {
                        ++p.tries;
                        p.pressed = false;
                    }
                } else if (k > 7) {
                    // Arriving late in a period waits for the next one, so the press sequence
                    // isn't begun halfway.
                    input = 0;
                } else {
                    input = uint16_t(target->button & kStart);
                    if (k == 3 || k == 4)
                        input |= press;
                    if (k == 7)
                        p.pressed = true;
                }
            } else if (k > 1) {
                // A direction is held for two frames and then released, one step per period, so
                // that the cursor is seen to move before the next step is chosen.
                input = 0;
            } else if (row == target->row || (target->column != 0 && target->column != column)) {
                // Along the row, the short way round (it wraps).
                const int d = ((target->column - column) % columns + columns) % columns;
                // With 8 columns, going from 1 to 7 gives d = 6, and 2 steps the other way are
                // shorter, so 0x10; from 1 to 3 gives d = 2, so 0x08. A tie takes 0x08.
                input = columns - d < d ? 0x10 : 0x08;
            } else {
                // Reached when the column already fits or the target is column 0: such targets
                // change row first, others column first.
                input = row < target->row ? 0x20 : 0x40;
            }
        } else if (target && o.adapter.game_mode() <= 3) {
            // The player's own buttons must not move the cursor meanwhile.
            input = 0;
        }
        if (p.record && valid) {
            p.cur.row = row;
            p.cur.column = column;
            // Only a fresh press sets the button, judged against the word of the frame before;
            // 0x107 keeps the pick buttons and Start.
            if ((input & 7) && !(p.input & 7))
                p.cur.button = uint16_t(input & 0x107);
        }
        if (select_log) {
            const std::string line = std::string(valid ? "1" : "0") + " " + text(row) + " " + text(column) + " " +
                text(input);
            // The frame counts are left out of the compared text, since they change each frame and
            // would log every one.
            if (line != p.test_line) {
                p.test_line = line;
                log("(test) select: on row col input " + line + " k" + std::to_string(count - p.from) + " fighter " +
                    text(o.adapter.side_fighter(mine)) + " (frame " + std::to_string(count) + ")" +
                    (p.keeping ? " (keeping)" : ""));
            }
        }
        p.input = input;
    } else if (p.state == 1 && !choosing) {
        ++p.select_count;
        p.state = 2;
        // Read only once the select has closed, when the choice has been made.
        const int32_t fighter = o.adapter.side_fighter(mine);
        if (p.keeping) {
            if (fighter == p.win.fighter)
                log("Rooms 2: the winner's fighter kept: " + text(fighter));
            else
                log("Rooms 2: the winner's fighter NOT kept: " + text(fighter) + ", not " + text(p.win.fighter));
        }
        if (p.record && p.cur.column >= 0) {
            p.cur.fighter = fighter;
            p.last = p.cur;
            log("Rooms 2: this player's pick at the select: row " + text(p.cur.row) + ", column " +
                text(p.cur.column) + ", with " + text(p.cur.button) + ", fighter " + text(fighter));
        }
        p.record = p.keeping = false;
    }
    return input;
}

// Without a loss, Start is held back only by hold_out. After a loss a press also needs a fresh
// room state and must pass hold_lost; forced frames skip the freshness test but not the holds.
uint16_t Room2Client::start_rules(uint16_t input, bool start_edge)
{
    StepRules& s = rules;
    Room2& r = *room();
    const int mine = o.hosts ? 0 : 1;
    const bool choosing = o.adapter.choosing();
    const bool held = input & kStart;

    bool line_ready = false;
    for (const Room2::Player& p : r.line)
        line_ready = line_ready || p.ready;
    const bool match_on = in_match();
    // Lost: the line wants the next challenger.
    const bool hold_lost = !choosing && table_busy(r.phase) &&
        (r.phase == "READY" || r.phase == "CONNECTING" || line_ready || match_on || r.pos != 0);
    // Out of the game while this player's match still holds the table.
    const bool hold_out = o.tally.settled != 3 && !(o.tally.settled & (1 << mine)) && match_on;

    // Also drops any waiting or forced Start, so a refused press can't come back some frames
    // later. The log line appears once per match number.
    auto hold_back = [&] {
        if (start_edge && r.match_n != held_back_logged_n) {
            held_back_logged_n = r.match_n;
            log("Rooms 2: Start for a rematch held back: " + online_menu::player_name_filter(r.next_in_line()) +
                " is next in the room's line");
        }
        input &= uint16_t(~kStart);
        s.stale_wait = 0;
        s.start_forced = 0;
    };

    if (!s.lost) {
        if (s.start_forced > 0) {
            input |= kStart;
            --s.start_forced;
            if (hold_out)
                hold_back();
        } else {
            s.stale_wait = 0;
            if (held && hold_out)
                hold_back();
        }
        return input;
    }

    if (s.start_forced > 0) {
        input |= kStart;
        --s.start_forced;
    } else if (!choosing) {
        if (!held && s.stale_wait <= 0)
            return input;
        // After a loss the decision needs a room state that is not stale:
        // the line may have moved since.
        const bool fresh = (r.socket && r.socket->state() == 1) || o.now - r.state_time <= 2000;
        if (!fresh) {
            // The min can only bring the next poll forward, never put off one that is already due.
            r.poll_at = std::min(r.poll_at, o.now);
            input &= uint16_t(~kStart);
            // A press keeps waiting after the button is released, because a count above 0 carries
            // on without it.
            int32_t w = s.stale_wait;
            if (held && w < 1)
                w = 1;
            // Dropped after 300 frames of waiting.
            s.stale_wait = w + 1 >= 301 ? 0 : w + 1;
            return input;
        }
        if (s.stale_wait > 0) {
            // The waited press goes in as three frames of Start.
            input |= kStart;
            s.stale_wait = 0;
            s.start_forced = 2;
        }
    } else {
        s.stale_wait = 0;
        if (!held)
            return input;
    }
    if (hold_lost || hold_out)
        hold_back();
    return input;
}

// Decides each frame whether to press Start for this player, so that the side that stays joins
// first. A stays_side other than "b" counts as side 0.
uint16_t Room2Client::join_rules(uint16_t input)
{
    StepRules& s = rules;
    Room2& r = *room();
    const int mine = o.hosts ? 0 : 1;
    const int stays = r.stays_side == "b" ? 1 : 0;
    bool joined[2];
    // Bits are only added, 1 for side 0 and 2 for side 1, so a side seen once counts as joined for
    // the rest of this phase.
    if (o.adapter.players_playing(joined))
        s.joined_seen |= uint8_t((joined[0] ? 1 : 0) | (joined[1] ? 2 : 0));
    const size_t n = o.session->local_inputs.size();

    // PRESS pulses Start, RESET stops and rewinds the pulse, OWN is settled below. A staying guest
    // gives the host's side up to 60 frames to join first. If nobody has joined after 240, a
    // challenging host presses anyway, so the two don't wait on each other forever.
    enum { PRESS, RESET, OWN } what;
    if (mine == stays)
        what = (n <= 60 && !o.hosts && !(s.joined_seen & 1)) ? RESET : OWN;
    else if (s.joined_seen & (1 << stays))
        what = OWN;
    else if (s.joined_seen == 0 && n > 240)
        what = o.hosts ? PRESS : RESET;
    else {
        // The challenger waits for the stayer to be in first.
        what = RESET;
        // Outside the select the challenger's own Start is removed as well, or a manual press
        // would put them in first.
        if (!o.adapter.choosing())
            input &= uint16_t(~kStart);
    }
    if (what == OWN)
        what = (s.joined_seen & (1 << mine)) ? RESET : PRESS;

    if (what == PRESS) {
        // Three frames in forty, until the side shows as joined.
        if (s.join_count % 40 < 3)
            input |= kStart;
        ++s.join_count;
    } else {
        s.join_count = 0;
    }
    return input;
}

// Changes no input. Score and sides are packed into one number, and a line is logged only when it
// differs: 1-2 with both in gives 0x020103.
void Room2Client::frame_ran()
{
    Room2* r = room();
    if (!r || !r->session_set || !o.session)
        return;
    StepRules& s = rules;
    const uint8_t sides = o.tally.sides;
    const int32_t a = o.tally.round_wins[0];
    const int32_t b = o.tally.round_wins[1];
    const int32_t key = a << 8 | b << 16 | sides;
    const size_t n = o.session->local_inputs.size();
    if (key != s.game_note) {
        s.game_note = key;
        const char* who = sides == 3 ? "both" : sides == 1 ? "player 1 only" : sides == 2 ? "player 2 only" : "no one";
        log(std::string("the game: in it ") + who + ", rounds " + std::to_string(a) + "-" + std::to_string(b) +
            " (frame " + std::to_string(n) + ", this player " + (o.hosts ? "1" : "2") + ", rounds to win " +
            std::to_string(o.match_rounds) + ")");
    }
    if (!o.versus_seen && (sides == 1 || sides == 2) && !o.adapter.choosing()) {
        // Equality, not >=, makes this log once per stretch alone; the count restarts when both or
        // neither are in, or a select opens.
        if (++s.alone_frames == 300)
            log("Rooms 2: (check) one player alone in the game for 5 s at the seat's start: the board running them "
                "against the computer");
    } else {
        s.alone_frames = 0;
    }
}

// Only -1 from seconds_left() blocks the press; 0 still lets it through.
void Room2Client::watching_start()
{
    if (seconds_left() != -1)
        start_pressed();
}

} // namespace online
