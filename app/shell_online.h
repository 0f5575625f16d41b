// The shell's online duties: the online client built over the board's game
// adapter, the hook of every online frame, the local player's record, and
// the frame hashes a test may ask for.
#pragma once

#include "app/game_hooks.h"
#include "app/online_overlay.h"
#include "app/online_side.h"
#include "app/profile_files.h"
#include "customise/profiles.h"
#include "settings/settings.h"
#include "net/adapter/adapter.h"
#include "online/online.h"
#include "online/rooms2/client.h"
#include "app/test_hooks.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvex2 {
class Board;
}

// The hook at the end of every frame that the online client runs (on the
// main thread, the emulation thread waiting): the match's patches and cards
// through the adapter, and the versus results and title counts of frames
// that are not run again after a rollback.
class OnlineGameHooks {
public:
    OnlineGameHooks(GameHookState& state, zk4net::Adapter& adapter);
    void run(orvex2::Board& board);

private:
    GameHookState& state_;
    zk4net::Adapter& adapter_;
    VersusTracker tracker_;
    std::vector<VersusResult> results_;
    bool counts_latch_ = false;
    int last_fighter_ = -1;
    TitleBlock last_block_{};
    std::array<TitleBlock, 16> baseline_{};
};

// Each frame's state hash, for a test that compares the two sides of a
// match (ZK4PLAY_NET_HASHES=FILE): the hash of the last run of every frame,
// written out once both sides' inputs up to it are final, so that what is
// written never changes again. Frames count from 0 in every match, so the
// file holds the first match that the program plays or watches.
class FrameHashes {
public:
    explicit FrameHashes(const char* path);
    ~FrameHashes();
    bool on() const { return file != nullptr; }
    // After frame `frame` (counted from 0) has run.
    void ran(uint32_t frame, orvex2::Board& board);
    // Writes the frames below `final_frames`.
    void settle(uint32_t final_frames);
    // A match's game begins (played or watched); the second one closes the file.
    void match_begins();

private:
    std::FILE* file = nullptr;
    int matches = 0;
    std::map<uint32_t, uint64_t> pending;
    uint32_t written = 0;
};

// What the local player's record is made from.
struct LocalPlayerSources {
    const Settings& settings;
    const ProfileSet& profiles;
    const ProgressTable& progress;
    int side_profile;   // player 1's profile choice
    int fitted_shape;   // the shape the picture uses while the setting is "fit"
    std::mutex& cards_lock;
    // The running version, for the session identity.
    std::string game_id;
    std::string title;
    std::uint64_t rom_hash = 0;
};

// This side's player for online play, from its profile: the adapter's looks,
// ranks, name and card, the client's fallback name, and once a run the
// client's identity. Returns the profile number used (0-3).
int fill_local_player(zk4net::Adapter& adapter, Online& client, bool& identity_filled, const LocalPlayerSources& from);


struct ShellOnline {
    ShellOnline(orvex2::Board& board, GameHookState& hook_state);

    // Built first and let go last: the client and the hooks hold on to it.
    zk4net::Adapter adapter;
    BoardSide side;
    Online client;
    OnlineGameHooks hooks;
    FrameHashes hashes{std::getenv("ZK4PLAY_NET_HASHES")};

    // The main thread's.
    bool identity_filled = false;
    bool emulation_held = false;  // the client paused the emulation thread
    OverlayState overlay;
    std::uint16_t carried_start = 0;
    // The test entries of turn 60, read once.
    std::string test_host_port;
    std::string test_join;
    bool test_random = false;
    const char* test_host_code = nullptr;
    const char* test_join_code = nullptr;
    // ZK4PLAY_WATCH_CODE: watch the match of that watch code (or room code) at turn 60.
    const char* test_watch_code = nullptr;
    // The Rooms 2 room, owned by the client; and the scripted player.
    online::Room2Client* rooms2 = nullptr;
    Room2Behaviour room2_behaviour;
};
