// The host's WebSocket to its room: the faster road by which the lobby
// names a joining player. Every failure falls back to waiting over HTTPS.
#include "online/online.h"

#include "settings/name_filters.h"

namespace {

// Keeps one WebSocket to the hosted room and passes its JSON messages on as HTTP replies, one per
// call. A socket opened for another code or key is dropped first, and a missing one is opened when
// the retry time has come. A close after a completed handshake is retried, while a failed
// handshake or too many quick closes sets room_socket_off.
constexpr double SOCKET_RETRY_MS = 2000;
// A socket that lived this long before closing was healthy: the count of
// quick closes starts again.
constexpr double SOCKET_HEALTHY_MS = 60000;
// A count of 5 still retries; the sixth gives up.
constexpr int32_t MAX_QUICK_CLOSES = 5;

} // namespace

void Online::room_ws_drop()
{
    zknet::http::let_go(std::move(room_socket));
    room_socket.reset();
    room_socket_key.clear();
}

bool Online::room_ws_poll(zknet::http::Reply& out)
{
    std::string wanted = room_code + "|" + room_key;
    if (room_socket && room_socket_key != wanted)
        room_ws_drop();
    if (!room_socket) {
        if (now < room_socket_retry_at || room_key.empty())
            return false;
        // Both values go into the URL unescaped, so malformed ones turn the socket off before it's
        // opened.
        if (room_code.size() != 6 || !online::code_is_clean(room_code) || !is_hex_key(room_key, 0)) {
            room_socket_off = true;
            return false;
        }
        room_socket = std::make_shared<zknet::http::Socket>(lobby_url + "/v1/room/ws?code=" + room_code + "&key=" + room_key);
        room_socket_key = wanted;
        room_socket_opened_at = now;
    }

    zknet::http::Socket::Message message;
    while (room_socket->take(message)) {
        zknet::json::Value parsed;
        if (message.binary || !zknet::json::parse(message.text, parsed))
            continue;
        out = zknet::http::Reply();
        const zknet::json::Value& error = parsed.get("error");
        out.status = error.type == 3 && error.text == "no_room" ? 404 : 200;
        out.body = message.text;
        return true;
    }
    // Looked at after the queue is drained, so messages that came before a close are still
    // delivered.
    if (room_socket->state() != 2)
        return false;

    int status = room_socket->status();
    std::string error = room_socket->error();
    room_ws_drop();
    room_socket_retry_at = now + SOCKET_RETRY_MS;
    std::string reason;
    // 101 is the status of a completed WebSocket handshake.
    if (status == 101) {
        if (now - room_socket_opened_at > SOCKET_HEALTHY_MS)
            room_socket_tries = 1;
        else
            ++room_socket_tries;
        if (room_socket_tries <= MAX_QUICK_CLOSES) {
            online_log("the room's WebSocket closed (" + error + "): again in a moment");
            return false;
        }
        reason = "the lobby said 101";
    } else {
        reason = status == 0 ? error : "the lobby said " + std::to_string(status);
    }
    room_socket_off = true;
    online_log("no WebSocket to the room (" + reason + "): waiting over HTTPS");
    return false;
}
