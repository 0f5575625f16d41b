// The lobby's reply to creating or entering a room: the membership and the
// room's first state, a refusal with its reason, or a fall-back on a room
// of the first kind when the lobby has no Rooms 2 room for it.
#include "online/rooms2/room2.h"

#include <cctype>

namespace online {

namespace {

using zknet::json::Value;

// The other side's version as the player may see it: letters, digits and
// + - . _ only, at most 40 characters.
std::string shown_version(const std::string& v)
{
    std::string out;
    // Read as unsigned because isalnum is undefined for negative values, which bytes above 127
    // could give as plain char.
    for (unsigned char c : v) {
        if (std::isalnum(c) || c == '+' || c == '-' || c == '.' || c == '_')
            out += static_cast<char>(c);
    }
    // Cut after the filtering, so the 40 counts only characters that were kept.
    return out.substr(0, 40);
}

// "ABC123" becomes "ABC-123"; a code of any other length gives an empty text.
std::string code_text_of(const std::string& code)
{
    return code.size() == 6 ? code.substr(0, 3) + "-" + code.substr(3) : std::string();
}

} // namespace

// Sorts the reply into take, refuse or fall back without touching the room; room2_enter_reply acts
// on the result.
EnterReply room2_judge_enter(const zknet::http::Reply& reply, bool creating, bool rejoining,
    const std::string& my_version, const tr::line& lobby_error, Value& doc)
{
    EnterReply out;
    bool ok = zknet::json::parse(reply.body, doc);
    // A body that doesn't parse is replaced by an empty value, so the lookups below find no
    // fields.
    if (!ok)
        doc = Value{};
    out.error = doc.get("error").type == 3 ? doc.get("error").text : "";
    const std::string& e = out.error;
    int s = reply.status;

    tr::line refusal = creating ? tr::line(tr::COULDNT_OPEN_ROOM_WHY, {{"why", lobby_error}}) : lobby_error;
    // A 404 falls back for "off", "bad" or a body that isn't JSON; with another error, such as
    // "full", it goes on to be a refusal.
    if ((s == 404 && (e == "off" || e == "bad" || !ok)) || (s == 400 && creating) ||
        (s == 412 && !creating && e == "room_version")) {
        out.road = EnterReply::FALL_BACK;
        return out;
    }
    if (s == 200 && ok) {
        const Value& mid = doc.get("mid");
        const Value& mkey = doc.get("mkey");
        const Value& code = doc.get("code");
        // A 200 without a well-formed member id, key and room code is not taken; it drops through
        // to the refusal below.
        if (mid.type == 3 && is_hex_key(mid.text, 0) && mkey.type == 3 && is_hex_key(mkey.text, 32) &&
            code.type == 3 && code.text.size() == 6 && code_is_clean(code.text)) {
            out.road = EnterReply::TAKE;
            out.code = code.text;
            out.mid = mid.text;
            out.mkey = mkey.text;
            const Value& owner = doc.get("owner_key");
            // The owner key and the watch code are optional: a missing or malformed one is left
            // empty and the entry still succeeds.
            if (owner.type == 3 && is_hex_key(owner.text, 32))
                out.owner_key = owner.text;
            const Value& wid = doc.get("wid");
            if (wid.type == 3 && wid.text.size() == 6 && code_is_clean(wid.text))
                out.watch_code = wid.text;
            out.back = doc.get("back").type == 1 && doc.get("back").boolean;
            out.state = &doc.get("state");
            return out;
        }
    }

    out.road = EnterReply::REFUSE;
    out.line = refusal;
    if (!creating && e == "full")
        out.line = tr::line(tr::ROOM2_ROOM_FULL);
    // Later lines win: the update text replaces the general refusal, and for a rejoining player
    // the text with both versions replaces that, unless filtering leaves nothing of the other
    // version.
    if (s == 412 && e == "version") {
        if (doc.get("update").type == 1 && doc.get("update").boolean)
            out.line = tr::line(tr::ROOM2_NEEDS_UPDATE);
        if (rejoining && doc.get("host_version").type == 3) {
            std::string theirs = shown_version(doc.get("host_version").text);
            if (!theirs.empty())
                out.line = tr::line(tr::ROOM2_OPPONENT_VERSION, {{"theirs", tr::line(theirs)}, {"mine", tr::line(my_version)}});
        }
    }
    return out;
}

void room2_enter_reply(Room2Slot& slot, Room2Host& host, const zknet::http::Reply& reply, double sent_at,
    const std::string& my_version, const std::string& file)
{
    // The room may be gone by the time the reply is handled; the reply is then dropped.
    if (!slot.room)
        return;
    Room2& r = *slot.room;
    // Must outlive `judged`, whose state pointer leads into this document and is read when the
    // state is taken below.
    Value doc;
    EnterReply judged = room2_judge_enter(reply, r.creating, r.rejoining, my_version, host.lobby_error(reply), doc);

    if (judged.road == EnterReply::TAKE) {
        // The lobby's code replaces the one held; a room being created sent none, so this is where
        // it gets its code.
        r.code = judged.code;
        r.mid = judged.mid;
        r.mkey = judged.mkey;
        // An owner key already held, such as one read from the saved membership, stays when the
        // reply brings none.
        if (!judged.owner_key.empty())
            r.owner_key = judged.owner_key;
        r.watch_code = judged.watch_code;
        r.back = judged.back;
        r.entry_step = 2;
        // The reply carries a state, so the entry counts as a poll just made and the HTTPS polls
        // wait from here.
        r.poll_at = host.now() + 10000;
        r.polled_at = host.now();
        // Written to the file so that a later entry with the same code can ask for this place
        // back.
        room2_save_membership(r, file, wall_clock_ms());
        host.log("Rooms 2: " + std::string(r.creating ? "created room " : r.back ? "back in room " : "in room ") +
                 code_text_of(r.code) + " (member " + r.mid + ")" + (r.back ? ": its place kept from before" : "") +
                 (r.watch_code.empty() ? ", its matches not watchable" : ""));
        room2_take_state(slot, host, *judged.state, sent_at);
        return;
    }

    if (judged.road == EnterReply::REFUSE) {
        host.log("Rooms 2: " + tr::render_english(judged.line));
        // The room goes before the host is told, so in_room() is already false in entry_refused.
        slot.room.reset();
        host.entry_refused(judged.line);
        return;
    }

    // Copied out because `r` dies with the reset below, while the fall-back still needs these
    // values.
    bool creating = r.creating;
    std::string code = r.code;
    bool from_watch = r.from_watch;
    if (creating) {
        std::string why = std::to_string(reply.status) + (judged.error.empty() ? "" : " " + judged.error);
        host.log("Rooms 2: not at this lobby (" + why + "): a room as before");
    } else {
        host.log("Rooms 2: " + code_text_of(code) +
                 (judged.error == "room_version" ? " is a room as before: joining it that way"
                                                 : " not a Rooms 2 room here: as Enter code"));
    }
    slot.room.reset();
    host.entry_fall_back(creating, code, from_watch, judged.error);
}

} // namespace online
