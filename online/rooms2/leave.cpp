// Leaving a room by this player's own choice; the membership is dropped at
// the lobby with a last request that outlives the room.
#include "online/rooms2/room2.h"

#include <chrono>
#include <thread>

namespace online {

// Takes the player out of a room. The lobby is told first, while the record still holds the
// membership; then a running session is stopped, the socket handed off, the slot emptied and the
// membership file removed. While the enter request is unanswered there is no membership to name
// yet, so a detached thread waits for the reply, builds the leave body from it and posts that
// after the room is gone.
std::string room2_leave_body(const zknet::http::Reply& entered)
{
    zknet::json::Value doc;
    if (entered.status != 200 || !zknet::json::parse(entered.body, doc))
        return {};
    auto text = [&](const char* key) { return doc.get(key).type == 3 ? doc.get(key).text : std::string(); };
    std::string code = text("code"), mid = text("mid"), mkey = text("mkey");
    if (code.size() != 6 || !code_is_clean(code) || !is_hex_key(mid, 0) || !is_hex_key(mkey, 32))
        return {};
    return "{\"code\":" + zknet::json::quote(code) + ",\"mid\":" + zknet::json::quote(mid) +
           ",\"mkey\":" + zknet::json::quote(mkey) + "}";
}

bool room2_leave(Room2Slot& slot, Room2Host& host, std::shared_ptr<Online::Fetch> entry, const std::string& leave_url,
    const std::string& file, const std::atomic<bool>& stop,
    std::function<void(const std::string& url, const std::string& body)> send)
{
    if (!slot.room)
        return false;
    Room2& r = *slot.room;
    std::string code_text = r.code.size() == 6 ? r.code.substr(0, 3) + "-" + r.code.substr(3) : "";
    if (!r.mid.empty()) {
        host.farewell("/v2/room/leave", room2_body(r, ""));
        host.log("Rooms 2: left room " + code_text);
    } else if (entry && r.entry_step == 1) {
        // Counted before the thread starts, so the shutdown never sees zero
        // while it still waits.
        farewells_in_flight.fetch_add(1);
        // The thread outlives the slot, so it shares ownership of the fetch and copies the URL;
        // only the stop flag is held by reference. It polls up to 1200 times at 10 ms, about 12
        // seconds, then ends without sending.
        std::thread([entry, leave_url, &stop, send = std::move(send)] {
            for (int i = 0; i < 1200 && !entry->done.load() && !stop.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (entry->done.load() && !stop.load()) {
                std::string body = room2_leave_body(entry->reply);
                if (!body.empty())
                    send(leave_url, body);
            }
            farewells_in_flight.fetch_sub(1);
        }).detach();
        host.log("Rooms 2: left before the lobby's answer to entering: the leave sent once it comes");
    }
    // Read before anything is stopped, so the test after the release still sees the phase the
    // player was in when leaving.
    int32_t phase = host.phase();
    if (r.session_set)
        host.stop_activity();
    if (slot.room)
        zknet::http::let_go(std::move(slot.room->socket));
    slot.room.reset();
    slot.posts.clear();
    slot.owner_seq = 0;
    slot.owner_latest.clear();
    slot.owner_retry.clear();
    room2_forget_membership(file);
    if (phase == 4)
        host.stop_activity();
    return true;
}

} // namespace online
