// The spectating endpoints of the tests' lobby: it keeps what a host feeds
// (start, frames, snapshot parts) and hands it to watchers in the lobby's
// own frames records, as the real service does.
#pragma once

#include "online/watch/format.h"
#include "tests/support/lobby/lobby.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace watchtest {

using zktest::query_value;

// The host's frames record (kind 2), as only a lobby reads it.
bool read_host_frames(const std::string& body, zknet::watch::Frames& out);

class WatchLobby {
public:
    // Registers the feed's and the watcher's endpoints on `lobby` for one
    // watch code and key.
    WatchLobby(zktest::Lobby& lobby, std::string code, std::string key);

    // What the lobby holds, for the tests' own checks.
    uint64_t match() const;
    uint32_t frames() const;
    bool ended() const;
    uint32_t snapshot_frame() const;
    // A lobby frames record from frame `from`, at most 2,048 frames.
    std::string frames_record(uint32_t from) const;

    // The lobby asks the host for a snapshot in its answers from now on.
    void want_snapshot();

private:
    struct Held {
        uint64_t match = 0;
        std::string start;
        std::vector<uint16_t> inputs;
        std::map<uint32_t, uint64_t> hashes;
        uint8_t status[5] = {};
        bool want_snap = false;
        uint32_t snap_frame = 0;
        std::map<uint32_t, std::string> snap_parts;
        uint32_t snap_parts_wanted = 0;
    };

    bool key_fits(const zktest::Lobby::Received& r) const;
    std::string record_locked(uint32_t from) const;

    std::string code;
    std::string key;
    mutable std::mutex lock;
    Held held;
};

} // namespace watchtest
