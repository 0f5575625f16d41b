// Readers of the lobby's answers: everything the client takes from the
// lobby passes through here, checked, before the client acts on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace online {

// Host name and port to an address text; empty when the name does not resolve.
using Resolver = std::function<std::string(const std::string& host, unsigned port)>;

// The answer to /v1/turn: this player's country and the first TURN server
// that resolves.
struct TurnAnswer {
    std::string country;
    std::string relay;
    std::string username;
    std::string credential;
};
// False when the body is no JSON; servers that do not resolve are skipped.
bool read_turn_answer(const std::string& body, TurnAnswer& out, const Resolver& resolve);

// The number of players waiting for a random match, clamped to 0..1,000,000;
// false when the body names none.
bool read_players_count(const std::string& body, int32_t& count);

// An answer of the room requests (/v1/host, /v1/join, /v1/wait, /v1/random,
// /v1/random/wait).
struct RoomAnswer {
    enum Kind {
        UNREADABLE,  // no JSON object, or a room without a proper code and key
        ROOM,        // the host's room exists: code and key
        QUEUED,      // a random match waits in the queue: ticket and players
        NOBODY,      // nobody yet: ask again
        PEER,        // the other side: name, cands, relay, version, session, host
    };
    Kind kind = UNREADABLE;
    std::string code;
    std::string key;
    std::string ticket;
    int32_t players = -1;
    std::string name;
    std::string country;
    std::vector<std::string> cands;
    std::string relay;
    std::string version;
    uint64_t session = 0;
    bool host = false;
};
// `room` is set when the answer is to the host's own offer, which must make
// the room.
RoomAnswer read_room_answer(const std::string& body, bool room);

// The "error" text of a refusal, else empty.
std::string refusal_text(const std::string& body);

} // namespace online
