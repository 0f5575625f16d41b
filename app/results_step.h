// What the main loop makes of the results the per-field hooks queue: each
// finished versus game into the profile's progress (rank points, record,
// items drawn) with the unlock cards it earned, and the game's own title
// counters into each fighter's title block.
#pragma once

#include "app/game_hooks.h"
#include "customise/ranks.h"
#include "pages/profile.h"
#include "ui/menu.h"

#include <string>
#include <vector>

namespace orvex2 {
struct Edition;
}
struct Settings;

// The title block as the card hands it to the game, and back.
TitleBlock title_block_of(const FighterProgress& progress);
void store_title_block(FighterProgress& progress, const TitleBlock& block);

// The cards one versus game earned, in the order they show: a rank up, the
// ZK1 model, the second moves, then each new item.
std::vector<UnlockCard> unlock_cards(const ProgressChange& change, const std::vector<std::uint8_t> items[4],
                                     const orvex2::Edition* edition);

// Merges the outcomes in order; the log gets a line per merged outcome.
// Outcomes of a side without a card (and no profile of their own) and of a
// fighter outside 0-15 are dropped. True when any was merged.
bool merge_versus_outcomes(const std::vector<VersusOutcome>& outcomes, const ProfileSet& profiles,
                           const Settings& settings, ProgressTable& progress, const orvex2::Edition* edition,
                           std::vector<UnlockCard>& cards);

// Merges the game's title write-backs in order: a delta adds to the stored
// block, anything else replaces it. True when any was merged.
bool merge_title_updates(const std::vector<TitleUpdate>& updates, const ProfileSet& profiles,
                         ProgressTable& progress);
