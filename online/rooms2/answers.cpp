// The answers to requests posted in a room: states taken as pushed ones,
// the lobby's errors, and the creator's operations posted again on a
// doubling schedule or given up.
#include "online/rooms2/room2.h"

#include <algorithm>

namespace online {

namespace {

using zknet::json::Value;

// Takes finished requests out of slot.posts and acts on each by its HTTP status: a 200 can bring a
// new state, a refusal or the room's end, while a 410 or certain 404 errors end the room. The
// creator's settings and rules are treated apart, since a post that wasn't taken goes into
// owner_retry and room2_post_again sends it when due. The numbers in owner_latest tell whether a
// failed post is still the newest of its kind. Helpers return true once the room is over, and the
// loop then stops before touching it.
std::string said(int status) { return "the lobby said " + std::to_string(status); }

int32_t latest_of(const Room2Slot& slot, const std::string& kind)
{
    for (const Room2Latest& l : slot.owner_latest) {
        if (l.kind == kind)
            return l.seq;
    }
    // Zero means this kind was never posted; owner_post counts up before it numbers, so real
    // numbers start at 1.
    return 0;
}

// A 404 with JSON: true when it ended the room.
bool lobby_refused(Room2Host& host, const std::string& op, const Value& doc)
{
    std::string error = doc.get("error").type == 3 ? doc.get("error").text : "";
    if (error == "no_room" || error == "off") {
        host.end_room("closed");
        return true;
    }
    if (error == "not_member") {
        host.end_room("gone");
        return true;
    }
    host.log("Rooms 2: " + op + ": " + said(404));
    return false;
}

// A 410: the room is over; true when it ended the room.
bool room_gone(Room2Host& host, const std::string& op, bool parsed, const Value& doc)
{
    // Without JSON, a 410 is only logged and the room stays.
    if (!parsed) {
        host.log("Rooms 2: " + op + ": " + said(410));
        return false;
    }
    host.end_room(doc.get("why").type == 3 ? doc.get("why").text : "");
    return true;
}

// A 200 with JSON: true when the room ended.
bool answered(Room2Slot& slot, Room2Host& host, const std::string& op, const Value& doc, double sent_at)
{
    if (doc.get("closed").type == 1 && doc.get("closed").boolean) {
        host.end_room("closed");
        return true;
    }
    if (doc.get("state").type == 5)
        room2_take_state(slot, host, doc.get("state"), sent_at);
    // Taking a state can itself leave the slot without a room, and the lines below read the room.
    if (!slot.room)
        return true;
    if (doc.get("ok").type == 1 && !doc.get("ok").boolean) {
        std::string error = doc.get("error").type == 3 ? doc.get("error").text : "";
        host.log("Rooms 2: the lobby said " + error + " to " + op);
        room2_settle_op(*slot.room, op, error, host.now());
    } else if (op == "result" || op == "started") {
        // An accepted answer clears just these two kinds here; other operations stay in
        // pending_ops.
        auto& ops = slot.room->pending_ops;
        ops.erase(std::remove_if(ops.begin(), ops.end(), [&](const Room2::PendingOp& p) { return p.op == op; }),
            ops.end());
    }
    return false;
}

// Decides whether a settings or rules post goes out again. It does unless the status was 403, a
// newer post of its kind exists, or this was the fifth attempt.
void not_taken(Room2Slot& slot, Room2Host& host, const Room2Post& post, const zknet::http::Reply& reply)
{
    std::string why = reply.status == 0 ? reply.error : said(reply.status);
    int32_t latest = latest_of(slot, post.op);
    bool again = reply.status != 403 && latest == post.seq && post.attempt <= 4;
    std::string outcome;
    if (again) {
        auto& retry = slot.owner_retry;
        retry.erase(std::remove_if(retry.begin(), retry.end(), [&](const Room2Retry& r) { return r.kind == post.op; }),
            retry.end());
        // Attempts 1 to 4 are followed by waits of 3, 6, 12 and 24 seconds.
        double wait_s = 3.0 * static_cast<double>(1 << (post.attempt - 1));
        retry.push_back({post.op, post.body, post.seq, post.attempt, host.now() + wait_s * 1000});
        outcome = "sent again in " + std::to_string(static_cast<int>(wait_s)) + " s";
    } else {
        outcome = latest == post.seq ? "given up" : "a newer one went after it";
    }
    host.log("Rooms 2: the room's " + post.op + " not taken (" + why + "): " + outcome);

    Room2& r = *slot.room;
    // owner_rules shows new rules before the lobby answers, so giving up must put the lobby's last
    // known ones back. The sequence test keeps an older failure from overwriting rules posted
    // later.
    if (!again && post.op == "rules" && post.seq == latest_of(slot, "rules") && r.lobby_rules.known) {
        ++r.view_rev;
        r.rule_side = r.lobby_rules.side;
        r.rule_change = r.lobby_rules.change;
        r.rule_ferrith = r.lobby_rules.ferrith;
        r.rule_stage = r.lobby_rules.stage;
        r.rule_max = r.lobby_rules.max;
        r.rule_ranking = r.lobby_rules.ranking;
        host.log("Rooms 2: the room's rules shown as the lobby has them again");
        if (reply.status == 403)
            host.notice(6, tr::line(tr::ROOM2_RULES_OWNER_ONLY));
    }
}

} // namespace

void room2_settle_op(Room2& room, const std::string& op, const std::string& error, double now)
{
    auto& ops = room.pending_ops;
    for (auto it = ops.begin(); it != ops.end();) {
        if (it->op != op) {
            ++it;
        } else if (error == "busy") {
            // A busy lobby keeps the operation but moves it to at least 3 seconds from now, never
            // earlier: at 20000, a due time of 21000 becomes 23000 and 25000 stays.
            it->due = std::max(it->due, now + 3000);
            ++it;
        } else {
            it = ops.erase(it);
        }
    }
}

// Sends at most one due post per call. The entry is copied before the erase, and the loop ends
// after owner_post because that call changes owner_retry as well.
void room2_post_again(Room2Slot& slot, Room2Host& host)
{
    double now = host.now();
    for (size_t i = 0; i < slot.owner_retry.size(); ++i) {
        if (slot.owner_retry[i].due <= now) {
            Room2Retry due = slot.owner_retry[i];
            slot.owner_retry.erase(slot.owner_retry.begin() + static_cast<long>(i));
            host.owner_post(due.kind, due.body, due.attempt + 1);
            return;
        }
    }
}

void room2_take_answers(Room2Slot& slot, Room2Host& host)
{
    for (size_t i = 0; slot.room && i < slot.posts.size();) {
        if (!slot.posts[i].fetch || !slot.posts[i].fetch->done.load()) {
            ++i;
            continue;
        }
        // Moved out and erased before it's handled, since ending the room can clear slot.posts.
        // The index stays put because the next post has moved into this place.
        Room2Post post = std::move(slot.posts[i]);
        slot.posts.erase(slot.posts.begin() + static_cast<long>(i));
        const zknet::http::Reply& reply = post.fetch->reply;
        Value doc;
        bool parsed = zknet::json::parse(reply.body, doc);
        const std::string& op = post.op;
        bool ended = false;

        if (op == "settings" || op == "rules") {
            if (reply.status == 200) {
                // For these two kinds a 200 isn't enough: an unreadable body or ok set to false
                // counts as not taken and may be retried.
                if (!parsed || (doc.get("ok").type == 1 && !doc.get("ok").boolean))
                    not_taken(slot, host, post, reply);
                else
                    ended = answered(slot, host, op, doc, post.sent_at);
            } else if (reply.status == 410) {
                ended = room_gone(host, op, parsed, doc);
            } else if (reply.status == 404 && parsed) {
                ended = lobby_refused(host, op, doc);
            } else {
                not_taken(slot, host, post, reply);
            }
        } else if (reply.status == 410) {
            ended = room_gone(host, op, parsed, doc);
        } else if (reply.status == 404) {
            if (parsed)
                ended = lobby_refused(host, op, doc);
            else
                host.log("Rooms 2: " + op + ": " + said(404));
        } else if (reply.status == 200) {
            if (parsed)
                ended = answered(slot, host, op, doc, post.sent_at);
        } else if (reply.status == 429) {
            host.log("Rooms 2: " + op + ": the lobby's busy: later");
        } else if (reply.status == 0) {
            host.log("Rooms 2: " + op + ": " + reply.error);
        } else {
            host.log("Rooms 2: " + op + ": " + said(reply.status));
        }
        if (ended || !slot.room)
            return;
    }
}

} // namespace online
