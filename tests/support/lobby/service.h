// The lobby's routes as the test lobby serves them: rooms with codes and
// keys, the room's line, the random queue, the room WebSocket's messages,
// the TURN servers, the code lookup, the hold of a room that stays open,
// the players count, the listing and spectating (watch_routes.cpp). The transport (lobby.cpp) hands each
// request here and sends what the service asks on the room sockets.
#pragma once

#include "tests/support/lobby/lobby.h"
#include "tests/support/lobby/watch_routes.h"
#include "tests/support/lobby/rooms2_service.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zktest {

class LobbyService {
public:
    LobbyService();
    ~LobbyService();

    // The answer to a request, or none when the service has no such route.
    std::optional<Lobby::Answer> handle(const Lobby::Received& request);
    // A WebSocket upgrade: true with the room it belongs to when the
    // service takes it; false with the status to refuse it with, which is 0
    // when the service has no such socket at all.
    bool upgrade(const std::string& target, std::string& room, int& refuse_status);
    // A room socket has opened: a player already given to the host goes out on it.
    void socket_opened(const std::string& room);

    // Sends a text message on every open socket of a room, true when there
    // was one; set by the transport.
    std::function<bool(const std::string& room, const std::string& text)> send;

    void turn_servers(std::vector<Lobby::TurnServer> servers);
    void country(const std::string& two_letters);
    void hold_polls_ms(int ms);
    void grant_persist(bool grant);

    // The spectating routes; a watchable room's watch code is added here.
    WatchRoutes watch;
    // The persistent rooms with a line of players.
    Rooms2Service rooms2{watch};

    struct State;

private:
    std::unique_ptr<State> state;
};

} // namespace zktest
