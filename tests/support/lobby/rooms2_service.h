// The test lobby's Rooms 2 rooms: create and enter with a membership, the
// room's state as each member sees it (in every answer and to polls), the
// members' operations, leaving, and the creator's settings, rules and close.
//
// The table seats the first two READY players of the line; the winner stays
// and the loser goes to the line's back. The synthetic game carries no score,
// so a test may have the lobby decide a match itself some time after both
// players reported it started.
#pragma once

#include "tests/support/lobby/lobby.h"
#include "tests/support/lobby/watch_routes.h"

#include <memory>
#include <optional>
#include <string>

namespace zktest {

class Rooms2Service {
public:
    // Each room's matches are fed to `watch` under the room's watch code.
    explicit Rooms2Service(WatchRoutes& watch);
    ~Rooms2Service();

    // The answer to a /v2/room/ request, or none for another path.
    std::optional<Lobby::Answer> handle(const Lobby::Received& request);
    // From `ms` after both players started a match, the lobby decides it for
    // side `winner` ("a" or "b"); a negative time: never.
    void decide_after(int ms, const std::string& winner);
    // The room of that code goes, as when its creator closes it.
    void close(const std::string& code);
    // Whether a Rooms 2 room of that code is open.
    bool has_room(const std::string& code) const;

    struct State;

private:
    std::unique_ptr<State> state;
};

} // namespace zktest
