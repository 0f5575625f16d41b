// The tests' lobby seen from one watch code: the code and key a host feeds
// under, and what the lobby holds of its match.
#pragma once

#include "tests/support/lobby/lobby.h"
#include "tests/support/lobby/watch_routes.h"

#include <cstdint>
#include <string>

namespace watchtest {

class WatchLobby {
public:
    WatchLobby(zktest::Lobby& lobby, std::string code, std::string key) : routes(lobby.watch()), code(std::move(code))
    {
        routes.add(this->code, key);
    }

    uint64_t match() const { return routes.match(code); }
    uint32_t frames() const { return routes.frames(code); }
    bool ended() const { return routes.ended(code); }
    uint32_t snapshot_frame() const { return routes.snapshot_frame(code); }
    // A lobby frames record from frame `from`, at most 2,048 frames.
    std::string frames_record(uint32_t from) const { return routes.frames_record(code, from); }
    // The lobby asks the host for a snapshot in its answers from now on.
    void want_snapshot() { routes.want_snapshot(code); }

private:
    zktest::WatchRoutes& routes;
    std::string code;
};

} // namespace watchtest
