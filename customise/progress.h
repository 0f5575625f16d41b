// Each profile's progress per fighter (rank points, record, earned items,
// title data), unlocks.ini, and the versus watcher that feeds it.
#pragma once

#include "game/edition.h"
#include "game/look.h"

#include <cstdint>
#include <string>
#include <vector>

struct FighterProgress {
    int32_t rank_points = 0;
    int32_t wins = 0;
    int32_t losses = 0;
    uint32_t earned[8] = {};  // item k earned: bit k % 32 of word k / 32
    uint8_t versus_games = 0;
    uint8_t title_shown = 1;  // 1: the highest title is shown
    uint8_t ninth_title = 0;
    uint8_t title_levels[8] = {};
    uint16_t title_points[24] = {};

    bool has_item(unsigned item) const { return item < 256 && (earned[item / 32] >> (item % 32) & 1); }
    void set_item(unsigned item) { earned[item / 32 % 8] |= 1u << (item % 32); }
    bool operator==(const FighterProgress&) const = default;
};

struct VersusResult {
    int32_t side = 0;
    int32_t fighter = 0;
    uint8_t won = 0;
    uint8_t against_person = 0;
    uint8_t ranked = 0;
};

// One caller's memory between fields.
struct VersusTracker {
    uint8_t armed = 0;
    uint8_t joined[2] = {};
    int32_t fighter[2] = {};
    int32_t last_mode = -1;
};

struct ProgressChange {
    int32_t fighter = 0;
    int32_t level_before = 0;
    int32_t level_after = 0;
    std::vector<uint8_t> new_items;  // in the order they were drawn
};

// Every entry to its defaults, then the file over them (a missing file
// leaves the defaults).
void read_unlocks(FighterProgress (&progress)[4][16], const char* path);
// Through path + ".tmp"; a file that can't be created writes nothing.
bool write_unlocks(const FighterProgress (&progress)[4][16], const std::string& path);

// Once per field; true when it appended results to `out` (cleared first).
bool track_versus_results(VersusTracker& tracker, const orvex2::GameState& state, std::vector<VersusResult>& out);

// One fighter's entry after one versus game; the items are drawn from the
// fighter's earnable items per place.
ProgressChange record_versus_result(FighterProgress& progress, int fighter, bool won, bool against_person,
                                    const std::vector<uint8_t> item_lists[4], bool ranked);

// The look without the items the profile hasn't earned and without the ZK1
// model (below 1st dan) and changed moves (below 1 kyu).
orvex2::Zk4Look unlocked_look(const FighterProgress& progress, const orvex2::Zk4Look& look);
// The same for callers that may have no entry: without one the look passes.
orvex2::Zk4Look unlocked_look(const FighterProgress* progress, const orvex2::Zk4Look& look);
