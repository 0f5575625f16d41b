// Readers of the lobby's answers: everything the client takes from the
// lobby passes through here, checked, before the client acts on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

} // namespace online
