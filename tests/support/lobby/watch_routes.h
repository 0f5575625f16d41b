// The lobby's spectating routes as the test lobby serves them: a host feeds
// a match's start, frames records and snapshot parts under its watch code
// and key; watchers report themselves, fetch the start, the frames (in the
// lobby's own frames records) and snapshots, and follow the match over a
// streamed reply that never ends by itself.
#pragma once

#include "tests/support/lobby/lobby.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zktest {

class WatchRoutes {
public:
    WatchRoutes();
    ~WatchRoutes();
    WatchRoutes(const WatchRoutes&) = delete;
    WatchRoutes& operator=(const WatchRoutes&) = delete;

    // A match may be fed under `code` with `key`; watchers may also name it
    // by `alias` (the room's own code, as a typed code reaches watching).
    void add(const std::string& code, const std::string& key, const std::string& alias = "");
    // The answer to a /v1/watch/ request, none for another path.
    std::optional<Lobby::Answer> handle(const Lobby::Received& request);

    // The spectating WebSockets: the host's feed (/v1/watch/feed, each
    // binary record answered as its POST would be) and a watcher's stream
    // (/v1/watch/ws, binary lobby frames records as they come). None with
    // `refuse` 0 for another path; none with a status to refuse it with.
    std::optional<Lobby::SocketRoute> socket(const std::string& target, int& refuse);

    // What the lobby holds of a code's match, for the tests' own checks.
    uint64_t match(const std::string& code) const;
    uint32_t frames(const std::string& code) const;
    bool ended(const std::string& code) const;
    // The frame of the snapshot it holds whole, 0 none.
    uint32_t snapshot_frame(const std::string& code) const;
    // A lobby frames record of the code's match from frame `from`.
    std::string frames_record(const std::string& code, uint32_t from) const;
    // The next answers to the host ask it for a snapshot, once.
    void want_snapshot(const std::string& code);
    // Every live stream (over HTTPS or a WebSocket) ends now, and new ones
    // are refused (503) for `ms`.
    void pause_live(int ms);
    // Live streams opened so far, and of them over a WebSocket.
    int live_opened() const;
    int live_sockets_opened() const;

    struct State;

private:
    std::unique_ptr<State> state;
};

} // namespace zktest
