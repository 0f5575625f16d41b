// What showing a look asks of the swatch book: the under-item swatches
// wanted now, and the order of the colour swatches and under items wanted
// in the background.
#pragma once

#include "game/look.h"

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace zk4preview {

// The book's under-item queue holds at most this many jobs.
inline constexpr size_t kUnderQueueMax = 8;

// Puts the under-item jobs of the look's first two items at the front of
// `queue` (key 2 x fighter + costume's kind, code part x 256 + item), unless
// `finished` already holds them, then drops jobs from the back down to the
// queue's limit. Only a look with an own hair or eye colour, on an edition
// with hair and eye colours, wants any. True when anything was queued.
bool want_under(std::deque<std::pair<int, int>>& queue, const std::map<int, std::set<int>>& finished,
                bool hair_and_eye, int fighter, int costume, const orvex2::Zk4Look& look);

// Swatch keys (costume + 2 x fighter) in the order they are wanted: the
// shown costume first, then the other, each spreading out from the shown
// fighter's place in the select screen's order.
std::vector<int> background_keys(int fighter, int costume);

// The under-item jobs of every profile's active looks that have an own hair
// or eye colour, for both costumes. `active` gives a profile's (0..3)
// active look of a fighter (0..15), or null.
std::vector<std::pair<int, int>> background_pairs(
    const std::function<const orvex2::Zk4Look*(int profile, int fighter)>& active);

} // namespace zk4preview
