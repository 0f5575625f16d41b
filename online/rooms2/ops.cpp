// Operations a member sends in its room: over the room's socket when it is
// open, else by HTTPS; the kept ones are sent again until a state shows
// them taken. And the end of a room for this player.
#include "online/rooms2/room2.h"

#include <algorithm>

namespace online {

namespace {

// Sends a member's operations and repeats the kept ones until the room state makes them moot. A
// kept operation first pushes out older ones it repeats or reverses, so ready and away never wait
// side by side, and then goes out by socket or HTTPS. The per-frame resend compares each waiting
// operation with the latest state, drops it, repeats it or gives it up, and then derives the READY
// shown to the player. Release empties the slot when the lobby ends the membership.
bool replaces(const std::string& added, const std::string& old)
{
    if (added == old)
        return true;
    if ((added == "ready" || added == "away") && (old == "ready" || old == "away"))
        return true;
    return (added == "join_line" && old == "leave_line") || (added == "leave_line" && old == "join_line");
}

// Judges by effect, since no acknowledgement is matched to an operation: a plain ready is done
// once the state says you_ready, while one from Start is done once the call on this player is
// over. Names not listed here count as settled and are dropped at the next resend.
bool still_unseen(const Room2& r, const Room2::PendingOp& op)
{
    if (!r.have_state)
        return false;
    if (op.op == "ready")
        return !r.watcher && (op.from_start ? r.called_you : !r.you_ready);
    if (op.op == "away")
        return !r.watcher && r.you_ready;
    if (op.op == "join_line")
        return r.watcher;
    if (op.op == "leave_line")
        return !r.watcher;
    // A changed match number or an ended session makes this report stale. In PLAYING it is
    // repeated only if it was first sent outside CONNECTING, and only while tries is at most 2, so
    // no more than two repeats go out in that phase.
    if (op.op == "started")
        return r.session_set && op.n == r.match_n &&
               (r.phase == "CONNECTING" || (r.phase == "PLAYING" && !op.sent_connecting && op.tries <= 2));
    if (op.op == "result")
        return op.n == r.match_n && (r.phase == "PLAYING" || r.phase == "DECIDED");
    return false;
}

// Keeps a slow HTTPS request from being overlapped by a second one of the same name; a finished
// fetch no longer blocks, even while its post is still listed.
bool post_unanswered(const Room2Slot& slot, const std::string& op)
{
    for (const Room2Post& p : slot.posts) {
        if (p.op == op && p.fetch && !p.fetch->done.load())
            return true;
    }
    return false;
}

} // namespace

void room2_send_op(Room2Slot& slot, Room2Host& host, const std::string& op, const std::string& fields, bool keep,
    int32_t n)
{
    if (!slot.room || slot.room->mid.empty())
        return;
    Room2& r = *slot.room;
    if (keep) {
        auto& ops = r.pending_ops;
        ops.erase(std::remove_if(ops.begin(), ops.end(), [&](const Room2::PendingOp& p) { return replaces(op, p.op); }),
            ops.end());
        Room2::PendingOp added;
        added.op = op;
        added.fields = fields;
        added.n = n;
        added.due = host.now() + 3000;
        added.sent_connecting = r.phase == "CONNECTING";
        ops.push_back(std::move(added));
    }
    // The socket path leaves no entry in posts, so only a later state can show that the operation
    // arrived. The fields carry their own leading commas, which is why they follow the name
    // directly.
    if (r.socket && r.socket->state() == 1) {
        r.socket->send("{\"op\":" + zknet::json::quote(op) + fields + "}", false);
        return;
    }
    Room2Post post;
    post.op = op;
    post.fetch = host.post("/v2/room/" + op, room2_body(r, fields));
    post.sent_at = host.now();
    post.attempt = 0;
    slot.posts.push_back(std::move(post));
}

void room2_resend(Room2Slot& slot, Room2Host& host)
{
    if (!slot.room)
        return;
    double now = host.now();
    auto& ops = slot.room->pending_ops;
    for (size_t i = 0; slot.room && i < ops.size();) {
        Room2::PendingOp& op = ops[i];
        if (!still_unseen(*slot.room, op)) {
            ops.erase(ops.begin() + static_cast<long>(i));
            continue;
        }
        if (now < op.due || post_unanswered(slot, op.op)) {
            ++i;
            continue;
        }
        // The first send sets due 3 s ahead; the repeats then wait 6, 12, 24 and 48 s. With
        // nothing holding them up, sends fall at 0, 3, 9, 21 and 45 s, and the operation is given
        // up at 93 s.
        if (op.tries <= 4) {
            op.due = now + 3000.0 * static_cast<double>(1 << op.tries);
            ++op.tries;
            host.log("Rooms 2: " + op.op + " sent again (" + std::to_string(op.tries) + ")");
            std::string name = op.op, fields = op.fields;
            // Passing keep as false leaves pending_ops untouched, so the index stays valid and the
            // try count is not reset.
            room2_send_op(slot, host, name, fields, false, -1);
            ++i;
            continue;
        }
        host.log("Rooms 2: " + op.op + " not seen taken after " + std::to_string(op.tries) +
                 " tries: given up (the lobby's word stands)");
        ops.erase(ops.begin() + static_cast<long>(i));
        slot.room->update_view();
    }

    // The READY shown is the lobby's value overridden by a pending change: with you_ready true and
    // an away waiting, it shows AWAY at once. When that away is given up, the lobby's READY comes
    // back here.
    Room2& r = *slot.room;
    if (r.have_state) {
        bool ready = r.you_ready;
        for (const Room2::PendingOp& op : r.pending_ops) {
            if (op.op == "ready")
                ready = true;
            else if (op.op == "away")
                ready = false;
        }
        if (ready != r.ready) {
            r.ready = ready;
            r.update_view();
        }
    }
}

tr::line room2_end_reason(const std::string& why)
{
    if (why == "ready")
        return tr::line(tr::ROOM2_REMOVED_READY);
    if (why == "version")
        return tr::line(tr::ROOM2_NEEDS_NEWER);
    if (why == "closed")
        return tr::line(tr::ROOM2_CLOSED);
    if (why == "gone")
        return tr::line(tr::ROOM2_REMOVED_GONE);
    return tr::line(tr::ROOM2_LEFT);
}

tr::line room2_release(Room2Slot& slot, Room2Host& host, const std::string& why, const std::string& file)
{
    tr::line reason = room2_end_reason(why);
    if (slot.room) {
        // The socket's destructor waits for its thread: never on this one.
        zknet::http::let_go(std::move(slot.room->socket));
        slot.room.reset();
    }
    slot.posts.clear();
    slot.owner_seq = 0;
    slot.owner_latest.clear();
    slot.owner_retry.clear();
    room2_forget_membership(file);
    host.notice(6, reason);
    return reason;
}

} // namespace online
