// The per-field game hooks and the player cards handed to the game: the one
// place where the front end reaches into the running game between fields.
// The hooks run on the emulation thread; the main thread fills the cards and
// drains the queued results, each through its own lock.
#pragma once

#include "app/profile_files.h"
#include "customise/profiles.h"
#include "customise/progress.h"
#include "game/card_text.h"
#include "game/cards.h"
#include "game/edition.h"
#include "game/look.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace orvex2 {
class Board;
}
struct Settings;

// The game's own per-fighter title record on a card (60 bytes).
using TitleBlock = orvex2::CardEntry;

struct TitleUpdate {
    int side = 0;
    int fighter = 0;
    TitleBlock block{};
    bool is_delta = false;  // increments to add, not values to store
    int profile = -1;       // -1: the profile chosen for that side
};

struct VersusOutcome {
    VersusResult result;
    std::vector<std::uint8_t> items[4];  // the fighter's parts: head, face, upper, lower body
    int profile = -1;
};

struct GameHookState {
    // Written by the main thread, read once per field.
    std::atomic<bool> red_face{false};
    std::atomic<bool> detail_low{false};
    std::atomic<bool> inf_time{false};
    std::atomic<int> inf_energy{0};  // bit 0 player 1, bit 1 player 2
    std::atomic<bool> card_text{false};
    std::atomic<int> card_language{0};
    std::atomic<bool> challenge_text{true};

    // Written by the hooks.
    std::atomic<int> mode_in_use{0};
    std::atomic<float> picture_ratio{4.0f / 3.0f};
    std::atomic<bool> aspect_patched{false};
    std::atomic<bool> reboot_now{false};
    std::atomic<bool> mode_two{false};

    std::mutex cards_lock;
    orvex2::Zk4Player cards[2];
    bool title_pending[2] = {};
    std::vector<TitleUpdate> title_updates;
    orvex2::Zk4Look recolour_looks[2][16] = {};
    bool recolour_on = false;

    std::mutex results_lock;
    std::vector<VersusOutcome> versus_outcomes;

    std::mutex phase_lock;
    orvex2::GamePhase game_phase;

    // Online play's: the frame being run is a re-run after a rollback (no
    // results are taken from it); a match began (the versus tracker starts
    // over); the profile the local player plays the match with (-1 none);
    // both sides' wins and losses per fighter in the match, under phase_lock.
    std::atomic<bool> replaying{false};
    std::atomic<bool> tracker_reset{false};
    std::atomic<int> online_match_profile{-1};
    int win_counts[2][16][2] = {};
};

// The setting copies the hooks read: taken at start, renewed by whoever
// changes those settings.
void copy_hook_settings(GameHookState& state, const Settings& settings, const char* language_code);

// The hook run at the end of every field the shell drives itself.
class GameHooks {
public:
    GameHooks(GameHookState& state, const std::atomic<int>& picture_shape, const std::atomic<float>& window_ratio,
              std::function<int()> online_phase);
    void run(orvex2::Board& board);

    // The time and energy top-ups, once per field after the base patches.
    void keep_time(orvex2::Board& board);
    void keep_energy(orvex2::Board& board);
    // The cards into the game copies (step of `run`, without the writing).
    void cards_into_copies();
    orvex2::Zk4Player copies[2];

private:
    GameHookState& state_;
    const std::atomic<int>& picture_shape_;
    const std::atomic<float>& window_ratio_;
    std::function<int()> online_phase_;
    orvex2::Zk4CardText card_text_;
    orvex2::Zk4Look looks_[2][16] = {};
    VersusTracker tracker_;
    std::vector<VersusResult> results_;
    int best_time_ = -1;
    std::uint32_t time_companion_ = 0;
    std::int16_t last_energy_[2] = {};
    int energy_fields_[2] = {};
};

// Both sides' card records and the recolour looks, from the profiles.
void fill_player_cards(GameHookState& state, const ProfileSet& profiles, const ProgressTable& progress,
                       const Settings& settings);
// A profile's card: its texts, its per-fighter ranks and records and title
// data, and its most played fighter; shown unless `hidden`.
orvex2::Zk4Player profile_card(const Profile& profile, int number, const std::array<FighterProgress, 16>& progress,
                               const Settings& settings, bool hidden);
