// The end of a session: what it means for the match, the notice the player
// sees, and what comes next (another search, a host that waits again, a room
// that opens again, or the end of the activity).
#include "online/online.h"

#include <cstdio>

namespace {

// Addresses that only work on the same network.
bool is_local_ipv4(const std::string& address)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    char more = 0;
    if (std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &more) < 4)
        return false;
    return a == 10 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31) || (a == 169 && b == 254);
}

} // namespace

void Online::close_after_session(bool reopen)
{
    std::string code = room_code;
    close_room();
    let_go();
    if (!reopen)
        return;
    MatchEnd kept = last_end;
    online_log("the room stays: open again for the next in line");
    tr::line why;
    if (!host_with_code(settings, why, code))
        online_log("the room couldn't open again: " + tr::render_english(why));
    last_end = kept;
}

// After a match: a room that stays open across matches opens again for the
// next in its line, unless the match went out of step.
void Online::reopen_check(int kind)
{
    if (lobby && hosts && room_persists && !public_match && !room_key.empty() && kind != 4) {
        last_code = room_code;
        last_key = room_key;
        room_key.clear();
        close_after_session(true);
        return;
    }
    close_after_session(false);
}

void Online::session_ended(const zknet::Session::Event& event)
{
    checking_ping = false;
    const int kind = session->end_kind;
    const unsigned leave_reason = session->peer_leave_reason;
    const std::string name = opponent_name();
    tr::line text(event.text);

    // The opponent's ping limit refused this side: someone else may be nearer.
    if (public_match && room_link && kind == 2 && leave_reason == 1) {
        online_log(name + " left: the ping over their limit; searching again");
        if (!room_code.empty())
            avoid_codes.emplace_back(room_code, now);
        back_to_searching(tr::line(tr::TOO_FAR_FOR_THEM, {{"name", tr::line(name)}}));
        return;
    }

    if (phase == 3) {
        // This side left: whoever made it leave has recorded the end already.
        if (kind != 1) {
            tr::line why;
            if (kind == 2 && lobby && !hosts && leave_reason == 2) {
                online_log(name + "'s room has someone in its line: this player made way for them");
                why = tr::line(tr::MADE_WAY_GUEST, {{"name", tr::line(name)}});
            } else if (kind == 2) {
                why = tr::line(tr::OPPONENT_LEFT, {{"name", tr::line(name)}});
            } else if (kind == 3) {
                why = tr::line(tr::OPPONENT_STOPPED, {{"name", tr::line(name)}});
            } else if (kind == 4) {
                why = tr::line(tr::MATCH_OUT_OF_STEP);
            } else {
                why = text;
            }
            end_match(why, kind == 3);
            notices.push_back(Notice{1, last_end.why});
        }
        reopen_check(kind);
        return;
    }

    // The guest left, could not start or was never reached: the host waits
    // for the next.
    bool guest_failed = kind == 2 || kind == 5 || kind == 6;
    if (lobby && hosts && guest_failed) {
        host_again(text);
        return;
    }
    if (!lobby && hosts && guest_failed) {
        tr::line why = kind == 5 ? version_apart(event.text, kOnlineVersion) : text;
        tr::line note(tr::PLAYER_COULDNT_JOIN, {{"why", why}});
        notices.push_back(Notice{2, note});
        wait_note = note;
        tr::line failed;
        if (!open_udp_link(failed)) {
            notices.push_back(Notice{1, failed});
            drop_session();
            direct_link.reset();
            phase = 0;
        }
        return;
    }

    if (room_link)
        online_log("didn't connect: " + link_status());
    if (hosts) {
        if (kind != 1)
            notices.push_back(Notice{2, !error.empty() ? error : text});
        close_after_session(false);
        return;
    }
    if (public_match && room_link && kind != 1 && ++connect_retries <= 2) {
        drop_session();
        room_link->forget_peer();
        search_afresh();
        return;
    }
    if (kind == 1) {
        close_after_session(false);
        return;
    }
    error = kind == 5 ? version_apart(event.text, kOnlineVersion) : text;
    error_waiting = lobby ? int32_t(waiting) : 6;
    if (kind == 6 && lobby)
        error = tr::line(tr::COULDNT_CONNECT_TO, {{"name", tr::line(name)}});
    else if (kind == 6 && is_local_ipv4(join_target))
        error = tr::line(tr::LOCAL_ADDRESS_FAIL, {{"why", text}, {"address", tr::line(join_target)}});
    notices.push_back(Notice{2, error});
    close_after_session(false);
}
